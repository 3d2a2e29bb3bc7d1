// Test support: one program's share of work on a database that another
// program works on at the same time, with a log of every change the store
// said it made, and the comparison of a database with what the logs claim.
//
// A log is text, one change a line: "S <id> <parent> <body>" (the item is
// there under that folder with that body; bodies are letters only) or
// "D <id>" (the item is gone). Each program changes only the items it made;
// it reads everyone's.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "store/notedb.h"

// The folder, made before the programs start, that both put notes into.
constexpr uint32_t kSharedFolderID = 12345;

// What one log claims: the items there at the end, and those gone.
struct PeerModel {
  struct Item {
    uint32_t dwParentID;
    std::string body;
  };
  std::map<uint32_t, Item> items;
  std::set<uint32_t> gone;
};

// The log line of an item set to `body` under `parent`, and of one deleted.
std::string PeerSetLine(uint32_t id, uint32_t parent, const std::string &body);
std::string PeerDeleteLine(uint32_t id);

// Runs `ops` seeded operations on `db` as one program would: notes made in
// the root, the shared folder or folders of its own, bodies rewritten
// across block sizes, notes and empty folders deleted, index saves,
// optimisations (a rebuild replaces the three files), its own
// notes read back (each must hold its last body) and the shared folder's
// notes read. Every change the store reports done is appended to *log.
// Returns an empty text, or what went wrong (a failed change, a body that
// differs, a report of the store).
std::string RunPeerWorkload(NoteDatabase *db, uint64_t seed, int ops, std::string *log);

// The state a log claims. False when a line cannot be read.
bool ReplayPeerLog(const std::string &log, PeerModel *model);

// Every item the models hold is in `db` with its body and folder, every
// item they name gone is not, and no user item is there that no model
// made. Returns the differences, one a line.
std::string CompareWithPeers(NoteDatabase *db, const PeerModel *models, size_t count);

// A seeded body of letters whose length crosses the block sizes.
std::string PeerBody(uint64_t *state);
