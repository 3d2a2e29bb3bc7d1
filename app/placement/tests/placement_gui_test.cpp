// Database placement in the program's main window, in-process under Wine:
// storage cards are folders of the tests' Wine prefix listed in the layer's
// registry value and enumerated through Note_prj.dll; the device dialog is
// answered by script; the files, the registry's "DbPath" and the item list
// are checked afterwards.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/placement/device_dialog.h"
#include "app/shell/file_locations.h"
#include "app/shell/shell_state.h"
#include "app/shell/tests/gui_support.h"
#include "app/tree/item_list.h"
#include "app/tree/item_ops.h"
#include "app/tree/tests/tree_gui_support.h"
#include "platform/ce/ce_storage.h"
#include "platform/platform.h"
#include "res/resource.h"
#include "store/checker.h"

namespace {

using Strings = std::vector<std::wstring>;

class PlacementGui : public ::testing::Test {
 protected:
  void SetUp() override {
    cardA = cards.Sub("Storage Card");
    cardB = cards.Sub("Storage Card2");
    SetCards({cardA, cardB});
    main = StartMainWindow();
    ASSERT_TRUE(main) << home.rec.Errors();
    ASSERT_TRUE(IsDatabaseOpen(&WorkDb));
    note = PutNote(kRootFolderID, "Shopping", "milk, bread");
    SaveIndexes(&WorkDb);
    home.rec.Clear();
  }
  static void SetCards(const std::vector<WideString> &folders) {
    std::vector<std::wstring> list;
    for (const WideString &f : folders) list.push_back(std::wstring(f.c_str(), f.size() - 1));  // without the '\'
    ASSERT_TRUE(SetStorageCardFolders(list));
  }
  static Strings Rows(HWND dlg, int column) {
    Strings out;
    HWND list = GetDlgItem(dlg, IDC_DEV_LIST);
    for (int i = 0; i < ListView_GetItemCount(list); i++) {
      wchar_t buf[100] = L"";
      ListView_GetItemText(list, i, column, buf, 100);
      out.push_back(buf);
    }
    return out;
  }
  static void Choose(HWND dlg, int row) {
    HWND list = GetDlgItem(dlg, IDC_DEV_LIST);
    ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    SendMessageW(dlg, WM_COMMAND, IDOK, 0);
  }
  // Runs a command whose device dialog chooses `row`; checks the dialog's
  // rows when given.
  void Place(UINT command, int row, const Strings *expectRows = nullptr) {
    ScriptDialogs({[=](HWND dlg) {
      if (expectRows) {
        EXPECT_EQ(Rows(dlg, 0), *expectRows);
      }
      Choose(dlg, row);
    }});
    SendMessageW(main, WM_COMMAND, command, 0);
    EXPECT_EQ(PendingDialogSteps(), 0u);
  }
  static WideString Velmorin(const WideString &card) { return card + L"Velmorin\\"; }
  static std::string Whole(const WideString &folder) {
    if (!HoldsCompleteDatabase(folder)) return "incomplete";
    CheckReport report;
    return CheckDatabase(folder.c_str(), &report) ? "" : report.problems[0];
  }
  static WideString DbPath() {
    WideString v;
    RegistryGetString(REG_KEY_VELMORIN, REG_DB_PATH, &v);
    return v;
  }

  ProgramHome home;
  TestDir cards;
  WideString cardA, cardB;
  HWND main = nullptr;
  uint32_t note = 0;
};

TEST_F(PlacementGui, MoveToACardAndBack) {
  FillItemsList(kRootFolderID);
  std::vector<std::string> shown = RowTitles();
  Strings all = {L"Pocket PC", L"Storage Card", L"Storage Card2"};
  ScriptDialogs({[&](HWND dlg) {
    EXPECT_EQ(ControlText(GetDlgItem(dlg, IDC_DEV_PROMPT)), L"Move database to device:");
    EXPECT_EQ(Rows(dlg, 0), all);
    for (const std::wstring &free : Rows(dlg, 1)) EXPECT_FALSE(free.empty());
    std::wstring required = ControlText(GetDlgItem(dlg, IDC_DEV_REQUIRED));
    EXPECT_EQ(required.rfind(L"Required For Database: ", 0), 0u) << required;
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(dlg, IDC_DEV_REQUIRED)));
    // The rows are 32 pixels high.
    RECT r;
    ListView_GetItemRect(GetDlgItem(dlg, IDC_DEV_LIST), 0, &r, LVIR_BOUNDS);
    EXPECT_EQ(r.bottom - r.top, kDeviceRowHeight);
    Choose(dlg, 1);
  }});
  SendMessageW(main, WM_COMMAND, IDM_DB_MOVE, 0);
  EXPECT_EQ(PendingDialogSteps(), 0u);
  WideString onCard = Velmorin(cardA);
  EXPECT_EQ(home.rec.Errors(), "Database was moved to\n" + WideToUtf8(onCard) + ".");
  EXPECT_TRUE(IsDatabaseOpen(&WorkDb));
  EXPECT_EQ(CurrentDbFolder, onCard);
  EXPECT_EQ(DbPath(), onCard);
  EXPECT_EQ(Whole(onCard), "");
  EXPECT_FALSE(PathExists((home.Home() + DB_TABLE_FILE).c_str()));
  EXPECT_EQ(RecTitle(note), "Shopping");
  EXPECT_EQ(RowTitles(), shown);  // the list goes on showing what it showed

  home.rec.Clear();
  Place(IDM_DB_MOVE, 0);
  EXPECT_EQ(home.rec.Errors(), "Database was moved to\n" + WideToUtf8(home.Home()) + ".");
  EXPECT_EQ(CurrentDbFolder, home.Home());
  EXPECT_EQ(Whole(home.Home()), "");
  EXPECT_FALSE(HoldsCompleteDatabase(onCard));
  EXPECT_EQ(RecBody(note), "milk, bread");
}

TEST_F(PlacementGui, CopyKeepsTheWorkingDatabaseOpen) {
  Place(IDM_DB_COPY, 2);
  WideString onCard = Velmorin(cardB);
  EXPECT_EQ(home.rec.Errors(), "Database was copied to\n" + WideToUtf8(onCard) + ".\nWorking database is still on\n" +
                                   WideToUtf8(home.Home()) + ".");
  EXPECT_TRUE(IsDatabaseOpen(&WorkDb));
  EXPECT_EQ(CurrentDbFolder, home.Home());
  EXPECT_EQ(DbPath(), home.Home());
  EXPECT_EQ(Whole(onCard), "");
  EXPECT_EQ(Whole(home.Home()), "");
  // Work goes on in the working database.
  EXPECT_NE(PutNote(kRootFolderID, "After the copy"), 0u);
}

TEST_F(PlacementGui, AlreadyOnThisDeviceAlsoInOtherLetters) {
  Place(IDM_DB_MOVE, 1);
  home.rec.Clear();
  Place(IDM_DB_MOVE, 1);
  EXPECT_EQ(home.rec.Errors(), "Database is already on this device!");
  // The card listed in other letters: the same folder.
  WideString upper = cardA;
  CharUpperBuffW(upper.data(), (DWORD)upper.size());
  SetCards({upper, cardB});
  home.rec.Clear();
  Place(IDM_DB_COPY, 1);
  EXPECT_EQ(home.rec.Errors(), "Database is already on this device!");
  EXPECT_EQ(Whole(Velmorin(cardA)), "");
  EXPECT_EQ(CurrentDbFolder, Velmorin(cardA));
}

TEST_F(PlacementGui, OpenListsOnlyCompleteDatabasesAndShowsTheNewRoot) {
  Place(IDM_DB_COPY, 1);
  // The copy gets a note of its own (as another program would write it).
  {
    NoteDatabase other;
    StoreHost saved = g_StoreHost;
    g_StoreHost.bWriteRegistry = false;
    g_StoreHost.bRememberFolder = false;
    g_StoreHost.bShowProgress = false;
    ASSERT_TRUE(OpenDatabase(&other, Velmorin(cardA).c_str(), false));
    ItemTree t;
    InitItemTree(&t, &other);
    SetCurrentFolder(&t, kRootFolderID);
    ASSERT_NE(WriteNewItem(&t, false, WSTR("Only on the card"), "card"), 0u);
    CloseDatabase(&other);
    g_StoreHost = saved;
  }
  home.rec.Clear();
  Strings complete = {L"Pocket PC", L"Storage Card"};
  ScriptDialogs({[&](HWND dlg) {
    EXPECT_EQ(ControlText(GetDlgItem(dlg, IDC_DEV_PROMPT)), L"Open database on device:");
    EXPECT_EQ(Rows(dlg, 0), complete);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg, IDC_DEV_REQUIRED)));
    // OK with nothing selected: the dialog stays.
    SendMessageW(dlg, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(IsWindow(dlg));
    Choose(dlg, 1);
  }});
  SendMessageW(main, WM_COMMAND, IDM_DB_OPEN_ON, 0);
  EXPECT_EQ(home.rec.Errors(),
            "Please select a device!|Database was opened on\n" + WideToUtf8(Velmorin(cardA)) + ".");
  EXPECT_EQ(CurrentDbFolder, Velmorin(cardA));
  EXPECT_EQ(DbPath(), Velmorin(cardA));
  EXPECT_EQ(Tree.dwCurFolder, kRootFolderID);
  Strings titles;
  for (const std::string &t : RowTitles()) titles.push_back(Utf8ToWide(t).c_str());
  EXPECT_NE(std::find(titles.begin(), titles.end(), L"Only on the card"), titles.end());
  EXPECT_TRUE(HoldsCompleteDatabase(home.Home()));  // opening moves nothing
}

TEST_F(PlacementGui, MoreThanNineCards) {
  std::vector<WideString> many;
  for (int i = 1; i <= 12; i++) many.push_back(cards.Sub(("Card" + std::string(i < 10 ? "0" : "") + std::to_string(i)).c_str()));
  SetCards(many);
  Strings expect = {L"Pocket PC"};
  for (int i = 1; i <= 9; i++) expect.push_back(L"Card0" + std::to_wstring(i));
  ScriptDialogs({[&](HWND dlg) {
    EXPECT_EQ(Rows(dlg, 0), expect);
    SendMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
  }});
  SendMessageW(main, WM_COMMAND, IDM_DB_COPY, 0);
  EXPECT_EQ(PendingDialogSteps(), 0u);
  EXPECT_EQ(home.rec.Errors(), "");
}

TEST_F(PlacementGui, CardEnumerationThroughTheLibrary) {
  // A listed folder that does not exist is no card; the handle is a real
  // find handle.
  SetCards({cardA, cards.Path() + L"gone\\", cardB});
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFlashCard(&fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(fd.cFileName, L"Storage Card");
  EXPECT_TRUE(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  ASSERT_TRUE(FindNextFlashCard(h, &fd));
  EXPECT_STREQ(fd.cFileName, L"Storage Card2");
  EXPECT_FALSE(FindNextFlashCard(h, &fd));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(h));
  EXPECT_EQ(StorageCardRoot(L"storage card2"), std::wstring(cardB.c_str()));
  SetCards({});
  EXPECT_EQ(FindFirstFlashCard(&fd), INVALID_HANDLE_VALUE);
}

}  // namespace
