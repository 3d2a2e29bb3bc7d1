// Device-side sync processing (see device_sync.h) and the exchange format
// helpers (sync_files.h).
#include "sync/device_sync.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <unordered_set>

#include "store/busy_state.h"
#include "store/db_lock.h"
#include "platform/report.h"
#include "store/maintenance.h"
#include "sync/partner.h"

uint32_t dwLastDesktopDbID = 0;

void PutSyncText(uint16_t *field, size_t cap, const WideString &text) {
  memset(field, 0, cap * 2);
  size_t n = std::min(text.size(), cap - 1);
  for (size_t i = 0; i < n; i++) field[i] = (uint16_t)text[i];
}

bool AppendRecordElement(const ItemRecord &rec, bool withBody, const std::function<bool(const void *, size_t)> &append) {
  if (!append(&rec, kRecordSize)) return false;
  return !(withBody && rec.dwNoteLen && rec.pcNoteBuf) || append(rec.pcNoteBuf, rec.dwNoteLen);
}

void InitSyncHost(SyncHost *host, NoteDatabase *db) {
  host->pDb = db;
  host->szDataPath = TempFolder() + SYNC_DATA_FILE;
  host->szWorkPath = TempFolder() + SYNC_WORK_FILE;
}

void SetSyncProc(const SyncHost *host, uint32_t value) {
  if (host->bSetSyncProc) RegistrySetDword(REG_KEY_VELMORIN, REG_SYNC_PROC, value);
}

namespace {

// The request being processed: closed before an answer is copied over it.
FileHandle g_RequestFile = nullptr;

// An answer built piece by piece in "vrsp_work.snc", then put in place.
class AnswerWriter {
 public:
  explicit AnswerWriter(SyncHost *host) : host_(host) {}
  ~AnswerWriter() { Abort(); }
  bool Open(uint16_t command) {
    file_ = FileOpen(host_->szWorkPath.c_str(), FileMode::CreateExclusive);
    if (!file_) {
      ReportErrorF("WriteAnswer: Cannot write file %s!", host_->szWorkPath.c_str());
      return false;
    }
    SyncAnswerHeader h{kSyncAnswerMagic, command, {0}};
    return Append(&h, sizeof h);
  }
  bool Append(const void *p, size_t len) {
    buf_.append((const char *)p, len);
    return buf_.size() < kFlushAt || Flush();
  }
  // Closes the file, puts it in place of the data file and says "answer ready".
  bool Finish() {
    if (!file_ || !Flush()) return false;
    // Room reserved past the answer's end goes back (a cut to its own size).
    if (reserved_ > written_) FileTruncate(file_, written_);
    FileClose(file_);
    file_ = nullptr;
    FileClose(g_RequestFile);
    g_RequestFile = nullptr;
    // Moved over the data file rather than copied: the same bytes under the
    // same name, without writing an answer of hundreds of MB a second time.
    const WideChar *data = host_->szDataPath.c_str();
    if ((!FileDelete(data) && PathExists(data)) || !FileMove(host_->szWorkPath.c_str(), data)) {
      ReportErrorF("WriteAnswer: Cannot write file %s!", host_->szDataPath.c_str());
      return false;
    }
    host_->bAnswered = true;
    SetSyncProc(host_, SYNCPROC_ANSWER_READY);
    return true;
  }
  // Leaves the answer unfinished: nothing is copied.
  void Abort() {
    if (!file_) return;
    FileClose(file_);
    file_ = nullptr;
    FileDelete(host_->szWorkPath.c_str());
  }

 private:
  static constexpr size_t kFlushAt = 1 << 20;  // large sequential writes for answers of hundreds of MB
  static constexpr uint64_t kReserveStep = 64u << 20;
  bool Flush() {
    if (buf_.empty()) return true;
    // An answer that runs long has its disk room reserved ahead in large
    // steps: the file system then does less for each page written.
    if (written_ + buf_.size() > reserved_ && written_ + buf_.size() > kFlushAt) {
      FileReserve(file_, reserved_, kReserveStep);
      reserved_ += kReserveStep;
    }
    if (!failed_ && !FileWriteAt(file_, written_, buf_.data(), (uint32_t)buf_.size())) {
      ReportErrorF("WriteAnswer: Cannot write file %s!", host_->szWorkPath.c_str());
      failed_ = true;
    }
    written_ += buf_.size();
    buf_.clear();
    return !failed_;
  }
  SyncHost *host_;
  FileHandle file_ = nullptr;
  std::string buf_;
  uint64_t written_ = 0;
  uint64_t reserved_ = 0;  // the answer's bytes below this have disk room reserved
  bool failed_ = false;
};

// The request file, read at offsets.
struct Request {
  uint64_t size = 0;
  Request() = default;
  ~Request() {
    FileClose(g_RequestFile);
    g_RequestFile = nullptr;
  }
  bool Read(uint64_t off, void *buf, uint32_t len) const {
    return g_RequestFile && off + len <= size && FileReadExact(g_RequestFile, off, buf, len);
  }
  SyncInput In() const { return SyncInput{g_RequestFile, size}; }
};

uint32_t CurrentPartner() { return Partners.dwCurPartner; }

bool FindById(NoteDatabase *db, uint32_t id) { return id && FindRecord(db, IDX_SLOTS, FindOp::ById, id) == id; }

// A record that no longer leads up to the root through folders (its
// folder is gone, is a note, or lies inside the record itself) goes into
// the basket, New for both partners, so that nothing becomes unreachable.
bool ReattachToTree(NoteDatabase *db, const std::vector<uint32_t> &ids) {
  bool ok = true;
  for (uint32_t id : ids) {
    if (id == kRootFolderID || !FindById(db, id)) continue;
    bool leads = false;
    uint32_t cur = id;
    std::unordered_set<uint32_t> seen;
    for (;;) {
      ItemRecord r;
      ClearRecord(&r);
      if (!FindById(db, cur) || !ReadRecordInfo(db, IDX_SLOTS, &r, MakeFieldMask({F_PARENT_ID}))) break;
      uint32_t parent = r.dwParentID;
      if (parent == kRootFolderID) {
        leads = true;
        break;
      }
      if (!seen.insert(cur).second || !FindById(db, parent)) break;
      ItemRecord p;
      ClearRecord(&p);
      if (!ReadRecordInfo(db, IDX_SLOTS, &p, MakeFieldMask({F_FOLDER})) || !p.bFolder) break;
      cur = parent;
    }
    if (leads) continue;
    ItemRecord rec;
    ClearRecord(&rec);
    rec.dwID = id;
    rec.dwParentID = kBasketID;
    rec.wSyncState = 0;  // New for both partners
    ok = WriteRecordInfo(db, IDX_SLOTS, &rec, MakeFieldMask({F_PARENT_ID, F_SYNC_STATE}), 0) && ok;
  }
  return ok;
}

// Makes a received record fit to be stored: terminated texts, a folder
// flag of 0 or 1, a body that ends with its NUL, and the places of the root
// folder and the basket kept. Returns false for a record to skip.
bool SanitizeReceived(NoteDatabase *db, ItemRecord *rec, std::string *body) {
  if (rec->dwID == 0 || rec->dwID == kNoParentID) return false;
  rec->szTitle[kTitleChars - 1] = 0;
  rec->szPasswordHash[kTitleChars - 1] = 0;
  if (rec->bFolder > 1) rec->bFolder = 1;
  if (body->empty() || body->back() != '\0') body->push_back('\0');
  rec->dwNoteLen = (uint32_t)body->size();
  if (rec->dwID == kRootFolderID) rec->dwParentID = kNoParentID;
  if (rec->dwID == kBasketID) rec->dwParentID = kRootFolderID;
  if (IsSystemItem(rec->dwID) && rec->dwID <= kBasketID) rec->bFolder = 1;
  // A folder that holds items stays a folder.
  if (!rec->bFolder && FindRecord(db, IDX_PARENT, FindOp::FirstWithKey, rec->dwID)) rec->bFolder = 1;
  return true;
}

bool CommandInfo(SyncHost *host, const Request &req) {
  NoteDatabase *db = host->pDb;
  uint32_t id;
  if (req.Read(sizeof(SyncRequestHeader) + 100, &id, 4)) dwLastDesktopDbID = id;
  DbInfoBlock info;
  memset(&info, 0, sizeof info);
  PutSyncText(info.szVersion, 50, DB_FORMAT_VERSION);
  PutSyncText(info.szPartner1Name, 256, Partners.szPartner1Name);
  PutSyncText(info.szPartner2Name, 256, Partners.szPartner2Name);
  info.dwDatabaseID = db->Header.dwDatabaseID;
  info.dwDesktopDbID = CurrentPartner() == 1 ? db->Header.dwPartner1DbID : db->Header.dwPartner2DbID;
  info.dwRecordCount = db->dwRecNum - 2;
  return WriteAnswer(host, SYNC_CMD_INFO, &info, sizeof info);
}

bool CommandList(SyncHost *host) {
  std::vector<ShortInfoRec> list;
  ListRecords(host->pDb, CurrentPartner(), &list);
  return WriteAnswer(host, SYNC_CMD_LIST, list.data(), list.size() * sizeof(ShortInfoRec));
}

bool CommandSend(SyncHost *host, const Request &req) {
  AnswerWriter answer(host);
  if (!answer.Open(SYNC_CMD_SEND)) return false;
  std::vector<ShortInfoRec> entries;
  if (!ReadShortInfoList(req.In(), sizeof(SyncRequestHeader), &entries)) return false;
  SendRecordsOptions opt;
  opt.bReportMissing = true;
  int rc = SendListedRecords(host->pDb, CurrentPartner(), entries, opt,
                             [&answer](const void *p, size_t len) { return answer.Append(p, len); });
  if (rc == SYNC_REC_MISSING || rc == SYNC_REC_OUTPUT_FAILED) return false;
  return answer.Finish() && rc == SYNC_REC_OK;
}

bool CommandReceive(SyncHost *host, const Request &req) {
  int rc = StoreRecordStream(host->pDb, CurrentPartner(), req.In(), sizeof(SyncRequestHeader), false);
  // A stream cut short keeps the records before the cut, as a failing record does.
  return WriteAnswer(host, SYNC_CMD_RECEIVE, nullptr, 0) && (rc == SYNC_REC_OK || rc == SYNC_REC_TRUNCATED);
}

bool CommandMarkNew(SyncHost *host) {
  NoteDatabase *db = host->pDb;
  uint32_t partner = CurrentPartner();
  bool ok = true;
  DbLockScope batch(db);
  std::vector<std::pair<uint32_t, uint16_t>> states;
  uint32_t id = FindRecord(db, IDX_SLOTS, FindOp::First, 0);
  if (!id && db->Indexes[IDX_SLOTS].lCursor >= 0) id = FindRecord(db, IDX_SLOTS, FindOp::Next, 0);
  for (; id; id = FindRecord(db, IDX_SLOTS, FindOp::Next, 0)) {
    ItemRecord rec;
    ClearRecord(&rec);
    if (ReadRecordInfo(db, IDX_SLOTS, &rec, MakeFieldMask({F_SYNC_STATE})))
      states.push_back({id, SetPartnerState(partner, rec.wSyncState, SYNC_NEW)});
    else
      ok = false;
  }
  ok = WriteSyncStates(db, std::move(states)) && ok;
  ok = SaveIndexes(db) && ok;
  return WriteAnswer(host, SYNC_CMD_MARK_NEW, nullptr, 0) && ok;
}

bool CommandNewDatabase(SyncHost *host) {
  bool ok = RecreateDatabase(host);
  NoteDatabase *db = host->pDb;
  uint32_t tail[3] = {db->Header.dwDatabaseID,
                      CurrentPartner() == 1 ? db->Header.dwPartner1DbID : db->Header.dwPartner2DbID,
                      db->dwRecNum - 2};
  return WriteAnswer(host, SYNC_CMD_NEW_DB, tail, sizeof tail) && ok;
}

bool CommandDelete(SyncHost *host, const Request &req) {
  std::vector<ShortInfoRec> entries;
  ReadShortInfoList(req.In(), sizeof(SyncRequestHeader), &entries);
  bool ok = DeleteListedRecords(host->pDb, entries);
  return WriteAnswer(host, SYNC_CMD_DELETE, nullptr, 0) && ok;
}

bool CommandFinish(SyncHost *host, const Request &req) {
  uint32_t id = 0;
  if (req.Read(sizeof(SyncRequestHeader), &id, 4)) dwLastDesktopDbID = id;
  bool ok = RecordPartnerSync(host->pDb, CurrentPartner(), dwLastDesktopDbID);
  ok = ReopenDatabase(host) && ok;
  return WriteAnswer(host, SYNC_CMD_FINISH, nullptr, 0) && ok;
}

}  // namespace

bool WriteAnswer(SyncHost *host, uint16_t command, const void *payload, size_t len) {
  AnswerWriter answer(host);
  return answer.Open(command) && (len == 0 || answer.Append(payload, len)) && answer.Finish();
}

bool ProcessSyncRequest(SyncHost *host) {
  host->bAnswered = false;
  if (DatabaseBusy) {
    WriteAnswer(host, kSyncBusyAnswer, nullptr, 0);
    ReportError(WSTR("Cannot continue synchronization,\nthe database is busy!"));
    return false;
  }
  Request req;
  g_RequestFile = FileOpen(host->szDataPath.c_str(), FileMode::OpenRead);
  if (!g_RequestFile) return false;
  int64_t size = FileSize(g_RequestFile);
  req.size = size > 0 ? (uint64_t)size : 0;
  SyncRequestHeader h;
  if (!req.Read(0, &h, sizeof h) || h.wMagic != kSyncRequestMagic) return false;
  if (!IsDatabaseOpen(host->pDb) && h.wCommand != SYNC_CMD_NEW_DB) return false;
  switch (h.wCommand) {
    case SYNC_CMD_INFO: return CommandInfo(host, req);
    case SYNC_CMD_LIST: return CommandList(host);
    case SYNC_CMD_SEND: return CommandSend(host, req);
    case SYNC_CMD_RECEIVE: return CommandReceive(host, req);
    case SYNC_CMD_MARK_NEW: return CommandMarkNew(host);
    case SYNC_CMD_NEW_DB: return CommandNewDatabase(host);
    case SYNC_CMD_DELETE: return CommandDelete(host, req);
    case SYNC_CMD_FINISH: return CommandFinish(host, req);
    default: return false;
  }
}

bool ListRecords(NoteDatabase *db, uint32_t partner, std::vector<ShortInfoRec> *out) {
  DbLockScope batch(db);  // one look at the files for the whole list
  struct Frame {
    uint32_t dwFolder;
    uint32_t dwLastChild;  // 0 until the first child
  };
  std::vector<Frame> stack{{kRootFolderID, 0}};
  const FieldMask mask = MakeFieldMask({F_FOLDER, F_SYNC_STATE, F_NOTE_LEN});
  bool ok = true;
  while (!stack.empty()) {
    Frame &top = stack.back();
    uint32_t child;
    if (!top.dwLastChild) {
      child = FindRecord(db, IDX_PARENT, FindOp::FirstWithKey, top.dwFolder);
    } else {
      if (FindRecord(db, IDX_PARENT, FindOp::ById, top.dwLastChild) != top.dwLastChild) return ok;
      child = FindRecord(db, IDX_PARENT, FindOp::NextWithKey, top.dwFolder);
    }
    if (!child) {
      stack.pop_back();
      continue;
    }
    top.dwLastChild = child;
    ItemRecord rec;
    ClearRecord(&rec);
    if (!ReadRecordInfo(db, IDX_PARENT, &rec, mask)) {
      ok = false;
      continue;
    }
    if (child >= kFirstUserID)
      out->push_back(ShortInfoRec{0, child, kNoRecordState, GetPartnerState(partner, rec.wSyncState), 0, rec.dwNoteLen});
    // A folder inside itself would never end: it is listed, not entered.
    if (rec.bFolder && child != top.dwFolder) stack.push_back(Frame{child, 0});
  }
  return ok;
}

bool RecreateDatabase(SyncHost *host) {
  NoteDatabase *db = host->pDb;
  DatabaseBusy = true;
  WideString folder = db->szFolder[0] ? WideString(db->szFolder) : CurrentDbFolder;
  WideString paths[DB_FILE_COUNT];
  for (int i = 0; i < DB_FILE_COUNT; i++) paths[i] = db->Files[i].szPath;
  bool ok;
  {
    // No other program opens the folder between the old files going and
    // the new database being made.
    FolderHold hold(folder);
    CloseDatabase(db);
    if (hold.lock) MarkFolderChange(hold.lock);
    for (const WideString &p : paths)
      if (!p.empty() && PathExists(p.c_str())) FileDelete(p.c_str());
    ok = OpenDatabase(db, folder.c_str(), false);
  }
  if (ok && host->Ui.ShowFolder) host->Ui.ShowFolder(host->Ui.ctx, kRootFolderID);
  DatabaseBusy = false;
  // The old database's notifications belong to items that are gone.
  if (ok && host->Ui.RecalcReminders) host->Ui.RecalcReminders(host->Ui.ctx);
  return ok;
}

bool ReopenDatabase(SyncHost *host) {
  static bool reopening = false;
  if (reopening) return false;
  reopening = true;
  NoteDatabase *db = host->pDb;
  uint32_t folder = kRootFolderID, item = 0;
  if (host->Ui.GetCurrent) host->Ui.GetCurrent(host->Ui.ctx, &folder, &item);
  WideString dir = db->szFolder[0] ? WideString(db->szFolder) : CurrentDbFolder;
  CloseDatabase(db);
  bool ok = OpenDatabase(db, dir.c_str(), false);
  if (ok) {
    if (host->Ui.RecalcReminders) host->Ui.RecalcReminders(host->Ui.ctx);
    if (host->Ui.ShowFolder) host->Ui.ShowFolder(host->Ui.ctx, FindById(db, folder) ? folder : kRootFolderID);
    if (item && FindById(db, item) && host->Ui.SelectItem) host->Ui.SelectItem(host->Ui.ctx, item);
    if (host->Ui.UpdateBasketIcon) host->Ui.UpdateBasketIcon(host->Ui.ctx);
  }
  reopening = false;
  return ok;
}

void OnReplaceDatabaseMessage(SyncHost *host) {
  if (DatabaseBusy) {
    ReportError(WSTR("Cannot update database while it is busy!"));
    return;
  }
  RecreateDatabase(host);
}

void OnSyncResetMessage(SyncHost *host) {
  if (!DatabaseBusy) SetSyncProc(host, SYNCPROC_IDLE);
}

void OnSyncDoneMessage(SyncHost *host) {
  if (DatabaseBusy) return;
  RecordPartnerSync(host->pDb, CurrentPartner(), dwLastDesktopDbID);
  ReopenDatabase(host);
}

// ---------------------------------------------------------------------------
// Record operations shared with the remote-access library

bool SyncInput::Read(uint64_t off, void *buf, uint32_t len) const {
  return hFile && off <= qwSize && len <= qwSize - off && FileReadExact(hFile, off, buf, len);
}

bool ReadShortInfoList(const SyncInput &in, uint64_t off, std::vector<ShortInfoRec> *out) {
  out->clear();
  if (off > in.qwSize) return true;
  uint64_t count = (in.qwSize - off) / sizeof(ShortInfoRec);
  if (count == 0) return true;
  out->resize(count);
  if (!in.Read(off, out->data(), (uint32_t)(count * sizeof(ShortInfoRec)))) {
    out->clear();
    return false;
  }
  return true;
}

int SendListedRecords(NoteDatabase *db, uint32_t partner, const std::vector<ShortInfoRec> &entries,
                      const SendRecordsOptions &opt, const std::function<bool(const void *, size_t)> &append) {
  DbLockScope batch(db);  // one look at the files for the whole list
  int result = SYNC_REC_OK;
  // The sent records' new states, written together in file order at the end
  // (on every way out, for the records whose elements went out).
  std::vector<std::pair<uint32_t, uint16_t>> sent;
  FieldMask recordMask = FieldMaskAll();
  recordMask.abField[F_NOTE_BUF] = 0;
  std::vector<char> scratch;
  std::vector<uint32_t> ids(entries.size());
  for (size_t i = 0; i < entries.size(); i++) ids[i] = entries[i].dwID;
  for (size_t i = 0; i < entries.size(); i++) {
    PrefetchRecords(db, ids.data(), ids.size(), i);
    const ShortInfoRec &e = entries[i];
    if (!FindById(db, e.dwID)) {
      if (opt.bReportMissing) ReportErrorF("GetDevRecs: could not find rec %X (ind = %d)!", e.dwID, (int)i);
      result = SYNC_REC_MISSING;
      break;
    }
    ItemRecord rec;
    ClearRecord(&rec);
    bool withBody = SyncAction(e.wDeskState, e.wDevState) != kSyncActionSendWithoutBody;
    // The body is taken where the store has it, not copied out first.
    const char *body = nullptr;
    if (!ReadRecordInfo(db, IDX_SLOTS, &rec, recordMask) ||
        (withBody && rec.dwNoteLen && !PeekRecordBody(db, &rec, &scratch, &body))) {
      result = SYNC_REC_READ_FAILED;
      if (opt.bStopOnFailure) break;
      continue;
    }
    rec.pcNoteBuf = const_cast<char *>(body);
    bool appended = AppendRecordElement(rec, withBody, append);
    rec.pcNoteBuf = nullptr;
    if (!appended) {
      result = SYNC_REC_OUTPUT_FAILED;
      break;
    }
    if (withBody) sent.push_back({rec.dwID, SetPartnerState(partner, rec.wSyncState, SYNC_SYNC)});
  }
  if (!WriteSyncStates(db, std::move(sent)) && result == SYNC_REC_OK) result = SYNC_REC_WRITE_FAILED;
  return result;
}

int StoreRecordStream(NoteDatabase *db, uint32_t partner, const SyncInput &in, uint64_t off, bool bStopOnFailure) {
  // One look at the files for the whole list; new records go to them together.
  DbAppendBatch batch(db);
  uint32_t count = 0;
  int result = SYNC_REC_OK;
  std::vector<uint32_t> received;
  if (in.Read(off, &count, 4))
    off += 4;
  else if (in.qwSize > off)
    result = SYNC_REC_TRUNCATED;
  for (uint32_t i = 0; i < count; i++) {
    ItemRecord rec;
    ClearRecord(&rec);
    if (!in.Read(off, &rec, kRecordSize)) {
      result = SYNC_REC_TRUNCATED;
      break;
    }
    off += kRecordSize;
    std::string body;
    if (rec.dwNoteLen) {
      // The file must hold the whole body before any of it is allocated.
      if (rec.dwNoteLen > in.qwSize - off) {
        result = SYNC_REC_TRUNCATED;
        break;
      }
      body.resize(rec.dwNoteLen);
      if (!in.Read(off, &body[0], rec.dwNoteLen)) {
        result = SYNC_REC_TRUNCATED;
        break;
      }
      off += rec.dwNoteLen;
    }
    rec.pcNoteBuf = nullptr;
    if (!SanitizeReceived(db, &rec, &body)) continue;
    bool exists = FindById(db, rec.dwID);
    uint16_t state = 0;  // New for the other partner unless the record was here
    bool failed = false;
    if (exists) {
      ItemRecord old;
      ClearRecord(&old);
      if (ReadRecordInfo(db, IDX_SLOTS, &old, MakeFieldMask({F_SYNC_STATE})))
        state = old.wSyncState;
      else
        failed = true;
    }
    if (!failed) {
      rec.wSyncState = SetPartnerState(partner, state, SYNC_SYNC);
      rec.pcNoteBuf = (char *)malloc(body.size());
      failed = !rec.pcNoteBuf;
      if (!failed) {
        memcpy(rec.pcNoteBuf, body.data(), body.size());
        failed = !WriteRecordInfo(db, IDX_SLOTS, &rec, FieldMaskAll(), exists ? WRF_FREE_BODY : WRF_NEW | WRF_FREE_BODY);
        FreeRecordBody(&rec);
      }
    }
    if (failed) {
      result = SYNC_REC_WRITE_FAILED;
      if (bStopOnFailure) break;
      continue;
    }
    received.push_back(rec.dwID);
  }
  if (!ReattachToTree(db, received) && result == SYNC_REC_OK) result = SYNC_REC_WRITE_FAILED;
  if (!batch.Flush() && result != SYNC_REC_WRITE_FAILED) result = SYNC_REC_WRITE_FAILED;
  if (!SaveIndexes(db) && result == SYNC_REC_OK) result = SYNC_REC_WRITE_FAILED;
  return result;
}

bool DeleteListedRecords(NoteDatabase *db, const std::vector<ShortInfoRec> &entries) {
  DbLockScope batch(db);  // one look at the files for the whole list
  bool ok = true;
  std::vector<uint32_t> children;
  for (const ShortInfoRec &e : entries) {
    // The root folder and the basket are part of every database.
    if (e.dwID == kRootFolderID || e.dwID == kBasketID || !FindById(db, e.dwID)) continue;
    for (uint32_t c = FindRecord(db, IDX_PARENT, FindOp::FirstWithKey, e.dwID); c;
         c = FindRecord(db, IDX_PARENT, FindOp::NextWithKey, e.dwID))
      children.push_back(c);
    if (!FindById(db, e.dwID) || !DeleteRecord(db, IDX_SLOTS, false)) ok = false;
  }
  ok = ReattachToTree(db, children) && ok;
  return SaveIndexes(db) && ok;
}
