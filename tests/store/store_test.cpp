// The record store against real files: creation, opening and its failures,
// slot and blob space reuse, partial reads and writes, deletion, the index
// operations and their cursors.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "platform/report_recorder.h"
#include "store/notedb.h"
#include "tests/support/testdir.h"

namespace {

std::string U8(const WideChar *s) { return WideToUtf8(s, WideLen(s)); }

class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    g_StoreHost = StoreHost();
    g_StoreHost.szHomePath = dir.Path();
    g_StoreHost.szAppFile = dir.Path() + WSTR("velmorin.exe");
    ClockSetFake(46369.5, 0);
    RandomSeed(1234);
    ASSERT_TRUE(OpenDatabase(&db, dir.Path().c_str(), false)) << rec.Errors();
  }
  void TearDown() override {
    CloseDatabase(&db);
    ClockClearFake();
    RandomUnseed();
    SetFsFaultHook(nullptr, nullptr);
  }
  // Adds a note (or folder) under parent with the given body; returns its id.
  uint32_t Add(uint32_t parent, const std::string &body, bool folder = false, uint32_t id = 0) {
    ItemRecord r;
    ClearRecord(&r);
    r.dwID = id;
    r.dwParentID = parent;
    r.bFolder = folder;
    WideCopy(r.szTitle, kTitleChars, Utf8ToWide(body.substr(0, 20)));
    r.dwNoteLen = (uint32_t)body.size() + 1;
    r.pcNoteBuf = (char *)malloc(r.dwNoteLen);
    memcpy(r.pcNoteBuf, body.c_str(), r.dwNoteLen);
    EXPECT_TRUE(WriteRecordInfo(&db, IDX_SLOTS, &r, FieldMaskAll(), WRF_NEW | WRF_FREE_BODY)) << rec.Errors();
    EXPECT_EQ(r.pcNoteBuf, nullptr);
    return r.dwID;
  }
  // A new note written through another open structure of the same files,
  // as a second program (the remote-access library) writes; its id in *id.
  bool AddThrough(NoteDatabase *other, const std::string &body, uint32_t flags, uint32_t *id) {
    ItemRecord r;
    ClearRecord(&r);
    r.dwParentID = 1;
    r.dwNoteLen = (uint32_t)body.size() + 1;
    r.pcNoteBuf = (char *)malloc(r.dwNoteLen);
    memcpy(r.pcNoteBuf, body.c_str(), r.dwNoteLen);
    bool ok = WriteRecordInfo(other, IDX_SLOTS, &r, FieldMaskAll(), WRF_NEW | WRF_FREE_BODY | flags);
    *id = r.dwID;
    return ok;
  }
  bool Read(uint32_t id, ItemRecord *r, bool body = true) {
    ClearRecord(r);
    if (FindRecord(&db, IDX_SLOTS, FindOp::ById, id) != id) return false;
    FieldMask m = FieldMaskAll();
    m.abField[F_NOTE_BUF] = body;
    return ReadRecordInfo(&db, IDX_SLOTS, r, m);
  }
  std::string Body(uint32_t id) {
    ItemRecord r;
    if (!Read(id, &r)) return "<unreadable>";
    std::string s(r.pcNoteBuf, r.dwNoteLen ? r.dwNoteLen - 1 : 0);
    FreeRecordBody(&r);
    return s;
  }
  bool SetBody(uint32_t id, const std::string &body) {
    ItemRecord r;
    if (!Read(id, &r, false)) return false;
    r.dwNoteLen = (uint32_t)body.size() + 1;
    r.pcNoteBuf = (char *)malloc(r.dwNoteLen);
    memcpy(r.pcNoteBuf, body.c_str(), r.dwNoteLen);
    bool ok = WriteRecordInfo(&db, IDX_SLOTS, &r, MakeFieldMask({F_NOTE_BUF}), WRF_FREE_BODY);
    FreeRecordBody(&r);  // still ours when the write failed
    return ok;
  }
  bool Delete(uint32_t id) {
    return FindRecord(&db, IDX_SLOTS, FindOp::ById, id) == id && DeleteRecord(&db, IDX_SLOTS, false);
  }
  uint32_t Slot(uint32_t id) {
    FindRecord(&db, IDX_SLOTS, FindOp::ById, id);
    return (uint32_t)db.Indexes[IDX_SLOTS].lCursor;
  }
  std::string File(int which) {
    std::string s;
    ReadAll(db.Files[which].szPath, &s);
    return s;
  }
  uint32_t U32At(const std::string &s, size_t off) {
    uint32_t v;
    memcpy(&v, s.data() + off, 4);
    return v;
  }
  std::vector<uint32_t> Children(uint32_t parent) {
    std::vector<uint32_t> ids;
    for (uint32_t id = FindRecord(&db, IDX_PARENT, FindOp::FirstWithKey, parent); id;
         id = FindRecord(&db, IDX_PARENT, FindOp::NextWithKey, parent))
      ids.push_back(id);
    return ids;
  }
  void Reopen() {
    ASSERT_TRUE(SaveIndexes(&db));
    CloseDatabase(&db);
    ASSERT_TRUE(OpenDatabase(&db, dir.Path().c_str(), false)) << rec.Errors();
  }

  TestDir dir;
  ReportRecorder rec;
  NoteDatabase db;
};

TEST_F(Store, NewDatabaseHoldsRootFolderAndBasket) {
  EXPECT_EQ(db.dwRecNum, 2u);
  struct {
    uint32_t id, parent, icon;
    const char *title;
  } rows[] = {{kRootFolderID, kNoParentID, ICON_FOLDER, "Root Folder"},
              {kBasketID, kRootFolderID, ICON_BASKET_EMPTY, "Basket"}};
  for (auto &row : rows) {
    ItemRecord r;
    ASSERT_TRUE(Read(row.id, &r));
    EXPECT_EQ(r.dwParentID, row.parent);
    EXPECT_EQ(r.bFolder, 1);
    EXPECT_EQ(r.dwIcon, row.icon);
    EXPECT_EQ(U8(r.szTitle), row.title);
    EXPECT_EQ(r.wSyncState, 0x0202);
    EXPECT_EQ(std::string(r.pcNoteBuf), row.title);  // the title is the body
    EXPECT_EQ(r.dwNoteLen, strlen(row.title) + 1);
    EXPECT_DOUBLE_EQ(r.dtCreated, 46369.5);
    FreeRecordBody(&r);
  }
  // All three files start with the same header; the sizes follow the format.
  std::string t = File(DB_FILE_TABLE), b = File(DB_FILE_BLOB), x = File(DB_FILE_INDEX);
  EXPECT_EQ(t.size(), 80u + 2 * 528);
  EXPECT_EQ(b.size(), 80u + 2 * 256);
  EXPECT_EQ(x.size(), 80u + 44 * 500);
  EXPECT_EQ(t.substr(0, 16), std::string("VELMORINDB10300\0", 16));
  EXPECT_EQ(t.substr(16, 4), b.substr(16, 4));
  EXPECT_GE(U32At(t, 16), kFirstUserID);
  EXPECT_EQ(U32At(t, 28), 2u);
  // The open recorded the folder and the format for the other programs.
  WideString v;
  EXPECT_TRUE(RegistryGetString(REG_KEY_VELMORIN, REG_VER_DEV, &v));
  EXPECT_EQ(WideToUtf8(v), "VER301");
  EXPECT_TRUE(RegistryGetString(REG_KEY_VELMORIN, REG_DB_PATH, &v));
  EXPECT_EQ(v, dir.Path());
  EXPECT_EQ(CurrentDbFolder, dir.Path());
  EXPECT_TRUE(rec.errors.empty()) << rec.Errors();
}

TEST_F(Store, OpeningFailuresReportTheirTexts) {
  CloseDatabase(&db);
  std::string blob = File(DB_FILE_BLOB);
  // One file missing.
  FileDelete(db.Files[DB_FILE_INDEX].szPath);
  rec.Clear();
  EXPECT_FALSE(OpenDatabase(&db, dir.Path().c_str(), false));
  EXPECT_EQ(rec.Errors(), "Cannot open database\nbecause one of the database files is missing!");
  EXPECT_FALSE(db.bOpen);
  // A foreign magic.
  WriteAll(db.Files[DB_FILE_INDEX].szPath, "SOMETHINGELSE000" + std::string(64, '\0'));
  rec.Clear();
  EXPECT_FALSE(OpenDatabase(&db, dir.Path().c_str(), false));
  EXPECT_EQ(rec.Errors(), "Invalid version of database file\n'" + WideToUtf8(db.Files[DB_FILE_INDEX].szPath) + "'!");
  // The old magic: refused while no conversion is available.
  std::string old = blob;
  memcpy(&old[0], "VELMORINDB10000", 15);
  WriteAll(db.Files[DB_FILE_BLOB].szPath, old);
  WriteAll(db.Files[DB_FILE_INDEX].szPath, std::string(80 + 44 * 500, '\0').replace(0, 16, std::string("VELMORINDB10300\0", 16)));
  auto saved = g_pConvertDatabase;
  g_pConvertDatabase = nullptr;
  rec.Clear();
  EXPECT_FALSE(OpenDatabase(&db, dir.Path().c_str(), false));
  g_pConvertDatabase = saved;
  EXPECT_EQ(rec.Errors(), "Could not convert database!");
  // A folder that does not exist cannot take a new database.
  rec.Clear();
  EXPECT_FALSE(OpenDatabase(&db, (dir.Path() + WSTR("nowhere") + kPathSep).c_str(), false));
  EXPECT_EQ(rec.errors.size(), 1u);
  EXPECT_EQ(rec.errors[0].rfind("Cannot create database file ", 0), 0u) << rec.Errors();
}

// A wrong count is reported, and mended before the open goes on: the
// indexes would otherwise take three stale entries for records.
TEST_F(Store, RecountMismatchIsReportedAndMended) {
  CloseDatabase(&db);
  std::string t = File(DB_FILE_TABLE);
  uint32_t wrong = 5;
  memcpy(&t[28], &wrong, 4);
  WriteAll(db.Files[DB_FILE_TABLE].szPath, t);
  rec.Clear();
  ASSERT_TRUE(OpenDatabase(&db, dir.Path().c_str(), false));
  EXPECT_EQ(rec.Errors(), "!!! dwCheckRecNum = 2, dwRecNum = 5");
  EXPECT_EQ(db.dwRecNum, 2u);
  EXPECT_EQ(U32At(File(DB_FILE_TABLE), 28), 2u);
}

TEST_F(Store, FreedSlotsAreReusedOldestFirst) {
  uint32_t a = Add(1, "a"), b = Add(1, "b"), c = Add(1, "c"), d = Add(1, "d");
  EXPECT_EQ(Slot(a), 2u);
  uint32_t slotC = Slot(c), slotB = Slot(b);
  ASSERT_TRUE(Delete(c));
  ASSERT_TRUE(Delete(b));
  std::string t = File(DB_FILE_TABLE);
  EXPECT_EQ(t.size(), 80u + 6 * 528);  // deleting keeps the length
  EXPECT_EQ(U32At(t, 80 + 528 * slotC), 0u);
  EXPECT_EQ(U32At(t, 28), 4u);  // the count is rewritten at once
  uint32_t e = Add(1, "e"), f = Add(1, "f"), g = Add(1, "g");
  EXPECT_EQ(Slot(e), slotC);  // freed first, used first
  EXPECT_EQ(Slot(f), slotB);
  EXPECT_EQ(Slot(g), 6u);     // then the file grows
  EXPECT_EQ(Body(d), "d");
  EXPECT_EQ(Body(g), "g");
}

TEST_F(Store, BlockSizesFollowTheBodyLength) {
  struct {
    size_t bodyChars;  // without the NUL
    uint32_t block;
  } rows[] = {{247, 256}, {248, 512}, {503, 512}, {504, 768}, {0, 256}};
  // dwNoteLen = chars + 1: 248 bytes fit 256 exactly; 249 need 512.
  for (auto &row : rows) {
    uint32_t id = Add(1, std::string(row.bodyChars, 'x'));
    ItemRecord r;
    ASSERT_TRUE(Read(id, &r, false));
    std::string b = File(DB_FILE_BLOB);
    EXPECT_EQ(U32At(b, r.dwBlobFilePos), row.block) << row.bodyChars;
    EXPECT_EQ(U32At(b, r.dwBlobFilePos + 4), id);
    EXPECT_EQ(BlobBlockSize(r.dwNoteLen), row.block);
    size_t fillFrom = r.dwBlobFilePos + 8 + r.dwNoteLen;
    EXPECT_EQ(b.substr(fillFrom, row.block - 8 - r.dwNoteLen), std::string(row.block - 8 - r.dwNoteLen, '\x01'));
  }
}

TEST_F(Store, BodyGrowsInPlaceAtTheEndAndMovesElsewhere) {
  uint32_t a = Add(1, std::string(199, 'a'));  // 200 bytes: a 256-byte block
  uint32_t b = Add(1, std::string(199, 'b'));
  ItemRecord r;
  ASSERT_TRUE(Read(a, &r, false));
  uint32_t posA = r.dwBlobFilePos;
  ASSERT_TRUE(Read(b, &r, false));
  uint32_t posB = r.dwBlobFilePos;
  // b's block is the last one: it grows in place.
  ASSERT_TRUE(SetBody(b, std::string(299, 'B')));
  ASSERT_TRUE(Read(b, &r, false));
  EXPECT_EQ(r.dwBlobFilePos, posB);
  EXPECT_EQ(File(DB_FILE_BLOB).size(), posB + 512u);
  // a's block is not: it moves to the end and leaves a free block behind.
  ASSERT_TRUE(SetBody(a, std::string(299, 'A')));
  ASSERT_TRUE(Read(a, &r, false));
  EXPECT_EQ(r.dwBlobFilePos, posB + 512);
  std::string blob = File(DB_FILE_BLOB);
  EXPECT_EQ(U32At(blob, posA), 0u);
  EXPECT_EQ(U32At(blob, posA + 4), 256u);
  ASSERT_EQ(db.FreeBlobs.size(), 1u);
  EXPECT_EQ(db.FreeBlobs.front().dwPos, posA);
  EXPECT_EQ(Body(a), std::string(299, 'A'));
  EXPECT_EQ(Body(b), std::string(299, 'B'));
  // Shrinking gives the tail back; the next small body takes the exact fit.
  ASSERT_TRUE(SetBody(b, "small"));
  EXPECT_EQ(db.FreeBlobs.size(), 2u);
  uint32_t c = Add(1, "fits");
  ASSERT_TRUE(Read(c, &r, false));
  EXPECT_EQ(r.dwBlobFilePos, posA);  // exact fit, first in position order
  EXPECT_EQ(Body(b), "small");
}

TEST_F(Store, ReleasedBlocksMergeWithBothNeighbours) {
  uint32_t ids[5];
  for (uint32_t &id : ids) id = Add(1, "x");
  ItemRecord r;
  ASSERT_TRUE(Read(ids[1], &r, false));
  uint32_t first = r.dwBlobFilePos;
  ASSERT_TRUE(Delete(ids[1]));
  ASSERT_TRUE(Delete(ids[3]));
  EXPECT_EQ(db.FreeBlobs.size(), 2u);
  ASSERT_TRUE(Delete(ids[2]));  // between the two free blocks
  ASSERT_EQ(db.FreeBlobs.size(), 1u);
  EXPECT_EQ(db.FreeBlobs.front().dwPos, first);
  EXPECT_EQ(db.FreeBlobs.front().dwSize, 768u);
  std::string blob = File(DB_FILE_BLOB);
  EXPECT_EQ(U32At(blob, first), 0u);
  EXPECT_EQ(U32At(blob, first + 4), 768u);
  // Reopening finds the same free space from the files alone, once it is
  // asked for.
  Reopen();
  ASSERT_TRUE(EnsureFreeLists(&db));
  ASSERT_EQ(db.FreeBlobs.size(), 1u);
  EXPECT_EQ(db.FreeBlobs.front().dwSize, 768u);
  EXPECT_EQ(db.FreeSlots.size(), 3u);
  EXPECT_EQ(Body(ids[4]), "x");
}

// Records the length of every write, to show which bytes an update touches.
struct WriteLog {
  std::vector<uint32_t> lens;
};
uint32_t LogWrites(void *ctx, FsOp op, uint64_t, uint32_t len) {
  if (op == FsOp::Write) ((WriteLog *)ctx)->lens.push_back(len);
  return len;
}

TEST_F(Store, PartialWritesMoveOnlyTheSelectedRuns) {
  uint32_t id = Add(1, "body");
  ItemRecord r;
  ASSERT_TRUE(Read(id, &r, false));
  std::string before = File(DB_FILE_TABLE);
  WideCopy(r.szTitle, kTitleChars, WSTR("New title"));
  r.dwAttributes = 0x7F;  // not selected: must not reach the file
  WriteLog log;
  SetFsFaultHook(LogWrites, &log);
  ASSERT_TRUE(WriteRecordInfo(&db, IDX_SLOTS, &r, MakeFieldMask({F_TITLE}), 0));
  SetFsFaultHook(nullptr, nullptr);
  EXPECT_EQ(log.lens, std::vector<uint32_t>({202}));
  std::string after = File(DB_FILE_TABLE);
  size_t slot = 80 + 528 * Slot(id);
  for (size_t i = 0; i < after.size(); i++)
    if (i < slot + 10 || i >= slot + 212) {
      ASSERT_EQ(before[i], after[i]) << "byte " << i;
    }
  // The gap rule: fields 2 and 4 take 3 with them in one run; 11 and 13 take 12.
  log.lens.clear();
  SetFsFaultHook(LogWrites, &log);
  ASSERT_TRUE(WriteRecordInfo(&db, IDX_SLOTS, &r, MakeFieldMask({F_FOLDER, F_TITLE, F_SYNC_STATE, F_EVENT_DATE}), 0));
  SetFsFaultHook(nullptr, nullptr);
  EXPECT_EQ(log.lens, std::vector<uint32_t>({1 + 1 + 202, 2 + 6 + 8}));
  // A partial read fills only the selected runs.
  ItemRecord p;
  memset(&p, 0xEE, sizeof p);
  FindRecord(&db, IDX_SLOTS, FindOp::ById, id);
  ASSERT_TRUE(ReadRecordInfo(&db, IDX_SLOTS, &p, MakeFieldMask({F_TITLE})));
  EXPECT_EQ(p.dwID, id);  // field 0 always comes along
  EXPECT_EQ(U8(p.szTitle), "New title");
  EXPECT_EQ(p.dwAttributes, 0xEEEEEEEEu);
  EXPECT_EQ(p.pcNoteBuf, nullptr);
}

TEST_F(Store, DeletingUpdatesTheTableHeaderAtOnceAndTheIndexHeaderOnSave) {
  uint32_t a = Add(1, "a");
  ASSERT_TRUE(SaveIndexes(&db));
  EXPECT_EQ(U32At(File(DB_FILE_INDEX), 28), 3u);
  ASSERT_TRUE(Delete(a));
  EXPECT_EQ(U32At(File(DB_FILE_TABLE), 28), 2u);
  EXPECT_EQ(U32At(File(DB_FILE_INDEX), 28), 3u);
  ASSERT_TRUE(SaveIndexes(&db));
  EXPECT_EQ(U32At(File(DB_FILE_INDEX), 28), 2u);
  for (int i = 0; i < kIndexCount; i++) EXPECT_EQ(db.Indexes[i].lCursor, -1);
  EXPECT_EQ(FindRecord(&db, IDX_SLOTS, FindOp::ById, a), 0u);
}

// The working database of a million records leaves its index file behind
// its changes; nothing is lost, whoever looks next.
TEST_F(Store, PutOffIndexSavesAreOwedUntilPaidOrClosed) {
  static int owed;
  owed = 0;
  g_StoreHost.pfnIndexesOwed = [](NoteDatabase *) { owed++; };
  db.bDeferIndexSaves = 1;
  ASSERT_TRUE(FlushIndexes(&db));
  const std::string saved = File(DB_FILE_INDEX);

  // Small index files are saved at once.
  uint32_t a = Add(1, "a");
  ASSERT_TRUE(SaveIndexes(&db));
  EXPECT_NE(File(DB_FILE_INDEX), saved);
  EXPECT_EQ(owed, 0);

  g_StoreHost.qwDeferIndexBytes = 0;
  const std::string withA = File(DB_FILE_INDEX);
  uint32_t b = Add(a, "b");
  ASSERT_TRUE(SaveIndexes(&db));
  uint32_t c = Add(a, "c");
  ASSERT_TRUE(DeleteRecord(&db, IDX_SLOTS, true));
  EXPECT_EQ(File(DB_FILE_INDEX), withA);
  EXPECT_EQ(owed, 1);  // once per debt

  // Another program opening the files meanwhile rebuilds the indexes from
  // the table: it finds b under a, and c gone.
  {
    NoteDatabase other;
    ASSERT_TRUE(OpenDatabase(&other, dir.Path().c_str(), false)) << rec.Errors();
    EXPECT_EQ(FindRecord(&other, IDX_PARENT, FindOp::FirstWithKey, a), b);
    EXPECT_EQ(FindRecord(&other, IDX_PARENT, FindOp::NextWithKey, a), 0u);
    EXPECT_EQ(FindRecord(&other, IDX_SLOTS, FindOp::ById, c), 0u);
  }

  // Paying the debt writes what a save at once writes, and only once.
  ASSERT_TRUE(SaveOwedIndexes(&db));
  const std::string paid = File(DB_FILE_INDEX);
  EXPECT_EQ(U32At(paid, 28), 4u);
  ASSERT_TRUE(FlushIndexes(&db));
  EXPECT_EQ(File(DB_FILE_INDEX), paid);

  // The close pays a debt left open; the next open trusts the index file.
  uint32_t d = Add(b, "d");
  ASSERT_TRUE(SaveIndexes(&db));
  EXPECT_EQ(File(DB_FILE_INDEX), paid);
  CloseDatabase(&db);
  EXPECT_EQ(owed, 2);
  EXPECT_EQ(U32At(File(DB_FILE_INDEX), 28), 5u);
  ASSERT_TRUE(OpenDatabase(&db, dir.Path().c_str(), false)) << rec.Errors();
  EXPECT_EQ(FindRecord(&db, IDX_PARENT, FindOp::FirstWithKey, b), d);
  EXPECT_TRUE(rec.errors.empty()) << rec.Errors();
}

// An open that can trust the files leaves the free lists and the keyed
// indexes' lookups by id to the first change, and says so; PrepareForChanges
// does that work without writing a byte, and the changes after it leave the
// same files as the same changes without it.
TEST_F(Store, WorkAnOpenPutsOffCanBeDoneBeforeTheFirstChange) {
  uint32_t f = Add(1, "folder", true, 5000);
  for (uint32_t i = 0; i < 30; i++) Add(i % 2 ? f : 1, "note " + std::to_string(i), false, 5001 + i);
  for (uint32_t gone : {5004u, 5017u, 5020u}) {  // free slots and blocks for the creates below
    ASSERT_EQ(FindRecord(&db, IDX_SLOTS, FindOp::ById, gone), gone);
    ASSERT_TRUE(DeleteRecord(&db, IDX_SLOTS, false));
  }
  WideString paths[3];
  for (int i : {DB_FILE_TABLE, DB_FILE_BLOB, DB_FILE_INDEX}) paths[i] = db.Files[i].szPath;
  CloseDatabase(&db);
  std::string before[3];
  for (int i : {DB_FILE_TABLE, DB_FILE_BLOB, DB_FILE_INDEX}) ASSERT_TRUE(ReadAll(paths[i], &before[i]));

  static std::vector<NoteDatabase *> told;
  g_StoreHost.pfnChangesPutOff = [](NoteDatabase *d) { told.push_back(d); };
  std::string after[2][3];
  for (int prepared = 0; prepared < 2; prepared++) {
    SCOPED_TRACE(prepared ? "prepared" : "not prepared");
    for (int i : {DB_FILE_TABLE, DB_FILE_BLOB, DB_FILE_INDEX}) ASSERT_TRUE(WriteAll(paths[i], before[i]));
    told.clear();
    RandomSeed(1234);
    ASSERT_TRUE(OpenDatabase(&db, dir.Path().c_str(), false)) << rec.Errors();
    ASSERT_EQ(told, std::vector<NoteDatabase *>{&db});
    EXPECT_FALSE(db.bFreeListsKnown);
    if (prepared) {
      ASSERT_TRUE(PrepareForChanges(&db)) << rec.Errors();
      EXPECT_TRUE(db.bFreeListsKnown);
      for (int i : {DB_FILE_TABLE, DB_FILE_BLOB, DB_FILE_INDEX}) EXPECT_EQ(File(i), before[i]) << "file " << i;
    }
    Add(f, "a new note that takes a freed block", false, 6001);
    Add(1, std::string(3000, 'x'), false, 6002);
    ASSERT_EQ(FindRecord(&db, IDX_PARENT, FindOp::ById, 5009), 5009u);
    ASSERT_TRUE(DeleteRecord(&db, IDX_PARENT, false));
    Add(f, "and one more", false, 6003);
    CloseDatabase(&db);
    for (int i : {DB_FILE_TABLE, DB_FILE_BLOB, DB_FILE_INDEX}) ASSERT_TRUE(ReadAll(paths[i], &after[prepared][i]));
  }
  for (int i : {DB_FILE_TABLE, DB_FILE_BLOB, DB_FILE_INDEX}) EXPECT_EQ(after[1][i], after[0][i]) << "file " << i;
  EXPECT_NE(after[0][DB_FILE_TABLE], before[DB_FILE_TABLE]);
  // A database made new knows its (empty) free lists: nothing is put off.
  told.clear();
  TestDir fresh;
  NoteDatabase other;
  ASSERT_TRUE(OpenDatabase(&other, fresh.Path().c_str(), false)) << rec.Errors();
  EXPECT_TRUE(told.empty());
  CloseDatabase(&other);
  ASSERT_TRUE(OpenDatabase(&db, dir.Path().c_str(), false)) << rec.Errors();
  EXPECT_TRUE(rec.errors.empty()) << rec.Errors();
}

TEST_F(Store, IndexesGrowInSteps500) {
  for (int i = 0; i < 498; i++) Add(1, "n");
  EXPECT_EQ(db.dwSlotNum, 500u);
  EXPECT_EQ(IndexCapacity(&db.Indexes[IDX_PARENT]), 500u);
  uint32_t last = FindRecord(&db, IDX_PARENT, FindOp::Last, 0);
  uint32_t id = Add(1, "501st");
  for (int i = 0; i < kIndexCount; i++) EXPECT_EQ(IndexCapacity(&db.Indexes[i]), 1000u);
  IndexEntry e;
  ASSERT_TRUE(IndexCursorEntry(&db.Indexes[IDX_PARENT], &e));
  EXPECT_EQ(e.dwID, last);  // the write restored the cursor onto the same entry
  ASSERT_TRUE(SaveIndexes(&db));
  EXPECT_EQ(File(DB_FILE_INDEX).size(), 80u + 44 * 1000);
  Reopen();
  EXPECT_EQ(IndexCapacity(&db.Indexes[IDX_SLOTS]), 1000u);
  EXPECT_EQ(Body(id), "501st");
}

TEST_F(Store, IndexSearchesAndCursors) {
  // Basket children found by parent key; none once it is empty.
  EXPECT_EQ(FindRecord(&db, IDX_PARENT, FindOp::FirstWithKey, kBasketID), 0u);
  uint32_t inBasket = Add(kBasketID, "deleted");
  EXPECT_EQ(FindRecord(&db, IDX_PARENT, FindOp::FirstWithKey, kBasketID), inBasket);
  // Children of a folder, each exactly once; the newest first among equals.
  uint32_t f = Add(1, "folder", true);
  std::vector<uint32_t> kids;
  for (int i = 0; i < 5; i++) kids.push_back(Add(f, "kid"));
  std::vector<uint32_t> listed = Children(f);
  EXPECT_EQ(listed, std::vector<uint32_t>(kids.rbegin(), kids.rend()));
  // A record moved under the largest parent id there is goes in front of
  // the root folder, the only other entry with that key (newest first).
  ItemRecord r;
  ASSERT_TRUE(Read(kids[0], &r, false));
  r.dwParentID = kNoParentID;
  ASSERT_TRUE(WriteRecordInfo(&db, IDX_PARENT, &r, MakeFieldMask({F_PARENT_ID}), 0));
  EXPECT_EQ(db.Indexes[IDX_PARENT].lCursor, (int64_t)db.dwRecNum - 2);
  EXPECT_EQ(FindRecord(&db, IDX_PARENT, FindOp::Last, 0), kRootFolderID);
  EXPECT_EQ(FindRecord(&db, IDX_PARENT, FindOp::Prev, 0), kids[0]);
  // Event dates: FirstAfterKey(1.0) skips every record without an event.
  ASSERT_TRUE(Read(kids[1], &r, false));
  r.dtEventDate = 46400;
  r.dtRemindTime = 46399.5;
  ASSERT_TRUE(WriteRecordInfo(&db, IDX_SLOTS, &r, MakeFieldMask({F_EVENT_DATE, F_REMIND_TIME}), 0));
  ASSERT_TRUE(Read(kids[2], &r, false));
  r.dtEventDate = 46380;
  r.dtRemindTime = 46379.25;
  ASSERT_TRUE(WriteRecordInfo(&db, IDX_SLOTS, &r, MakeFieldMask({F_EVENT_DATE, F_REMIND_TIME}), 0));
  EXPECT_EQ(FindRecord(&db, IDX_EVENT_DATE, FindOp::FirstAfterKey, 1.0), kids[2]);
  EXPECT_EQ(FindRecord(&db, IDX_EVENT_DATE, FindOp::Next, 0), kids[1]);
  EXPECT_EQ(FindRecord(&db, IDX_EVENT_DATE, FindOp::Next, 0), 0u);
  // Reminder times run from the latest down.
  EXPECT_EQ(FindRecord(&db, IDX_REMIND_TIME, FindOp::First, 0), kids[1]);
  EXPECT_EQ(FindRecord(&db, IDX_REMIND_TIME, FindOp::Next, 0), kids[2]);
  EXPECT_EQ(FindRecord(&db, IDX_REMIND_TIME, FindOp::FirstAfterKey, 46390), kids[1]);
  EXPECT_EQ(FindRecord(&db, IDX_REMIND_TIME, FindOp::FirstAfterKey, 46500), 0u);
  // Slot map: Next steps over free slots, Prev back over them.
  uint32_t s1 = Add(1, "s1"), s2 = Add(1, "s2"), s3 = Add(1, "s3"), s4 = Add(1, "s4");
  ASSERT_TRUE(Delete(s2));
  ASSERT_TRUE(Delete(s3));
  FindRecord(&db, IDX_SLOTS, FindOp::ById, s1);
  EXPECT_EQ(FindRecord(&db, IDX_SLOTS, FindOp::Next, 0), s4);
  EXPECT_EQ(FindRecord(&db, IDX_SLOTS, FindOp::Prev, 0), s1);
  EXPECT_EQ(FindRecord(&db, IDX_SLOTS, FindOp::Last, 0), s4);
  FindRecord(&db, IDX_SLOTS, FindOp::First, 0);
  EXPECT_EQ(FindRecord(&db, IDX_SLOTS, FindOp::Prev, 0), 0u);
  EXPECT_EQ(db.Indexes[IDX_SLOTS].lCursor, -1);
  EXPECT_EQ(FindRecord(&db, IDX_SLOTS, FindOp::Next, 0), 0u);  // from no entry
}

TEST_F(Store, WriteKeepsTheNamedCursorAndRestoresTheOthers) {
  uint32_t f = Add(1, "f", true);
  uint32_t a = Add(f, "a"), b = Add(f, "b");
  // Park index 1's cursor on b, then write a through index 0.
  ASSERT_EQ(FindRecord(&db, IDX_PARENT, FindOp::ById, b), b);
  int64_t onB = db.Indexes[IDX_PARENT].lCursor;
  ItemRecord r;
  ASSERT_TRUE(Read(a, &r, false));
  r.dwParentID = kBasketID;  // a moves in index 1: b's position may shift
  ASSERT_TRUE(WriteRecordInfo(&db, IDX_SLOTS, &r, MakeFieldMask({F_PARENT_ID}), 0));
  IndexEntry e;
  ASSERT_TRUE(IndexCursorEntry(&db.Indexes[IDX_PARENT], &e));
  EXPECT_EQ(e.dwID, b);  // restored onto b wherever it went
  (void)onB;
  EXPECT_EQ(db.Indexes[IDX_SLOTS].lCursor, (int64_t)Slot(a));
}

TEST_F(Store, CorruptedReferencesAreReportedNotFollowed) {
  uint32_t a = Add(1, "alpha"), b = Add(1, "beta");
  ItemRecord r;
  ASSERT_TRUE(Read(b, &r, false));
  uint32_t posB = r.dwBlobFilePos;
  // Point a's record at b's block, behind the store's back.
  std::string t = File(DB_FILE_TABLE);
  uint32_t slotA = Slot(a);
  memcpy(&t[80 + 528 * slotA + 504], &posB, 4);
  WriteAll(db.Files[DB_FILE_TABLE].szPath, t);
  Reopen();  // the damage was done behind the open database's back
  rec.Clear();
  EXPECT_EQ(Body(a), "<unreadable>");
  EXPECT_EQ(rec.Errors(), "ReadRecordInfo: Blob file was corrupted: cannote read record note!");
  // Deleting a must not free b's block.
  ASSERT_TRUE(Delete(a));
  EXPECT_TRUE(db.FreeBlobs.empty());
  EXPECT_EQ(Body(b), "beta");
  // A slot whose id does not match the index.
  uint32_t c = Add(1, "gamma");
  ASSERT_TRUE(SaveIndexes(&db));
  t = File(DB_FILE_TABLE);
  uint32_t other = 77777;
  memcpy(&t[80 + 528 * Slot(c)], &other, 4);
  WriteAll(db.Files[DB_FILE_TABLE].szPath, t);
  CloseDatabase(&db);
  ASSERT_TRUE(OpenDatabase(&db, dir.Path().c_str(), false));
  rec.Clear();
  EXPECT_EQ(Body(c), "<unreadable>");
  ASSERT_EQ(rec.errors.size(), 3u);
  EXPECT_EQ(rec.errors[0], "ReadRecordInfo: Index corrupted: cannote read record!");
  EXPECT_EQ(rec.errors[1], "!!! dwID = " + [&] { char s[16]; snprintf(s, 16, "%X", c); return std::string(s); }() + ", ItemID = 12FD1");
}

// Where the file system gives writable views, a hold of the lock that has
// written more than an operation on one record writes (a batch) changes the
// files through the views: stores into their pages, not file calls. The
// fault hook still sees each as the write it is, and a write it cuts short
// changes only what it let through.
int g_FileWriteCalls = 0;
int64_t CountedWrite(FileHandle f, uint64_t off, const void *buf, uint32_t len) {
  g_FileWriteCalls++;
  return NativeFileSystem()->Write(f, off, buf, len);
}

TEST_F(Store, BatchesChangeTheFilesThroughWritableViewsAndTheFaultHook) {
  if (!NativeFileSystem()->MapWritable) GTEST_SKIP() << "no writable views here";
  std::vector<uint32_t> ids;
  for (int i = 0; i < 100; i++) ids.push_back(Add(1, std::string(300, (char)('a' + i % 26))));
  {
    DbLockScope walk(&db);  // a walk over the bodies, as a search makes, maps the files
    std::vector<char> scratch;
    for (uint32_t id : ids) {
      ItemRecord r;
      const char *body = nullptr;
      ASSERT_TRUE(Read(id, &r, false));
      ASSERT_TRUE(PeekRecordBody(&db, &r, &scratch, &body));
      ASSERT_EQ(strlen(body), 300u);
    }
  }
  FileSystemOps ops = *NativeFileSystem();
  ops.Write = CountedWrite;
  SetFileSystem(&ops);
  struct RestoreFs {
    ~RestoreFs() { SetFileSystem(nullptr); }
  } restore;
  DbLockScope batch(&db);
  // The batch's first writes go to the file, as those of one record do.
  g_FileWriteCalls = 0;
  for (int i = 20; i < 100; i++) {
    ItemRecord x;
    ClearRecord(&x);
    x.dwID = ids[i];
    x.wSyncState = 0x0303;
    ASSERT_TRUE(WriteRecordInfo(&db, IDX_SLOTS, &x, MakeFieldMask({F_SYNC_STATE}), 0));
  }
  EXPECT_GT(g_FileWriteCalls, 0);
  EXPECT_LT(g_FileWriteCalls, 80);
  g_FileWriteCalls = 0;
  ItemRecord r;
  ASSERT_TRUE(Read(ids[7], &r, false));
  WideCopy(r.szTitle, kTitleChars, WSTR("Through the view"));
  r.wSyncState = 0x0101;
  WriteLog log;
  SetFsFaultHook(LogWrites, &log);
  ASSERT_TRUE(WriteRecordInfo(&db, IDX_SLOTS, &r, MakeFieldMask({F_TITLE, F_SYNC_STATE}), 0));
  ASSERT_TRUE(SetBody(ids[3], std::string(200, 'z')));  // shrinks in its block
  ASSERT_TRUE(Delete(ids[5]));
  SetFsFaultHook(nullptr, nullptr);
  EXPECT_EQ(g_FileWriteCalls, 0);
  EXPECT_EQ(log.lens.size(), 2u + 3u + 3u) << "title, state; block, slot, freed rest; freed block, count, slot";
  // The files hold it, as another program reads them.
  std::string table = File(DB_FILE_TABLE);
  size_t slot = 80 + 528 * Slot(ids[7]);
  WideChar title[kTitleChars];
  memcpy(title, table.data() + slot + 10, sizeof title);
  EXPECT_EQ(U8(title), "Through the view");
  EXPECT_EQ((uint8_t)table[slot + 440], 1);
  EXPECT_EQ((uint8_t)File(DB_FILE_TABLE)[80 + 528 * Slot(ids[30]) + 440], 3);
  NoteDatabase other;
  ASSERT_TRUE(OpenDatabase(&other, dir.Path().c_str(), false));
  EXPECT_EQ(FindRecord(&other, IDX_SLOTS, FindOp::ById, ids[5]), 0u);
  CloseDatabase(&other);
  EXPECT_EQ(Body(ids[3]), std::string(200, 'z'));
  // A write cut short: what the hook let through, and the failure reported.
  std::string before = File(DB_FILE_TABLE);
  g_FileWriteCalls = 0;
  ASSERT_TRUE(Read(ids[9], &r, false));
  WideCopy(r.szTitle, kTitleChars, WSTR("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
  SetFsFaultHook([](void *, FsOp, uint64_t, uint32_t len) -> uint32_t { return 10; }, nullptr);
  rec.Clear();
  EXPECT_FALSE(WriteRecordInfo(&db, IDX_SLOTS, &r, MakeFieldMask({F_TITLE}), 0));
  SetFsFaultHook(nullptr, nullptr);
  EXPECT_EQ(g_FileWriteCalls, 0);
  EXPECT_TRUE(rec.HasError("WriteRecordInfo: Cannot write database file " + U8(db.Files[DB_FILE_TABLE].szPath) + "!"))
      << rec.Errors();
  std::string after = File(DB_FILE_TABLE);
  slot = 80 + 528 * Slot(ids[9]);
  for (size_t i = 0; i < after.size(); i++)
    if (i < slot + 10 || i >= slot + 20) {
      ASSERT_EQ(before[i], after[i]) << "byte " << i;
    }
  EXPECT_EQ(after.substr(slot + 10, 10), std::string("A\0B\0C\0D\0E\0", 10));
}

// A batch keeps what it adds at the files' ends until it is needed: a read
// of it, any other write (which must follow it in the files) or the end.
TEST_F(Store, ABatchHoldsItsAppendsUntilTheyAreNeeded) {
  uint32_t a = Add(1, "before");
  auto onDisk = [&](int file) {
    FileHandle f = FileOpen(db.Files[file].szPath, FileMode::OpenRead);
    int64_t n = FileSize(f);
    FileClose(f);
    return n;
  };
  auto countOnDisk = [&] { return U32At(File(DB_FILE_TABLE), 28); };
  const int64_t table0 = onDisk(DB_FILE_TABLE), blob0 = onDisk(DB_FILE_BLOB);
  std::vector<uint32_t> ids;
  {
    DbAppendBatch batch(&db);
    ASSERT_TRUE(batch.Locked());
    for (int i = 0; i < 3; i++) ids.push_back(Add(1, "new " + std::to_string(i)));
    EXPECT_EQ(onDisk(DB_FILE_TABLE), table0);
    EXPECT_EQ(onDisk(DB_FILE_BLOB), blob0);
    EXPECT_EQ(countOnDisk(), 3u);
    EXPECT_EQ(Body(ids[1]), "new 1");  // a read of what waits sends it out
    EXPECT_EQ(onDisk(DB_FILE_TABLE), table0 + 3 * 528);
    EXPECT_EQ(countOnDisk(), 6u);
    ids.push_back(Add(1, "new 3"));
    EXPECT_EQ(onDisk(DB_FILE_TABLE), table0 + 3 * 528);
    ASSERT_TRUE(SetBody(a, "changed"));  // in place: what waits goes first
    EXPECT_EQ(onDisk(DB_FILE_TABLE), table0 + 4 * 528);
    EXPECT_EQ(onDisk(DB_FILE_BLOB), blob0 + 4 * 256);
    ids.push_back(Add(1, "new 4"));
    EXPECT_TRUE(batch.Flush());
    EXPECT_EQ(onDisk(DB_FILE_TABLE), table0 + 5 * 528);
    EXPECT_EQ(countOnDisk(), 8u);
  }
  Reopen();
  EXPECT_EQ(Body(a), "changed");
  for (int i = 0; i < 5; i++) EXPECT_EQ(Body(ids[i]), "new " + std::to_string(i));
  // A write the batch sends out and that fails is reported, and so is the batch.
  {
    DbAppendBatch batch(&db);
    Add(1, "lost");
    SetFsFaultHook([](void *, FsOp, uint64_t, uint32_t) -> uint32_t { return 0; }, nullptr);
    rec.Clear();
    EXPECT_FALSE(batch.Flush());
    SetFsFaultHook(nullptr, nullptr);
    EXPECT_TRUE(rec.HasError("WriteRecordInfo: Cannot write database file " + U8(db.Files[DB_FILE_BLOB].szPath) + "!"))
        << rec.Errors();
  }
}

TEST_F(Store, FailedWritesAreReportedNeverSuccess) {
  uint32_t a = Add(1, "a");
  struct Plan {
    uint64_t at;
  } plan{FsMutationCount() + 1};
  auto failFirst = [](void *ctx, FsOp, uint64_t seq, uint32_t len) -> uint32_t {
    return seq >= ((Plan *)ctx)->at ? 0 : len;
  };
  SetFsFaultHook(failFirst, &plan);
  rec.Clear();
  EXPECT_FALSE(SetBody(a, "changed"));
  EXPECT_FALSE(rec.errors.empty());
  rec.Clear();
  ItemRecord r;
  ClearRecord(&r);
  r.dwParentID = 1;
  EXPECT_FALSE(WriteRecordInfo(&db, IDX_SLOTS, &r, FieldMaskAll(), WRF_NEW));
  EXPECT_FALSE(rec.errors.empty());
  EXPECT_FALSE(SaveIndexes(&db));
  SetFsFaultHook(nullptr, nullptr);
}

TEST_F(Store, TwoOpenDatabasesShareTheFiles) {
  // A second program (the remote-access library) opens the same files,
  // changes them, and the first one sees the change after reopening.
  uint32_t a = Add(1, "first");
  ASSERT_TRUE(SaveIndexes(&db));
  NoteDatabase other;
  ASSERT_TRUE(OpenDatabase(&other, dir.Path().c_str(), false));
  uint32_t b;
  ASSERT_TRUE(AddThrough(&other, "second", WRF_SAVE_INDEXES, &b));
  EXPECT_EQ(Body(a), "first");  // both handles work at once
  CloseDatabase(&other);
  // Our indexes are stale now: reopen without saving them over the new ones.
  CloseDatabase(&db);
  ASSERT_TRUE(OpenDatabase(&db, dir.Path().c_str(), false));
  EXPECT_EQ(Body(b), "second");
  EXPECT_EQ(db.dwRecNum, 4u);
}

// The file system's views, with a ledger of those handed out: a release of
// anything else would unmap whatever the process keeps at that address.
struct ViewLedger {
  static const FileSystemOps *base;
  static std::set<const uint8_t *> live;
  static std::vector<uintptr_t> strays;
  static const uint8_t *Map(FileHandle f, uint64_t size) {
    const uint8_t *v = base->MapView ? base->MapView(f, size) : nullptr;
    if (v) live.insert(v);
    return v;
  }
  static uint8_t *MapWritable(FileHandle f, uint64_t size) {
    uint8_t *v = base->MapWritable ? base->MapWritable(f, size) : nullptr;
    if (v) live.insert(v);
    return v;
  }
  static void Unmap(const uint8_t *v, uint64_t size) {
    if (!live.erase(v)) {
      strays.push_back((uintptr_t)v);
      return;
    }
    base->UnmapView(v, size);
  }
  // Puts the ledger between the store and the file system in use, through
  // *ops (which must live until SetFileSystem(nullptr)).
  static void Install(FileSystemOps *ops) {
    base = CurrentFileSystem();
    live.clear();
    strays.clear();
    *ops = *base;
    ops->MapView = Map;
    ops->MapWritable = MapWritable;
    ops->UnmapView = Unmap;
    SetFileSystem(ops);
  }
};
const FileSystemOps *ViewLedger::base;
std::set<const uint8_t *> ViewLedger::live;
std::vector<uintptr_t> ViewLedger::strays;

TEST_F(Store, CatchingUpWithAnotherProgramReleasesOnlyItsOwnViews) {
  FileSystemOps ops;
  ViewLedger::Install(&ops);
  std::map<uint32_t, std::string> bodies;
  for (int i = 0; i < 20; i++) bodies[Add(1, std::string(100 + i * 300, (char)('a' + i)))] = "";
  for (auto &kv : bodies) kv.second = Body(kv.first);  // reads through views where there are any
  NoteDatabase other;
  ASSERT_TRUE(OpenDatabase(&other, dir.Path().c_str(), false));
  uint32_t b;
  ASSERT_TRUE(AddThrough(&other, "second", 0, &b));
  CloseDatabase(&other);
  // This structure catches up with the change before the reads: it drops
  // its views and opens the files again.
  EXPECT_EQ(Body(b), "second");
  for (auto &kv : bodies) EXPECT_EQ(Body(kv.first), kv.second);
  CloseDatabase(&db);
  SetFileSystem(nullptr);
  EXPECT_TRUE(ViewLedger::strays.empty()) << "released what was no view, first at " << std::hex
                                          << ViewLedger::strays.front();
  EXPECT_TRUE(ViewLedger::live.empty()) << ViewLedger::live.size() << " views never released";
}

#ifdef _WIN32
// Windows cannot cut a file that any program has a view of, and another
// program may cut these files as soon as this one lets go of the lock: a
// walk reads through views while it holds the lock, and they end with it.
TEST_F(Store, AWalksViewsEndWithItsHoldOfTheLock) {
  FileSystemOps ops;
  ViewLedger::Install(&ops);
  std::vector<uint32_t> ids;
  for (int i = 0; i < 64; i++) ids.push_back(Add(1, std::string(500, (char)('a' + i % 26))));
  EXPECT_EQ(Body(ids[0]).size(), 500u);
  EXPECT_TRUE(ViewLedger::live.empty()) << "a single read maps nothing";
  {
    DbLockScope walk(&db);
    for (uint32_t id : ids) EXPECT_EQ(Body(id).size(), 500u);
    EXPECT_FALSE(ViewLedger::live.empty()) << "the walk reads through views";
  }
  EXPECT_TRUE(ViewLedger::live.empty()) << ViewLedger::live.size() << " views outlived the hold";
  SetFileSystem(nullptr);
  // What another program does next: cut the blob file (and put it back).
  FileHandle other = FileOpen(db.Files[DB_FILE_BLOB].szPath, FileMode::OpenExisting);
  ASSERT_NE(other, nullptr);
  int64_t size = FileSize(other);
  std::string tail(256, '\0');
  ASSERT_TRUE(FileReadExact(other, (uint64_t)size - 256, &tail[0], 256));
  EXPECT_TRUE(FileTruncate(other, (uint64_t)size - 256));
  EXPECT_TRUE(FileWriteAt(other, (uint64_t)size - 256, tail.data(), 256));
  FileClose(other);
  for (uint32_t id : ids) EXPECT_EQ(Body(id).size(), 500u);
}
#endif

// Sync states written together change those two bytes of each named slot
// and nothing else, in whatever order the ids come; an id that is gone
// stops the batch with the states before it written.
TEST_F(Store, SyncStatesWrittenTogetherChangeOnlyThoseBytes) {
  std::vector<uint32_t> ids;
  for (int i = 0; i < 60; i++) ids.push_back(Add(1, std::string(10 + i, 'x')));
  std::vector<std::pair<uint32_t, uint16_t>> states;
  for (int i = 59; i >= 0; i -= 3) states.push_back({ids[(size_t)i], (uint16_t)(0x0100 + i)});
  states.push_back({ids[0], 0x0203});  // one id twice: the later state holds
  std::string before = File(DB_FILE_TABLE);
  ASSERT_TRUE(WriteSyncStates(&db, states)) << rec.Errors();
  std::string after = File(DB_FILE_TABLE);
  ASSERT_EQ(after.size(), before.size());
  std::map<uint32_t, uint16_t> want;
  for (const auto &st : states) want[st.first] = st.second;
  for (uint32_t id : ids) {
    ItemRecord r;
    ASSERT_TRUE(Read(id, &r, false));
    EXPECT_EQ(r.wSyncState, want.count(id) ? want[id] : 0) << id;
    size_t at = kHeaderSize + (size_t)Slot(id) * kRecordSize + offsetof(ItemRecord, wSyncState);
    before.replace(at, 2, after.substr(at, 2));
  }
  EXPECT_TRUE(before == after) << "bytes besides the states changed";

  rec.Clear();
  EXPECT_FALSE(WriteSyncStates(&db, {{ids[1], 0x0505}, {0x7777777u, 1}, {ids[3], 0x0606}}));
  EXPECT_NE(rec.Errors().find("Cannot find record 7777777"), std::string::npos) << rec.Errors();
  ItemRecord r;
  ASSERT_TRUE(Read(ids[1], &r, false));
  EXPECT_EQ(r.wSyncState, 0x0505);
  ASSERT_TRUE(Read(ids[3], &r, false));
  EXPECT_EQ(r.wSyncState, 0);
}

TEST_F(Store, ReopenedDatabaseReadsTheSame) {
  std::map<uint32_t, std::string> bodies;
  uint32_t f = Add(1, "folder", true);
  for (int i = 0; i < 50; i++) {
    std::string body = std::string(i * 37 % 900, (char)('a' + i % 26));
    bodies[Add(i % 2 ? f : 1, body)] = body;
  }
  Reopen();
  for (auto &kv : bodies) EXPECT_EQ(Body(kv.first), kv.second);
  EXPECT_EQ(Children(f).size(), 25u);
  EXPECT_TRUE(rec.errors.empty()) << rec.Errors();
}

TEST_F(Store, NewIdInPlaceMovesTheRecordWithoutRewritingIt) {
  uint32_t folder = Add(1, "folder", true), c1 = Add(folder, "one"), c2 = Add(folder, "two");
  ASSERT_EQ(Children(folder), (std::vector<uint32_t>{c2, c1}));  // the newest first
  std::string before = File(DB_FILE_TABLE);
  uint32_t slot = Slot(c1);
  // Same folder: taken out and put in again, it goes in front of its siblings.
  ASSERT_TRUE(WriteRecordNewID(&db, c1, 777777, folder)) << rec.Errors();
  EXPECT_EQ(Children(folder), (std::vector<uint32_t>{777777, c2}));
  EXPECT_EQ(Slot(777777), slot);
  EXPECT_EQ(Body(777777), "one");
  EXPECT_EQ(FindRecord(&db, IDX_SLOTS, FindOp::ById, c1), 0u);
  std::string after = File(DB_FILE_TABLE);
  EXPECT_EQ(U32At(after, 80 + 528 * slot), 777777u);
  EXPECT_EQ(after.substr(80 + 528 * slot + 8), before.substr(80 + 528 * slot + 8));  // the rest untouched
  // Another folder.
  ASSERT_TRUE(WriteRecordNewID(&db, 777777, 888888, kBasketID));
  EXPECT_EQ(Children(kBasketID), std::vector<uint32_t>{888888});
  EXPECT_EQ(Children(folder), std::vector<uint32_t>{c2});
  Reopen();
  EXPECT_EQ(Body(888888), "one");
  EXPECT_EQ(Children(kBasketID), std::vector<uint32_t>{888888});
  // A missing id, and a block owned by another record: nothing changes.
  EXPECT_FALSE(WriteRecordNewID(&db, 123456, 999999, 1));
  EXPECT_EQ(rec.Errors(), "WriteRecordNewID: Cannot find record in main index!");
  ItemRecord r;
  ASSERT_TRUE(Read(c2, &r, false));
  uint32_t other = 424242;
  ASSERT_TRUE(FileWriteAt(db.Files[DB_FILE_BLOB].hFile, r.dwBlobFilePos + 4, &other, 4));
  rec.Clear();
  EXPECT_FALSE(WriteRecordNewID(&db, c2, 999999, kBasketID));
  EXPECT_EQ(rec.Errors(), "WriteRecordNewID: ID mismatch in blob file!");
  EXPECT_EQ(Children(folder), std::vector<uint32_t>{c2});
  EXPECT_EQ(FindRecord(&db, IDX_SLOTS, FindOp::ById, 999999), 0u);
}

}  // namespace
