// The item model against real database files: the navigation path and the
// Up button, IsInsideFolder, positions, the basket's icon, the remembered
// selection and the attribute table.
#include "app/tree/tests/tree_fixture.h"

#include "res/resource.h"

namespace {

using ItemModel = TreeDb;

std::vector<std::string> PathTitles(const ItemTree &t) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < t.Path.dwCount; i++)
    out.push_back(WideToUtf8(t.Path.Entries[i].szTitle, WideLen(t.Path.Entries[i].szTitle)));
  return out;
}

TEST_F(ItemModel, RootPathHasOneEntryAndNoWayUp) {
  Open(kRootFolderID);
  EXPECT_EQ(PathTitles(tree), std::vector<std::string>{"Root Folder"});
  EXPECT_EQ(tree.Path.Entries[0].dwParentID, kNoParentID);
  ListTarget up{};
  EXPECT_FALSE(GoUp(&tree, &up));
  tree.dwCurFolder = 0;  // before the first folder is opened
  EXPECT_FALSE(GoUp(&tree, &up));
}

TEST_F(ItemModel, DeepFolderKeepsTheTenInnermost) {
  std::vector<uint32_t> chain = Chain(kRootFolderID, 12);
  Open(chain[11]);
  std::vector<std::string> expected;
  for (int level = 3; level <= 12; level++) expected.push_back("L" + std::to_string(level));
  EXPECT_EQ(PathTitles(tree), expected);  // the first entry is not the root
  EXPECT_EQ(tree.Path.Entries[0].dwID, chain[2]);
  EXPECT_EQ(tree.Path.Entries[0].dwParentID, chain[1]);
  ListTarget up{};
  ASSERT_TRUE(GoUp(&tree, &up));
  EXPECT_EQ(up.dwFolder, chain[10]);
  EXPECT_EQ(up.dwSelectID, chain[11]);
  // Nine levels down the path still reaches the root: ten entries.
  Open(chain[8]);
  EXPECT_EQ(tree.Path.dwCount, 10u);
  EXPECT_EQ(tree.Path.Entries[0].dwID, kRootFolderID);
  EXPECT_TRUE(rec.errors.empty()) << rec.Errors();
}

TEST_F(ItemModel, MissingAncestorIsReportedAndThePathStartsBelowIt) {
  uint32_t lost = Item(123456789, true, "Lost", "", 0, kSync, 0);
  uint32_t inner = Folder(lost, "Inner");
  rec.Clear();
  Open(inner);
  EXPECT_EQ(rec.Errors(), "FillTopCombo: cannot find record 123456789");
  EXPECT_EQ(PathTitles(tree), (std::vector<std::string>{"Lost", "Inner"}));
  ListTarget up{};
  ASSERT_TRUE(GoUp(&tree, &up));  // the parent is still named by the entry
  EXPECT_EQ(up.dwFolder, lost);
}

TEST_F(ItemModel, IsInsideFolder) {
  uint32_t a = Folder(kRootFolderID, "A");
  uint32_t inBasket = Folder(kBasketID, "Old");
  uint32_t deep = Note(inBasket, "deep");
  uint32_t note = Note(a, "n");
  struct {
    uint32_t id, folder;
    bool self, inside;
  } rows[] = {
      {kBasketID, kBasketID, true, true},    // itself, counted
      {kBasketID, kBasketID, false, false},  // itself, not counted
      {deep, kBasketID, false, true},        // in a sub-folder of the basket
      {note, kBasketID, false, false},
      {note, kRootFolderID, false, true},    // everything is inside the root
      {kRootFolderID, kRootFolderID, false, false},
      {a, note, false, false},               // a folder is not inside its child
      {987654321, kRootFolderID, false, false},  // a missing item
  };
  for (auto &r : rows) EXPECT_EQ(IsInsideFolder(&db, r.id, r.folder, r.self), r.inside) << r.id << " in " << r.folder;
}

TEST_F(ItemModel, AppendPositionIsTheHighestSignedPositionPlus100) {
  struct {
    std::vector<int32_t> positions;
    int32_t expected;
  } rows[] = {
      {{}, 0},                 // empty folder
      {{0, 100, 250}, 350},    // last item at 250
      {{250, 0, 100}, 350},    // the order of the index does not matter
      {{-100, 50}, 150},       // signed: -100 is the smallest
      {{-700, -300}, -200},
  };
  for (auto &r : rows) {
    uint32_t f = Folder(kRootFolderID, "F");
    for (int32_t p : r.positions) Item(f, false, "n", "", 0, kSync, p);
    EXPECT_EQ(AppendPosition(&db, f), r.expected);
  }
}

TEST_F(ItemModel, BasketIconFollowsItsContentWithoutPartnerMarks) {
  EXPECT_EQ(UpdateBasketIcon(&db), (uint32_t)ICON_BASKET_EMPTY);
  uint32_t n = Note(kBasketID, "gone");
  EXPECT_EQ(UpdateBasketIcon(&db), (uint32_t)ICON_BASKET_FULL);
  EXPECT_EQ(Rec(kBasketID).dwIcon, (uint32_t)ICON_BASKET_FULL);
  EXPECT_EQ(State(kBasketID), kSync);
  ASSERT_TRUE(FindRecord(&db, IDX_SLOTS, FindOp::ById, n) == n && DeleteRecord(&db, IDX_SLOTS, false));
  EXPECT_EQ(UpdateBasketIcon(&db), (uint32_t)ICON_BASKET_EMPTY);
  EXPECT_EQ(Rec(kBasketID).dwIcon, (uint32_t)ICON_BASKET_EMPTY);
  EXPECT_EQ(Problems(), "");
}

TEST_F(ItemModel, RememberSelectionWritesOnlyTheLastSelectedChild) {
  uint32_t f = Folder(kRootFolderID, "F");
  uint32_t n = Note(f, "n");
  ItemRecord before = Rec(f);
  Open(f);
  RememberSelection(&tree, n);
  ItemRecord after = Rec(f);
  EXPECT_EQ(after.dwLastSelID, n);
  after.dwLastSelID = before.dwLastSelID;
  EXPECT_EQ(memcmp(&before, &after, kRecordSize), 0);  // nothing else, no partner mark
  tree.dwCurFolder = 0;
  RememberSelection(&tree, 42);  // no folder: nothing happens
  EXPECT_TRUE(rec.errors.empty()) << rec.Errors();
}

// A folder the tree still knows went away: the nearest folder above it on
// the path that exists takes its place, and the current folder is reported
// with the title the path knew.
TEST_F(ItemModel, FoldersThatWentAwayGiveWayToTheNearestThatExists) {
  struct {
    const char *what;
    std::vector<int> removed;  // removed with their contents: indexes into Root > A > B > C > X
    int asked;                 // the folder asked for (index); C is the current one
    int shown;                 // the folder shown instead (index), -1: the root
  } rows_[] = {
      {"the current folder exists", {}, 2, 2},
      {"the current folder went away", {2}, 2, 1},
      {"its parent went with it", {1}, 2, 0},
      {"the whole path went away", {0}, 2, -1},
      {"a child off the path went away", {3}, 3, 2},
      {"a path entry above the current one", {1}, 1, 0},
      {"a child off the path, its folder gone too", {1}, 3, 0},
  };
  for (auto &r : rows_) {
    SCOPED_TRACE(r.what);
    uint32_t a = Folder(kRootFolderID, "A");
    uint32_t b = Folder(a, "B");
    uint32_t c = Folder(b, "C");
    uint32_t x = Folder(c, "X");
    const uint32_t ids[] = {a, b, c, x};
    Open(c);
    for (int i : r.removed) Remove(ids[i]);
    EXPECT_EQ(ExistingFolderFor(&tree, ids[r.asked]), r.shown < 0 ? kRootFolderID : ids[r.shown]);
    rec.Clear();
    bool current = CurrentFolderExists(&tree);
    EXPECT_EQ(current, FolderExists(&db, c));
    EXPECT_EQ(rec.Errors(), current ? "" : "Folder 'C' no longer exists!");
    if (Exists(a)) Remove(a);
  }
  // A note is no folder; a folder the path never knew has no title.
  uint32_t n = Note(kRootFolderID, "n");
  EXPECT_FALSE(FolderExists(&db, n));
  EXPECT_TRUE(FolderExists(&db, kBasketID));
  Open(kRootFolderID);
  tree.dwCurFolder = 987654321;
  rec.Clear();
  EXPECT_FALSE(CurrentFolderExists(&tree));
  EXPECT_EQ(rec.Errors(), "The folder no longer exists!");
  EXPECT_EQ(Problems(), "");
}

TEST(AttributeTable, RowsAndTheirBits) {
  struct {
    uint32_t attrs;
    std::vector<int> rows;
  } cases[] = {
      {0, {}},
      {ATTR_EVENT | ATTR_REMINDER, {ATTR_ROW_EVENT, ATTR_ROW_REMINDER}},
      {ATTR_REMINDER, {ATTR_ROW_REMINDER}},  // a reminder without the event bit
      {ATTR_RED | ATTR_ANCHOR, {ATTR_ROW_ANCHOR, ATTR_ROW_RED}},
      {0x7F, {0, 1, 2, 3, 4, 5, 6}},
  };
  for (auto &c : cases) {
    std::vector<int> got;
    for (int r = 0; r < kAttributeRows; r++)
      if (HasAttributeRow(c.attrs, r)) got.push_back(r);
    EXPECT_EQ(got, c.rows) << c.attrs;
  }
  EXPECT_EQ(AttributeTable[ATTR_ROW_RED].dwCommand, (uint32_t)IDM_ATTR_RED_FLAG);
  EXPECT_EQ(AttributeTable[ATTR_ROW_GREEN].iSpriteFrom, 60);
  EXPECT_EQ(AttributeTable[ATTR_ROW_REMINDER].dwCommand, 0u);
}

TEST_F(ItemModel, TenThousandLevelsOverflowNothing) {
  std::vector<uint32_t> chain = Chain(kRootFolderID, 10000);
  Open(chain.back());
  EXPECT_EQ(tree.Path.dwCount, 10u);
  EXPECT_EQ(tree.Path.Entries[9].dwID, chain.back());
  EXPECT_TRUE(IsInsideFolder(&db, chain.back(), chain.front(), false));
  EXPECT_FALSE(IsInsideFolder(&db, chain.front(), chain.back(), false));
  EXPECT_FALSE(IsInsideFolder(&db, chain.back(), kBasketID, false));
}

}  // namespace
