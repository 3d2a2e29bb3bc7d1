// The remote-access library's work apart from Win32 (see rapi_core.h).
#include "sync/rapi_core.h"

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "store/maintenance.h"
#include "store/notedb.h"
#include "sync/device_sync.h"
#include "sync/partner.h"
#include "sync/sync_files.h"

namespace {

// The library's one database, open only inside a call.
NoteDatabase *RapiDb() {
  static NoteDatabase *db = new NoteDatabase();  // outlives every call, freed by the process
  return db;
}
// The piece buffer of a running receive.
std::vector<uint8_t> RapiPieceBuffer;

WideString WithSeparator(WideString s) {
  if (!s.empty() && s.back() != kPathSep && s.back() != '\\' && s.back() != '/') s += kPathSep;
  return s;
}

bool EqualNoCase(const WideString &a, const WideChar *b) {
  size_t n = WideLen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; i++) {
    WideChar x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = (WideChar)(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = (WideChar)(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

bool HoldsDatabase(const WideString &folder) {
  const WideChar *names[DB_FILE_COUNT] = {DB_TABLE_FILE, DB_BLOB_FILE, DB_INDEX_FILE};
  for (const WideChar *n : names)
    if (!PathExists((folder + n).c_str())) return false;
  return true;
}

// ReadPaths and OpenDatabase: 0, RAPI_ERR_PATHS or RAPI_ERR_OPEN.
int Open(RapiPaths *paths) {
  if (!ReadPaths(paths)) return RAPI_ERR_PATHS;
  CloseDatabase(RapiDb());
  return OpenDatabase(RapiDb(), paths->szDbFolder.c_str(), false) ? RAPI_OK : RAPI_ERR_OPEN;
}

int Close(int rc) {
  CloseDatabase(RapiDb());
  return rc;
}

// The database id in the table file's header of the database folder.
bool ReadDatabaseID(uint32_t *id) {
  RapiPaths paths;
  if (!ReadPaths(&paths)) return false;
  FileHandle f = FileOpen((paths.szDbFolder + DB_TABLE_FILE).c_str(), FileMode::OpenRead);
  DbFileHeader h;
  bool ok = f && FileReadExact(f, 0, &h, sizeof h);
  FileClose(f);
  if (ok) *id = h.dwDatabaseID;
  return ok;
}

// The ShortInfoRec list in "vrrapi_data.snc"; RAPI_ERR_OPEN_FILE when it
// cannot be opened or read.
int ReadListFile(std::vector<ShortInfoRec> *list) {
  WideString path = RapiDataPath();
  FileHandle f = FileOpen(path.c_str(), FileMode::OpenRead);
  if (!f) return RAPI_ERR_OPEN_FILE;
  int64_t size = FileSize(f);
  bool ok = size >= 0 && ReadShortInfoList(SyncInput{f, (uint64_t)size}, 0, list);
  FileClose(f);
  return ok ? RAPI_OK : RAPI_ERR_OPEN_FILE;
}

// Writes "vrrapi_data.snc" anew through `fill`; RAPI_ERR_CREATE_FILE when
// it cannot be created or written.
class DataFileWriter {
 public:
  bool Create() {
    WideString path = RapiDataPath();
    if (PathExists(path.c_str())) FileDelete(path.c_str());
    file_ = FileOpen(path.c_str(), FileMode::CreateAlways);
    return file_ != nullptr;
  }
  bool Append(const void *p, size_t len) {
    buf_.append((const char *)p, len);
    return buf_.size() < (1u << 16) || Flush();
  }
  bool Flush() {
    if (buf_.empty()) return ok_;
    if (ok_ && !FileWriteAt(file_, off_, buf_.data(), (uint32_t)buf_.size())) ok_ = false;
    off_ += buf_.size();
    buf_.clear();
    return ok_;
  }
  bool Finish() {
    bool ok = file_ && Flush();
    FileClose(file_);
    file_ = nullptr;
    return ok;
  }
  ~DataFileWriter() { FileClose(file_); }

 private:
  FileHandle file_ = nullptr;
  std::string buf_;
  uint64_t off_ = 0;
  bool ok_ = true;
};

}  // namespace

bool ReadPaths(RapiPaths *out) {
  WideString path, appFile, dbPath, version;
  if (!RegistryGetString(REG_KEY_VELMORIN, REG_PATH, &path)) return false;
  if (!RegistryGetString(REG_KEY_VELMORIN, REG_APP_FILE, &appFile)) return false;
  out->szPath = WithSeparator(path);
  out->szAppFile = appFile;
  out->szDbFolder = out->szPath;
  if (RegistryGetString(REG_KEY_VELMORIN, REG_DB_PATH, &dbPath) && !dbPath.empty() &&
      HoldsDatabase(WithSeparator(dbPath)))
    out->szDbFolder = WithSeparator(dbPath);
  return RegistryGetString(REG_KEY_VELMORIN, REG_VER_DEV, &version) && EqualNoCase(version, RAPI_VERSION);
}

void RapiConfigureStore() {
  g_StoreHost.bWriteRegistry = false;
  g_StoreHost.bShowProgress = false;
  g_StoreHost.bRecountMessage = false;
  g_StoreHost.bConversionMessages = false;
  g_StoreHost.bRememberFolder = false;
}

void RapiCleanup() {
  CloseDatabase(RapiDb());
  std::vector<uint8_t>().swap(RapiPieceBuffer);
}

WideString RapiDataPath() { return TempFolder() + RAPI_DATA_FILE; }

bool RapiDataFileExists() { return PathExists(RapiDataPath().c_str()); }

int RapiSendDevDatabaseInfo(std::vector<uint8_t> *out) {
  RapiPaths paths;
  int rc = Open(&paths);
  if (rc) return Close(rc);
  NoteDatabase *db = RapiDb();
  uint32_t partner = ReadCurrentPartner();
  uint32_t info[3] = {db->Header.dwDatabaseID, partner == 1 ? db->Header.dwPartner1DbID : db->Header.dwPartner2DbID,
                      db->dwRecNum - 2};
  Close(0);
  try {
    out->assign((const uint8_t *)info, (const uint8_t *)info + sizeof info);
  } catch (const std::bad_alloc &) {
    return RAPI_ERR_NO_MEMORY;
  }
  return RAPI_OK;
}

int RapiMarkDevRecordsAsNew() {
  uint32_t partner = ReadCurrentPartner();
  if (!partner) return RAPI_ERR_NO_PARTNER;
  RapiPaths paths;
  int rc = Open(&paths);
  if (rc) return Close(rc);
  NoteDatabase *db = RapiDb();
  uint32_t id = FindRecord(db, IDX_SLOTS, FindOp::First, 0);
  if (!id && db->Indexes[IDX_SLOTS].lCursor >= 0) id = FindRecord(db, IDX_SLOTS, FindOp::Next, 0);
  for (; id; id = FindRecord(db, IDX_SLOTS, FindOp::Next, 0)) {
    if (id < kFirstUserID) continue;  // the root folder, the basket and free slots stay
    ItemRecord rec;
    ClearRecord(&rec);
    if (!ReadRecordInfo(db, IDX_SLOTS, &rec, MakeFieldMask({F_SYNC_STATE}))) return Close(RAPI_ERR_READ_RECORD);
    ItemRecord upd;
    ClearRecord(&upd);
    upd.dwID = id;
    upd.wSyncState = SetPartnerState(partner, rec.wSyncState, SYNC_NEW);
    if (!WriteRecordInfo(db, IDX_SLOTS, &upd, MakeFieldMask({F_SYNC_STATE}), 0)) return Close(RAPI_ERR_WRITE_RECORD);
    // The write may leave the slot map's cursor elsewhere.
    FindRecord(db, IDX_SLOTS, FindOp::ById, id);
  }
  return Close(SaveIndexes(db) ? RAPI_OK : RAPI_ERR_WRITE_RECORD);
}

int RapiDelOldDevDatabase(const AppLink &app, uint32_t waitMs) {
  RapiPaths paths;
  if (AppIsRunning(app)) {
    if (!ReadPaths(&paths)) return RAPI_ERR_PATHS;
    uint32_t before = 0, after = 0;
    if (!ReadDatabaseID(&before)) return RAPI_ERR_NOT_REPLACED;
    AppPost(app, WM_APP_REPLACEDB);
    SleepMs(waitMs);
    if (!ReadPaths(&paths)) return RAPI_ERR_PATHS;
    if (!ReadDatabaseID(&after) || after == before) return RAPI_ERR_NOT_REPLACED;
    return RAPI_OK;
  }
  if (!ReadPaths(&paths)) return RAPI_ERR_PATHS;
  CloseDatabase(RapiDb());
  const WideChar *names[DB_FILE_COUNT] = {DB_TABLE_FILE, DB_BLOB_FILE, DB_INDEX_FILE};
  bool left = false;
  for (const WideChar *n : names) {
    WideString p = paths.szDbFolder + n;
    if (PathExists(p.c_str())) FileDelete(p.c_str());
    left = PathExists(p.c_str()) || left;
  }
  if (left) return RAPI_ERR_NOT_REPLACED;
  if (!OpenDatabase(RapiDb(), paths.szDbFolder.c_str(), false)) return Close(RAPI_ERR_OPEN);
  return Close(RAPI_OK);
}

int RapiCallDevAppToUpdate(const AppLink &app) {
  RapiPaths paths;
  if (!ReadPaths(&paths)) return RAPI_ERR_PATHS;
  if (AppIsRunning(app)) AppPost(app, WM_APP_SYNC);
  FileDelete(RapiDataPath().c_str());
  return RAPI_OK;
}

int RapiUpdateDevSyncData(const void *input, uint32_t inputLen) {
  // The desktop database id is the whole input: without it nothing is recorded.
  if (!input || inputLen < 4) return RAPI_ERR_STREAM_READ;
  uint32_t id;
  memcpy(&id, input, 4);
  RapiPaths paths;
  int rc = Open(&paths);
  if (rc) return Close(rc);
  NoteDatabase *db = RapiDb();
  if (!SaveIndexes(db)) return Close(RAPI_ERR_WRITE_RECORD);
  uint32_t partner = ReadCurrentPartner() == 1 ? 1 : 2;
  return Close(RecordPartnerSync(db, partner, id) ? RAPI_OK : RAPI_ERR_WRITE_RECORD);
}

int RapiWriteShortInfoRecs() {
  RapiPaths paths;
  int rc = Open(&paths);
  if (rc) return Close(rc);
  uint32_t partner = ReadCurrentPartner();
  if (!partner) return Close(RAPI_ERR_NO_PARTNER);
  std::vector<ShortInfoRec> list;
  if (!ListRecords(RapiDb(), partner, &list)) return Close(RAPI_ERR_READ_RECORD);
  DataFileWriter out;
  if (!out.Create() || (!list.empty() && !out.Append(list.data(), list.size() * sizeof(ShortInfoRec))) ||
      !out.Finish())
    return Close(RAPI_ERR_CREATE_FILE);
  return Close(RAPI_OK);
}

int RapiTestFillDevSyncFile() {
  DataFileWriter out;
  if (!out.Create()) return RAPI_ERR_CREATE_FILE;
  for (int i = 1; i <= 20000; i++) {
    std::string line = "Device Line " + std::to_string(i) + "\n";
    if (!out.Append(line.data(), line.size())) return RAPI_ERR_CREATE_FILE;
  }
  return out.Finish() ? RAPI_OK : RAPI_ERR_CREATE_FILE;
}

int RapiReadDevRecords() {
  if (!RapiDataFileExists()) return RAPI_ERR_NO_FILE;
  RapiPaths paths;
  int rc = Open(&paths);
  if (rc) return Close(rc);
  WideString path = RapiDataPath();
  FileHandle f = FileOpen(path.c_str(), FileMode::OpenRead);
  if (!f) return Close(RAPI_ERR_READ_FILE);
  int64_t size = FileSize(f);
  int stored = size < 0 ? SYNC_REC_TRUNCATED
                        : StoreRecordStream(RapiDb(), ReadCurrentPartner(), SyncInput{f, (uint64_t)size}, 0, true);
  FileClose(f);
  switch (stored) {
    case SYNC_REC_OK: return Close(RAPI_OK);
    case SYNC_REC_TRUNCATED: return Close(RAPI_ERR_READ_FILE);
    default: return Close(RAPI_ERR_WRITE_RECORD);
  }
}

int RapiWriteDevRecords() {
  uint32_t partner = ReadCurrentPartner();
  if (!partner) return RAPI_ERR_NO_PARTNER;
  RapiPaths paths;
  int rc = Open(&paths);
  if (rc) return Close(rc);
  std::vector<ShortInfoRec> list;
  if ((rc = ReadListFile(&list)) != RAPI_OK) return Close(rc);
  DataFileWriter out;
  if (!out.Create()) return Close(RAPI_ERR_CREATE_FILE);
  SendRecordsOptions opt;
  opt.bStopOnFailure = true;
  int sent = SendListedRecords(RapiDb(), partner, list, opt,
                               [&out](const void *p, size_t len) { return out.Append(p, len); });
  bool written = out.Finish();
  switch (sent) {
    case SYNC_REC_OK: return Close(written ? RAPI_OK : RAPI_ERR_CREATE_FILE);
    case SYNC_REC_MISSING: return Close(RAPI_ERR_NO_RECORD);
    case SYNC_REC_READ_FAILED: return Close(RAPI_ERR_READ_RECORD);
    case SYNC_REC_WRITE_FAILED: return Close(RAPI_ERR_WRITE_RECORD);
    default: return Close(RAPI_ERR_CREATE_FILE);
  }
}

int RapiDeleteDevRecords() {
  if (!ReadCurrentPartner()) return RAPI_ERR_NO_PARTNER;
  RapiPaths paths;
  int rc = Open(&paths);
  if (rc) return Close(rc);
  std::vector<ShortInfoRec> list;
  if ((rc = ReadListFile(&list)) != RAPI_OK) return Close(rc);
  return Close(DeleteListedRecords(RapiDb(), list) ? RAPI_OK : RAPI_ERR_WRITE_RECORD);
}

int RapiReceiveSyncFile(SyncStream *s) {
  int rc = ReceiveFramedFile(s, RapiDataPath().c_str(), kPieceEndMark, &RapiPieceBuffer);
  std::vector<uint8_t>().swap(RapiPieceBuffer);
  s->Release(s->ctx);
  return rc;
}

int RapiSendSyncFile(SyncStream *s) {
  int rc = SendFramedFile(s, RapiDataPath().c_str());
  s->Release(s->ctx);
  return rc;
}
