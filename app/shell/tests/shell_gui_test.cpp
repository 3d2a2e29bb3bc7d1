// The main program in-process under Wine: the main window is created from
// the program's own code with the recording reporter; the tests send it
// commands and messages, answer its dialogs from scripts, and check the
// windows, the registry and the files.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include "app/shell/drawing.h"
#include "app/shell/file_locations.h"
#include "app/shell/options_dialog.h"
#include "app/shell/progress_window.h"
#include "app/shell/settings.h"
#include "app/shell/shell_state.h"
#include "app/shell/tests/gui_support.h"
#include "platform/platform.h"
#include "res/resource.h"
#include "store/busy_state.h"
#include "store/notedb.h"
#include "tests/support/testdir.h"

namespace {

uint32_t RegDword(const wchar_t *name, uint32_t missing = 0xDEADBEEF) {
  uint32_t v = missing;
  RegistryGetDword(REG_KEY_VELMORIN, name, &v);
  return v;
}
bool RegHas(const wchar_t *name) {
  WideString s;
  uint32_t d;
  return RegistryGetString(REG_KEY_VELMORIN, name, &s) || RegistryGetDword(REG_KEY_VELMORIN, name, &d);
}
std::wstring RegString(const wchar_t *name) {
  WideString s = L"<missing>";
  RegistryGetString(REG_KEY_VELMORIN, name, &s);
  return s;
}
bool MenuEnabled(HMENU menu, UINT id) {
  MENUITEMINFOW mi = {sizeof mi, MIIM_STATE};
  return GetMenuItemInfoW(menu, id, FALSE, &mi) && !(mi.fState & MFS_DISABLED);
}
bool ButtonEnabled(HWND bar, UINT id) { return SendMessageW(bar, TB_ISBUTTONENABLED, id, 0) != 0; }

class Shell : public ::testing::Test {
 protected:
  ProgramHome home;
};

// ---------------------------------------------------------------------------
// Start-up and shutdown

TEST_F(Shell, StartUpBuildsTheWindowAndOpensTheDatabase) {
  RegistrySetString(REG_KEY_VELMORIN, L"VerDesk", L"VER300");
  RegistrySetDword(REG_KEY_VELMORIN, L"SyncProc", 2);
  RegistrySetDword(REG_KEY_VELMORIN, L"FontEditorSize", 18);
  HWND hwnd = StartMainWindow();
  ASSERT_TRUE(hwnd) << home.rec.Errors();
  EXPECT_TRUE(home.rec.errors.empty()) << home.rec.Errors();

  wchar_t cls[64], title[64];
  GetClassNameW(hwnd, cls, 64);
  GetWindowTextW(hwnd, title, 64);
  EXPECT_STREQ(cls, L"VELMORIN");
  EXPECT_STREQ(title, L"Velmorin");
  SIZE size = WindowSize(hwnd);
  EXPECT_EQ(size.cx, 240);
  EXPECT_EQ(size.cy, 320);

  // Registry: "VerDesk" gone, "SyncProc" idle, the database's values.
  EXPECT_FALSE(RegHas(L"VerDesk"));
  EXPECT_EQ(RegDword(L"SyncProc"), 0u);
  EXPECT_EQ(RegString(L"DbPath"), home.Home());
  EXPECT_EQ(RegString(L"HomePath"), home.Home());
  EXPECT_EQ(RegString(L"AppFile"), home.Home() + L"velmorin.exe");
  EXPECT_EQ(RegString(L"VerDev"), L"VER301");
  // A new database in the home folder, open.
  EXPECT_TRUE(IsDatabaseOpen(&WorkDb));
  for (const char *f : {"vr_tab.dat", "vr_blb.dat", "vr_ind.dat"}) EXPECT_TRUE(PathExists(home.File(f).c_str())) << f;
  // Settings were loaded and applied.
  EXPECT_EQ(Settings.dwFontEditorSize, 18u);
  EXPECT_EQ(EditorFont.height, 18);
  EXPECT_TRUE(EditorFont.hFont);

  // The bars: menu bar along the bottom 26 rows, command bar on top with
  // the Up button and the folder path box.
  SIZE client = ClientSize(hwnd);
  RECT mb = ChildRect(MainWnd.hMenuBar);
  EXPECT_EQ(mb.top, client.cy - 26);
  EXPECT_EQ(mb.bottom, client.cy);
  EXPECT_EQ(SendMessageW(MainWnd.hMenuBar, TB_BUTTONCOUNT, 0, 0), 11);  // "Tools" + ten
  RECT cb = ChildRect(MainWnd.hCommandBar);
  EXPECT_EQ(cb.top, 0);
  EXPECT_EQ(cb.bottom, 24);
  EXPECT_EQ(GetDlgCtrlID(MainWnd.hFolderPath), IDC_FOLDER_PATH);
  EXPECT_EQ(ChildRect(MainWnd.hFolderPath).right - ChildRect(MainWnd.hFolderPath).left, client.cx - 32);
  EXPECT_TRUE(ButtonEnabled(MainWnd.hCommandBar, IDC_TB_UP));
  for (UINT id : {IDC_NEW_NOTE, IDC_NEW_NOTE_CLIPBOARD, IDC_NEW_FOLDER, IDC_EDIT, IDC_SEARCH, IDC_FIND, IDC_REMINDERS})
    EXPECT_TRUE(ButtonEnabled(MainWnd.hMenuBar, id)) << id;

  // The "Tools" pop-up rides on its button, with the "Database" sub-menu.
  ASSERT_TRUE(MainWnd.hToolsMenu);
  wchar_t text[64];
  GetMenuStringW(MainWnd.hToolsMenu, 0, text, 64, MF_BYPOSITION);
  EXPECT_STREQ(text, L"Global Search");
  GetMenuStringW(MainWnd.hToolsMenu, 7, text, 64, MF_BYPOSITION);
  EXPECT_STREQ(text, L"Database");
  EXPECT_EQ(GetMenuItemID(GetSubMenu(MainWnd.hToolsMenu, 7), 1), (UINT)IDM_DB_REPAIR);
  EXPECT_TRUE(MenuEnabled(MainWnd.hToolsMenu, IDM_GLOBAL_SEARCH));
  EXPECT_TRUE(MenuEnabled(MainWnd.hToolsMenu, IDM_DB_PROPERTIES));
  EXPECT_TRUE(MenuEnabled(MainWnd.hToolsMenu, IDM_DB_OPTIMIZE));
  // Menu 5067's three pop-ups.
  EXPECT_EQ(GetMenuItemID(MainWnd.hListMenu, 0), (UINT)IDM_ENTER);
  EXPECT_EQ(GetMenuItemID(MainWnd.hOtherListMenu, 0), (UINT)IDM_JUMP);
  EXPECT_EQ(GetMenuItemID(MainWnd.hEventPanelMenu, 2), (UINT)IDM_FIND_IN_CALENDAR);
  // The canvases with their masks.
  EXPECT_EQ(IconStrip.width, 1584);
  EXPECT_EQ(IconStrip.height, 32);
  EXPECT_EQ(AttributeStrip.height, 64);
  EXPECT_EQ(HeaderGlyphs.height, 32);
  EXPECT_TRUE(TitleFonts[15].hFont);
  EXPECT_EQ(TitleFonts[5].weight, 700);
}

TEST_F(Shell, ShutDownSavesClosesAndCleansUp) {
  ASSERT_TRUE(StartMainWindow());
  ASSERT_TRUE(WriteAll(FileLocations.szSyncDataFile, "request"));
  ASSERT_TRUE(WriteAll(FileLocations.szSyncWorkFile, "answer"));
  RegistrySetDword(REG_KEY_VELMORIN, L"SyncProc", 3);
  Settings.dwFontEditorSize = 22;
  Settings.szRemindSound = L"";
  EXPECT_EQ(StopMainWindow(), 0);
  EXPECT_FALSE(IsDatabaseOpen(&WorkDb));
  EXPECT_FALSE(PathExists(FileLocations.szSyncDataFile.c_str()));
  EXPECT_FALSE(PathExists(FileLocations.szSyncWorkFile.c_str()));
  EXPECT_EQ(RegDword(L"SyncProc"), 0u);
  EXPECT_EQ(RegDword(L"FontEditorSize"), 22u);
  EXPECT_EQ(RegString(L"RemindSound"), L"");
  EXPECT_FALSE(EditorFont.hFont);
  EXPECT_FALSE(IconStrip.hDC);
}

// The working database puts off the index save of a large index file (here
// any size) to the next quiet moment, or to the close at the latest.
TEST_F(Shell, PutOffIndexSavesAreMadeWhenQuietOrAtTheClose) {
  struct Threshold {
    uint64_t was = g_StoreHost.qwDeferIndexBytes;
    ~Threshold() { g_StoreHost.qwDeferIndexBytes = was; }
  } keep;
  ASSERT_TRUE(StartMainWindow());
  g_StoreHost.qwDeferIndexBytes = 0;
  const WideString index = WorkDb.Files[DB_FILE_INDEX].szPath;
  auto savedCount = [&] {
    std::string s;
    uint32_t n = 0;
    if (ReadAll(index, &s) && s.size() >= 32) memcpy(&n, s.data() + 28, 4);
    return n;
  };
  const uint32_t atStart = savedCount();
  ASSERT_TRUE(CreateItemRecord(&WorkDb, 7001, kRootFolderID, 0, L"one", ICON_NOTE));
  EXPECT_TRUE(WorkDb.bIndexesOwed);
  EXPECT_EQ(savedCount(), atStart);
  for (int i = 0; i < 50 && WorkDb.bIndexesOwed; i++) Pump(100);
  EXPECT_FALSE(WorkDb.bIndexesOwed);
  EXPECT_EQ(savedCount(), atStart + 1);

  ASSERT_TRUE(CreateItemRecord(&WorkDb, 7002, kRootFolderID, 0, L"two", ICON_NOTE));
  EXPECT_EQ(StopMainWindow(), 0);
  EXPECT_EQ(savedCount(), atStart + 2);
}

// An open that put off the first change's work (the free lists of a
// database saved and closed before) has it done at the next quiet moment,
// so that the user's first change does not wait for it.
TEST_F(Shell, WorkPutOffByTheOpenIsDoneWhenQuiet) {
  ASSERT_TRUE(StartMainWindow());
  ASSERT_TRUE(CreateItemRecord(&WorkDb, 7101, kRootFolderID, 0, L"one", ICON_NOTE));
  EXPECT_EQ(StopMainWindow(), 0);
  ASSERT_TRUE(StartMainWindow());
  EXPECT_FALSE(WorkDb.bFreeListsKnown);
  for (int i = 0; i < 30 && !WorkDb.bFreeListsKnown; i++) Pump(100);
  EXPECT_TRUE(WorkDb.bFreeListsKnown);
  ASSERT_TRUE(CreateItemRecord(&WorkDb, 7102, kRootFolderID, 0, L"two", ICON_NOTE));
  EXPECT_EQ(StopMainWindow(), 0);
}

TEST_F(Shell, ExitAndOkBothEndTheProgram) {
  for (UINT command : {IDM_EXIT, IDC_OK_CLOSE}) {
    SCOPED_TRACE(command);
    HWND hwnd = StartMainWindow();
    ASSERT_TRUE(hwnd);
    RegistrySetDword(REG_KEY_VELMORIN, L"SyncProc", 1);
    SendMessageW(hwnd, WM_COMMAND, command, 0);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(StopMainWindow(), 0);
    EXPECT_EQ(RegDword(L"SyncProc"), 0u);
  }
}

TEST_F(Shell, AcceleratorsGiveAboutAndClose) {
  HACCEL accel = LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDA_MAIN));
  ASSERT_TRUE(accel);
  ACCEL entries[8];
  int n = CopyAcceleratorTableW(accel, entries, 8);
  ASSERT_EQ(n, 2);
  for (int i = 0; i < n; i++) {
    EXPECT_TRUE(entries[i].fVirt & FCONTROL);
    if (entries[i].key == 'A') EXPECT_EQ(entries[i].cmd, IDM_ABOUT);
    else if (entries[i].key == 'Q') EXPECT_EQ(entries[i].cmd, IDC_OK_CLOSE);
    else ADD_FAILURE() << "unexpected key " << entries[i].key;
  }
}

TEST_F(Shell, MissingDbPathFolderFallsBackToHome) {
  RegistrySetString(REG_KEY_VELMORIN, L"DbPath", L"C:\\no such card\\");
  ASSERT_TRUE(StartMainWindow());
  ASSERT_EQ(home.rec.errors.size(), 1u) << home.rec.Errors();
  EXPECT_EQ(home.rec.errors[0],
            "Could not find database at\nC:\\no such card\\!\nCreating database on default device.");
  EXPECT_EQ(CurrentDbFolder, home.Home());
  EXPECT_EQ(RegString(L"DbPath"), home.Home());  // overwritten with the folder opened
}

TEST_F(Shell, DatabaseThatCannotOpenLeavesItsCommandsDisabled) {
  // One file of three: the store refuses and the window stays up without it.
  ASSERT_TRUE(WriteAll(home.File("vr_tab.dat"), "x"));
  HWND hwnd = StartMainWindow();
  ASSERT_TRUE(hwnd);
  EXPECT_FALSE(IsDatabaseOpen(&WorkDb));
  EXPECT_TRUE(home.rec.HasError("Cannot open database\nbecause one of the database files is missing!"))
      << home.rec.Errors();
  EXPECT_FALSE(ButtonEnabled(MainWnd.hCommandBar, IDC_TB_UP));
  EXPECT_FALSE(IsWindowEnabled(MainWnd.hFolderPath));
  EXPECT_FALSE(ButtonEnabled(MainWnd.hMenuBar, IDC_NEW_NOTE));
  EXPECT_FALSE(MenuEnabled(MainWnd.hToolsMenu, IDM_HISTORY));
  EXPECT_FALSE(MenuEnabled(MainWnd.hToolsMenu, IDM_DB_PROPERTIES));
  EXPECT_TRUE(MenuEnabled(MainWnd.hToolsMenu, IDM_OPTIONS));
  EXPECT_TRUE(MenuEnabled(MainWnd.hToolsMenu, IDM_EXIT));
}

// A start word while the program runs goes to the running window as a
// posted message; no second window is made.
TEST_F(Shell, StartWordsGoToTheRunningWindow) {
  HWND hwnd = StartMainWindow();
  ASSERT_TRUE(hwnd);
  struct Case {
    const wchar_t *line;
    UINT message;
  } cases[] = {{L"showreminder", WM_APP_SHOWREMINDER},
               {L"recalcreminder", WM_APP_RECALCREMINDER},
               {L"sync", WM_APP_SYNC},
               {L"sync ", 0},
               {L"SYNC", 0},
               {L"", 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << WideToUtf8(c.line, wcslen(c.line)) << "'");
    EXPECT_FALSE(StartInstance(GetModuleHandleW(nullptr), c.line, SW_SHOWNORMAL));
    EXPECT_EQ(MainWnd.hWnd, hwnd);
    MSG msg;
    bool posted = PeekMessageW(&msg, hwnd, WM_APP_SYNC, WM_APP_SYNCDONE, PM_REMOVE);
    EXPECT_EQ(posted ? msg.message : 0u, c.message);
    EXPECT_FALSE(PeekMessageW(&msg, hwnd, WM_APP_SYNC, WM_APP_SYNCDONE, PM_REMOVE));
  }
}

// ---------------------------------------------------------------------------
// Busy state and messages

TEST_F(Shell, BusyRefusesReplaceAndSkipsSyncReset) {
  HWND hwnd = StartMainWindow();
  ASSERT_TRUE(hwnd);
  RegistrySetDword(REG_KEY_VELMORIN, L"SyncProc", 2);
  DatabaseBusy = true;
  PostMessageW(hwnd, WM_APP_REPLACEDB, 0, 0);
  PostMessageW(hwnd, WM_APP_SYNCRESET, 0, 0);
  PostMessageW(hwnd, WM_APP_SHOWREMINDER, 0, 0);
  Pump(50);
  EXPECT_EQ(home.rec.Errors(), "Cannot update database while it is busy!");
  EXPECT_EQ(RegDword(L"SyncProc"), 2u);
  // Options does nothing while busy: no dialog comes up.
  ScriptDialogs({[](HWND dlg) { EndDialog(dlg, IDCANCEL); }});
  SendMessageW(hwnd, WM_COMMAND, IDM_OPTIONS, 0);
  Pump(100);
  EXPECT_EQ(PendingDialogSteps(), 1u);
  ClearDialogScript();

  DatabaseBusy = false;
  home.rec.Clear();
  PostMessageW(hwnd, WM_APP_SYNCRESET, 0, 0);
  Pump(50);
  EXPECT_EQ(RegDword(L"SyncProc"), 0u);
  EXPECT_TRUE(home.rec.errors.empty()) << home.rec.Errors();
}

TEST_F(Shell, OptimizeAndRepairThroughTheMenu) {
  HWND hwnd = StartMainWindow();
  ASSERT_TRUE(hwnd);
  EXPECT_TRUE(MenuEnabled(MainWnd.hToolsMenu, IDM_DB_OPTIMIZE));
  EXPECT_TRUE(MenuEnabled(MainWnd.hToolsMenu, IDM_DB_REPAIR));
  // No: nothing happens; Yes: the operation runs and the database is open.
  for (UINT command : {IDM_DB_OPTIMIZE, IDM_DB_REPAIR}) {
    home.rec.Clear();
    home.rec.answers = {kAnswerNo, kAnswerYes};
    SendMessageW(hwnd, WM_COMMAND, command, 0);
    EXPECT_TRUE(home.rec.progress.empty());
    SendMessageW(hwnd, WM_COMMAND, command, 0);
    ASSERT_EQ(home.rec.questions.size(), 2u);
    EXPECT_EQ(home.rec.questions[0].text, command == IDM_DB_OPTIMIZE ? "Optimize database?" : "Repair database?");
    EXPECT_EQ(home.rec.questions[0].style, (uint32_t)(kAskYesNo | kAskIconQuestion));
    EXPECT_TRUE(IsDatabaseOpen(&WorkDb)) << home.rec.Errors();
    EXPECT_FALSE(DatabaseBusy);
    EXPECT_FALSE(home.rec.HasError("Failed optimize database!"));
    EXPECT_FALSE(home.rec.HasError("Failed repair database!"));
  }
  // A repair that cannot work says so.
  home.rec.Clear();
  CloseDatabase(&WorkDb);
  ASSERT_TRUE(DeleteFileW(home.File("vr_tab.dat").c_str()));
  home.rec.answers = {kAnswerYes};
  SendMessageW(hwnd, WM_COMMAND, IDM_DB_REPAIR, 0);
  EXPECT_TRUE(home.rec.HasError("Failed repair database!")) << home.rec.Errors();
  EXPECT_FALSE(DatabaseBusy);
}

// A request of the desktop companion through the service provider's file.
TEST_F(Shell, SyncFileRequestIsAnswered) {
  HWND hwnd = StartMainWindow();
  ASSERT_TRUE(hwnd);
  SyncRequestHeader req = {kSyncRequestMagic, SYNC_CMD_INFO, 0.0};
  ASSERT_TRUE(WriteAll(FileLocations.szSyncDataFile, std::string((const char *)&req, sizeof req)));
  RegistrySetDword(REG_KEY_VELMORIN, L"SyncProc", SYNCPROC_REQUEST);
  PostMessageW(hwnd, WM_APP_SYNCFILE, 0, 0);
  Pump(50);
  EXPECT_EQ(RegDword(L"SyncProc"), (uint32_t)SYNCPROC_ANSWER_READY) << home.rec.Errors();
  std::string answer;
  ASSERT_TRUE(ReadAll(FileLocations.szSyncDataFile, &answer));
  ASSERT_GE(answer.size(), 4u);
  uint16_t magic, command;
  memcpy(&magic, answer.data(), 2);
  memcpy(&command, answer.data() + 2, 2);
  EXPECT_EQ(magic, kSyncAnswerMagic);
  EXPECT_EQ(command, SYNC_CMD_INFO);

  // Replacing the database when not busy makes a new one in the same place.
  PostMessageW(hwnd, WM_APP_REPLACEDB, 0, 0);
  Pump(50);
  EXPECT_TRUE(IsDatabaseOpen(&WorkDb));
  EXPECT_EQ(WorkDb.dwRecNum, 2u);
  EXPECT_TRUE(home.rec.errors.empty()) << home.rec.Errors();
}

TEST_F(Shell, HelpOpensTheManualFromTheHomeFolder) {
  static std::wstring opened;
  auto saved = OpenDocument;
  OpenDocument = [](const WideChar *path) {
    opened = path;
    return true;
  };
  HWND hwnd = StartMainWindow();
  ASSERT_TRUE(hwnd);
  SendMessageW(hwnd, WM_COMMAND, IDM_HELP, 0);
  OpenDocument = saved;
  EXPECT_EQ(opened, home.Home() + L"help\\velmorin.htm");
  EXPECT_TRUE(home.rec.errors.empty());
}

TEST_F(Shell, AboutIsFullScreenAndClosesWithItsDoneButton) {
  HWND hwnd = StartMainWindow();
  ASSERT_TRUE(hwnd);
  SIZE seen = {};
  ScriptDialogs({[&](HWND dlg) {
    seen = WindowSize(dlg);
    // The caption's close box is the done button: it arrives as OK.
    SendMessageW(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
  }});
  SendMessageW(hwnd, WM_COMMAND, IDM_ABOUT, 0);
  EXPECT_EQ(PendingDialogSteps(), 0u);
  EXPECT_EQ(seen.cx, 240);
  EXPECT_EQ(seen.cy, 320);
}

// ---------------------------------------------------------------------------
// Options dialog

TEST_F(Shell, OptionsCancelChangesNothing) {
  CopyFileW(L"C:\\windows\\win.ini", home.File("wav\\bird1.wav").c_str(), FALSE);
  CopyFileW(L"C:\\windows\\win.ini", home.File("wav\\Owl.wav").c_str(), FALSE);
  HWND hwnd = StartMainWindow();
  ASSERT_TRUE(hwnd);
  SettingsState before = Settings;
  ScriptDialogs({[](HWND dlg) {
    SendDlgItemMessageW(dlg, IDC_OPT_FONT_NAME, CB_SETCURSEL, 1, 0);
    SendDlgItemMessageW(dlg, IDC_OPT_FONT_SIZE, CB_SETCURSEL, 7, 0);
    CheckDlgButton(dlg, IDC_OPT_BOLD, BST_CHECKED);
    SendDlgItemMessageW(dlg, IDC_OPT_DATE_LIST, CB_SETCURSEL, 3, 0);
    SendDlgItemMessageW(dlg, IDC_OPT_TIME_LIST, CB_SETCURSEL, 2, 0);
    SendDlgItemMessageW(dlg, IDC_OPT_WEEKDAY_LIST, CB_SETCURSEL, 4, 0);
    SendDlgItemMessageW(dlg, IDC_OPT_SOUND_LIST, LB_SETCURSEL, 2, 0);
    SendMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
  }});
  SendMessageW(hwnd, WM_COMMAND, IDM_OPTIONS, 0);
  EXPECT_EQ(PendingDialogSteps(), 0u);
  EXPECT_EQ(Settings.szFontEditorName, before.szFontEditorName);
  EXPECT_EQ(Settings.dwFontEditorSize, before.dwFontEditorSize);
  EXPECT_EQ(Settings.dwFontEditorWeight, before.dwFontEditorWeight);
  EXPECT_EQ(Settings.dwDateFormatInd, before.dwDateFormatInd);
  EXPECT_EQ(Settings.dwTimeFormatInd, before.dwTimeFormatInd);
  EXPECT_EQ(Settings.dwFirstWeekday, before.dwFirstWeekday);
  EXPECT_EQ(Settings.szRemindSound, before.szRemindSound);
  EXPECT_EQ(Pictures.szDate, L"dd/MM/yyyy");
  // Nothing reaches the registry before exit either.
  EXPECT_FALSE(RegHas(L"FontEditorSize"));
}

TEST_F(Shell, OptionsOkWithAnOddStoredSizeStoresTen) {
  CopyFileW(L"C:\\windows\\win.ini", home.File("wav\\bird1.wav").c_str(), FALSE);
  CopyFileW(L"C:\\windows\\win.ini", home.File("wav\\alarm.wav").c_str(), FALSE);
  RegistrySetDword(REG_KEY_VELMORIN, L"FontEditorSize", 13);
  RegistrySetDword(REG_KEY_VELMORIN, L"TimeFormatInd", 1);
  HWND hwnd = StartMainWindow();
  ASSERT_TRUE(hwnd);
  std::wstring size, sound, time, firstSound;
  int sounds = 0;
  ScriptDialogs({[&](HWND dlg) {
    size = SelectedText(GetDlgItem(dlg, IDC_OPT_FONT_SIZE));
    time = SelectedText(GetDlgItem(dlg, IDC_OPT_TIME_LIST));
    sound = SelectedText(GetDlgItem(dlg, IDC_OPT_SOUND_LIST));
    sounds = (int)SendDlgItemMessageW(dlg, IDC_OPT_SOUND_LIST, LB_GETCOUNT, 0, 0);
    wchar_t first[64];
    SendDlgItemMessageW(dlg, IDC_OPT_SOUND_LIST, LB_GETTEXT, 0, (LPARAM)first);
    firstSound = first;
    SendDlgItemMessageW(dlg, IDC_OPT_DATE_LIST, CB_SETCURSEL, 5, 0);
    SendMessageW(dlg, WM_COMMAND, IDOK, 0);
  }});
  SendMessageW(hwnd, WM_COMMAND, IDM_OPTIONS, 0);
  EXPECT_EQ(PendingDialogSteps(), 0u);
  EXPECT_EQ(size, L"10");
  EXPECT_EQ(time, L"hh:mm:ss tt");
  EXPECT_EQ(sounds, 3);
  EXPECT_EQ(firstSound, L"No Sound");
  EXPECT_EQ(sound, L"bird1.wav");
  // OK applied the display settings at once and stores at exit.
  EXPECT_EQ(Settings.dwFontEditorSize, 10u);
  EXPECT_EQ(EditorFont.height, 10);
  EXPECT_EQ(Pictures.szDate, L"MM-dd-yyyy");
  EXPECT_EQ(Pictures.szDateTime, L"MM-dd-yyyy hh:mm:ss tt");
  EXPECT_EQ(StopMainWindow(), 0);
  EXPECT_EQ(RegDword(L"FontEditorSize"), 10u);
  EXPECT_EQ(RegDword(L"DateFormatInd"), 5u);
  EXPECT_EQ(RegString(L"RemindSound"), L"bird1.wav");
}

TEST_F(Shell, OptionsWithoutSoundsStoresNoSound) {
  RemoveDirectoryW(home.File("wav").c_str());
  HWND hwnd = StartMainWindow();
  ASSERT_TRUE(hwnd);
  int count = -1;
  ScriptDialogs({[&](HWND dlg) {
    count = (int)SendDlgItemMessageW(dlg, IDC_OPT_SOUND_LIST, LB_GETCOUNT, 0, 0);
    SendMessageW(dlg, WM_COMMAND, IDOK, 0);
  }});
  SendMessageW(hwnd, WM_COMMAND, IDM_OPTIONS, 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Settings.szRemindSound, L"");
}

// The layout table in both orientations, and the tabs.
TEST_F(Shell, OptionsLayoutInBothOrientations) {
  HWND hwnd = StartMainWindow();
  ASSERT_TRUE(hwnd);
  struct Seen {
    SIZE client;
    RECT ok, tabs, names, sizes, sample, dateList, soundList;
  } portrait{}, landscape{};
  bool dateShown = false, fontHidden = false;
  auto capture = [](HWND dlg, Seen *s) {
    s->client = ClientSize(dlg);
    s->ok = ChildRect(GetDlgItem(dlg, IDOK));
    s->tabs = ChildRect(GetDlgItem(dlg, IDC_OPT_TABS));
    s->names = ChildRect(GetDlgItem(dlg, IDC_OPT_FONT_NAME));
    s->sizes = ChildRect(GetDlgItem(dlg, IDC_OPT_FONT_SIZE));
    s->sample = ChildRect(GetDlgItem(dlg, IDC_OPT_SAMPLE));
    s->dateList = ChildRect(GetDlgItem(dlg, IDC_OPT_DATE_LIST));
    s->soundList = ChildRect(GetDlgItem(dlg, IDC_OPT_SOUND_LIST));
  };
  ScriptDialogs({[&](HWND dlg) {
    capture(dlg, &portrait);
    // The Dates tab shows its controls and hides the Font tab's.
    HWND tabs = GetDlgItem(dlg, IDC_OPT_TABS);
    TabCtrl_SetCurSel(tabs, 1);
    NMHDR nm = {tabs, IDC_OPT_TABS, (UINT)TCN_SELCHANGE};
    SendMessageW(dlg, WM_NOTIFY, IDC_OPT_TABS, (LPARAM)&nm);
    dateShown = IsWindowVisible(GetDlgItem(dlg, IDC_OPT_DATE_LIST));
    fontHidden = !IsWindowVisible(GetDlgItem(dlg, IDC_OPT_FONT_NAME));
    SetDeviceOrientation(true);
    Pump(50);
    capture(dlg, &landscape);
    SetDeviceOrientation(false);
    SendMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
  }});
  SendMessageW(hwnd, WM_COMMAND, IDM_OPTIONS, 0);
  ASSERT_EQ(PendingDialogSteps(), 0u);
  EXPECT_TRUE(dateShown);
  EXPECT_TRUE(fontHidden);

  int W = portrait.client.cx, H = portrait.client.cy;
  ASSERT_LT(W, H);
  EXPECT_EQ(portrait.ok.left, W / 2 - 68);
  EXPECT_EQ(portrait.ok.top, H - 52);
  EXPECT_EQ(portrait.ok.right - portrait.ok.left, 60);
  EXPECT_EQ(portrait.tabs.right - portrait.tabs.left, W - 6);
  EXPECT_EQ(portrait.tabs.bottom - portrait.tabs.top, H - 67);
  EXPECT_EQ(portrait.names.left, 10);
  EXPECT_EQ(portrait.names.top, 67);
  EXPECT_EQ(portrait.sizes.left, 146);
  EXPECT_EQ(portrait.sample.top, 127);
  EXPECT_EQ(portrait.dateList.top, 59 + 8);
  EXPECT_EQ(portrait.soundList.bottom - portrait.soundList.top, (H - 67) - (59 + 8) - 12);

  W = landscape.client.cx;
  H = landscape.client.cy;
  ASSERT_GT(W, H);
  EXPECT_EQ(landscape.ok.left, W / 2 - 68);
  EXPECT_EQ(landscape.ok.top, H - 52);
  EXPECT_EQ(landscape.names.top, 60);
  EXPECT_EQ(landscape.sizes.left, 10);
  EXPECT_EQ(landscape.sizes.top, 87);
  EXPECT_EQ(landscape.sample.left, 150);
  EXPECT_EQ(landscape.sample.right - landscape.sample.left, W - 157);
  EXPECT_EQ(landscape.dateList.top, 59);
  EXPECT_EQ(landscape.soundList.bottom - landscape.soundList.top, (H - 67) - 59 - 12);
}

TEST_F(Shell, RotationTurnsTheMainWindowAndKeepsTheBarsAtTheEdges) {
  HWND hwnd = StartMainWindow();
  ASSERT_TRUE(hwnd);
  SetDeviceOrientation(true);
  Pump(50);
  SIZE size = WindowSize(hwnd);
  EXPECT_EQ(size.cx, 320);
  EXPECT_EQ(size.cy, 240);
  SIZE client = ClientSize(hwnd);
  EXPECT_EQ(ChildRect(MainWnd.hMenuBar).top, client.cy - 26);
  EXPECT_EQ(ChildRect(MainWnd.hMenuBar).right, client.cx);
  EXPECT_EQ(ChildRect(MainWnd.hCommandBar).right, client.cx);
  EXPECT_EQ(ChildRect(MainWnd.hFolderPath).right - ChildRect(MainWnd.hFolderPath).left, client.cx - 32);
  SetDeviceOrientation(false);
  Pump(50);
  EXPECT_EQ(WindowSize(hwnd).cx, 240);
}

// ---------------------------------------------------------------------------
// Progress window

TEST_F(Shell, ProgressShowsOnlyAfterASecond) {
  ASSERT_TRUE(StartMainWindow());
  ClockSetFake(45000.0, 1000);
  // 250 steps within 0.8 seconds: never shown.
  StartProgress(250, L"Deleting notes", L"", true, true);
  for (int i = 0; i < 250; i++) {
    ClockAdvance(3);
    StepProgress(true);
    ASSERT_FALSE(ProgressState.hWnd) << "step " << i;
  }
  EndProgress();

  // Three steps of 600 ms: shown at the second with 66, then 100.
  StartProgress(3, L"Pasting notes", L"", true, true);
  ClockAdvance(600);
  StepProgress(true);
  EXPECT_FALSE(ProgressState.hWnd);
  ClockAdvance(600);
  StepProgress(true);
  ASSERT_TRUE(ProgressState.hWnd);
  HWND dlg = ProgressState.hWnd;
  EXPECT_TRUE(IsWindowVisible(dlg));
  EXPECT_EQ(SendDlgItemMessageW(dlg, IDC_PROGRESS_BAR, PBM_GETPOS, 0, 0), 66);
  EXPECT_EQ(ControlText(GetDlgItem(dlg, IDC_PROGRESS_TITLE)), L"Pasting notes");
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(dlg, IDCANCEL)));
  ClockAdvance(600);
  StepProgress(true);
  EXPECT_EQ(SendDlgItemMessageW(dlg, IDC_PROGRESS_BAR, PBM_GETPOS, 0, 0), 100);
  EndProgress();
  EXPECT_FALSE(IsWindow(dlg));
  EXPECT_FALSE(ProgressState.hWnd);
}

TEST_F(Shell, ProgressCancelIsSeenThroughThePump) {
  ASSERT_TRUE(StartMainWindow());
  StartProgress(100, L"Deleting notes", L"", true, false);
  HWND dlg = ProgressState.hWnd;
  ASSERT_TRUE(dlg);
  int steps = 0;
  for (; steps < 100 && !ProgressState.bCancelled; steps++) {
    if (steps == 10) PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
    StepProgress(true);
  }
  EXPECT_TRUE(ProgressState.bCancelled);
  EXPECT_LE(steps, 12);
  // Without a cancel button it stays hidden; info can be replaced.
  EndProgress();
  StartProgress(4, L"Opening database", L"", false, false);
  UpdateProgress(50, L"vr_ind.dat", true);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(ProgressState.hWnd, IDCANCEL)));
  EXPECT_EQ(ControlText(GetDlgItem(ProgressState.hWnd, IDC_PROGRESS_INFO)), L"vr_ind.dat");
  EndProgress();
}

// ---------------------------------------------------------------------------
// The handheld layer's input panel and dialog services

TEST_F(Shell, InputPanelIsDownAndReportsTheVisibleDesktop) {
  SIPINFO si = {};
  si.cbSize = sizeof si;
  ASSERT_TRUE(SHSipInfo(SPI_GETSIPINFO, 0, &si, 0));
  EXPECT_EQ(si.fdwFlags & SIPF_ON, 0u);
  EXPECT_EQ(si.rcVisibleDesktop.right, 240);
  EXPECT_EQ(si.rcVisibleDesktop.bottom, 320 - 26);
  EXPECT_TRUE(SipShowIM(SIPF_ON));
  ASSERT_TRUE(SHSipInfo(SPI_GETSIPINFO, 0, &si, 0));
  EXPECT_EQ(si.fdwFlags & SIPF_ON, 0u);  // still down: there is no panel
  SetDeviceOrientation(true);
  ASSERT_TRUE(SHSipInfo(SPI_GETSIPINFO, 0, &si, 0));
  EXPECT_EQ(si.rcVisibleDesktop.right, 320);
  EXPECT_EQ(si.rcVisibleDesktop.bottom, 240 - 26);
  SetDeviceOrientation(false);
  // Bad requests fail.
  EXPECT_FALSE(SHSipInfo(SPI_GETSIPINFO + 1, 0, &si, 0));
  si.cbSize = 8;
  EXPECT_FALSE(SHSipInfo(SPI_GETSIPINFO, 0, &si, 0));
  SHINITDLGINFO bad = {0, nullptr, SHIDIF_DONEBUTTON};
  EXPECT_FALSE(SHInitDialog(&bad));
}

// ---------------------------------------------------------------------------
// Canvases

TEST(Canvas, AddMasksBuildsMaskGreyAndInverse) {
  Canvas24 c;
  ASSERT_TRUE(CreateCanvas(&c, 4, 16));
  FillCanvas(&c, RGB(255, 0, 255));
  FillCanvasRect(&c, RectFromSize(1, 0, 1, 16), RGB(30, 60, 90));
  FillCanvasRect(&c, RectFromSize(2, 0, 1, 16), RGB(255, 0, 254));  // nearly magenta is a colour
  ASSERT_TRUE(AddMasks(&c, 1, 2, 3));
  EXPECT_EQ(c.height, 64);
  struct Case {
    int x, y;
    COLORREF want;
  } cases[] = {
      {0, 0, RGB(0, 0, 0)},         // magenta picture pixel turned black
      {1, 5, RGB(30, 60, 90)},      // colour kept
      {0, 16, RGB(255, 255, 255)},  // mask: white where magenta
      {1, 16, RGB(0, 0, 0)},
      {2, 31, RGB(0, 0, 0)},
      {0, 32, RGB(0, 0, 0)},        // grey block: black for magenta
      {1, 40, RGB(60, 60, 60)},     // (30 + 60 + 90) / 3
      {0, 48, RGB(0, 0, 0)},        // inverted block: black for magenta
      {1, 63, RGB(225, 195, 165)},
      {2, 0, RGB(255, 0, 254)},
  };
  for (const Case &k : cases) EXPECT_EQ(CanvasPixel(&c, k.x, k.y), k.want) << k.x << "," << k.y;
  FreeCanvas(&c);

  ASSERT_TRUE(CreateCanvas(&c, 2, 16));
  ASSERT_TRUE(AddMasks(&c, 1, -1, -1));
  EXPECT_EQ(c.height, 32);
  EXPECT_FALSE(AddMasks(&c, 0, -1, -1));  // the mask cannot overwrite the picture
  FreeCanvas(&c);
}

TEST(Canvas, RectanglesLinesAndClipping) {
  RectRecord r = RectFromEdges(2, 3, 5, 3);
  EXPECT_EQ(r.width, 4);
  EXPECT_EQ(r.height, 1);
  r = RectFromSize(10, 20, 5, 6);
  EXPECT_EQ(r.right, 14);
  EXPECT_EQ(r.bottom, 25);
  EXPECT_EQ(r.rc.right, 15);

  Canvas24 c;
  ASSERT_TRUE(CreateCanvas(&c, 8, 8));
  FillCanvas(&c, RGB(255, 255, 255));
  CanvasFrame(&c, RectFromSize(-2, -2, 6, 6), RGB(255, 0, 0));  // partly outside
  EXPECT_EQ(CanvasPixel(&c, 3, 0), RGB(255, 0, 0));
  EXPECT_EQ(CanvasPixel(&c, 0, 3), RGB(255, 0, 0));
  EXPECT_EQ(CanvasPixel(&c, 2, 2), RGB(255, 255, 255));
  CanvasLine(&c, {0, 7}, {7, 6}, RGB(0, 0, 0));  // neither horizontal nor vertical: ignored
  EXPECT_EQ(CanvasPixel(&c, 0, 7), RGB(255, 255, 255));
  RectRecord out = RectFromSize(20, 20, 4, 4);
  EXPECT_FALSE(ClipToCanvas(&c, &out));
  RectRecord part = RectFromEdges(6, -3, 12, 2);
  ASSERT_TRUE(ClipToCanvas(&c, &part));
  EXPECT_EQ(part.left, 6);
  EXPECT_EQ(part.right, 7);
  EXPECT_EQ(part.top, 0);
  FreeCanvas(&c);
  Canvas24 failed;
  EXPECT_FALSE(CreateCanvas(&failed, 0, 5));
  FillCanvas(&failed, RGB(1, 2, 3));  // draws nothing, does not crash
}

TEST(Fonts, TitleFontStylesAndSelection) {
  FontRecord f;
  ASSERT_TRUE(CreateTitleFont(&f, 11, 2 | 8, nullptr));
  LOGFONTW lf;
  GetObjectW(f.hFont, sizeof lf, &lf);
  EXPECT_EQ(lf.lfHeight, -11);
  EXPECT_EQ(lf.lfWeight, 100);
  EXPECT_TRUE(lf.lfItalic);
  EXPECT_FALSE(lf.lfUnderline);
  EXPECT_TRUE(lf.lfStrikeOut);
  EXPECT_STREQ(lf.lfFaceName, L"Tahoma");
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ before = GetCurrentObject(dc, OBJ_FONT);
  SelectTitleFont(&f, dc, true);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), f.hFont);
  SelectTitleFont(&f, dc, false);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), before);
  DeleteDC(dc);
  DeleteFontRecord(&f);
  EXPECT_FALSE(f.hFont);
}

}  // namespace
