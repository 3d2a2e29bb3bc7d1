// The reminders window (template 3014, "Velmorin Reminders"; see
// events_ui.h): the due reminders in an ItemList, latest first, the current
// row's title, event time and time left in three labels, and Finish, Finish
// All, Jump and Close. At most one is open; a "showreminder" that comes while
// it is open refills it (WM_APP_REMINDERS_CHANGED).
#include <windows.h>
#include <commctrl.h>

#include <vector>

#include "app/events/event_text.h"
#include "app/events/events_ui.h"
#include "app/events/scheduler.h"
#include "app/shell/shell_state.h"
#include "app/tree/item_model.h"
#include "platform/report.h"
#include "res/resource.h"
#include "store/busy_state.h"

// Shared by every function here. Its chain owns the items and its hList shows them as rows, so an
// ItemSummary pointer taken from it is only good until the next RemoveItem or EmptyList.
ItemList RemindersList;

namespace {

// One instance serves every opening in turn: OnInit fills it in and WM_DESTROY resets hWnd and
// bReady. Chosen stays valid after that, because RemindersDialog reads it when the window is gone.
struct RemindersWindowState {
  HWND hWnd;           // the open window, or null
  bool bReady;         // initialised: size messages lay out
  bool bFilling;       // a fill is in progress
  ItemSummary Chosen;  // the current row's item when the window ended
};
RemindersWindowState RemWnd;

constexpr int kLabelIds[3] = {IDC_REM_TITLE, IDC_REM_START, IDC_REM_LEFT};
const WideChar *const kLabelTexts[3] = {WSTR("Title:"), WSTR("Start:"), WSTR("Time left:")};

// Looks the item up by ID on each call instead of keeping a pointer, so a refill cannot leave a
// stale one. Null when no row is current or the ID is no longer in the list.
const ItemSummary *CurrentItem() { return RemindersList.dwCurID ? FindItem(&RemindersList, RemindersList.dwCurID) : nullptr; }

void EnableButton(HWND hDlg, int id, bool on) { EnableWindow(GetDlgItem(hDlg, id), on); }

// The labels and the two buttons follow the current row.
void ShowCurrentRow(HWND hDlg) {
  const ItemSummary *item = CurrentItem();
  if (!item) {
    for (int i = 0; i < 3; i++) SetDlgItemTextW(hDlg, kLabelIds[i], kLabelTexts[i]);
  } else {
    SetDlgItemTextW(hDlg, IDC_REM_TITLE, item->szTitle);
    SetDlgItemTextW(hDlg, IDC_REM_START, EventCellText(*item, LIST_KIND_EVENT_START).c_str());
    SetDlgItemTextW(hDlg, IDC_REM_LEFT, EventCellText(*item, LIST_KIND_TIME_LEFT).c_str());
  }
  EnableButton(hDlg, IDC_REM_FINISH, item != nullptr);
  EnableButton(hDlg, IDOK, item != nullptr);
}

// No row current: nothing selected, the labels back to their names.
void ForgetCurrentRow(HWND hDlg) {
  DeselectAll(&RemindersList);
  // Index -1 addresses all rows at once, so the focus mark goes wherever it was.
  if (RemindersList.hList) ListView_SetItemState(RemindersList.hList, -1, 0, LVIS_FOCUSED);
  RemindersList.dwCurID = 0;
  RemindersList.iFocused = -1;
  ShowCurrentRow(hDlg);
}

// Rebuilds the list from the database. bFilling turns away a nested call, which would empty the
// chain under the running one, and keeps WM_NOTIFY from updating the labels for half-built rows.
void Fill(HWND hDlg) {
  if (RemWnd.bFilling) return;
  RemWnd.bFilling = true;
  EmptyList(&RemindersList);
  std::vector<ItemSummary> due;
  FillDueReminders(&WorkDb, &due);
  for (const ItemSummary &d : due) {
    ItemSummary *item = AddItem(&RemindersList, false);
    if (!item) break;
    // The copy from the vector overwrites the whole item, links included. The links AddItem set
    // are saved and put back, or the chain would break.
    ItemSummary *next = item->next, *prev = item->prev;
    *item = d;
    item->next = next;
    item->prev = prev;
  }
  ShowCurrentRow(hDlg);
  EnableButton(hDlg, IDC_REM_FINISH_ALL, RemindersList.Chain.dwCount > 0);
  if (RemindersList.Chain.dwCount == 0) {
    SetFocus(GetDlgItem(hDlg, IDCANCEL));
  } else if (InsertAllRows(&RemindersList)) {
    SortItems(&RemindersList, LIST_KIND_REMIND_TIME, true);
    RepaintList(&RemindersList);
    RepaintHeader(&RemindersList);
    const ItemSummary *first = ItemAtRow(&RemindersList, 0);
    if (first) SelectItem(&RemindersList, first->dwID, true);
    // Needed although a row was just selected: the notification handler leaves the labels alone
    // while bFilling is set.
    ShowCurrentRow(hDlg);
    SetFocus(RemindersList.hList);
  }
  RemWnd.bFilling = false;
}

// Stacks labels, list and button row from the client size. At 240 x 268 the buttons start at y =
// 208 and the list is 208 - 8 - 73 = 127 high; the buttons take 8 + 50 + 50 + 60 + 50 plus three
// gaps of 5, ending at x = 233.
void Layout(HWND hDlg) {
  RECT rc;
  GetClientRect(hDlg, &rc);
  const int W = rc.right, H = rc.bottom;
  if (W <= 0 || H <= 0) return;
  const bool wide = W > H;
  const int buttonsY = H - (wide ? 52 : 60);
  const int widths[4] = {wide ? 58 : 50, wide ? 58 : 50, wide ? 68 : 60, wide ? 58 : 50};
  const int gap = wide ? 10 : 5;
  const int buttons[4] = {IDOK, IDC_REM_FINISH, IDC_REM_FINISH_ALL, IDCANCEL};
  HDWP batch = BeginDeferWindowPos(9);
  auto place = [&](int id, int x, int y, int cx, int cy) {
    HWND c = GetDlgItem(hDlg, id);
    // DeferWindowPos may return a different handle, so each call passes on the latest. Once it
    // returns null, the remaining controls are skipped and the batch is not ended.
    if (c && batch) batch = DeferWindowPos(batch, c, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
  };
  for (int i = 0; i < 3; i++) place(kLabelIds[i], 8, 4 + 23 * i, W - 16, 18);
  // In a very low window this goes negative, so the height passed on is held at 0.
  const int listHeight = buttonsY - 8 - 73;
  place(IDC_REM_LIST, 0, 73, W, listHeight > 0 ? listHeight : 0);
  int x = 8;
  for (int i = 0; i < 4; i++) {
    place(buttons[i], x, buttonsY, widths[i], 26);
    x += widths[i] + gap;
  }
  if (batch) EndDeferWindowPos(batch);
  // Start and Time Left a third each of the width less the handheld's 15
  // pixels (and what a wider scroll bar takes), the title the rest.
  const int w = W - 15 - (GetSystemMetrics(SM_CXVSCROLL) - kHandheldScrollBar);
  const int third = w / 3;
  // The title also takes what the division by three leaves over: w = 226 gives 76, 75 and 75.
  ListView_SetColumnWidth(RemindersList.hList, 0, w - 2 * third);
  ListView_SetColumnWidth(RemindersList.hList, 1, third);
  ListView_SetColumnWidth(RemindersList.hList, 2, third);
  RemindersList.iListWidth = W;
}

void OnInit(HWND hDlg) {
  ShellInitFullScreenDialog(hDlg, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLG | SHIDIF_EMPTYMENU);
  InitItemList(&RemindersList);
  RemindersList.iSortKind = LIST_KIND_EVENT_START;
  RemindersList.pfnCellText = EventCellText;
  static const ListColumnSpec kColumns[3] = {
      {WSTR("Title"), LIST_KIND_TITLE}, {WSTR("Start"), LIST_KIND_EVENT_START}, {WSTR("Time Left"), LIST_KIND_TIME_LEFT}};
  SetUpItemList(&RemindersList, GetDlgItem(hDlg, IDC_REM_LIST), MainWnd.hOtherListMenu, kColumns, 3);
  ShowCurrentRow(hDlg);
  RemWnd.hWnd = hDlg;
  // Set only after SetUpItemList, since Layout sizes the columns through RemindersList.hList. Size
  // messages that come earlier are ignored.
  RemWnd.bReady = true;
  Layout(hDlg);
  Fill(hDlg);
  SetTimer(hDlg, IDT_REMINDERS_REFRESH, 10000, nullptr);
}

// Copies the current item before closing, because WM_DESTROY empties the list. The copy's links
// are cleared, as they would point at items that no longer exist.
void End(HWND hDlg, int result) {
  const ItemSummary *item = CurrentItem();
  RemWnd.Chosen = item ? *item : ItemSummary{};
  RemWnd.Chosen.next = RemWnd.Chosen.prev = nullptr;
  EndDialog(hDlg, result);
}

void FinishCurrent(HWND hDlg) {
  const ItemSummary *item = CurrentItem();
  if (!item) return;
  // The ID is kept by value because RemoveItem ends the life of the item it came from.
  uint32_t id = item->dwID;
  FinishReminder(&WorkDb, id);
  RemoveItem(&RemindersList, id);
  ForgetCurrentRow(hDlg);
  RepaintList(&RemindersList);
  if (RemindersList.Chain.dwCount == 0) EnableButton(hDlg, IDC_REM_FINISH_ALL, false);
}

void FinishAll(HWND hDlg) {
  if (!AskYesNo(WSTR("Finish all events?"))) return;
  std::vector<uint32_t> ids;
  // Collected after the question is answered, so the IDs match the rows listed at that moment,
  // even if a refill came while it was showing. Reminders that fell due since the last fill are
  // left alone.
  for (const ItemSummary *i = RemindersList.Chain.pFirst; i; i = i->next) ids.push_back(i->dwID);
  FinishAllReminders(&WorkDb, ids);
  EmptyList(&RemindersList);
  ForgetCurrentRow(hDlg);
  EnableButton(hDlg, IDC_REM_FINISH_ALL, false);
}

// The first switch lets only this window's own commands through, so others return false and do not
// count as an answer. Clearing bPowerOffPending is enough to cancel: the timer still fires, but
// OnPowerOffTimer then just kills it and returns.
bool OnCommand(HWND hDlg, int id) {
  switch (id) {
    case IDC_REM_FINISH:
    case IDC_REM_FINISH_ALL:
    case IDOK:
    case IDCANCEL:
    case IDM_JUMP:
      break;
    default:
      return false;
  }
  // The user answered: the device stays on.
  MainWnd.bPowerOffPending = false;
  switch (id) {
    case IDC_REM_FINISH: FinishCurrent(hDlg); break;
    case IDC_REM_FINISH_ALL: FinishAll(hDlg); break;
    case IDOK: End(hDlg, 1); break;
    case IDCANCEL: End(hDlg, 2); break;
    case IDM_JUMP:
      // The menu command can arrive with no row current, and result 1 would make the caller jump
      // to an empty item.
      if (CurrentItem()) End(hDlg, 1);
      break;
  }
  return true;
}

INT_PTR CALLBACK RemindersDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      OnInit(hDlg);
      return FALSE;  // the focus is set by the fill
    case WM_SIZE:
      if (RemWnd.bReady) Layout(hDlg);
      return TRUE;
    case WM_SETTINGCHANGE:
      SHHandleWMSettingChange(hDlg, wParam, lParam, &MainWnd.sai);
      return TRUE;
    case WM_MEASUREITEM: {
      MEASUREITEMSTRUCT *mis = (MEASUREITEMSTRUCT *)lParam;
      if (mis->CtlID != IDC_REM_LIST) break;
      mis->itemHeight = kListRowHeight;
      return TRUE;
    }
    case WM_DRAWITEM:
      if (ItemListDrawItem(&RemindersList, (const DRAWITEMSTRUCT *)lParam)) return TRUE;
      break;
    case WM_NOTIFY: {
      const NMHDR *nm = (const NMHDR *)lParam;
      if (nm->idFrom != IDC_REM_LIST) break;
      LRESULT result = 0;
      if (nm->code == LVN_ITEMACTIVATE) {
        // Activating a row acts as Jump but does not pass through OnCommand, so the pending
        // power-off is cancelled here too.
        MainWnd.bPowerOffPending = false;
        End(hDlg, 1);
        return TRUE;
      }
      bool handled = ItemListNotify(&RemindersList, hDlg, nm, &result);
      // Comes after ItemListNotify, so the labels show the list's state as that call left it.
      if (nm->code == LVN_ITEMCHANGED && !RemWnd.bFilling) ShowCurrentRow(hDlg);
      if (handled) {
        // A dialog procedure can only return TRUE for WM_NOTIFY; the control reads the real result
        // from DWLP_MSGRESULT.
        SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, result);
        return TRUE;
      }
      break;
    }
    case WM_INITMENUPOPUP:
      ItemListInitMenu(&RemindersList, (HMENU)wParam);
      return TRUE;
    case WM_TIMER:
      if (wParam == IDT_REMINDERS_REFRESH && !DatabaseBusy) {
        RepaintList(&RemindersList);
        if (const ItemSummary *item = CurrentItem())
          SetDlgItemTextW(hDlg, IDC_REM_LEFT, EventCellText(*item, LIST_KIND_TIME_LEFT).c_str());
      }
      return TRUE;
    case WM_APP_REMINDERS_CHANGED:
      // Neither Fill nor FillDueReminders tests DatabaseBusy, so the test belongs here. While it
      // is set the list keeps its present rows.
      if (!DatabaseBusy) Fill(hDlg);
      return TRUE;
    case WM_COMMAND:
      if (OnCommand(hDlg, LOWORD(wParam))) return TRUE;
      break;
    case WM_DESTROY:
      KillTimer(hDlg, IDT_REMINDERS_REFRESH);
      EmptyList(&RemindersList);
      // From here RemindersWindowHandle reports no window, so a new one may open. Clearing bReady
      // keeps the next window's early size messages from reaching Layout before its list is set
      // up.
      RemWnd.hWnd = nullptr;
      RemWnd.bReady = false;
      return TRUE;
  }
  return FALSE;
}

}  // namespace

HWND RemindersWindowHandle() { return RemWnd.hWnd; }

// Runs the window modally and returns 1 for Jump, otherwise 2, also when the dialog could not be
// created. Chosen is cleared first so that such a failure yields an empty item. After Close it
// still holds the current row's item, so callers must test the result before using it.
int RemindersDialog(HWND owner, ItemSummary *chosen) {
  RemWnd.Chosen = ItemSummary{};
  INT_PTR r = DialogBoxParamW(MainWnd.hInst, MAKEINTRESOURCEW(IDD_REMINDERS), owner, RemindersDlgProc, 0);
  if (chosen) *chosen = RemWnd.Chosen;
  return r == 1 ? 1 : 2;
}
