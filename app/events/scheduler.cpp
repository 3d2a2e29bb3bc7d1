// The reminder scheduler and the reminders window's model (see scheduler.h).
#include "app/events/scheduler.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/events/calendar_model.h"
#include "app/events/recurrence.h"
#include "store/busy_state.h"
#include "platform/report.h"
#include "store/notedb.h"

ReminderState Reminders = {12 * kOneSecond, 0.0};

static ReminderHooks g_Hooks;
static bool g_bHooksSet = false;

void SetReminderHooks(const ReminderHooks *hooks) {
  g_bHooksSet = hooks != nullptr;
  if (hooks) g_Hooks = *hooks;
}

void InitNotifyOffset() { Reminders.NotifyOffset = 12 * kOneSecond; }

void AdoptKernelNotifyOffset(bool bCallSucceeded, uint32_t dwOut) {
  if (!bCallSucceeded && dwOut != kNotifyOffsetProbe) Reminders.NotifyOffset = dwOut;
}

static void HookSetEventTimer(bool bRun) {
  if (g_bHooksSet && g_Hooks.SetEventTimer) g_Hooks.SetEventTimer(g_Hooks.ctx, bRun);
}
static void HookClear() {
  if (g_bHooksSet && g_Hooks.ClearNotifications) g_Hooks.ClearNotifications(g_Hooks.ctx);
}
static void HookRegister(double when, const WideChar *args) {
  if (g_bHooksSet && g_Hooks.RegisterNotification) g_Hooks.RegisterNotification(g_Hooks.ctx, when, args);
}

// Lists read whole records without the note body.
static FieldMask RecordMaskWithoutBody() {
  FieldMask m = FieldMaskAll();
  m.abField[F_NOTE_BUF] = 0;
  return m;
}

static bool ReadAt(NoteDatabase *db, int index, ItemRecord *rec, const FieldMask &mask) {
  ClearRecord(rec);
  return ReadRecordInfo(db, index, rec, mask);
}

// Pass 1: rolls every repeating event dated before tomorrow whose occurrence
// is over to its next occurrence. A written record moves within the index of
// event dates, so the walk notes the entry after it first and goes on from
// there.
static void RollEventsForward(NoteDatabase *db, double now, double tomorrow, ReminderSchedule *out) {
  const FieldMask readMask = RecordMaskWithoutBody();
  const FieldMask writeMask = MakeFieldMask({F_EVENT_DATE, F_REMINDED, F_REMIND_TIME});
  uint32_t id = FindRecord(db, IDX_EVENT_DATE, FindOp::FirstAfterKey, 1.0);
  while (id) {
    ItemRecord rec;
    if (!ReadAt(db, IDX_EVENT_DATE, &rec, readMask)) {
      id = FindRecord(db, IDX_EVENT_DATE, FindOp::Next, 0);
      continue;
    }
    if (!(rec.dtEventDate < tomorrow)) break;
    if (!RollEventForward(&rec, now)) {
      id = FindRecord(db, IDX_EVENT_DATE, FindOp::Next, 0);
      continue;
    }
    uint32_t nextID = FindRecord(db, IDX_EVENT_DATE, FindOp::Next, 0);
    FindRecord(db, IDX_EVENT_DATE, FindOp::ById, rec.dwID);
    if (!WriteRecordInfo(db, IDX_EVENT_DATE, &rec, writeMask, WRF_SAVE_INDEXES)) {
      ReportError(WSTR("Cannot save record!"));
      out->bWriteFailed = true;
      return;
    }
    out->nRolled++;
    if (!nextID) return;
    id = FindRecord(db, IDX_EVENT_DATE, FindOp::ById, nextID);
  }
}

// Pass 2: the earliest reminder after now that is wanted and not finished.
// The index runs from the latest moment to the earliest.
static double NextReminder(NoteDatabase *db, double now) {
  const FieldMask mask = MakeFieldMask({F_REMIND, F_REMINDED, F_REMIND_TIME});
  double S = 0.0;
  for (uint32_t id = FindRecord(db, IDX_REMIND_TIME, FindOp::First, 0); id;
       id = FindRecord(db, IDX_REMIND_TIME, FindOp::Next, 0)) {
    ItemRecord rec;
    if (!ReadAt(db, IDX_REMIND_TIME, &rec, mask)) continue;
    if (!(rec.dtRemindTime > now)) break;
    if (rec.bRemind && !rec.bReminded && (S == 0.0 || rec.dtRemindTime < S)) S = rec.dtRemindTime;
  }
  return S;
}

// Pass 3: a second after the earliest end still to come of a repeating event
// with a reminder (R) and of one without (the event timer's moment).
static void NextEnds(NoteDatabase *db, double today, double now, double *pR, double *pTimer) {
  const FieldMask mask =
      MakeFieldMask({F_EVENT_DATE, F_EVENT_START, F_EVENT_END, F_REPEAT_TYPE, F_REMIND});
  double R = 0.0, timer = 0.0, dateR = 0.0, dateTimer = 0.0;
  for (uint32_t id = FindRecord(db, IDX_EVENT_DATE, FindOp::FirstAfterKey, today - kOneSecond); id;
       id = FindRecord(db, IDX_EVENT_DATE, FindOp::Next, 0)) {
    ItemRecord rec;
    if (!ReadAt(db, IDX_EVENT_DATE, &rec, mask)) continue;
    // Later dates cannot end earlier than what both moments already hold.
    if (R != 0.0 && timer != 0.0 && dateR < rec.dtEventDate && dateTimer < rec.dtEventDate) break;
    if (rec.wRepeatType == REPEAT_ONCE) continue;
    double end = rec.dtEventDate + rec.dtEventEnd;
    if (!(end > now)) continue;
    if (rec.bRemind) {
      if (R == 0.0 || R > end) {
        R = end + kOneSecond;
        dateR = rec.dtEventDate;
      }
    } else if (timer == 0.0 || timer > end) {
      timer = end + kOneSecond;
      dateTimer = rec.dtEventDate;
    }
  }
  *pR = R;
  *pTimer = timer;
}

bool ScheduleReminders(NoteDatabase *db, ReminderSchedule *out) {
  ReminderSchedule local;
  if (!out) out = &local;
  *out = ReminderSchedule();
  if (DatabaseBusy || !db || !IsDatabaseOpen(db)) return false;
  DatabaseBusy = true;
  // The three passes read (and roll) many records: one look at the files
  // and the folder lock taken once, not per read.
  std::optional<DbLockScope> passes;
  passes.emplace(db);

  HookSetEventTimer(false);
  Reminders.EventTimerDue = 0.0;
  HookClear();

  double now = ClockNow();
  double today = std::trunc(now);
  RefreshCalendarToday();
  RollEventsForward(db, now, today + 1, out);

  double now2 = ClockNow();
  double S = NextReminder(db, now2);
  double R = 0.0, timer = 0.0;
  NextEnds(db, today, now2, &R, &timer);
  Reminders.EventTimerDue = timer;
  out->dtNextReminder = S;
  out->dtNextEnd = R;
  out->dtEventTimerDue = timer;
  passes.reset();

  // Only the earlier of the two moments gets an entry (both when equal); a
  // "showreminder" entry is never closer than NotifyOffset to now.
  if (S != 0.0 && (R == 0.0 || R >= S)) {
    out->dtShowAt = std::max(S + 0.5 * kOneSecond, ClockNow() + Reminders.NotifyOffset);
    HookRegister(out->dtShowAt, REMINDER_ARG_SHOW);
  }
  if (R != 0.0 && (S == 0.0 || S >= R)) {
    out->dtRecalcAt = R;
    HookRegister(R, REMINDER_ARG_RECALC);
  }
  if (Reminders.EventTimerDue != 0.0) HookSetEventTimer(true);
  DatabaseBusy = false;
  return true;
}

bool EventTimerDueNow() {
  return !DatabaseBusy && Reminders.EventTimerDue != 0.0 && Reminders.EventTimerDue < ClockNow();
}

bool FillDueReminders(NoteDatabase *db, std::vector<ItemSummary> *out) {
  out->clear();
  if (!db || !IsDatabaseOpen(db)) return false;
  const FieldMask mask = RecordMaskWithoutBody();
  double now = ClockNow();
  DbLockScope pass(db);  // the folder lock once for the whole walk
  for (uint32_t id = FindRecord(db, IDX_REMIND_TIME, FindOp::First, 0); id;
       id = FindRecord(db, IDX_REMIND_TIME, FindOp::Next, 0)) {
    ItemRecord rec;
    if (!ReadAt(db, IDX_REMIND_TIME, &rec, mask)) continue;
    if (!(rec.dtRemindTime >= 1.0)) break;
    if (rec.dtRemindTime <= now && rec.bRemind && !rec.bReminded) {
      ItemSummary item;
      SummaryFromRecord(rec, &item);
      out->push_back(item);
    }
  }
  std::stable_sort(out->begin(), out->end(), [](const ItemSummary &a, const ItemSummary &b) {
    return a.dtRemindTime > b.dtRemindTime;
  });
  return true;
}

static bool WriteFinished(NoteDatabase *db, uint32_t dwID, uint32_t flags) {
  if (!dwID || FindRecord(db, IDX_SLOTS, FindOp::ById, dwID) != dwID) return false;
  ItemRecord rec;
  ClearRecord(&rec);
  rec.dwID = dwID;
  rec.bReminded = 1;
  return WriteRecordInfo(db, IDX_SLOTS, &rec, MakeFieldMask({F_REMINDED}), flags);
}

bool FinishReminder(NoteDatabase *db, uint32_t dwID) {
  if (!db || !IsDatabaseOpen(db)) return false;
  return WriteFinished(db, dwID, WRF_SAVE_INDEXES);
}

bool FinishAllReminders(NoteDatabase *db, const std::vector<uint32_t> &ids) {
  if (!db || !IsDatabaseOpen(db)) return false;
  DbLockScope batch(db);  // the folder lock once for all the writes
  bool ok = true;
  for (uint32_t id : ids)
    if (!WriteFinished(db, id, 0)) ok = false;
  return SaveIndexes(db) && ok;
}
