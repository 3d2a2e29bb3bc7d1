// Test support for the events model (see event_db.h).
#include "app/events/tests/event_db.h"

#include <cstring>

#include "store/busy_state.h"
#include "app/shell/settings_state.h"
#include "platform/oledate.h"

double Day(int y, int m, int d) { return OleDateFromLocal(LocalTime{y, m, d, 0, 0, 0, 0}); }
double At(int y, int m, int d, int h, int mi, int s) {
  return OleDateFromLocal(LocalTime{y, m, d, h, mi, s, 0});
}
double TimeOfDay(int h, int m) { return (h * 60 + m) / 1440.0; }
std::string U8(const WideString &s) { return WideToUtf8(s); }
std::string U8(const WideChar *s) { return WideToUtf8(s, WideLen(s)); }

void EventDb::SetUp() {
  g_StoreHost = StoreHost();
  g_StoreHost.szHomePath = dir.Path();
  g_StoreHost.szAppFile = dir.Path() + WSTR("velmorin.exe");
  Settings = SettingsState();
  SetDisplayPictures(0, 0);
  DatabaseBusy = false;
  ClockSetFake(At(2024, 3, 13, 12, 0), 0);
  RandomSeed(77);
  ASSERT_TRUE(OpenDatabase(&db, dir.Path().c_str(), false)) << rec.Errors();
}

void EventDb::TearDown() {
  CloseDatabase(&db);
  ClockClearFake();
  RandomUnseed();
  SetFsFaultHook(nullptr, nullptr);
}

uint32_t EventDb::AddEvent(const char *title, const EventSpec &ev, uint16_t wSyncState) {
  ItemRecord r;
  ClearRecord(&r);
  r.dwParentID = kRootFolderID;
  WideCopy(r.szTitle, kTitleChars, Utf8ToWide(title));
  r.wSyncState = wSyncState;
  r.dwAttributes = ev.remind ? ATTR_EVENT | ATTR_REMINDER : (uint32_t)ATTR_EVENT;
  r.dtEventDate = ev.date;
  r.dtEventStart = ev.start;
  r.dtEventEnd = ev.end;
  r.wRepeatType = ev.rule.wRepeatType;
  r.wRepeatForm = ev.rule.wRepeatForm;
  r.wRepeatDay = ev.rule.wRepeatDay;
  r.wRepeatMonth = ev.rule.wRepeatMonth;
  r.wRepeatOrdinal = ev.rule.wRepeatOrdinal;
  r.bRemind = ev.remind;
  r.bReminded = ev.reminded;
  r.wRemindCount = ev.remindMinutes;
  r.wRemindUnit = REMIND_MINUTES;
  r.wRemindMinutes = ev.remindMinutes;
  r.dtRemindTime = ev.remindTime;
  EXPECT_TRUE(WriteRecordInfo(&db, IDX_SLOTS, &r, FieldMaskAll(), WRF_NEW)) << rec.Errors();
  return r.dwID;
}

uint32_t EventDb::AddFolder(uint32_t parent, const char *title) {
  uint32_t id = NewItemID(&db);
  EXPECT_TRUE(CreateItemRecord(&db, id, parent, 1, Utf8ToWide(title).c_str(), ICON_FOLDER)) << rec.Errors();
  return id;
}

uint32_t EventDb::AddNote(uint32_t parent, const char *title) {
  uint32_t id = NewItemID(&db);
  EXPECT_TRUE(CreateItemRecord(&db, id, parent, 0, Utf8ToWide(title).c_str(), ICON_NOTE)) << rec.Errors();
  return id;
}

bool EventDb::Read(uint32_t id, ItemRecord *r) {
  ClearRecord(r);
  if (FindRecord(&db, IDX_SLOTS, FindOp::ById, id) != id) return false;
  FieldMask m = FieldMaskAll();
  m.abField[F_NOTE_BUF] = 0;
  return ReadRecordInfo(&db, IDX_SLOTS, r, m);
}

ItemRecord EventDb::Get(uint32_t id) {
  ItemRecord r;
  EXPECT_TRUE(Read(id, &r)) << "item " << id;
  return r;
}

void EventDb::Reopen() {
  ASSERT_TRUE(SaveIndexes(&db));
  CloseDatabase(&db);
  ASSERT_TRUE(OpenDatabase(&db, dir.Path().c_str(), false)) << rec.Errors();
}
