// The properties views' portable half: CountSubtree, the item page's state,
// texts and places in both orientations, and the database page's figures
// and text on a real database.
#include <gtest/gtest.h>

#include <cstring>

#include "app/properties/properties_model.h"
#include "app/shell/settings_state.h"
#include "app/tree/tests/tree_fixture.h"
#include "platform/oledate.h"

namespace {

std::string U(const WideString &s) { return WideToUtf8(s); }

class Properties : public TreeDb {
 protected:
  // The page's elements as "kind x,y text" lines, for comparing places.
  std::vector<std::string> Texts(const ItemPageState &st, int W, int H) {
    std::vector<ItemPageElement> els;
    LayoutItemPage(st, W, H, &els);
    std::vector<std::string> out;
    for (const ItemPageElement &e : els)
      if (e.iKind == PAGE_TEXT) out.push_back(std::to_string(e.left) + "," + std::to_string(e.top) + " " + U(e.szText));
    return out;
  }
  std::vector<std::string> Pictures(const ItemPageState &st, int W, int H) {
    std::vector<ItemPageElement> els;
    LayoutItemPage(st, W, H, &els);
    std::vector<std::string> out;
    for (const ItemPageElement &e : els)
      if (e.iKind == PAGE_PICTURE)
        out.push_back(std::to_string(e.left) + "," + std::to_string(e.top) + " row" + std::to_string(e.iAttrRow) +
                      (e.bSet ? " set" : " dim"));
    return out;
  }
  std::vector<int> Separators(const ItemPageState &st, int W, int H) {
    std::vector<ItemPageElement> els;
    LayoutItemPage(st, W, H, &els);
    std::vector<int> out;
    for (const ItemPageElement &e : els)
      if (e.iKind == PAGE_SEPARATOR) {
        EXPECT_EQ(e.left, 10);
        EXPECT_EQ(e.right, W - 10);
        EXPECT_EQ(e.bottom - e.top, 2);
        out.push_back(e.top);
      }
    return out;
  }
  ItemPageState Page(uint32_t cur, std::vector<uint32_t> selected) {
    Select(selected, cur);
    ItemPageState st;
    PrepareItemPage(&db, cur, SelectedItems(rows), &st);
    return st;
  }
};

TEST_F(Properties, CountSubtreeCountsEveryDepthButNotTheFolder) {
  // A folder with two notes and one subfolder holding three notes.
  uint32_t top = Folder(kRootFolderID, "Top");
  Note(top, "a");
  Note(top, "b");
  uint32_t sub = Folder(top, "Sub");
  for (const char *t : {"c", "d", "e"}) Note(sub, t);
  Folder(sub, "Empty");
  SubtreeCounts c{};
  ASSERT_TRUE(CountSubtree(&db, top, &c));
  EXPECT_EQ(c.dwFolders, 2u);
  EXPECT_EQ(c.dwNotes, 5u);
  // The counts add up; an empty folder adds nothing.
  ASSERT_TRUE(CountSubtree(&db, sub, &c));
  EXPECT_EQ(c.dwFolders, 3u);
  EXPECT_EQ(c.dwNotes, 8u);
  SubtreeCounts root{};
  ASSERT_TRUE(CountSubtree(&db, kRootFolderID, &root));
  EXPECT_EQ(root.dwFolders, 4u);  // the basket, Top, Sub, Empty
  EXPECT_EQ(root.dwNotes, 5u);
}

TEST_F(Properties, CountSubtreeEndsOnALoopOfParents) {
  // A and B name each other as parent: counting below A must end.
  uint32_t a = Folder(kRootFolderID, "A");
  uint32_t b = Folder(a, "B");
  Note(b, "n");
  ItemRecord r = Rec(a);
  r.dwParentID = b;
  ASSERT_EQ(FindRecord(&db, IDX_SLOTS, FindOp::ById, a), a);
  ASSERT_TRUE(WriteRecordInfo(&db, IDX_SLOTS, &r, MakeFieldMask({F_PARENT_ID}), 0));
  SubtreeCounts c{};
  ASSERT_TRUE(CountSubtree(&db, a, &c));
  EXPECT_EQ(c.dwFolders, 2u);  // B, and A again below B
  EXPECT_EQ(c.dwNotes, 1u);
}

TEST(PartnerTexts, EveryStateOfBothPartners) {
  struct {
    uint16_t state;
    const char *p1, *p2;
  } rows[] = {
      {0x0000, "P1: New", "P2: New"},
      {0x0102, "P1: Sync", "P2: Changed"},
      {0x0301, "P1: Changed", "P2: Children Changed"},
      {0x0203, "P1: Children Changed", "P2: Sync"},
      {0x0709, "P1: Sync", "P2: Sync"},  // values outside the four read Sync
  };
  for (auto &r : rows) {
    EXPECT_EQ(U(PartnerStateText(1, r.state)), r.p1) << std::hex << r.state;
    EXPECT_EQ(U(PartnerStateText(2, r.state)), r.p2) << std::hex << r.state;
  }
}

TEST_F(Properties, SingleItemPageInBothOrientations) {
  SetDisplayPictures(0, 0);
  uint32_t folder = Folder(kRootFolderID, "Projects", ATTR_RED | ATTR_EVENT | ATTR_REMINDER);
  Note(folder, "x");
  Folder(folder, "y");
  Open(kRootFolderID);
  ItemPageState st = Page(folder, {folder});
  ASSERT_TRUE(st.bReady);
  EXPECT_FALSE(st.bMultiple);
  std::string id = U(FormatText("%X", folder));
  std::string when = "13/12/2026 12:00:00";  // the fixture's clock
  // Portrait 240 x 300: s 26, l 20, g 10, values at 90.
  EXPECT_EQ(Texts(st, 240, 300), (std::vector<std::string>{
                                     "36,1 Projects", "10,37 ID:", "90,37 " + id, "10,57 Type:", "90,57 Folder",
                                     "10,77 Contains:", "90,77 Folders: 1; Notes: 1", "10,113 Created:",
                                     "90,113 " + when, "10,133 Modified:", "90,133 " + when, "10,169 Attributes:",
                                     "10,205 Sync:", "90,205 P1: Sync", "90,225 P2: Sync"}));
  EXPECT_EQ(Separators(st, 240, 300), (std::vector<int>{27, 103, 159, 195}));
  // The event picture gives way to the event with its reminder; the others
  // are dimmed unless the item has them.
  EXPECT_EQ(Pictures(st, 240, 300),
            (std::vector<std::string>{"90,169 row0 dim", "108,169 row1 dim", "126,169 row2 set", "144,169 row3 dim",
                                      "162,169 row4 dim", "180,169 row6 set"}));
  // Landscape 320 x 220: s 24, l 18, g 8, values at 70, attributes and sync
  // in the right-hand column at x 194.
  EXPECT_EQ(Texts(st, 320, 220),
            (std::vector<std::string>{"36,1 Projects", "10,33 ID:", "70,33 " + id, "10,51 Type:", "70,51 Folder",
                                      "10,69 Contains:", "70,69 Folders: 1; Notes: 1", "10,101 Created:",
                                      "70,101 " + when, "10,119 Modified:", "70,119 " + when, "194,33 Attributes:",
                                      "194,101 Sync:", "194,119 P1: Sync", "194,137 P2: Sync"}));
  EXPECT_EQ(Separators(st, 320, 220), (std::vector<int>{25, 93}));
  EXPECT_EQ(Pictures(st, 320, 220)[0], "194,51 row0 dim");

  // A note has no "Contains:"; the lines below keep their places.
  uint32_t note = Note(kRootFolderID, "Plain", "body", ATTR_EVENT);
  ItemRecord r = Rec(note);
  r.wSyncState = 0x0100;
  ASSERT_EQ(FindRecord(&db, IDX_SLOTS, FindOp::ById, note), note);
  ASSERT_TRUE(WriteRecordInfo(&db, IDX_SLOTS, &r, MakeFieldMask({F_SYNC_STATE}), 0));
  Open(kRootFolderID);
  st = Page(note, {note});
  std::vector<std::string> texts = Texts(st, 240, 300);
  EXPECT_EQ(texts[4], "90,57 Note");
  EXPECT_EQ(texts[5], "10,113 Created:");
  EXPECT_EQ(texts.back(), "90,225 P2: Changed");
  EXPECT_EQ(Pictures(st, 240, 300).back(), "180,169 row5 set");
  EXPECT_EQ(st.Counts.dwFolders + st.Counts.dwNotes, 0u);
}

TEST_F(Properties, SeveralItemsCountOnlyWhatTheFoldersHold) {
  // Two notes and a folder selected: 3 items; the folder's content counts,
  // the notes do not.
  uint32_t f = Folder(kRootFolderID, "F", ATTR_GREEN | ATTR_RED);
  Note(f, "in1");
  Note(f, "in2");
  uint32_t n1 = Note(kRootFolderID, "n1", "t", ATTR_GREEN | ATTR_EVENT | ATTR_REMINDER);
  uint32_t n2 = Note(kRootFolderID, "n2", "t", ATTR_GREEN | ATTR_EVENT | ATTR_REMINDER);
  Open(kRootFolderID);
  ItemPageState st = Page(n1, {n1, f, n2});
  ASSERT_TRUE(st.bReady);
  EXPECT_TRUE(st.bMultiple);
  EXPECT_EQ(st.dwSelected, 3u);
  EXPECT_EQ(st.Counts.dwFolders, 0u);
  EXPECT_EQ(st.Counts.dwNotes, 2u);
  EXPECT_EQ(Texts(st, 240, 300), (std::vector<std::string>{"36,1 3 Selected Items", "10,37 Contains:",
                                                           "90,37 Folders: 0; Notes: 2", "10,73 Attributes:"}));
  // Set only where every selected item has it; the folder lacks the event.
  EXPECT_EQ(Pictures(st, 240, 300),
            (std::vector<std::string>{"90,73 row0 dim", "108,73 row1 dim", "126,73 row2 dim", "144,73 row3 dim",
                                      "162,73 row4 set", "180,73 row5 dim"}));
  // Landscape: the pictures start at 70.
  EXPECT_EQ(Pictures(st, 320, 220)[0], "70,65 row0 dim");

  // Without a current item there is nothing to show.
  PrepareItemPage(&db, 0, SelectedItems(rows), &st);
  EXPECT_FALSE(st.bReady);
  std::vector<ItemPageElement> els;
  LayoutItemPage(st, 240, 300, &els);
  EXPECT_TRUE(els.empty());
  // An item gone since it was listed: nothing either, and nothing reported.
  PrepareItemPage(&db, 0x7FFFFFF0, {}, &st);
  EXPECT_FALSE(st.bReady);
  EXPECT_TRUE(rec.errors.empty()) << rec.Errors();
}

TEST(DatabaseText, LinesOptimizationBoundaryAndPartners) {
  SetDisplayPictures(0, 0);
  DbFileHeader h;
  memset(&h, 0, sizeof h);
  h.dwDatabaseID = 0x1A2B3C;
  h.dwPartner1DbID = 0xBEEF;
  h.dtPartner1LastSync = OleDateFromLocal(LocalTime{2026, 3, 9, 14, 5, 6, 0});
  PartnerInfo p;
  p.szPartner1Name = WSTR("DESKTOP-1");
  DatabaseFigures fig{2 * 1048576 + 524288, 1000000, 12, 30};
  WideString t = FormatDatabaseProperties(WSTR("C:\\My Documents\\"), 42, h, fig, p);
  EXPECT_EQ(U(t),
            "Database Address:\r\nC:\\My Documents\\\r\n\r\n"
            "Database Size: 2.50 Mb\r\nEmpty Database Size: 976.56 Kb\r\n"
            "\r\nRecord Count: 42\r\nContains: 12 folders, 30 notes\r\n"
            "\r\nDatabase ID: 1A2B3C\r\n"
            "\r\nSynchronizing with Partner 1\r\nName = DESKTOP-1\r\nDesktop Database ID: BEEF\r\n"
            "Last Sync: 09/03/2026 14:05:06\r\n"
            "\r\nSynchronizing with Partner 2\r\nName = \r\nDesktop Database ID: 0\r\nLast Sync: ---\r\n");
  // One byte more recommends an optimisation.
  fig.qwFree = 1000001;
  t = FormatDatabaseProperties(WSTR("x"), 42, h, fig, p);
  EXPECT_NE(U(t).find("Empty Database Size: 976.56 Kb\r\nOptimization recommended!\r\n\r\nRecord Count"),
            std::string::npos);
}

TEST_F(Properties, DatabaseFiguresOfARealDatabase) {
  uint32_t f = Folder(kRootFolderID, "F");
  std::vector<uint32_t> notes;
  for (int i = 0; i < 4; i++) notes.push_back(Note(f, "n" + std::to_string(i), std::string(1000, 'x')));
  ASSERT_TRUE(SaveIndexes(&db));
  DatabaseFigures fig;
  ASSERT_TRUE(MeasureDatabase(&db, &fig));
  uint64_t files = 0;
  for (const WideChar *n : {DB_TABLE_FILE, DB_BLOB_FILE, DB_INDEX_FILE}) {
    FileHandle h = FileOpen((dir.Path() + n).c_str(), FileMode::OpenRead);
    files += (uint64_t)FileSize(h);
    FileClose(h);
  }
  EXPECT_EQ(fig.qwSize, files);
  EXPECT_EQ(fig.qwFree, 0u);
  EXPECT_EQ(fig.dwFolders, 3u);  // root, basket, F
  EXPECT_EQ(fig.dwNotes, 4u);
  // Two deleted notes free their 1024-byte blocks and their slots.
  for (int i : {1, 2}) {
    ASSERT_EQ(FindRecord(&db, IDX_SLOTS, FindOp::ById, notes[i]), notes[i]);
    ASSERT_TRUE(DeleteRecord(&db, IDX_SLOTS, true));
  }
  ASSERT_TRUE(MeasureDatabase(&db, &fig));
  EXPECT_EQ(fig.qwFree, 2u * 1024 + 2u * 528);
  EXPECT_EQ(fig.dwNotes, 2u);
  WideString t = DatabasePropertiesText(&db, PartnerInfo());
  EXPECT_NE(U(t).find("Empty Database Size: 3.03 Kb\r\n\r\nRecord Count: 5\r\nContains: 3 folders, 2 notes"),
            std::string::npos)
      << U(t);
  CloseDatabase(&db);
  EXPECT_TRUE(DatabasePropertiesText(&db, PartnerInfo()).empty());
}

}  // namespace
