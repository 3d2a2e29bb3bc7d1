// Fuzz target: the three database files from fuzzed bytes, in memory. The
// input is u32 table length, u32 blob length, then the table, blob and index
// file bytes. The checker walks them; then the store opens them, reads every
// record through every index, and makes a few writes. Nothing may crash,
// hang or read out of bounds, whatever the bytes say.
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/report.h"
#include "store/checker.h"
#include "store/notedb.h"

static void Quiet(void *, const WideChar *) {}
static int No(void *, const WideChar *, uint32_t) { return kAnswerNo; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 8) return 0;
  uint32_t tableLen, blobLen;
  memcpy(&tableLen, data, 4);
  memcpy(&blobLen, data + 4, 4);
  size_t rest = size - 8;
  tableLen = (uint32_t)std::min<size_t>(tableLen, rest);
  blobLen = (uint32_t)std::min<size_t>(blobLen, rest - tableLen);
  const char *p = (const char *)data + 8;

  static bool once = false;
  if (!once) {
    once = true;
    ReportHooks hooks{};
    hooks.Error = Quiet;
    hooks.Ask = No;
    SetReportHooks(&hooks);
    g_StoreHost.bWriteRegistry = false;
    SetFileSystem(MemoryFileSystem());
    RandomSeed(1);
    ClockSetFake(46000.5, 0);
  }
  MemFsReset();
  const WideString dir = WSTR("/fz/");
  MemFsSetFile(dir + DB_TABLE_FILE, std::string(p, tableLen));
  MemFsSetFile(dir + DB_BLOB_FILE, std::string(p + tableLen, blobLen));
  MemFsSetFile(dir + DB_INDEX_FILE, std::string(p + tableLen + blobLen, rest - tableLen - blobLen));
  MemFsSetSizeLimit(1 << 22);  // writes may not grow a file past 4 MB

  CheckReport report;
  CheckDatabase(dir.c_str(), &report, 50);

  NoteDatabase db;
  if (!OpenDatabase(&db, dir.c_str(), false)) return 0;
  FieldMask all = FieldMaskAll();
  uint32_t someId = 0;
  for (uint32_t id = FindRecord(&db, IDX_SLOTS, FindOp::First, 0), n = 0; n < 2000; n++) {
    ItemRecord r;
    ClearRecord(&r);
    if (id && ReadRecordInfo(&db, IDX_SLOTS, &r, all)) {
      FreeRecordBody(&r);
      if (id >= kFirstUserID) someId = id;
    }
    id = FindRecord(&db, IDX_SLOTS, FindOp::Next, 0);
    if (!id) break;
  }
  for (int index = 1; index < kIndexCount; index++) {
    uint32_t n = 0;
    for (uint32_t id = FindRecord(&db, index, FindOp::First, 0); id && n < 2000;
         id = FindRecord(&db, index, FindOp::Next, 0), n++) {
      ItemRecord r;
      ClearRecord(&r);
      FieldMask m = all;
      m.abField[F_NOTE_BUF] = n % 2;
      if (ReadRecordInfo(&db, index, &r, m)) FreeRecordBody(&r);
    }
    FindRecord(&db, index, FindOp::FirstWithKey, 1);
    FindRecord(&db, index, FindOp::NextWithKey, 1);
    FindRecord(&db, index, FindOp::FirstAfterKey, 1.0);
  }
  // A few writes over whatever the files hold.
  ItemRecord r;
  ClearRecord(&r);
  r.dwParentID = kRootFolderID;
  r.dwNoteLen = 300;
  r.pcNoteBuf = (char *)calloc(1, r.dwNoteLen);
  WriteRecordInfo(&db, IDX_SLOTS, &r, all, WRF_NEW | WRF_FREE_BODY);
  FreeRecordBody(&r);
  if (someId && FindRecord(&db, IDX_SLOTS, FindOp::ById, someId) == someId) {
    ItemRecord u;
    ClearRecord(&u);
    u.dwID = someId;
    u.dwParentID = kBasketID;
    u.dwNoteLen = 700;
    u.pcNoteBuf = (char *)calloc(1, u.dwNoteLen);
    WriteRecordInfo(&db, IDX_SLOTS, &u, MakeFieldMask({F_PARENT_ID, F_NOTE_BUF}), WRF_FREE_BODY);
    FreeRecordBody(&u);
    if (FindRecord(&db, IDX_SLOTS, FindOp::ById, someId) == someId) DeleteRecord(&db, IDX_SLOTS, true);
  }
  // A batch, as a paste makes: new notes whose writes wait together, a read
  // of one of them, an edit in place among them.
  {
    DbAppendBatch batch(&db);
    uint32_t made = 0;
    for (int i = 0; i < 3; i++) {
      ItemRecord n;
      ClearRecord(&n);
      n.dwParentID = kRootFolderID;
      n.dwNoteLen = 100 + 200 * i;
      n.pcNoteBuf = (char *)calloc(1, n.dwNoteLen);
      if (WriteRecordInfo(&db, IDX_SLOTS, &n, all, WRF_NEW | WRF_FREE_BODY)) made = n.dwID;
      FreeRecordBody(&n);
      if (i == 1 && made && FindRecord(&db, IDX_SLOTS, FindOp::ById, made) == made) {
        ItemRecord back;
        ClearRecord(&back);
        if (ReadRecordInfo(&db, IDX_SLOTS, &back, all)) FreeRecordBody(&back);
        back.dwID = made;
        back.wSyncState = 0x0101;
        WriteRecordInfo(&db, IDX_SLOTS, &back, MakeFieldMask({F_SYNC_STATE}), 0);
      }
    }
    batch.Flush();
  }
  SaveIndexes(&db);
  CloseDatabase(&db);
  return 0;
}
