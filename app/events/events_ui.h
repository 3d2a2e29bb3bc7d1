// Events in the main program (Win32): the event dialog (3013), the
// reminders window (3014), the calendar (3000), the event panel below the
// item list, and the reminder engine that ties the portable scheduler
// (scheduler.h) to the device layer's notification database
// (platform/ce/ce_notify.h), its runner and the power state. The shell calls
// the start-up and shutdown steps, timers, messages and commands below.
#pragma once

#include <windows.h>

#include <cstdint>

#include "app/tree/item_list.h"
#include "platform/text.h"

// ---------------------------------------------------------------------------
// Start-up and shutdown

// Step 4: the event panel's font (Tahoma, 12 pixels, weight 100, underlined).
void CreateEventPanelFont();
// Step 8 of shutdown.
void DeleteEventPanelFont();
// Step 9: the notification lead offset (12 seconds unless the kernel says
// otherwise), the scheduler's hooks into the device layer, and the layer's
// runner started when it is not running.
void InitReminderNotifications();
// Step 17, inside CreatePanes: the event panel (hidden, its timer stopped)
// and its link to the note loader. Returns the panel or null.
HWND CreateEventPanel(HWND hMain);
// Step 20: the calendar's defaults (no selected day, first weekday Sunday).
void ResetCalendarDefaults();
// Shutdown step 3: the reminders and calendar lists emptied.
void EmptyEventLists();

// ---------------------------------------------------------------------------
// Timers, messages and commands of the main window

// Timers 1070 (event due check), 1074 (power off after a reminder woke the
// device) and 1076 (the event panel's texts). True when `id` is one of them.
bool OnEventsTimer(HWND hwnd, WPARAM id);
// WM_APP_SHOWREMINDER: the sound, the power state, the schedule, the
// reminders window (or its refill when it is open).
void OnShowReminder(HWND hwnd);
// WM_APP_RECALCREMINDER: the schedule, the event panel's times, a refill.
void OnRecalcReminder(HWND hwnd);

void OnRemindersCommand(HWND hwnd, UINT id, UINT code, HWND control);   // 1060, 5008
void OnCalendarCommand(HWND hwnd, UINT id, UINT code, HWND control);    // 5009
void OnEventSettings(HWND hwnd, UINT id, UINT code, HWND control);      // 8010
void OnFindInCalendar(HWND hwnd, UINT id, UINT code, HWND control);     // 8011

// The reminders are scheduled again (after Optimize, Repair, a sync's
// reopening); nothing while the database is closed or busy.
void RecalcReminders();

// ---------------------------------------------------------------------------
// The notification engine

// Mode 1: removes every notification entry of the program's own file
// ("CeGetUserNotificationHandles Failed!", "SystemNotificationEngine: malloc
// failed!" on failure). Mode 3: tells the layer that the program has handled
// its notifications. Nonzero on success.
int SystemNotificationEngine(int mode);
// Plays the reminder sound (asynchronously; the real PlaySound of winmm).
// Tests replace it to see what would be played.
extern bool (*PlayReminderSound)(const WideChar *path);

// ---------------------------------------------------------------------------
// The dialogs

// The event dialog for item `id`, owned by `owner`: 1 when it saved (an
// event set or removed), 2 when cancelled or the item cannot be read.
int EventDialog(HWND owner, uint32_t id);

// The reminders window (modal): 1 ("Jump") or 2 ("Close"); *chosen gets the
// item of the current row at the end (dwID 0 when none).
extern ItemList RemindersList;
int RemindersDialog(HWND owner, ItemSummary *chosen);
// The open reminders window, or null.
HWND RemindersWindowHandle();

// The calendar on Calendar.dtSelectedDay (today when 0): 1 (an event
// chosen, or OK) or 2 (Cancel); *chosen gets the item of the current row.
extern ItemList CalendarList;
int CalendarDialog(HWND owner, ItemSummary *chosen);
// The open calendar, or null; the bold days and day list it shows now, and
// whether its month calendar took those bold days.
struct CalendarDay;
HWND CalendarWindowHandle();
const CalendarDay &CalendarShownDay(bool *pBoldDaysTaken);

// ---------------------------------------------------------------------------
// The event panel

// Used by the note loader: shows or hides the panel, laying the panes out
// again when that changes, and repaints it when shown.
void SetEventPanelShown(bool bShown);
// Repaints the panel when it is shown and the database is not busy.
void RefreshEventPanel();
// The texts of the list columns the item tree does not draw: the event
// time (LIST_KIND_EVENT_START) and the time left (LIST_KIND_TIME_LEFT).
WideString EventCellText(const ItemSummary &item, int kind);
