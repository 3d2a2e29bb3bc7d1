// Store maintenance against real files: conversion of old-format databases
// (written by the fixture writer), repair of damaged files, optimisation by
// trimming and by rebuilding, failures at each write with the temporary
// twins cleaned up, and the completion of an interrupted replacement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/report_recorder.h"
#include "store/checker.h"
#include "store/db_lock.h"
#include "store/maintenance.h"
#include "tests/support/dbops.h"
#include "tests/support/old_format.h"
#include "tests/support/testdir.h"

namespace {

std::string U8(const WideChar *s) { return WideToUtf8(s, WideLenBounded(s, kTitleChars)); }

class Maintenance : public ::testing::Test {
 public:
  void SetUp() override {
    g_StoreHost = StoreHost();
    // The registry is the machine's under Wine, shared with the test
    // programs that run beside this one: the store leaves it alone here.
    g_StoreHost.bWriteRegistry = false;
    ClockSetFake(46369.5, 0);
    RandomSeed(99);
  }
  void TearDown() override {
    CloseDatabase(&db);
    SetFsFaultHook(nullptr, nullptr);
    ClockClearFake();
    RandomUnseed();
  }
  const WideChar *Dir() { return cur->Path().c_str(); }
  WideString Path(int file, bool twin = false) {
    static const WideChar *const names[2][3] = {{DB_TABLE_FILE, DB_BLOB_FILE, DB_INDEX_FILE},
                                                {DB_TABLE_TEMP, DB_BLOB_TEMP, DB_INDEX_TEMP}};
    return cur->Path() + names[twin][file];
  }
  std::string File(int file, bool twin = false) {
    std::string s;
    if (!ReadAll(Path(file, twin), &s)) return "<missing>";
    return s;
  }
  bool AnyRetired() {
    std::vector<FolderEntry> entries;
    FolderList(cur->Path().c_str(), &entries);
    for (const FolderEntry &e : entries)
      if (WideToUtf8(e.szName).find("_old") != std::string::npos) return true;
    return false;
  }
  bool AnyTwin() {
    for (int i = 0; i < 3; i++)
      if (PathExists(Path(i, true).c_str())) return true;
    return false;
  }
  void ExpectSound() {
    CheckReport report;
    bool sound = CheckDatabase(Dir(), &report);
    std::string all;
    for (auto &p : report.problems) all += p + "\n";
    EXPECT_TRUE(sound) << all;
  }
  // Opens a fresh database with a few notes; returns their ids.
  std::vector<uint32_t> MakeDb(int notes) {
    EXPECT_TRUE(OpenDatabase(&db, Dir(), false)) << rec.Errors();
    std::vector<uint32_t> ids;
    uint32_t folder = AddItem(&db, kRootFolderID, "folder", true);
    ids.push_back(folder);
    for (int i = 0; i < notes; i++)
      ids.push_back(AddItem(&db, i % 2 ? folder : kRootFolderID, "note " + std::to_string(i) + std::string(i * 97, 'x')));
    EXPECT_TRUE(SaveIndexes(&db));
    return ids;
  }
  // Gives note 1 of MakeDb (slot 4) a parent that does not exist.
  void OrphanNoteOne() {
    std::string s = File(DB_FILE_TABLE);
    uint32_t gone = 77777;
    memcpy(&s[80 + 528 * 4 + 4], &gone, 4);
    WriteAll(Path(DB_FILE_TABLE), s);
  }
  std::map<uint32_t, std::string> Bodies(const std::vector<uint32_t> &ids) {
    std::map<uint32_t, std::string> m;
    for (uint32_t id : ids) m[id] = BodyOf(&db, id);
    return m;
  }

  TestDir dir;
  TestDir *cur = &dir;  // the folder the helpers work in
  ReportRecorder rec;
  NoteDatabase db;
};

// ---------------------------------------------------------------------------
// Conversion

TEST_F(Maintenance, ConversionOfAnOldDatabase) {
  OldDatabase old = SampleOldDatabase();
  ASSERT_TRUE(WriteOldFormatDatabase(dir.Path(), old));
  ASSERT_TRUE(OpenDatabase(&db, Dir(), false)) << rec.Errors();
  EXPECT_EQ(rec.Errors(), "Database needs to be converted to a new format!|Converting finished!");
  EXPECT_NE(std::find(rec.progress.begin(), rec.progress.end(), "start 8 Converting database"), rec.progress.end());
  EXPECT_FALSE(AnyTwin());
  ExpectSound();
  // New root and basket; 6 items copied; headers carry partner 1's values twice.
  EXPECT_EQ(db.dwRecNum, 2u + 6u);
  for (int f = 0; f < 3; f++) {
    std::string bytes = File(f);
    DbFileHeader h;
    memcpy(&h, bytes.data(), sizeof h);
    EXPECT_TRUE(IsCurrentMagic(h.szMagic)) << f;
    EXPECT_EQ(h.dwDatabaseID, old.dwDatabaseID);
    EXPECT_EQ(h.dwPartner1DbID, 0x1111u);
    EXPECT_EQ(h.dwPartner2DbID, 0x1111u);
    EXPECT_EQ(h.dtPartner1LastSync, 46000.5);
    EXPECT_EQ(h.dtPartner2LastSync, 46000.5);
  }
  struct {
    uint32_t id, parent, icon;
    const char *title;
  } rows[] = {
      {kRootFolderID, kNoParentID, ICON_FOLDER, "Root Folder"},
      {kBasketID, kRootFolderID, ICON_BASKET_EMPTY, "Basket"},
      {20001, kRootFolderID, ICON_FOLDER, "Projects"},  // was under root 6
      {20002, kRootFolderID, ICON_NOTE, "Shopping"},
      {20003, 20001, ICON_NOTE, "Plan"},               // keeps its folder
      {20004, kBasketID, ICON_NOTE, "Old idea"},       // stays in the basket
      {20005, kBasketID, ICON_FOLDER, "Old folder"},
      {20006, kRootFolderID, ICON_NOTE, "Empty"},
  };
  for (auto &row : rows) {
    ItemRecord r;
    ASSERT_TRUE(ReadItemRec(&db, row.id, &r, false)) << row.id;
    EXPECT_EQ(r.dwParentID, row.parent) << row.id;
    EXPECT_EQ(r.dwIcon, row.icon) << row.id;
    EXPECT_EQ(r.dwTitleFont, 0u) << row.id;
    EXPECT_EQ(U8(r.szTitle), row.title);
  }
  EXPECT_NE(FindRecord(&db, IDX_SLOTS, FindOp::ById, 6), 6u);
  for (const OldItem &it : old.items)
    if (it.dwID >= kFirstUserID) {
      EXPECT_EQ(BodyOf(&db, it.dwID), it.body) << it.dwID;
    }
  ItemRecord shopping;
  ASSERT_TRUE(ReadItemRec(&db, 20002, &shopping, false));
  EXPECT_EQ(shopping.wSyncState, 0x0102);  // states travel unchanged
  EXPECT_EQ(shopping.dtRemindTime, 46099.75);
  EXPECT_EQ(FindRecord(&db, IDX_REMIND_TIME, FindOp::First, 0), 20002u);
}

TEST_F(Maintenance, OneOldFileIsEnoughToConvert) {
  for (unsigned mask : {1u, 2u, 4u}) {
    TestDir d;
    OldDatabase old = SampleOldDatabase();
    old.oldMagicFiles = mask;
    ASSERT_TRUE(WriteOldFormatDatabase(d.Path(), old));
    rec.Clear();
    NoteDatabase x;
    ASSERT_TRUE(OpenDatabase(&x, d.Path().c_str(), false)) << rec.Errors();
    EXPECT_EQ(rec.errors.size(), 2u) << mask;
    EXPECT_EQ(x.dwRecNum, 8u);
  }
}

TEST_F(Maintenance, QuietConversionForTheRemoteLibrary) {
  g_StoreHost.bConversionMessages = false;
  g_StoreHost.bShowProgress = false;
  ASSERT_TRUE(WriteOldFormatDatabase(dir.Path(), SampleOldDatabase()));
  ASSERT_TRUE(OpenDatabase(&db, Dir(), false));
  EXPECT_TRUE(rec.errors.empty()) << rec.Errors();
  EXPECT_TRUE(rec.progress.empty());
}

// Every mutating call of a conversion, made to fail: the open fails with
// the step's text and "Could not convert database!", and before the old
// files are deleted they stay as they were and no twin is left.
struct FailAt {
  uint64_t target;
  uint32_t Allow(FsOp op, uint64_t seq, uint32_t len) { return seq == target ? len / 2 : len; }
};
uint32_t FailHook(void *ctx, FsOp op, uint64_t seq, uint32_t len) { return ((FailAt *)ctx)->Allow(op, seq, len); }

TEST_F(Maintenance, ConversionFailuresLeaveTheOldFiles) {
  OldDatabase old = SampleOldDatabase();
  ASSERT_TRUE(WriteOldFormatDatabase(dir.Path(), old));
  std::string before[3] = {File(0), File(1), File(2)};
  // Count the mutations of a whole conversion first.
  {
    TestDir d;
    ASSERT_TRUE(WriteOldFormatDatabase(d.Path(), old));
    // The folders' lock files exist from here on, as they do beside any
    // database opened once: only the conversion's own calls are counted.
    for (const WideString &folder : {d.Path(), dir.Path()}) ReleaseFolderLock(AcquireFolderLock(folder.c_str()));
    uint64_t start = FsMutationCount();
    NoteDatabase x;
    ASSERT_TRUE(OpenDatabase(&x, d.Path().c_str(), false));
    uint64_t total = FsMutationCount() - start;
    ASSERT_GT(total, 20u);
    for (uint64_t k = 1; k <= total; k++) {
      ASSERT_TRUE(WriteOldFormatDatabase(dir.Path(), old));
      rec.Clear();
      FailAt fail{FsMutationCount() + k};
      SetFsFaultHook(FailHook, &fail);
      bool ok = OpenDatabase(&db, Dir(), false);
      SetFsFaultHook(nullptr, nullptr);
      // The last three calls delete the old files moved aside: the
      // conversion is done (and the files go at the next open).
      EXPECT_EQ(ok, k + 3 > total) << "mutation " << k;
      EXPECT_FALSE(rec.errors.empty());
      bool oldIntact = File(0) == before[0] && File(1) == before[1] && File(2) == before[2];
      if (oldIntact) {
        EXPECT_FALSE(AnyTwin()) << "mutation " << k << ": " << rec.Errors();
        EXPECT_EQ(rec.errors.back(), "Could not convert database!");
      }
      // Whatever the failure, the next open ends with a sound database that
      // holds every item.
      CloseDatabase(&db);
      rec.Clear();
      ASSERT_TRUE(OpenDatabase(&db, Dir(), false)) << "mutation " << k << ": " << rec.Errors();
      ExpectSound();
      EXPECT_FALSE(AnyRetired()) << "mutation " << k;
      for (const OldItem &it : old.items)
        if (it.dwID >= kFirstUserID) {
          EXPECT_EQ(BodyOf(&db, it.dwID), it.body) << "mutation " << k;
        }
      CloseDatabase(&db);
    }
  }
}

TEST_F(Maintenance, ConversionFailureTexts) {
  ASSERT_TRUE(WriteOldFormatDatabase(dir.Path(), SampleOldDatabase()));
  ReleaseFolderLock(AcquireFolderLock(dir.Path().c_str()));  // only the conversion's creates count
  // The twins cannot be created.
  struct {
    FsOp op;
    const char *text;
  } rows[] = {{FsOp::Create, "ConvertDatabase: failed to open new database files!"},
              {FsOp::Write, "ConvertDatabase: failed to write record to new database!"}};
  for (auto &row : rows) {
    struct Ctx {
      FsOp op;
      int seen;
    } ctx{row.op, 0};
    // Fails the first create, or the write of the copied records' slots (the
    // twins' writes go out in runs: several whole slots in one write).
    SetFsFaultHook(
        [](void *c, FsOp op, uint64_t, uint32_t len) -> uint32_t {
          Ctx *x = (Ctx *)c;
          if (op != x->op) return len;
          bool run = len > kRecordSize && len % kRecordSize == 0;
          bool fails = x->seen == 0 && (x->op == FsOp::Create || run);
          x->seen += fails;
          return fails ? 0 : len;
        },
        &ctx);
    rec.Clear();
    EXPECT_FALSE(OpenDatabase(&db, Dir(), false));
    SetFsFaultHook(nullptr, nullptr);
    EXPECT_TRUE(rec.HasError(row.text)) << rec.Errors();
    EXPECT_EQ(rec.errors.back(), "Could not convert database!");
    EXPECT_FALSE(AnyTwin());
    EXPECT_EQ(rec.progress.back().rfind("end", 0), 0u);
  }
}

// ---------------------------------------------------------------------------
// Repair

TEST_F(Maintenance, RepairRebuildsAnEmptiedIndexFile) {
  std::vector<uint32_t> ids = MakeDb(6);
  ItemRecord r;
  ASSERT_TRUE(ReadItemRec(&db, ids[3], &r, false));
  r.dtEventDate = 46400;
  r.dtRemindTime = 46399.5;
  ASSERT_TRUE(WriteRecordInfo(&db, IDX_SLOTS, &r, MakeFieldMask({F_EVENT_DATE, F_REMIND_TIME}), WRF_SAVE_INDEXES));
  auto bodies = Bodies(ids);
  CloseDatabase(&db);
  std::string index = File(DB_FILE_INDEX);
  WriteAll(Path(DB_FILE_INDEX), index.substr(0, 80) + std::string(index.size() - 80, '\0'));
  rec.Clear();
  ASSERT_TRUE(RepairDatabase(&db, Dir())) << rec.Errors();
  EXPECT_EQ(rec.Errors(), "Finish repairing database!");
  ExpectSound();
  EXPECT_EQ(File(DB_FILE_INDEX).size(), index.size());
  EXPECT_EQ(Bodies(ids), bodies);
  EXPECT_EQ(FindRecord(&db, IDX_EVENT_DATE, FindOp::FirstWithKey, 46400), ids[3]);
  EXPECT_EQ(FindRecord(&db, IDX_REMIND_TIME, FindOp::First, 0), ids[3]);
  std::vector<uint32_t> inFolder;
  for (uint32_t id = FindRecord(&db, IDX_PARENT, FindOp::FirstWithKey, ids[0]); id;
       id = FindRecord(&db, IDX_PARENT, FindOp::NextWithKey, ids[0]))
    inFolder.push_back(id);
  EXPECT_EQ(inFolder.size(), 3u);
}

TEST_F(Maintenance, RepairRefusals) {
  MakeDb(1);
  CloseDatabase(&db);
  std::string table = File(DB_FILE_TABLE);
  std::string old = table;
  memcpy(&old[0], "VELMORINDB10000", 15);
  WriteAll(Path(DB_FILE_TABLE), old);
  EXPECT_FALSE(RepairDatabase(&db, Dir()));
  EXPECT_EQ(rec.Errors(), "File " + WideToUtf8(Path(DB_FILE_TABLE)) + " has invalid header!");
  FileDelete(Path(DB_FILE_BLOB).c_str());
  WriteAll(Path(DB_FILE_TABLE), table);
  rec.Clear();
  EXPECT_FALSE(RepairDatabase(&db, Dir()));
  EXPECT_EQ(rec.Errors(), "Cannot find database file " + WideToUtf8(Path(DB_FILE_BLOB)) + "!");
  EXPECT_FALSE(db.bOpen);
}

// Damage that an interrupted write can leave, one kind a row; repair must
// end with a sound database in which the untouched notes read as before.
TEST_F(Maintenance, RepairMendsWhatAnInterruptedWriteLeaves) {
  struct Row {
    const char *what;
    void (*damage)(Maintenance *t, const std::vector<uint32_t> &ids);
    size_t victim;  // index in ids of the record the damage may cost its body (0 = none)
  } rows[] = {
      {"partial slot at the end", [](Maintenance *t, const std::vector<uint32_t> &) {
         WriteAll(t->Path(DB_FILE_TABLE), t->File(DB_FILE_TABLE) + std::string(100, '\x7'));
       }, 0},
      {"record count too high", [](Maintenance *t, const std::vector<uint32_t> &) {
         std::string s = t->File(DB_FILE_TABLE);
         s[28] += 3;
         WriteAll(t->Path(DB_FILE_TABLE), s);
       }, 0},
      {"blob file cut inside the last block", [](Maintenance *t, const std::vector<uint32_t> &) {
         std::string s = t->File(DB_FILE_BLOB);
         WriteAll(t->Path(DB_FILE_BLOB), s.substr(0, s.size() - 100));
       }, 6},
      {"a free block header torn", [](Maintenance *t, const std::vector<uint32_t> &ids) {
         // Free a block in the middle, then tear its size.
         ASSERT_TRUE(DeleteItem(&t->db, ids[2], true));
         ItemRecord r;
         (void)r;
         CloseDatabase(&t->db);
         std::string s = t->File(DB_FILE_BLOB);
         size_t pos = 80 + 256 * 2;  // root, basket, folder, then note 0 ... find the free one
         for (pos = 80; pos + 8 <= s.size();) {
           uint32_t h[2];
           memcpy(h, &s[pos], 8);
           if (h[0] == 0) break;
           pos += h[0];
         }
         s[pos + 4] = 0x33;
         WriteAll(t->Path(DB_FILE_BLOB), s);
       }, 2},
      {"a body overwritten past its end", [](Maintenance *t, const std::vector<uint32_t> &ids) {
         ItemRecord r;
         ASSERT_TRUE(ReadItemRec(&t->db, ids[5], &r, false));
         CloseDatabase(&t->db);
         std::string s = t->File(DB_FILE_BLOB);
         memset(&s[r.dwBlobFilePos + 8 + r.dwNoteLen - 3], 'z', 10);
         WriteAll(t->Path(DB_FILE_BLOB), s);
       }, 5},
      {"a block owned by another id", [](Maintenance *t, const std::vector<uint32_t> &ids) {
         ItemRecord r;
         ASSERT_TRUE(ReadItemRec(&t->db, ids[4], &r, false));
         CloseDatabase(&t->db);
         std::string s = t->File(DB_FILE_BLOB);
         s[r.dwBlobFilePos + 4] ^= 1;
         WriteAll(t->Path(DB_FILE_BLOB), s);
       }, 4},
      {"a duplicated record and a folder turned note", [](Maintenance *t, const std::vector<uint32_t> &ids) {
         CloseDatabase(&t->db);
         std::string s = t->File(DB_FILE_TABLE);
         std::string slot = s.substr(80 + 528 * 3, 528);
         s += slot;  // the same id in a new slot at the end
         // The folder (slot 2) becomes a note: its children lie under a note.
         s[80 + 528 * 2 + 8] = 0;
         WriteAll(t->Path(DB_FILE_TABLE), s);
       }, 0},
      {"a record whose parent is gone, and a cycle", [](Maintenance *t, const std::vector<uint32_t> &ids) {
         CloseDatabase(&t->db);
         std::string s = t->File(DB_FILE_TABLE);
         uint32_t gone = 77777, self = ids[0];
         memcpy(&s[80 + 528 * 4 + 4], &gone, 4);  // note 1 under a missing folder
         memcpy(&s[80 + 528 * 2 + 4], &self, 4);  // the folder inside itself
         WriteAll(t->Path(DB_FILE_TABLE), s);
       }, 0},
      {"a record whose parent id was zeroed", [](Maintenance *t, const std::vector<uint32_t> &) {
         CloseDatabase(&t->db);
         std::string s = t->File(DB_FILE_TABLE);
         memset(&s[80 + 528 * 5 + 4], 0, 4);  // note 2 under id 0, which no record has
         WriteAll(t->Path(DB_FILE_TABLE), s);
       }, 0},
      {"root folder and basket lost", [](Maintenance *t, const std::vector<uint32_t> &) {
         CloseDatabase(&t->db);
         std::string s = t->File(DB_FILE_TABLE);
         memset(&s[80], 0, 4);
         memset(&s[80 + 528], 0, 4);
         WriteAll(t->Path(DB_FILE_TABLE), s);
       }, 0},
  };
  for (auto &row : rows) {
    SCOPED_TRACE(row.what);
    CloseDatabase(&db);
    TestDir fresh;
    cur = &fresh;
    std::vector<uint32_t> ids = MakeDb(6);
    auto bodies = Bodies(ids);
    row.damage(this, ids);
    CloseDatabase(&db);
    rec.Clear();
    ASSERT_TRUE(RepairDatabase(&db, Dir())) << rec.Errors();
    EXPECT_EQ(rec.errors.back(), "Finish repairing database!");
    ExpectSound();
    for (size_t i = 1; i < ids.size(); i++) {
      if (i == row.victim || (row.victim == 2 && ids[i] == ids[2])) continue;
      if (FindRecord(&db, IDX_SLOTS, FindOp::ById, ids[i]) != ids[i]) continue;  // deleted by the damage
      EXPECT_EQ(BodyOf(&db, ids[i]), bodies[ids[i]]) << i;
    }
    // The repaired database takes more work.
    uint32_t more = AddItem(&db, kRootFolderID, std::string(600, 'm'));
    EXPECT_NE(more, 0u);
    EXPECT_TRUE(SaveIndexes(&db));
    ExpectSound();
    CloseDatabase(&db);
    cur = &dir;
  }
}

TEST_F(Maintenance, RepairedOrphansGoToTheBasketAsNew) {
  std::vector<uint32_t> ids = MakeDb(4);
  CloseDatabase(&db);
  OrphanNoteOne();
  ASSERT_TRUE(RepairDatabase(&db, Dir()));
  ItemRecord r;
  ASSERT_TRUE(ReadItemRec(&db, ids[2], &r, false));
  EXPECT_EQ(r.dwParentID, kBasketID);
  EXPECT_EQ(r.wSyncState, 0);
}

// The working database puts its index saves off; what repair and the trim
// then vouch for in the lock file must be on the disk all the same, for the
// next program that opens the files trusts them.
TEST_F(Maintenance, APutOffIndexSaveNeverLeavesMaintainedFilesBehind) {
  g_StoreHost.qwDeferIndexBytes = 0;
  db.bDeferIndexSaves = 1;
  auto expectFoundByAnother = [&](const std::vector<uint32_t> &ids, uint32_t inBasket) {
    NoteDatabase other;
    ASSERT_TRUE(OpenDatabase(&other, Dir(), false)) << rec.Errors();
    for (uint32_t id : ids) EXPECT_EQ(FindRecord(&other, IDX_SLOTS, FindOp::ById, id), id);
    if (inBasket) EXPECT_EQ(FindRecord(&other, IDX_PARENT, FindOp::FirstWithKey, kBasketID), inBasket);
    ExpectSound();
  };
  // Repair, with an orphan to mend after the rebuild.
  std::vector<uint32_t> ids = MakeDb(4);
  CloseDatabase(&db);
  OrphanNoteOne();
  std::string index = File(DB_FILE_INDEX);
  WriteAll(Path(DB_FILE_INDEX), index.substr(0, 80) + std::string(index.size() - 80, '\0'));
  ASSERT_TRUE(RepairDatabase(&db, Dir())) << rec.Errors();
  expectFoundByAnother(ids, ids[2]);

  // The trim of the table file.
  uint32_t last = AddItem(&db, kRootFolderID, "last");
  ASSERT_TRUE(DeleteItem(&db, last, true));
  ASSERT_TRUE(OptimizeDatabase(&db, Dir())) << rec.Errors();
  expectFoundByAnother(ids, ids[2]);
}

// ---------------------------------------------------------------------------
// Optimisation

TEST_F(Maintenance, NothingToOptimize) {
  MakeDb(3);
  std::string before[3] = {File(0), File(1), File(2)};
  ASSERT_TRUE(OptimizeDatabase(&db, Dir()));
  EXPECT_EQ(rec.Errors(), "Database does not need to be optimized!");
  for (int f = 0; f < 3; f++) EXPECT_EQ(File(f), before[f]);
}

TEST_F(Maintenance, DeletingTheNewestNoteTrimsWithoutRebuild) {
  std::vector<uint32_t> ids = MakeDb(3);
  uint32_t last = AddItem(&db, kRootFolderID, std::string(700, 'L'));
  size_t table = File(0).size(), blob = File(1).size();
  ASSERT_TRUE(DeleteItem(&db, last, true));
  rec.Clear();
  ASSERT_TRUE(OptimizeDatabase(&db, Dir()));
  EXPECT_EQ(rec.Errors(), "Optimization finished!");
  EXPECT_TRUE(rec.progress.empty());  // no rebuild
  EXPECT_EQ(File(0).size(), table - 528);
  EXPECT_EQ(File(1).size(), blob - 768);
  EXPECT_TRUE(db.FreeBlobs.empty() && db.FreeSlots.empty());
  ExpectSound();
  EXPECT_NE(AddItem(&db, ids[0], "after"), 0u);
  ASSERT_TRUE(SaveIndexes(&db));
  ExpectSound();
}

TEST_F(Maintenance, TrimShrinksTheIndexArrays) {
  ASSERT_TRUE(OpenDatabase(&db, Dir(), false));
  std::vector<uint32_t> ids;
  for (int i = 0; i < 520; i++) ids.push_back(AddItem(&db, kRootFolderID, "n"));
  ASSERT_TRUE(SaveIndexes(&db));
  EXPECT_EQ(File(2).size(), 80u + 44 * 1000);
  for (int i = 519; i >= 400; i--) ASSERT_TRUE(DeleteItem(&db, ids[i]));
  ASSERT_TRUE(OptimizeDatabase(&db, Dir()));
  EXPECT_EQ(db.dwSlotNum, 402u);
  EXPECT_EQ(File(2).size(), 80u + 44 * 500);
  ExpectSound();
}

TEST_F(Maintenance, FreeSpaceInsideRebuilds) {
  std::vector<uint32_t> ids = MakeDb(6);
  // Partner 2 synchronised once (written as the partner bookkeeping does).
  db.Header.dwPartner2DbID = 0xABCD;
  db.Header.dtPartner2LastSync = 46300.5;
  ASSERT_TRUE(FileWriteAt(db.Files[DB_FILE_TABLE].hFile, 0, &db.Header, kHeaderSize));
  ItemRecord root;
  ASSERT_TRUE(ReadItemRec(&db, kRootFolderID, &root, false));
  root.wSyncState = 0x0101;
  WideCopy(root.szTitle, kTitleChars, WSTR("Renamed"));
  ASSERT_TRUE(WriteRecordInfo(&db, IDX_SLOTS, &root, MakeFieldMask({F_TITLE, F_SYNC_STATE}), 0));
  ASSERT_TRUE(DeleteItem(&db, ids[3], true));
  ids.erase(ids.begin() + 3);
  auto bodies = Bodies(ids);
  DbFileHeader before;
  memcpy(&before, File(0).data(), sizeof before);
  rec.Clear();
  ASSERT_TRUE(OptimizeDatabase(&db, Dir())) << rec.Errors();
  EXPECT_EQ(rec.Errors(), "Optimization finished!");
  EXPECT_EQ(rec.progress.front(), "start 8 Optimizing database");
  EXPECT_FALSE(AnyTwin());
  ExpectSound();
  EXPECT_EQ(File(0).size(), 80u + 528 * db.dwRecNum);
  CheckReport report;
  CheckDatabase(Dir(), &report);
  EXPECT_EQ(report.dwFreeBlocks, 0u);
  for (int f = 0; f < 3; f++) {
    DbFileHeader h;
    memcpy(&h, File(f).data(), sizeof h);
    EXPECT_EQ(h.dwDatabaseID, before.dwDatabaseID);
    EXPECT_EQ(h.dwPartner2DbID, 0xABCDu);
    EXPECT_EQ(h.dtPartner2LastSync, before.dtPartner2LastSync);
    EXPECT_EQ(h.dwPartner1DbID, 0u);
  }
  EXPECT_EQ(Bodies(ids), bodies);
  // Records follow the new root folder and basket in their old slot order.
  std::vector<uint32_t> order;
  for (uint32_t id = FindRecord(&db, IDX_SLOTS, FindOp::First, 0); id; id = FindRecord(&db, IDX_SLOTS, FindOp::Next, 0))
    order.push_back(id);
  std::vector<uint32_t> want = {kRootFolderID, kBasketID};
  want.insert(want.end(), ids.begin(), ids.end());
  EXPECT_EQ(order, want);
  ASSERT_TRUE(ReadItemRec(&db, kRootFolderID, &root, false));
  EXPECT_EQ(U8(root.szTitle), "Root Folder");
  EXPECT_EQ(root.wSyncState, 0x0202);
  EXPECT_EQ(root.dwIcon, ICON_FOLDER);
}

TEST_F(Maintenance, OptimizeFailuresLeaveTheWorkingDatabase) {
  std::vector<uint32_t> ids = MakeDb(5);
  ASSERT_TRUE(DeleteItem(&db, ids[2], true));
  ASSERT_TRUE(SaveIndexes(&db));
  ids.erase(ids.begin() + 2);
  auto bodies = Bodies(ids);
  CloseDatabase(&db);
  std::string before[3] = {File(0), File(1), File(2)};
  // Count the mutations of one optimisation.
  ASSERT_TRUE(OpenDatabase(&db, Dir(), false));
  uint64_t start = FsMutationCount();
  ASSERT_TRUE(OptimizeDatabase(&db, Dir()));
  uint64_t total = FsMutationCount() - start;
  CloseDatabase(&db);
  for (uint64_t k = 1; k <= total; k++) {
    for (int f = 0; f < 3; f++) WriteAll(Path(f), before[f]);
    ASSERT_TRUE(OpenDatabase(&db, Dir(), false));
    rec.Clear();
    FailAt fail{FsMutationCount() + k};
    SetFsFaultHook(FailHook, &fail);
    bool ok = OptimizeDatabase(&db, Dir());
    SetFsFaultHook(nullptr, nullptr);
    // The last three calls delete the old files moved aside: the
    // optimisation is done (and the files go at the next open).
    EXPECT_EQ(ok, k + 3 > total) << "mutation " << k;
    EXPECT_FALSE(rec.errors.empty()) << "mutation " << k;
    bool untouched = File(0) == before[0] && File(1) == before[1] && File(2) == before[2];
    if (untouched) {
      EXPECT_FALSE(AnyTwin()) << "mutation " << k << " " << rec.Errors();
    }
    CloseDatabase(&db);
    ASSERT_TRUE(OpenDatabase(&db, Dir(), false)) << "mutation " << k << " " << rec.Errors();
    ExpectSound();
    EXPECT_FALSE(AnyRetired()) << "mutation " << k;
    EXPECT_EQ(Bodies(ids), bodies) << "mutation " << k;
    CloseDatabase(&db);
  }
}

TEST_F(Maintenance, AnInterruptedReplacementIsFinishedOnOpen) {
  std::vector<uint32_t> ids = MakeDb(4);
  ASSERT_TRUE(DeleteItem(&db, ids[1], true));
  ids.erase(ids.begin() + 1);
  auto bodies = Bodies(ids);
  // Stop the optimisation's swap at each of its six steps (three old files
  // moved aside, three twins moved in): the world stops there.
  ASSERT_TRUE(SaveIndexes(&db));
  CloseDatabase(&db);
  std::string before[3] = {File(0), File(1), File(2)};
  for (int stopAfter = 0; stopAfter < 6; stopAfter++) {
    for (int f = 0; f < 3; f++) WriteAll(Path(f), before[f]);
    ASSERT_TRUE(OpenDatabase(&db, Dir(), false));
    struct Ctx {
      int stopAfter, swaps;
    } ctx{stopAfter, 0};
    SetFsFaultHook(
        [](void *c, FsOp op, uint64_t, uint32_t len) -> uint32_t {
          Ctx *x = (Ctx *)c;
          if (op == FsOp::Delete || op == FsOp::Move) return x->swaps++ < x->stopAfter ? len : 0;
          return x->swaps > x->stopAfter ? 0 : len;
        },
        &ctx);
    EXPECT_FALSE(OptimizeDatabase(&db, Dir()));
    SetFsFaultHook(nullptr, nullptr);
    CloseDatabase(&db);
    rec.Clear();
    ASSERT_TRUE(OpenDatabase(&db, Dir(), false)) << stopAfter << " " << rec.Errors();
    // Stopped before the first delete, the build's twins stay behind
    // (harmless: the next rebuild creates them anew).
    EXPECT_EQ(AnyTwin(), stopAfter == 0);
    EXPECT_FALSE(AnyRetired()) << stopAfter;
    ExpectSound();
    EXPECT_EQ(Bodies(ids), bodies) << stopAfter;
    EXPECT_EQ(db.dwRecNum, 2 + ids.size());
    CloseDatabase(&db);
  }
}

// Old files that cannot be moved aside: a conversion fails once (it does
// not open the old files again, which would convert them again, without
// end), and a replacement that cannot be finished is not opened as a mix of
// new and old files; once the files can move, both complete.
TEST_F(Maintenance, ImmovableOldFilesFailOnceAndNeverMix) {
  auto noMoves = [](void *, FsOp op, uint64_t, uint32_t len) -> uint32_t { return op == FsOp::Move ? 0 : len; };
  OldDatabase old = SampleOldDatabase();
  ASSERT_TRUE(WriteOldFormatDatabase(dir.Path(), old));
  SetFsFaultHook(noMoves, nullptr);
  rec.Clear();
  EXPECT_FALSE(OpenDatabase(&db, Dir(), false));
  SetFsFaultHook(nullptr, nullptr);
  EXPECT_EQ(std::count(rec.errors.begin(), rec.errors.end(), "Database needs to be converted to a new format!"), 1);
  EXPECT_EQ(std::count(rec.errors.begin(), rec.errors.end(), "Could not convert database!"), 1);
  rec.Clear();
  ASSERT_TRUE(OpenDatabase(&db, Dir(), false)) << rec.Errors();
  for (const OldItem &it : old.items) {
    if (it.dwID >= kFirstUserID) {
      EXPECT_EQ(BodyOf(&db, it.dwID), it.body);
    }
  }
  CloseDatabase(&db);

  // A rebuild stopped after it moved the old table aside (and that file was
  // deleted since): the new files wait as twins.
  TestDir other;
  cur = &other;
  std::vector<uint32_t> fresh = MakeDb(3);
  auto freshBodies = Bodies(fresh);
  CloseDatabase(&db);
  std::string twins[3] = {File(0), File(1), File(2)};
  cur = &dir;
  for (int f = 0; f < 3; f++) WriteAll(Path(f, true), twins[f]);
  ASSERT_TRUE(FileDelete(Path(0).c_str()));
  std::string oldBlob = File(1);
  SetFsFaultHook(noMoves, nullptr);
  rec.Clear();
  EXPECT_FALSE(OpenDatabase(&db, Dir(), false));
  SetFsFaultHook(nullptr, nullptr);
  EXPECT_EQ(rec.Errors(), "Cannot open database file " + WideToUtf8(Path(1)) + "!");
  EXPECT_EQ(File(0), "<missing>");  // no new table beside the old blob file
  EXPECT_EQ(File(1), oldBlob);
  rec.Clear();
  ASSERT_TRUE(OpenDatabase(&db, Dir(), false)) << rec.Errors();
  EXPECT_FALSE(AnyTwin());
  EXPECT_FALSE(AnyRetired());
  ExpectSound();
  EXPECT_EQ(Bodies(fresh), freshBodies);
}

}  // namespace
