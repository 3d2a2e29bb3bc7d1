// The calendar (template 3000, "Calendar"; see events_ui.h): the platform's
// month calendar with the days that carry events in bold, the items whose
// events fall on the selected day in an ItemList below it, and the folder
// path of the current row. The day logic is the portable FillCalendarDay
// (calendar_model.h); this file shows what it computes.
#include <windows.h>
#include <commctrl.h>

#include <cmath>

#include "app/events/calendar_model.h"
#include "app/events/events_ui.h"
#include "app/events/recurrence.h"
#include "app/shell/settings_state.h"
#include "app/shell/shell_state.h"
#include "app/tree/item_model.h"
#include "platform/oledate.h"
#include "res/resource.h"

ItemList CalendarList;

namespace {

struct CalendarDialogState {
  HWND hWnd;            // the open calendar, or null
  bool bReady;
  CalendarDay Shown;    // the bold days and day list last shown
  bool bBoldDaysTaken;  // the month calendar took those bold days
  ItemSummary Chosen;   // the current row's item when the dialog ended
};
CalendarDialogState CalDlg;

SYSTEMTIME SystemTimeOf(double day) {
  SYSTEMTIME st = {};
  LocalTime t;
  if (!OleDateToLocal(std::trunc(day), &t)) return st;
  st.wYear = (WORD)t.wYear;
  st.wMonth = (WORD)t.wMonth;
  st.wDay = (WORD)t.wDay;
  st.wDayOfWeek = (WORD)(DayOfWeek(std::trunc(day)) - 1);
  return st;
}

double DayOf(const SYSTEMTIME &st) {
  LocalTime t = {st.wYear, st.wMonth, st.wDay, 0, 0, 0, 0};
  return OleDateFromLocal(t);
}

int MonthIndex(const SYSTEMTIME &st) { return st.wYear * 12 + st.wMonth - 1; }

// The day states of the months the control shows (those with days in its
// grid), taken from the bold days of the month before, of and after
// `shown`; months further off have none.
void DayStatesFor(const CalendarDay &cd, const SYSTEMTIME &shown, const SYSTEMTIME &first, int count,
                  MONTHDAYSTATE *states) {
  for (int i = 0; i < count; i++) {
    int diff = MonthIndex(first) + i - MonthIndex(shown);
    states[i] = diff >= -1 && diff <= 1 ? cd.adwBoldDays[diff + 1] : 0;
  }
}

// Hands the bold days to the control; true when it took them.
bool SetBoldDays(HWND month, const CalendarDay &cd) {
  SYSTEMTIME range[2] = {};
  int count = (int)SendMessageW(month, MCM_GETMONTHRANGE, GMR_DAYSTATE, (LPARAM)range);
  if (count <= 0 || count > 12) return false;
  MONTHDAYSTATE states[12];
  DayStatesFor(cd, SystemTimeOf(cd.dtDay), range[0], count, states);
  return SendMessageW(month, MCM_SETDAYSTATE, count, (LPARAM)states) != 0;
}

// FillCalendarDay shown: the bold days and the day list.
void ShowCalendarDay(HWND hDlg, double day) {
  if (!IsDatabaseOpen(&WorkDb)) return;
  CalendarDay &cd = CalDlg.Shown;
  if (!FillCalendarDay(&WorkDb, day, &cd)) return;
  CalDlg.bBoldDaysTaken = SetBoldDays(GetDlgItem(hDlg, IDC_CAL_MONTH), cd);
  EmptyList(&CalendarList);
  SetDlgItemTextW(hDlg, IDC_CAL_PATH, L"");
  for (const ItemSummary &d : cd.Items) {
    ItemSummary *item = AddItem(&CalendarList, false);
    if (!item) break;
    ItemSummary *next = item->next, *prev = item->prev;
    *item = d;
    item->next = next;
    item->prev = prev;
  }
  if (CalendarList.Chain.dwCount && InsertAllRows(&CalendarList)) RepaintList(&CalendarList);
}

// The control asks for the bold days of the months it is about to show
// (before it tells of the new selection): those around its current month.
void AnswerDayState(NMDAYSTATE *ds) {
  for (int i = 0; i < ds->cDayState; i++) ds->prgDayState[i] = 0;
  if (!IsDatabaseOpen(&WorkDb) || ds->cDayState <= 0) return;
  SYSTEMTIME shown = ds->stStart;
  shown.wDay = 1;
  if (ds->cDayState >= 3) {  // the first is the month before, partly shown
    shown.wMonth = (WORD)(shown.wMonth % 12 + 1);
    if (shown.wMonth == 1) shown.wYear++;
  }
  CalendarDay cd;
  if (FillCalendarDay(&WorkDb, DayOf(shown), &cd)) DayStatesFor(cd, shown, ds->stStart, ds->cDayState, ds->prgDayState);
}

void Layout(HWND hDlg) {
  RECT rc;
  GetClientRect(hDlg, &rc);
  const int W = rc.right, H = rc.bottom;
  if (W <= 0 || H <= 0) return;
  HWND month = GetDlgItem(hDlg, IDC_CAL_MONTH);
  RECT need = {};
  MonthCal_GetMinReqRect(month, &need);
  int cw = need.right - need.left, ch = need.bottom - need.top;
  const bool wide = W > H;
  const int buttonsY = H - 32, pathY = H - 56;
  HDWP batch = BeginDeferWindowPos(5);
  auto place = [&](int id, int x, int y, int cx, int cy) {
    HWND c = GetDlgItem(hDlg, id);
    if (c && batch)
      batch = DeferWindowPos(batch, c, nullptr, x, y, cx > 0 ? cx : 0, cy > 0 ? cy : 0, SWP_NOZORDER | SWP_NOACTIVATE);
  };
  int listX, listY, listW, listH;
  if (wide) {
    // The month at the left, the day list beside it.
    place(IDC_CAL_MONTH, 2, 2, cw, ch);
    listX = cw + 6, listY = 2, listW = W - listX - 2, listH = pathY - 4 - listY;
  } else {
    if (cw < W - 4) cw = W - 4;
    place(IDC_CAL_MONTH, (W - cw) / 2, 2, cw, ch);
    listX = 0, listY = ch + 6, listW = W, listH = pathY - 4 - listY;
  }
  place(IDC_CAL_LIST, listX, listY, listW, listH);
  place(IDC_CAL_PATH, 6, pathY, W - 12, 18);
  place(IDOK, W / 2 - 66, buttonsY, 60, 26);
  place(IDCANCEL, W / 2 + 6, buttonsY, 60, 26);
  if (batch) EndDeferWindowPos(batch);
  // Title and Start share the list (less the scroll bar) evenly.
  int w = listW - 15 - (GetSystemMetrics(SM_CXVSCROLL) - kHandheldScrollBar);
  int start = w / 2;
  ListView_SetColumnWidth(CalendarList.hList, 0, w - start);
  ListView_SetColumnWidth(CalendarList.hList, 1, start);
  CalendarList.iListWidth = listW;
}

void OnInit(HWND hDlg) {
  ShellInitFullScreenDialog(hDlg, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLG | SHIDIF_EMPTYMENU);
  HWND month = GetDlgItem(hDlg, IDC_CAL_MONTH);
  RefreshCalendarToday();
  SYSTEMTIME today = SystemTimeOf(Calendar.dtToday);
  MonthCal_SetToday(month, &today);
  MonthCal_SetFirstDayOfWeek(month, MonthCalFirstDay(Settings.dwFirstWeekday));
  if (Calendar.dtSelectedDay == 0.0) Calendar.dtSelectedDay = Calendar.dtToday;
  SYSTEMTIME sel = SystemTimeOf(Calendar.dtSelectedDay);
  MonthCal_SetCurSel(month, &sel);

  InitItemList(&CalendarList);
  CalendarList.iSortKind = LIST_KIND_EVENT_START;
  CalendarList.pfnCellText = EventCellText;
  static const ListColumnSpec kColumns[2] = {{WSTR("Title"), LIST_KIND_TITLE}, {WSTR("Start"), LIST_KIND_EVENT_START}};
  SetUpItemList(&CalendarList, GetDlgItem(hDlg, IDC_CAL_LIST), MainWnd.hOtherListMenu, kColumns, 2);
  EmptyList(&CalendarList);
  SetDlgItemTextW(hDlg, IDC_CAL_PATH, L"");
  CalDlg.hWnd = hDlg;
  CalDlg.bReady = true;
  Layout(hDlg);
  ShowCalendarDay(hDlg, Calendar.dtSelectedDay);
}

void End(HWND hDlg, int result) {
  const ItemSummary *item = CalendarList.dwCurID ? FindItem(&CalendarList, CalendarList.dwCurID) : nullptr;
  CalDlg.Chosen = item ? *item : ItemSummary{};
  CalDlg.Chosen.next = CalDlg.Chosen.prev = nullptr;
  EndDialog(hDlg, result);
}

bool OnNotify(HWND hDlg, const NMHDR *nm) {
  if (nm->idFrom == IDC_CAL_MONTH) {
    if (nm->code == MCN_SELCHANGE) {
      double day = DayOf(((const NMSELCHANGE *)nm)->stSelStart);
      if (day != Calendar.dtSelectedDay) {
        Calendar.dtSelectedDay = day;
        ShowCalendarDay(hDlg, day);
      }
    } else if (nm->code == MCN_GETDAYSTATE) {
      AnswerDayState((NMDAYSTATE *)nm);
    }
    return true;
  }
  if (nm->idFrom != IDC_CAL_LIST) return false;
  if (nm->code == LVN_ITEMACTIVATE) {
    End(hDlg, 1);
    return true;
  }
  LRESULT result = 0;
  bool handled = ItemListNotify(&CalendarList, hDlg, nm, &result);
  if (nm->code == LVN_ITEMCHANGED) ShowItemPath(&CalendarList, GetDlgItem(hDlg, IDC_CAL_PATH));
  if (handled) SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, result);
  return handled;
}

INT_PTR CALLBACK CalendarDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      OnInit(hDlg);
      return TRUE;
    case WM_SIZE:
      if (CalDlg.bReady) Layout(hDlg);
      return TRUE;
    case WM_SETTINGCHANGE:
      SHHandleWMSettingChange(hDlg, wParam, lParam, &MainWnd.sai);
      return TRUE;
    case WM_MEASUREITEM: {
      MEASUREITEMSTRUCT *mis = (MEASUREITEMSTRUCT *)lParam;
      if (mis->CtlID != IDC_CAL_LIST) break;
      mis->itemHeight = kListRowHeight;
      return TRUE;
    }
    case WM_DRAWITEM:
      if (ItemListDrawItem(&CalendarList, (const DRAWITEMSTRUCT *)lParam)) return TRUE;
      break;
    case WM_NOTIFY:
      return OnNotify(hDlg, (const NMHDR *)lParam);
    case WM_INITMENUPOPUP:
      ItemListInitMenu(&CalendarList, (HMENU)wParam);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK: End(hDlg, 1); return TRUE;
        case IDCANCEL: End(hDlg, 2); return TRUE;
        case IDM_JUMP:
          if (CalendarList.dwCurID) End(hDlg, 1);
          return TRUE;
      }
      break;
    case WM_DESTROY:
      EmptyList(&CalendarList);
      Calendar.dtSelectedDay = 0.0;
      CalDlg.bReady = false;
      CalDlg.hWnd = nullptr;
      return TRUE;
  }
  return FALSE;
}

}  // namespace

int CalendarDialog(HWND owner, ItemSummary *chosen) {
  CalDlg.Chosen = ItemSummary{};
  INT_PTR r = DialogBoxParamW(MainWnd.hInst, MAKEINTRESOURCEW(IDD_CALENDAR), owner, CalendarDlgProc, 0);
  if (chosen) *chosen = CalDlg.Chosen;
  return r == 1 ? 1 : 2;
}

HWND CalendarWindowHandle() { return CalDlg.hWnd; }

const CalendarDay &CalendarShownDay(bool *pBoldDaysTaken) {
  if (pBoldDaysTaken) *pBoldDaysTaken = CalDlg.bBoldDaysTaken;
  return CalDlg.Shown;
}

void EmptyEventLists() {
  EmptyItemChain(&RemindersList.Chain);
  EmptyItemChain(&CalendarList.Chain);
}
