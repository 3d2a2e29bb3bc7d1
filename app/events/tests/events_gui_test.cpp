// Events in the main window, in-process under Wine: the event dialog (its
// controls, edge cases and failure texts), the reminders window and its
// buttons, the reminder messages with the power state and the sound, the
// event and power-off timers, the calendar against the portable calendar
// model, the event panel, and the program's entries in the device layer's
// notification database after each scheduling. A fixed (fake) clock: a
// Wednesday, 13 March 2024, 10:00.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <functional>
#include <string>
#include <vector>

#include "app/events/calendar_model.h"
#include "app/events/events_ui.h"
#include "app/events/scheduler.h"
#include "app/events/tests/events_gui_support.h"
#include "app/shell/file_locations.h"
#include "app/shell/settings_state.h"
#include "app/shell/shell_state.h"
#include "app/shell/tests/gui_support.h"
#include "app/tree/item_list.h"
#include "app/tree/pane_layout.h"
#include "app/tree/preview_pane.h"
#include "app/tree/tests/tree_gui_support.h"
#include "platform/ce/ce_power.h"
#include "platform/oledate.h"
#include "res/resource.h"
#include "store/busy_state.h"

namespace {

const double kNow = At(2024, 3, 13, 10, 0);  // a Wednesday
const double kToday = Day(2024, 3, 13);
const double kMs = 1.0 / 86400000;
const EventRule kOnce{};
const EventRule kWednesdays{REPEAT_WEEKLY, 0, 1 << 3, 0, 0};

using Strings = std::vector<std::string>;

std::string U8(const std::wstring &w) { return WideToUtf8(w.c_str(), w.size()); }
std::string Text(HWND dlg, int id) { return U8(ControlText(GetDlgItem(dlg, id))); }

// Controls used as a user would: a list entry chosen, a tab chosen, a field
// typed into and left, an up-down arrow clicked.
void Choose(HWND dlg, int id, int index) {
  HWND c = GetDlgItem(dlg, id);
  SendMessageW(c, CB_SETCURSEL, index, 0);
  SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), (LPARAM)c);
}
void ChooseTab(HWND dlg, int tab) {
  HWND tabs = GetDlgItem(dlg, IDC_EV_TABS);
  SendMessageW(tabs, TCM_SETCURSEL, tab, 0);
  NMHDR nm = {tabs, IDC_EV_TABS, (UINT)TCN_SELCHANGE};
  SendMessageW(dlg, WM_NOTIFY, IDC_EV_TABS, (LPARAM)&nm);
}
void Type(HWND dlg, int id, const wchar_t *text) {
  SetFocus(GetDlgItem(dlg, id));
  SetDlgItemTextW(dlg, id, text);
  SetFocus(GetDlgItem(dlg, IDC_EV_ALL_DAY));
}
void Arrow(HWND dlg, int id, bool up) {
  HWND c = GetDlgItem(dlg, id);
  RECT rc;
  GetClientRect(c, &rc);
  LPARAM at = MAKELPARAM(rc.right / 2, up ? 2 : rc.bottom - 3);
  SendMessageW(c, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(c, WM_LBUTTONUP, 0, at);
}
void Click(HWND dlg, int id) { SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dlg, id)); }
bool IsChecked(HWND dlg, int id) { return IsDlgButtonChecked(dlg, id) == BST_CHECKED; }
bool Shown(HWND dlg, int id) { return IsWindowVisible(GetDlgItem(dlg, id)) != FALSE; }

// Every visible control lies inside the client area, and OK and Cancel
// (or the window's buttons) overlap no other visible control.
std::string LayoutProblems(HWND dlg, std::initializer_list<int> buttons) {
  RECT client;
  GetClientRect(dlg, &client);
  std::string problems;
  for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!IsWindowVisible(c)) continue;
    RECT r = ChildRect(c);
    wchar_t cls[32];
    GetClassNameW(c, cls, 32);
    bool combo = wcscmp(cls, L"ComboBox") == 0;  // its rectangle holds the dropped list
    if (r.left < 0 || r.top < 0 || r.right > client.right || (!combo && r.bottom > client.bottom))
      problems += "control " + std::to_string(GetDlgCtrlID(c)) + " outside; ";
    for (int b : buttons) {
      HWND button = GetDlgItem(dlg, b);
      if (button == c || !IsWindowVisible(button)) continue;
      RECT rb = ChildRect(button), x;
      if (combo) r.bottom = r.top + 24;
      if (IntersectRect(&x, &rb, &r)) problems += "button " + std::to_string(b) + " over " + std::to_string(GetDlgCtrlID(c)) + "; ";
    }
  }
  return problems;
}

std::vector<std::string> ListTitles(const ItemList &l) {
  std::vector<std::string> out;
  for (int row = 0;; row++) {
    const ItemSummary *item = ItemAtRow(&l, row);
    if (!item) break;
    out.push_back(WideToUtf8(item->szTitle, WideLenBounded(item->szTitle, kTitleChars)));
  }
  return out;
}

int CountWindowsTitled(const wchar_t *title) {
  struct Ctx {
    const wchar_t *title;
    int n;
  } ctx = {title, 0};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND w, LPARAM p) -> BOOL {
        auto *c = (Ctx *)p;
        wchar_t text[64] = {};
        GetWindowTextW(w, text, 64);
        if (IsWindowVisible(w) && wcscmp(text, c->title) == 0) c->n++;
        return TRUE;
      },
      (LPARAM)&ctx);
  return ctx.n;
}

std::vector<std::wstring> g_Played;
bool RecordSound(const WideChar *path) {
  g_Played.push_back(path);
  return true;
}

class EventsGui : public ::testing::Test {
 protected:
  void SetUp() override {
    ClockSetFake(kNow, GetTickCount());
    main = StartMainWindow();
    ASSERT_TRUE(main) << home.rec.Errors();
    ASSERT_TRUE(IsDatabaseOpen(&WorkDb));
    folder = PutFolder(kRootFolderID, "Plans");
    home.rec.Clear();
    g_Played.clear();
    savedPlay = PlayReminderSound;
    PlayReminderSound = RecordSound;
  }
  void TearDown() override {
    PlayReminderSound = savedPlay;
    Settings.dwFirstWeekday = 0;
  }
  void Command(UINT id) { SendMessageW(main, WM_COMMAND, id, 0); }
  void SetNow(double now) { ClockSetFake(now, GetTickCount()); }
  // The event dialog on `id` (selected alone in its folder), run by `step`.
  void WithEventDialog(uint32_t id, DialogStep step) {
    FillItemsList(ReadRec(id).dwParentID);
    SelectRows({id});
    ScriptDialogs({step});
    Command(IDM_ATTR_EVENT);
    EXPECT_EQ(PendingDialogSteps(), 0u) << "the event dialog did not open";
  }
  // A stale entry of the program's own file, as an earlier run could leave.
  void PlantStaleEntry() {
    CE_NOTIFICATION_TRIGGER t = {sizeof t, CNT_TIME, 0, const_cast<WCHAR *>(FileLocations.szProgramPath.c_str()),
                                 const_cast<WCHAR *>(L"showreminder")};
    GetLocalTime(&t.stStartTime);
    t.stStartTime.wYear = 2030;
    t.stEndTime = t.stStartTime;
    ASSERT_TRUE(CeSetUserNotificationEx(nullptr, &t, nullptr));
  }
  bool HasStaleEntry() {
    for (const CeNotificationEntry &e : ProgramEntries())
      if (e.stStart.wYear == 2030) return true;
    return false;
  }

  ProgramHome home;
  HWND main = nullptr;
  uint32_t folder = 0;
  bool (*savedPlay)(const WideChar *) = nullptr;
};

// ---------------------------------------------------------------------------
// The event dialog

TEST_F(EventsGui, NewEventConfirmedUnchangedIsAOnceEventTodayWithItsReminder) {
  uint32_t id = PutNote(folder, "Dentist");
  WithEventDialog(id, [&](HWND dlg) {
    wchar_t caption[32];
    GetWindowTextW(dlg, caption, 32);
    EXPECT_STREQ(caption, L"Set Event");
    EXPECT_EQ(Text(dlg, IDC_EV_TITLE), "Dentist");
    // Once, today, 00:00 to 23:59, a reminder 15 minutes before.
    EXPECT_EQ(SendDlgItemMessageW(dlg, IDC_EV_TABS, TCM_GETCURSEL, 0, 0), 0);
    EXPECT_TRUE(Shown(dlg, IDC_EV_DATE));
    EXPECT_FALSE(Shown(dlg, IDC_EV_YEARLY_DAY));
    EXPECT_FALSE(Shown(dlg, IDC_EV_SUN));
    SYSTEMTIME st = {};
    SendDlgItemMessageW(dlg, IDC_EV_DATE, DTM_GETSYSTEMTIME, 0, (LPARAM)&st);
    EXPECT_EQ(st.wYear * 10000 + st.wMonth * 100 + st.wDay, 20240313);
    EXPECT_EQ(Text(dlg, IDC_EV_DATE), "13/03/2024");  // the date picture of the settings
    Strings times = {Text(dlg, IDC_EV_FROM_HOUR), Text(dlg, IDC_EV_FROM_MINUTE), Text(dlg, IDC_EV_TO_HOUR),
                     Text(dlg, IDC_EV_TO_MINUTE)};
    EXPECT_EQ(times, (Strings{"00", "00", "23", "59"}));
    EXPECT_EQ(Text(dlg, IDC_EV_COUNT), "15");
    EXPECT_EQ(U8(SelectedText(GetDlgItem(dlg, IDC_EV_UNIT))), "Min");
    EXPECT_TRUE(IsChecked(dlg, IDC_EV_REMIND));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, IDC_EV_REMOVE)));  // no event yet
    EXPECT_TRUE(IsChecked(dlg, IDC_EV_YEARLY_BYDAY));
    EXPECT_TRUE(IsChecked(dlg, IDC_EV_MONTHLY_BYDAY));
    EXPECT_EQ(SendDlgItemMessageW(dlg, IDC_EV_YEARLY_DAY, CB_GETCOUNT, 0, 0), 32);
    Click(dlg, IDOK);
  });
  ItemRecord r = ReadRec(id);
  EXPECT_EQ(r.dwAttributes & (ATTR_EVENT | ATTR_REMINDER), (uint32_t)(ATTR_EVENT | ATTR_REMINDER));
  EXPECT_EQ(r.dtEventDate, kToday);
  EXPECT_EQ(r.dtEventStart, 0.0);
  EXPECT_DOUBLE_EQ(r.dtEventEnd, TimeOfDay(23, 59));
  EXPECT_EQ(r.wRepeatType, REPEAT_ONCE);
  EXPECT_NEAR(r.dtRemindTime, kToday - 15 * kOneMinute, kMs);  // 23:45 yesterday
  EXPECT_EQ(r.wSyncState, 0x0101);                             // changed for both partners
  EXPECT_EQ(ReadRec(folder).wSyncState, 0x0303);               // its folder holds a change
  // Past already: no entry, but listed among the due reminders.
  EXPECT_TRUE(ProgramEntries().empty());
  std::vector<ItemSummary> due;
  FillDueReminders(&WorkDb, &due);
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].dwID, id);
  // The row, the preview and its event panel follow.
  EXPECT_EQ(FindItem(&MainList, id)->dwAttributes, r.dwAttributes);
  EXPECT_TRUE(PaneLayout.bPanelShown);
  EXPECT_TRUE(IsWindowVisible(Panes.hEventPanel));
  EXPECT_TRUE(home.rec.errors.empty()) << home.rec.Errors();
}

// Rules confirmed on given days: what is stored, or the refusal (the
// dialog then stays open and is cancelled, writing nothing).
TEST_F(EventsGui, RulesAndRefusalsOfTheDialog) {
  struct Case {
    const char *what;
    double now;
    std::function<void(HWND)> set;
    const char *error;  // nullptr: saved
    double date;
    uint16_t kind, form, day, month, ordinal;
  } cases[] = {
      {"monthly on the last day, on 31 January", At(2024, 1, 31, 12, 0),
       [](HWND d) {
         ChooseTab(d, 2);
         Choose(d, IDC_EV_MONTHLY_DAY, 31);  // "Last"
       },
       nullptr, Day(2024, 1, 31), REPEAT_MONTHLY, FORM_DAY_NUMBER, 32, 0, 0},
      {"weekly on today only, after its end", At(2024, 3, 13, 18, 0),
       [](HWND d) {
         ChooseTab(d, 3);
         SendDlgItemMessageW(d, IDC_EV_WED, BM_SETCHECK, BST_CHECKED, 0);
         Type(d, IDC_EV_FROM_HOUR, L"9");
         Type(d, IDC_EV_TO_HOUR, L"10");
         Type(d, IDC_EV_TO_MINUTE, L"0");
       },
       nullptr, Day(2024, 3, 20), REPEAT_WEEKLY, 0, 1 << 3, 0, 0},
      {"yearly, last Friday of March (a list entry checks its radio)", kNow,
       [](HWND d) {
         ChooseTab(d, 1);
         Choose(d, IDC_EV_YEARLY_ORDINAL, 4);
         Choose(d, IDC_EV_YEARLY_WEEKDAY, 5);
         Choose(d, IDC_EV_YEARLY_ORDMONTH, 2);
         EXPECT_TRUE(IsChecked(d, IDC_EV_YEARLY_BYORD));
         EXPECT_FALSE(IsChecked(d, IDC_EV_YEARLY_BYDAY));
       },
       nullptr, Day(2024, 3, 29), REPEAT_YEARLY, FORM_ORDINAL_WEEKDAY, 6, 3, 5},
      {"yearly on 31 April", kNow,
       [](HWND d) {
         ChooseTab(d, 1);
         Choose(d, IDC_EV_YEARLY_DAY, 30);
         Choose(d, IDC_EV_YEARLY_MONTH, 3);
       },
       "Invalid date!"},
      {"the end before the start", kNow,
       [](HWND d) {
         Type(d, IDC_EV_FROM_HOUR, L"10");
         Type(d, IDC_EV_TO_HOUR, L"9");
       },
       "Bad time settings!"},
      {"weekly without a day", kNow, [](HWND d) { ChooseTab(d, 3); }, "Select at least one weekday!"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetNow(c.now);
    uint32_t id = PutNote(folder, c.what);
    home.rec.Clear();
    bool stayedOpen = false;
    WithEventDialog(id, [&](HWND dlg) {
      c.set(dlg);
      Click(dlg, IDOK);
      stayedOpen = IsWindow(dlg) && IsWindowVisible(dlg);
      if (stayedOpen) Click(dlg, IDCANCEL);
    });
    ItemRecord r = ReadRec(id);
    if (c.error) {
      EXPECT_EQ(home.rec.Errors(), c.error);
      EXPECT_TRUE(stayedOpen);
      EXPECT_EQ(r.dwAttributes & ATTR_EVENT, 0u);
      EXPECT_EQ(r.wSyncState, 0x0202);
      continue;
    }
    EXPECT_TRUE(home.rec.errors.empty()) << home.rec.Errors();
    EXPECT_EQ(r.dtEventDate, c.date);
    EXPECT_EQ(r.wRepeatType, c.kind);
    EXPECT_EQ(r.wRepeatForm, c.form);
    EXPECT_EQ(r.wRepeatDay, c.day);
    EXPECT_EQ(r.wRepeatMonth, c.month);
    EXPECT_EQ(r.wRepeatOrdinal, c.ordinal);
  }
}

TEST_F(EventsGui, FieldsArrowsAndUnitsKeepTheirLimits) {
  // An item with a yearly event (2nd Tuesday of May), 08:30 to 09:15, a
  // reminder 2 hours before: the dialog opens on it.
  TestEvent e;
  e.date = Day(2024, 5, 14);
  e.start = TimeOfDay(8, 30);
  e.end = TimeOfDay(9, 15);
  e.rule = EventRule{REPEAT_YEARLY, FORM_ORDINAL_WEEKDAY, 3, 5, 2};
  e.remind = true;
  e.count = 2;
  e.unit = REMIND_HOURS;
  uint32_t id = PutEventNote(folder, "Meeting", e);
  WithEventDialog(id, [&](HWND dlg) {
    EXPECT_EQ(SendDlgItemMessageW(dlg, IDC_EV_TABS, TCM_GETCURSEL, 0, 0), 1);
    EXPECT_TRUE(Shown(dlg, IDC_EV_YEARLY_ORDINAL));
    EXPECT_TRUE(IsChecked(dlg, IDC_EV_YEARLY_BYORD));
    EXPECT_EQ(U8(SelectedText(GetDlgItem(dlg, IDC_EV_YEARLY_ORDINAL))), "2nd");
    EXPECT_EQ(U8(SelectedText(GetDlgItem(dlg, IDC_EV_YEARLY_WEEKDAY))), "Tue");
    EXPECT_EQ(U8(SelectedText(GetDlgItem(dlg, IDC_EV_YEARLY_ORDMONTH))), "May");
    EXPECT_EQ(Text(dlg, IDC_EV_FROM_HOUR) + ":" + Text(dlg, IDC_EV_FROM_MINUTE), "08:30");
    EXPECT_EQ(Text(dlg, IDC_EV_COUNT), "2");
    EXPECT_EQ(U8(SelectedText(GetDlgItem(dlg, IDC_EV_UNIT))), "Hour(s)");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, IDC_EV_REMOVE)));

    // Tabs show their own controls.
    ChooseTab(dlg, 3);
    EXPECT_TRUE(Shown(dlg, IDC_EV_SUN) && Shown(dlg, IDC_EV_SAT));
    EXPECT_FALSE(Shown(dlg, IDC_EV_YEARLY_ORDINAL));
    ChooseTab(dlg, 2);
    EXPECT_TRUE(Shown(dlg, IDC_EV_MONTHLY_DAY_LABEL));
    Choose(dlg, IDC_EV_MONTHLY_WEEKDAY, 2);
    EXPECT_TRUE(IsChecked(dlg, IDC_EV_MONTHLY_BYORD));
    Click(dlg, IDC_EV_MONTHLY_BYDAY);
    EXPECT_TRUE(IsChecked(dlg, IDC_EV_MONTHLY_BYDAY));
    EXPECT_FALSE(IsChecked(dlg, IDC_EV_MONTHLY_BYORD));

    // A minute typed as 75 reads 59 once left; a negative hour is not
    // typed (digits only), an hour of 30 reads 23.
    Type(dlg, IDC_EV_FROM_MINUTE, L"75");
    EXPECT_EQ(Text(dlg, IDC_EV_FROM_MINUTE), "59");
    Type(dlg, IDC_EV_TO_HOUR, L"30");
    EXPECT_EQ(Text(dlg, IDC_EV_TO_HOUR), "23");
    // The hour arrows wrap 23 -> 00 and 00 -> 23; the minute field, once
    // it had the focus, is what they step.
    Arrow(dlg, IDC_EV_TO_ARROWS, true);
    EXPECT_EQ(Text(dlg, IDC_EV_TO_HOUR), "00");
    Arrow(dlg, IDC_EV_TO_ARROWS, false);
    EXPECT_EQ(Text(dlg, IDC_EV_TO_HOUR), "23");
    SetFocus(GetDlgItem(dlg, IDC_EV_TO_MINUTE));
    Arrow(dlg, IDC_EV_TO_ARROWS, true);
    EXPECT_EQ(Text(dlg, IDC_EV_TO_MINUTE), "16");
    EXPECT_EQ(Text(dlg, IDC_EV_TO_HOUR), "23");
    // "All Day".
    Click(dlg, IDC_EV_ALL_DAY);
    EXPECT_EQ(Text(dlg, IDC_EV_FROM_HOUR) + Text(dlg, IDC_EV_FROM_MINUTE) + Text(dlg, IDC_EV_TO_HOUR) +
                  Text(dlg, IDC_EV_TO_MINUTE),
              "00002359");

    // The count: 45 minutes become 30 days, 45 hours stay 45; the arrows
    // stop at the limits.
    Choose(dlg, IDC_EV_UNIT, 0);
    Type(dlg, IDC_EV_COUNT, L"45");
    Choose(dlg, IDC_EV_UNIT, 1);
    EXPECT_EQ(Text(dlg, IDC_EV_COUNT), "45");
    Choose(dlg, IDC_EV_UNIT, 2);
    EXPECT_EQ(Text(dlg, IDC_EV_COUNT), "30");
    Arrow(dlg, IDC_EV_COUNT_ARROWS, true);
    EXPECT_EQ(Text(dlg, IDC_EV_COUNT), "30");
    Arrow(dlg, IDC_EV_COUNT_ARROWS, false);
    EXPECT_EQ(Text(dlg, IDC_EV_COUNT), "29");
    Type(dlg, IDC_EV_COUNT, L"0");
    EXPECT_EQ(Text(dlg, IDC_EV_COUNT), "1");
    Arrow(dlg, IDC_EV_COUNT_ARROWS, false);
    EXPECT_EQ(Text(dlg, IDC_EV_COUNT), "1");
    Click(dlg, IDCANCEL);
  });
  // Cancel wrote nothing.
  ItemRecord r = ReadRec(id);
  EXPECT_EQ(r.dtEventStart, e.start);
  EXPECT_EQ(r.wRemindUnit, REMIND_HOURS);
  EXPECT_EQ(r.wSyncState, 0x0202);
}

TEST_F(EventsGui, RemovingAnEventAsksAndReschedulesOnlyWithAReminder) {
  TestEvent plain;
  plain.date = Day(2024, 3, 20);
  uint32_t a = PutEventNote(folder, "No reminder", plain);
  TestEvent reminded = plain;
  reminded.remind = true;
  uint32_t b = PutEventNote(folder, "With reminder", reminded);
  PlantStaleEntry();
  // No keeps the dialog open; Yes removes.
  home.rec.answers = {kAnswerNo, kAnswerYes};
  WithEventDialog(a, [&](HWND dlg) {
    SendDlgItemMessageW(dlg, IDC_EV_REMOVE, BM_SETCHECK, BST_CHECKED, 0);
    Click(dlg, IDOK);
    EXPECT_TRUE(IsWindowVisible(dlg));
    Click(dlg, IDOK);
  });
  ASSERT_EQ(home.rec.questions.size(), 2u);
  EXPECT_EQ(home.rec.questions[0].text, "Remove event attribute?");
  ItemRecord r = ReadRec(a);
  EXPECT_EQ(r.dwAttributes & (ATTR_EVENT | ATTR_REMINDER), 0u);
  EXPECT_EQ(r.dtEventDate, 0.0);
  EXPECT_EQ(r.wSyncState, 0x0101);
  EXPECT_TRUE(HasStaleEntry());  // no rescheduling for an event without a reminder
  EXPECT_FALSE(PaneLayout.bPanelShown);
  home.rec.answers = {kAnswerYes};
  WithEventDialog(b, [&](HWND dlg) {
    SendDlgItemMessageW(dlg, IDC_EV_REMOVE, BM_SETCHECK, BST_CHECKED, 0);
    Click(dlg, IDOK);
  });
  EXPECT_EQ(ReadRec(b).dtRemindTime, 0.0);
  EXPECT_FALSE(HasStaleEntry());  // rescheduled: the program's old entries are gone
  EXPECT_TRUE(ProgramEntries().empty());
}

TEST_F(EventsGui, EventDialogLayoutInBothOrientations) {
  uint32_t id = PutNote(folder, "A rather long title for the label of the dialog");
  for (bool landscape : {false, true}) {
    SCOPED_TRACE(landscape ? "landscape" : "portrait");
    WithEventDialog(id, [&](HWND dlg) {
      SetDeviceOrientation(landscape);
      Pump(50);
      RECT rc;
      GetClientRect(dlg, &rc);
      EXPECT_EQ(rc.right > rc.bottom, landscape);
      for (int tab = 0; tab < 4; tab++) {
        ChooseTab(dlg, tab);
        EXPECT_EQ(LayoutProblems(dlg, {IDOK, IDCANCEL}), "") << "tab " << tab;
      }
      RECT ok = ChildRect(GetDlgItem(dlg, IDOK)), cancel = ChildRect(GetDlgItem(dlg, IDCANCEL));
      if (landscape) {
        EXPECT_LT(ok.bottom, cancel.top + 1);  // OK above Cancel at the right edge
        EXPECT_EQ(ok.left, cancel.left);
      } else {
        EXPECT_EQ(ok.top, cancel.top);  // side by side at the bottom right
        EXPECT_LT(ok.right, cancel.left + 1);
      }
      // The title beside the tabs in landscape, above them in portrait.
      RECT title = ChildRect(GetDlgItem(dlg, IDC_EV_TITLE)), tabs = ChildRect(GetDlgItem(dlg, IDC_EV_TABS));
      EXPECT_EQ(landscape, title.left >= tabs.right);
      Click(dlg, IDCANCEL);
    });
  }
  SetDeviceOrientation(false);
}

// ---------------------------------------------------------------------------
// Scheduling: the program's entries in the layer

TEST_F(EventsGui, EachSchedulingLeavesAtMostOneEntryOrTwoWhenTheyCoincide) {
  EXPECT_TRUE(ProgramEntries().empty());  // nothing pending at start
  EXPECT_FALSE(KillTimer(main, IDT_EVENT_DUE));

  TestEvent soon;
  soon.date = kToday;
  soon.start = TimeOfDay(12, 0);
  soon.remind = true;
  soon.remindTime = kNow + 10 * kOneMinute;
  uint32_t a = PutEventNote(folder, "Ten minutes", soon);
  RecalcReminders();
  std::vector<CeNotificationEntry> entries = ProgramEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].szArguments, L"showreminder");
  EXPECT_NEAR(EntryMoment(entries[0]), soon.remindTime + 0.5 * kOneSecond, 2 * kMs);
  EXPECT_EQ(entries[0].dwType, (DWORD)CNT_TIME);

  // A reminder 5 seconds ahead is registered 12 seconds ahead.
  soon.remindTime = kNow + 5 * kOneSecond;
  ASSERT_TRUE(PutEvent(a, soon));
  RecalcReminders();
  entries = ProgramEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NEAR(EntryMoment(entries[0]), kNow + 12 * kOneSecond, 2 * kMs);

  // A repeating event with a reminder whose end comes first: only its
  // "recalcreminder" entry. When both moments coincide: both.
  TestEvent weekly;
  weekly.date = kToday;
  weekly.start = TimeOfDay(9, 0);
  weekly.end = TimeOfDay(10, 30);
  weekly.rule = kWednesdays;
  weekly.remind = true;
  weekly.reminded = true;
  uint32_t w = PutEventNote(folder, "Weekly", weekly);
  soon.remindTime = kToday + TimeOfDay(10, 30) + kOneSecond;  // the weekly end, plus a second
  ASSERT_TRUE(PutEvent(a, soon));
  weekly.remindTime = Day(2024, 3, 20) + weekly.start - 15 * kOneMinute;
  ASSERT_TRUE(PutEvent(w, weekly));
  RecalcReminders();
  entries = ProgramEntries();
  ASSERT_EQ(entries.size(), 2u);
  Strings args;
  for (const CeNotificationEntry &e : entries) args.push_back(U8(e.szArguments));
  std::sort(args.begin(), args.end());
  EXPECT_EQ(args, (Strings{"recalcreminder", "showreminder"}));
  soon.remindTime = kToday + TimeOfDay(11, 0);
  ASSERT_TRUE(PutEvent(a, soon));
  RecalcReminders();
  entries = ProgramEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].szArguments, L"recalcreminder");

  // A repeating event without a reminder runs the event timer instead.
  TestEvent daily = weekly;
  daily.remind = false;
  daily.end = TimeOfDay(10, 20);
  PutEventNote(folder, "No reminder", daily);
  RecalcReminders();
  EXPECT_NEAR(Reminders.EventTimerDue, kToday + TimeOfDay(10, 20) + kOneSecond, kMs);
  EXPECT_TRUE(KillTimer(main, IDT_EVENT_DUE));
  EXPECT_TRUE(home.rec.errors.empty()) << home.rec.Errors();
}

TEST_F(EventsGui, OptimizeRepairAndASyncReopenScheduleAgain) {
  TestEvent e;
  e.date = Day(2024, 3, 14);
  e.remind = true;
  PutEventNote(folder, "Tomorrow", e);
  for (UINT what : {(UINT)IDM_DB_OPTIMIZE, (UINT)IDM_DB_REPAIR, (UINT)WM_APP_SYNC}) {
    SCOPED_TRACE(what);
    PlantStaleEntry();
    if (what == WM_APP_SYNC)
      SendMessageW(main, WM_APP_SYNC, 0, 0);
    else
      Command(what);
    EXPECT_FALSE(HasStaleEntry());
    std::vector<CeNotificationEntry> entries = ProgramEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NEAR(EntryMoment(entries[0]), e.date - 15 * kOneMinute + 0.5 * kOneSecond, 2 * kMs);
  }
  EXPECT_EQ(home.rec.Errors(), "Database does not need to be optimized!|Finish repairing database!");
}

TEST_F(EventsGui, NotificationEngineClearsAndHandlesOnlyTheProgramsEntries) {
  auto put = [](const wchar_t *app, DWORD actions) {
    CE_NOTIFICATION_TRIGGER t = {sizeof t, CNT_TIME, 0, const_cast<WCHAR *>(app), const_cast<WCHAR *>(L"x")};
    GetLocalTime(&t.stStartTime);
    t.stStartTime.wYear = 2031;
    t.stEndTime = t.stStartTime;
    CE_USER_NOTIFICATION u = {actions};
    return CeSetUserNotificationEx(nullptr, &t, &u);
  };
  std::wstring self = FileLocations.szProgramPath.c_str(), upper = self;
  for (wchar_t &c : upper) c = towupper(c);
  HANDLE mine = put(self.c_str(), 0), mineUpper = put(upper.c_str(), 0), other = put(L"C:\\other.exe", 0);
  ASSERT_TRUE(mine && mineUpper && other);
  EXPECT_EQ(SystemNotificationEngine(1), 1);
  std::vector<CeNotificationEntry> left = CeListNotificationEntries();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].szApplication, L"C:\\other.exe");
  // Mode 3: the program's fired entries are handled; others stay.
  HANDLE fired = put(self.c_str(), PUN_SOUND), otherFired = put(L"C:\\other.exe", PUN_SOUND);
  ASSERT_TRUE(CeTakeFiredNotification((DWORD)(ULONG_PTR)fired));
  ASSERT_TRUE(CeTakeFiredNotification((DWORD)(ULONG_PTR)otherFired));
  EXPECT_NE(SystemNotificationEngine(3), 0);
  EXPECT_TRUE(ProgramEntries().empty());
  EXPECT_EQ(CeListNotificationEntries().size(), 2u);
  EXPECT_TRUE(home.rec.errors.empty()) << home.rec.Errors();
}

// ---------------------------------------------------------------------------
// Reminder messages, the reminders window and the timers

TEST_F(EventsGui, ShowReminderPlaysWakesListsAndRefillsTheOpenWindow) {
  TestEvent e;
  e.date = kToday;
  e.start = TimeOfDay(10, 10);
  e.remind = true;  // due at 09:55
  uint32_t first = PutEventNote(folder, "Standup", e);
  e.start = TimeOfDay(9, 50);  // due at 09:35
  uint32_t earlier = PutEventNote(folder, "Coffee", e);
  e.start = TimeOfDay(12, 0);
  uint32_t later = PutEventNote(folder, "Lunch", e);  // due at 11:45: not yet
  ASSERT_EQ(SetSystemPowerState(L"off", 0, 0), (DWORD)ERROR_SUCCESS);
  PlantStaleEntry();
  int windows = 0;
  size_t rowsBefore = 0, rowsAfter = 0;
  std::string titleLabel;
  ScriptDialogs({[&](HWND dlg) {
    windows = CountWindowsTitled(L"Velmorin Reminders");
    rowsBefore = RemindersList.Chain.dwCount;
    EXPECT_EQ(ListTitles(RemindersList), (Strings{"Standup", "Coffee"}));  // latest first
    titleLabel = Text(dlg, IDC_REM_TITLE);
    EXPECT_TRUE(MainWnd.bPowerOffPending);
    DWORD flags = 0;
    GetSystemPowerState(nullptr, 0, &flags);
    EXPECT_EQ(flags, (DWORD)POWER_STATE_ON);
    // A second "showreminder" while the window is open refills it.
    SetNow(At(2024, 3, 13, 11, 50));
    PostMessageW(main, WM_APP_SHOWREMINDER, 0, 0);
    Pump(300);
    rowsAfter = RemindersList.Chain.dwCount;
    EXPECT_EQ(CountWindowsTitled(L"Velmorin Reminders"), 1);
    EXPECT_EQ(ListTitles(RemindersList), (Strings{"Lunch", "Standup", "Coffee"}));
    Click(dlg, IDCANCEL);
  }});
  PostMessageW(main, WM_APP_SHOWREMINDER, 0, 0);
  Pump(500);
  EXPECT_EQ(PendingDialogSteps(), 0u) << "no reminders window";
  EXPECT_EQ(windows, 1);
  EXPECT_EQ(rowsBefore, 2u);
  EXPECT_EQ(rowsAfter, 3u);
  EXPECT_EQ(titleLabel, "Standup");
  ASSERT_EQ(g_Played.size(), 2u);
  EXPECT_EQ(g_Played[0], (home.Home() + L"wav\\bird1.wav").c_str());
  // Close answered: the device stays on, the schedule was redone, the
  // window is forgotten.
  EXPECT_FALSE(MainWnd.bPowerOffPending);
  EXPECT_FALSE(HasStaleEntry());
  EXPECT_EQ(RemindersWindowHandle(), nullptr);
  (void)first, (void)earlier, (void)later;
}

TEST_F(EventsGui, PowerStatesDecideWhetherTheDeviceGoesOffAgain) {
  TestEvent e;
  e.date = kToday;
  e.remind = true;
  PutEventNote(folder, "Due", e);
  struct Case {
    const char *state;  // nullptr: no flags at all
    bool wakes;
  } cases[] = {{"off", true}, {"passwordlocked", true}, {nullptr, true}, {"on", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.state ? c.state : "no flags");
    if (c.state)
      SetSystemPowerState(std::wstring(c.state, c.state + strlen(c.state)).c_str(), 0, 0);
    else
      RegistrySetDword(CE_LAYER_KEY, CE_POWER_STATE_VALUE, 0);
    DWORD afterTimer = 0;
    bool pending = false;
    ScriptDialogs({[&](HWND dlg) {
      pending = MainWnd.bPowerOffPending;
      // Nobody answers within 30 seconds: the power-off timer fires.
      SendMessageW(main, WM_TIMER, IDT_POWER_OFF, 0);
      GetSystemPowerState(nullptr, 0, &afterTimer);
      Click(dlg, IDCANCEL);
    }});
    PostMessageW(main, WM_APP_SHOWREMINDER, 0, 0);
    Pump(500);
    EXPECT_EQ(PendingDialogSteps(), 0u);
    EXPECT_EQ(pending, c.wakes);
    EXPECT_EQ(afterTimer, (DWORD)(c.wakes ? POWER_STATE_OFF : POWER_STATE_ON));
  }
  // While busy, or with a user who answers: nothing is switched off.
  SetSystemPowerState(L"off", 0, 0);
  DatabaseBusy = true;
  PostMessageW(main, WM_APP_SHOWREMINDER, 0, 0);
  Pump(300);
  DatabaseBusy = false;
  EXPECT_FALSE(MainWnd.bPowerOffPending);
  EXPECT_EQ(CountWindowsTitled(L"Velmorin Reminders"), 0);
}

TEST_F(EventsGui, RemindersWindowButtons) {
  TestEvent e;
  e.date = kToday;
  e.remind = true;
  const char *titles[] = {"One", "Two", "Three"};
  std::vector<uint32_t> ids;
  for (int i = 0; i < 3; i++) {
    e.start = TimeOfDay(9, i * 10);  // due at 08:45, 08:55, 09:05
    ids.push_back(PutEventNote(folder, titles[i], e));
  }
  // Finish, then Finish All answered No and Yes; the labels follow.
  home.rec.answers = {kAnswerNo, kAnswerYes};
  ScriptDialogs({[&](HWND dlg) {
    EXPECT_EQ(ListTitles(RemindersList), (Strings{"Three", "Two", "One"}));
    EXPECT_EQ(Text(dlg, IDC_REM_TITLE), "Three");
    EXPECT_EQ(Text(dlg, IDC_REM_START), "13/03/2024, 09:20");
    EXPECT_EQ(Text(dlg, IDC_REM_LEFT), "going on for 40 min.");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, IDC_REM_FINISH)));
    Click(dlg, IDC_REM_FINISH);
    EXPECT_EQ(ReadRec(ids[2]).bReminded, 1);
    EXPECT_EQ(ListTitles(RemindersList), (Strings{"Two", "One"}));
    EXPECT_EQ(Text(dlg, IDC_REM_TITLE), "Title:");
    EXPECT_EQ(Text(dlg, IDC_REM_START), "Start:");
    EXPECT_EQ(Text(dlg, IDC_REM_LEFT), "Time left:");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, IDC_REM_FINISH)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, IDOK)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, IDC_REM_FINISH_ALL)));
    Click(dlg, IDC_REM_FINISH_ALL);  // No
    EXPECT_EQ(RemindersList.Chain.dwCount, 2u);
    Click(dlg, IDC_REM_FINISH_ALL);  // Yes
    EXPECT_EQ(RemindersList.Chain.dwCount, 0u);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, IDC_REM_FINISH_ALL)));
    Click(dlg, IDCANCEL);
  }});
  Command(IDM_REMINDERS);
  EXPECT_EQ(PendingDialogSteps(), 0u);
  ASSERT_EQ(home.rec.questions.size(), 2u);
  EXPECT_EQ(home.rec.questions[0].text, "Finish all events?");
  for (uint32_t id : ids) EXPECT_EQ(ReadRec(id).bReminded, 1) << RecTitle(id);

  // "Finish" on the last row disables "Finish All"; Jump shows the item.
  e.start = TimeOfDay(9, 50);
  uint32_t last = PutEventNote(folder, "Last", e);
  uint32_t jumpTo = 0;
  FillItemsList(kRootFolderID);
  ScriptDialogs({[&](HWND dlg) {
    ASSERT_EQ(ListTitles(RemindersList), Strings{"Last"});
    Click(dlg, IDC_REM_FINISH);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, IDC_REM_FINISH_ALL)));
    Click(dlg, IDCANCEL);
  }});
  Command(IDC_REMINDERS);
  EXPECT_EQ(ReadRec(last).bReminded, 1);
  e.start = TimeOfDay(10, 5);
  jumpTo = PutEventNote(folder, "Jump here", e);
  ScriptDialogs({[&](HWND dlg) {
    ASSERT_EQ(ListTitles(RemindersList), Strings{"Jump here"});
    Click(dlg, IDOK);
  }});
  Command(IDM_REMINDERS);
  EXPECT_EQ(Tree.dwCurFolder, folder);
  EXPECT_EQ(MainList.dwCurID, jumpTo);
  EXPECT_EQ(ReadRec(jumpTo).bReminded, 0);  // Jump finishes nothing
}

TEST_F(EventsGui, RemindersWindowLayoutInBothOrientations) {
  for (bool landscape : {false, true}) {
    SCOPED_TRACE(landscape ? "landscape" : "portrait");
    ScriptDialogs({[&](HWND dlg) {
      SetDeviceOrientation(landscape);
      Pump(50);
      RECT rc;
      GetClientRect(dlg, &rc);
      const int W = rc.right, H = rc.bottom;
      EXPECT_EQ(W > H, landscape);
      int y = 4;
      for (int id : {IDC_REM_TITLE, IDC_REM_START, IDC_REM_LEFT}) {
        RECT r = ChildRect(GetDlgItem(dlg, id));
        EXPECT_EQ(r.left, 8);
        EXPECT_EQ(r.top, y);
        EXPECT_EQ(r.right - r.left, W - 16);
        y += 23;
      }
      const int buttonsY = H - (landscape ? 52 : 60);
      RECT list = ChildRect(GetDlgItem(dlg, IDC_REM_LIST));
      EXPECT_EQ(list.top, 73);
      EXPECT_EQ(list.right - list.left, W);
      EXPECT_EQ(list.bottom, buttonsY - 8);
      int x = 8;
      int widths[4] = {58, 58, 68, 58}, gap = 10;
      if (!landscape) widths[0] = 50, widths[1] = 50, widths[2] = 60, widths[3] = 50, gap = 5;
      int i = 0;
      for (int id : {IDOK, IDC_REM_FINISH, IDC_REM_FINISH_ALL, IDCANCEL}) {
        RECT r = ChildRect(GetDlgItem(dlg, id));
        EXPECT_EQ(r.left, x) << id;
        EXPECT_EQ(r.top, buttonsY) << id;
        EXPECT_EQ(r.right - r.left, widths[i]) << id;
        x += widths[i++] + gap;
      }
      EXPECT_EQ(LayoutProblems(dlg, {IDOK, IDCANCEL}), "");
      Click(dlg, IDCANCEL);
    }});
    Command(IDM_REMINDERS);
    EXPECT_EQ(PendingDialogSteps(), 0u);
  }
  SetDeviceOrientation(false);
}

TEST_F(EventsGui, RecalcReminderAndTheEventTimerRollRepeatingEventsForward) {
  // With a reminder: its end comes first, so "recalcreminder" is registered.
  TestEvent w;
  w.date = kToday;
  w.start = TimeOfDay(9, 0);
  w.end = TimeOfDay(10, 30);
  w.rule = kWednesdays;
  w.remind = true;
  w.reminded = true;
  uint32_t withReminder = PutEventNote(folder, "Weekly with reminder", w);
  // Without: the event timer moves it.
  TestEvent t = w;
  t.remind = false;
  t.end = TimeOfDay(10, 20);
  uint32_t withoutReminder = PutEventNote(folder, "Weekly without", t);
  RecalcReminders();
  ASSERT_EQ(ProgramEntries().size(), 1u);
  EXPECT_EQ(ProgramEntries()[0].szArguments, L"recalcreminder");

  // The note with the reminder is loaded: its event panel shows.
  FillItemsList(folder);
  SelectRows({withReminder});
  ASSERT_TRUE(PaneLayout.bPanelShown);
  SetNow(At(2024, 3, 13, 10, 31));
  SetActiveWindow(main);
  SendMessageW(main, WM_TIMER, IDT_EVENT_DUE, 0);
  EXPECT_EQ(ReadRec(withoutReminder).dtEventDate, Day(2024, 3, 20));
  EXPECT_EQ(FindItem(&MainList, withoutReminder)->dtEventDate, Day(2024, 3, 20));  // the list reloaded
  EXPECT_EQ(MainList.dwCurID, withReminder);                                       // keeping its item
  // The timer's scheduling rolled the other one too; the message brings
  // its new date into the panel and registers the next reminder.
  PostMessageW(main, WM_APP_RECALCREMINDER, 0, 0);
  Pump(200);
  ItemRecord r = ReadRec(withReminder);
  EXPECT_EQ(r.dtEventDate, Day(2024, 3, 20));
  EXPECT_EQ(r.bReminded, 0);
  EXPECT_EQ(CurNoteInfo.dtEventDate, Day(2024, 3, 20));
  std::vector<CeNotificationEntry> entries = ProgramEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].szArguments, L"showreminder");
  EXPECT_NEAR(EntryMoment(entries[0]), Day(2024, 3, 20) + TimeOfDay(8, 45) + 0.5 * kOneSecond, 2 * kMs);
  EXPECT_TRUE(home.rec.errors.empty()) << home.rec.Errors();
}

// ---------------------------------------------------------------------------
// The calendar

// What the calendar shows for `day` must be what the calendar model gives.
void ExpectShownIsTheModel(double day) {
  bool taken = false;
  const CalendarDay &shown = CalendarShownDay(&taken);
  CalendarDay model;
  ASSERT_TRUE(FillCalendarDay(&WorkDb, day, &model));
  EXPECT_TRUE(taken) << "the month calendar refused the bold days";
  EXPECT_EQ(shown.dtDay, day);
  EXPECT_EQ(shown.dtGridStart, model.dtGridStart);
  for (int i = 0; i < 3; i++) EXPECT_EQ(shown.adwBoldDays[i], model.adwBoldDays[i]) << "month " << i;
  Strings expected;
  for (const ItemSummary &i : model.Items) expected.push_back(WideToUtf8(i.szTitle, WideLenBounded(i.szTitle, kTitleChars)));
  EXPECT_EQ(ListTitles(CalendarList), expected);
}

void SelectDay(HWND dlg, double day) {
  HWND month = GetDlgItem(dlg, IDC_CAL_MONTH);
  LocalTime t;
  OleDateToLocal(day, &t);
  NMSELCHANGE sc = {};
  sc.nmhdr = {month, IDC_CAL_MONTH, (UINT)MCN_SELCHANGE};
  sc.stSelStart.wYear = (WORD)t.wYear, sc.stSelStart.wMonth = (WORD)t.wMonth, sc.stSelStart.wDay = (WORD)t.wDay;
  sc.stSelEnd = sc.stSelStart;
  MonthCal_SetCurSel(month, &sc.stSelStart);
  SendMessageW(dlg, WM_NOTIFY, IDC_CAL_MONTH, (LPARAM)&sc);
}

TEST_F(EventsGui, CalendarShowsTheModelsBoldDaysAndDayLists) {
  TestEvent e;
  auto put = [&](const char *title, double date, EventRule rule, double start = 0.0) {
    e.date = date;
    e.rule = rule;
    e.start = start;
    return PutEventNote(folder, title, e);
  };
  uint32_t dentist = put("Dentist", kToday, kOnce, TimeOfDay(16, 0));
  put("Gym", Day(2024, 3, 18), EventRule{REPEAT_WEEKLY, 0, (1 << 1) | (1 << 3), 0, 0}, TimeOfDay(7, 0));
  put("Rent", Day(2024, 3, 31), EventRule{REPEAT_MONTHLY, FORM_DAY_NUMBER, 32, 0, 0});
  put("Trip", Day(2024, 4, 2), kOnce);
  put("Old", Day(2024, 2, 26), kOnce);
  put("Payday", Day(2024, 3, 29), EventRule{REPEAT_MONTHLY, FORM_ORDINAL_WEEKDAY, 6, 0, 5});
  FillItemsList(kRootFolderID);
  ScriptDialogs({[&](HWND dlg) {
    wchar_t caption[32];
    GetWindowTextW(dlg, caption, 32);
    EXPECT_STREQ(caption, L"Calendar");
    HWND month = GetDlgItem(dlg, IDC_CAL_MONTH);
    SYSTEMTIME sel = {};
    MonthCal_GetCurSel(month, &sel);
    EXPECT_EQ(sel.wYear * 10000 + sel.wMonth * 100 + sel.wDay, 20240313);  // opens on today
    EXPECT_EQ(LOWORD(MonthCal_GetFirstDayOfWeek(month)), 6);               // Sunday
    ExpectShownIsTheModel(kToday);
    // Today's stored date lists Dentist and the later-dated Gym (Wednesday).
    EXPECT_EQ(ListTitles(CalendarList), (Strings{"Dentist", "Gym"}));  // by stored date and start
    bool taken = false;
    const CalendarDay &shown = CalendarShownDay(&taken);
    EXPECT_EQ(shown.adwBoldDays[0], 1u << 25);                                      // 26 February
    EXPECT_EQ(shown.adwBoldDays[1], (1u << 12) | (1u << 17) | (1u << 28) | (1u << 30));  // 13, 18, 29, 31
    EXPECT_EQ(shown.adwBoldDays[2], 1u << 1);                                        // 2 April
    // Other days: a stored date lists its events; a day without one lists
    // nothing even when a rule falls on it.
    for (double day : {Day(2024, 3, 31), Day(2024, 3, 18), Day(2024, 3, 20), Day(2024, 3, 30), Day(2024, 4, 2)}) {
      SelectDay(dlg, day);
      ExpectShownIsTheModel(day);
    }
    SelectDay(dlg, Day(2024, 3, 20));
    EXPECT_TRUE(ListTitles(CalendarList).empty());
    SelectDay(dlg, Day(2024, 3, 31));
    EXPECT_EQ(ListTitles(CalendarList), Strings{"Rent"});
    // A row shows its item's folder path; OK chooses it.
    SelectDay(dlg, kToday);
    SelectItem(&CalendarList, dentist, true);
    EXPECT_EQ(Text(dlg, IDC_CAL_PATH), "\\Plans");
    Click(dlg, IDOK);
  }});
  Command(IDM_CALENDAR);
  EXPECT_EQ(PendingDialogSteps(), 0u);
  EXPECT_EQ(Tree.dwCurFolder, folder);
  EXPECT_EQ(MainList.dwCurID, dentist);
  EXPECT_EQ(Calendar.dtSelectedDay, 0.0);  // back to none once closed

  // With Monday first, the grid starts on a Monday; Cancel jumps nowhere.
  Settings.dwFirstWeekday = 1;
  FillItemsList(kRootFolderID);
  ScriptDialogs({[&](HWND dlg) {
    EXPECT_EQ(LOWORD(MonthCal_GetFirstDayOfWeek(GetDlgItem(dlg, IDC_CAL_MONTH))), 0);
    ExpectShownIsTheModel(kToday);
    EXPECT_EQ(CalendarShownDay(nullptr).dtGridStart, Day(2024, 2, 26));
    SelectItem(&CalendarList, dentist, true);
    Click(dlg, IDCANCEL);
  }});
  Command(IDM_CALENDAR);
  EXPECT_EQ(Tree.dwCurFolder, kRootFolderID);
  EXPECT_TRUE(home.rec.errors.empty()) << home.rec.Errors();
}

TEST_F(EventsGui, FindInCalendarOpensOnTheLoadedEventsDate) {
  TestEvent e;
  e.date = Day(2024, 12, 15);
  uint32_t december = PutEventNote(folder, "December", e);
  e.date = Day(2025, 1, 2);
  PutEventNote(folder, "New year", e);
  FillItemsList(folder);
  SelectRows({december});
  ASSERT_TRUE(PaneLayout.bPanelShown);
  double opened = 0;
  ScriptDialogs({[&](HWND dlg) {
    SYSTEMTIME sel = {};
    MonthCal_GetCurSel(GetDlgItem(dlg, IDC_CAL_MONTH), &sel);
    opened = Day(sel.wYear, sel.wMonth, sel.wDay);
    ExpectShownIsTheModel(Day(2024, 12, 15));
    // In December, a January day with an event is bold among the trailing days.
    EXPECT_EQ(CalendarShownDay(nullptr).adwBoldDays[2], 1u << 1);
    Click(dlg, IDCANCEL);
  }});
  Command(IDM_FIND_IN_CALENDAR);
  EXPECT_EQ(PendingDialogSteps(), 0u);
  EXPECT_EQ(opened, Day(2024, 12, 15));
  EXPECT_EQ(Calendar.dtSelectedDay, 0.0);
}

TEST_F(EventsGui, CalendarLayoutInBothOrientations) {
  for (bool landscape : {false, true}) {
    SCOPED_TRACE(landscape ? "landscape" : "portrait");
    ScriptDialogs({[&](HWND dlg) {
      SetDeviceOrientation(landscape);
      Pump(50);
      EXPECT_EQ(LayoutProblems(dlg, {IDOK, IDCANCEL}), "");
      RECT month = ChildRect(GetDlgItem(dlg, IDC_CAL_MONTH)), list = ChildRect(GetDlgItem(dlg, IDC_CAL_LIST));
      RECT x;
      EXPECT_FALSE(IntersectRect(&x, &month, &list));
      EXPECT_GT(list.bottom - list.top, 40);
      Click(dlg, IDCANCEL);
    }});
    Command(IDM_CALENDAR);
    EXPECT_EQ(PendingDialogSteps(), 0u);
  }
  SetDeviceOrientation(false);
}

// ---------------------------------------------------------------------------
// The event panel

// What the panel shows, as pixels.
std::vector<COLORREF> PanelPixels() {
  RECT rc;
  GetClientRect(Panes.hEventPanel, &rc);
  HDC dc = GetDC(Panes.hEventPanel);
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bmp = CreateCompatibleBitmap(dc, rc.right, rc.bottom);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, rc.right, rc.bottom, dc, 0, 0, SRCCOPY);
  std::vector<COLORREF> px;
  for (int y = 0; y < rc.bottom; y++)
    for (int x = 0; x < rc.right; x++) px.push_back(GetPixel(mem, x, y));
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(Panes.hEventPanel, dc);
  return px;
}

TEST_F(EventsGui, EventPanelFollowsTheNoteAlternatesAndOffersItsMenu) {
  TestEvent e;
  e.date = kToday;
  e.start = TimeOfDay(14, 0);
  e.end = TimeOfDay(15, 30);
  uint32_t event = PutEventNote(folder, "Review", e);
  uint32_t plain = PutNote(folder, "Plain");
  FillItemsList(folder);
  SelectRows({plain});
  ASSERT_FALSE(PaneLayout.bPanelShown);
  EXPECT_FALSE(IsWindowVisible(Panes.hEventPanel));
  RECT previewBefore = ChildRect(Panes.hPreview);
  SelectRows({event});
  ASSERT_TRUE(PaneLayout.bPanelShown);
  ASSERT_TRUE(IsWindowVisible(Panes.hEventPanel));
  RECT panel = ChildRect(Panes.hEventPanel), preview = ChildRect(Panes.hPreview),
       splitter = ChildRect(Panes.hSplitter);
  EXPECT_EQ(panel.bottom - panel.top, 22);
  EXPECT_EQ(panel.top, splitter.bottom);  // the row below the splitter's last
  EXPECT_EQ(panel.right - panel.left, PaneLayout.Pane.width + 1);
  EXPECT_EQ(preview.top, panel.bottom);
  EXPECT_EQ((previewBefore.bottom - previewBefore.top) - (preview.bottom - preview.top), 22);

  // Timer 1076 alternates the start and the time left.
  UpdateWindow(Panes.hEventPanel);
  Pump(50);
  bool blink = PaneLayout.bBlink;
  std::vector<COLORREF> start = PanelPixels();
  SendMessageW(main, WM_TIMER, IDT_EVENT_PANEL, 0);
  UpdateWindow(Panes.hEventPanel);
  EXPECT_NE(PaneLayout.bBlink, blink);
  EXPECT_NE(PanelPixels(), start);
  SendMessageW(main, WM_TIMER, IDT_EVENT_PANEL, 0);
  UpdateWindow(Panes.hEventPanel);
  EXPECT_EQ(PanelPixels(), start);

  // A tap opens "Event Settings" and "Find in Calendar".
  Strings items;
  ScriptMenus({[&](HWND) {
    HMENU m = MainWnd.hEventPanelMenu;
    for (int i = 0; i < GetMenuItemCount(m); i++) {
      wchar_t text[64] = {};
      GetMenuStringW(m, i, text, 64, MF_BYPOSITION);
      if (text[0]) items.push_back(U8(text));
    }
    EndMenu();
  }});
  SendMessageW(Panes.hEventPanel, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 8));
  EXPECT_EQ(PendingMenuSteps(), 0u);
  EXPECT_EQ(items, (Strings{"Event Settings", "Find in Calendar"}));
  // "Event Settings" is the event dialog on the loaded note; the panel
  // follows what it saves.
  ScriptDialogs({[&](HWND dlg) {
    EXPECT_EQ(Text(dlg, IDC_EV_TITLE), "Review");
    Type(dlg, IDC_EV_FROM_HOUR, L"13");
    Click(dlg, IDOK);
  }});
  Command(IDM_EVENT_SETTINGS);
  Pump(100);
  EXPECT_EQ(PendingDialogSteps(), 0u);
  EXPECT_DOUBLE_EQ(ReadRec(event).dtEventStart, TimeOfDay(13, 0));
  EXPECT_DOUBLE_EQ(CurNoteInfo.dtEventStart, TimeOfDay(13, 0));
  EXPECT_TRUE(PaneLayout.bPanelShown);
}

}  // namespace
