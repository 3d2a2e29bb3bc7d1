// The item tree test fixture (see tree_fixture.h).
#include "app/tree/tests/tree_fixture.h"

#include <algorithm>
#include <cstring>

#include "store/checker.h"

// The fake clock and the random seed are set before the database is opened, so opening it and
// building the tree already run on repeatable values. A failed open leaves SetUp at once: the tree
// is not initialised and the test body is skipped, but TearDown still runs.
void TreeDb::SetUp() {
  // The host settings are global, so they are reset to defaults first; otherwise one test's
  // changes would carry over to the next.
  g_StoreHost = StoreHost();
  g_StoreHost.bWriteRegistry = false;
  g_StoreHost.bShowProgress = false;
  ClockSetFake(46369.5, 0);
  RandomSeed(4321);
  ASSERT_TRUE(OpenDatabase(&db, dir.Path().c_str(), false)) << rec.Errors();
  InitItemTree(&tree, &db);
  Open(kRootFolderID);
}

void TreeDb::TearDown() {
  CloseDatabase(&db);
  ClockClearFake();
  RandomUnseed();
}

uint32_t TreeDb::Item(uint32_t parent, bool folder, const std::string &title, const std::string &body, uint32_t attrs,
                      uint16_t state, int32_t position) {
  ItemRecord r;
  ClearRecord(&r);
  r.dwParentID = parent;
  r.bFolder = folder;
  WideCopy(r.szTitle, kTitleChars, Utf8ToWide(title));
  r.dwAttributes = attrs;
  r.wSyncState = state;
  r.dwPosition = (uint32_t)position;
  r.dwIcon = folder ? ICON_FOLDER : ICON_NOTE;
  r.dtCreated = r.dtModified = ClockNow();
  // The stored length counts the terminating NUL: "text" gives 5, and an empty body still gives 1.
  // Body() takes that byte off again.
  r.dwNoteLen = (uint32_t)body.size() + 1;
  r.pcNoteBuf = (char *)malloc(r.dwNoteLen);
  memcpy(r.pcNoteBuf, body.c_str(), r.dwNoteLen);
  EXPECT_TRUE(WriteRecordInfo(&db, IDX_SLOTS, &r, FieldMaskAll(), WRF_NEW | WRF_FREE_BODY)) << rec.Errors();
  FreeRecordBody(&r);
  return r.dwID;
}

uint32_t TreeDb::Folder(uint32_t parent, const std::string &title, uint32_t attrs) {
  return Item(parent, true, title, title, attrs, kSync, AppendPosition(&db, parent));
}

uint32_t TreeDb::Note(uint32_t parent, const std::string &title, const std::string &body, uint32_t attrs) {
  return Item(parent, false, title, body, attrs, kSync, AppendPosition(&db, parent));
}

std::vector<uint32_t> TreeDb::Chain(uint32_t parent, int levels) {
  std::vector<uint32_t> ids;
  for (int i = 0; i < levels; i++) {
    // Each new folder is the parent for the next pass, so three levels give L1 under the given
    // parent, L2 under L1 and L3 under L2.
    parent = Item(parent, true, "L" + std::to_string(i + 1), "", 0, kSync, 0);
    ids.push_back(parent);
  }
  return ids;
}

// Id 0 is refused before the search, since a search result of 0 would otherwise compare equal to
// it.
bool TreeDb::Exists(uint32_t id) { return id && FindRecord(&db, IDX_SLOTS, FindOp::ById, id) == id; }

ItemRecord TreeDb::Rec(uint32_t id) {
  ItemRecord r;
  if (!LookUpItem(&db, id, &r)) ClearRecord(&r);
  return r;
}

std::string TreeDb::Title(uint32_t id) {
  ItemRecord r = Rec(id);
  return WideToUtf8(r.szTitle, WideLenBounded(r.szTitle, kTitleChars));
}

std::string TreeDb::Body(uint32_t id) {
  ItemRecord r;
  if (!LookUpItem(&db, id, &r, true)) return "<missing>";
  // The zero check matters because the length is unsigned, and 0 - 1 would wrap to a huge size.
  std::string s(r.pcNoteBuf, r.dwNoteLen ? r.dwNoteLen - 1 : 0);
  FreeRecordBody(&r);
  return s;
}

std::vector<uint32_t> TreeDb::Kids(uint32_t parent) {
  std::vector<uint32_t> ids;
  ListChildIDs(&db, parent, &ids);
  return ids;
}

std::vector<uint32_t> TreeDb::KidsByPosition(uint32_t parent) {
  std::vector<ItemSummary> items;
  ReadFolderItems(&db, parent, &items);
  std::stable_sort(items.begin(), items.end(),
                   [](const ItemSummary &a, const ItemSummary &b) { return a.dwPosition < b.dwPosition; });
  std::vector<uint32_t> ids;
  for (const ItemSummary &s : items) ids.push_back(s.dwID);
  return ids;
}

void TreeDb::Remove(uint32_t id) {
  // Kids() returns its own list, so deleting records does not disturb the loop. The search must
  // follow the recursion, because DeleteRecord is given no id and the nested calls move the
  // index's current record.
  for (uint32_t kid : Kids(id)) Remove(kid);
  ASSERT_EQ(FindRecord(&db, IDX_SLOTS, FindOp::ById, id), id);
  ASSERT_TRUE(DeleteRecord(&db, IDX_SLOTS, true));
}

size_t TreeDb::CountBelow(uint32_t folder) {
  size_t n = 0;
  std::vector<uint32_t> stack{folder}, kids;
  while (!stack.empty()) {
    uint32_t f = stack.back();
    stack.pop_back();
    ListChildIDs(&db, f, &kids);
    n += kids.size();
    stack.insert(stack.end(), kids.begin(), kids.end());
  }
  return n;
}

void TreeDb::Open(uint32_t folder) {
  SetCurrentFolder(&tree, folder);
  ReadFolderItems(&db, folder, &rowStore);
  std::stable_sort(rowStore.begin(), rowStore.end(),
                   [](const ItemSummary &a, const ItemSummary &b) { return a.dwPosition < b.dwPosition; });
  rows = ListRows{};
  // The rows point into rowStore, so their addresses are taken only after sorting. The next Open
  // refills rowStore, and pointers obtained before it must not be kept.
  for (ItemSummary &s : rowStore) rows.Items.push_back(&s);
  rows.Selected.assign(rowStore.size(), 0);
}

void TreeDb::Select(std::vector<uint32_t> ids, uint32_t focus) {
  rows.Selected.assign(rows.Items.size(), 0);
  rows.iFocused = -1;
  // The default focus is the first id passed in, not the topmost selected row. An id without a row
  // is ignored, and iFocused stays -1 if the focus has none.
  if (!focus && !ids.empty()) focus = ids[0];
  for (size_t i = 0; i < rows.Items.size(); i++) {
    if (std::find(ids.begin(), ids.end(), rows.Items[i]->dwID) != ids.end()) rows.Selected[i] = 1;
    if (rows.Items[i]->dwID == focus) rows.iFocused = (int)i;
  }
}

ItemSummary *TreeDb::RowItem(uint32_t id) {
  for (ItemSummary *s : rows.Items)
    if (s->dwID == id) return s;
  return nullptr;
}

std::string TreeDb::Problems() {
  if (!SaveIndexes(&db)) return "cannot save indexes";
  CheckReport report;
  CheckDatabase(dir.Path().c_str(), &report);
  std::string all;
  for (const std::string &p : report.problems) all += p + "\n";
  return all;
}
