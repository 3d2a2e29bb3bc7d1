// MainWindowProc: the one window procedure of the main program. Each message
// goes to a short handler; commands go through the command table
// (commands.cpp). Application messages whose owners are not built yet fall
// through to the default procedure.
#include <windows.h>

#include "app/shell/drawing.h"
#include "app/shell/settings.h"
#include "app/shell/shell_state.h"
#include "platform/report.h"
#include "res/resource.h"
#include "store/busy_state.h"
#include "app/tree/item_commands.h"
#include "app/tree/item_list.h"
#include "app/tree/preview_pane.h"
#include "app/editor/find_bar.h"
#include "app/events/calendar_model.h"
#include "app/events/events_ui.h"

void MainWindowHotKeys(HWND hwnd, bool bRegister);  // start_up.cpp

static LRESULT OnActivate(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  // Only against other programs: our own dialogs leave the hot keys alone.
  if (lParam == 0) MainWindowHotKeys(hwnd, LOWORD(wParam) != WA_INACTIVE);
  return DefWindowProcW(hwnd, WM_ACTIVATE, wParam, lParam);
}

static void OnHotKey(HWND hwnd, WPARAM id) {
  UINT vk = id == IDH_RIGHT ? VK_RIGHT : id == IDH_LEFT ? VK_LEFT : 0;
  if (!vk) return;
  // With the database open, the item list and the preview pane take the
  // arrows to move the focus between them. Any other window with the focus
  // gets the key as if no hot key had caught it.
  if (ItemTreeHotKey(vk)) return;
  HWND focus = GetFocus();
  if (focus) SendMessageW(focus, WM_KEYDOWN, vk, 1);
}

static void OnTimer(HWND hwnd, WPARAM id) {
  if (id == IDT_SAVE_INDEXES) {
    if (DatabaseBusy) return;  // an operation under way; the timer comes again
    KillTimer(hwnd, IDT_SAVE_INDEXES);
    SaveOwedIndexes(&WorkDb);  // nothing owed once the database closed
    return;
  }
  if (id == IDT_PREPARE_CHANGES) {
    if (DatabaseBusy) return;
    KillTimer(hwnd, IDT_PREPARE_CHANGES);
    if (IsDatabaseOpen(&WorkDb)) PrepareForChanges(&WorkDb);
    return;
  }
  if (!IsDatabaseOpen(&WorkDb)) return;
  switch (id) {
    case IDT_SCROLL_FOCUSED:
      ScrollFocusedIntoView(&MainList);
      KillTimer(hwnd, IDT_SCROLL_FOCUSED);
      break;
    default:
      OnEventsTimer(hwnd, id);  // 1070, 1074, 1076
      break;
  }
}

// The desktop companion's messages. The processing refuses or skips what
// the busy flag forbids.
static LRESULT OnAppMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_APP_SYNC:
      ReopenDatabase(&MainSyncHost);
      return 0;
    case WM_APP_SYNCFILE:
      ProcessSyncRequest(&MainSyncHost);
      return 0;
    case WM_APP_REPLACEDB:
      OnReplaceDatabaseMessage(&MainSyncHost);
      return 0;
    case WM_APP_SYNCRESET:
      OnSyncResetMessage(&MainSyncHost);
      return 0;
    case WM_APP_SYNCDONE:
      OnSyncDoneMessage(&MainSyncHost);
      return 0;
    case WM_APP_SHOWREMINDER:
      OnShowReminder(hwnd);
      return 0;
    case WM_APP_RECALCREMINDER:
      OnRecalcReminder(hwnd);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK MainWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      return CreateMainWindowContents(hwnd) ? 0 : -1;
    case WM_DESTROY:
      ShutDownMainWindow();
      return 0;
    case WM_SIZE:
      // The bars keep to their edges by themselves.
      LayoutPanes(true, LOWORD(lParam), HIWORD(lParam));
      FindBarOwnerResized(hwnd);
      return 0;
    case WM_ACTIVATE:
      return OnActivate(hwnd, wParam, lParam);
    case WM_SETFOCUS:
      if (MainList.hList) SetFocus(MainList.hList);
      return 0;
    case WM_MEASUREITEM: {
      MEASUREITEMSTRUCT *mis = (MEASUREITEMSTRUCT *)lParam;
      if (mis->CtlID != IDC_ITEM_LIST) break;
      mis->itemHeight = kListRowHeight;
      return TRUE;
    }
    case WM_DRAWITEM:
      if (ItemListDrawItem(&MainList, (const DRAWITEMSTRUCT *)lParam)) return TRUE;
      break;
    case WM_NOTIFY: {
      LRESULT result = 0;
      const NMHDR *nm = (const NMHDR *)lParam;
      if (nm->idFrom == IDC_ITEM_LIST && ItemListNotify(&MainList, hwnd, nm, &result)) return result;
      break;
    }
    case WM_INITMENUPOPUP:
      ItemListInitMenu(&MainList, (HMENU)wParam);
      return 0;
    case WM_SETTINGCHANGE:
      SHHandleWMSettingChange(hwnd, wParam, lParam, &MainWnd.sai);
      return 0;
    case WM_HOTKEY:
      OnHotKey(hwnd, wParam);
      return 0;
    case WM_TIMER:
      OnTimer(hwnd, wParam);
      return 0;
    case WM_COMMAND:
      if (DispatchCommand(hwnd, LOWORD(wParam), HIWORD(wParam), (HWND)lParam)) return 0;
      break;
    case WM_APP_SYNC:
    case WM_APP_SHOWREMINDER:
    case WM_APP_RECALCREMINDER:
    case WM_APP_REPLACEDB:
    case WM_APP_SYNCFILE:
    case WM_APP_SYNCRESET:
    case WM_APP_SYNCDONE:
      return OnAppMessage(hwnd, msg, wParam, lParam);
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// ---------------------------------------------------------------------------

static const int kMenuBarCommands[] = {IDC_NEW_NOTE, IDC_NEW_NOTE_CLIPBOARD, IDC_NEW_FOLDER, IDC_EDIT,
                                       IDC_SEARCH,   IDC_FIND,               IDC_REMINDERS};
static const int kToolsDatabaseCommands[] = {IDM_GLOBAL_SEARCH, IDM_HISTORY,     IDM_CALENDAR,     IDM_REMINDERS,
                                             IDM_FORGET_PASSWORD, IDM_DB_OPTIMIZE, IDM_DB_PROPERTIES};

void EnableDatabaseUi(bool bEnabled) {
  if (MainWnd.hCommandBar) SendMessageW(MainWnd.hCommandBar, TB_ENABLEBUTTON, IDC_TB_UP, MAKELONG(bEnabled, 0));
  if (MainWnd.hFolderPath) EnableWindow(MainWnd.hFolderPath, bEnabled);
  EnableItemTreeUi(bEnabled);
  if (MainWnd.hMenuBar)
    for (int id : kMenuBarCommands) SendMessageW(MainWnd.hMenuBar, TB_ENABLEBUTTON, id, MAKELONG(bEnabled, 0));
  if (MainWnd.hToolsMenu) {
    for (int id : kToolsDatabaseCommands)
      EnableMenuItem(MainWnd.hToolsMenu, id, MF_BYCOMMAND | (bEnabled ? MF_ENABLED : MF_GRAYED));
  }
}

void ApplyDisplaySettings() {
  RefreshCalendarToday();
  SetDisplayPictures(Settings.dwDateFormatInd, Settings.dwTimeFormatInd);
  DeleteFontRecord(&EditorFont);
  CreateEditorFont(&EditorFont, MainWnd.hDC, (int)Settings.dwFontEditorSize, (int)Settings.dwFontEditorWeight,
                   Settings.szFontEditorName.c_str());
  SetPreviewFont(EditorFont.hFont);
  RepaintList(&MainList);
}
