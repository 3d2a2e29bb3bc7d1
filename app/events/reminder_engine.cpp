// The reminder engine of the main program (see events_ui.h): the program's
// notification entries in the device layer, the scheduler's hooks, the
// reminder messages, the event and power-off timers, and the commands that
// open the reminders window and the calendar.
#include <windows.h>
#include <mmsystem.h>

#include <cmath>
#include <vector>

#include "app/events/calendar_model.h"
#include "app/events/events_ui.h"
#include "app/events/scheduler.h"
#include "app/shell/file_locations.h"
#include "app/shell/settings_state.h"
#include "app/shell/shell_state.h"
#include "app/tree/item_model.h"
#include "app/tree/pane_layout.h"
#include "platform/ce/ce_notify.h"
#include "platform/ce/ce_power.h"
#include "platform/oledate.h"
#include "platform/report.h"
#include "res/resource.h"
#include "store/busy_state.h"

namespace {

constexpr DWORD kDetailsBufferSize = 8192;

bool PlayWithWinmm(const WideChar *path) {
  return PlaySoundW(path, nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT) != FALSE;
}

// The scheduler's hooks: entries of the program's own file, and the event
// timer of the main window.
bool HookClear(void *) { return SystemNotificationEngine(1) != 0; }

void HookRegister(void *, double when, const WideChar *args) {
  LocalTime t;
  if (!OleDateToLocal(when, &t)) return;
  SYSTEMTIME st = {};
  st.wYear = (WORD)t.wYear;
  st.wMonth = (WORD)t.wMonth;
  st.wDay = (WORD)t.wDay;
  st.wHour = (WORD)t.wHour;
  st.wMinute = (WORD)t.wMinute;
  st.wSecond = (WORD)t.wSecond;
  st.wMilliseconds = (WORD)t.wMilliseconds;
  CE_NOTIFICATION_TRIGGER trigger = {};
  trigger.dwSize = sizeof trigger;
  trigger.dwType = CNT_TIME;
  trigger.lpszApplication = const_cast<WCHAR *>(FileLocations.szProgramPath.c_str());
  trigger.lpszArguments = const_cast<WCHAR *>(args);
  trigger.stStartTime = trigger.stEndTime = st;
  CE_USER_NOTIFICATION nothing = {};  // no dialog, sound, light or vibration
  // The handle names the entry, it is no kernel object: nothing to close.
  CeSetUserNotificationEx(nullptr, &trigger, &nothing);
  // The entry needs the layer's runner, which may have been stopped since
  // the program started.
  CeStartNotificationRunner(nullptr);
}

void HookEventTimer(void *, bool bRun) {
  if (!MainWnd.hWnd) return;
  if (bRun)
    SetTimer(MainWnd.hWnd, IDT_EVENT_DUE, 10000, nullptr);
  else
    KillTimer(MainWnd.hWnd, IDT_EVENT_DUE);
}

bool DatabaseReady() { return IsDatabaseOpen(&WorkDb) && !DatabaseBusy; }

// Timer 1070: repeating events without a reminder whose occurrence ended
// move on; the list shows their new dates when the user looks at it.
void OnEventTimer(HWND hwnd) {
  if (!IsDatabaseOpen(&WorkDb) || !EventTimerDueNow()) return;
  ScheduleReminders(&WorkDb);
  if (GetActiveWindow() != hwnd || !Tree.dwCurFolder) return;
  uint32_t current = MainList.dwCurID;
  FillItemsList(Tree.dwCurFolder);
  if (current) SelectItem(&MainList, current, true);
}

// Timer 1074: the reminder that woke the device got no answer.
void OnPowerOffTimer(HWND hwnd) {
  KillTimer(hwnd, IDT_POWER_OFF);
  if (!MainWnd.bPowerOffPending) return;
  MainWnd.bPowerOffPending = false;
  SetSystemPowerState(nullptr, POWER_STATE_OFF, POWER_FORCE);
}

// Timer 1076: the event panel alternates its two texts.
void OnEventPanelTimer() {
  if (!PaneLayout.bPanelShown) return;
  PaneLayout.bBlink = !PaneLayout.bBlink;
  RefreshEventPanel();
}

}  // namespace

bool (*PlayReminderSound)(const WideChar *path) = PlayWithWinmm;

int SystemNotificationEngine(int mode) {
  WCHAR *self = const_cast<WCHAR *>(FileLocations.szProgramPath.c_str());
  if (mode == 3) return CeHandleAppNotifications(self);
  if (mode != 1) return 0;
  DWORD count = 0;
  if (!CeGetUserNotificationHandles(nullptr, 0, &count)) {
    ReportError(WSTR("CeGetUserNotificationHandles Failed!"));
    return 0;
  }
  if (count == 0) return 1;
  HANDLE *handles = (HANDLE *)malloc(count * sizeof(HANDLE));
  if (!handles) {
    ReportError(WSTR("SystemNotificationEngine: malloc failed!"));
    return 0;
  }
  if (!CeGetUserNotificationHandles(handles, count, &count)) {
    ReportError(WSTR("CeGetUserNotificationHandles Failed!"));
    free(handles);
    return 0;
  }
  BYTE *details = (BYTE *)calloc(1, kDetailsBufferSize);
  if (!details) {
    free(handles);
    return 0;
  }
  for (DWORD i = 0; i < count; i++) {
    DWORD need = 0;
    if (!CeGetUserNotification(handles[i], kDetailsBufferSize, &need, details)) continue;
    const auto *info = (const CE_NOTIFICATION_INFO_HEADER *)details;
    if (info->pcent && info->pcent->lpszApplication && _wcsicmp(info->pcent->lpszApplication, self) == 0)
      CeClearUserNotification(handles[i]);
  }
  free(details);
  free(handles);
  return 1;
}

void InitReminderNotifications() {
  InitNotifyOffset();
  DWORD out = kNotifyOffsetProbe, returned = 0;
  BOOL ok = KernelIoControl(kNotifyOffsetIoctl, nullptr, 0, &out, sizeof out, &returned);
  AdoptKernelNotifyOffset(ok != FALSE, out);
  ReminderHooks hooks = {nullptr, HookClear, HookRegister, HookEventTimer};
  SetReminderHooks(&hooks);
  // The layer's runner fires the entries, also while the program is closed.
  CeStartNotificationRunner(nullptr);
}

void ResetCalendarDefaults() {
  Calendar = CalendarState();
  Settings.dwFirstWeekday = 0;
  RefreshCalendarToday();
}

void RecalcReminders() {
  if (DatabaseReady()) ScheduleReminders(&WorkDb);
}

bool OnEventsTimer(HWND hwnd, WPARAM id) {
  switch (id) {
    case IDT_EVENT_DUE:
      OnEventTimer(hwnd);
      return true;
    case IDT_POWER_OFF:
      OnPowerOffTimer(hwnd);
      return true;
    case IDT_EVENT_PANEL:
      OnEventPanelTimer();
      return true;
  }
  return false;
}

void OnShowReminder(HWND hwnd) {
  if (!DatabaseReady()) return;
  if (!Settings.szRemindSound.empty())
    PlayReminderSound((FileLocations.szSoundFolder + Settings.szRemindSound).c_str());
  // A device that was off or locked is switched off again unless the user
  // answers within 30 seconds.
  DWORD flags = 0;
  if (GetSystemPowerState(nullptr, 0, &flags) == ERROR_SUCCESS &&
      ((flags & (POWER_STATE_OFF | POWER_STATE_PASSWORD)) || flags == 0)) {
    MainWnd.bPowerOffPending = true;
    SetTimer(hwnd, IDT_POWER_OFF, 30000, nullptr);
  }
  SetSystemPowerState(nullptr, POWER_STATE_ON, POWER_FORCE);
  ScheduleReminders(&WorkDb);
  SetForegroundWindow(hwnd);
  if (HWND open = RemindersWindowHandle()) {
    PostMessageW(open, WM_APP_REMINDERS_CHANGED, 0, 0);
    return;
  }
  ItemSummary chosen = {};
  if (RemindersDialog(hwnd, &chosen) == 1) JumpToItem(chosen, true);
  SystemNotificationEngine(3);
}

void OnRecalcReminder(HWND hwnd) {
  if (!DatabaseReady()) return;
  ScheduleReminders(&WorkDb);
  if (CurNoteInfo.dwID && PaneLayout.bPanelShown) {
    ItemRecord rec;
    ClearRecord(&rec);
    if (FindRecord(&WorkDb, IDX_SLOTS, FindOp::ById, CurNoteInfo.dwID) != CurNoteInfo.dwID ||
        !ReadRecordInfo(&WorkDb, IDX_SLOTS, &rec, MakeFieldMask({F_EVENT_DATE, F_EVENT_START, F_EVENT_END})))
      return;
    CurNoteInfo.dtEventDate = rec.dtEventDate;
    CurNoteInfo.dtEventStart = rec.dtEventStart;
    CurNoteInfo.dtEventEnd = rec.dtEventEnd;
    RefreshEventPanel();
  }
  if (HWND open = RemindersWindowHandle()) PostMessageW(open, WM_APP_REMINDERS_CHANGED, 0, 0);
}

void OnRemindersCommand(HWND hwnd, UINT, UINT, HWND) {
  if (DatabaseBusy || !IsDatabaseOpen(&WorkDb) || RemindersWindowHandle()) return;
  ItemSummary chosen = {};
  if (RemindersDialog(hwnd, &chosen) == 1) JumpToItem(chosen, true);
}

void OnCalendarCommand(HWND hwnd, UINT, UINT, HWND) {
  if (!IsDatabaseOpen(&WorkDb)) return;
  ItemSummary chosen = {};
  if (CalendarDialog(hwnd, &chosen) == 1) JumpToItem(chosen, true);
}

// "Event Settings" of the event panel is the Event attribute command.
void OnEventSettings(HWND hwnd, UINT, UINT, HWND) { SendMessageW(hwnd, WM_COMMAND, IDM_ATTR_EVENT, 0); }

void OnFindInCalendar(HWND hwnd, UINT, UINT, HWND) {
  if (!IsDatabaseOpen(&WorkDb) || !CurNoteInfo.dwID) return;
  Calendar.dtSelectedDay = std::trunc(CurNoteInfo.dtEventDate);
  ItemSummary chosen = {};
  if (CalendarDialog(hwnd, &chosen) == 1) JumpToItem(chosen, true);
}
