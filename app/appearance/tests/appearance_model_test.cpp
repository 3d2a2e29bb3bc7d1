// The appearance model: the user icon table from a folder of files, which
// picture an icon value draws, the start-up message, the icon grid and the
// palette, and what the dialog's OK writes into the records (checked in the
// files, with the partner states of the items and the folders above them).
#include <gtest/gtest.h>

#include "app/appearance/appearance_model.h"
#include "app/tree/item_list_model.h"
#include "app/tree/tests/tree_fixture.h"
#include "tests/support/testdir.h"

namespace {

constexpr uint16_t kChanged = 0x0101;

TEST(UserIcons, NumbersFromFileNames) {
  struct {
    const char *name;
    int number;  // -1: not a user icon
  } rows[] = {
      {"0012flower.ico", 12}, {"0000.ico", 0},  {"9999zz.ico", 9999}, {"12flower.ico", -1},
      {"abcd.ico", -1},       {"001x.ico", -1}, {"012", -1},          {"0012", 12},
  };
  for (auto &r : rows) {
    uint32_t n = 77;
    EXPECT_EQ(UserIconNumber(Utf8ToWide(r.name), &n), r.number >= 0) << r.name;
    if (r.number >= 0) {
      EXPECT_EQ(n, (uint32_t)r.number) << r.name;
    }
  }
}

TEST(UserIcons, TableFromFolderSortedIgnoringCase) {
  TestDir dir;
  for (const char *name : {"0012flower.ico", "0007Banana.ico", "0003apple.ICO", "12flower.ico", "abcd.ico",
                           "0001notes.txt", "0044a-name-that-is-longer-than-thirty.ico"})
    WriteAll(dir.File(name), "x");
  dir.Sub("0005folder.ico");
  std::vector<UserIconEntry> t = ListUserIcons(dir.Path());
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(WideToUtf8(t[0].szName), "0003apple");
  EXPECT_EQ(WideToUtf8(t[1].szName), "0007Banana");
  EXPECT_EQ(WideToUtf8(t[2].szName), "0012flower");
  EXPECT_EQ(t[2].dwNumber, 12u);
  EXPECT_EQ(WideToUtf8(t[3].szName), "0044a-name-that-is-longer-than");  // 30 characters
  EXPECT_EQ(FindUserIcon(t, 12), 2);
  EXPECT_EQ(FindUserIcon(t, 13), -1);
  EXPECT_TRUE(ListUserIcons(dir.Path() + WSTR("missing") + kPathSep).empty());
}

TEST(UserIcons, WhatAnIconValueDraws) {
  std::vector<UserIconEntry> t(1);
  t[0].dwNumber = 12;
  struct {
    uint32_t value;
    bool folder;
    int builtIn, user;
  } rows[] = {
      {1012, false, 0, 0},    // user icon 12
      {1013, false, 0, -1},   // missing: the note icon
      {1013, true, 1, -1},    // missing: the folder icon
      {5, false, 5, -1},      // built-in
      {98, true, 98, -1},     // the last built-in cell
      {99, true, 1, -1},      // beyond the strip
      {0xFFFFFFFF, false, 0, -1},
  };
  for (auto &r : rows) {
    IconPick p = PickItemIcon(t, r.value, r.folder);
    EXPECT_EQ(p.iUser, r.user) << r.value;
    if (r.user < 0) {
      EXPECT_EQ(p.iBuiltIn, r.builtIn) << r.value;
    }
  }
}

TEST(UserIcons, StartUpMessages) {
  EXPECT_EQ(UserIconFailureText(WSTR(""), 0), WSTR(""));
  EXPECT_EQ(WideToUtf8(UserIconFailureText(WSTR("a.ico\n"), 1)), "Icon file\na.ico\nwas not read correctly!");
  EXPECT_EQ(WideToUtf8(UserIconFailureText(WSTR("a.ico\nb.ico\nc.ico\n"), 3)),
            "Icon files\na.ico\nb.ico\nc.ico\nwere not read correctly!");
  EXPECT_EQ(WideToUtf8(UserIconFailureText(WSTR("a.ico\nb.ico\nc.ico\n"), 4)),
            "Icon files\na.ico\nb.ico\nc.ico\nand others\nwere not read correctly!");
}

TEST(IconGridModel, CellsTapsAndScrolling) {
  IconGrid g = MakeIconGrid(210, 101);  // 7 columns of 28 pixels
  EXPECT_EQ(g.iColumns, 7);
  EXPECT_EQ(g.iRows, 15);
  EXPECT_EQ(g.iHeight, 15 * 29);
  int left, top;
  GridCellRect(g, 8, &left, &top);
  EXPECT_EQ(left, 28);
  EXPECT_EQ(top, 29);
  EXPECT_EQ(GridEntryAt(g, 29, 30), 8);
  EXPECT_EQ(GridEntryAt(g, 209, 0), 6);
  EXPECT_EQ(GridEntryAt(g, 100, 14 * 29 + 5), 100);  // beyond the last entry: the last
  EXPECT_EQ(GridEntryAt(g, 500, 10000), 100);
  EXPECT_EQ(GridEntryAt(MakeIconGrid(210, 0), 0, 0), -1);
  EXPECT_EQ(MakeIconGrid(10, 5).iColumns, 1);
  struct {
    int pos, max, want;
  } rows[] = {{0, 300, 0}, {14, 300, 15}, {3, 300, 3}, {4, 300, 6}, {-14, 300, 0}, {400, 299, 300}, {5, 0, 0}};
  for (auto &r : rows) EXPECT_EQ(RoundScrollPosition(r.pos, r.max), r.want) << r.pos;
}

TEST(Palette, CellsAndColours) {
  EXPECT_EQ(PaletteCellAt(4, 4), 0);
  EXPECT_EQ(PaletteCellAt(3, 10), -1);              // the border
  EXPECT_EQ(PaletteCellAt(4 + 7 * 16 + 15, 4), 7);  // the end of the first row
  EXPECT_EQ(PaletteCellAt(4 + 8 * 16, 4), -1);      // right of the cells
  EXPECT_EQ(PaletteCellAt(4 + 16, 4 + 4 * 16), 33);
  EXPECT_EQ(PaletteCellAt(4 + 7 * 16, 4 + 9 * 16), 39);  // below the cells: capped
  EXPECT_EQ(PaletteColours[16], 0xFF0000u);
  EXPECT_EQ(PaletteColours[39], 0xFFFFFFu);
  EXPECT_EQ(Rgb24To565(0xFF0000), 0xF800);
  EXPECT_EQ(Rgb565To24(0xF800), 0xFF0000u);
  EXPECT_EQ(PaletteIndexOf565(Rgb24To565(0xFF0000)), 16);
  EXPECT_EQ(PaletteIndexOf565(Rgb24To565(0x000000)), 0);
  EXPECT_EQ(PaletteIndexOf565(0x1234), -1);
}

// ---------------------------------------------------------------------------
// OK

class AppearanceOk : public TreeDb {
 protected:
  void SetUp() override {
    TreeDb::SetUp();
    folder = Folder(kRootFolderID, "Work");
    a = Note(folder, "A");
    b = Note(folder, "B");
    c = Note(folder, "C");
    Open(folder);
  }
  // The dialog over the selected rows, with `edit` applied to its choice.
  int Ok(std::vector<uint32_t> ids, void (*edit)(AppearanceChoice *)) {
    Select(ids);
    AppearanceSummary s;
    SummariseAppearance(rows, &s);
    AppearanceChoice ch = ChoiceFromSummary(s);
    edit(&ch);
    return ApplyAppearance(&tree, &rows, s, ch);
  }
  void SetFont(uint32_t id, uint32_t font) {
    ItemRecord r;
    ClearRecord(&r);
    r.dwID = id;
    r.dwTitleFont = font;
    ASSERT_TRUE(WriteRecordInfo(&db, IDX_SLOTS, &r, MakeFieldMask({F_TITLE_FONT}), WRF_SAVE_INDEXES));
  }
  uint32_t folder, a, b, c;
};

TEST_F(AppearanceOk, BoldRedOnOneItem) {
  EXPECT_EQ(Ok({a}, [](AppearanceChoice *ch) {
              ch->abStyle[0] = ToggleStyle(ch->abStyle[0]);
              ch->dwColor = Rgb24To565(PaletteColours[16]);
            }),
            1);
  EXPECT_EQ(Rec(a).dwTitleFont, 0x0001F800u);
  EXPECT_EQ(Rec(a).dwIcon, (uint32_t)ICON_NOTE);
  EXPECT_EQ(State(a), kChanged);
  EXPECT_EQ(State(b), kSync);
  EXPECT_EQ(State(folder), kChildren);
  EXPECT_EQ(RowItem(a)->dwTitleFont, 0x0001F800u);
  EXPECT_EQ(Problems(), "");
}

TEST_F(AppearanceOk, NothingChangedClosesWithTwo) {
  EXPECT_EQ(Ok({a}, [](AppearanceChoice *) {}), 2);
  EXPECT_EQ(Ok({a, b}, [](AppearanceChoice *) {}), 2);
  // A style pressed twice is where it began.
  EXPECT_EQ(Ok({a}, [](AppearanceChoice *ch) { ch->abStyle[1] = ToggleStyle(ToggleStyle(ch->abStyle[1])); }), 2);
  EXPECT_EQ(State(a), kSync);
  EXPECT_EQ(State(folder), kSync);
}

TEST_F(AppearanceOk, IconOfOneItem) {
  EXPECT_EQ(Ok({b}, [](AppearanceChoice *ch) { ch->dwIcon = 1012; }), 1);
  EXPECT_EQ(Rec(b).dwIcon, 1012u);
  EXPECT_EQ(Rec(b).dwTitleFont, 0u);
  EXPECT_EQ(RowItem(b)->dwIcon, 1012u);
  EXPECT_EQ(State(b), kChanged);
}

TEST_F(AppearanceOk, MixedBoldKeepsEachItemsBitUnderANewColour) {
  SetFont(a, 1u << 16);  // a bold, b plain
  Open(folder);
  Select({a, b});
  AppearanceSummary s;
  SummariseAppearance(rows, &s);
  EXPECT_EQ(s.dwCount, 2u);
  EXPECT_EQ(s.abStyle[0], STYLE_MIXED);
  EXPECT_EQ(s.abStyle[1], STYLE_CLEAR);
  EXPECT_EQ(s.dwColor, 0u);
  EXPECT_EQ(Ok({a, b}, [](AppearanceChoice *ch) { ch->dwColor = Rgb24To565(0x008000); }), 1);
  uint16_t green = Rgb24To565(0x008000);
  EXPECT_EQ(Rec(a).dwTitleFont, 1u << 16 | green);
  EXPECT_EQ(Rec(b).dwTitleFont, (uint32_t)green);
  EXPECT_EQ(Rec(c).dwTitleFont, 0u);
  EXPECT_EQ(State(a), kChanged);
  EXPECT_EQ(State(b), kChanged);
  EXPECT_EQ(State(c), kSync);
  EXPECT_EQ(State(folder), kChildren);
  EXPECT_EQ(Problems(), "");
}

TEST_F(AppearanceOk, SeveralItemsStylesSetAndClearedIconAndMixedColour) {
  SetFont(a, (2u << 16) | 0x001F);  // italic blue
  SetFont(b, (4u << 16) | 0xF800);  // underlined red
  Open(folder);
  // Bold pressed (mixed -> set is not the case: clear -> set), underline
  // pressed from mixed (-> set) and once more (-> clear); the colours differ
  // and none is chosen; a new icon.
  EXPECT_EQ(Ok({a, b},
                [](AppearanceChoice *ch) {
                  EXPECT_EQ(ch->abStyle[2], STYLE_MIXED);
                  EXPECT_EQ(ch->dwColor, kNoValue);
                  ch->abStyle[0] = ToggleStyle(ch->abStyle[0]);
                  ch->abStyle[2] = ToggleStyle(ToggleStyle(ch->abStyle[2]));
                  ch->dwIcon = 40;
                }),
            1);
  EXPECT_EQ(Rec(a).dwTitleFont, (3u << 16) | 0x001F);  // bold added, italic kept, colour kept
  EXPECT_EQ(Rec(b).dwTitleFont, (1u << 16) | 0xF800);  // bold added, underline cleared
  EXPECT_EQ(Rec(a).dwIcon, 40u);
  EXPECT_EQ(Rec(b).dwIcon, 40u);
  EXPECT_EQ(RowItem(b)->dwTitleFont, (1u << 16) | 0xF800);
}

TEST_F(AppearanceOk, StoredValuesCountNotTheListsCopies) {
  // Another program coloured b after the list was filled: a new style
  // keeps the colour b has now, not the one the list shows.
  SetFont(b, 0x001F);
  EXPECT_EQ(Ok({a, b}, [](AppearanceChoice *ch) { ch->abStyle[1] = STYLE_SET; }), 1);
  EXPECT_EQ(Rec(a).dwTitleFont, 2u << 16);
  EXPECT_EQ(Rec(b).dwTitleFont, (2u << 16) | 0x001F);
}

}  // namespace
