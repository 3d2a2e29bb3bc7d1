// Support for the events module's in-process tests (see events_gui_support.h).
#include "app/events/tests/events_gui_support.h"

#include "app/shell/file_locations.h"
#include "app/shell/shell_state.h"
#include "app/tree/tests/tree_gui_support.h"
#include "platform/oledate.h"

bool PutEvent(uint32_t id, const TestEvent &e) {
  ItemRecord r;
  if (!LookUpItem(&WorkDb, id, &r)) return false;
  r.dwAttributes = (r.dwAttributes & ~(uint32_t)(ATTR_EVENT | ATTR_REMINDER)) | ATTR_EVENT;
  if (e.remind) r.dwAttributes |= ATTR_REMINDER;
  r.dtEventDate = e.date;
  r.dtEventStart = e.start;
  r.dtEventEnd = e.end;
  r.wRepeatType = e.rule.wRepeatType;
  r.wRepeatForm = e.rule.wRepeatForm;
  r.wRepeatDay = e.rule.wRepeatDay;
  r.wRepeatMonth = e.rule.wRepeatMonth;
  r.wRepeatOrdinal = e.rule.wRepeatOrdinal;
  r.bRemind = e.remind;
  r.bReminded = e.reminded;
  r.wRemindCount = e.count;
  r.wRemindUnit = e.unit;
  r.wRemindMinutes = e.remind ? (uint16_t)RemindLeadMinutes(e.count, e.unit) : 0;
  r.dtRemindTime = !e.remind ? 0.0 : e.remindTime ? e.remindTime : e.date + e.start - r.wRemindMinutes * kOneMinute;
  FieldMask mask = MakeFieldMask({F_ATTRIBUTES, F_EVENT_DATE, F_EVENT_START, F_EVENT_END, F_REPEAT_TYPE, F_REPEAT_FORM,
                                  F_REPEAT_DAY, F_REPEAT_MONTH, F_REPEAT_ORDINAL, F_REMIND, F_REMINDED,
                                  F_REMIND_COUNT, F_REMIND_UNIT, F_REMIND_MINUTES, F_REMIND_TIME});
  return FindRecord(&WorkDb, IDX_SLOTS, FindOp::ById, id) == id &&
         WriteRecordInfo(&WorkDb, IDX_SLOTS, &r, mask, WRF_SAVE_INDEXES);
}

uint32_t PutEventNote(uint32_t parent, const std::string &title, const TestEvent &e) {
  uint32_t id = PutNote(parent, title, title + " notes");
  return id && PutEvent(id, e) ? id : 0;
}

double Day(int y, int m, int d) { return OleDateFromLocal(LocalTime{y, m, d, 0, 0, 0, 0}); }
double At(int y, int m, int d, int h, int mi, int s) { return OleDateFromLocal(LocalTime{y, m, d, h, mi, s, 0}); }
double TimeOfDay(int h, int m) { return (h * 60 + m) / 1440.0; }

std::vector<CeNotificationEntry> ProgramEntries() {
  std::vector<CeNotificationEntry> out;
  for (const CeNotificationEntry &e : CeListNotificationEntries())
    if (_wcsicmp(e.szApplication.c_str(), FileLocations.szProgramPath.c_str()) == 0) out.push_back(e);
  return out;
}

double EntryMoment(const CeNotificationEntry &e) {
  const SYSTEMTIME &s = e.stStart;
  return OleDateFromLocal(LocalTime{s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute, s.wSecond, s.wMilliseconds});
}
