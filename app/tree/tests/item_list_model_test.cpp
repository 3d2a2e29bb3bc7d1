// The portable half of the item list: the item and order chains, the
// exchange sort of each kind with folders first, header taps, column widths
// in both orientations, the 5-6-5 title colour, the attribute sprites of a
// row, the folder path text and the context menu's state.
#include "app/tree/tests/tree_fixture.h"

#include "app/tree/item_list_model.h"

#include <random>

#include "app/tree/exchange_order.h"

namespace {

// A chain of items made from short descriptions.
struct ItemShape {
  const char *title;
  bool folder;
  int32_t position;
  double modified;
};

class Chain : public ::testing::Test {
 protected:
  void SetUp() override { InitItemChain(&chain); }
  void TearDown() override { EmptyItemChain(&chain); }
  void Fill(std::initializer_list<ItemShape> shapes) {
    uint32_t id = 100;
    for (const ItemShape &s : shapes) {
      ItemSummary *item = AppendChainItem(&chain);
      ASSERT_TRUE(item);
      item->dwID = id++;
      item->bFolder = s.folder;
      WideCopy(item->szTitle, kTitleChars, Utf8ToWide(s.title));
      item->dwPosition = s.position;
      item->dtModified = s.modified;
    }
  }
  // The titles in row order.
  std::vector<std::string> Rows() {
    std::vector<std::string> out;
    for (OrderNode *n = chain.pFirstNode; n; n = n->next)
      out.push_back(WideToUtf8(n->item->szTitle, WideLen(n->item->szTitle)));
    return out;
  }
  ItemChain chain;
};

using Titles = std::vector<std::string>;

TEST_F(Chain, AppendFindAndRemoveKeepNodesBoundToTheirRows) {
  Fill({{"a", false, 0, 0}, {"b", false, 100, 0}, {"c", false, 200, 0}});
  EXPECT_EQ(chain.dwCount, 3u);
  int row = -1;
  ASSERT_TRUE(FindChainNode(&chain, 101, &row));
  EXPECT_EQ(row, 1);
  EXPECT_EQ(ChainNodeAt(&chain, 2)->item->dwID, 102u);
  EXPECT_FALSE(ChainNodeAt(&chain, 3));
  EXPECT_FALSE(FindChainNode(&chain, 999, &row));
  EXPECT_EQ(row, -1);
  // Removing the middle item takes its node: the rows after it move up.
  EXPECT_EQ(RemoveChainItem(&chain, 101), 1);
  EXPECT_EQ(Rows(), (Titles{"a", "c"}));
  EXPECT_EQ(chain.dwCount, 2u);
  EXPECT_FALSE(FindChainItem(&chain, 101));
  EXPECT_EQ(RemoveChainItem(&chain, 101), -1);
  EXPECT_EQ(RemoveChainItem(&chain, 100), 0);
  EXPECT_EQ(RemoveChainItem(&chain, 102), 0);
  EXPECT_EQ(chain.pFirst, nullptr);
  EXPECT_EQ(chain.pLastNode, nullptr);
}

// Items and nodes are cut from blocks and removed ones are handed out again:
// across several blocks, with removals between appends, every append comes
// zeroed, rows and items stay bound, and emptying and filling again works.
TEST_F(Chain, ManyItemsAcrossBlocksWithRemovalsBetween) {
  std::vector<uint32_t> expect;
  uint32_t id = 1;
  for (int round = 0; round < 2; round++) {
    for (int i = 0; i < 1500; i++) {
      ItemSummary *item = AppendChainItem(&chain);
      ASSERT_TRUE(item);
      ASSERT_EQ(item->dwID, 0u) << "an append comes zeroed";
      ASSERT_EQ(item->szTitle[0], 0);
      item->dwID = id;
      WideCopy(item->szTitle, kTitleChars, Utf8ToWide(std::to_string(id)));
      expect.push_back(id++);
      if (i % 7 == 3) {  // a removal now and then, its memory used again next
        uint32_t gone = expect[expect.size() / 2];
        ASSERT_GE(RemoveChainItem(&chain, gone), 0);
        expect.erase(expect.begin() + (ptrdiff_t)(expect.size() / 2));
      }
    }
    ASSERT_EQ(chain.dwCount, expect.size());
    size_t k = 0;
    for (OrderNode *n = chain.pFirstNode; n; n = n->next, k++) {
      ASSERT_LT(k, expect.size());
      ASSERT_EQ(n->item->dwID, expect[k]);
      ASSERT_EQ(WideToUtf8(n->item->szTitle, WideLen(n->item->szTitle)), std::to_string(expect[k]));
    }
    EXPECT_EQ(k, expect.size());
    ItemSummary *item = chain.pFirst;
    for (size_t i = 0; i < expect.size(); i++, item = item->next) ASSERT_EQ(item->dwID, expect[i]);
    EXPECT_EQ(item, nullptr);
    EmptyItemChain(&chain);
    EXPECT_EQ(chain.dwCount, 0u);
    EXPECT_EQ(chain.pFirstNode, nullptr);
    expect.clear();
  }
}

TEST_F(Chain, SortEveryKindWithFoldersFirst) {
  // Chain order: notes and folders mixed; titles differ in case only in
  // places, positions and dates out of order.
  Fill({{"delta", false, 300, 5},
        {"Bravo", true, 0, 2},
        {"alpha", false, 100, 9},
        {"charlie", true, 200, 1},
        {"Echo", false, -50, 3}});
  struct Case {
    const char *what;
    ListSort sort;
    Titles rows;
  } cases[] = {
      {"title ascending, ignoring case", {LIST_KIND_TITLE, false, false},
       {"Bravo", "charlie", "alpha", "delta", "Echo"}},
      {"title descending: folders still first", {LIST_KIND_TITLE, true, false},
       {"charlie", "Bravo", "Echo", "delta", "alpha"}},
      {"date ascending", {LIST_KIND_DATE, false, false}, {"charlie", "Bravo", "Echo", "delta", "alpha"}},
      {"date descending", {LIST_KIND_DATE, true, false}, {"Bravo", "charlie", "alpha", "delta", "Echo"}},
      {"position: signed, folders mixed in", {LIST_KIND_POSITION, false, false},
       {"Echo", "Bravo", "alpha", "charlie", "delta"}},
      {"position ignores the descending flag", {LIST_KIND_POSITION, true, false},
       {"Echo", "Bravo", "alpha", "charlie", "delta"}},
      {"reverse positions (the history list)", {LIST_KIND_POSITION, false, true},
       {"delta", "charlie", "alpha", "Bravo", "Echo"}},
  };
  for (const Case &c : cases) {
    SortItemChain(&chain, c.sort);
    EXPECT_EQ(Rows(), c.rows) << c.what;
  }
}

TEST_F(Chain, EqualKeysKeepTheExchangeOrder) {
  // The exchange sort is not stable: B1 meets A first and swaps with it,
  // which puts it behind B2.
  Fill({{"B", false, 0, 0}, {"b", false, 0, 1}, {"A", false, 0, 2}});
  SortItemChain(&chain, {LIST_KIND_TITLE, false, false});
  std::vector<uint32_t> ids;
  for (OrderNode *n = chain.pFirstNode; n; n = n->next) ids.push_back(n->item->dwID);
  EXPECT_EQ(ids, (std::vector<uint32_t>{102, 101, 100}));
  // Sorting again starts from the chain order, so the result is the same.
  SortItemChain(&chain, {LIST_KIND_TITLE, false, false});
  ids.clear();
  for (OrderNode *n = chain.pFirstNode; n; n = n->next) ids.push_back(n->item->dwID);
  EXPECT_EQ(ids, (std::vector<uint32_t>{102, 101, 100}));
}

// Titles are ordered by their first characters kept aside, and by the
// items' own titles past them: random titles around that boundary (equal
// prefixes of 31 characters, case only differing, accents, empty), folders
// and notes, both directions, against the order of the comparison itself.
TEST_F(Chain, TitleOrderIsTheComparisonsOrderPastTheKeptCharacters) {
  const char *pieces[] = {"a", "A", "b", "\xC3\xA9", "\xC3\x89", "z"};
  std::mt19937 rng(99);
  for (int round = 0; round < 60; round++) {
    EmptyItemChain(&chain);
    InitItemChain(&chain);
    int n = 1 + (int)(rng() % 60);
    for (int i = 0; i < n; i++) {
      std::string title = rng() % 2 ? std::string(29 + rng() % 4, 'a') : "";
      for (int k = (int)(rng() % 6); k > 0; k--) title += pieces[rng() % 6];
      ItemSummary *item = AppendChainItem(&chain);
      item->dwID = 100 + (uint32_t)i;
      item->bFolder = rng() % 4 == 0;
      WideCopy(item->szTitle, kTitleChars, Utf8ToWide(title));
    }
    ListSort sort{LIST_KIND_TITLE, round % 2 == 1, false};
    std::vector<ItemSummary *> items;
    for (ItemSummary *it = chain.pFirst; it; it = it->next) items.push_back(it);
    std::vector<uint32_t> order = ExchangeSortOrder(
        items.size(), [&](uint32_t x, uint32_t y) { return ExchangeSwaps(*items[y], *items[x], sort); });
    std::vector<uint32_t> want, got;
    for (uint32_t k : order) want.push_back(items[k]->dwID);
    SortItemChain(&chain, sort);
    for (OrderNode *node = chain.pFirstNode; node; node = node->next) got.push_back(node->item->dwID);
    ASSERT_EQ(got, want) << "round " << round;
  }
}

// ---- Search and history: the exchange order in n log n ----
TEST(ExchangeOrder, SameAsTheLiteralExchangeSort) {
  // Random arrays with many equal keys (and all equal, and all distinct),
  // ascending and descending, against the sort as written: every element
  // compared with every later one, swapped when it comes after it.
  std::mt19937 rng(1234);
  for (int round = 0; round < 400; round++) {
    size_t n = rng() % 40;
    int spread = round % 4 == 0 ? 1 : round % 4 == 1 ? 1000000 : 2 + (int)(rng() % 6);
    bool descending = round % 2;
    std::vector<int> keys(n);
    for (int &k : keys) k = (int)(rng() % (unsigned)spread);
    auto comesAfter = [&](int a, int b) { return descending ? a < b : a > b; };
    std::vector<uint32_t> literal(n);
    for (size_t i = 0; i < n; i++) literal[i] = (uint32_t)i;
    for (size_t i = 0; i < n; i++)
      for (size_t j = i + 1; j < n; j++)
        if (comesAfter(keys[literal[i]], keys[literal[j]])) {
          std::swap(literal[i], literal[j]);
        }
    std::vector<uint32_t> fast =
        ExchangeSortOrder(n, [&](uint32_t x, uint32_t y) { return comesAfter(keys[y], keys[x]); });
    ASSERT_EQ(fast, literal) << "round " << round;
  }
}

// ---- end of the exchange order ----

TEST_F(Chain, EventKindsDoNotSeparateFolders) {
  Fill({{"note late", false, 0, 0}, {"folder early", true, 0, 0}, {"note early", false, 0, 0}});
  ItemSummary *late = FindChainItem(&chain, 100), *folder = FindChainItem(&chain, 101),
              *early = FindChainItem(&chain, 102);
  late->dtEventDate = 46000;
  late->dtEventStart = 0.75;
  folder->dtEventDate = 46000;
  folder->dtEventStart = 0.5;
  early->dtEventDate = 45999;
  early->dtEventStart = 0.9;
  late->dtRemindTime = 3;
  folder->dtRemindTime = 1;
  early->dtRemindTime = 2;
  SortItemChain(&chain, {LIST_KIND_EVENT_START, false, false});
  EXPECT_EQ(Rows(), (Titles{"note early", "folder early", "note late"}));
  SortItemChain(&chain, {LIST_KIND_EVENT_START, true, false});
  EXPECT_EQ(Rows(), (Titles{"note late", "folder early", "note early"}));
  SortItemChain(&chain, {LIST_KIND_REMIND_TIME, false, false});
  EXPECT_EQ(Rows(), (Titles{"folder early", "note early", "note late"}));
}

TEST(ListSortState, HeaderTaps) {
  struct Case {
    const char *what;
    ListSort before;
    int tapped;
    ListSort after;
  } cases[] = {
      {"another kind sorts ascending", {LIST_KIND_POSITION, true, false}, LIST_KIND_TITLE,
       {LIST_KIND_TITLE, false, false}},
      {"the same kind flips", {LIST_KIND_TITLE, false, false}, LIST_KIND_TITLE, {LIST_KIND_TITLE, true, false}},
      {"and flips back", {LIST_KIND_TITLE, true, false}, LIST_KIND_TITLE, {LIST_KIND_TITLE, false, false}},
      {"position twice stays ascending", {LIST_KIND_POSITION, false, false}, LIST_KIND_POSITION,
       {LIST_KIND_POSITION, false, false}},
      {"the history keeps its reversed positions", {LIST_KIND_POSITION, false, true}, LIST_KIND_POSITION,
       {LIST_KIND_POSITION, false, true}},
  };
  for (const Case &c : cases) {
    ListSort got = SortAfterHeaderTap(c.before, c.tapped);
    EXPECT_EQ(got.iKind, c.after.iKind) << c.what;
    EXPECT_EQ(got.bDescending, c.after.bDescending) << c.what;
    EXPECT_EQ(got.bReversePositions, c.after.bReversePositions) << c.what;
  }
}

TEST(ListColumns, GlyphCodesAndWidths) {
  ListColumn cols[kListColumnCount];
  static const struct {
    const char *title;
    int kind, glyph, max;
  } kMain[] = {{"Icon", LIST_KIND_ICON, GLYPH_ICON, 22},
               {"Title", LIST_KIND_TITLE, GLYPH_TEXT, 1000},
               {"Attr", LIST_KIND_ATTRIBUTES, GLYPH_ATTRIBUTES, 1000},
               {"Date", LIST_KIND_DATE, GLYPH_TEXT, 1000},
               {"Z", LIST_KIND_POSITION, GLYPH_POSITION, 22}};
  for (int k = 0; k < kListColumnCount; k++) {
    ResetListColumn(&cols[k]);
    SetListColumn(&cols[k], Utf8ToWide(kMain[k].title).c_str(), kMain[k].kind);
    EXPECT_EQ(cols[k].iGlyph, kMain[k].glyph) << k;
    EXPECT_EQ(cols[k].iMaxWidth, kMain[k].max) << k;
    EXPECT_EQ(cols[k].iMinWidth, 22) << k;
  }
  struct Case {
    int W, H;
    bool main;
    int scrollBar;
    std::vector<int> widths;
  } cases[] = {
      {240, 320, true, 13, {22, 113, 27, 41, 22}},   // portrait
      {320, 240, true, 13, {22, 159, 27, 75, 22}},   // landscape
      {240, 240, true, 13, {22, 113, 27, 41, 22}},   // square counts as portrait
      {240, 320, false, 13, {22, 110, 27, 41, 22}},  // the dialogs' lists
      {240, 320, true, 17, {22, 109, 27, 41, 22}},   // a wider scroll bar
      {120, 320, true, 13, {22, 22, 27, 41, 22}},    // a title column held at its minimum
  };
  for (const Case &c : cases) {
    int widths[kListColumnCount];
    ComputeColumnWidths(cols, c.W, c.H, c.main, c.scrollBar, widths);
    EXPECT_EQ(std::vector<int>(widths, widths + kListColumnCount), c.widths) << c.W << " x " << c.H;
  }
  EXPECT_EQ(ClampColumnWidth(cols[0], 60), 22);
  EXPECT_EQ(ClampColumnWidth(cols[1], 5), 22);
  EXPECT_EQ(ClampColumnWidth(cols[1], 5000), 1000);
}

TEST(TitleColour, FiveSixFive) {
  struct Case {
    uint16_t c565;
    uint8_t r, g, b;
  } cases[] = {
      {0x0000, 0, 0, 0},        {0xF800, 255, 0, 0},        {0x07E0, 0, 255, 0},
      {0x001F, 0, 0, 255},      {0xFFFF, 255, 255, 255},    {0x8410, 131, 129, 131},  // truncating division
  };
  for (const Case &c : cases) {
    Rgb8 rgb = TitleColorFrom565(c.c565);
    EXPECT_EQ(rgb.r, c.r) << std::hex << c.c565;
    EXPECT_EQ(rgb.g, c.g) << std::hex << c.c565;
    EXPECT_EQ(rgb.b, c.b) << std::hex << c.c565;
  }
  // Packing keeps the upper bits of each channel.
  EXPECT_EQ(TitleColorTo565({255, 0, 0}), 0xF800);
  EXPECT_EQ(TitleColorTo565({0x99, 0x33, 0x66}), (0x99 >> 3) << 11 | (0x33 >> 2) << 5 | 0x66 >> 3);
  EXPECT_EQ(1u << 16 | TitleColorTo565({255, 0, 0}), 0x0001F800u);  // bold red
  EXPECT_EQ(TitleStyleOf(0x000FF800), 15u);
  EXPECT_EQ(TitleStyleOf(0x0000F800), 0u);
}

TEST(AttributeSprites, RowsAndAdvances) {
  struct Case {
    uint32_t attrs;
    std::vector<int> rows;
  } cases[] = {
      {0, {}},
      {ATTR_RED | ATTR_EVENT | ATTR_REMINDER, {ATTR_ROW_RED, ATTR_ROW_REMINDER}},  // event with its reminder
      {ATTR_REMINDER, {ATTR_ROW_REMINDER}},                                       // reminder without event
      {ATTR_EVENT, {ATTR_ROW_EVENT}},
      {0x7F, {0, 1, 2, 3, 4, 6}},
  };
  for (const Case &c : cases) {
    int rows[6];
    int n = AttributeSpriteRows(c.attrs, rows);
    EXPECT_EQ(std::vector<int>(rows, rows + n), c.rows) << std::hex << c.attrs;
  }
  EXPECT_EQ(AttributeSpriteAdvance(ATTR_ROW_ANCHOR), 15);
  EXPECT_EQ(AttributeSpriteAdvance(ATTR_ROW_SECURITY), 17);
  EXPECT_EQ(AttributeSpriteAdvance(ATTR_ROW_GREEN), 12);
}

// ---------------------------------------------------------------------------
// Against a database

using ItemListDb = TreeDb;

TEST_F(ItemListDb, ItemPathText) {
  uint32_t inRoot = Note(kRootFolderID, "top");
  uint32_t a = Folder(kRootFolderID, "A");
  uint32_t b = Folder(a, "B");
  uint32_t deep = Note(b, "deep");
  std::string hundred(100, 'x'), other(100, 'y');
  uint32_t longA = Folder(kRootFolderID, hundred);
  uint32_t longB = Folder(longA, other);
  uint32_t inLong = Note(longB, "n");
  uint32_t gone = Note(a, "gone");
  ASSERT_TRUE(FindRecord(&db, IDX_SLOTS, FindOp::ById, gone) == gone && DeleteRecord(&db, IDX_SLOTS, false));
  struct Case {
    uint32_t id;
    std::string path;
  } cases[] = {
      {inRoot, "\\"},
      {deep, "\\A\\B"},
      {b, "\\A"},
      {kBasketID, "\\"},
      {inLong, "\\" + other},  // two 101-character parts would exceed 199
      {gone, "Deleted"},
  };
  for (const Case &c : cases) {
    WideString got = ItemPathText(&db, c.id);
    EXPECT_EQ(WideToUtf8(got), c.path) << c.id;
  }
}

TEST_F(ItemListDb, ContextMenuState) {
  uint32_t a = Folder(kRootFolderID, "A");
  uint32_t n1 = Note(a, "n1", "x", ATTR_RED | ATTR_ANCHOR);
  uint32_t n2 = Note(a, "n2", "x", ATTR_RED);
  Open(a);
  Select({n1, n2});
  ItemClipboard clip;
  ItemRecord loaded;
  ClearRecord(&loaded);
  ListMenuState m;
  ComputeListMenuState(&tree, rows, clip, LIST_KIND_POSITION, loaded, &m);
  EXPECT_TRUE(m.abChecked[ATTR_ROW_RED]);
  EXPECT_FALSE(m.abChecked[ATTR_ROW_ANCHOR]);  // only one of the two
  EXPECT_FALSE(m.bPasteEnabled);
  EXPECT_FALSE(m.bMoveEnabled);
  EXPECT_FALSE(m.bEnterEnabled);

  ASSERT_TRUE(CopySelectedItems(rows, true, &clip));
  ComputeListMenuState(&tree, rows, clip, LIST_KIND_POSITION, loaded, &m);
  EXPECT_TRUE(m.bPasteEnabled);
  EXPECT_TRUE(m.bMoveEnabled);
  ComputeListMenuState(&tree, rows, clip, LIST_KIND_TITLE, loaded, &m);
  EXPECT_FALSE(m.bMoveEnabled);  // only while sorted by position
  Open(kRootFolderID);
  ComputeListMenuState(&tree, rows, clip, LIST_KIND_POSITION, loaded, &m);
  EXPECT_FALSE(m.bMoveEnabled);  // the cut items are from another folder
  ASSERT_TRUE(CopySelectedItems(rows, false, &clip));
  ComputeListMenuState(&tree, rows, clip, LIST_KIND_POSITION, loaded, &m);
  EXPECT_FALSE(m.bMoveEnabled);  // copied, not cut

  loaded = Rec(a);
  ComputeListMenuState(&tree, rows, clip, LIST_KIND_POSITION, loaded, &m);
  EXPECT_TRUE(m.bEnterEnabled);
  loaded = Rec(n1);
  ComputeListMenuState(&tree, rows, clip, LIST_KIND_POSITION, loaded, &m);
  EXPECT_FALSE(m.bEnterEnabled);
}

}  // namespace
