// The planning half of `vrdesk sync`, the two-way synchronisation between
// the handheld's tree and a folder of the PC. Portable: it sees the handheld
// as a list of records (with the bodies it asked for), the folder as a list
// of entries with their bytes and the last synchronisation as the state
// file, and decides what goes where. The Windows half (folder_sync.cpp)
// reads the folder, talks to the libraries and carries the plan out.
//
// Every handheld folder outside the basket is a directory, every note a
// UTF-8 ".txt" file named after its title. The content of a note is its
// stored 8-bit body; a file's content is that body as UTF-8 text, or, for
// an encrypted note, a first line saying so followed by the stored
// hexadecimal text. Paths are relative to the folder, separated by '/'.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The state file in the synchronised folder.
extern const char kDeskStateFileName[];
// The first line of an encrypted note's file.
extern const char kEncryptedFileLine[];

// --- note text and file names ---

// The bytes of a note's file. `body` is the stored 8-bit body without its NUL.
std::string NoteFileBytes(const std::string &body, bool bEncrypted);
// What a file says as a note body. For an encrypted note whose file still
// holds its first line and hexadecimal text, that text (*pbIntact true);
// otherwise the file's text as 8-bit text: UTF-8 (a leading byte order mark
// dropped), or, when the bytes are not UTF-8, taken as Windows-1252.
// *pbLossy tells that characters the handheld cannot hold became '?'.
std::string NoteBodyOfFile(const std::string &bytes, bool bEncrypted, bool *pbIntact, bool *pbLossy);
// The content hash kept in the state file (MD5 of the body, 32 digits).
std::string BodyHash(const std::string &body);
// A file name (without extension) for a title: characters a file name
// cannot hold become '_', trailing dots and spaces too, device names get a
// '_' appended, an empty title gives "_".
std::string SafeFileName(const std::string &title);
// The title a file or directory name stands for (".txt" dropped for
// notes), cut to the 100 characters of a title.
std::string TitleOfName(const std::string &leaf, bool bNote);
// The same name for the file system (ASCII and Unicode letters folded).
std::string FoldName(const std::string &name);

// --- the state file ---

struct DeskBaseEntry {
  uint32_t dwID = 0;
  uint32_t dwParentID = 0;
  bool bFolder = false;
  bool bEncrypted = false;
  std::string hash;   // notes: BodyHash at the last synchronisation
  std::string path;   // where the item was in the folder
  std::string title;  // its handheld title (UTF-8)
  // The record's modification moment after the last synchronisation; 0 when
  // not known (a state file of before it was kept).
  double dtModified = 0;
};

struct DeskState {
  uint32_t dwDatabaseID = 0;  // the handheld database the ids belong to
  uint32_t dwDesktopID = 0;   // this folder's desktop database id
  bool bComplete = false;     // false while a synchronisation runs
  std::vector<DeskBaseEntry> entries;
};

std::string FormatDeskState(const DeskState &s);
// False when the text is not a state file of this format.
bool ParseDeskState(const std::string &text, DeskState *out);

// --- one synchronisation ---

struct HandheldItem {
  uint32_t dwID = 0;
  uint32_t dwParentID = 0;
  bool bFolder = false;
  bool bEncrypted = false;
  std::string title;        // UTF-8
  uint8_t bState = 0;       // the current partner's state
  uint32_t dwPosition = 0;
  double dtModified = 0;    // the record's modification moment
  bool bHasBody = false;    // body fetched
  std::string body;         // 8-bit, without its NUL
};

enum DesktopKind { DESK_DIR, DESK_NOTE, DESK_OTHER };

struct DesktopEntry {
  std::string path;
  DesktopKind kind = DESK_OTHER;
  std::string bytes;  // notes: the file's bytes
};

struct DeskInputs {
  DeskState base;             // entries of another database are left out by the caller
  bool bTrusted = false;      // the partner states refer to `base`
  double dtNow = 0;           // the modification moment of records this synchronisation writes a title or body to
  std::vector<HandheldItem> handheld;  // every record the handheld listed (basket too)
  std::vector<DesktopEntry> desktop;   // every entry below the folder, parents first
};

// Ids of the handheld records whose bodies the plan needs: records outside
// the basket that changed there, that the state file does not know, or
// whose file changed, moved or went; all of them when not trusted.
std::vector<uint32_t> BodiesNeeded(const DeskInputs &in);

struct HandheldWrite {
  uint32_t dwID = 0;
  bool bNew = false;         // created with this id
  uint32_t dwParentID = 0;   // kBasketID (2): deleted into the basket
  uint32_t dwPosition = 0;
  bool bFolder = false;
  std::string title;         // UTF-8
  bool bBody = false;        // body (for updates: changed)
  std::string body;
  bool bMove = false, bTitle = false;  // updates: what changed
};

struct DesktopItem {
  uint32_t dwID = 0;
  bool bFolder = false;
  std::string from;    // where it is now; empty: new
  std::string to;      // where it goes
  bool bWrite = false; // notes: the file gets `bytes`
  std::string bytes;
};

struct DeskPlan {
  std::vector<HandheldWrite> handheld;     // new records parents first, then updates
  std::vector<DesktopItem> desktop;        // folders top-down, then notes
  std::vector<std::string> deleteFiles;
  std::vector<std::string> deleteDirs;     // deepest first
  DeskState state;                         // after the synchronisation (complete)
  std::vector<std::string> report;         // conflicts and other things a user must know
  unsigned nToHandheldNew = 0, nToHandheldChanged = 0, nToHandheldDeleted = 0;
  unsigned nToDesktopNew = 0, nToDesktopChanged = 0, nToDesktopMoved = 0, nToDesktopDeleted = 0;
  unsigned nConflicts = 0;
  bool Empty() const { return handheld.empty() && deleteFiles.empty() && deleteDirs.empty() && nToDesktopNew == 0 &&
                              nToDesktopChanged == 0 && nToDesktopMoved == 0; }
};

// `newId` gives candidate ids (10000 or more) for records made on the
// desktop; the plan skips ids already in use.
DeskPlan PlanFolderSync(const DeskInputs &in, const std::function<uint32_t()> &newId);
