// The record store operations (see notedb.h).
#include "store/notedb.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/report.h"
#include "store/checker.h"
#include "store/db_lock.h"
#include "store/maintenance.h"

StoreHost g_StoreHost;
WideString CurrentDbFolder;
bool (*g_pConvertDatabase)(NoteDatabase *db, const WideChar *folder) = ConvertDatabase;

const int16_t FieldSizes[kFieldCount] = {4, 4, 1, 1, 202, 202, 2, 8, 8, 4, 4, 2, 6, 8, 8, 8, 2,
                                         2, 2, 2, 2, 1, 1, 2, 2, 2, 6, 8, 4, 4, 4, 4, 4, 4};
const int16_t FieldOffsets[kFieldCount] = {0,   4,   8,   9,   10,  212, 414, 416, 424,
                                           432, 436, 440, 442, 448, 456, 464, 472, 474,
                                           476, 478, 480, 482, 483, 484, 486, 488, 490,
                                           496, 504, 508, 512, 516, 520, 524};

FieldMask MakeFieldMask(std::initializer_list<int> fields) {
  FieldMask m{};
  for (int f : fields)
    if (f >= 0 && f < kFieldCount) m.abField[f] = 1;
  return m;
}

FieldMask FieldMaskAll() {
  FieldMask m;
  memset(m.abField, 1, sizeof m.abField);
  return m;
}

static bool MagicIs(const char magic[16], const char *text) {
  size_t n = strnlen(magic, 16);
  return n == strlen(text) && memcmp(magic, text, n) == 0;
}

bool IsCurrentMagic(const char magic[16]) { return MagicIs(magic, kDbMagic); }
bool IsOldMagic(const char magic[16]) { return MagicIs(magic, kDbMagicOld); }

uint64_t BlobBlockSize64(uint32_t dwNoteLen) {
  return ((uint64_t)dwNoteLen + kBlobBlockHeader + kBlobUnit - 1) / kBlobUnit * kBlobUnit;
}

uint32_t BlobBlockSize(uint32_t dwNoteLen) { return (uint32_t)BlobBlockSize64(dwNoteLen); }

void ClearRecord(ItemRecord *rec) { memset(rec, 0, sizeof *rec); }

void FreeRecordBody(ItemRecord *rec) {
  free(rec->pcNoteBuf);
  rec->pcNoteBuf = nullptr;
}

NoteDatabase::NoteDatabase() {
  memset(szFolder, 0, sizeof szFolder);
  memset(&Header, 0, sizeof Header);
  dwRecNum = dwSlotNum = 0;
  for (int i = 0; i < kIndexCount; i++) {
    Indexes[i].pStore = nullptr;
    InitIndex(&Indexes[i], this, i);
  }
  for (DbFile &f : Files) {
    memset(&f, 0, sizeof f);
    f.hFile = nullptr;
  }
  memset(abFill, kBlobFillByte, sizeof abFill);
  bOpen = 0;
  bNeedsConversion = 0;
  qwTableSize = 0;
  qwBlobSize = 0;
  bFreeListsKnown = 0;
  bDeferFreeHeaders = 0;
  pLock = nullptr;
  qwSeenChange = 0;
  bDeferIndexSaves = 0;
  bIndexesOwed = 0;
  bGatherAppendsOnly = 0;
}

NoteDatabase::~NoteDatabase() { CloseDatabase(this); }

// ---------------------------------------------------------------------------
// File access with one report at the place of failure.

static bool FilesOpen(const NoteDatabase *db) {
  for (const DbFile &f : db->Files)
    if (!f.hFile) return false;
  return true;
}

bool IsDatabaseOpen(const NoteDatabase *db) { return db->bOpen && FilesOpen(db); }

// Every operation on an open database runs under the folder lock and first
// catches up with what other programs changed (see "Sharing the files").
static bool EnterDb(NoteDatabase *db);
static void EndHold(NoteDatabase *db, FolderLock *lock);
static void LeaveDb(NoteDatabase *db, FolderLock *lock);
static bool SaveIndexesLocked(NoteDatabase *db);

namespace {
struct OpScope {
  explicit OpScope(NoteDatabase *d) : db(d), lock(d->pLock), ok(EnterDb(d)) {}
  ~OpScope() {
    if (ok) LeaveDb(db, lock);
  }
  NoteDatabase *db;
  FolderLock *lock;
  bool ok;
};
}  // namespace

// Every write to a database file is announced in the lock file first, so
// that other programs know to look again; a failed one leaves the change
// marked unfinished, for the next open to mend.
static void MarkChange(NoteDatabase *db) {
  if (db->pLock) db->qwSeenChange = MarkFolderChange(db->pLock);
}

static void WriteFailed(NoteDatabase *db) {
  if (db->pLock) MarkFolderWriteFailed(db->pLock);
}

static void DropView(NoteDatabase *db, int file);

// Writes to the file itself: through a writable view where one covers the
// bytes (a store into the file's pages, no system call), else with a write
// call, after which the view knows the file reaches that far. A page first
// changed through a view costs a fault, dearer than a small write call;
// later changes of it cost nothing. So a hold of the lock writes through
// the view only once it has made more writes than an operation on one
// record makes (a batch, which changes neighbouring records), and a long
// write always goes to the file. Reports a failure.
static const uint32_t kViewWriteMax = 64u << 10;
static const uint32_t kWritesBeforeView = 16;
static bool WriteOut(NoteDatabase *db, int file, uint64_t off, const void *buf, uint32_t len, const char *func) {
  NoteDatabase::FileView *v = file == DB_FILE_TABLE || file == DB_FILE_BLOB ? &db->Views[file] : nullptr;
  bool written;
  if (v && db->dwHoldWrites <= kWritesBeforeView) db->dwHoldWrites++;
  if (v && v->pWrite && off + len <= v->qwFileBytes && len < kViewWriteMax && db->dwHoldWrites > kWritesBeforeView) {
    written = FileWriteView(v->pWrite, off, buf, len);
  } else {
    written = FileWriteAt(db->Files[file].hFile, off, buf, len);
    if (written && v && v->pView) v->qwFileBytes = std::max(v->qwFileBytes, std::min(off + len, v->qwSize));
  }
  if (written) return true;
  WriteFailed(db);
  ReportErrorF("%hs: Cannot write database file %s!", func, db->Files[file].szPath);
  return false;
}

// ---- gathered writes
//
// Two kinds of database gather writes to their table and blob files:
// - one that a rebuild makes from scratch under the twin names, which no
//   other program opens (GatherDatabaseWrites): every write, in runs;
// - the working database in a batch of changes (DbAppendBatch): only what
//   is added at the ends of the two files, and the table header's count.
//   Any other write first sends out what is held, the blob file's before
//   the table's (a slot never names a block the file lacks), so that the
//   files see the writes in their order.
// A read of bytes that are held, a question of a file's size, the batch's
// end and the close send them out first.

static const uint32_t kGatherRun = 4u << 20;
// A run goes out in writes of this size: the file system keeps what one
// write call brings in memory pieces of about its size, and a later change
// of a few bytes in a large piece costs two to four times as much (and
// makes the whole piece go to the disk again).
static const uint32_t kGatherPiece = 64u << 10;

static bool WriteGatheredFile(NoteDatabase *db, int file, const char *func) {
  NoteDatabase::Gathered &g = db->pGathered[file];
  bool ok = true;
  for (size_t at = 0; ok && at < g.Run.size(); at += kGatherPiece) {
    uint32_t n = (uint32_t)std::min<size_t>(kGatherPiece, g.Run.size() - at);
    ok = WriteOut(db, file, g.qwStart + at, g.Run.data() + at, n, func);
  }
  if (ok && g.dwHeaderTo > g.dwHeaderFrom)
    ok = WriteOut(db, file, g.dwHeaderFrom, g.abHeader + g.dwHeaderFrom, g.dwHeaderTo - g.dwHeaderFrom, func);
  g.qwStart += g.Run.size();
  g.Run.clear();
  g.dwHeaderFrom = g.dwHeaderTo = 0;
  return ok;
}

static bool FlushGathered(NoteDatabase *db, const char *func) {
  if (!db->pGathered) return true;
  bool blob = WriteGatheredFile(db, DB_FILE_BLOB, func);
  return WriteGatheredFile(db, DB_FILE_TABLE, func) && blob;
}

// Sends out what is held before bytes [at, at + len) of a file are read.
static bool Settle(NoteDatabase *db, int file, uint64_t at, uint64_t len) {
  if (!db->pGathered || file == DB_FILE_INDEX) return true;
  const NoteDatabase::Gathered &g = db->pGathered[file];
  bool run = !g.Run.empty() && at + len > g.qwStart && at < g.qwStart + g.Run.size();
  bool header = g.dwHeaderTo > g.dwHeaderFrom && at < g.dwHeaderTo && at + len > g.dwHeaderFrom;
  return !(run || header) || FlushGathered(db, "ReadRecordInfo");
}

// Header bytes are kept aside (the count changes with every record); a
// write that continues the run joins it, one inside it changes it. Any
// other write of a rebuild's database sends the run first and starts the
// next one there; of the working database, it sends out everything held
// and goes to the file at once.
static bool Gather(NoteDatabase *db, int file, uint64_t off, const void *buf, uint32_t len, const char *func) {
  NoteDatabase::Gathered &g = db->pGathered[file];
  const uint8_t *p = (const uint8_t *)buf;
  if (off + len <= kHeaderSize) {
    MarkChange(db);
    memcpy(g.abHeader + off, p, len);
    g.dwHeaderFrom = g.dwHeaderTo > g.dwHeaderFrom ? std::min(g.dwHeaderFrom, (uint32_t)off) : (uint32_t)off;
    g.dwHeaderTo = std::max(g.dwHeaderTo, (uint32_t)(off + len));
    return true;
  }
  uint64_t end = g.qwStart + g.Run.size();
  if (!g.Run.empty() && off >= g.qwStart && off + len <= end) {
    memcpy(g.Run.data() + (off - g.qwStart), p, len);
    return true;
  }
  if (db->bGatherAppendsOnly) {
    if (off != end) {
      if (!FlushGathered(db, func)) return false;
      MarkChange(db);
      if (!WriteOut(db, file, off, buf, len, func)) return false;
      g.qwStart = std::max(g.qwStart, off + len);
      return true;
    }
    if (g.Run.size() + len > kGatherRun && !FlushGathered(db, func)) return false;
  } else if (off != end || g.Run.size() + len > kGatherRun) {
    if (!WriteGatheredFile(db, file, func)) return false;
    g.qwStart = off;
  }
  MarkChange(db);
  g.Run.insert(g.Run.end(), p, p + len);
  return true;
}

static bool DbWrite(NoteDatabase *db, int file, uint64_t off, const void *buf, uint32_t len,
                    const char *func) {
  if (db->pGathered && file != DB_FILE_INDEX) return Gather(db, file, off, buf, len, func);
  MarkChange(db);
  return WriteOut(db, file, off, buf, len, func);
}

static void StartGathering(NoteDatabase *db, bool appendsOnly) {
  db->pGathered.reset(new NoteDatabase::Gathered[2]);
  db->bGatherAppendsOnly = appendsOnly;
  for (int i : {DB_FILE_TABLE, DB_FILE_BLOB}) {
    NoteDatabase::Gathered &g = db->pGathered[i];
    memcpy(g.abHeader, &db->Files[i].Header, kHeaderSize);
    int64_t size = appendsOnly ? FileSize(db->Files[i].hFile) : (int64_t)kHeaderSize;
    g.qwStart = size > 0 ? (uint64_t)size : kHeaderSize;
  }
}

void GatherDatabaseWrites(NoteDatabase *db) {
  if (db->pGathered) return;
  DropView(db, DB_FILE_TABLE);
  DropView(db, DB_FILE_BLOB);
  StartGathering(db, false);
}

bool FlushDatabaseWrites(NoteDatabase *db) { return FlushGathered(db, "WriteRecordInfo"); }

DbAppendBatch::DbAppendBatch(NoteDatabase *db) : scope_(db), bOwn(false) {
  if (scope_.bLocked && !db->pGathered) {
    StartGathering(db, true);
    bOwn = true;
  }
}

DbAppendBatch::~DbAppendBatch() {
  if (!bOwn) return;
  FlushGathered(scope_.pDb, "WriteRecordInfo");
  scope_.pDb->pGathered.reset();
}

bool DbAppendBatch::Flush() { return !bOwn || FlushGathered(scope_.pDb, "WriteRecordInfo"); }

static bool DbTruncate(NoteDatabase *db, int file, uint64_t size, const char *func) {
  if (!FlushGathered(db, func)) return false;
  MarkChange(db);
  // A file cut while mapped: the view could reach behind its end (and
  // Windows refuses to cut a mapped file).
  DropView(db, file);
  if (FileTruncate(db->Files[file].hFile, size)) {
    if (file == DB_FILE_TABLE) db->qwTableSize = size;
    return true;
  }
  WriteFailed(db);
  ReportErrorF("%hs: Cannot write database file %s!", func, db->Files[file].szPath);
  return false;
}

bool DbFileWrite(NoteDatabase *db, int file, uint64_t off, const void *buf, uint32_t len, const char *func) {
  return DbWrite(db, file, off, buf, len, func);
}

bool DbFileTruncate(NoteDatabase *db, int file, uint64_t size, const char *func) {
  return DbTruncate(db, file, size, func);
}

static bool DbRead(NoteDatabase *db, int file, uint64_t off, void *buf, uint32_t len) {
  return Settle(db, file, off, len) && FileReadExact(db->Files[file].hFile, off, buf, len);
}

int64_t DbFileSize(NoteDatabase *db, int file) {
  return FlushGathered(db, "WriteRecordInfo") ? FileSize(db->Files[file].hFile) : -1;
}

static uint64_t SlotOffset(uint32_t slot) { return kHeaderSize + (uint64_t)kRecordSize * slot; }

// The reference build of the differential tests reads everything from the
// files. Windows refuses to cut a file while any program holds a view of
// it, and another program may cut these files (an optimisation's trim, a
// repair) once this one lets go of the folder lock; there a view lives only
// within one store operation's hold of the lock, and is made only when the
// hold reads much (a walk over many records), not for each small one.
enum class ViewUse { Never, WhileHeld, Always };
#if defined(VELMORIN_REFERENCE_STORE)
static const ViewUse kViews = ViewUse::Never;
#elif defined(_WIN32)
static const ViewUse kViews = ViewUse::WhileHeld;
#else
static const ViewUse kViews = ViewUse::Always;
#endif
static const bool kUseViews = kViews == ViewUse::Always;
// Reads of one hold before it reads through views: where a view is made per
// hold, enough to pay for the mapping; where views last, a few more than an
// operation on one record makes.
static const uint32_t kReadsBeforeView = kViews == ViewUse::WhileHeld ? 32 : 8;

// The index file has no view: asked for it, there is nothing to drop.
static void DropView(NoteDatabase *db, int file) {
  if (file < 0 || file >= (int)(sizeof db->Views / sizeof db->Views[0])) return;
  NoteDatabase::FileView &v = db->Views[file];
  if (v.pView) FileUnmapView(v.pView, v.qwSize);
  v.pView = nullptr;
  v.pWrite = nullptr;
  v.qwSize = 0;
  v.qwFileBytes = 0;
  v.Touched.clear();
}

// The end of what a file holds, as this structure keeps it.
static uint64_t KnownSize(const NoteDatabase *db, int file) {
  return file == DB_FILE_TABLE ? SlotOffset(db->dwSlotNum) : db->qwBlobSize;
}

// Maps a file, writable where the file system allows, with room to grow
// where it lets a view reach past the file's end (what is written there
// later is seen through it); otherwise exactly what the file holds.
static void MapView(NoteDatabase *db, int file) {
  DropView(db, file);
  uint64_t size = KnownSize(db, file);
  if (kViews == ViewUse::Never || size <= kHeaderSize || db->pGathered) return;
  FileHandle f = db->Files[file].hFile;
  NoteDatabase::FileView &v = db->Views[file];
  int64_t actual = FileSize(f);
  if (actual < (int64_t)kHeaderSize) return;
  auto take = [&](uint64_t bytes) {
    if ((v.pWrite = FileMapWritable(f, bytes)) != nullptr) {
      v.pView = v.pWrite;
    } else if ((v.pView = FileMapView(f, bytes)) == nullptr) {
      return false;
    }
    v.qwSize = bytes;
    v.qwFileBytes = std::min<uint64_t>(bytes, (uint64_t)actual);
    return true;
  };
  if (kViews == ViewUse::Always) {
    uint64_t room = file == DB_FILE_TABLE ? (uint64_t)kRecordSize * std::max<uint32_t>(4096, db->dwSlotNum / 4)
                                          : std::max<uint64_t>(64u << 20, size / 4);
    if (take(size + room)) return;
  }
  // Exactly what the file holds: some of what this structure counts may
  // still wait in a batch.
  take(std::min<uint64_t>(size, (uint64_t)actual));
}

// Whether a read goes through the view. A page first read through a view
// costs a fault (which maps the pages around it too), dearer than a read
// call; in a large file an operation on one record touches pages it never
// touched before. So a read goes through the view where the view was read
// before (the pages there are mapped), and elsewhere only once the hold of
// the lock has read much: a walk, which goes on nearby.
static const uint32_t kTouchShift = 16;  // the stretch a fault maps around itself
static bool ReadsThroughView(NoteDatabase *db, int file, uint64_t at, uint64_t len) {
  if (kViews == ViewUse::Never || len == 0) return false;
  NoteDatabase::FileView &v = db->Views[file];
  const uint64_t first = at >> kTouchShift, last = (at + len - 1) >> kTouchShift;
  bool touched = v.pView && last < (uint64_t)v.Touched.size() * 64;
  for (uint64_t g = first; touched && g <= last; g++) touched = (v.Touched[g >> 6] >> (g & 63)) & 1;
  if (touched) return true;
  if (db->dwHoldReads <= kReadsBeforeView && ++db->dwHoldReads <= kReadsBeforeView) return false;
  return true;
}

// Notes the stretches of a read made through the view.
static void NoteTouched(NoteDatabase::FileView &v, uint64_t at, uint64_t len) {
  if (len == 0) return;
  const uint64_t last = (at + len - 1) >> kTouchShift;
  if (last >= (uint64_t)v.Touched.size() * 64) v.Touched.resize((size_t)(last / 64 + 1), 0);
  for (uint64_t g = at >> kTouchShift; g <= last; g++) v.Touched[g >> 6] |= 1ull << (g & 63);
}

// Whether a read not covered by the file's view should map it: always where
// views outlive operations; where they do not, once per file in a hold of
// a store operation (what was written behind that view is read from the
// file).
static bool ShouldMap(NoteDatabase *db, int file) {
  if (kViews == ViewUse::Always) return true;
  return db->bViewsThisHold && !db->Views[file].pView;
}

// Reads through the file's view when it covers the bytes (mapping anew
// when they were written since it was made), else from the file. Bytes
// past the file's known end are never read through the view: a damaged
// position would touch pages the file does not have.
static bool ViewRead(NoteDatabase *db, int file, uint64_t at, void *buf, uint32_t len) {
  if (!Settle(db, file, at, len)) return false;
  NoteDatabase::FileView &v = db->Views[file];
  const bool inside = at + len <= KnownSize(db, file);
  if (!inside || !ReadsThroughView(db, file, at, len)) return DbRead(db, file, at, buf, len);
  if (at + len > v.qwSize && ShouldMap(db, file)) MapView(db, file);
  if (at + len <= v.qwSize) {
    memcpy(buf, v.pView + at, len);
    NoteTouched(v, at, len);
    return true;
  }
  return DbRead(db, file, at, buf, len);
}

// Reads len bytes at offset off of a slot.
static bool TableRead(NoteDatabase *db, uint32_t slot, uint32_t off, void *buf, uint32_t len) {
  return ViewRead(db, DB_FILE_TABLE, SlotOffset(slot) + off, buf, len);
}

// Writes into a slot; the view sees the file's bytes, whatever wrote them.
static bool TableWrite(NoteDatabase *db, uint32_t slot, uint32_t off, const void *buf, uint32_t len,
                       const char *func) {
  if (!DbWrite(db, DB_FILE_TABLE, SlotOffset(slot) + off, buf, len, func)) return false;
  db->qwTableSize = std::max(db->qwTableSize, SlotOffset(slot) + off + len);
  return true;
}

static int64_t RefreshBlobSize(NoteDatabase *db) {
  int64_t size = DbFileSize(db, DB_FILE_BLOB);
  db->qwBlobSize = size > 0 ? (uint64_t)size : 0;
  return size;
}

// Writes dwRecNum at offset 28 of the table file.
static bool WriteRecNum(NoteDatabase *db, const char *func) {
  return DbWrite(db, DB_FILE_TABLE, offsetof(DbFileHeader, dwRecNum), &db->dwRecNum, 4, func);
}

static void SetRecNum(NoteDatabase *db, uint32_t n) {
  db->dwRecNum = n;
  db->Header.dwRecNum = n;
  for (DbFile &f : db->Files) f.Header.dwRecNum = n;
}

// ---------------------------------------------------------------------------
// Ids

uint32_t NewItemID(NoteDatabase *db) {
  for (int attempt = 0;; attempt++) {
    uint32_t id = RandomU32();
    if (id < kFirstUserID) id += kFirstUserID;
    if (id == kNoParentID) continue;
    if (!db || !db->Indexes[IDX_SLOTS].pStore || attempt > 64) return id;
    // Draw again when the id is taken; the slot map's cursor stays put.
    RecordIndex *slots = &db->Indexes[IDX_SLOTS];
    int64_t cursor = slots->lCursor;
    uint32_t found = FindRecord(db, IDX_SLOTS, FindOp::ById, id);
    slots->lCursor = cursor;
    if (found != id) return id;
  }
}

// ---------------------------------------------------------------------------
// Free space

FreeBlobItem *AddFreeBlobItem(NoteDatabase *db) {
  try {
    db->FreeBlobs.push_back(FreeBlobItem{0, 0});
    return &db->FreeBlobs.back();
  } catch (const std::bad_alloc &) {
    ReportError(WSTR("AddFreeBlobItem: allocation error!"));
    return nullptr;
  }
}

FreeTableItem *AddFreeTableItem(NoteDatabase *db) {
  try {
    db->FreeSlots.push_back(FreeTableItem{0});
    return &db->FreeSlots.back();
  } catch (const std::bad_alloc &) {
    ReportError(WSTR("AddFreeTableItem: allocation error!"));
    return nullptr;
  }
}

static bool WriteFreeHeader(NoteDatabase *db, uint32_t pos, uint32_t size, const char *func) {
  if (db->bDeferFreeHeaders) {
    db->PendingFreeHeaders.push_back(FreeBlobItem{pos, size});
    return true;
  }
  uint32_t hdr[2] = {0, size};
  return DbWrite(db, DB_FILE_BLOB, pos, hdr, 8, func);
}

// Writes the free-block headers a record's write put off, in their order,
// except those inside the record's block [blockPos, blockEnd), which its
// own write covered (it came after them).
static bool FlushFreeHeaders(NoteDatabase *db, uint64_t blockPos, uint64_t blockEnd) {
  db->bDeferFreeHeaders = 0;
  std::vector<FreeBlobItem> pending;
  pending.swap(db->PendingFreeHeaders);
  bool ok = true;
  for (const FreeBlobItem &h : pending)
    if ((h.dwPos < blockPos || h.dwPos >= blockEnd) && ok) ok = WriteFreeHeader(db, h.dwPos, h.dwSize, "WriteRecordInfo");
  return ok;
}

bool AllocateBlobBlock(NoteDatabase *db, ItemRecord *rec, uint32_t dwSize) {
  if (!EnsureFreeLists(db)) return false;
  auto exact = db->FreeBlobs.end(), best = db->FreeBlobs.end();
  for (auto it = db->FreeBlobs.begin(); it != db->FreeBlobs.end(); ++it) {
    if (it->dwSize == dwSize) {
      exact = it;
      break;
    }
    if (it->dwSize > dwSize && (best == db->FreeBlobs.end() || it->dwSize < best->dwSize)) best = it;
  }
  if (exact != db->FreeBlobs.end()) {
    rec->dwBlobFilePos = exact->dwPos;
    db->FreeBlobs.erase(exact);
    return true;
  }
  if (best != db->FreeBlobs.end()) {
    rec->dwBlobFilePos = best->dwPos;
    best->dwPos += dwSize;
    best->dwSize -= dwSize;
    return WriteFreeHeader(db, best->dwPos, best->dwSize, "AllocateBlobBlock");
  }
  // The file's end as this structure keeps it: every block write and cut
  // moves it, so no system call is needed to ask.
  uint64_t end = db->qwBlobSize;
  if (end < kHeaderSize || end + dwSize > 0xFFFFFFFFull) {
    ReportError(WSTR("AllocateBlobBlock: blob file is full!"));
    return false;
  }
  rec->dwBlobFilePos = (uint32_t)end;
  return true;
}

bool ReleaseBlobBlock(NoteDatabase *db, uint32_t dwPos, uint32_t dwSize) {
  if (!EnsureFreeLists(db)) return false;
  auto &list = db->FreeBlobs;
  auto result = list.end();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if ((uint64_t)it->dwPos == (uint64_t)dwPos + dwSize) {
      it->dwPos = dwPos;
      it->dwSize += dwSize;
      result = it;
      break;
    }
    if ((uint64_t)it->dwPos + it->dwSize == dwPos) {
      it->dwSize += dwSize;
      auto next = std::next(it);
      if (next != list.end() && (uint64_t)it->dwPos + it->dwSize == next->dwPos) {
        it->dwSize += next->dwSize;
        list.erase(next);
      }
      result = it;
      break;
    }
  }
  if (result == list.end()) {
    try {
      auto at = list.begin();
      if (!list.empty() && dwPos > list.back().dwPos) {
        at = list.end();
      } else {
        while (at != list.end() && at->dwPos <= dwPos) ++at;
      }
      result = list.insert(at, FreeBlobItem{dwPos, dwSize});
    } catch (const std::bad_alloc &) {
      ReportError(WSTR("Cannot allocate free blob list item!"));
      return false;
    }
  }
  return WriteFreeHeader(db, result->dwPos, result->dwSize, "ReleaseBlobBlock");
}

// ---------------------------------------------------------------------------
// Field masks

void WidenFieldMask(FieldMask *mask, bool bRead, bool bNewBlock) {
  uint8_t *f = mask->abField;
  if (bRead) f[F_ID] = 1;
  if (f[2] && f[4]) f[3] = 1;
  if (f[5] && f[7]) f[6] = 1;
  if (f[11] && f[13]) f[12] = 1;
  if (f[25] && f[27]) f[26] = 1;
  if (f[F_NOTE_BUF]) {
    f[F_NOTE_LEN] = 1;
    if (bRead || bNewBlock) f[F_BLOB_POS] = 1;
  }
}

static bool AllButBodySelected(const FieldMask &m) {
  for (int i = 0; i < kFieldCount; i++)
    if (i != F_NOTE_BUF && !m.abField[i]) return false;
  return true;
}

// Calls fn(offset, length) for each maximal run of selected fields.
template <typename Fn>
static bool ForEachRun(const FieldMask &m, Fn fn) {
  for (int i = 0; i < kFieldCount;) {
    if (!m.abField[i]) {
      i++;
      continue;
    }
    int j = i;
    while (j + 1 < kFieldCount && m.abField[j + 1]) j++;
    uint32_t off = (uint32_t)FieldOffsets[i];
    uint32_t len = (uint32_t)(FieldOffsets[j] + FieldSizes[j]) - off;
    if (!fn(off, len)) return false;
    i = j + 1;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Indexes

// At a million records the index file is tens of megabytes, and writing it
// after every item operation would cost more than the operation. The table
// file is written at once either way, so an index file left behind loses
// nothing: the lock file says it lags, and an open rebuilds it.
static bool MayDeferIndexSave(const NoteDatabase *db) {
  const FolderLock *lock = db->pLock;
  if (!db->bDeferIndexSaves || !db->bOpen || !lock || lock->pShared == &lock->Private || lock->bFailed) return false;
  uint64_t bytes = kHeaderSize;
  for (const RecordIndex &x : db->Indexes) bytes += (uint64_t)IndexCapacity(&x) * x.dwEntrySize;
  return bytes >= g_StoreHost.qwDeferIndexBytes;
}

bool SaveIndexes(NoteDatabase *db) {
  if (!FilesOpen(db)) return false;
  OpScope scope(db);
  if (!scope.ok) return false;
  if (!MayDeferIndexSave(db)) return SaveIndexesLocked(db);
  if (!db->bIndexesOwed) {
    db->bIndexesOwed = 1;
    if (g_StoreHost.pfnIndexesOwed) g_StoreHost.pfnIndexesOwed(db);
  }
  return true;
}

bool SaveOwedIndexes(NoteDatabase *db) { return !db->bIndexesOwed || FlushIndexes(db); }

bool FlushIndexes(NoteDatabase *db) {
  if (!FilesOpen(db)) return false;
  OpScope scope(db);
  return scope.ok && SaveIndexesLocked(db);
}

static bool SaveIndexesLocked(NoteDatabase *db) {
  DbFile &f = db->Files[DB_FILE_INDEX];
  // The header and the arrays go out through one buffer of at most a
  // megabyte (one write for most files): at a million records the file is
  // tens of megabytes, which a copy of it all would take fresh memory for.
  const size_t kPiece = 1u << 20;
  uint64_t total = kHeaderSize;
  for (RecordIndex &x : db->Indexes) total += (uint64_t)IndexCapacity(&x) * x.dwEntrySize;
  std::string buf;
  buf.reserve((size_t)std::min<uint64_t>(total, kPiece));
  buf.assign((const char *)&f.Header, kHeaderSize);
  uint64_t at = 0;  // where buf goes in the file
  auto flush = [&]() {
    if (!DbWrite(db, DB_FILE_INDEX, at, buf.data(), (uint32_t)buf.size(), "SaveIndexes")) return false;
    at += buf.size();
    buf.clear();
    return true;
  };
  for (RecordIndex &x : db->Indexes) {
    const uint32_t cap = IndexCapacity(&x), es = x.dwEntrySize;
    for (uint32_t first = 0; first < cap;) {
      uint32_t n = (uint32_t)std::min<size_t>(cap - first, (kPiece - std::min(kPiece, buf.size())) / es);
      if (n == 0) {
        if (!flush()) return false;
        continue;
      }
      size_t used = buf.size();
      buf.resize(used + (size_t)n * es);
      SerializeIndexPart(&x, first, n, &buf[used]);
      first += n;
    }
  }
  if (!flush()) return false;
  int64_t size = FileSize(f.hFile);
  if (size > (int64_t)at && !DbTruncate(db, DB_FILE_INDEX, at, "SaveIndexes")) return false;
  if (db->pLock) db->pLock->qwSavedAt = FolderChangeCount(db->pLock);
  db->bIndexesOwed = 0;
  return true;
}

static bool GrowAllIndexes(NoteDatabase *db, int *failed) {
  for (int i = 0; i < kIndexCount; i++)
    if (!GrowIndex(&db->Indexes[i])) {
      *failed = i;
      return false;
    }
  return true;
}

// ---------------------------------------------------------------------------
// Open and close

void InitDatabase(NoteDatabase *db, const WideChar *folder) {
  CloseDatabase(db);
  for (int i = 0; i < kIndexCount; i++) InitIndex(&db->Indexes[i], db, i);
  WideCopy(db->szFolder, kMaxPath, folder);
  static const WideChar *const plain[DB_FILE_COUNT] = {DB_TABLE_FILE, DB_BLOB_FILE, DB_INDEX_FILE};
  static const WideChar *const temp[DB_FILE_COUNT] = {DB_TABLE_TEMP, DB_BLOB_TEMP, DB_INDEX_TEMP};
  for (int i = 0; i < DB_FILE_COUNT; i++) {
    DbFile &f = db->Files[i];
    f.hFile = nullptr;
    WideCopy(f.szPath, kMaxPath, WideString(folder) + plain[i]);
    WideCopy(f.szTempPath, kMaxPath, WideString(folder) + temp[i]);
    memset(&f.Header, 0, sizeof f.Header);
  }
  memset(&db->Header, 0, sizeof db->Header);
  memcpy(db->Header.szMagic, kDbMagic, sizeof kDbMagic);
  db->Header.dwDatabaseID = NewItemID();
  db->dwRecNum = db->dwSlotNum = 0;
  db->FreeBlobs.clear();
  db->FreeSlots.clear();
  db->bFreeListsKnown = 1;  // a new database's lists are empty
  db->bOpen = 0;
  db->bNeedsConversion = 0;
}

void CloseDatabase(NoteDatabase *db) {
  // What waits in a batch goes first, inside the batch's hold of the lock.
  FlushGathered(db, "CloseDatabase");
  db->pGathered.reset();
  FolderLock *lock = db->pLock;
  // The indexes of a structure that is up to date are saved unless the
  // lock file already vouches for the index file; a structure that is not
  // leaves that to the program that changed the files.
  if (lock && db->bOpen && FilesOpen(db) && LockFolder(lock)) {
    const LockFileHeader *sh = lock->pShared;
    if (!lock->bFailed && db->qwSeenChange == FolderChangeCount(lock) &&
        (sh->qwClean != sh->qwChange || sh->dwWriter))
      SaveIndexesLocked(db);
    LeaveDb(db, lock);
  }
  DropView(db, DB_FILE_TABLE);
  DropView(db, DB_FILE_BLOB);
  for (DbFile &f : db->Files) {
    FileClose(f.hFile);
    f.hFile = nullptr;
  }
  db->pLock = nullptr;
  ReleaseFolderLock(lock);
  for (RecordIndex &x : db->Indexes) FreeIndex(&x);
  db->FreeBlobs.clear();
  db->FreeSlots.clear();
  db->qwTableSize = 0;
  db->qwBlobSize = 0;
  db->bOpen = 0;
  db->bIndexesOwed = 0;
}

static void StartOpenProgress() {
  if (g_StoreHost.bShowProgress) ProgressStart(4, WSTR("Opening database"), WSTR(""), false, false);
}
static void StepOpenProgress() {
  if (g_StoreHost.bShowProgress) ProgressStep(true);
}
static void EndOpenProgress() {
  if (g_StoreHost.bShowProgress) ProgressEnd();
}

// Fails the open: closes the progress window and the database.
static bool FailOpen(NoteDatabase *db) {
  EndOpenProgress();
  CloseDatabase(db);
  return false;
}

// Walks the blob file's block headers, appending the free blocks. Reads
// through a view of the file when the file system offers one: the headers
// are spread over the whole file, and one read each would cost a system call.
static bool WalkBlobFile(NoteDatabase *db) {
  int64_t size = DbFileSize(db, DB_FILE_BLOB);
  if (size < (int64_t)kHeaderSize) return true;
  // The view ends with the walk, inside the caller's hold of the lock.
  const uint8_t *view =
      kViews != ViewUse::Never ? FileMapView(db->Files[DB_FILE_BLOB].hFile, (uint64_t)size) : nullptr;
  bool ok = true;
  uint64_t pos = kHeaderSize;
  while (pos + kBlobBlockHeader <= (uint64_t)size) {
    uint32_t hdr[2];
    if (view)
      memcpy(hdr, view + pos, 8);
    else if (!DbRead(db, DB_FILE_BLOB, pos, hdr, 8))
      break;
    uint32_t blockSize = hdr[0] ? hdr[0] : hdr[1];
    // A size that is not a whole number of units is damage: the walk stops
    // there rather than wander (or, for zero, never move on).
    if (blockSize == 0 || blockSize % kBlobUnit) break;
    if (hdr[0] == 0) {
      FreeBlobItem *item = AddFreeBlobItem(db);
      if (!item) {
        ok = false;
        break;
      }
      item->dwPos = (uint32_t)pos;
      item->dwSize = blockSize;
    }
    pos += blockSize;
  }
  FileUnmapView(view, (uint64_t)size);
  return ok;
}

static bool LoadIndexFile(NoteDatabase *db) {
  uint64_t offset = kHeaderSize;
  std::vector<uint8_t> buf;
  for (RecordIndex &x : db->Indexes) {
    uint32_t len = IndexCapacity(&x) * x.dwEntrySize;
    buf.assign(len, 0);
    int64_t got = FileRead(db->Files[DB_FILE_INDEX].hFile, offset, buf.data(), len);
    LoadIndex(&x, buf.data(), got > 0 ? (size_t)got : 0);
    offset += len;
  }
  return true;
}


// ---------------------------------------------------------------------------
// Sharing the files with other programs

// What the table file says of each used slot: its id, keys and block.
struct TableRow {
  uint32_t slot, dwID, dwParentID;
  uint32_t dwBlobFilePos, dwNoteLen;
  double dtEventDate, dtRemindTime;
};

// Reads the used slots among the first `slots` of the table file, through
// the table's view (mapped when it does not cover them), else in chunks.
static bool ReadTableRows(NoteDatabase *db, uint32_t slots, std::vector<TableRow> *rows) {
  rows->clear();
  if (slots == 0) return true;
  if (!Settle(db, DB_FILE_TABLE, 0, SlotOffset(slots))) return false;
  NoteDatabase::FileView &tv = db->Views[DB_FILE_TABLE];
  if (SlotOffset(slots) > tv.qwSize && kUseViews) MapView(db, DB_FILE_TABLE);
  const uint8_t *view = SlotOffset(slots) <= tv.qwSize ? tv.pView : nullptr;
  if (view) NoteTouched(tv, 0, SlotOffset(slots));
  const uint32_t kChunkSlots = 2048;
  std::vector<uint8_t> chunk;
  bool ok = true;
  rows->reserve(slots);
  for (uint32_t first = 0; first < slots && ok; first += kChunkSlots) {
    uint32_t n = std::min(kChunkSlots, slots - first);
    const uint8_t *src;
    if (view) {
      src = view + SlotOffset(first);
    } else {
      chunk.resize((size_t)n * kRecordSize);
      ok = DbRead(db, DB_FILE_TABLE, SlotOffset(first), chunk.data(), n * kRecordSize);
      src = chunk.data();
    }
    for (uint32_t k = 0; k < n && ok; k++) {
      const uint8_t *r = src + (size_t)k * kRecordSize;
      TableRow row;
      memcpy(&row.dwID, r + FieldOffsets[F_ID], 4);
      if (!row.dwID) continue;
      row.slot = first + k;
      memcpy(&row.dwParentID, r + FieldOffsets[F_PARENT_ID], 4);
      memcpy(&row.dtEventDate, r + FieldOffsets[F_EVENT_DATE], 8);
      memcpy(&row.dtRemindTime, r + FieldOffsets[F_REMIND_TIME], 8);
      memcpy(&row.dwBlobFilePos, r + FieldOffsets[F_BLOB_POS], 4);
      memcpy(&row.dwNoteLen, r + FieldOffsets[F_NOTE_LEN], 4);
      rows->push_back(row);
    }
  }
  return ok;
}

// Walks the block headers of the blob file from `pos` to `end`, as the walk
// over the whole file does (free blocks to the free list, used ones
// skipped). False when the walk does not end exactly at `end` (the file's
// tiling disagrees with the table) or a list node cannot be had.
static bool WalkBlobRange(NoteDatabase *db, uint64_t pos, uint64_t end) {
  while (pos + kBlobBlockHeader <= end) {
    uint32_t hdr[2];
    if (!DbRead(db, DB_FILE_BLOB, pos, hdr, 8)) return false;
    uint32_t blockSize = hdr[0] ? hdr[0] : hdr[1];
    if (blockSize == 0 || blockSize % kBlobUnit) return false;
    if (hdr[0] == 0) {
      FreeBlobItem *item = AddFreeBlobItem(db);
      if (!item) return false;
      item->dwPos = (uint32_t)pos;
      item->dwSize = blockSize;
    }
    pos += blockSize;
  }
  return pos == end;
}

// The free lists from the table's used slots: every slot without a record
// is free (in file order), and the blob file's free blocks lie in the gaps
// between the blocks the records name, so only the headers in those gaps
// are read rather than every block's. When the records' blocks do not tile
// with the gaps (damage), the whole blob file is walked instead, as it
// always was. Returns the number of used slots, or -1 on failure.
static int64_t RebuildFreeLists(NoteDatabase *db, const std::vector<TableRow> &rows) {
  db->FreeSlots.clear();
  db->FreeBlobs.clear();
  db->bFreeListsKnown = 0;
  uint32_t next = 0;
  auto freeSlotsUpTo = [&](uint32_t end) {
    for (; next < end; next++) {
      FreeTableItem *item = AddFreeTableItem(db);
      if (!item) return false;
      item->dwPos = (uint32_t)SlotOffset(next);
    }
    return true;
  };
  for (const TableRow &r : rows) {
    if (!freeSlotsUpTo(r.slot)) return -1;
    next = r.slot + 1;
  }
  if (!freeSlotsUpTo(db->dwSlotNum)) return -1;

  std::vector<std::pair<uint32_t, uint64_t>> blocks;  // position, size
  blocks.reserve(rows.size());
  for (const TableRow &r : rows) blocks.emplace_back(r.dwBlobFilePos, BlobBlockSize64(r.dwNoteLen));
  std::sort(blocks.begin(), blocks.end());
  uint64_t at = kHeaderSize;
  bool tiled = true;
  for (const auto &b : blocks) {
    if (b.first < at || (b.first > at && !WalkBlobRange(db, at, b.first))) {
      tiled = false;
      break;
    }
    at = b.first + b.second;
  }
  if (tiled && at < db->qwBlobSize) tiled = WalkBlobRange(db, at, db->qwBlobSize);
  if (!tiled || at > db->qwBlobSize) {
    db->FreeBlobs.clear();
    if (!WalkBlobFile(db)) return -1;
  }
  db->bFreeListsKnown = 1;
  return (int64_t)rows.size();
}

bool EnsureFreeLists(NoteDatabase *db) {
  if (db->bFreeListsKnown) return true;
  std::vector<TableRow> rows;
  if (!ReadTableRows(db, db->dwSlotNum, &rows)) {
    ReportErrorF("Cannot open database file %s!", db->Files[DB_FILE_TABLE].szPath);
    return false;
  }
  return RebuildFreeLists(db, rows) >= 0;
}

bool PrepareForChanges(NoteDatabase *db) {
  if (!db->bOpen) return false;
  DbLockScope scope(db);
  if (!scope.bLocked || !EnsureFreeLists(db)) return false;
  try {
    for (int i = IDX_PARENT; i < kIndexCount; i++) IndexPrepareIdLookups(&db->Indexes[i]);
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

// The key an index holds for the record under its cursor, as stored bits
// (so that two NaNs compare equal and the entry is not moved for nothing).
static bool KeyDiffers(RecordIndex *x, double key) {
  IndexEntry e;
  if (!IndexCursorEntry(x, &e)) return true;
  if (x->bKind == INDEX_KIND_U32) return (uint32_t)e.key != (uint32_t)key;
  return memcmp(&e.key, &key, sizeof key) != 0;
}

static void PutKey(RecordIndex *x, uint32_t id, double key) {
  if (x->bKind == INDEX_KIND_U32)
    SetKeyEntry(x, id, (uint32_t)key);
  else
    SetDateEntry(x, id, key);
  RepositionEntry(x);
}

static double RowKey(const TableRow &r, int index) {
  return index == IDX_PARENT ? (double)r.dwParentID : index == IDX_EVENT_DATE ? r.dtEventDate : r.dtRemindTime;
}

static void CloseFiles(NoteDatabase *db) {
  DropView(db, DB_FILE_TABLE);
  DropView(db, DB_FILE_BLOB);
  for (DbFile &f : db->Files) {
    FileClose(f.hFile);
    f.hFile = nullptr;
  }
}

// Another program changed the files since this structure last looked: the
// files are opened again (they may have been replaced), and the counts, the
// table image, the indexes and the free lists are brought up to date with
// them. The indexes change entry by entry, as this program's own writes and
// deletes would have changed them, so the entries nobody touched keep their
// places and a listing in progress goes on where it was; every cursor stays
// on its record (or stands on none when the record is gone).
static bool RefreshDatabase(NoteDatabase *db) {
  db->qwSeenChange = FolderChangeCount(db->pLock);  // the searches below must not come back here
  uint32_t cursorIds[kIndexCount];
  for (int i = 0; i < kIndexCount; i++) {
    IndexEntry e;
    cursorIds[i] = IndexCursorEntry(&db->Indexes[i], &e) ? e.dwID : 0;
  }
  const uint32_t oldSlots = db->dwSlotNum;
  std::vector<uint32_t> oldIds(oldSlots, 0);
  for (uint32_t i = 0; i < oldSlots; i++) {
    IndexEntry e;
    if (IndexEntryAt(&db->Indexes[IDX_SLOTS], i, &e)) oldIds[i] = e.dwID;
  }

  for (DbFile &f : db->Files) {
    FileHandle h = FileOpen(f.szPath, FileMode::OpenExisting);
    DbFileHeader hdr;
    if (!h || !FileReadExact(h, 0, &hdr, kHeaderSize) || !IsCurrentMagic(hdr.szMagic)) {
      FileClose(h);
      ReportErrorF("Cannot open database file %s!", f.szPath);
      CloseFiles(db);
      db->bOpen = 0;
      return false;
    }
    DropView(db, (int)(&f - db->Files));
    FileClose(f.hFile);
    f.hFile = h;
    f.Header = hdr;
  }
  db->Header = db->Files[DB_FILE_TABLE].Header;
  RefreshBlobSize(db);
  int64_t tableSize = DbFileSize(db, DB_FILE_TABLE);
  db->qwTableSize = tableSize > 0 ? (uint64_t)tableSize : 0;
  uint64_t slots64 = tableSize > kHeaderSize ? ((uint64_t)tableSize - kHeaderSize) / kRecordSize : 0;
  const uint32_t newSlots = slots64 > 0x7FFFFFF ? 0x7FFFFFF : (uint32_t)slots64;
  std::vector<TableRow> rows;
  if (!ReadTableRows(db, newSlots, &rows)) {
    ReportErrorF("Cannot open database file %s!", db->Files[DB_FILE_TABLE].szPath);
    return false;
  }
  std::vector<uint32_t> newIds(newSlots, 0);
  for (const TableRow &r : rows) newIds[r.slot] = r.dwID;

  // Records gone from their slots leave the keyed indexes as a delete takes
  // them out.
  for (uint32_t slot = 0; slot < oldSlots; slot++) {
    uint32_t id = oldIds[slot];
    if (!id || (slot < newSlots && newIds[slot] == id)) continue;
    for (int i = IDX_PARENT; i < kIndexCount; i++) {
      if (FindRecord(db, i, FindOp::ById, id) != id) continue;
      PutKey(&db->Indexes[i], 0, 0);
    }
    SetRecNum(db, db->dwRecNum - 1);
  }
  // The slot map follows the table file.
  db->dwSlotNum = newSlots;
  int failed;
  if (!GrowAllIndexes(db, &failed)) {
    ReportErrorF("Cannot allocate memory for index %d!", failed);
    CloseFiles(db);
    db->bOpen = 0;
    return false;
  }
  RecordIndex *slotMap = &db->Indexes[IDX_SLOTS];
  for (uint32_t slot = 0; slot < newSlots; slot++) {
    IndexEntry e;
    uint32_t had = IndexEntryAt(slotMap, slot, &e) ? e.dwID : 0;
    if (had == newIds[slot]) continue;
    IndexSetCursor(slotMap, slot);
    SetSlotEntry(slotMap, newIds[slot]);
  }
  // New records go in as a new record's entries go in; the keys of the
  // others follow their records.
  for (const TableRow &r : rows) {
    bool known = r.slot < oldSlots && oldIds[r.slot] == r.dwID;
    if (!known) SetRecNum(db, db->dwRecNum + 1);
    for (int i = IDX_PARENT; i < kIndexCount; i++) {
      RecordIndex *x = &db->Indexes[i];
      if (!known) {
        FindRecord(db, i, FindOp::Last, 0);
        PutKey(x, r.dwID, RowKey(r, i));
      } else if (FindRecord(db, i, FindOp::ById, r.dwID) == r.dwID && KeyDiffers(x, RowKey(r, i))) {
        PutKey(x, r.dwID, RowKey(r, i));
      }
    }
  }
  SetRecNum(db, db->dwRecNum);

  if (RebuildFreeLists(db, rows) < 0) {
    CloseFiles(db);
    db->bOpen = 0;
    return false;
  }
  for (int i = 0; i < kIndexCount; i++) {
    if (cursorIds[i])
      FindRecord(db, i, FindOp::ById, cursorIds[i]);
    else
      IndexSetCursor(&db->Indexes[i], -1);
  }
  return true;
}

// The sizes of the three files, the record count and the database id, as
// the lock file keeps them for a clean database.
static void MarkClean(NoteDatabase *db) {
  uint64_t sizes[DB_FILE_COUNT];
  for (int i = 0; i < DB_FILE_COUNT; i++) {
    int64_t n = DbFileSize(db, i);
    sizes[i] = n > 0 ? (uint64_t)n : 0;
  }
  const DbFileHeader &h = db->Files[DB_FILE_TABLE].Header;
  MarkFolderClean(db->pLock, sizes, h.dwRecNum, h.dwDatabaseID);
}

// The last thing done under this hold of the lock was to save the indexes
// of an up-to-date structure (and no write failed): the index file matches.
static void NoteCleanIfSaved(NoteDatabase *db) {
  FolderLock *lock = db->pLock;
  if (lock && !lock->bFailed && lock->qwSavedAt && lock->qwSavedAt == FolderChangeCount(lock) && FilesOpen(db))
    MarkClean(db);
}

// Another program stopped in the middle of a change (it gave up the lock
// without finishing, so it died): the files are mended as an open mends
// them, through a structure of their own, before this one looks again.
static void MendUnfinishedChange(NoteDatabase *db) {
  StoreHost saved = g_StoreHost;
  g_StoreHost.bShowProgress = false;
  g_StoreHost.bRememberFolder = false;
  NoteDatabase peer;
  WideString folder = db->szFolder;
  if (OpenDatabase(&peer, folder.c_str(), false)) CloseDatabase(&peer);
  g_StoreHost = saved;
}

static bool EnterDb(NoteDatabase *db) {
  FolderLock *lock = db->pLock;
  if (!lock) return true;
  if (!LockFolder(lock)) return false;
  if (lock->nDepth == 1) {
    db->bViewsThisHold = true;
    db->dwHoldReads = 0;
    db->dwHoldWrites = 0;
  }
  if (!db->bOpen) return true;
  uint32_t writer = __atomic_load_n(&lock->pShared->dwWriter, __ATOMIC_ACQUIRE);
  if (lock->nDepth == 1 && writer && writer != lock->dwPid && lock->qwMendTried != FolderChangeCount(lock)) {
    lock->qwMendTried = FolderChangeCount(lock);
    MendUnfinishedChange(db);
  }
  if (FolderChangeCount(lock) != db->qwSeenChange && !RefreshDatabase(db)) {
    EndHold(db, lock);
    return false;
  }
  return true;
}

// Where views live only while the lock is held, the hold's views go with it.
static void EndHold(NoteDatabase *db, FolderLock *lock) {
  if (lock->nDepth == 1 && kViews == ViewUse::WhileHeld) {
    DropView(db, DB_FILE_TABLE);
    DropView(db, DB_FILE_BLOB);
    db->bViewsThisHold = false;
  }
  UnlockFolder(lock);
}

static void LeaveDb(NoteDatabase *db, FolderLock *lock) {
  if (!lock) return;
  if (lock->nDepth == 1 && db->pLock == lock) NoteCleanIfSaved(db);
  EndHold(db, lock);
}

DbLockScope::DbLockScope(NoteDatabase *db) : pDb(db), pHeld(nullptr), bLocked(false) {
  if (!db->bOpen || !FilesOpen(db)) return;
  pHeld = db->pLock;
  if (pHeld) AddFolderLockRef(pHeld);
  bLocked = EnterDb(db);
  if (!bLocked && pHeld) {
    ReleaseFolderLock(pHeld);
    pHeld = nullptr;
  }
}

DbLockScope::~DbLockScope() {
  if (!pHeld) return;
  LeaveDb(pDb, pHeld);
  ReleaseFolderLock(pHeld);
}

bool DbLockWanted(NoteDatabase *db) { return db->pLock && FolderLockWanted(db->pLock); }

void RefreshIfChanged(NoteDatabase *db) {
  if (db->pLock && db->bOpen && FolderChangeCount(db->pLock) != db->qwSeenChange) OpScope scope(db);
}

// The indexes as repair builds them: from the table file's used slots, in
// slot order, sorted afterwards (by the open).
static void BuildIndexesFromRows(NoteDatabase *db, const std::vector<TableRow> &rows) {
  uint32_t cap = IndexCapacity(&db->Indexes[IDX_SLOTS]);
  std::vector<uint8_t> bytes;
  for (int i = 0; i < kIndexCount; i++) {
    uint32_t es = kIndexEntrySizes[i];
    bytes.assign((size_t)cap * es, 0);
    for (size_t k = 0; k < rows.size() && k < cap; k++) {
      const TableRow &r = rows[k];
      uint8_t *p = bytes.data() + (size_t)(i == IDX_SLOTS ? r.slot : k) * es;
      memcpy(p, &r.dwID, 4);
      if (i == IDX_PARENT) memcpy(p + 4, &r.dwParentID, 4);
      if (i == IDX_EVENT_DATE) memcpy(p + 8, &r.dtEventDate, 8);
      if (i == IDX_REMIND_TIME) memcpy(p + 8, &r.dtRemindTime, 8);
    }
    LoadIndex(&db->Indexes[i], bytes.data(), bytes.size());
  }
  // The count follows the slots the indexes now hold.
  SetRecNum(db, (uint32_t)std::min<size_t>(rows.size(), cap));
}

static bool CreateDatabaseFiles(NoteDatabase *db, bool bTemporary) {
  MarkChange(db);
  for (DbFile &f : db->Files) {
    const WideChar *path = bTemporary ? f.szTempPath : f.szPath;
    f.hFile = FileOpen(path, FileMode::CreateAlways);
    f.Header = db->Header;
    if (!f.hFile || !FileWriteAt(f.hFile, 0, &f.Header, kHeaderSize)) {
      ReportErrorF("Cannot create database file %s!", path);
      return false;
    }
  }
  SetRecNum(db, 0);
  db->dwSlotNum = 0;
  db->qwTableSize = kHeaderSize;
  db->qwBlobSize = kHeaderSize;
  int failed;
  if (!GrowAllIndexes(db, &failed)) {
    ReportErrorF("Cannot allocate memory for index %d!", failed);
    return false;
  }
  for (int i = 0; i < kIndexCount; i++) IndexSetCursor(&db->Indexes[i], 0);
  if (!CreateItemRecord(db, kRootFolderID, kNoParentID, 1, WSTR("Root Folder"), ICON_FOLDER)) {
    ReportError(WSTR("Cannot create root record!"));
    return false;
  }
  if (!CreateItemRecord(db, kBasketID, kRootFolderID, 1, WSTR("Basket"), ICON_BASKET_EMPTY)) {
    ReportError(WSTR("Cannot create trash record!"));
    return false;
  }
  return true;
}

// What an open may believe of the files, from the lock file.
enum class Trust {
  Whole,       // the index file matched when the last change ended, and nothing moved since
  StaleIndex,  // every change ended, but the index file was not saved after the last
  Unknown      // a change never ended (its writer died), or the history is unknown
};

static Trust TrustFiles(const WideString &dir, FolderLock *lock) {
  const LockFileHeader *sh = lock->pShared;
  if (sh->dwWriter || sh->qwClean == 0) return Trust::Unknown;
  static const WideChar *const names[DB_FILE_COUNT] = {DB_TABLE_FILE, DB_BLOB_FILE, DB_INDEX_FILE};
  const uint64_t want[DB_FILE_COUNT] = {sh->qwTableSize, sh->qwBlobSize, sh->qwIndexSize};
  bool same = true;
  for (int i = 0; i < DB_FILE_COUNT && same; i++) {
    FileHandle f = FileOpen((dir + names[i]).c_str(), FileMode::OpenRead);
    DbFileHeader h;
    same = f && (uint64_t)FileSize(f) == want[i];
    if (same && i == DB_FILE_TABLE)
      same = FileReadExact(f, 0, &h, kHeaderSize) && IsCurrentMagic(h.szMagic) && h.dwRecNum == sh->dwRecNum &&
             h.dwDatabaseID == sh->dwDatabaseID;
    FileClose(f);
  }
  if (sh->qwClean == sh->qwChange) return same ? Trust::Whole : Trust::Unknown;
  return Trust::StaleIndex;
}

void MarkDatabaseFilesClean(FolderLock *lock, const WideChar *folder) {
  if (!lock) return;
  WideString dir = folder;
  static const WideChar *const names[DB_FILE_COUNT] = {DB_TABLE_FILE, DB_BLOB_FILE, DB_INDEX_FILE};
  uint64_t sizes[DB_FILE_COUNT] = {0, 0, 0};
  DbFileHeader h;
  memset(&h, 0, sizeof h);
  for (int i = 0; i < DB_FILE_COUNT; i++) {
    FileHandle f = FileOpen((dir + names[i]).c_str(), FileMode::OpenRead);
    if (!f) return;
    sizes[i] = (uint64_t)std::max<int64_t>(0, FileSize(f));
    bool read = i != DB_FILE_TABLE || FileReadExact(f, 0, &h, kHeaderSize);
    FileClose(f);
    if (!read) return;
  }
  MarkFolderClean(lock, sizes, h.dwRecNum, h.dwDatabaseID);
}

// Checks the files that the lock file does not vouch for, and mends them as
// repair does when anything is wrong, without a word: a user whose device
// lost power in the middle of a change must not have to know about repair.
// The one thing said is the recount message of a wrong record count. An
// index file is only derived from the other two, so one that a cut left
// shorter than its header (repair makes it anew) is rebuilt; files of the
// old format or of a foreign one are left to the open's own steps
// (conversion, or refusal).
static void VerifyUntrustedFiles(const WideString &dir, FolderLock *lock) {
  static const WideChar *const names[DB_FILE_COUNT] = {DB_TABLE_FILE, DB_BLOB_FILE, DB_INDEX_FILE};
  DbFileHeader table;
  memset(&table, 0, sizeof table);
  bool indexDamaged = false;
  for (int i = 0; i < DB_FILE_COUNT; i++) {
    FileHandle f = FileOpen((dir + names[i]).c_str(), FileMode::OpenRead);
    DbFileHeader h;
    bool read = f && FileReadExact(f, 0, &h, kHeaderSize);
    bool cutShort = f && FileSize(f) < (int64_t)kHeaderSize;
    FileClose(f);
    if (read && IsOldMagic(h.szMagic)) return;
    if (!read || !IsCurrentMagic(h.szMagic)) {
      if (i != DB_FILE_INDEX || !cutShort) return;
      indexDamaged = true;
    }
    if (i == DB_FILE_TABLE) table = h;
  }
  CheckReport report;
  bool sound = CheckDatabase(dir.c_str(), &report) && !indexDamaged;
  if (report.dwRecords != table.dwRecNum && g_StoreHost.bRecountMessage)
    ReportErrorF("!!! dwCheckRecNum = %d, dwRecNum = %d", report.dwRecords, table.dwRecNum);
  if (!sound) {
    NoteDatabase mended;
    if (!RepairDatabaseFiles(&mended, dir.c_str())) return;
    CloseDatabase(&mended);
  }
  MarkDatabaseFilesClean(lock, dir.c_str());
}

static bool OpenDatabaseLocked(NoteDatabase *db, const WideString &dir, bool bTemporary);

bool OpenDatabase(NoteDatabase *db, const WideChar *folder, bool bTemporary) {
  WideString dir = folder;  // the caller's buffer may be db->szFolder itself
  if (bTemporary) return OpenDatabaseLocked(db, dir, true);
  // The lock is held from before the first look at the files until the
  // structure is complete, so that no replacement and no change of another
  // program falls in between.
  FolderLock *hold = AcquireFolderLock(dir.c_str());
  if (!hold) {
    // A folder where not even the lock file can be made (missing, or
    // read-only) takes no database either.
    CloseDatabase(db);
    if (PathExists((dir + DB_TABLE_FILE).c_str()))
      ReportErrorF("Cannot open database file %s!", (dir + DB_LOCK_FILE).c_str());
    else
      ReportErrorF("Cannot create database file %s!", (dir + DB_TABLE_FILE).c_str());
    return false;
  }
  if (!LockFolder(hold)) {
    ReleaseFolderLock(hold);
    CloseDatabase(db);
    return false;
  }
  bool ok = OpenDatabaseLocked(db, dir, false);
  if (ok && hold->nDepth == 1 && db->pLock == hold) NoteCleanIfSaved(db);
  UnlockFolder(hold);
  ReleaseFolderLock(hold);
  if (ok && !db->bFreeListsKnown && g_StoreHost.pfnChangesPutOff) g_StoreHost.pfnChangesPutOff(db);
  return ok;
}

static bool OpenDatabaseLocked(NoteDatabase *db, const WideString &dir, bool bTemporary) {
  if (!bTemporary) SetUiEnabled(false);
  bool progressShown = false;
  InitDatabase(db, dir.c_str());
  if (g_StoreHost.bWriteRegistry) {
    RegistrySetString(REG_KEY_VELMORIN, REG_HOME_PATH, g_StoreHost.szHomePath.c_str());
    RegistrySetString(REG_KEY_VELMORIN, REG_APP_FILE, g_StoreHost.szAppFile.c_str());
    RegistrySetString(REG_KEY_VELMORIN, REG_DB_PATH, dir.c_str());
    RegistrySetString(REG_KEY_VELMORIN, REG_VER_DEV, DB_FORMAT_VERSION);
  }
  if (!bTemporary) db->pLock = AcquireFolderLock(dir.c_str());

  // A rebuild that a crash cut short while it put its new files in place
  // is finished first, so that its files are not mistaken for a missing or
  // a new database; one that cannot be finished leaves nothing to open.
  if (!bTemporary && FinishInterruptedReplacement(dir.c_str()) == Replacement::Failed) {
    CloseDatabase(db);
    return false;
  }
  int existing = 0;
  if (!bTemporary)
    for (DbFile &f : db->Files) existing += PathExists(f.szPath) ? 1 : 0;
  // Files whose last change never ended (or whose history is unknown) are
  // checked and mended first; when only the index file missed the last
  // changes, the indexes are built from the table file instead of read.
  Trust trust = existing == DB_FILE_COUNT && db->pLock ? TrustFiles(dir, db->pLock) : Trust::Whole;
  if (trust == Trust::Unknown) {
    VerifyUntrustedFiles(dir, db->pLock);
    trust = Trust::Whole;
  }

  if (bTemporary || existing == 0) {
    if (!CreateDatabaseFiles(db, bTemporary)) {
      CloseDatabase(db);
      return false;
    }
  } else if (existing < DB_FILE_COUNT) {
    ReportError(WSTR("Cannot open database\nbecause one of the database files is missing!"));
    CloseDatabase(db);
    return false;
  } else {
    StartOpenProgress();
    progressShown = true;
    for (DbFile &f : db->Files) {
      f.hFile = FileOpen(f.szPath, FileMode::OpenExisting);
      if (!f.hFile) {
        EndOpenProgress();
        ReportErrorF("Cannot open database file %s!", f.szPath);
        CloseDatabase(db);
        return false;
      }
    }
    for (DbFile &f : db->Files) {
      bool read = FileReadExact(f.hFile, 0, &f.Header, kHeaderSize);
      if (read && IsOldMagic(f.Header.szMagic)) {
        db->bNeedsConversion = 1;
      } else if (!read || !IsCurrentMagic(f.Header.szMagic)) {
        FailOpen(db);
        ReportErrorF("Invalid version of database file\n'%s'!", f.szPath);
        return false;
      }
    }
    db->Header = db->Files[DB_FILE_TABLE].Header;
    db->dwRecNum = db->Header.dwRecNum;
    int64_t tableSize = DbFileSize(db, DB_FILE_TABLE);
    uint64_t slots = tableSize > kHeaderSize ? ((uint64_t)tableSize - kHeaderSize) / kRecordSize : 0;
    db->dwSlotNum = slots > 0x7FFFFFF ? 0x7FFFFFF : (uint32_t)slots;
    int failed;
    if (!GrowAllIndexes(db, &failed)) {
      FailOpen(db);
      ReportErrorF("Cannot allocate memory for index %d!", failed);
      return false;
    }
    StepOpenProgress();
    RefreshBlobSize(db);
    db->qwTableSize = tableSize > 0 ? (uint64_t)tableSize : 0;
    // Files the lock file vouches for (the index file matched when the last
    // change ended, and the count with it) need no pass over the table:
    // the free lists wait for the first change. Otherwise the table's used
    // slots give the free lists (and, when the index file missed the last
    // changes, the indexes).
    const bool vouched = trust == Trust::Whole && db->pLock && !db->bNeedsConversion;
    std::vector<TableRow> rows;
    if (!vouched && !ReadTableRows(db, db->dwSlotNum, &rows)) {
      FailOpen(db);
      ReportErrorF("Cannot open database file %s!", db->Files[DB_FILE_TABLE].szPath);
      return false;
    }
    if (trust == Trust::StaleIndex)
      BuildIndexesFromRows(db, rows);
    else
      LoadIndexFile(db);
    StepOpenProgress();
    for (int i = 0; i < kIndexCount; i++) IndexSetCursor(&db->Indexes[i], 0);
    db->bFreeListsKnown = 0;
    if (!vouched) {
      int64_t used = RebuildFreeLists(db, rows);
      if (used < 0) return FailOpen(db);
      if ((uint32_t)used != db->dwRecNum && g_StoreHost.bRecountMessage)
        ReportErrorF("!!! dwCheckRecNum = %d, dwRecNum = %d", (uint32_t)used, db->dwRecNum);
    }
    StepOpenProgress();
    StepOpenProgress();
  }

  if (db->bNeedsConversion) {
    if (progressShown) EndOpenProgress();
    progressShown = false;
    bool converted = g_pConvertDatabase && g_pConvertDatabase(db, dir.c_str());
    if (!converted) {
      ReportError(WSTR("Could not convert database!"));
      CloseDatabase(db);
      return false;
    }
  }

  SortIndexes(db);
  if (progressShown) EndOpenProgress();
  db->bOpen = 1;
  if (db->pLock) db->qwSeenChange = FolderChangeCount(db->pLock);
  // Indexes built afresh go to the index file, which then matches again.
  if (trust == Trust::StaleIndex && !db->bNeedsConversion && SaveIndexesLocked(db)) MarkClean(db);
  if (!bTemporary) {
    if (g_StoreHost.bRememberFolder) CurrentDbFolder = dir;
    SetUiEnabled(true);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Reading

// Whether the record's body block lies inside the blob file.
static bool BodyBlockInFile(NoteDatabase *db, const ItemRecord *rec) {
  uint64_t end = (uint64_t)rec->dwBlobFilePos + kBlobBlockHeader + rec->dwNoteLen;
  return end <= db->qwBlobSize || (RefreshBlobSize(db) >= 0 && end <= db->qwBlobSize);
}

// Whether a block header (its size and id) holds the record's body.
static bool HeaderHoldsBody(const uint32_t hdr[2], const ItemRecord *rec) {
  return hdr[1] == rec->dwID && (uint64_t)rec->dwNoteLen + kBlobBlockHeader <= hdr[0];
}

// Whether rec's blob block lies within the file and names rec with room
// for its body.
static bool BodyBlockFits(NoteDatabase *db, const ItemRecord *rec, bool bView = true) {
  if (!BodyBlockInFile(db, rec)) return false;
  uint32_t hdr[2];
  bool read = bView ? ViewRead(db, DB_FILE_BLOB, rec->dwBlobFilePos, hdr, 8)
                    : DbRead(db, DB_FILE_BLOB, rec->dwBlobFilePos, hdr, 8);
  return read && HeaderHoldsBody(hdr, rec);
}

// Bodies up to this length are read together with their block header;
// longer ones have the header read and checked first.
constexpr uint32_t kBodyWithHeaderRead = 64 * 1024;

static void ReportBadBody() {
  ReportError(WSTR("ReadRecordInfo: Blob file was corrupted: cannote read record note!"));
}

// A body copied out is read from the file, not through the view: one call
// that copies, where the view would first map each page it touches (a
// lookup here and there in a large file touches a new page every time).
static bool ReadBody(NoteDatabase *db, const ItemRecord *rec, char **out) {
  // A body of a usual length comes with its block header in one read, the
  // header checked before the body is kept; a long one has its header
  // checked before anything is allocated, so that a damaged length never
  // asks for gigabytes.
  const uint32_t len = rec->dwNoteLen;
  const bool together = len <= kBodyWithHeaderRead;
  if (together ? !BodyBlockInFile(db, rec) : !BodyBlockFits(db, rec, false)) {
    ReportBadBody();
    return false;
  }
  const uint32_t skip = together ? kBlobBlockHeader : 0;  // header bytes read before the body
  char *buf = (char *)malloc(skip + len ? skip + len : 1);
  if (!buf) {
    ReportErrorF("ReadRecordInfo: Cannot allocate pcNoteBuf!\n ID=%X, NoteLen=%d", rec->dwID, len);
    return false;
  }
  uint32_t hdr[2];
  if (!DbRead(db, DB_FILE_BLOB, (uint64_t)rec->dwBlobFilePos + kBlobBlockHeader - skip, buf, skip + len) ||
      (together && (memcpy(hdr, buf, sizeof hdr), !HeaderHoldsBody(hdr, rec)))) {
    free(buf);
    ReportBadBody();
    return false;
  }
  if (together) memmove(buf, buf + skip, len);
  *out = buf;
  return true;
}

void PrefetchRecords(NoteDatabase *db, const uint32_t *ids, size_t n, size_t i, bool bBodies) {
  // Asked for in bursts: a look-ahead whose address waits on its
  // translation holds up the reads behind it, and a burst waits once for
  // all of its places.
  const size_t kBurst = 16;
  const size_t kCells = 24, kSlots = 12, kBlocks = 6;  // steps ahead
  if (!db->bOpen || i % kBurst) return;
  RecordIndex *slots = &db->Indexes[IDX_SLOTS];
  const NoteDatabase::FileView &tv = db->Views[DB_FILE_TABLE], &bv = db->Views[DB_FILE_BLOB];
  // The record at place k of the list: its slot's offset, or false.
  auto recordAt = [&](size_t k, uint64_t *at) {
    const int64_t slot = IndexSlotOf(slots, ids[k]);
    *at = SlotOffset((uint32_t)std::max<int64_t>(slot, 0));
    return slot >= 0 && *at + kRecordSize <= tv.qwFileBytes;
  };
  auto askRecord = [&](size_t k) {  // every line: a read copies the whole record
    uint64_t at;
    if (k < n && recordAt(k, &at))
      for (uint64_t line = at & ~(uint64_t)63; line < at + kRecordSize; line += 64) __builtin_prefetch(tv.pView + line);
  };
  auto askBlock = [&](size_t k) {
    uint64_t at;
    if (k >= n || !bv.pView || !recordAt(k, &at)) return;
    uint32_t pos;
    memcpy(&pos, tv.pView + at + FieldOffsets[F_BLOB_POS], 4);
    if ((uint64_t)pos + 256 <= bv.qwFileBytes)
      for (uint32_t line = 0; line < 256; line += 64) __builtin_prefetch(bv.pView + pos + line);
  };
  // The first call asks for the places before those it looks ahead to as
  // well, so that a short list waits on memory once rather than record by
  // record.
  auto firstAsked = [i](size_t ahead) { return i == 0 ? 1 : i + ahead; };
  for (size_t k = firstAsked(kCells); k < i + kCells + kBurst && k < n; k++) IndexPrefetchId(slots, ids[k]);
  if (!tv.pView) return;
  for (size_t k = firstAsked(kSlots); k < i + kSlots + kBurst; k++) askRecord(k);
  if (bBodies)
    for (size_t k = firstAsked(kBlocks); k < i + kBlocks + kBurst; k++) askBlock(k);
}

bool PeekRecordBody(NoteDatabase *db, const ItemRecord *rec, std::vector<char> *scratch, const char **body) {
  if (!FilesOpen(db)) return false;
  OpScope scope(db);
  if (!scope.ok) return false;
  if (!BodyBlockFits(db, rec)) {
    ReportBadBody();
    return false;
  }
  const uint64_t at = (uint64_t)rec->dwBlobFilePos + kBlobBlockHeader;
  if (!Settle(db, DB_FILE_BLOB, at, rec->dwNoteLen)) return false;
  NoteDatabase::FileView &v = db->Views[DB_FILE_BLOB];
  if (at + rec->dwNoteLen <= v.qwSize && ReadsThroughView(db, DB_FILE_BLOB, at, rec->dwNoteLen)) {
    *body = (const char *)v.pView + at;
    NoteTouched(v, at, rec->dwNoteLen);
    return true;
  }
  scratch->resize(std::max<uint32_t>(rec->dwNoteLen, 1));
  if (!ViewRead(db, DB_FILE_BLOB, at, scratch->data(), rec->dwNoteLen)) {
    ReportBadBody();
    return false;
  }
  *body = scratch->data();
  return true;
}

bool ReadRecordInfo(NoteDatabase *db, int bIndex, ItemRecord *rec, const FieldMask &callerMask) {
  if (!FilesOpen(db) || bIndex < 0 || bIndex >= kIndexCount) return false;
  OpScope scope(db);
  if (!scope.ok) return false;
  IndexEntry cur;
  if (!IndexCursorEntry(&db->Indexes[bIndex], &cur) || cur.dwID == 0) return false;
  FieldMask mask = callerMask;
  WidenFieldMask(&mask, true, false);

  uint32_t slot;
  if (bIndex == IDX_SLOTS) {
    slot = (uint32_t)db->Indexes[IDX_SLOTS].lCursor;
  } else {
    if (FindRecord(db, IDX_SLOTS, FindOp::ById, cur.dwID) != cur.dwID) {
      ReportErrorF("ReadRecordInfo: Cannot find record %X", cur.dwID);
      return false;
    }
    slot = (uint32_t)db->Indexes[IDX_SLOTS].lCursor;
  }

  uint64_t base = SlotOffset(slot);
  bool read;
  if (AllButBodySelected(mask)) {
    read = TableRead(db, slot, 0, rec, kRecordSize);
  } else {
    read = ForEachRun(mask, [&](uint32_t off, uint32_t len) {
      return TableRead(db, slot, off, (uint8_t *)rec + off, len);
    });
  }
  if (!read || rec->dwID != cur.dwID) {
    uint32_t stored = read ? rec->dwID : 0;
    ReportError(WSTR("ReadRecordInfo: Index corrupted: cannote read record!"));
    ReportErrorF("!!! dwID = %X, ItemID = %X", cur.dwID, stored);
    ReportErrorF("!!! dwRecInd = %d, dwTreeFilePos = %d", slot, (uint32_t)base);
    return false;
  }
  rec->pcNoteBuf = nullptr;
  if (!mask.abField[F_NOTE_BUF]) return true;
  return ReadBody(db, rec, &rec->pcNoteBuf);
}

// ---------------------------------------------------------------------------
// Writing

// Puts the new record's entries into the four indexes.
static void AddIndexEntries(NoteDatabase *db, const ItemRecord *rec, uint32_t slot) {
  IndexSetCursor(&db->Indexes[IDX_SLOTS], slot);
  SetSlotEntry(&db->Indexes[IDX_SLOTS], rec->dwID);
  FindRecord(db, IDX_PARENT, FindOp::Last, 0);
  SetKeyEntry(&db->Indexes[IDX_PARENT], rec->dwID, rec->dwParentID);
  RepositionEntry(&db->Indexes[IDX_PARENT]);
  FindRecord(db, IDX_EVENT_DATE, FindOp::Last, 0);
  SetDateEntry(&db->Indexes[IDX_EVENT_DATE], rec->dwID, rec->dtEventDate);
  RepositionEntry(&db->Indexes[IDX_EVENT_DATE]);
  FindRecord(db, IDX_REMIND_TIME, FindOp::Last, 0);
  SetDateEntry(&db->Indexes[IDX_REMIND_TIME], rec->dwID, rec->dtRemindTime);
  RepositionEntry(&db->Indexes[IDX_REMIND_TIME]);
}

// Writes the body into its block (a new block for a new record; the stored
// block kept, grown, moved or shrunk for an existing one). *pNewBlock tells
// whether dwBlobFilePos changed; *pSkipped that the block belongs to another
// record and the body was left unwritten.
static bool WriteBody(NoteDatabase *db, ItemRecord *rec, uint32_t slot, bool bNew, bool *pNewBlock,
                      bool *pSkipped, uint64_t *pBlockStart, uint64_t *pBlockEnd) {
  uint64_t size64 = BlobBlockSize64(rec->dwNoteLen);
  if (size64 > 0xFFFFFF00u) {
    ReportError(WSTR("AllocateBlobBlock: blob file is full!"));
    return false;
  }
  uint32_t size = (uint32_t)size64;
  *pNewBlock = false;
  *pSkipped = false;
  if (bNew) {
    if (!AllocateBlobBlock(db, rec, size)) return false;
    *pNewBlock = true;
  } else {
    uint32_t storedPos;
    if (!TableRead(db, slot, FieldOffsets[F_BLOB_POS], &storedPos, 4)) return false;
    rec->dwBlobFilePos = storedPos;
    uint32_t hdr[2] = {0, 0};
    if (!ViewRead(db, DB_FILE_BLOB, storedPos, hdr, 8) || hdr[1] != rec->dwID || hdr[0] == 0) {
      ReportError(WSTR("WriteRecordInfo:\ndwID mismatch in blob file: cannot write note!"));
      *pSkipped = true;
      return true;
    }
    uint32_t oldSize = hdr[0];
    bool atEnd = (uint64_t)storedPos + oldSize >= db->qwBlobSize;
    if (size > oldSize && !atEnd) {
      if (!ReleaseBlobBlock(db, storedPos, oldSize)) return false;
      if (!AllocateBlobBlock(db, rec, size)) return false;
      *pNewBlock = rec->dwBlobFilePos != storedPos;
    } else if (size < oldSize) {
      if (!ReleaseBlobBlock(db, storedPos + size, oldSize - size)) return false;
    }
  }
  // Block header, body and fill in one write.
  *pBlockStart = rec->dwBlobFilePos;
  *pBlockEnd = (uint64_t)rec->dwBlobFilePos + size;
  std::vector<uint8_t> &block = db->BlockBuffer;
  if (block.size() < size) block.resize(size);
  uint32_t hdr[2] = {size, rec->dwID};
  memcpy(block.data(), hdr, 8);
  if (rec->dwNoteLen) memcpy(block.data() + 8, rec->pcNoteBuf, rec->dwNoteLen);
  memset(block.data() + 8 + rec->dwNoteLen, kBlobFillByte, size - 8 - rec->dwNoteLen);
  if (!DbWrite(db, DB_FILE_BLOB, rec->dwBlobFilePos, block.data(), size, "WriteRecordInfo")) return false;
  db->qwBlobSize = std::max<uint64_t>(db->qwBlobSize, (uint64_t)rec->dwBlobFilePos + size);
  return true;
}

static bool WriteSlot(NoteDatabase *db, ItemRecord *rec, uint32_t slot, bool bNew, const FieldMask &callerMask,
                      bool newBlock);

bool WriteSyncStates(NoteDatabase *db, std::vector<std::pair<uint32_t, uint16_t>> states) {
  if (!FilesOpen(db)) return false;
  OpScope scope(db);
  if (!scope.ok) return false;
  struct Change {
    uint32_t slot, id;
    uint16_t state;
  };
  // The state is in no index: only the slots are looked up.
  std::vector<Change> changes;
  changes.reserve(states.size());
  bool ok = true;
  for (const auto &st : states) {
    if (FindRecord(db, IDX_SLOTS, FindOp::ById, st.first) != st.first) {
      ReportErrorF("WriteRecordInfo:\nCannot find record %X in index %d!", st.first, IDX_SLOTS);
      ok = false;
      break;
    }
    changes.push_back({(uint32_t)db->Indexes[IDX_SLOTS].lCursor, st.first, st.second});
  }
  // In slot order; of two states for one record the later holds. Many
  // changes (a whole send) are put in order through a table by slot.
  if (changes.size() > db->dwSlotNum / 16) {
    std::vector<uint32_t> latest(db->dwSlotNum, 0);  // 1 + the change's place
    for (size_t i = 0; i < changes.size(); i++)
      if (changes[i].slot < latest.size()) latest[changes[i].slot] = (uint32_t)i + 1;
    std::vector<Change> ordered;
    ordered.reserve(changes.size());
    for (uint32_t at : latest)
      if (at) ordered.push_back(changes[at - 1]);
    changes.swap(ordered);
  } else {
    std::stable_sort(changes.begin(), changes.end(), [](const Change &a, const Change &b) { return a.slot < b.slot; });
  }
  // Runs of slots at most a few apart go out as one write of the bytes
  // between them as they are, with the states put in.
  const uint32_t kField = offsetof(ItemRecord, wSyncState), kMaxGap = 16, kMaxRun = 4096;
  std::vector<uint8_t> run;
  for (size_t i = 0; i < changes.size();) {
    size_t j = i + 1;
    while (j < changes.size() && changes[j].slot - changes[j - 1].slot <= kMaxGap &&
           changes[j].slot - changes[i].slot < kMaxRun)
      j++;
    const uint32_t first = changes[i].slot;
    run.resize((size_t)(changes[j - 1].slot - first + 1) * kRecordSize);
    if (!ViewRead(db, DB_FILE_TABLE, SlotOffset(first), run.data(), (uint32_t)run.size())) return false;
    for (size_t k = i; k < j; k++) {
      uint8_t *rec = &run[(size_t)(changes[k].slot - first) * kRecordSize];
      uint32_t storedID;
      memcpy(&storedID, rec, 4);
      if (storedID != changes[k].id) {
        ReportError(WSTR("WriteRecordInfo:\nTable file was corrupted: cannot write record!"));
        return false;
      }
      memcpy(rec + kField, &changes[k].state, 2);
    }
    if (!TableWrite(db, first, 0, run.data(), (uint32_t)run.size(), "WriteRecordInfo")) return false;
    i = j;
  }
  return ok;
}

bool WriteRecordInfo(NoteDatabase *db, int bKeepIndex, ItemRecord *rec, const FieldMask &callerMask,
                     uint32_t flags) {
  if (!FilesOpen(db)) return false;
  OpScope scope(db);
  if (!scope.ok || !EnsureFreeLists(db)) return false;
  for (RecordIndex &x : db->Indexes) SaveCursor(&x);
  const bool bNew = flags & WRF_NEW;
  uint32_t slot;

  if (!bNew) {
    for (int i = 0; i < kIndexCount; i++) {
      if (FindRecord(db, i, FindOp::ById, rec->dwID) != rec->dwID) {
        ReportErrorF("WriteRecordInfo:\nCannot find record %X in index %d!", rec->dwID, i);
        return false;
      }
    }
    if (callerMask.abField[F_PARENT_ID]) {
      SetKeyEntry(&db->Indexes[IDX_PARENT], rec->dwID, rec->dwParentID);
      RepositionEntry(&db->Indexes[IDX_PARENT]);
    }
    if (callerMask.abField[F_EVENT_DATE]) {
      SetDateEntry(&db->Indexes[IDX_EVENT_DATE], rec->dwID, rec->dtEventDate);
      RepositionEntry(&db->Indexes[IDX_EVENT_DATE]);
    }
    if (callerMask.abField[F_REMIND_TIME]) {
      SetDateEntry(&db->Indexes[IDX_REMIND_TIME], rec->dwID, rec->dtRemindTime);
      RepositionEntry(&db->Indexes[IDX_REMIND_TIME]);
    }
    slot = (uint32_t)db->Indexes[IDX_SLOTS].lCursor;
  } else {
    if (rec->dwID == 0) rec->dwID = NewItemID(db);
    const uint32_t oldRecNum = db->dwRecNum, oldSlotNum = db->dwSlotNum;
    SetRecNum(db, db->dwRecNum + 1);
    if (db->FreeSlots.empty()) db->dwSlotNum++;
    int failed;
    if (!GrowAllIndexes(db, &failed)) {
      SetRecNum(db, oldRecNum);
      db->dwSlotNum = oldSlotNum;
      ReportErrorF("WriteRecordInfo:\nCannot allocate memory for index %d!", failed);
      return false;
    }
    if (!db->FreeSlots.empty()) {
      slot = (db->FreeSlots.front().dwPos - kHeaderSize) / kRecordSize;
      db->FreeSlots.pop_front();
    } else {
      slot = db->dwRecNum - 1;
      // The records must fill the table file when no slot is free; the
      // entry's position must also fit the index arrays.
      if (db->qwTableSize != SlotOffset(slot) ||
          db->dwRecNum > IndexCapacity(&db->Indexes[IDX_PARENT])) {
        SetRecNum(db, oldRecNum);
        db->dwSlotNum = oldSlotNum;
        ReportError(WSTR("WriteRecordInfo:\n invalid length of table file; cannot write record!"));
        return false;
      }
    }
    AddIndexEntries(db, rec, slot);
  }

  if ((flags & WRF_SAVE_INDEXES) && !SaveIndexes(db)) return false;
  for (int i = 0; i < kIndexCount; i++)
    if (i != bKeepIndex) RestoreCursor(&db->Indexes[i]);

  // A new record always gets a block: without a body it holds an empty one.
  bool bodyWanted = callerMask.abField[F_NOTE_BUF] && rec->pcNoteBuf;
  if (bNew && !bodyWanted) rec->dwNoteLen = 0;
  bool newBlock = false, skipped = false;
  // The space a body gives back (or the rest of a free block it takes the
  // front of) gets its free-block header only after the slot names the new
  // block: until then the old body stays whole where the slot points, and
  // an interruption leaves the old text or the new one, never neither.
  db->bDeferFreeHeaders = 1;
  db->PendingFreeHeaders.clear();
  uint64_t blockStart = 0, blockEnd = 0;
  bool ok = true;
  if (bodyWanted || bNew) {
    ok = WriteBody(db, rec, slot, bNew, &newBlock, &skipped, &blockStart, &blockEnd);
    if (ok && bodyWanted && !skipped && (flags & WRF_FREE_BODY)) FreeRecordBody(rec);
  }
  if (ok) ok = WriteSlot(db, rec, slot, bNew, callerMask, newBlock);
  bool flushed = FlushFreeHeaders(db, blockStart, blockEnd);
  return ok && flushed;
}

// The record's own bytes in its slot: all of a new one (after the count),
// the selected runs of an existing one once its slot is seen to hold it.
static bool WriteSlot(NoteDatabase *db, ItemRecord *rec, uint32_t slot, bool bNew, const FieldMask &callerMask,
                      bool newBlock) {
  if (bNew) {
    if (!WriteRecNum(db, "WriteRecordInfo")) return false;
    return TableWrite(db, slot, 0, rec, kRecordSize, "WriteRecordInfo");
  }
  FieldMask mask = callerMask;
  WidenFieldMask(&mask, false, newBlock);
  uint32_t storedID;
  if (!TableRead(db, slot, 0, &storedID, 4) || storedID != rec->dwID) {
    ReportError(WSTR("WriteRecordInfo:\nTable file was corrupted: cannot write record!"));
    return false;
  }
  if (AllButBodySelected(mask)) return TableWrite(db, slot, 0, rec, kRecordSize, "WriteRecordInfo");
  return ForEachRun(mask, [&](uint32_t off, uint32_t len) {
    return TableWrite(db, slot, off, (const uint8_t *)rec + off, len, "WriteRecordInfo");
  });
}

// ---------------------------------------------------------------------------
// Deleting

bool DeleteRecord(NoteDatabase *db, int bIndex, bool bSaveIndexes) {
  if (!FilesOpen(db) || bIndex < 0 || bIndex >= kIndexCount) return false;
  OpScope scope(db);
  if (!scope.ok || !EnsureFreeLists(db)) return false;
  IndexEntry cur;
  if (!IndexCursorEntry(&db->Indexes[bIndex], &cur) || cur.dwID == 0) return false;
  uint32_t id = cur.dwID;
  for (int i = 0; i < kIndexCount; i++) {
    if (FindRecord(db, i, FindOp::ById, id) != id) {
      ReportErrorF("DeleteRecord: Cannot find record %X in index %d!", id, i);
      return false;
    }
  }
  uint32_t slot = (uint32_t)db->Indexes[IDX_SLOTS].lCursor;
  SetSlotEntry(&db->Indexes[IDX_SLOTS], 0);
  SetKeyEntry(&db->Indexes[IDX_PARENT], 0, 0);
  RepositionEntry(&db->Indexes[IDX_PARENT]);
  SetDateEntry(&db->Indexes[IDX_EVENT_DATE], 0, 0);
  RepositionEntry(&db->Indexes[IDX_EVENT_DATE]);
  SetDateEntry(&db->Indexes[IDX_REMIND_TIME], 0, 0);
  RepositionEntry(&db->Indexes[IDX_REMIND_TIME]);
  bool saved = !bSaveIndexes || SaveIndexes(db);
  for (RecordIndex &x : db->Indexes) x.lCursor = -1;
  SetRecNum(db, db->dwRecNum - 1);
  if (!saved) return false;

  uint32_t stored[2];  // dwBlobFilePos, dwNoteLen
  if (!TableRead(db, slot, FieldOffsets[F_BLOB_POS], stored, 8)) return false;
  if (stored[0] >= db->qwBlobSize && (RefreshBlobSize(db) < 0 || stored[0] >= db->qwBlobSize)) {
    ReportError(WSTR("DeleteRecord: dwBlobFilePos field corrupted!"));
    return false;
  }
  // Give the block back only when it is this record's: a damaged position
  // must not free another note's body.
  uint32_t hdr[2];
  uint64_t size = BlobBlockSize64(stored[1]);
  if (ViewRead(db, DB_FILE_BLOB, stored[0], hdr, 8) && hdr[1] == id && hdr[0] == size &&
      !ReleaseBlobBlock(db, stored[0], (uint32_t)size))
    return false;
  if (!WriteRecNum(db, "DeleteRecord")) return false;
  uint32_t zero = 0;
  if (!TableWrite(db, slot, 0, &zero, 4, "DeleteRecord")) return false;
  FreeTableItem *item = AddFreeTableItem(db);
  if (!item) return false;
  item->dwPos = (uint32_t)SlotOffset(slot);
  return true;
}

// ---------------------------------------------------------------------------

bool WriteRecordNewID(NoteDatabase *db, uint32_t id, uint32_t newID, uint32_t newParentID) {
  if (!FilesOpen(db)) return false;
  OpScope scope(db);
  if (!scope.ok) return false;
  if (FindRecord(db, IDX_SLOTS, FindOp::ById, id) != id) {
    ReportError(WSTR("WriteRecordNewID: Cannot find record in main index!"));
    return false;
  }
  const uint32_t slot = (uint32_t)db->Indexes[IDX_SLOTS].lCursor;
  // The block must be this record's before anything changes.
  uint32_t blobPos, hdr[2];
  if (!TableRead(db, slot, FieldOffsets[F_BLOB_POS], &blobPos, 4) || !ViewRead(db, DB_FILE_BLOB, blobPos, hdr, 8) ||
      hdr[1] != id) {
    ReportError(WSTR("WriteRecordNewID: ID mismatch in blob file!"));
    return false;
  }
  for (int i = IDX_PARENT; i < kIndexCount; i++)
    if (FindRecord(db, i, FindOp::ById, id) != id) return false;
  FindRecord(db, IDX_SLOTS, FindOp::ById, id);
  SetSlotEntry(&db->Indexes[IDX_SLOTS], newID);
  FindRecord(db, IDX_PARENT, FindOp::ById, id);
  ReinsertKeyEntry(&db->Indexes[IDX_PARENT], newID, newParentID);
  for (int i = IDX_EVENT_DATE; i <= IDX_REMIND_TIME; i++) {
    IndexEntry e;
    FindRecord(db, i, FindOp::ById, id);
    if (IndexCursorEntry(&db->Indexes[i], &e)) SetDateEntry(&db->Indexes[i], newID, e.key);
  }
  uint32_t ids[2] = {newID, newParentID};
  return DbWrite(db, DB_FILE_BLOB, (uint64_t)blobPos + 4, &newID, 4, "WriteRecordNewID") &&
         TableWrite(db, slot, 0, ids, 8, "WriteRecordNewID");
}

bool CreateItemRecord(NoteDatabase *db, uint32_t dwID, uint32_t dwParentID, uint8_t bFolder,
                      const WideChar *title, uint32_t dwIcon) {
  ItemRecord rec;
  ClearRecord(&rec);
  rec.dwID = dwID;
  rec.dwParentID = dwParentID;
  rec.bFolder = bFolder;
  WideCopy(rec.szTitle, kTitleChars, title);
  rec.wSyncState = 0x0202;
  rec.dtCreated = rec.dtModified = ClockNow();
  rec.dwIcon = dwIcon;
  std::string body = WideToCp1252(rec.szTitle, WideLen(rec.szTitle));
  rec.dwNoteLen = (uint32_t)body.size() + 1;
  rec.pcNoteBuf = (char *)malloc(rec.dwNoteLen);
  if (!rec.pcNoteBuf) return false;
  memcpy(rec.pcNoteBuf, body.c_str(), rec.dwNoteLen);
  bool ok = WriteRecordInfo(db, IDX_SLOTS, &rec, FieldMaskAll(), WRF_NEW | WRF_SAVE_INDEXES | WRF_FREE_BODY);
  FreeRecordBody(&rec);
  return ok;
}
