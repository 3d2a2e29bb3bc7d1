// The calendar's model (see calendar_model.h).
#include "app/events/calendar_model.h"

#include <algorithm>
#include <cmath>

#include "app/events/recurrence.h"
#include "app/shell/settings_state.h"
#include "platform/oledate.h"
#include "store/notedb.h"

CalendarState Calendar;

void RefreshCalendarToday() {
  double now = ClockNow();
  Calendar.dtToday = std::trunc(now);
  if (!OleDateToLocal(Calendar.dtToday, &Calendar.Today)) Calendar.Today = LocalTime{};
}

int MonthCalFirstDay(uint32_t dwFirstWeekday) {
  if (dwFirstWeekday > 6) dwFirstWeekday = 0;
  return dwFirstWeekday == 0 ? 6 : (int)dwFirstWeekday - 1;
}

double CalendarGridStart(double day, uint32_t dwFirstWeekday) {
  if (dwFirstWeekday > 6) dwFirstWeekday = 0;
  LocalTime t;
  if (!std::isfinite(day) || !OleDateToLocal(std::trunc(day), &t)) return 0.0;
  double first = MakeDate(t.wYear, t.wMonth, 1);
  if (first == 0.0) return 0.0;
  int back = (DayOfWeek(first) - 1 - (int)dwFirstWeekday + 7) % 7;
  return first - back;
}

// What the rules ask of a day.
struct DayFacts {
  int month, dayOfMonth;
  int weekday;        // 1 = Sunday
  int weekOfMonth;    // ceil(day of month / 7)
  bool bLastDay;      // the last day of its month
  bool bLastWeekday;  // the last such weekday of its month
};

static bool GetDayFacts(double day, DayFacts *f) {
  LocalTime t;
  if (!OleDateToLocal(day, &t)) return false;
  f->month = t.wMonth;
  f->dayOfMonth = t.wDay;
  f->weekday = DayOfWeek(day);
  f->weekOfMonth = (t.wDay + 6) / 7;
  f->bLastDay = t.wDay == DaysInMonth(IsLeapYear(t.wYear), t.wMonth);
  f->bLastWeekday = NthWeekdayOfMonth(t.wYear, t.wMonth, kLastOrdinal, f->weekday) == day;
  return true;
}

static bool FallsOn(const ItemRecord &rec, double day, const DayFacts &f) {
  bool byDay = f.dayOfMonth == rec.wRepeatDay || (f.bLastDay && rec.wRepeatDay == kLastDayOfMonth);
  bool byOrdinal = f.weekday == rec.wRepeatDay &&
                   (f.weekOfMonth == rec.wRepeatOrdinal ||
                    (rec.wRepeatOrdinal == kLastOrdinal && f.bLastWeekday));
  switch (rec.wRepeatType) {
    case REPEAT_ONCE:
      return rec.dtEventDate == day;
    case REPEAT_YEARLY:
      if (f.month != rec.wRepeatMonth) return false;
      [[fallthrough]];
    case REPEAT_MONTHLY:
      if (rec.wRepeatForm == FORM_DAY_NUMBER) return byDay;
      if (rec.wRepeatForm == FORM_ORDINAL_WEEKDAY) return byOrdinal;
      return false;
    case REPEAT_WEEKLY:
      return (rec.wRepeatDay >> (f.weekday - 1)) & 1;
    default:
      return false;
  }
}

bool EventFallsOnDay(const ItemRecord &rec, double day) {
  DayFacts f;
  day = std::trunc(day);
  return std::isfinite(day) && GetDayFacts(day, &f) && FallsOn(rec, day, f);
}

bool FillCalendarDay(NoteDatabase *db, double day, CalendarDay *out) {
  *out = CalendarDay();
  if (!db || !IsDatabaseOpen(db) || !std::isfinite(day)) return false;
  day = std::trunc(day);
  DayFacts facts;
  LocalTime shown;
  if (!GetDayFacts(day, &facts) || !OleDateToLocal(day, &shown)) return false;
  RefreshCalendarToday();
  out->dtDay = day;
  DbLockScope pass(db);  // the folder lock once for the whole month and day

  // Bold days over the six weeks shown.
  out->dtGridStart = CalendarGridStart(day, Settings.dwFirstWeekday);
  if (out->dtGridStart == 0.0) return false;
  for (int i = 0; i < kCalendarGridDays; i++) {
    double d = out->dtGridStart + i;
    if (!FindRecord(db, IDX_EVENT_DATE, FindOp::FirstWithKey, d)) continue;
    LocalTime t;
    if (!OleDateToLocal(d, &t)) continue;
    int cmp = (t.wYear * 12 + t.wMonth) - (shown.wYear * 12 + shown.wMonth);
    if (cmp < -1 || cmp > 1) continue;
    out->adwBoldDays[cmp + 1] |= 1u << (t.wDay - 1);
  }

  // The day list: from the first item stored on this day to the end of the
  // index of event dates.
  FieldMask mask = FieldMaskAll();
  mask.abField[F_NOTE_BUF] = 0;
  for (uint32_t id = FindRecord(db, IDX_EVENT_DATE, FindOp::FirstWithKey, day); id;
       id = FindRecord(db, IDX_EVENT_DATE, FindOp::Next, 0)) {
    ItemRecord rec;
    ClearRecord(&rec);
    if (!ReadRecordInfo(db, IDX_EVENT_DATE, &rec, mask)) continue;
    if (!FallsOn(rec, day, facts)) continue;
    ItemSummary item;
    SummaryFromRecord(rec, &item);
    out->Items.push_back(item);
  }
  std::stable_sort(out->Items.begin(), out->Items.end(), [](const ItemSummary &a, const ItemSummary &b) {
    return a.dtEventDate + a.dtEventStart < b.dtEventDate + b.dtEventStart;
  });
  return true;
}
