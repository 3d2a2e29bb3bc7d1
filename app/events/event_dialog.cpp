// The event dialog (template 3013, "Set Event"; see events_ui.h). The
// controls start from InitEventDialogValues and are gathered back into
// EventDialogValues for ConfirmEvent, the confirmation that vrdb shares
// (event_confirm.h); this file only shows and reads the controls.
#include <windows.h>
#include <commctrl.h>

#include <cmath>
#include <cwchar>

#include "app/events/event_confirm.h"
#include "app/events/events_ui.h"
#include "app/events/recurrence.h"
#include "app/shell/dialog_layout.h"
#include "app/shell/drawing.h"
#include "app/shell/settings_state.h"
#include "app/shell/shell_state.h"
#include "app/tree/item_model.h"
#include "platform/oledate.h"
#include "res/resource.h"

namespace {

// The dialog's state, on the window (DWLP_USER).
struct EventDialogState {
  uint32_t dwID;
  ItemRecord Rec;          // the item as read on opening (all but the body)
  bool bReady;             // initialised: size messages lay out
  bool bFromHourActive;    // which field of each row the arrows step
  bool bToHourActive;
  FontRecord TitleFont;    // 12 pixels, style 100
  HFONT hTabFont;
};
EventDialogState *State(HWND hDlg) { return (EventDialogState *)GetWindowLongPtrW(hDlg, DWLP_USER); }

// The controls of each tab; the other tabs' are hidden.
const int kTabControls[4][9] = {
    {IDC_EV_DATE_LABEL, IDC_EV_DATE},
    {IDC_EV_YEARLY_BYDAY, IDC_EV_YEARLY_DAY, IDC_EV_YEARLY_MONTH, IDC_EV_YEARLY_BYORD, IDC_EV_YEARLY_ORDINAL,
     IDC_EV_YEARLY_WEEKDAY, IDC_EV_YEARLY_ORDMONTH},
    {IDC_EV_MONTHLY_BYDAY, IDC_EV_MONTHLY_DAY, IDC_EV_MONTHLY_DAY_LABEL, IDC_EV_MONTHLY_BYORD, IDC_EV_MONTHLY_ORDINAL,
     IDC_EV_MONTHLY_WEEKDAY},
    {IDC_EV_SUN, IDC_EV_MON, IDC_EV_TUE, IDC_EV_WED, IDC_EV_THU, IDC_EV_FRI, IDC_EV_SAT},
};

// e is the tab control's top: the tab pages' controls and the two groups
// move with it (24 in portrait, 2 in landscape).
const LayoutRow kEventLayout[] = {
    {IDC_EV_TABS, {Px(2), WithE(0, 1), FromW(-4), Px(104)}, {Px(2), WithE(0, 1), Px(216), Px(104)},
     LAYOUT_OWN | LAYOUT_DIRECT},
    {IDC_EV_TITLE, {Px(4), Px(4), FromW(-8), Px(18)}, {Px(222), Px(6), FromW(-226), Px(18)}, LAYOUT_OWN},
    {IDC_EV_REMOVE, {Px(6), FromH(-64), FromW(-12), Px(20)}, {Px(222), Px(30), FromW(-226), Px(36)}, LAYOUT_OWN},
    // Once
    {IDC_EV_DATE_LABEL, {Px(10), WithE(34, 1), Px(36), Px(18)}, {}, LAYOUT_SAME},
    {IDC_EV_DATE, {Px(48), WithE(31, 1), Px(112), Px(22)}, {}, LAYOUT_SAME},
    // Yearly: "Each" day month / "Each" ordinal weekday month
    {IDC_EV_YEARLY_BYDAY, {Px(8), WithE(31, 1), Px(46), Px(22)}, {}, LAYOUT_SAME},
    {IDC_EV_YEARLY_DAY, {Px(56), WithE(31, 1), Px(76), Px(200)}, {}, LAYOUT_SAME},
    {IDC_EV_YEARLY_MONTH, {Px(136), WithE(31, 1), Px(52), Px(200)}, {}, LAYOUT_SAME},
    {IDC_EV_YEARLY_BYORD, {Px(8), WithE(63, 1), Px(46), Px(22)}, {}, LAYOUT_SAME},
    {IDC_EV_YEARLY_ORDINAL, {Px(56), WithE(63, 1), Px(48), Px(200)}, {}, LAYOUT_SAME},
    {IDC_EV_YEARLY_WEEKDAY, {Px(106), WithE(63, 1), Px(50), Px(200)}, {}, LAYOUT_SAME},
    {IDC_EV_YEARLY_ORDMONTH, {Px(158), WithE(63, 1), Px(52), Px(200)}, {}, LAYOUT_SAME},
    // Monthly: "Each" day "Day" / "Each" ordinal weekday
    {IDC_EV_MONTHLY_BYDAY, {Px(8), WithE(31, 1), Px(46), Px(22)}, {}, LAYOUT_SAME},
    {IDC_EV_MONTHLY_DAY, {Px(56), WithE(31, 1), Px(56), Px(200)}, {}, LAYOUT_SAME},
    {IDC_EV_MONTHLY_DAY_LABEL, {Px(116), WithE(34, 1), Px(40), Px(18)}, {}, LAYOUT_SAME},
    {IDC_EV_MONTHLY_BYORD, {Px(8), WithE(63, 1), Px(46), Px(22)}, {}, LAYOUT_SAME},
    {IDC_EV_MONTHLY_ORDINAL, {Px(56), WithE(63, 1), Px(56), Px(200)}, {}, LAYOUT_SAME},
    {IDC_EV_MONTHLY_WEEKDAY, {Px(116), WithE(63, 1), Px(56), Px(200)}, {}, LAYOUT_SAME},
    // Weekly: Sunday to Wednesday, then Thursday to Saturday
    {IDC_EV_SUN, {Px(10), WithE(32, 1), Px(48), Px(20)}, {}, LAYOUT_SAME},
    {IDC_EV_MON, {Px(62), WithE(32, 1), Px(48), Px(20)}, {}, LAYOUT_SAME},
    {IDC_EV_TUE, {Px(114), WithE(32, 1), Px(48), Px(20)}, {}, LAYOUT_SAME},
    {IDC_EV_WED, {Px(166), WithE(32, 1), Px(48), Px(20)}, {}, LAYOUT_SAME},
    {IDC_EV_THU, {Px(10), WithE(58, 1), Px(48), Px(20)}, {}, LAYOUT_SAME},
    {IDC_EV_FRI, {Px(62), WithE(58, 1), Px(48), Px(20)}, {}, LAYOUT_SAME},
    {IDC_EV_SAT, {Px(114), WithE(58, 1), Px(48), Px(20)}, {}, LAYOUT_SAME},
    // "Event Time" with From, To and "All Day"
    {IDC_EV_TIME_GROUP, {Px(2), WithE(108, 1), Px(116), Px(100)}, {Px(2), WithE(108, 1), Px(116), FromH(-112)},
     LAYOUT_OWN},
    {IDC_EV_FROM_LABEL, {Px(8), WithE(129, 1), Px(30), Px(18)}, {}, LAYOUT_SAME},
    {IDC_EV_FROM_HOUR, {Px(40), WithE(126, 1), Px(24), Px(22)}, {}, LAYOUT_SAME},
    {IDC_EV_FROM_COLON, {Px(64), WithE(129, 1), Px(8), Px(18)}, {}, LAYOUT_SAME},
    {IDC_EV_FROM_MINUTE, {Px(72), WithE(126, 1), Px(24), Px(22)}, {}, LAYOUT_SAME},
    {IDC_EV_FROM_ARROWS, {Px(96), WithE(126, 1), Px(16), Px(22)}, {}, LAYOUT_SAME},
    {IDC_EV_TO_LABEL, {Px(8), WithE(155, 1), Px(30), Px(18)}, {}, LAYOUT_SAME},
    {IDC_EV_TO_HOUR, {Px(40), WithE(152, 1), Px(24), Px(22)}, {}, LAYOUT_SAME},
    {IDC_EV_TO_COLON, {Px(64), WithE(155, 1), Px(8), Px(18)}, {}, LAYOUT_SAME},
    {IDC_EV_TO_MINUTE, {Px(72), WithE(152, 1), Px(24), Px(22)}, {}, LAYOUT_SAME},
    {IDC_EV_TO_ARROWS, {Px(96), WithE(152, 1), Px(16), Px(22)}, {}, LAYOUT_SAME},
    {IDC_EV_ALL_DAY, {Px(8), WithE(180, 1), Px(104), Px(22)}, {}, LAYOUT_SAME},
    // "Remind" with "Remind before", the count and the unit
    {IDC_EV_REMIND_GROUP, {Px(122), WithE(108, 1), FromW(-124), Px(100)},
     {Px(122), WithE(108, 1), Px(112), FromH(-112)}, LAYOUT_OWN},
    {IDC_EV_REMIND, {Px(128), WithE(126, 1), Px(100), Px(22)}, {}, LAYOUT_SAME},
    {IDC_EV_COUNT, {Px(128), WithE(152, 1), Px(32), Px(22)}, {}, LAYOUT_SAME},
    {IDC_EV_COUNT_ARROWS, {Px(160), WithE(152, 1), Px(16), Px(22)}, {}, LAYOUT_SAME},
    {IDC_EV_UNIT, {Px(128), WithE(180, 1), Px(70), Px(200)}, {}, LAYOUT_SAME},
    // OK and Cancel: side by side at the bottom right, or one above the
    // other at the right edge
    {IDOK, {FromW(-128), FromH(-34), Px(60), Px(26)}, {FromW(-66), FromH(-66), Px(60), Px(26)}, LAYOUT_OWN},
    {IDCANCEL, {FromW(-64), FromH(-34), Px(60), Px(26)}, {FromW(-66), FromH(-34), Px(60), Px(26)}, LAYOUT_OWN},
};
const int kEventLayoutRows = sizeof kEventLayout / sizeof kEventLayout[0];

LayoutSpacing Spacing() { return LayoutSpacing{24, 2}; }

const WideChar *const kTabNames[4] = {WSTR("Once"), WSTR("Yearly"), WSTR("Monthly"), WSTR("Weekly")};
const WideChar *const kOrdinals[5] = {WSTR("1st"), WSTR("2nd"), WSTR("3rd"), WSTR("4th"), WSTR("Last")};
const WideChar *const kWeekdays[7] = {WSTR("Sun"), WSTR("Mon"), WSTR("Tue"), WSTR("Wed"),
                                      WSTR("Thu"), WSTR("Fri"), WSTR("Sat")};
const WideChar *const kMonths[12] = {WSTR("Jan"), WSTR("Feb"), WSTR("Mar"), WSTR("Apr"), WSTR("May"), WSTR("Jun"),
                                     WSTR("Jul"), WSTR("Aug"), WSTR("Sep"), WSTR("Oct"), WSTR("Nov"), WSTR("Dec")};
const WideChar *const kUnits[3] = {WSTR("Min"), WSTR("Hour(s)"), WSTR("Day(s)")};

// Each list entry's index plus one is the stored value.
void FillList(HWND hDlg, int id, const WideChar *const *texts, int count) {
  HWND c = GetDlgItem(hDlg, id);
  for (int i = 0; i < count; i++) SendMessageW(c, CB_ADDSTRING, 0, (LPARAM)texts[i]);
  SendMessageW(c, CB_SETCURSEL, 0, 0);
}
void FillDays(HWND hDlg, int id, const WideChar *last) {
  HWND c = GetDlgItem(hDlg, id);
  for (int d = 1; d <= 31; d++) {
    wchar_t text[4];
    swprintf(text, 4, L"%d", d);
    SendMessageW(c, CB_ADDSTRING, 0, (LPARAM)text);
  }
  SendMessageW(c, CB_ADDSTRING, 0, (LPARAM)last);
  SendMessageW(c, CB_SETCURSEL, 0, 0);
}
void SelectValue(HWND hDlg, int id, int value) { SendDlgItemMessageW(hDlg, id, CB_SETCURSEL, value - 1, 0); }
uint16_t SelectedValue(HWND hDlg, int id) {
  LRESULT sel = SendDlgItemMessageW(hDlg, id, CB_GETCURSEL, 0, 0);
  return (uint16_t)(sel < 0 ? 1 : sel + 1);
}

bool Checked(HWND hDlg, int id) { return IsDlgButtonChecked(hDlg, id) == BST_CHECKED; }
void Check(HWND hDlg, int id, bool on) { CheckDlgButton(hDlg, id, on ? BST_CHECKED : BST_UNCHECKED); }

// The two "Each" buttons of a tab are a pair: checking one clears the other.
void CheckPair(HWND hDlg, int first, int second, bool bFirst) {
  Check(hDlg, first, bFirst);
  Check(hDlg, second, !bFirst);
}

int FieldNumber(HWND hDlg, int id) {
  wchar_t text[16] = {};
  GetDlgItemTextW(hDlg, id, text, 16);
  return (int)wcstol(text, nullptr, 10);
}
void SetField2(HWND hDlg, int id, int value) {
  wchar_t text[8];
  swprintf(text, 8, L"%02d", value);
  SetDlgItemTextW(hDlg, id, text);
}
bool IsHourField(int id) { return id == IDC_EV_FROM_HOUR || id == IDC_EV_TO_HOUR; }
bool IsTimeField(int id) {
  return id == IDC_EV_FROM_HOUR || id == IDC_EV_FROM_MINUTE || id == IDC_EV_TO_HOUR || id == IDC_EV_TO_MINUTE;
}

// A time field read as a number and held in 0..23 or 0..59.
int ReadTimeField(HWND hDlg, int id) {
  int max = IsHourField(id) ? 23 : 59, v = FieldNumber(hDlg, id);
  return v < 0 ? 0 : v > max ? max : v;
}

uint16_t CurrentUnit(HWND hDlg) {
  LRESULT sel = SendDlgItemMessageW(hDlg, IDC_EV_UNIT, CB_GETCURSEL, 0, 0);
  return sel < 0 || sel > REMIND_DAYS ? (uint16_t)REMIND_MINUTES : (uint16_t)sel;
}
// The count as the field holds it, held in the unit's range and written back.
uint16_t ApplyCountField(HWND hDlg) {
  int v = FieldNumber(hDlg, IDC_EV_COUNT);
  uint16_t count = ApplyCountLimits(CurrentUnit(hDlg), (uint16_t)(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v));
  SetDlgItemInt(hDlg, IDC_EV_COUNT, count, FALSE);
  return count;
}

void ShowTab(HWND hDlg, int tab) {
  for (int t = 0; t < 4; t++)
    for (int id : kTabControls[t])
      if (id) ShowWindow(GetDlgItem(hDlg, id), t == tab ? SW_SHOW : SW_HIDE);
}

SYSTEMTIME PickerTime(double date) {
  SYSTEMTIME st = {};
  LocalTime t;
  if (!OleDateToLocal(std::trunc(date), &t)) return st;
  st.wYear = (WORD)t.wYear;
  st.wMonth = (WORD)t.wMonth;
  st.wDay = (WORD)t.wDay;
  st.wDayOfWeek = (WORD)(DayOfWeek(std::trunc(date)) - 1);
  return st;
}

void SetControls(HWND hDlg, const EventDialogValues &v) {
  SYSTEMTIME st = PickerTime(v.dtDate);
  if (st.wYear) SendDlgItemMessageW(hDlg, IDC_EV_DATE, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&st);
  SelectValue(hDlg, IDC_EV_YEARLY_DAY, v.wYearlyDay);
  SelectValue(hDlg, IDC_EV_YEARLY_MONTH, v.wYearlyMonth);
  SelectValue(hDlg, IDC_EV_YEARLY_ORDINAL, v.wYearlyOrdinal);
  SelectValue(hDlg, IDC_EV_YEARLY_WEEKDAY, v.wYearlyWeekday);
  SelectValue(hDlg, IDC_EV_YEARLY_ORDMONTH, v.wYearlyOrdinalMonth);
  CheckPair(hDlg, IDC_EV_YEARLY_BYDAY, IDC_EV_YEARLY_BYORD, v.bYearlyByDay);
  SelectValue(hDlg, IDC_EV_MONTHLY_DAY, v.wMonthlyDay);
  SelectValue(hDlg, IDC_EV_MONTHLY_ORDINAL, v.wMonthlyOrdinal);
  SelectValue(hDlg, IDC_EV_MONTHLY_WEEKDAY, v.wMonthlyWeekday);
  CheckPair(hDlg, IDC_EV_MONTHLY_BYDAY, IDC_EV_MONTHLY_BYORD, v.bMonthlyByDay);
  for (int i = 0; i < 7; i++) Check(hDlg, IDC_EV_SUN + i, (v.wWeekdays >> i) & 1);
  SendDlgItemMessageW(hDlg, IDC_EV_TABS, TCM_SETCURSEL, v.wKind, 0);
  ShowTab(hDlg, v.wKind);
  SetField2(hDlg, IDC_EV_FROM_HOUR, v.nFromHour);
  SetField2(hDlg, IDC_EV_FROM_MINUTE, v.nFromMinute);
  SetField2(hDlg, IDC_EV_TO_HOUR, v.nToHour);
  SetField2(hDlg, IDC_EV_TO_MINUTE, v.nToMinute);
  SetDlgItemInt(hDlg, IDC_EV_COUNT, v.wRemindCount, FALSE);
  SendDlgItemMessageW(hDlg, IDC_EV_UNIT, CB_SETCURSEL, v.wRemindUnit, 0);
  ApplyCountField(hDlg);
  Check(hDlg, IDC_EV_REMIND, v.bRemind);
}

EventDialogValues GatherValues(HWND hDlg) {
  EventDialogValues v;
  LRESULT tab = SendDlgItemMessageW(hDlg, IDC_EV_TABS, TCM_GETCURSEL, 0, 0);
  v.wKind = tab < 0 || tab > REPEAT_WEEKLY ? (uint16_t)REPEAT_ONCE : (uint16_t)tab;
  SYSTEMTIME st = {};
  if (SendDlgItemMessageW(hDlg, IDC_EV_DATE, DTM_GETSYSTEMTIME, 0, (LPARAM)&st) == GDT_VALID) {
    LocalTime t = {st.wYear, st.wMonth, st.wDay, 0, 0, 0, 0};
    v.dtDate = OleDateFromLocal(t);
  }
  v.bYearlyByDay = Checked(hDlg, IDC_EV_YEARLY_BYDAY);
  v.wYearlyDay = SelectedValue(hDlg, IDC_EV_YEARLY_DAY);
  v.wYearlyMonth = SelectedValue(hDlg, IDC_EV_YEARLY_MONTH);
  v.wYearlyOrdinal = SelectedValue(hDlg, IDC_EV_YEARLY_ORDINAL);
  v.wYearlyWeekday = SelectedValue(hDlg, IDC_EV_YEARLY_WEEKDAY);
  v.wYearlyOrdinalMonth = SelectedValue(hDlg, IDC_EV_YEARLY_ORDMONTH);
  v.bMonthlyByDay = Checked(hDlg, IDC_EV_MONTHLY_BYDAY);
  v.wMonthlyDay = SelectedValue(hDlg, IDC_EV_MONTHLY_DAY);
  v.wMonthlyOrdinal = SelectedValue(hDlg, IDC_EV_MONTHLY_ORDINAL);
  v.wMonthlyWeekday = SelectedValue(hDlg, IDC_EV_MONTHLY_WEEKDAY);
  v.wWeekdays = 0;
  for (int i = 0; i < 7; i++)
    if (Checked(hDlg, IDC_EV_SUN + i)) v.wWeekdays |= (uint16_t)(1 << i);
  v.nFromHour = ReadTimeField(hDlg, IDC_EV_FROM_HOUR);
  v.nFromMinute = ReadTimeField(hDlg, IDC_EV_FROM_MINUTE);
  v.nToHour = ReadTimeField(hDlg, IDC_EV_TO_HOUR);
  v.nToMinute = ReadTimeField(hDlg, IDC_EV_TO_MINUTE);
  v.bRemind = Checked(hDlg, IDC_EV_REMIND);
  v.wRemindUnit = CurrentUnit(hDlg);
  v.wRemindCount = ApplyCountField(hDlg);
  v.bRemoveEvent = Checked(hDlg, IDC_EV_REMOVE);
  return v;
}

bool OnInit(HWND hDlg, EventDialogState *st) {
  ShellInitFullScreenDialog(hDlg, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLG | SHIDIF_EMPTYMENU);
  // The item's record, all but its body.
  FieldMask mask = FieldMaskAll();
  mask.abField[F_NOTE_BUF] = 0;
  ClearRecord(&st->Rec);
  if (!st->dwID || FindRecord(&WorkDb, IDX_SLOTS, FindOp::ById, st->dwID) != st->dwID ||
      !ReadRecordInfo(&WorkDb, IDX_SLOTS, &st->Rec, mask))
    return false;

  if (CreateTitleFont(&st->TitleFont, 12, 100, nullptr))
    SendDlgItemMessageW(hDlg, IDC_EV_TITLE, WM_SETFONT, (WPARAM)st->TitleFont.hFont, FALSE);
  SetDlgItemTextW(hDlg, IDC_EV_TITLE, WideString(st->Rec.szTitle, WideLenBounded(st->Rec.szTitle, kTitleChars)).c_str());
  HWND tabs = GetDlgItem(hDlg, IDC_EV_TABS);
  SendMessageW(tabs, TCM_SETPADDING, 0, MAKELPARAM(4, 3));
  st->hTabFont = CreateFontW(-10, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
  if (st->hTabFont) SendMessageW(tabs, WM_SETFONT, (WPARAM)st->hTabFont, FALSE);
  for (int i = 0; i < 4; i++) {
    TCITEMW item = {TCIF_TEXT};
    item.pszText = const_cast<WideChar *>(kTabNames[i]);
    SendMessageW(tabs, TCM_INSERTITEMW, i, (LPARAM)&item);
  }
  SendDlgItemMessageW(hDlg, IDC_EV_DATE, DTM_SETFORMATW, 0, (LPARAM)Pictures.szDate.c_str());
  for (int id : {IDC_EV_FROM_HOUR, IDC_EV_FROM_MINUTE, IDC_EV_TO_HOUR, IDC_EV_TO_MINUTE})
    SendDlgItemMessageW(hDlg, id, EM_SETLIMITTEXT, 2, 0);
  SendDlgItemMessageW(hDlg, IDC_EV_COUNT, EM_SETLIMITTEXT, 5, 0);
  for (int id : {IDC_EV_FROM_ARROWS, IDC_EV_TO_ARROWS, IDC_EV_COUNT_ARROWS}) {
    SendDlgItemMessageW(hDlg, id, UDM_SETRANGE32, 0, 100);
    SendDlgItemMessageW(hDlg, id, UDM_SETPOS32, 0, 50);
  }

  FillDays(hDlg, IDC_EV_YEARLY_DAY, WSTR("Last day of"));
  FillDays(hDlg, IDC_EV_MONTHLY_DAY, WSTR("Last"));
  FillList(hDlg, IDC_EV_YEARLY_ORDINAL, kOrdinals, 5);
  FillList(hDlg, IDC_EV_MONTHLY_ORDINAL, kOrdinals, 5);
  FillList(hDlg, IDC_EV_YEARLY_MONTH, kMonths, 12);
  FillList(hDlg, IDC_EV_YEARLY_ORDMONTH, kMonths, 12);
  FillList(hDlg, IDC_EV_YEARLY_WEEKDAY, kWeekdays, 7);
  FillList(hDlg, IDC_EV_MONTHLY_WEEKDAY, kWeekdays, 7);
  FillList(hDlg, IDC_EV_UNIT, kUnits, 3);
  CheckPair(hDlg, IDC_EV_YEARLY_BYDAY, IDC_EV_YEARLY_BYORD, true);
  CheckPair(hDlg, IDC_EV_MONTHLY_BYDAY, IDC_EV_MONTHLY_BYORD, true);

  EventDialogValues v;
  InitEventDialogValues(st->Rec, ClockNow(), &v);
  SetControls(hDlg, v);
  EnableWindow(GetDlgItem(hDlg, IDC_EV_REMOVE), (st->Rec.dwAttributes & ATTR_EVENT) != 0);
  st->bFromHourActive = st->bToHourActive = true;
  st->bReady = true;
  LayoutDialog(hDlg, kEventLayout, kEventLayoutRows, Spacing());
  return true;
}

// An arrow of a time row: its active field one up or down, wrapping.
void StepTime(HWND hDlg, bool bFromRow, int delta) {
  EventDialogState *st = State(hDlg);
  bool hour = bFromRow ? st->bFromHourActive : st->bToHourActive;
  int id = bFromRow ? (hour ? IDC_EV_FROM_HOUR : IDC_EV_FROM_MINUTE) : (hour ? IDC_EV_TO_HOUR : IDC_EV_TO_MINUTE);
  int max = hour ? 23 : 59;
  int v = ReadTimeField(hDlg, id) + delta;
  if (v < 0) v = max;
  if (v > max) v = 0;
  SetField2(hDlg, id, v);
  SendDlgItemMessageW(hDlg, id, EM_SETSEL, 0, -1);
}

// The count's arrows: one up or down within the unit's range, no wrap.
void StepCount(HWND hDlg, int delta) {
  int v = (int)ApplyCountField(hDlg) + delta;
  SetDlgItemInt(hDlg, IDC_EV_COUNT, ApplyCountLimits(CurrentUnit(hDlg), (uint16_t)(v < 0 ? 0 : v)), FALSE);
}

void OnOk(HWND hDlg) {
  EventDialogState *st = State(hDlg);
  EventDialogValues v = GatherValues(hDlg);
  if (ConfirmEvent(&Tree, &st->Rec, v) == EVENT_SAVED) EndDialog(hDlg, 1);
}

// The radio button a list belongs to.
int RadioOfList(int id) {
  switch (id) {
    case IDC_EV_YEARLY_DAY:
    case IDC_EV_YEARLY_MONTH: return IDC_EV_YEARLY_BYDAY;
    case IDC_EV_YEARLY_ORDINAL:
    case IDC_EV_YEARLY_WEEKDAY:
    case IDC_EV_YEARLY_ORDMONTH: return IDC_EV_YEARLY_BYORD;
    case IDC_EV_MONTHLY_DAY: return IDC_EV_MONTHLY_BYDAY;
    case IDC_EV_MONTHLY_ORDINAL:
    case IDC_EV_MONTHLY_WEEKDAY: return IDC_EV_MONTHLY_BYORD;
  }
  return 0;
}

void CheckRadio(HWND hDlg, int radio) {
  if (radio == IDC_EV_YEARLY_BYDAY || radio == IDC_EV_YEARLY_BYORD)
    CheckPair(hDlg, IDC_EV_YEARLY_BYDAY, IDC_EV_YEARLY_BYORD, radio == IDC_EV_YEARLY_BYDAY);
  else if (radio == IDC_EV_MONTHLY_BYDAY || radio == IDC_EV_MONTHLY_BYORD)
    CheckPair(hDlg, IDC_EV_MONTHLY_BYDAY, IDC_EV_MONTHLY_BYORD, radio == IDC_EV_MONTHLY_BYDAY);
}

bool OnCommand(HWND hDlg, int id, int code) {
  EventDialogState *st = State(hDlg);
  if (IsTimeField(id)) {
    if (code == EN_SETFOCUS) {
      if (id == IDC_EV_FROM_HOUR || id == IDC_EV_FROM_MINUTE) st->bFromHourActive = id == IDC_EV_FROM_HOUR;
      else st->bToHourActive = id == IDC_EV_TO_HOUR;
    } else if (code == EN_KILLFOCUS) {
      SetField2(hDlg, id, ReadTimeField(hDlg, id));
    }
    return true;
  }
  if (int radio = RadioOfList(id)) {
    if (code == CBN_SELCHANGE) CheckRadio(hDlg, radio);
    return true;
  }
  switch (id) {
    case IDC_EV_YEARLY_BYDAY:
    case IDC_EV_YEARLY_BYORD:
    case IDC_EV_MONTHLY_BYDAY:
    case IDC_EV_MONTHLY_BYORD:
      if (code == BN_CLICKED) CheckRadio(hDlg, id);
      return true;
    case IDC_EV_COUNT:
      if (code == EN_KILLFOCUS) ApplyCountField(hDlg);
      return true;
    case IDC_EV_UNIT:
      if (code == CBN_SELCHANGE) ApplyCountField(hDlg);
      return true;
    case IDC_EV_ALL_DAY:
      SetField2(hDlg, IDC_EV_FROM_HOUR, 0);
      SetField2(hDlg, IDC_EV_FROM_MINUTE, 0);
      SetField2(hDlg, IDC_EV_TO_HOUR, 23);
      SetField2(hDlg, IDC_EV_TO_MINUTE, 59);
      return true;
    case IDOK:
      OnOk(hDlg);
      return true;
    case IDCANCEL:
      EndDialog(hDlg, 2);
      return true;
  }
  return false;
}

bool OnNotify(HWND hDlg, const NMHDR *nm) {
  if (nm->idFrom == IDC_EV_TABS && nm->code == TCN_SELCHANGE) {
    ShowTab(hDlg, (int)SendMessageW(nm->hwndFrom, TCM_GETCURSEL, 0, 0));
    return true;
  }
  if (nm->code == UDN_DELTAPOS) {
    // The arrows keep no value of their own (their range is 0..100, so that
    // up is a positive step); they step the fields.
    int delta = ((const NMUPDOWN *)nm)->iDelta > 0 ? 1 : -1;
    if (nm->idFrom == IDC_EV_FROM_ARROWS) StepTime(hDlg, true, delta);
    else if (nm->idFrom == IDC_EV_TO_ARROWS) StepTime(hDlg, false, delta);
    else if (nm->idFrom == IDC_EV_COUNT_ARROWS) StepCount(hDlg, delta);
    else return false;
    SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, TRUE);
    return true;
  }
  return false;
}

bool IsTabPageControl(int id) {
  for (const auto &tab : kTabControls)
    for (int c : tab)
      if (c && c == id) return true;
  return false;
}

INT_PTR CALLBACK EventDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
      if (!OnInit(hDlg, (EventDialogState *)lParam)) EndDialog(hDlg, 2);
      return TRUE;
    case WM_SIZE:
      if (State(hDlg) && State(hDlg)->bReady) LayoutDialog(hDlg, kEventLayout, kEventLayoutRows, Spacing());
      return TRUE;
    case WM_SETTINGCHANGE:
      SHHandleWMSettingChange(hDlg, wParam, lParam, &MainWnd.sai);
      return TRUE;
    case WM_NOTIFY:
      return OnNotify(hDlg, (const NMHDR *)lParam);
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      // The tab pages' controls sit on the tab's white page.
      if (IsTabPageControl(GetDlgCtrlID((HWND)lParam))) {
        SetBkColor((HDC)wParam, GetSysColor(COLOR_WINDOW));
        return (INT_PTR)GetSysColorBrush(COLOR_WINDOW);
      }
      break;
    case WM_COMMAND:
      if (OnCommand(hDlg, LOWORD(wParam), HIWORD(wParam))) return TRUE;
      break;
    case WM_DESTROY: {
      EventDialogState *st = State(hDlg);
      if (!st) break;
      DeleteFontRecord(&st->TitleFont);
      if (st->hTabFont) DeleteObject(st->hTabFont);
      st->hTabFont = nullptr;
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

int EventDialog(HWND owner, uint32_t id) {
  EventDialogState st = {};
  st.dwID = id;
  INT_PTR r = DialogBoxParamW(MainWnd.hInst, MAKEINTRESOURCEW(IDD_EVENT), owner, EventDlgProc, (LPARAM)&st);
  if (r != 1) return 2;
  // The note loaded into the preview takes the new event, so that the
  // panel shows it at once.
  if (CurNoteInfo.dwID == id) {
    const ItemRecord &n = st.Rec;
    CurNoteInfo.dwAttributes = n.dwAttributes;
    CurNoteInfo.wSyncState = n.wSyncState;
    CurNoteInfo.dtEventDate = n.dtEventDate;
    CurNoteInfo.dtEventStart = n.dtEventStart;
    CurNoteInfo.dtEventEnd = n.dtEventEnd;
  }
  return 1;
}
