// The device side of a synchronisation, driven the way a desktop companion
// drives it: request files in, answer files out, for both partners, checked
// against the answer bytes and the database files.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "platform/report_recorder.h"
#include "store/checker.h"
#include "store/busy_state.h"
#include "store/maintenance.h"
#include "sync/device_sync.h"
#include "sync/partner.h"
#include "tests/support/dbops.h"
#include "tests/support/testdir.h"

namespace {

constexpr uint32_t F = 30001, A = 30002, B = 30003, C = 30004;

std::string Bytes(const void *p, size_t n) { return std::string((const char *)p, n); }

struct Element {
  ItemRecord rec;
  std::string body;  // empty when it was left out
};

class DeviceSync : public ::testing::TestWithParam<uint32_t> {
 public:
  void SetUp() override {
    g_StoreHost = StoreHost();
    // The registry is the machine's under Wine, shared with the test
    // programs that run beside this one: the store leaves it alone here.
    g_StoreHost.bWriteRegistry = false;
    ClockSetFake(46369.5, 0);
    RandomSeed(7);
    RegistryReset();
    DatabaseBusy = false;
    partner = GetParam();
    other = partner == 1 ? 2 : 1;
    RegistrySetDword(WSTR("Software\\Microsoft\\Windows CE Services\\Partners"), WSTR("PCur"), partner);
    RegistrySetString(WSTR("Software\\Microsoft\\Windows CE Services\\Partners\\P1"), WSTR("PName"), WSTR("Office PC"));
    RegistrySetString(WSTR("Software\\Microsoft\\Windows CE Services\\Partners\\P2"), WSTR("PName"), WSTR("Home PC"));
    ReadPartners();
    ASSERT_TRUE(OpenDatabase(&db, dir.Path().c_str(), false));
    // Root: folder F (note A inside) and note B; note C in the basket.
    ASSERT_EQ(AddItem(&db, kRootFolderID, "Folder F", true, F), F);
    ASSERT_EQ(AddItem(&db, F, "Note A body", false, A), A);
    ASSERT_EQ(AddItem(&db, kRootFolderID, std::string(400, 'b'), false, B), B);
    ASSERT_EQ(AddItem(&db, kBasketID, "Note C", false, C), C);
    SetState(F, 0x0202);
    SetState(A, 0x0002);
    SetState(B, 0x0100);
    SetState(C, 0x0301);
    ASSERT_TRUE(SaveIndexes(&db));
    InitSyncHost(&host, &db);
    host.szDataPath = dir.File("vrsp_data.snc");
    host.szWorkPath = dir.File("vrsp_work.snc");
    host.Ui.ctx = this;
    host.Ui.GetCurrent = [](void *c, uint32_t *f, uint32_t *i) {
      *f = ((DeviceSync *)c)->curFolder;
      *i = ((DeviceSync *)c)->curItem;
    };
    host.Ui.ShowFolder = [](void *c, uint32_t f) { ((DeviceSync *)c)->events.push_back("show " + std::to_string(f)); };
    host.Ui.SelectItem = [](void *c, uint32_t i) { ((DeviceSync *)c)->events.push_back("select " + std::to_string(i)); };
    host.Ui.RecalcReminders = [](void *c) { ((DeviceSync *)c)->events.push_back("reminders"); };
    host.Ui.UpdateBasketIcon = [](void *c) { ((DeviceSync *)c)->events.push_back("basket"); };
  }
  void TearDown() override {
    CloseDatabase(&db);
    DatabaseBusy = false;
    ClockClearFake();
    RandomUnseed();
    RegistryReset();
  }
  void SetState(uint32_t id, uint16_t state) {
    ItemRecord r;
    ClearRecord(&r);
    r.dwID = id;
    r.wSyncState = state;
    ASSERT_TRUE(FindRecord(&db, IDX_SLOTS, FindOp::ById, id) == id);
    ASSERT_TRUE(WriteRecordInfo(&db, IDX_SLOTS, &r, MakeFieldMask({F_SYNC_STATE}), 0));
  }
  uint16_t State(uint32_t id) {
    ItemRecord r;
    EXPECT_TRUE(ReadItemRec(&db, id, &r, false)) << id;
    return r.wSyncState;
  }
  uint32_t SyncProc() {
    uint32_t v = 99;
    RegistryGetDword(REG_KEY_VELMORIN, REG_SYNC_PROC, &v);
    return v;
  }
  // Sends one request as the service provider does; returns the data file
  // afterwards (the answer, when there is one).
  std::string Request(uint16_t command, const std::string &payload, bool expectOk = true) {
    SyncRequestHeader h{kSyncRequestMagic, command, 45999.5};
    EXPECT_TRUE(WriteAll(host.szDataPath, Bytes(&h, sizeof h) + payload));
    RegistrySetDword(REG_KEY_VELMORIN, REG_SYNC_PROC, SYNCPROC_REQUEST);
    rec.Clear();
    EXPECT_EQ(ProcessSyncRequest(&host), expectOk) << "command " << command << ": " << rec.Errors();
    std::string answer;
    ReadAll(host.szDataPath, &answer);
    return answer;
  }
  // Checks the answer header and returns the payload.
  std::string Payload(const std::string &answer, uint16_t command) {
    EXPECT_GE(answer.size(), 12u);
    SyncAnswerHeader h;
    memcpy(&h, answer.data(), 12);
    EXPECT_EQ(h.wMagic, kSyncAnswerMagic);
    EXPECT_EQ(h.wCommand, command);
    EXPECT_EQ(Bytes(h.abZero, 8), std::string(8, '\0'));
    EXPECT_EQ(SyncProc(), SYNCPROC_ANSWER_READY);
    EXPECT_TRUE(host.bAnswered);
    return answer.substr(12);
  }
  std::vector<ShortInfoRec> ParseList(const std::string &payload) {
    EXPECT_EQ(payload.size() % 20, 0u);
    std::vector<ShortInfoRec> v(payload.size() / 20);
    memcpy(v.data(), payload.data(), payload.size());
    return v;
  }
  // Splits a record stream, knowing which elements carry a body.
  std::vector<Element> ParseStream(const std::string &payload, const std::vector<bool> &bodies) {
    std::vector<Element> out;
    size_t off = 0;
    for (bool withBody : bodies) {
      Element e;
      EXPECT_LE(off + kRecordSize, payload.size());
      if (off + kRecordSize > payload.size()) break;
      memcpy(&e.rec, payload.data() + off, kRecordSize);
      off += kRecordSize;
      if (withBody) {
        e.body = payload.substr(off, e.rec.dwNoteLen);
        off += e.rec.dwNoteLen;
      }
      out.push_back(e);
    }
    EXPECT_EQ(off, payload.size());
    return out;
  }
  static std::string Entries(std::initializer_list<ShortInfoRec> list) {
    std::string s;
    for (const ShortInfoRec &e : list) s += Bytes(&e, sizeof e);
    return s;
  }
  static std::string RecordBytes(uint32_t id, uint32_t parent, bool folder, const std::string &title, const std::string &body,
                             bool includeBody = true) {
    ItemRecord r;
    ClearRecord(&r);
    r.dwID = id;
    r.dwParentID = parent;
    r.bFolder = folder;
    WideCopy(r.szTitle, kTitleChars, Utf8ToWide(title));
    r.wSyncState = 0x0101;  // whatever the desktop sends is replaced
    r.dwBlobFilePos = 0xDEADBEEF;  // desktop values that mean nothing here
    r.dwNoteLen = (uint32_t)body.size() + (includeBody ? 1 : 0);
    std::string s = Bytes(&r, kRecordSize);
    if (includeBody) s += body + '\0';
    return s;
  }
  void ExpectSound() {
    CheckReport report;
    bool sound = CheckDatabase(dir.Path().c_str(), &report);
    std::string all;
    for (auto &p : report.problems) all += p + "\n";
    EXPECT_TRUE(sound) << all;
  }
  std::string Table() {
    std::string s;
    ReadAll(dir.Path() + DB_TABLE_FILE, &s);
    return s;
  }

  TestDir dir;
  ReportRecorder rec;
  NoteDatabase db;
  SyncHost host;
  uint32_t partner = 1, other = 2;
  uint32_t curFolder = kRootFolderID, curItem = 0;
  std::vector<std::string> events;
};

TEST_P(DeviceSync, ScriptedSession) {
  // 1: information; the desktop's database id is remembered.
  std::string req1(100, 'x');
  uint32_t deskId = 0x5151;
  req1 += Bytes(&deskId, 4);
  std::string p = Payload(Request(SYNC_CMD_INFO, req1), SYNC_CMD_INFO);
  ASSERT_EQ(p.size(), sizeof(DbInfoBlock));
  DbInfoBlock info;
  memcpy(&info, p.data(), sizeof info);
  EXPECT_EQ(WideToUtf8(WideString(info.szVersion, info.szVersion + 6)), "VER301");
  EXPECT_EQ(info.szVersion[6], 0);
  EXPECT_EQ(info.szPartner1Name[0], 'O');
  EXPECT_EQ(info.szPartner2Name[0], 'H');
  EXPECT_EQ(info.dwDatabaseID, db.Header.dwDatabaseID);
  EXPECT_EQ(info.dwDesktopDbID, 0u);
  EXPECT_EQ(info.dwRecordCount, 4u);
  EXPECT_EQ(dwLastDesktopDbID, 0x5151u);

  // 2: list, a folder before its contents, the basket's note included.
  std::vector<ShortInfoRec> list = ParseList(Payload(Request(SYNC_CMD_LIST, ""), SYNC_CMD_LIST));
  ASSERT_EQ(list.size(), 4u);
  std::map<uint32_t, size_t> at;
  for (size_t i = 0; i < list.size(); i++) {
    at[list[i].dwID] = i;
    EXPECT_EQ(list[i].wDeskState, kNoRecordState);
    EXPECT_EQ(list[i].wDevState, GetPartnerState(partner, State(list[i].dwID)));
    EXPECT_EQ(list[i].dwReserved0 | list[i].dwReserved12, 0u);
  }
  EXPECT_LT(at.at(F), at.at(A));
  EXPECT_TRUE(at.count(C));
  EXPECT_EQ(list[at[B]].dwNoteLen, 401u);

  // 3: send. F: desktop has none, handheld Sync -> action 6, no body, state kept.
  // B and C: sent with bodies and become Sync for this partner only.
  uint16_t before[3] = {State(F), State(B), State(C)};
  std::string entries = Entries({{0, F, kNoRecordState, SYNC_SYNC, 0, 0},
                                 {0, B, SYNC_SYNC, GetPartnerState(partner, before[1]), 0, 0},
                                 {0, C, kNoRecordState, GetPartnerState(partner, before[2]), 0, 0}});
  std::vector<Element> sent = ParseStream(Payload(Request(SYNC_CMD_SEND, entries), SYNC_CMD_SEND), {false, true, true});
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].rec.dwID, F);
  EXPECT_EQ(sent[0].rec.dwNoteLen, 9u);  // the length stays although the body is left out
  EXPECT_EQ(sent[1].body, std::string(400, 'b') + '\0');
  EXPECT_EQ(sent[2].body, std::string("Note C") + '\0');
  EXPECT_EQ(sent[1].rec.wSyncState, before[1]);  // sent as it was
  EXPECT_EQ(State(F), before[0]);
  EXPECT_EQ(State(B), SetPartnerState(partner, before[1], SYNC_SYNC));
  EXPECT_EQ(State(C), SetPartnerState(partner, before[2], SYNC_SYNC));

  // 4: receive an update of A (the other partner's byte stays) and a new
  // note inside F (New for the other partner).
  uint16_t stateA = State(A);
  std::string recv;
  uint32_t two = 2;
  recv += Bytes(&two, 4);
  recv += RecordBytes(A, F, false, "A from desk", std::string(700, 'a'));
  recv += RecordBytes(40001, F, false, "N from desk", "new note");
  Payload(Request(SYNC_CMD_RECEIVE, recv), SYNC_CMD_RECEIVE);
  EXPECT_EQ(BodyOf(&db, A), std::string(700, 'a'));
  EXPECT_EQ(BodyOf(&db, 40001), "new note");
  EXPECT_EQ(State(A), SetPartnerState(partner, stateA, SYNC_SYNC));
  EXPECT_EQ(State(40001), SetPartnerState(partner, 0, SYNC_SYNC));
  EXPECT_EQ(GetPartnerState(other, State(40001)), SYNC_NEW);
  ExpectSound();  // indexes saved, blocks in order

  // 7: delete B and the new note.
  Payload(Request(SYNC_CMD_DELETE, Entries({{0, B, 0, 0, 0, 0}, {0, 40001, 0, 0, 0, 0}, {0, 55555, 0, 0, 0, 0}})),
          SYNC_CMD_DELETE);
  EXPECT_NE(FindRecord(&db, IDX_SLOTS, FindOp::ById, B), B);
  EXPECT_NE(FindRecord(&db, IDX_SLOTS, FindOp::ById, 40001), 40001u);
  EXPECT_EQ(db.dwRecNum, 5u);
  ExpectSound();

  // 5: mark all as new, the root folder and the basket included.
  std::map<uint32_t, uint16_t> states;
  for (uint32_t id : {kRootFolderID, kBasketID, F, A, C}) states[id] = State(id);
  Payload(Request(SYNC_CMD_MARK_NEW, ""), SYNC_CMD_MARK_NEW);
  for (auto &kv : states) EXPECT_EQ(State(kv.first), SetPartnerState(partner, kv.second, SYNC_NEW)) << kv.first;

  // 8: finish: the partner's fields in the table file's header, then the
  // database is reopened and the view restored.
  curFolder = F;
  curItem = A;
  ClockSetFake(46370.75, 0);
  uint32_t finishId = 0x1234;
  Payload(Request(SYNC_CMD_FINISH, Bytes(&finishId, 4)), SYNC_CMD_FINISH);
  std::string t = Table();
  uint32_t idAt;
  double dateAt;
  memcpy(&idAt, &t[partner == 1 ? 20 : 24], 4);
  memcpy(&dateAt, &t[partner == 1 ? 32 : 40], 8);
  EXPECT_EQ(idAt, 0x1234u);
  EXPECT_EQ(dateAt, 46370.75);
  memcpy(&idAt, &t[partner == 1 ? 24 : 20], 4);
  EXPECT_EQ(idAt, 0u);
  EXPECT_EQ(events, (std::vector<std::string>{"reminders", "show 30001", "select 30002", "basket"}));
  EXPECT_TRUE(db.bOpen);
  // The next information request names the desktop database of this partner.
  p = Payload(Request(SYNC_CMD_INFO, req1), SYNC_CMD_INFO);
  memcpy(&info, p.data(), sizeof info);
  EXPECT_EQ(info.dwDesktopDbID, 0x1234u);
  ExpectSound();
}

TEST_P(DeviceSync, SendStopsAtAMissingRecordWithoutAnswer) {
  std::string entries = Entries({{0, F, 2, 2, 0, 0}, {0, 777777, 2, 2, 0, 0}});
  std::string after = Request(SYNC_CMD_SEND, entries, false);
  EXPECT_EQ(rec.Errors(), "GetDevRecs: could not find rec BDE31 (ind = 1)!");
  EXPECT_EQ(SyncProc(), SYNCPROC_REQUEST);
  EXPECT_FALSE(host.bAnswered);
  EXPECT_EQ(after.substr(12), entries);  // the request is still there
  EXPECT_FALSE(PathExists(host.szWorkPath.c_str()));
}

TEST_P(DeviceSync, NewDatabase) {
  uint32_t oldId = db.Header.dwDatabaseID;
  std::string p = Payload(Request(SYNC_CMD_NEW_DB, ""), SYNC_CMD_NEW_DB);
  ASSERT_EQ(p.size(), 12u);
  uint32_t tail[3];
  memcpy(tail, p.data(), 12);
  EXPECT_NE(tail[0], oldId);
  EXPECT_EQ(tail[0], db.Header.dwDatabaseID);
  EXPECT_EQ(tail[1], 0u);
  EXPECT_EQ(tail[2], 0u);
  EXPECT_EQ(db.dwRecNum, 2u);
  EXPECT_FALSE(DatabaseBusy);
  EXPECT_EQ(events, (std::vector<std::string>{"show 1", "reminders"}));
  // Listing the new database answers with the header alone.
  EXPECT_EQ(Request(SYNC_CMD_LIST, "").size(), 12u);
  ExpectSound();
}

TEST_P(DeviceSync, BusyRefusesAndIgnoredRequests) {
  std::string table = Table();
  DatabaseBusy = true;
  std::string answer = Request(SYNC_CMD_MARK_NEW, "", false);
  EXPECT_EQ(Payload(answer, kSyncBusyAnswer), "");
  EXPECT_EQ(rec.Errors(), "Cannot continue synchronization,\nthe database is busy!");
  EXPECT_EQ(Table(), table);
  DatabaseBusy = false;
  // A wrong magic, a short file and no file: no answer, "SyncProc" stays.
  const std::string bad[] = {std::string("\x02\xAB\x02\x00", 4) + std::string(8, '\0'), std::string("\x01\xAB\x02", 3)};
  for (const std::string &b : bad) {
    WriteAll(host.szDataPath, b);
    RegistrySetDword(REG_KEY_VELMORIN, REG_SYNC_PROC, SYNCPROC_REQUEST);
    EXPECT_FALSE(ProcessSyncRequest(&host));
    EXPECT_EQ(SyncProc(), SYNCPROC_REQUEST);
    std::string now;
    ReadAll(host.szDataPath, &now);
    EXPECT_EQ(now, b);
  }
  FileDelete(host.szDataPath.c_str());
  EXPECT_FALSE(ProcessSyncRequest(&host));
  EXPECT_EQ(SyncProc(), SYNCPROC_REQUEST);
  // An unknown command is not answered either.
  Request(9, "", false);
  EXPECT_EQ(SyncProc(), SYNCPROC_REQUEST);
}

// Records from outside are stored so that the tree stays whole.
TEST_P(DeviceSync, ReceivedRecordsKeepTheTreeSound) {
  std::string recv;
  uint32_t n = 6;
  recv += Bytes(&n, 4);
  recv += RecordBytes(kRootFolderID, 5555, false, "Root from desk", "Root");   // root stays the root
  recv += RecordBytes(40002, 99999, false, "Orphan", "orphan");               // folder unknown: basket
  recv += RecordBytes(40003, F, false, "No body", "", false);                 // dwNoteLen 0
  std::string noNul = RecordBytes(40004, F, false, "No NUL", "abc");
  noNul.pop_back();  // the body without its terminator...
  uint32_t len = 3;
  memcpy(&noNul[508], &len, 4);  // ...and a length that says so
  recv += noNul;
  recv += RecordBytes(F, A, true, "F inside A", "F");                         // a cycle through a note
  std::string longTitle = RecordBytes(40005, F, false, "t", "long title");
  for (int i = 0; i < kTitleChars; i++) memcpy(&longTitle[10 + 2 * i], "Z\0", 2);
  recv += longTitle;
  Payload(Request(SYNC_CMD_RECEIVE, recv), SYNC_CMD_RECEIVE);
  ItemRecord r;
  ASSERT_TRUE(ReadItemRec(&db, kRootFolderID, &r, false));
  EXPECT_EQ(r.dwParentID, kNoParentID);
  EXPECT_EQ(r.bFolder, 1);
  ASSERT_TRUE(ReadItemRec(&db, 40002, &r, false));
  EXPECT_EQ(r.dwParentID, kBasketID);
  EXPECT_EQ(r.wSyncState, 0);
  EXPECT_EQ(BodyOf(&db, 40003), "");
  EXPECT_EQ(BodyOf(&db, 40004), "abc");
  ExpectSound();
  // Deleting a folder on its own puts what it held into the basket.
  Payload(Request(SYNC_CMD_DELETE, Entries({{0, F, 0, 0, 0, 0}, {0, kBasketID, 0, 0, 0, 0}})), SYNC_CMD_DELETE);
  ASSERT_TRUE(ReadItemRec(&db, 40003, &r, false));
  EXPECT_EQ(r.dwParentID, kBasketID);
  EXPECT_EQ(FindRecord(&db, IDX_SLOTS, FindOp::ById, kBasketID), kBasketID);
  ExpectSound();
}

TEST_P(DeviceSync, MessagesOfTheLibraries) {
  DatabaseBusy = true;
  OnReplaceDatabaseMessage(&host);
  EXPECT_EQ(rec.Errors(), "Cannot update database while it is busy!");
  EXPECT_EQ(db.dwRecNum, 6u);
  RegistrySetDword(REG_KEY_VELMORIN, REG_SYNC_PROC, SYNCPROC_ANSWER_READY);
  OnSyncResetMessage(&host);
  EXPECT_EQ(SyncProc(), SYNCPROC_ANSWER_READY);
  std::string table = Table();
  OnSyncDoneMessage(&host);
  EXPECT_EQ(Table(), table);
  EXPECT_TRUE(events.empty());
  DatabaseBusy = false;
  OnSyncResetMessage(&host);
  EXPECT_EQ(SyncProc(), SYNCPROC_IDLE);
  dwLastDesktopDbID = 0x77;
  OnSyncDoneMessage(&host);
  uint32_t idAt;
  memcpy(&idAt, &Table()[partner == 1 ? 20 : 24], 4);
  EXPECT_EQ(idAt, 0x77u);
  EXPECT_EQ(events.front(), "reminders");
  events.clear();
  OnReplaceDatabaseMessage(&host);
  EXPECT_EQ(db.dwRecNum, 2u);
  // The new database's reminders are scheduled (the old ones' items are gone).
  EXPECT_EQ(events, (std::vector<std::string>{"show 1", "reminders"}));
}

// A failing or short write (or create, copy, delete) at each mutating call
// of each command: the request is never reported as carried out, and the
// failure is reported.
TEST_P(DeviceSync, EveryFailingCallIsReported) {
  CloseDatabase(&db);
  std::string files[3];
  const WideChar *names[3] = {DB_TABLE_FILE, DB_BLOB_FILE, DB_INDEX_FILE};
  for (int i = 0; i < 3; i++) ReadAll(dir.Path() + names[i], &files[i]);
  uint32_t one = 1, id = 0x4242;
  std::string recv = Bytes(&one, 4) + RecordBytes(A, F, false, "A2", std::string(600, 'q')) ;
  struct {
    uint16_t command;
    std::string payload;
  } cmds[] = {
      {SYNC_CMD_INFO, std::string(100, 'd') + Bytes(&id, 4)},
      {SYNC_CMD_LIST, ""},
      {SYNC_CMD_SEND, Entries({{0, C, kNoRecordState, SYNC_NEW, 0, 0}, {0, B, SYNC_SYNC, SYNC_CHANGED, 0, 0}})},
      {SYNC_CMD_RECEIVE, recv},
      {SYNC_CMD_MARK_NEW, ""},
      {SYNC_CMD_NEW_DB, ""},
      {SYNC_CMD_DELETE, Entries({{0, B, 0, 0, 0, 0}, {0, F, 0, 0, 0, 0}})},
      {SYNC_CMD_FINISH, Bytes(&id, 4)},
  };
  struct Fail {
    uint64_t at;
    static uint32_t Hook(void *c, FsOp, uint64_t seq, uint32_t len) { return seq == ((Fail *)c)->at ? len / 2 : len; }
  };
  for (auto &c : cmds) {
    for (uint64_t k = 1;; k++) {
      for (int i = 0; i < 3; i++) WriteAll(dir.Path() + names[i], files[i]);
      ASSERT_TRUE(OpenDatabase(&db, dir.Path().c_str(), false));
      SyncRequestHeader h{kSyncRequestMagic, c.command, 0};
      WriteAll(host.szDataPath, Bytes(&h, sizeof h) + c.payload);
      rec.Clear();
      Fail fail{FsMutationCount() + k};
      SetFsFaultHook(Fail::Hook, &fail);
      bool ok = ProcessSyncRequest(&host);
      uint64_t made = FsMutationCount() - (fail.at - k);
      SetFsFaultHook(nullptr, nullptr);
      CloseDatabase(&db);
      if (made < k) {  // past the last call: the request went through
        EXPECT_TRUE(ok) << c.command << ": " << rec.Errors();
        EXPECT_GT(k, 1u);
        break;
      }
      EXPECT_FALSE(ok) << "command " << c.command << ", call " << k;
      EXPECT_FALSE(rec.errors.empty()) << "command " << c.command << ", call " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Partners, DeviceSync, ::testing::Values(1u, 2u),
                         [](const ::testing::TestParamInfo<uint32_t> &i) { return "Partner" + std::to_string(i.param); });

}  // namespace
