// The reminder scheduler and the reminders window's model.
//
// The program keeps one timed entry of its own in the platform's
// notification store: at the chosen moment the platform starts the program
// (or hands the running one) the word "showreminder" (a reminder is due) or
// "recalcreminder" (a repeating event with a reminder has ended and must be
// rolled forward). ScheduleReminders rolls ended repeating events forward,
// finds the next pending reminder and the next end, and registers the
// earlier of the two through ReminderHooks, which the notification layer of
// the program fills; repeating events without a reminder are rolled forward
// by the in-program event timer instead, whose next moment it also finds.
//
// The reminders window lists every reminder whose moment has come and that
// the user has not finished, latest first; Finish and Finish All mark
// reminders finished.
#pragma once

#include <cstdint>
#include <vector>

#include "app/tree/item_model.h"
#include "platform/text.h"

struct NoteDatabase;

// The command-line words of the two notification entries.
#define REMINDER_ARG_SHOW WSTR("showreminder")
#define REMINDER_ARG_RECALC WSTR("recalcreminder")

// What the scheduler asks of the notification layer. Unset members are
// skipped (then nothing is registered).
struct ReminderHooks {
  void *ctx;
  // Removes every entry of the program (it reports its own failures; the
  // scheduler registers the new entry anyway).
  bool (*ClearNotifications)(void *ctx);
  // Registers one entry at `when` (a local moment) that starts the program
  // with `args`; a failure is ignored.
  void (*RegisterNotification)(void *ctx, double when, const WideChar *args);
  // Starts (bRun) or kills the event timer of the main window (every 10 seconds).
  void (*SetEventTimer)(void *ctx, bool bRun);
};
// Installs a table (copied); nullptr removes it.
void SetReminderHooks(const ReminderHooks *hooks);

struct ReminderState {
  // The least distance between now and a "showreminder" entry (days).
  double NotifyOffset;
  // When the event timer must next roll events forward; 0.0 = none.
  double EventTimerDue;
};
extern ReminderState Reminders;

// Sets NotifyOffset to its start value, 12 seconds.
void InitNotifyOffset();
// The platform's say on the offset: a kernel I/O control call of code
// kNotifyOffsetIoctl with its 4-byte output preset to kNotifyOffsetProbe.
// Only a call that reports failure while the output no longer holds the
// probe replaces NotifyOffset by the output, as a count of days.
constexpr uint32_t kNotifyOffsetIoctl = 5;
constexpr uint32_t kNotifyOffsetProbe = 55555;
void AdoptKernelNotifyOffset(bool bCallSucceeded, uint32_t dwOut);

// The outcome of one scheduler run.
struct ReminderSchedule {
  int nRolled = 0;               // events rolled forward and written
  bool bWriteFailed = false;     // a roll-forward could not be written
  double dtNextReminder = 0.0;   // S: the earliest pending reminder moment; 0 = none
  double dtNextEnd = 0.0;        // R: a second after the earliest end of a repeating event with a reminder
  double dtEventTimerDue = 0.0;  // the same for repeating events without one
  double dtShowAt = 0.0;         // the "showreminder" entry registered; 0 = none
  double dtRecalcAt = 0.0;       // the "recalcreminder" entry registered; 0 = none
};

// One run of the scheduler over an open database: unless DatabaseBusy is set
// (then it does nothing and returns false), it sets DatabaseBusy, kills the
// event timer, clears the old entries, stores today for the calendar, rolls
// ended repeating events forward (writing them; "Cannot save record!" ends
// that pass), finds S, R and EventTimerDue, registers the entries and sets
// the event timer when EventTimerDue is set; then clears DatabaseBusy. The
// outcome goes to *out when given.
bool ScheduleReminders(NoteDatabase *db, ReminderSchedule *out = nullptr);

// The event timer's tick: true when it should run the scheduler now (the
// database is not busy and the moment EventTimerDue has passed).
bool EventTimerDueNow();

// The due reminders as the reminders window lists them: every item whose
// reminder moment has come (dtRemindTime from 1.0 up to now), with bRemind
// set and bReminded clear, latest moment first. False when the database is
// not open.
bool FillDueReminders(NoteDatabase *db, std::vector<ItemSummary> *out);

// Finish: marks the item's reminder finished (bReminded = 1) and saves the
// indexes. False when the item is gone or the write failed (the store
// reports).
bool FinishReminder(NoteDatabase *db, uint32_t dwID);
// Finish All: the same for every id, writing the indexes once at the end.
// False when any of them failed; the others are still finished.
bool FinishAllReminders(NoteDatabase *db, const std::vector<uint32_t> &ids);
