// A real database in a temporary folder with an item tree over it, and
// helpers to build folders and notes, read them back, and set up the rows
// of an item list as the main list would show them (sorted by position).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/tree/item_model.h"
#include "platform/report_recorder.h"
#include "tests/support/testdir.h"

constexpr uint16_t kSync = 0x0202;    // both partners Sync
constexpr uint16_t kNew = 0x0000;     // both partners New
constexpr uint16_t kChildren = 0x0303;  // both partners Children Changed

class TreeDb : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A folder or note under parent, both partners Sync unless told; the
  // position is the append position unless given.
  uint32_t Folder(uint32_t parent, const std::string &title, uint32_t attrs = 0);
  uint32_t Note(uint32_t parent, const std::string &title, const std::string &body = "text", uint32_t attrs = 0);
  uint32_t Item(uint32_t parent, bool folder, const std::string &title, const std::string &body, uint32_t attrs,
                uint16_t state, int32_t position);
  // A chain of `levels` folders below parent; returns the ids, outermost first.
  std::vector<uint32_t> Chain(uint32_t parent, int levels);

  bool Exists(uint32_t id);
  ItemRecord Rec(uint32_t id);  // without the body; dwID 0 when missing
  std::string Title(uint32_t id);
  std::string Body(uint32_t id);
  uint16_t State(uint32_t id) { return Rec(id).wSyncState; }
  int32_t Position(uint32_t id) { return (int32_t)Rec(id).dwPosition; }
  std::vector<uint32_t> Kids(uint32_t parent);            // by-parent index order
  std::vector<uint32_t> KidsByPosition(uint32_t parent);  // position order
  // The ids of everything below folder (not counting it).
  size_t CountBelow(uint32_t folder);
  // Deletes id with everything below it for good, as another program or an
  // earlier operation does behind the tree's back (the path keeps its id).
  void Remove(uint32_t id);

  // Makes folder current and fills `rows` with its children by position.
  void Open(uint32_t folder);
  // Selects exactly these rows (by id) and focuses the first of them, or
  // `focus` when given.
  void Select(std::vector<uint32_t> ids, uint32_t focus = 0);
  ItemSummary *RowItem(uint32_t id);

  // Saves the indexes and runs the integrity checker: "" when sound.
  std::string Problems();

  TestDir dir;
  ReportRecorder rec;
  NoteDatabase db;
  ItemTree tree;
  std::vector<ItemSummary> rowStore;
  ListRows rows;
};
