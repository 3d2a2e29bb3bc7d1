// The scheduler against a real database with a fake clock: what it rolls
// forward, what it registers and when, the event timer, and the reminders
// window's list with Finish and Finish All.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/events/calendar_model.h"
#include "app/events/scheduler.h"
#include "app/events/tests/event_db.h"
#include "store/busy_state.h"

namespace {

const double kMs = 1.0 / 86400000;

struct Registration {
  double when;
  std::string args;
};

class Scheduler : public EventDb {
 protected:
  void SetUp() override {
    EventDb::SetUp();
    InitNotifyOffset();
    ReminderHooks hooks{this, Clear, Register, SetTimer};
    SetReminderHooks(&hooks);
  }
  void TearDown() override {
    SetReminderHooks(nullptr);
    EventDb::TearDown();
  }
  static bool Clear(void *ctx) {
    ((Scheduler *)ctx)->clears++;
    ((Scheduler *)ctx)->registered.clear();  // the old entries are gone
    return true;
  }
  static void Register(void *ctx, double when, const WideChar *args) {
    ((Scheduler *)ctx)->registered.push_back({when, U8(args)});
  }
  static void SetTimer(void *ctx, bool bRun) { ((Scheduler *)ctx)->timerRunning = bRun; }

  ReminderSchedule Run() {
    ReminderSchedule s;
    EXPECT_TRUE(ScheduleReminders(&db, &s));
    EXPECT_FALSE(DatabaseBusy);
    return s;
  }
  // An event with a reminder `lead` minutes before its start, as the event
  // dialog would store it.
  EventSpec Reminded(EventRule rule, double date, double start, double end, uint16_t lead) {
    EventSpec e;
    e.rule = rule;
    e.date = date;
    e.start = start;
    e.end = end;
    e.remind = true;
    e.remindMinutes = lead;
    e.remindTime = date + start - lead * kOneMinute;
    return e;
  }

  std::vector<Registration> registered;
  int clears = 0;
  bool timerRunning = false;
  const double now = At(2024, 3, 13, 12, 0);  // a Wednesday
  const EventRule wednesdays{REPEAT_WEEKLY, 0, 1 << 3, 0, 0};
  const EventRule once{};
};

TEST_F(Scheduler, AReminderSoonIsRegisteredNoEarlierThanTwelveSecondsAhead) {
  EventSpec e = Reminded(once, Day(2024, 3, 13), TimeOfDay(12, 15), TimeOfDay(13, 0), 15);
  e.remindTime = now + 5 * kOneSecond;
  AddEvent("soon", e);
  ReminderSchedule s = Run();
  EXPECT_EQ(s.dtNextReminder, now + 5 * kOneSecond);
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0].args, "showreminder");
  EXPECT_DOUBLE_EQ(registered[0].when, now + 12 * kOneSecond);
  EXPECT_EQ(clears, 1);
}

TEST_F(Scheduler, AReminderLaterIsRegisteredHalfASecondAfterItsMoment) {
  EventSpec e = Reminded(once, Day(2024, 3, 13), TimeOfDay(12, 25), TimeOfDay(13, 0), 15);
  AddEvent("later", e);
  Run();
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0].args, "showreminder");
  EXPECT_DOUBLE_EQ(registered[0].when, At(2024, 3, 13, 12, 10) + 0.5 * kOneSecond);
}

TEST_F(Scheduler, AnEndedWeeklyEventIsRolledForwardAndItsReminderRegistered) {
  EventSpec e = Reminded(wednesdays, Day(2024, 3, 13), TimeOfDay(10, 0), TimeOfDay(11, 0), 15);
  e.reminded = true;  // the user finished today's reminder
  uint32_t id = AddEvent("weekly", e, 0x0302);
  ReminderSchedule s = Run();
  EXPECT_EQ(s.nRolled, 1);
  ItemRecord r = Get(id);
  EXPECT_EQ(r.dtEventDate, Day(2024, 3, 20));
  EXPECT_EQ(r.bReminded, 0);
  EXPECT_NEAR(r.dtRemindTime, At(2024, 3, 20, 9, 45), kMs);
  EXPECT_EQ(r.wSyncState, 0x0302);  // rolling forward is not a change of the user's
  // The new date is in the index too.
  EXPECT_EQ(FindRecord(&db, IDX_EVENT_DATE, FindOp::FirstWithKey, Day(2024, 3, 20)), id);
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0].args, "showreminder");
  EXPECT_DOUBLE_EQ(registered[0].when, r.dtRemindTime + 0.5 * kOneSecond);
  EXPECT_NEAR(s.dtNextEnd, At(2024, 3, 20, 11, 0, 1), kMs);
  // Written through to the files.
  Reopen();
  EXPECT_EQ(Get(id).dtEventDate, Day(2024, 3, 20));
}

TEST_F(Scheduler, NothingPendingRegistersNothing) {
  AddEvent("past once", Reminded(once, Day(2024, 3, 1), 0.0, kDefaultEventEnd, 15));
  EventSpec plain;
  plain.date = Day(2024, 4, 1);
  AddEvent("future without reminder", plain);
  AddNote(kRootFolderID, "no event");
  timerRunning = true;
  ReminderSchedule s = Run();
  EXPECT_TRUE(registered.empty());
  EXPECT_FALSE(timerRunning);
  EXPECT_EQ(Reminders.EventTimerDue, 0.0);
  EXPECT_EQ(s.dtShowAt, 0.0);
  EXPECT_EQ(s.dtRecalcAt, 0.0);
}

TEST_F(Scheduler, ARepeatingEventWithoutReminderIsRolledByTheEventTimer) {
  EventSpec e;
  e.rule = wednesdays;
  e.date = Day(2024, 3, 13);
  e.start = TimeOfDay(13, 0);
  e.end = TimeOfDay(14, 0);
  uint32_t id = AddEvent("meeting", e);
  Run();
  EXPECT_TRUE(registered.empty());
  EXPECT_TRUE(timerRunning);
  EXPECT_NEAR(Reminders.EventTimerDue, At(2024, 3, 13, 14, 0, 1), kMs);

  // The timer runs the scheduler once the moment has passed, and not while
  // the database is busy.
  ClockSetFake(At(2024, 3, 13, 14, 0, 0), 0);
  EXPECT_FALSE(EventTimerDueNow());
  ClockSetFake(At(2024, 3, 13, 14, 0, 5), 0);
  DatabaseBusy = true;
  EXPECT_FALSE(EventTimerDueNow());
  DatabaseBusy = false;
  ASSERT_TRUE(EventTimerDueNow());
  ReminderSchedule s = Run();
  EXPECT_EQ(s.nRolled, 1);
  EXPECT_EQ(Get(id).dtEventDate, Day(2024, 3, 20));
  EXPECT_NEAR(Reminders.EventTimerDue, At(2024, 3, 20, 14, 0, 1), kMs);
  EXPECT_TRUE(timerRunning);
}

TEST_F(Scheduler, AnEndBeforeTheNextReminderRegistersOnlyTheRecalculation) {
  uint32_t weekly =
      AddEvent("weekly", Reminded(wednesdays, Day(2024, 3, 13), TimeOfDay(9, 0), TimeOfDay(12, 30), 15));
  AddEvent("tomorrow", Reminded(once, Day(2024, 3, 14), TimeOfDay(8, 15), TimeOfDay(9, 0), 15));
  Run();
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0].args, "recalcreminder");
  EXPECT_NEAR(registered[0].when, At(2024, 3, 13, 12, 30, 1), kMs);

  // When it fires, the event moves on and the next entry is the reminder.
  ClockSetFake(registered[0].when, 0);
  ReminderSchedule s = Run();
  EXPECT_EQ(s.nRolled, 1);
  EXPECT_EQ(Get(weekly).dtEventDate, Day(2024, 3, 20));
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0].args, "showreminder");
  EXPECT_NEAR(registered[0].when, At(2024, 3, 14, 8, 0) + 0.5 * kOneSecond, kMs);
}

TEST_F(Scheduler, EqualMomentsRegisterBoth) {
  AddEvent("weekly", Reminded(wednesdays, Day(2024, 3, 13), TimeOfDay(9, 0), TimeOfDay(12, 30), 15));
  EventSpec e = Reminded(once, Day(2024, 3, 13), TimeOfDay(13, 0), TimeOfDay(14, 0), 15);
  e.remindTime = Day(2024, 3, 13) + TimeOfDay(12, 30) + kOneSecond;  // exactly R
  AddEvent("same moment", e);
  ReminderSchedule s = Run();
  ASSERT_EQ(s.dtNextReminder, s.dtNextEnd);
  ASSERT_EQ(registered.size(), 2u);
  EXPECT_EQ(registered[0].args, "showreminder");
  EXPECT_DOUBLE_EQ(registered[0].when, s.dtNextReminder + 0.5 * kOneSecond);
  EXPECT_EQ(registered[1].args, "recalcreminder");
  EXPECT_EQ(registered[1].when, s.dtNextEnd);
}

TEST_F(Scheduler, FinishedAndUnwantedRemindersAreSkipped) {
  EventSpec done = Reminded(once, Day(2024, 3, 13), TimeOfDay(12, 25), TimeOfDay(13, 0), 15);
  done.reminded = true;
  AddEvent("finished", done);
  EventSpec unwanted = Reminded(once, Day(2024, 3, 13), TimeOfDay(12, 30), TimeOfDay(13, 0), 15);
  unwanted.remind = false;
  AddEvent("bRemind clear", unwanted);
  AddEvent("wanted", Reminded(once, Day(2024, 3, 15), TimeOfDay(12, 0), TimeOfDay(13, 0), 60));
  ReminderSchedule s = Run();
  EXPECT_NEAR(s.dtNextReminder, At(2024, 3, 15, 11, 0), kMs);
}

TEST_F(Scheduler, DoesNothingWhileTheDatabaseIsBusy) {
  uint32_t id =
      AddEvent("weekly", Reminded(wednesdays, Day(2024, 3, 6), TimeOfDay(10, 0), TimeOfDay(11, 0), 15));
  DatabaseBusy = true;
  EXPECT_FALSE(ScheduleReminders(&db));
  EXPECT_TRUE(DatabaseBusy);
  EXPECT_EQ(clears, 0);
  EXPECT_EQ(Get(id).dtEventDate, Day(2024, 3, 6));
  DatabaseBusy = false;
}

TEST_F(Scheduler, RollsEveryEndedEventOnceWhileTheyMoveInTheIndex) {
  struct {
    EventRule rule;
    double date, end;
    double expected;  // date after the run
  } rows[] = {
      {wednesdays, Day(2024, 3, 6), TimeOfDay(13, 0), Day(2024, 3, 13)},              // today, not over
      {wednesdays, Day(2024, 3, 6), TimeOfDay(11, 0), Day(2024, 3, 20)},              // today's is over too
      {once, Day(2024, 3, 7), 0.5, Day(2024, 3, 7)},                                  // once: stays
      {{REPEAT_MONTHLY, 1, 31, 0, 0}, Day(2024, 1, 31), 0.5, Day(2024, 3, 31)},
      {{REPEAT_MONTHLY, 2, 6, 0, 5}, Day(2024, 2, 23), 0.5, Day(2024, 3, 29)},        // last Friday
      {{REPEAT_YEARLY, 1, 13, 3, 0}, Day(2023, 3, 13), TimeOfDay(12, 30), Day(2024, 3, 13)},
      {{REPEAT_YEARLY, 1, 13, 3, 0}, Day(2023, 3, 13), TimeOfDay(11, 30), Day(2025, 3, 13)},
      {{REPEAT_WEEKLY, 0, 0x7F, 0, 0}, Day(2024, 3, 12), 0.99, Day(2024, 3, 13)},     // daily
      {wednesdays, Day(2024, 3, 14), 0.1, Day(2024, 3, 14)},                          // tomorrow: untouched
      {{REPEAT_MONTHLY, 7, 1, 0, 0}, Day(2024, 3, 1), 0.5, Day(2024, 3, 1)},          // no occurrences
  };
  std::vector<uint32_t> ids;
  for (auto &r : rows) {
    EventSpec e;
    e.rule = r.rule;
    e.date = r.date;
    e.end = r.end;
    ids.push_back(AddEvent("e", e));
  }
  // A twin of each on the same dates, so that equal keys sit side by side.
  for (auto &r : rows) {
    EventSpec e;
    e.rule = r.rule;
    e.date = r.date;
    e.end = r.end;
    ids.push_back(AddEvent("twin", e));
  }
  ReminderSchedule s = Run();
  EXPECT_EQ(s.nRolled, 14);
  for (size_t i = 0; i < ids.size(); i++)
    EXPECT_EQ(Get(ids[i]).dtEventDate, rows[i % 10].expected) << "row " << i % 10;
  // The index of event dates is still in order.
  double last = -1e9;
  for (uint32_t id = FindRecord(&db, IDX_EVENT_DATE, FindOp::First, 0); id;
       id = FindRecord(&db, IDX_EVENT_DATE, FindOp::Next, 0)) {
    IndexEntry e;
    ASSERT_TRUE(IndexCursorEntry(&db.Indexes[IDX_EVENT_DATE], &e));
    EXPECT_LE(last, e.key);
    last = e.key;
  }
}

// Fails every write to the table file's record slots and index saves.
static uint32_t FailWrites(void *, FsOp op, uint64_t, uint32_t len) { return op == FsOp::Write ? 0 : len; }

TEST_F(Scheduler, AFailedRollForwardEndsThatPassOnly) {
  EventSpec weekly;
  weekly.rule = wednesdays;
  weekly.date = Day(2024, 3, 6);
  weekly.end = TimeOfDay(11, 0);
  AddEvent("weekly", weekly);
  AddEvent("later", Reminded(once, Day(2024, 3, 13), TimeOfDay(12, 25), TimeOfDay(13, 0), 15));
  ASSERT_TRUE(SaveIndexes(&db));
  rec.Clear();
  SetFsFaultHook(FailWrites, nullptr);
  ReminderSchedule s = Run();
  SetFsFaultHook(nullptr, nullptr);
  EXPECT_TRUE(s.bWriteFailed);
  EXPECT_EQ(s.nRolled, 0);
  EXPECT_TRUE(rec.HasError("Cannot save record!")) << rec.Errors();
  ASSERT_EQ(registered.size(), 1u);  // passes 2 and 3 still ran
  EXPECT_DOUBLE_EQ(registered[0].when, At(2024, 3, 13, 12, 10) + 0.5 * kOneSecond);
}

TEST_F(Scheduler, StoresTodayForTheCalendar) {
  ClockSetFake(At(2024, 7, 4, 18, 30), 0);
  Run();
  EXPECT_EQ(Calendar.dtToday, Day(2024, 7, 4));
  EXPECT_EQ(Calendar.Today.wDay, 4);
}

class DueList : public Scheduler {};

std::vector<std::string> Titles(const std::vector<ItemSummary> &items) {
  std::vector<std::string> t;
  for (auto &i : items) t.push_back(U8(i.szTitle));
  return t;
}

TEST_F(DueList, ListsDueUnfinishedRemindersLatestFirst) {
  auto at = [&](const char *title, double remindTime, bool remind, bool reminded) {
    EventSpec e = Reminded(once, Day(2024, 3, 13), TimeOfDay(13, 0), TimeOfDay(14, 0), 15);
    e.remindTime = remindTime;
    e.remind = remind;
    e.reminded = reminded;
    return AddEvent(title, e);
  };
  uint32_t a = at("A 11:00", At(2024, 3, 13, 11, 0), true, false);
  uint32_t b = at("B 11:30", At(2024, 3, 13, 11, 30), true, false);
  at("C future", At(2024, 3, 13, 12, 10), true, false);
  at("D finished", At(2024, 3, 13, 10, 0), true, true);
  at("E not wanted", At(2024, 3, 13, 10, 0), false, false);
  uint32_t f = at("F right now", now, true, false);
  at("G long ago", At(2023, 1, 1, 0, 0), true, false);
  AddNote(kRootFolderID, "no event");

  std::vector<ItemSummary> due;
  ASSERT_TRUE(FillDueReminders(&db, &due));
  EXPECT_EQ(Titles(due), (std::vector<std::string>{"F right now", "B 11:30", "A 11:00", "G long ago"}));
  EXPECT_EQ(due[1].dwID, b);
  EXPECT_EQ(due[1].dtEventStart, TimeOfDay(13, 0));

  // Finish: that item's bReminded alone is written.
  ItemRecord before = Get(b);
  ASSERT_TRUE(FinishReminder(&db, b));
  ItemRecord after = Get(b);
  EXPECT_EQ(after.bReminded, 1);
  after.bReminded = before.bReminded;
  EXPECT_EQ(memcmp(&before, &after, kRecordSize), 0);
  ASSERT_TRUE(FillDueReminders(&db, &due));
  EXPECT_EQ(Titles(due), (std::vector<std::string>{"F right now", "A 11:00", "G long ago"}));

  // Finish All, then the list is empty, also after reopening.
  std::vector<uint32_t> ids;
  for (auto &i : due) ids.push_back(i.dwID);
  ASSERT_TRUE(FinishAllReminders(&db, ids));
  Reopen();
  ASSERT_TRUE(FillDueReminders(&db, &due));
  EXPECT_TRUE(due.empty());
  EXPECT_EQ(Get(a).bReminded, 1);
  EXPECT_EQ(Get(f).bReminded, 1);

  // A deleted item cannot be finished.
  ASSERT_EQ(FindRecord(&db, IDX_SLOTS, FindOp::ById, a), a);
  ASSERT_TRUE(DeleteRecord(&db, IDX_SLOTS, true));
  EXPECT_FALSE(FinishReminder(&db, a));
}

}  // namespace

TEST(NotifyOffset, OnlyAFailedKernelCallThatWroteItsOutputChangesIt) {
  struct Case {
    bool succeeded;
    uint32_t out;
    double offset;
  } cases[] = {
      {false, kNotifyOffsetProbe, 12 * kOneSecond},  // failed, output untouched (our layer)
      {true, 3, 12 * kOneSecond},                    // succeeded: its answer is not taken
      {true, kNotifyOffsetProbe, 12 * kOneSecond},
      {false, 2, 2.0},                               // failed with a new output: days
  };
  for (const Case &c : cases) {
    InitNotifyOffset();
    AdoptKernelNotifyOffset(c.succeeded, c.out);
    EXPECT_DOUBLE_EQ(Reminders.NotifyOffset, c.offset);
  }
  InitNotifyOffset();
}
