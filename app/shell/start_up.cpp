// Start-up, single instance and shutdown of the main program: the entry's
// message loop, StartInstance, the main window class, the WM_CREATE sequence
// and the shutdown sequence (see shell_state.h).
//
// Steps that belong to parts of the program not built yet are marked where
// they go in the sequence; their own modules fill them in.
#include <windows.h>
#include <commctrl.h>

#include "app/shell/drawing.h"
#include "app/shell/file_locations.h"
#include "app/shell/progress_window.h"
#include "app/shell/settings.h"
#include "app/shell/shell_state.h"
#include "platform/platform.h"
#include "res/resource.h"
#include "store/busy_state.h"
#include "sync/partner.h"
#include "app/tree/item_commands.h"
#include "app/events/events_ui.h"
#include "app/editor/find_bar.h"
#include "app/editor/note_editor.h"
#include "app/tree/item_model.h"
// ---- Item appearance ----
#include "app/appearance/item_icons.h"
// ---- end of item appearance ----
// ---- Search and history ----
#include "app/search/search_views.h"
// ---- end of search and history ----
// ---- Single instance across desktops ----
#include "app/shell/single_instance.h"
// ---- end of single instance across desktops ----

NoteDatabase WorkDb;
MainWindowState MainWnd;

SyncHost MainSyncHost;

int RunMessageLoop(HACCEL hAccel) {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // The floating find bar is modeless: it gets its dialog keys here.
    if (FindBar.hWnd && IsDialogMessageW(FindBar.hWnd, &msg)) continue;
    // The accelerators are the main window's commands: a key typed in one
    // of its child windows (the item list has the focus nearly always) must
    // reach the main window, not the child, which would drop the command.
    HWND target = msg.hwnd;
    if (MainWnd.hWnd && msg.hwnd && IsChild(MainWnd.hWnd, msg.hwnd)) target = MainWnd.hWnd;
    if (!TranslateAcceleratorW(target, hAccel, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return (int)msg.wParam;
}

int VelmorinMain(HINSTANCE hInst, const WideChar *cmdLine, int nShowCmd) {
  InstallMainReportHooks();
  if (!StartInstance(hInst, cmdLine, nShowCmd)) return 0;
  HACCEL accel = LoadAcceleratorsW(hInst, MAKEINTRESOURCEW(IDA_MAIN));
  return RunMessageLoop(accel);
}

ATOM RegisterMainWindowClass(HINSTANCE hInst, const WideChar *className) {
  InitCommonControls();
  SHInitExtraControls();
  WNDCLASSW wc = {};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = MainWindowProc;
  wc.hInstance = hInst;
  wc.hIcon = LoadIconW(hInst, MAKEINTRESOURCEW(IDI_VELMORIN));
  wc.hCursor = nullptr;
  wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
  wc.lpszClassName = className;
  return RegisterClassW(&wc);
}

bool StartInstance(HINSTANCE hInst, const WideChar *cmdLine, int nShowCmd) {
  MainWnd.hInst = hInst;
  LoadStringW(hInst, IDS_CLASS_NAME, MainWnd.szClassName, 100);
  LoadStringW(hInst, IDS_APP_TITLE, MainWnd.szTitle, 100);
  UINT post = StartWordMessage(MatchStartWord(cmdLine));

  HWND running = FindWindowW(MainWnd.szClassName, MainWnd.szTitle);
  if (running) {
    if (post) PostMessageW(running, post, 0, 0);
    // The last active popup brings its owner (and the owner's dialogs) along.
    SetForegroundWindow(GetLastActivePopup(running));
    return false;
  }
  // ---- Single instance across desktops ----
  // An instance on another desktop is not found above, but holds the
  // mutex: this one hands the word over and never opens the database.
  if (!ClaimSingleInstance()) {
    running = FindRunningMainWindow(MainWnd.szClassName, MainWnd.szTitle, 10000);
    if (running && post) PostMessageW(running, post, 0, 0);
    return false;
  }
  // ---- end of single instance across desktops ----

  DeviceScreenInit();
  RegisterMainWindowClass(hInst, MainWnd.szClassName);
  // Overlapped, so that the caption plays the handheld's title bar with its
  // OK (close) box.
  HWND hwnd = CreateWindowExW(0, MainWnd.szClassName, MainWnd.szTitle,
                              WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN | WS_VISIBLE,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, hInst,
                              nullptr);
  if (!hwnd) {
    ReleaseSingleInstance();  // single instance across desktops
    return false;
  }
  if (MainWnd.hMenuBar) {
    // The handheld's work area is the device screen here: the window covers
    // it and the menu bar takes the lowest rows of the client area.
    RECT screen;
    GetDeviceScreen(&screen);
    MoveWindow(hwnd, screen.left, screen.top, screen.right - screen.left, screen.bottom - screen.top, TRUE);
  }
  ShowWindow(hwnd, nShowCmd);
  UpdateWindow(hwnd);
  if (post) PostMessageW(hwnd, post, 0, 0);
  return true;
}

// The menu bar with its images and buttons, and the command bar with the Up
// button and the folder path box.
static void CreateBars(HWND hwnd) {
  SHMENUBARINFO mb = {};
  mb.cbSize = sizeof mb;
  mb.hwndParent = hwnd;
  mb.nToolBarId = IDM_MAIN_MENUBAR;
  mb.hInstRes = MainWnd.hInst;
  if (SHCreateMenuBar(&mb)) {
    MainWnd.hMenuBar = mb.hwndMB;
    static const int kImages[] = {IDB_MB_NEW_NOTE, IDB_MB_NOTE_CLIPBOARD, IDB_MB_NEW_FOLDER, IDB_MB_EDIT,
                                  IDB_MB_SEARCH,   IDB_MB_FIND,           IDB_MB_REMINDERS};
    for (int id : kImages) CommandBar_AddBitmap(mb.hwndMB, MainWnd.hInst, id, 1, 16, 16);
    static const struct {
      int image, command;
    } kButtons[] = {{0, IDC_NEW_NOTE}, {1, IDC_NEW_NOTE_CLIPBOARD}, {2, IDC_NEW_FOLDER}, {-1, 0},
                    {3, IDC_EDIT},     {-1, 0},                     {4, IDC_SEARCH},     {5, IDC_FIND},
                    {-1, 0},           {6, IDC_REMINDERS}};
    TBBUTTON buttons[10] = {};
    for (int i = 0; i < 10; i++) {
      buttons[i].iBitmap = kButtons[i].image < 0 ? 4 : kButtons[i].image;  // separator width
      buttons[i].idCommand = kButtons[i].command;
      buttons[i].fsState = kButtons[i].image < 0 ? 0 : TBSTATE_ENABLED;
      buttons[i].fsStyle = kButtons[i].image < 0 ? BTNS_SEP : BTNS_BUTTON | BTNS_AUTOSIZE;
      buttons[i].iString = -1;
    }
    CommandBar_AddButtons(mb.hwndMB, 10, buttons);
    TBBUTTONINFOW bi = {sizeof bi, TBIF_LPARAM};
    if (SendMessageW(mb.hwndMB, TB_GETBUTTONINFOW, IDM_TOOLS, (LPARAM)&bi) >= 0) MainWnd.hToolsMenu = (HMENU)bi.lParam;
  }

  MainWnd.hCommandBar = CommandBar_Create(MainWnd.hInst, hwnd, IDC_COMMANDBAR);
  if (MainWnd.hCommandBar) {
    CommandBar_AddBitmap(MainWnd.hCommandBar, MainWnd.hInst, IDB_UP, 1, 16, 16);
    TBBUTTON up = {};
    up.iBitmap = 0;
    up.idCommand = IDC_TB_UP;
    up.fsState = TBSTATE_ENABLED;
    up.fsStyle = BTNS_BUTTON | BTNS_AUTOSIZE;
    up.iString = -1;
    CommandBar_AddButtons(MainWnd.hCommandBar, 1, &up);
    RECT rc;
    GetClientRect(hwnd, &rc);
    MainWnd.hFolderPath = CommandBar_InsertComboBox(MainWnd.hCommandBar, MainWnd.hInst, rc.right - 32,
                                                    CBS_DROPDOWNLIST, IDC_FOLDER_PATH, 1);
  }
}

static void RegisterHotKeys(HWND hwnd) {
  if (!MainWnd.bHotKeyRight) MainWnd.bHotKeyRight = RegisterHotKey(hwnd, IDH_RIGHT, 0, VK_RIGHT) != 0;
  if (!MainWnd.bHotKeyLeft) MainWnd.bHotKeyLeft = RegisterHotKey(hwnd, IDH_LEFT, 0, VK_LEFT) != 0;
}

static void UnregisterHotKeys(HWND hwnd) {
  if (MainWnd.bHotKeyRight) MainWnd.bHotKeyRight = !UnregisterHotKey(hwnd, IDH_RIGHT);
  if (MainWnd.bHotKeyLeft) MainWnd.bHotKeyLeft = !UnregisterHotKey(hwnd, IDH_LEFT);
}

void MainWindowHotKeys(HWND hwnd, bool bRegister) {
  if (bRegister)
    RegisterHotKeys(hwnd);
  else
    UnregisterHotKeys(hwnd);
}

// The working database's index saves wait for a quiet moment once its index
// file is large; the timer comes back for them.
static void OnIndexesOwed(NoteDatabase *db) {
  if (db == &WorkDb && MainWnd.hWnd) SetTimer(MainWnd.hWnd, IDT_SAVE_INDEXES, 2000, nullptr);
}

// What an open of the working database put off for the first change is
// done once the program is quiet, so that the user's first change does not
// wait for it (a few hundred milliseconds at a million records).
static void OnChangesPutOff(NoteDatabase *db) {
  if (db == &WorkDb && MainWnd.hWnd) SetTimer(MainWnd.hWnd, IDT_PREPARE_CHANGES, 1000, nullptr);
}

bool CreateMainWindowContents(HWND hwnd) {
  // 1. The date and calendar controls.
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_DATE_CLASSES};
  InitCommonControlsEx(&icc);
  // 2. Global state: the item clipboard empty, no find bar.
  ResetItemTreeGlobals();
  DatabaseBusy = false;
  FindBar = FindBarStateBlock{};
  // 3. The window and its device context, kept until exit.
  MainWnd.hWnd = hwnd;
  MainWnd.hDC = GetDC(hwnd);
  MainWnd.bShutDown = false;
  MainWnd.sai = SHACTIVATEINFO{sizeof(SHACTIVATEINFO)};
  // 4. The event panel's font (events). No progress window yet.
  CreateEventPanelFont();
  ProgressState.hWnd = nullptr;
  // 5. Menu bar and command bar.
  CreateBars(hwnd);
  // 6. File locations; 7. "VerDesk" is no handheld's value.
  ResolveFileLocations();
  InitSyncHost(&MainSyncHost, &WorkDb);
  MainSyncHost.szDataPath = FileLocations.szSyncDataFile;
  MainSyncHost.szWorkPath = FileLocations.szSyncWorkFile;
  InstallItemTreeSyncHooks(&MainSyncHost);
  RegistryDeleteValue(REG_KEY_VELMORIN, REG_VER_DESK);
  // 8. The two synchronisation partners.
  ReadPartners();
  // 9. The notification lead offset and the notification layer (events).
  InitReminderNotifications();
  // 10. Hot keys.
  RegisterHotKeys(hwnd);
  // 11. Icon strip, attribute strip, header glyphs.
  LoadStartupCanvases(MainWnd.hInst);
  // 12. System colours.
  MainWnd.crHighlight = GetSysColor(COLOR_HIGHLIGHT);
  MainWnd.crHighlightText = GetSysColor(COLOR_HIGHLIGHTTEXT);
  MainWnd.crButtonFace = GetSysColor(COLOR_BTNFACE);
  MainWnd.crGrayText = GetSysColor(COLOR_GRAYTEXT);
  // 13. (The attribute table is filled here.)
  // 14. Title fonts.
  CreateTitleFonts();
  // 15. Menu 5067 and its three pop-ups.
  MainWnd.hContextMenu = LoadMenuW(MainWnd.hInst, MAKEINTRESOURCEW(IDM_CONTEXT));
  if (MainWnd.hContextMenu) {
    MainWnd.hListMenu = GetSubMenu(MainWnd.hContextMenu, IDM_CONTEXT_LISTVIEW);
    MainWnd.hOtherListMenu = GetSubMenu(MainWnd.hContextMenu, IDM_CONTEXT_OTHERLIST);
    MainWnd.hEventPanelMenu = GetSubMenu(MainWnd.hContextMenu, IDM_CONTEXT_EVENTPANEL);
  }
  // 16. Flags: the editor's select-all flag, the reminder power-off mark.
  //     (The list's suppress flag and the clipboard's cut flag were cleared
  //     with the globals; the event panel's shown flag is cleared where the
  //     panel is made, step 17.)
  EditorState.bSelectAllOnOpen = false;
  MainWnd.bPowerOffPending = false;
  // 17. Item list view, preview pane (and event panel). A window that
  //     cannot be made is reported; the program goes on without it.
  CreateItemTreeWindows(hwnd);
  // 18. The item list's state.
  ResetItemTreeState(&WorkDb);
  // 19. Brushes.
  MainWnd.hbrRed = CreateSolidBrush(RGB(255, 0, 0));
  MainWnd.hbrWhite = CreateSolidBrush(RGB(255, 255, 255));
  MainWnd.hbrButtonFace = CreateSolidBrush(MainWnd.crButtonFace);
  MainWnd.hbrHighlight = CreateSolidBrush(MainWnd.crHighlight);
  MainWnd.hbrGrey = CreateSolidBrush(RGB(0x80, 0x80, 0x80));
  // 20. Calendar defaults, settings, then the icon files.
  ResetCalendarDefaults();
  LoadSettings();
  LoadUserIcons();
  // 21. The database.
  g_StoreHost.szHomePath = FileLocations.szHomeFolder;
  g_StoreHost.szAppFile = FileLocations.szProgramFile;
  g_StoreHost.pfnIndexesOwed = OnIndexesOwed;
  g_StoreHost.pfnChangesPutOff = OnChangesPutOff;
  WorkDb.bDeferIndexSaves = 1;
  if (OpenDatabase(&WorkDb, FileLocations.szDbFolder.c_str(), false)) {
    // History, notification schedule, the last visited item and the item
    // list's focus.
    OpenItemTreeAtStart(hwnd);
    SetTimer(hwnd, IDT_SCROLL_FOCUSED, 100, nullptr);
  }
  // 22. Display settings.
  ApplyDisplaySettings();
  // ---- Search and history ----
  // 23. The search options reset; the result and history lists empty.
  InitSearchViews();
  // ---- end of search and history ----
  // 24. The handshake with the service provider starts idle.
  SetSyncProc(&MainSyncHost, SYNCPROC_IDLE);
  return true;
}

void ShutDownMainWindow() {
  if (MainWnd.bShutDown) return;
  MainWnd.bShutDown = true;
  // 1. Progress window; 2. the database.
  EndProgress();
  CloseDatabase(&WorkDb);
  // 3. The item list and the item clipboard (and the other lists and the
  //    icon set); the editor font. 4. The history is saved and emptied.
  EmptyEventLists();  // events: the reminders and calendar lists
  ShutDownItemTree();
  FreeUserIcons();
  // ---- Search and history: the result and history lists' entries ----
  ReleaseSearchViews();
  // ---- end of search and history ----
  DeleteFontRecord(&EditorFont);
  // 5. Settings; 6. handshake idle.
  SaveSettings();
  SetSyncProc(&MainSyncHost, SYNCPROC_IDLE);
  // 7. Bars.
  if (MainWnd.hMenuBar) DestroyWindow(MainWnd.hMenuBar);
  if (MainWnd.hCommandBar) DestroyWindow(MainWnd.hCommandBar);
  MainWnd.hMenuBar = MainWnd.hCommandBar = MainWnd.hFolderPath = nullptr;
  MainWnd.hToolsMenu = nullptr;
  UnregisterHotKeys(MainWnd.hWnd);
  // 8. Brushes, canvases, title fonts, the event panel's font, menu 5067;
  //    the device context.
  for (HBRUSH *b : {&MainWnd.hbrRed, &MainWnd.hbrWhite, &MainWnd.hbrButtonFace, &MainWnd.hbrHighlight,
                    &MainWnd.hbrGrey}) {
    if (*b) DeleteObject(*b);
    *b = nullptr;
  }
  FreeStartupCanvases();
  DeleteTitleFonts();
  DeleteEventPanelFont();  // events
  if (MainWnd.hContextMenu) DestroyMenu(MainWnd.hContextMenu);
  MainWnd.hContextMenu = MainWnd.hListMenu = MainWnd.hOtherListMenu = MainWnd.hEventPanelMenu = nullptr;
  if (MainWnd.hDC) ReleaseDC(MainWnd.hWnd, MainWnd.hDC);
  MainWnd.hDC = nullptr;
  // 9. The exchange files of the service provider.
  FileDelete(FileLocations.szSyncDataFile.c_str());
  FileDelete(FileLocations.szSyncWorkFile.c_str());
  ReleaseSingleInstance();  // single instance across desktops
  // 10. Quit.
  PostQuitMessage(0);
}
