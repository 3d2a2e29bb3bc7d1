// events_screens OUTDIR: saves the events' windows with a populated
// database, in portrait and in landscape, as PNG files in OUTDIR, so that a
// person can look at them: the event dialog on each of its tabs, the
// reminders window with due reminders, the calendar with bold days and a
// day list, and the main window with the event panel in both of its texts.
// The clock is fixed at Wednesday, 13 March 2024, 10:00.
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "app/events/events_ui.h"
#include "app/events/tests/events_gui_support.h"
#include "app/shell/shell_state.h"
#include "app/shell/tests/gui_support.h"
#include "app/tree/item_list.h"
#include "app/tree/pane_layout.h"
#include "app/tree/preview_pane.h"
#include "app/tree/tests/tree_gui_support.h"
#include "platform/platform.h"
#include "res/resource.h"

namespace {

ScreenFolder *g_Screens;
uint32_t g_Plans, g_Review, g_Weekly, g_Yearly;
const wchar_t *const kTabNames[4] = {L"once", L"yearly", L"monthly", L"weekly"};

void Populate() {
  g_Plans = PutFolder(kRootFolderID, "Plans");
  PutFolder(kRootFolderID, "Home");
  TestEvent e;
  e.remind = true;
  // Due reminders (their moments have come), and some to come.
  e.date = Day(2024, 3, 13);
  e.start = TimeOfDay(9, 30);
  e.end = TimeOfDay(10, 30);
  g_Review = PutEventNote(g_Plans, "Design review", e);
  e.start = TimeOfDay(10, 5);
  e.end = TimeOfDay(10, 35);
  PutEventNote(g_Plans, "Call the printer", e);
  e.date = Day(2024, 3, 12);
  e.start = TimeOfDay(18, 0);
  e.end = kDefaultEventEnd;
  PutEventNote(g_Plans, "Pay the rent", e);
  e.date = Day(2024, 3, 14);
  e.start = TimeOfDay(8, 0);
  e.end = TimeOfDay(9, 0);
  PutEventNote(g_Plans, "Dentist", e);
  e.remind = false;
  e.date = Day(2024, 3, 18);
  e.start = TimeOfDay(7, 0);
  e.end = TimeOfDay(8, 0);
  e.rule = EventRule{REPEAT_WEEKLY, 0, (1 << 1) | (1 << 3), 0, 0};
  g_Weekly = PutEventNote(g_Plans, "Gym", e);
  e.date = Day(2024, 3, 29);
  e.start = 0.0;
  e.end = kDefaultEventEnd;
  e.rule = EventRule{REPEAT_MONTHLY, FORM_ORDINAL_WEEKDAY, 6, 0, 5};
  PutEventNote(g_Plans, "Payday", e);
  e.date = Day(2024, 5, 14);
  e.start = TimeOfDay(8, 30);
  e.end = TimeOfDay(9, 15);
  e.rule = EventRule{REPEAT_YEARLY, FORM_ORDINAL_WEEKDAY, 3, 5, 2};
  e.remind = true;
  e.count = 2;
  e.unit = REMIND_HOURS;
  g_Yearly = PutEventNote(g_Plans, "Anniversary", e);
  e = TestEvent();
  e.date = Day(2024, 4, 2);
  PutEventNote(g_Plans, "Trip to the coast", e);
  e.date = Day(2024, 3, 1);
  PutEventNote(g_Plans, "Spring cleaning", e);
  PutNote(g_Plans, "Shopping list", "Shopping list\r\nBread, apples, tea");
}

void ShowItem(uint32_t id) {
  FillItemsList(g_Plans);
  SelectItem(&MainList, id, true);
  SetFocus(MainList.hList);
  Pump(100);
}

void ChooseTab(HWND dlg, int tab) {
  HWND tabs = GetDlgItem(dlg, IDC_EV_TABS);
  SendMessageW(tabs, TCM_SETCURSEL, tab, 0);
  NMHDR nm = {tabs, IDC_EV_TABS, (UINT)TCN_SELCHANGE};
  SendMessageW(dlg, WM_NOTIFY, IDC_EV_TABS, (LPARAM)&nm);
}

void Shoot(HWND main, const std::wstring &turn) {
  // The main window with the event panel: the start, then the time left.
  ShowItem(g_Review);
  PaneLayout.bBlink = false;
  RefreshEventPanel();
  Pump(100);
  g_Screens->Save(main, L"event_panel_start_" + turn);
  SendMessageW(main, WM_TIMER, IDT_EVENT_PANEL, 0);
  Pump(100);
  g_Screens->Save(main, L"event_panel_left_" + turn);

  // The event dialog on each tab: a weekly event shows its days, a yearly
  // one its rule; the once and monthly tabs as they come.
  for (uint32_t id : {g_Weekly, g_Yearly}) {
    ShowItem(id);
    ScriptDialogs({[&](HWND dlg) {
      Pump(150);
      for (int tab = 0; tab < 4; tab++) {
        if ((id == g_Weekly) != (tab == 3 || tab == 0)) continue;
        ChooseTab(dlg, tab);
        Pump(100);
        g_Screens->Save(dlg, std::wstring(L"event_dialog_") + kTabNames[tab] + L"_" + turn);
      }
      SendMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
    }});
    SendMessageW(main, WM_COMMAND, IDM_ATTR_EVENT, 0);
    ClearDialogScript();
  }

  // The reminders window with the due reminders.
  ScriptDialogs({[&](HWND dlg) {
    Pump(150);
    g_Screens->Save(dlg, L"reminders_" + turn);
    SendMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
  }});
  SendMessageW(main, WM_COMMAND, IDM_REMINDERS, 0);
  ClearDialogScript();

  // The calendar on today, a row chosen so that its path shows.
  ScriptDialogs({[&](HWND dlg) {
    Pump(150);
    const ItemSummary *first = ItemAtRow(&CalendarList, 0);
    if (first) SelectItem(&CalendarList, first->dwID, true);
    SetFocus(CalendarList.hList);
    Pump(100);
    g_Screens->Save(dlg, L"calendar_" + turn);
    SendMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
  }});
  SendMessageW(main, WM_COMMAND, IDM_CALENDAR, 0);
  ClearDialogScript();
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
  ScreenScript script;
  script.beforeStart = [](ProgramHome &) { ClockSetFake(At(2024, 3, 13, 10, 0), GetTickCount()); };
  script.setUp = [](HWND) { Populate(); };
  script.shoot = [](ScreenFolder &screens, HWND main, const std::wstring &turn) {
    g_Screens = &screens;
    Shoot(main, turn);
  };
  return RunScreenScript(argc, argv, script);
}
