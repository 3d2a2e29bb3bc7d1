// The text export against real database files: the block formats, folders
// with and without their contents, the question, progress and Cancel, and
// the failures.
#include "app/tree/tests/tree_fixture.h"

#include "app/exchange/export_text.h"
#include "store/db_lock.h"

namespace {

class Export : public TreeDb {
 protected:
  std::string Out() {
    std::string s;
    ReadAll(out, &s);
    return s;
  }
  static std::string Block(const std::string &title, const std::string &text) {
    return "[" + title + "]\n\n" + text + "\n\n************\n\n\n\n";
  }
  WideString out = dir.File("vr_notes.txt");
};

TEST_F(Export, BlocksOfNotesAndFolders) {
  uint32_t plain = Note(kRootFolderID, "Plain", "line one\r\nline two");
  uint32_t crypted = Note(kRootFolderID, "Secret", "0A1B2C", ATTR_ENCRYPTED);
  uint32_t empty = Note(kRootFolderID, "Empty", "");
  uint32_t accent = Note(kRootFolderID, "Caf\xC3\xA9", "\xE9t\xE9");
  uint32_t folder = Folder(kRootFolderID, "Folder");  // its stored body is its title
  Open(kRootFolderID);
  struct {
    uint32_t id;
    std::string file;
  } rows_[] = {
      {plain, Block("Plain", "line one\r\nline two")},
      {crypted, Block("Secret", "Note is crypted...")},  // never decrypted
      {empty, Block("Empty", "Note is empty...")},
      {accent, Block("Caf\xE9", "\xE9t\xE9")},  // titles in the 8-bit code page
      {folder, Block("Folder", "Note is empty...")},
  };
  for (auto &r : rows_) {
    rec.Clear();
    Select({r.id});
    ASSERT_TRUE(ExportItemsToFile(&tree, rows, out.c_str(), true)) << rec.Errors();
    EXPECT_EQ(Out(), r.file);
    EXPECT_EQ(rec.progress.front(), "start 1 Exporting notes cancel");
  }
  // Several items in row order, one after the other.
  Select({plain, empty});
  ASSERT_TRUE(ExportItemsToFile(&tree, rows, out.c_str(), false));
  EXPECT_EQ(Out(), Block("Plain", "line one\r\nline two") + Block("Empty", "Note is empty..."));
}

TEST_F(Export, NestedFolderWithAndWithoutContents) {
  uint32_t top = Folder(kRootFolderID, "Top");
  uint32_t n1 = Note(top, "n1", "one");
  uint32_t mid = Folder(top, "Mid");
  uint32_t n2 = Note(mid, "n2", "two");
  uint32_t low = Folder(mid, "Low");
  Note(low, "n3", "three");
  uint32_t n4 = Note(top, "n4", "four");
  uint32_t after = Note(kRootFolderID, "After", "last");
  Open(kRootFolderID);
  Select({top, after});
  // The children come in their stored order (the by-parent index), each
  // folder followed directly by its own contents.
  ASSERT_EQ(Kids(top), (std::vector<uint32_t>{n4, mid, n1}));
  ASSERT_EQ(Kids(mid), (std::vector<uint32_t>{low, n2}));
  const std::string empty = "Note is empty...";
  std::string whole = Block("Top", empty) + Block("n4", "four") + Block("Mid", empty) + Block("Low", empty) +
                      Block("n3", "three") + Block("n2", "two") + Block("n1", "one") + Block("After", "last");
  rec.answers = {kAnswerYes};
  ASSERT_TRUE(ExportItemsToFile(&tree, rows, out.c_str(), true)) << rec.Errors();
  EXPECT_EQ(Out(), whole);
  ASSERT_EQ(rec.questions.size(), 1u);
  EXPECT_EQ(rec.questions[0].text, "Export contents of selected folder(s) as well?");
  EXPECT_EQ(rec.questions[0].style, (uint32_t)(kAskYesNoCancel | kAskIconQuestion));
  EXPECT_EQ(rec.progress.front(), "start 8 Exporting notes cancel");
  EXPECT_EQ(rec.progress.back(), "end after 8");
  // No: only the selected items themselves.
  rec.Clear();
  rec.answers = {kAnswerNo};
  ASSERT_TRUE(ExportItemsToFile(&tree, rows, out.c_str(), true));
  EXPECT_EQ(Out(), Block("Top", empty) + Block("After", "last"));
  // Cancel in the question leaves the previous file untouched.
  rec.answers = {kAnswerCancel};
  EXPECT_FALSE(ExportItemsToFile(&tree, rows, out.c_str(), true));
  EXPECT_EQ(Out(), Block("Top", empty) + Block("After", "last"));
  // No folder selected: no question.
  rec.Clear();
  Select({after});
  ASSERT_TRUE(ExportItemsToFile(&tree, rows, out.c_str(), false));
  EXPECT_TRUE(rec.questions.empty());
}

TEST_F(Export, CancelStopsAndReportsFalse) {
  uint32_t f = Folder(kRootFolderID, "F");
  for (int i = 0; i < 6; i++) Note(f, "n" + std::to_string(i));
  Open(kRootFolderID);
  Select({f});
  rec.answers = {kAnswerYes};
  rec.cancelAfterSteps = 3;
  EXPECT_FALSE(ExportItemsToFile(&tree, rows, out.c_str(), true));
  std::string s = Out();
  size_t blocks = 0;
  for (size_t p = s.find("************"); p != std::string::npos; p = s.find("************", p + 1)) blocks++;
  EXPECT_EQ(blocks, 3u);  // what was written before Cancel stays in the file
  EXPECT_EQ(rec.progress.back(), "end after 3");
}

TEST_F(Export, FailuresAndSkippedItems) {
  uint32_t a = Note(kRootFolderID, "A", "a"), b = Note(kRootFolderID, "B", "b"), c = Note(kRootFolderID, "C", "c");
  Open(kRootFolderID);
  Select({a, b, c});
  // A file that cannot be opened: nothing happens.
  rec.Clear();
  WideString bad = dir.Path() + WSTR("no") + kPathSep + WSTR("such") + kPathSep + WSTR("file.txt");
  EXPECT_FALSE(ExportItemsToFile(&tree, rows, bad.c_str(), true));
  EXPECT_EQ(rec.Errors(), "ExportItemsToFile: cannot open file!");
  EXPECT_TRUE(rec.progress.empty());
  // A selected item deleted meanwhile is skipped; an unreadable body is
  // reported and skipped; the export goes on.
  ASSERT_TRUE(FindRecord(&db, IDX_SLOTS, FindOp::ById, a) == a && DeleteRecord(&db, IDX_SLOTS, false));
  ItemRecord rb = Rec(b);
  uint32_t stranger = 31337;
  ASSERT_TRUE(FileWriteAt(db.Files[DB_FILE_BLOB].hFile, rb.dwBlobFilePos + 4, &stranger, 4));
  rec.Clear();
  EXPECT_FALSE(ExportItemsToFile(&tree, rows, out.c_str(), false));  // the count finds A missing
  EXPECT_EQ(rec.Errors(), WideToUtf8(FormatText("CountItemsForClipAction: cannot find record %X !", a)));
  Select({b, c});
  rec.Clear();
  // The walk holds the folder lock, but lets go for its own message: a box
  // on the screen must not keep another program waiting.
  std::pair<FolderLock *, std::vector<int>> depths{db.pLock, {}};
  rec.pfnOnShown = [](void *ctx) {
    auto *d = (std::pair<FolderLock *, std::vector<int>> *)ctx;
    d->second.push_back(d->first->nDepth);
  };
  rec.pOnShownCtx = &depths;
  ASSERT_TRUE(ExportItemsToFile(&tree, rows, out.c_str(), false));
  rec.pfnOnShown = nullptr;
  EXPECT_EQ(rec.errors.front(), "ReadRecordInfo: Blob file was corrupted: cannote read record note!");
  EXPECT_EQ(rec.errors.back(), "ExportTableItem: Cannot read src record!");
  ASSERT_EQ(depths.second.size(), rec.errors.size());
  EXPECT_EQ(depths.second.back(), 0);
  EXPECT_EQ(Out(), Block("C", "c"));
  // A row without an item.
  rows.Items[0] = nullptr;
  rows.Selected[0] = 1;
  rec.Clear();
  EXPECT_FALSE(ExportItemsToFile(&tree, rows, out.c_str(), false));
  EXPECT_EQ(rec.Errors(), "ExportItemsToFile: Cannot find item!");
}

TEST_F(Export, TenThousandLevels) {
  std::vector<uint32_t> chain = Chain(kRootFolderID, 10000);
  Note(chain.back(), "bottom", "deepest");
  Open(kRootFolderID);
  Select({chain.front()});
  rec.answers = {kAnswerYes};
  ASSERT_TRUE(ExportItemsToFile(&tree, rows, out.c_str(), true)) << rec.Errors();
  std::string s = Out();
  EXPECT_EQ(s.substr(0, 4), "[L1]");
  const std::string tail = Block("L10000", "Note is empty...") + Block("bottom", "deepest");
  EXPECT_EQ(s.substr(s.size() - tail.size()), tail);
  EXPECT_EQ(rec.progress.back(), "end after 10001");
}

}  // namespace
