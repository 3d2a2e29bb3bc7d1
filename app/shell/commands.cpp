// The command table of the main window: one {id, handler} row per command
// id, and the handlers of the shell's own commands (Optimize, Repair,
// Options, Help, About, Exit, OK). The modules of the item tree, the editor,
// search, events and the others add their rows here.
#include <windows.h>
#include <shellapi.h>

#include "store/busy_state.h"
#include "app/shell/file_locations.h"
#include "app/shell/options_dialog.h"
#include "app/shell/shell_state.h"
#include "platform/report.h"
#include "res/resource.h"
#include "store/maintenance.h"
#include "app/tree/item_commands.h"
#include "app/tree/item_list.h"
#include "app/crypto/encrypted_note.h"
#include "app/editor/find_bar.h"
#include "app/editor/note_editor.h"
#include "app/editor/password_dialog.h"
#include "app/events/events_ui.h"
#include "app/tree/item_model.h"
// ---- Item appearance and database placement ----
#include "app/appearance/icon_font_dialog.h"
#include "app/placement/device_dialog.h"
// ---- end of item appearance and database placement ----
// ---- Search and history; properties views ----
#include "app/properties/properties_views.h"
#include "app/search/search_views.h"
// ---- end of search and history; properties views ----
// ---- Exchange ----
#include "app/exchange/beam.h"
// ---- end of exchange ----


static bool OpenWithViewer(const WideChar *path) {
  return (INT_PTR)ShellExecuteW(MainWnd.hWnd, L"open", path, nullptr, nullptr, SW_SHOWNORMAL) > 32;
}
bool (*OpenDocument)(const WideChar *path) = OpenWithViewer;

namespace {

typedef void (*CommandHandler)(HWND hwnd, UINT id, UINT code, HWND control);
struct CommandRow {
  UINT id;
  CommandHandler handler;
};

enum class Maintenance { Optimize, Repair };

// Optimize and Repair: ask, run under the busy flag, report a failure, and
// after a success show the root folder again.
void RunMaintenance(HWND hwnd, Maintenance what) {
  bool optimize = what == Maintenance::Optimize;
  if (!AskYesNo(optimize ? WSTR("Optimize database?") : WSTR("Repair database?"))) return;
  RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  DatabaseBusy = true;
  WideString folder = CurrentDbFolder.empty() ? FileLocations.szDbFolder : CurrentDbFolder;
  bool ok = optimize ? OptimizeDatabase(&WorkDb, folder.c_str()) : RepairDatabase(&WorkDb, folder.c_str());
  DatabaseBusy = false;
  if (!ok) {
    ReportError(optimize ? WSTR("Failed optimize database!") : WSTR("Failed repair database!"));
    return;
  }
  DatabaseBusy = true;
  FillItemsList(kRootFolderID);
  DatabaseBusy = false;
  RecalcReminders();
}

void OnOptimize(HWND hwnd, UINT, UINT, HWND) { RunMaintenance(hwnd, Maintenance::Optimize); }
void OnRepair(HWND hwnd, UINT, UINT, HWND) { RunMaintenance(hwnd, Maintenance::Repair); }

void OnOptions(HWND hwnd, UINT, UINT, HWND) {
  if (DatabaseBusy) return;
  if (OptionsDialog(hwnd) == 1) ApplyDisplaySettings();
}

void OnHelp(HWND, UINT, UINT, HWND) {
  if (!OpenDocument(FileLocations.szHelpFile.c_str()))
    ReportErrorF("Cannot open help file\n%s!", FileLocations.szHelpFile.c_str());
}

void OnAbout(HWND hwnd, UINT, UINT, HWND) { AboutDialog(hwnd); }

void OnExit(HWND hwnd, UINT, UINT, HWND) { DestroyWindow(hwnd); }

void OnOkClose(HWND hwnd, UINT, UINT, HWND) {
  SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
}

// ---- Note editing: Edit and find in note ----

// Edit: the current item in the editor. An encrypted note whose password is
// not the remembered one is first opened in the preview, asking for it.
void OnEdit(HWND hwnd, UINT, UINT, HWND) {
  uint32_t cur = NotePanes.pCurID ? *NotePanes.pCurID : 0;
  if (cur == 0) {
    ReportError(WSTR("No item was selected!"));
    return;
  }
  if (CurNoteInfo.dwID == cur && IsEncrypted(CurNoteInfo.dwAttributes) &&
      !PasswordCheckEquals(RememberedPassword.szCheck, CurNoteInfo.szPasswordHash)) {
    if (!NotePanes.hPreview || !LoadNoteToEditor(NotePanes.hPreview, NotePanes.pCurID, true, true)) return;
  }
  EditCurrentItem(hwnd, false);
}

// A tap on the placeholder of an encrypted note: the note in the preview,
// asking for its password.
void OnPlaceholderTap(HWND, UINT, UINT code, HWND) {
  if (code == STN_CLICKED && NotePanes.hPreview && NotePanes.pCurID && *NotePanes.pCurID)
    LoadNoteToEditor(NotePanes.hPreview, NotePanes.pCurID, true, true);
}

void OnForgetPassword(HWND, UINT, UINT, HWND) { ForgetPassword(); }

// Find in note: the floating find bar over the preview pane.
void OnFindInNote(HWND hwnd, UINT, UINT, HWND) {
  if (NotePanes.hPreview) OpenFindBar(hwnd, NotePanes.hPreview);
}

// ---- end of note editing ----

const CommandRow kCommandTable[] = {
    {IDM_DB_OPTIMIZE, OnOptimize},
    {IDM_DB_REPAIR, OnRepair},
    {IDM_OPTIONS, OnOptions},
    {IDM_HELP, OnHelp},
    {IDM_ABOUT, OnAbout},
    {IDM_EXIT, OnExit},
    {IDC_OK_CLOSE, OnOkClose},

    // --- Item tree: navigation, new items, clipboard, delete, reorder, flags
    {IDC_TB_UP, OnGoUp},
    {IDC_FOLDER_PATH, OnFolderPathBox},
    {IDC_NEW_NOTE, OnNewItem},
    {IDC_NEW_NOTE_CLIPBOARD, OnNewItem},
    {IDC_NEW_FOLDER, OnNewItem},
    {IDM_ENTER, OnEnter},
    {IDM_CUT, OnCutCopy},
    {IDM_COPY, OnCutCopy},
    {IDM_PASTE, OnPaste},
    {IDM_DELETE, OnDelete},
    {IDM_MOVE_ABOVE, OnMoveCutItems},
    {IDM_MOVE_BELOW, OnMoveCutItems},
    {IDM_ATTR_ANCHOR, OnToggleFlag},
    {IDM_ATTR_SECURITY, OnToggleFlag},
    {IDM_ATTR_EVENT, OnToggleFlag},
    {IDM_ATTR_RED_FLAG, OnToggleFlag},
    {IDM_ATTR_YELLOW_FLAG, OnToggleFlag},
    {IDM_ATTR_GREEN_FLAG, OnToggleFlag},
    // --- end of the item tree's rows
    // ---- Events: reminders, calendar, the event panel's menu ----
    {IDC_REMINDERS, OnRemindersCommand},
    {IDM_REMINDERS, OnRemindersCommand},
    {IDM_CALENDAR, OnCalendarCommand},
    {IDM_EVENT_SETTINGS, OnEventSettings},
    {IDM_FIND_IN_CALENDAR, OnFindInCalendar},
    // ---- end of events ----
    // ---- Note editing ----
    {IDC_EDIT, OnEdit},
    {IDM_EDIT_ITEM, OnEdit},
    {IDM_EDIT_ALT, OnEdit},
    {IDC_FIND, OnFindInNote},
    {IDM_FIND_ALT, OnFindInNote},
    {IDC_PREVIEW_PLACEHOLDER, OnPlaceholderTap},
    {IDM_FORGET_PASSWORD, OnForgetPassword},
    // ---- end of note editing ----
    // ---- Item appearance and database placement ----
    {IDM_ICON_FONT, OnIconFont},
    {IDM_DB_MOVE, OnPlaceDatabase},
    {IDM_DB_COPY, OnPlaceDatabase},
    {IDM_DB_OPEN_ON, OnPlaceDatabase},
    // ---- end of item appearance and database placement ----
    // ---- Search and history; properties views ----
    {IDC_SEARCH, OnGlobalSearch},
    {IDM_GLOBAL_SEARCH, OnGlobalSearch},
    {IDM_HISTORY, OnHistory},
    {IDM_ITEM_PROPERTIES, OnItemProperties},
    {IDM_DB_PROPERTIES, OnDatabaseProperties},
    // ---- end of search and history; properties views ----
    // ---- Exchange: beam ----
    {IDM_BEAM, OnBeam},
    // ---- end of exchange ----
};

}  // namespace

bool DispatchCommand(HWND hwnd, UINT id, UINT code, HWND control) {
  for (const CommandRow &row : kCommandTable)
    if (row.id == id) {
      row.handler(hwnd, id, code, control);
      return true;
    }
  return false;
}
