// Store maintenance: conversion, repair, optimisation (see maintenance.h).
#include "store/maintenance.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/report.h"
#include "store/big_memory.h"
#include "store/db_lock.h"

namespace {

const WideChar *const kPlainNames[DB_FILE_COUNT] = {DB_TABLE_FILE, DB_BLOB_FILE, DB_INDEX_FILE};
const WideChar *const kTwinNames[DB_FILE_COUNT] = {DB_TABLE_TEMP, DB_BLOB_TEMP, DB_INDEX_TEMP};
// Where a replacement moves the old files out of the way before the twins
// take their names: "vr_tab_old.dat", or "vr_tab_old1.dat" and on while an
// older one is still there (held open by another program, it cannot go
// yet); they are deleted afterwards.
const char *const kRetiredStems[DB_FILE_COUNT] = {"vr_tab_old", "vr_blb_old", "vr_ind_old"};

// The state New for a partner (the records repair puts in the basket).
constexpr uint8_t SYNC_STATE_NEW = 0;
// The id the old format gave its root folder.
constexpr uint32_t kOldRootFolderID = 6;

WideString PlainPath(const WideString &folder, int i) { return folder + kPlainNames[i]; }
WideString TwinPath(const WideString &folder, int i) { return folder + kTwinNames[i]; }
// Whether `name` is one of the names old files are moved aside to.
bool IsRetiredName(const WideString &name) {
  std::string n = WideToUtf8(name.c_str(), name.size());
  for (const char *stem : kRetiredStems) {
    size_t len = strlen(stem);
    if (n.size() < len + 4 || n.compare(0, len, stem) != 0 || n.compare(n.size() - 4, 4, ".dat") != 0) continue;
    bool digits = true;
    for (size_t k = len; k < n.size() - 4; k++) digits = digits && n[k] >= '0' && n[k] <= '9';
    if (digits) return true;
  }
  return false;
}

// Deletes the old files a replacement moved aside. One another program
// still has open goes when it is closed (or at a later replacement).
void DeleteRetired(const WideString &folder) {
  std::vector<FolderEntry> entries;
  if (!FolderList(folder.c_str(), &entries)) return;
  for (const FolderEntry &e : entries)
    if (!e.bFolder && IsRetiredName(e.szName)) FileDelete((folder + e.szName).c_str());
}

// Moves an old file aside, under the first of its names that is free.
bool Retire(const WideString &folder, int i) {
  for (int n = 0; n < 100; n++) {
    WideString r = folder + Utf8ToWide(std::string(kRetiredStems[i]) + (n ? std::to_string(n) : "") + ".dat");
    if (!PathExists(r.c_str())) return FileMove(PlainPath(folder, i).c_str(), r.c_str());
  }
  return false;
}

void DeleteTwins(const WideString &folder) {
  for (int i = 0; i < DB_FILE_COUNT; i++) {
    WideString p = TwinPath(folder, i);
    if (PathExists(p.c_str())) FileDelete(p.c_str());
  }
}

void StartProgress(uint32_t total, const WideChar *caption) {
  if (g_StoreHost.bShowProgress) ProgressStart(total, caption, WSTR(""), false, false);
}
void StepProgress() {
  if (g_StoreHost.bShowProgress) ProgressStep(true);
}
void EndProgress() {
  if (g_StoreHost.bShowProgress) ProgressEnd();
}

// The outcome of putting the twins in place of the plain files.
enum class Swap { Done, Untouched, Partial };

// Deletes the three plain files and moves each twin to its plain name. A
// failure on the first delete leaves everything as it was; a later one
// leaves complete twins that the next open moves into place.
// The old files are moved aside rather than deleted first: a file another
// program has open (the remote-access library between two operations)
// cannot be deleted on Windows while it stays open, and its name would not
// be free for the twin; moved aside, it goes once closed.
Swap ReplaceWithTwins(const WideString &folder, const char *func, FolderLock *lock) {
  if (lock) MarkFolderChange(lock);
  auto failed = [&](const WideString &p, Swap how) {
    ReportErrorF("%hs: Cannot write database file %s!", func, p.c_str());
    if (lock && how == Swap::Partial) MarkFolderWriteFailed(lock);
    return how;
  };
  for (int i = 0; i < DB_FILE_COUNT; i++)
    if (!Retire(folder, i)) return failed(PlainPath(folder, i), i == 0 ? Swap::Untouched : Swap::Partial);
  for (int i = 0; i < DB_FILE_COUNT; i++) {
    WideString p = PlainPath(folder, i);
    if (!FileMove(TwinPath(folder, i).c_str(), p.c_str())) return failed(p, Swap::Partial);
  }
  DeleteRetired(folder);
  return Swap::Done;
}

// Writes the header fields a rebuilt database keeps from the old one into
// the three headers of the temporary database, in memory and on disk.
bool WriteTwinHeaders(NoteDatabase *tmp, const DbFileHeader &from, const char *func) {
  auto apply = [&](DbFileHeader &h) {
    h.dwDatabaseID = from.dwDatabaseID;
    h.dwPartner1DbID = from.dwPartner1DbID;
    h.dwPartner2DbID = from.dwPartner2DbID;
    h.dtPartner1LastSync = from.dtPartner1LastSync;
    h.dtPartner2LastSync = from.dtPartner2LastSync;
  };
  apply(tmp->Header);
  for (DbFile &f : tmp->Files) {
    apply(f.Header);
    if (!FileWriteAt(f.hFile, 0, &f.Header, kHeaderSize)) {
      ReportErrorF("%hs: Cannot write database file %s!", func, f.szTempPath);
      return false;
    }
  }
  return true;
}

// What conversion and the optimising rebuild share: copy every record of
// the working database `db` into a new database under the twin names and
// put it in place of the old files. `prepare` adjusts each record and says
// whether to copy it.
struct Rebuild {
  const char *func;            // "ConvertDatabase" / "OptimizeDatabase"
  const WideChar *caption;     // progress window caption
  DbFileHeader header;         // the header fields the new files keep
  bool (*prepare)(ItemRecord *rec);
  // Whether the old files are opened again when they could not be replaced:
  // after a failed optimisation they are the working database; after a
  // failed conversion opening them would only convert them again.
  bool bReopenOld;
};

// Returns 1 when the old files were replaced and reopened, 0 when the
// rebuild failed before touching them (the twins are gone and `db` was
// left open), -1 when it failed later.
int RunRebuild(NoteDatabase *db, const WideString &folder, const Rebuild &r) {
  FolderHold hold(folder);
  if (hold.failed) return 0;
  StartProgress(db->dwRecNum, r.caption);
  NoteDatabase tmp;
  // The failure texts are "<func>: failed to ...".
  auto fail = [&](const char *what) {
    CloseDatabase(&tmp);
    DeleteTwins(folder);
    EndProgress();
    if (what) ReportErrorF("%hs: failed to %hs!", r.func, what);
    return 0;
  };
  if (!OpenDatabase(&tmp, folder.c_str(), true)) return fail("open new database files");
  if (!WriteTwinHeaders(&tmp, r.header, r.func)) return fail(nullptr);
  // Nothing else opens the twins: their writes go out in large runs.
  GatherDatabaseWrites(&tmp);

  // Each body is written from where the old database keeps it, without a
  // copy of its own.
  FieldMask fields = FieldMaskAll();
  fields.abField[F_NOTE_BUF] = 0;
  std::vector<char> scratch;
  uint32_t id = FindRecord(db, IDX_SLOTS, FindOp::First, 0);
  if (!id && db->Indexes[IDX_SLOTS].lCursor >= 0) id = FindRecord(db, IDX_SLOTS, FindOp::Next, 0);
  for (; id; id = FindRecord(db, IDX_SLOTS, FindOp::Next, 0)) {
    ItemRecord rec;
    ClearRecord(&rec);
    const char *body = nullptr;
    if (!ReadRecordInfo(db, IDX_SLOTS, &rec, fields) || !PeekRecordBody(db, &rec, &scratch, &body))
      return fail("read record from old database");
    rec.pcNoteBuf = const_cast<char *>(body);
    // The new database has its own root folder and basket; an id it
    // already holds is never written a second time.
    bool copy = r.prepare(&rec) && FindRecord(&tmp, IDX_SLOTS, FindOp::ById, rec.dwID) != rec.dwID;
    if (copy && !WriteRecordInfo(&tmp, IDX_SLOTS, &rec, FieldMaskAll(), WRF_NEW)) return fail("write record to new database");
    StepProgress();
  }
  if (!FlushDatabaseWrites(&tmp)) return fail("write record to new database");
  if (!SaveIndexes(&tmp)) return fail(nullptr);
  CloseDatabase(&tmp);
  CloseDatabase(db);
  EndProgress();
  Swap swap = ReplaceWithTwins(folder, r.func, hold.lock);
  if (swap == Swap::Untouched) {
    DeleteTwins(folder);
    if (r.bReopenOld) OpenDatabase(db, folder.c_str(), false);
    return 0;
  }
  // The new files are complete and their index file matches them.
  if (swap == Swap::Done) MarkDatabaseFilesClean(hold.lock, folder.c_str());
  bool reopened = OpenDatabase(db, folder.c_str(), false);
  return swap == Swap::Done && reopened ? 1 : -1;
}

bool PrepareConverted(ItemRecord *rec) {
  rec->dwTitleFont = 0;
  rec->dwIcon = rec->bFolder ? ICON_FOLDER : ICON_NOTE;
  if (rec->dwParentID == kOldRootFolderID) rec->dwParentID = kRootFolderID;
  return rec->dwID != kOldRootFolderID && rec->dwID != kBasketID;
}

bool PrepareOptimized(ItemRecord *rec) { return rec->dwID != kRootFolderID && rec->dwID != kBasketID; }

// ---------------------------------------------------------------------------
// Repair

// What repair keeps of each used slot.
struct SlotInfo {
  double dtEventDate;
  double dtRemindTime;
  uint32_t slot;
  uint32_t dwID;
  uint32_t dwParentID;
  uint32_t dwBlobFilePos;
  uint32_t dwNoteLen;
  uint8_t bFolder;
  bool bTitleOpen;    // the title has no terminator
  bool bFolderFlag;   // the folder flag was above 1
  bool bBlockValid;   // a block of its own (or one it took) is claimed for it
  bool bBlockSound;   // that block's terminator and fill are right
  bool bGapSound;     // the free block in front of it, if any, says so
  bool bTaken;        // it took a block that names it (another size, or elsewhere): the slot is told
};

// The records repair works on, in slot order: room for every slot, the
// first `count` in use.
struct SlotList {
  BigArray<SlotInfo> recs;
  size_t count = 0;
  SlotInfo *begin() { return recs.Data(); }
  SlotInfo *end() { return recs.Data() + count; }
};

uint64_t SlotOffset(uint32_t slot) { return kHeaderSize + (uint64_t)kRecordSize * slot; }

bool RepairWrite(NoteDatabase *db, int file, uint64_t off, const void *buf, uint32_t len) {
  return DbFileWrite(db, file, off, buf, len, "RepairDatabase");
}

bool RepairTruncate(NoteDatabase *db, int file, uint64_t size) {
  return DbFileTruncate(db, file, size, "RepairDatabase");
}

uint32_t Load32(const uint8_t *p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

// Whether a stored title (kTitleChars UTF-16 units) holds its terminator:
// four units at a time, a zero one found by the carry it leaves.
bool TitleTerminated(const uint8_t *title) {
  int i = 0;
  for (; i + 4 <= kTitleChars; i += 4) {
    uint64_t w;
    memcpy(&w, title + 2 * i, 8);
    if ((w - 0x0001000100010001ull) & ~w & 0x8000800080008000ull) return true;
  }
  for (; i < kTitleChars; i++)
    if (!title[2 * i] && !title[2 * i + 1]) return true;
  return false;
}

// Reads every slot; cuts off a partial last slot, frees the second slot of
// a duplicated id, terminates titles and normalises the folder flag.
bool SalvageTable(NoteDatabase *db, SlotList *list, uint32_t *pSlots) {
  int64_t size = DbFileSize(db, DB_FILE_TABLE);
  uint64_t slots64 = size > kHeaderSize ? ((uint64_t)size - kHeaderSize) / kRecordSize : 0;
  if (slots64 > 0x7FFFFFF) slots64 = 0x7FFFFFF;
  uint32_t slots = (uint32_t)slots64;
  if ((uint64_t)size != SlotOffset(slots) && !RepairTruncate(db, DB_FILE_TABLE, SlotOffset(slots))) return false;
  list->recs.Reset(slots, BigArray<SlotInfo>::Streamed);
  list->count = 0;
  const uint32_t kChunk = 512;
  std::vector<uint8_t> chunk((size_t)kChunk * kRecordSize);
  for (uint32_t first = 0; first < slots; first += kChunk) {
    uint32_t n = std::min(kChunk, slots - first);
    if (!FileReadExact(db->Files[DB_FILE_TABLE].hFile, SlotOffset(first), chunk.data(), n * kRecordSize)) {
      ReportErrorF("Cannot open database file %s!", db->Files[DB_FILE_TABLE].szPath);
      return false;
    }
    for (uint32_t k = 0; k < n; k++) {
      const uint8_t *p = &chunk[(size_t)k * kRecordSize];
      uint32_t id = Load32(p + FieldOffsets[F_ID]);
      if (!id) continue;
      SlotInfo &r = list->recs[list->count++];
      r.slot = first + k;
      r.dwID = id;
      r.dwParentID = Load32(p + FieldOffsets[F_PARENT_ID]);
      r.bFolder = p[FieldOffsets[F_FOLDER]];
      r.bFolderFlag = r.bFolder > 1;
      if (r.bFolderFlag) r.bFolder = 1;
      r.bTitleOpen = !TitleTerminated(p + FieldOffsets[F_TITLE]);
      r.dwBlobFilePos = Load32(p + FieldOffsets[F_BLOB_POS]);
      r.dwNoteLen = Load32(p + FieldOffsets[F_NOTE_LEN]);
      memcpy(&r.dtEventDate, p + FieldOffsets[F_EVENT_DATE], 8);
      memcpy(&r.dtRemindTime, p + FieldOffsets[F_REMIND_TIME], 8);
    }
  }
  // An id in several slots stays in the first: the ids sorted, each with
  // its place in the list (which is slot order).
  const size_t n = list->count;
  std::vector<bool> duplicate(n, false);
  if (n > 1) {
    BigArray<uint64_t> room(2 * n, BigArray<uint64_t>::Streamed);
    uint64_t *byId = room.Data();
    for (size_t i = 0; i < n; i++) byId[i] = (uint64_t)list->recs[i].dwID << 32 | i;
    byId = RadixSort(byId, byId + n, n, 32, [](uint64_t v) { return v >> 32; });
    for (size_t k = 1; k < n; k++)
      if (byId[k] >> 32 == byId[k - 1] >> 32) duplicate[(uint32_t)byId[k]] = true;
  }
  size_t kept = 0;
  for (size_t i = 0; i < n; i++) {
    const SlotInfo &r = list->recs[i];
    uint64_t base = SlotOffset(r.slot);
    if (duplicate[i]) {
      uint32_t zero = 0;
      if (!RepairWrite(db, DB_FILE_TABLE, base, &zero, 4)) return false;
      continue;
    }
    if (r.bTitleOpen) {
      WideChar nul = 0;
      if (!RepairWrite(db, DB_FILE_TABLE, base + FieldOffsets[F_TITLE] + 2 * (kTitleChars - 1), &nul, 2))
        return false;
    }
    if (r.bFolderFlag) {
      uint8_t one = 1;
      if (!RepairWrite(db, DB_FILE_TABLE, base + FieldOffsets[F_FOLDER], &one, 1)) return false;
    }
    list->recs[kept++] = r;
  }
  list->count = kept;
  *pSlots = slots;
  return true;
}

// The length of the body a block holds, read from its bytes: the text ends
// with the last NUL before the fill bytes. A block whose write was cut short
// may have none; it keeps everything it holds (terminated when written back).
uint32_t BodyLengthInBlock(const uint8_t *block, uint32_t size) {
  uint32_t i = size;
  while (i > kBlobBlockHeader && block[i - 1] == kBlobFillByte) i--;
  if (i > kBlobBlockHeader && block[i - 1] == 0) return i - kBlobBlockHeader;
  return size - kBlobBlockHeader;
}

// A block that a record without its own matching block may take.
struct Candidate {
  uint64_t pos;
  uint32_t len;  // body length
};

const uint8_t kFillRun[8] = {kBlobFillByte, kBlobFillByte, kBlobFillByte, kBlobFillByte,
                              kBlobFillByte, kBlobFillByte, kBlobFillByte, kBlobFillByte};

bool ReadBlock(FileHandle blob, uint64_t pos, uint32_t size, std::vector<uint8_t> *block) {
  block->resize(size);
  return FileReadExact(blob, pos, block->data(), size);
}

// The body a block naming the record holds. A block whose write was cut at
// the end of the file keeps the bytes that arrived.
bool ReadCandidate(FileHandle blob, uint64_t pos, uint32_t size, uint64_t fileSize, Candidate *out) {
  if (size == 0 || size % kBlobUnit || size > 0xFFFFFF00u || pos + kBlobBlockHeader > fileSize) return false;
  uint32_t have = (uint32_t)std::min<uint64_t>(size, fileSize - pos);
  std::vector<uint8_t> block;
  if (!ReadBlock(blob, pos, have, &block)) return false;
  *out = Candidate{pos, BodyLengthInBlock(block.data(), have)};
  return true;
}

// The blocks naming a record that has no matching block of its own, in the
// order they are tried. An edit that changes a body's size writes the block
// before the slot learns the new position and length (and gives the old
// space back only after that), so a cut in between leaves the block at the
// record's place with another size (a body rewritten in place) or a block
// elsewhere naming the record (a body moved; found by looking at every
// 256-byte boundary, as block starts lie on them). A new block that the cut
// left short keeps what arrived: a note is never dropped while a block
// still names it.
std::vector<Candidate> CandidatesFor(FileHandle blob, uint64_t fileSize, const SlotInfo &r,
                                     const std::unordered_map<uint32_t, std::vector<uint64_t>> &elsewhere) {
  std::vector<Candidate> out;
  uint32_t hdr[2];
  Candidate c;
  const uint64_t own = r.dwBlobFilePos;
  if (own >= kHeaderSize && (own - kHeaderSize) % kBlobUnit == 0 && own + 8 <= fileSize &&
      FileReadExact(blob, own, hdr, 8) && hdr[1] == r.dwID && ReadCandidate(blob, own, hdr[0], fileSize, &c))
    out.push_back(c);
  auto it = elsewhere.find(r.dwID);
  if (it != elsewhere.end())
    for (uint64_t pos : it->second)
      if (pos != own && FileReadExact(blob, pos, hdr, 8) && ReadCandidate(blob, pos, hdr[0], fileSize, &c))
        out.push_back(c);
  return out;
}

// The blob file's bytes as repair walks them, front to back: read in
// stretches into one buffer. Mapping a large file costs a fault for every
// few pages and as much again to unmap them; reading it costs a copy.
class BlobWindow {
 public:
  BlobWindow(FileHandle f, uint64_t size) : f_(f), size_(size), buf_(kBytes) {}
  // The bytes [pos, pos + len) for a short len, or nullptr when they do not
  // lie inside the file or cannot be read.
  const uint8_t *At(uint64_t pos, uint32_t len) {
    if (pos > size_ || len > size_ - pos || len > kBytes - kAlign) return nullptr;
    if (pos < start_ || pos + len > start_ + have_) {
      start_ = pos & ~(uint64_t)(kAlign - 1);
      have_ = (uint32_t)std::min<uint64_t>(kBytes, size_ - start_);
      if (!FileReadExact(f_, start_, buf_.data(), have_)) {
        have_ = 0;
        return nullptr;
      }
    }
    return buf_.data() + (pos - start_);
  }
  bool Read(uint64_t pos, void *out, uint32_t len) {
    const uint8_t *p = At(pos, len);
    if (p) memcpy(out, p, len);
    return p != nullptr;
  }

 private:
  static const uint32_t kBytes = 256 << 10, kAlign = 4096;
  FileHandle f_;
  uint64_t size_;
  std::vector<uint8_t> buf_;
  uint64_t start_ = 0;
  uint32_t have_ = 0;
};

// Whether the block at pos holds a terminated body of len bytes followed
// by fill bytes up to its size.
bool BlockSound(BlobWindow &bytes, uint64_t pos, uint32_t len, uint32_t bsize) {
  const uint32_t from = kBlobBlockHeader + len - (len ? 1 : 0);
  const uint8_t *p = bytes.At(pos + from, bsize - from);
  if (!p) return false;
  if (len && *p++ != 0) return false;
  const uint8_t *end = p + (bsize - kBlobBlockHeader - len);
  for (; p + 8 <= end; p += 8)
    if (memcmp(p, kFillRun, 8)) return false;
  for (; p < end; p++)
    if (*p != kBlobFillByte) return false;
  return true;
}

// Makes the blob file tile again around the blocks that match their records
// and the blocks that records without one can take (CandidatesFor): the
// space between them becomes free blocks, the space behind the last one is
// cut off, a body loses a damaged fill or terminator, a record that took a
// block has its position and length written, and a record left without any
// block is removed.
bool SalvageBlobs(NoteDatabase *db, SlotList *list) {
  FileHandle blob = db->Files[DB_FILE_BLOB].hFile;
  int64_t size = DbFileSize(db, DB_FILE_BLOB);
  if (size < (int64_t)kHeaderSize) size = kHeaderSize;
  const uint64_t fileSize = (uint64_t)size;
  SlotInfo *recs = list->begin();
  const size_t n = list->count;
  // The records by the place of their blocks (each with its place in the
  // list): the file is read once from front to back.
  BigArray<uint64_t> room(n, BigArray<uint64_t>::Streamed);
  uint64_t *byPlace = room.Data();
  bool inOrder = true;
  for (size_t i = 0; i < n; i++) {
    byPlace[i] = (uint64_t)recs[i].dwBlobFilePos << 32 | i;
    inOrder = inOrder && (i == 0 || byPlace[i] > byPlace[i - 1]);
  }
  BigArray<uint64_t> scratch;
  if (!inOrder) {
    scratch.Reset(n, BigArray<uint64_t>::Streamed);
    byPlace = RadixSort(byPlace, scratch.Data(), n, 32, [](uint64_t v) { return v >> 32; });
  }
  // The blocks that match claim their space first, in file order; a block
  // overlapping the one before it is not taken. (No two match at one place:
  // a header names one id.) Each claimed block's terminator and fill, and
  // the free block header in front of it, are looked at on the way.
  BlobWindow bytes(blob, fileSize);
  size_t claimedCount = 0;  // byPlace[0..claimedCount) become the claimed ones
  uint64_t end = kHeaderSize;
  for (size_t k = 0; k < n; k++) {
    SlotInfo &r = recs[(uint32_t)byPlace[k]];
    uint64_t need = BlobBlockSize64(r.dwNoteLen);
    uint32_t hdr[2];
    r.bBlockValid = r.dwBlobFilePos >= kHeaderSize && (r.dwBlobFilePos - kHeaderSize) % kBlobUnit == 0 &&
                    need <= 0xFFFFFF00u && r.dwBlobFilePos + need <= fileSize &&
                    bytes.Read(r.dwBlobFilePos, hdr, 8) && hdr[0] == need && hdr[1] == r.dwID;
    r.bTaken = false;
    if (!r.bBlockValid) continue;
    if (r.dwBlobFilePos < end) {
      r.bBlockValid = false;
      continue;
    }
    uint32_t want[2] = {0, (uint32_t)(r.dwBlobFilePos - end)}, have[2];
    r.bGapSound = r.dwBlobFilePos == end || (bytes.Read(end, have, 8) && !memcmp(have, want, 8));
    r.bBlockSound = BlockSound(bytes, r.dwBlobFilePos, r.dwNoteLen, (uint32_t)need);
    end = r.dwBlobFilePos + need;
    byPlace[claimedCount++] = byPlace[k];
  }
  // Records without a matching block take the first block of theirs that
  // fits between the claimed ones.
  std::unordered_set<uint32_t> lacking;
  for (SlotInfo &r : *list)
    if (!r.bBlockValid) lacking.insert(r.dwID);
  bool adopted = false;
  if (!lacking.empty()) {
    std::map<uint64_t, uint64_t> claimed;  // start -> end
    for (size_t k = 0; k < claimedCount; k++) {
      const SlotInfo &r = recs[(uint32_t)byPlace[k]];
      claimed.emplace_hint(claimed.end(), r.dwBlobFilePos, r.dwBlobFilePos + BlobBlockSize(r.dwNoteLen));
    }
    auto fits = [&](uint64_t pos, uint64_t bsize) {
      auto next = claimed.lower_bound(pos);
      if (next != claimed.end() && next->first < pos + bsize) return false;
      return next == claimed.begin() || std::prev(next)->second <= pos;
    };
    std::unordered_map<uint32_t, std::vector<uint64_t>> elsewhere;
    for (uint64_t pos = kHeaderSize; pos + 8 <= fileSize; pos += kBlobUnit) {
      uint32_t hdr[2];
      if (!bytes.Read(pos, hdr, 8)) break;
      if (hdr[1] && lacking.count(hdr[1]) && hdr[0] && hdr[0] % kBlobUnit == 0) elsewhere[hdr[1]].push_back(pos);
    }
    for (SlotInfo &r : *list) {
      if (r.bBlockValid) continue;
      for (const Candidate &c : CandidatesFor(blob, fileSize, r, elsewhere)) {
        uint64_t bsize = BlobBlockSize64(c.len);
        if (!fits(c.pos, bsize)) continue;
        claimed[c.pos] = c.pos + bsize;
        r.dwBlobFilePos = (uint32_t)c.pos;
        r.dwNoteLen = c.len;
        r.bBlockValid = true;
        r.bTaken = true;
        adopted = true;
        break;
      }
    }
  }
  // With blocks taken, the claimed ones in file order again, and the free
  // block headers between them to be looked at anew.
  if (adopted) {
    claimedCount = 0;
    for (size_t i = 0; i < n; i++)
      if (recs[i].bBlockValid) byPlace[claimedCount++] = (uint64_t)recs[i].dwBlobFilePos << 32 | i;
    std::sort(byPlace, byPlace + claimedCount);
  }

  end = kHeaderSize;
  std::vector<uint8_t> block;
  for (size_t k = 0; k < claimedCount; k++) {
    SlotInfo *r = &recs[(uint32_t)byPlace[k]];
    uint32_t bsize = BlobBlockSize(r->dwNoteLen);
    if (r->dwBlobFilePos > end) {
      uint32_t want[2] = {0, (uint32_t)(r->dwBlobFilePos - end)}, have[2];
      bool sound = adopted ? FileReadExact(blob, end, have, 8) && !memcmp(have, want, 8) : r->bGapSound;
      if (!sound && !RepairWrite(db, DB_FILE_BLOB, end, want, 8)) return false;
    }
    end = (uint64_t)r->dwBlobFilePos + bsize;
    bool taken = r->bTaken;
    if (!taken && r->bBlockSound) continue;
    // A block taken from a write cut at the end of the file is filled up.
    uint32_t have = taken ? (uint32_t)std::min<uint64_t>(bsize, fileSize - r->dwBlobFilePos) : bsize;
    if (!ReadBlock(blob, r->dwBlobFilePos, have, &block)) return false;
    block.resize(bsize, kBlobFillByte);
    if (!taken) {
      // A body rewritten in place in a block of the same size whose new
      // length never reached the slot: the block's bytes say where it ends.
      uint32_t len = BodyLengthInBlock(block.data(), bsize);
      if (len != r->dwNoteLen && BlobBlockSize(len) == bsize && block[8 + len - 1] == 0) {
        r->dwNoteLen = len;
        taken = true;
      }
    }
    uint32_t hdr[2] = {bsize, r->dwID};
    memcpy(block.data(), hdr, 8);
    if (r->dwNoteLen) block[8 + r->dwNoteLen - 1] = 0;
    memset(block.data() + 8 + r->dwNoteLen, kBlobFillByte, bsize - 8 - r->dwNoteLen);
    if (!RepairWrite(db, DB_FILE_BLOB, r->dwBlobFilePos, block.data(), bsize)) return false;
    if (taken) {
      uint32_t place[2] = {r->dwBlobFilePos, r->dwNoteLen};
      if (!RepairWrite(db, DB_FILE_TABLE, SlotOffset(r->slot) + FieldOffsets[F_BLOB_POS], place, 8)) return false;
    }
  }
  if (fileSize != end && !RepairTruncate(db, DB_FILE_BLOB, end)) return false;
  // A record without any block lost its body to the interruption, or was
  // never completely written (a slot cut short keeps the bytes of the record
  // deleted before it): its slot is freed rather than kept as a phantom.
  size_t kept = 0;
  for (size_t i = 0; i < n; i++) {
    if (recs[i].bBlockValid) {
      recs[kept++] = recs[i];
      continue;
    }
    uint32_t zero = 0;
    if (!RepairWrite(db, DB_FILE_TABLE, SlotOffset(recs[i].slot), &zero, 4)) return false;
  }
  list->count = kept;
  return true;
}

// Builds the four index arrays from the slots, in slot order, and sorts them.
bool BuildIndexes(NoteDatabase *db, SlotList &list, uint32_t slots) {
  db->dwSlotNum = slots;
  for (int i = 0; i < kIndexCount; i++) {
    if (!GrowIndex(&db->Indexes[i])) {
      ReportErrorF("Cannot allocate memory for index %d!", i);
      return false;
    }
    IndexSetCursor(&db->Indexes[i], 0);
  }
  const uint32_t cap = IndexCapacity(&db->Indexes[0]), n = (uint32_t)list.count;
  try {
    BigArray<uint32_t> ids(cap, BigArray<uint32_t>::Streamed);
    for (const SlotInfo &r : list) ids[r.slot] = r.dwID;
    LoadIndex(&db->Indexes[IDX_SLOTS], (const uint8_t *)ids.Data(), (size_t)cap * 4);
  } catch (const std::bad_alloc &) {
    ReportErrorF("Cannot allocate memory for index %d!", IDX_SLOTS);
    return false;
  }
  BigArray<IndexEntry> entries;
  for (int i = IDX_PARENT; i < kIndexCount; i++) {
    bool ok;
    try {
      if (!entries.Size()) entries.Reset(n, BigArray<IndexEntry>::Streamed);
      for (uint32_t k = 0; k < n; k++) {
        const SlotInfo &r = list.recs[k];
        entries[k] = IndexEntry{r.dwID, 0, i == IDX_PARENT ? (double)r.dwParentID
                                            : i == IDX_EVENT_DATE ? r.dtEventDate : r.dtRemindTime};
      }
      ok = LoadSortedIndex(&db->Indexes[i], entries.Data(), n);
    } catch (const std::bad_alloc &) {
      ok = false;
    }
    if (!ok) {
      ReportErrorF("Cannot allocate memory for index %d!", i);
      return false;
    }
  }
  return true;
}

// The folders among the records, and the root folder and the basket, which
// are folders once mended, by id (open addressing; ids are never 0).
class FolderTable {
 public:
  struct Folder {
    uint32_t dwID;
    uint32_t dwParentID;
    bool bGood;       // leads up to the root
    uint32_t dwWalk;  // the last walk that passed it, and its place in that walk's chain
    uint32_t dwAt;
  };
  std::vector<Folder> folders;

  void Build() {
    size_t cells = 16;
    while (cells < folders.size() * 2) cells *= 2;
    shift_ = 64 - (uint32_t)__builtin_ctzll(cells);
    cells_.assign(cells, Cell{0, 0});
    for (uint32_t f = 0; f < folders.size(); f++) {
      size_t i = Home(folders[f].dwID);
      while (cells_[i].id) i = (i + 1) & (cells_.size() - 1);
      cells_[i] = Cell{folders[f].dwID, f};
    }
  }
  // The folder with this id, or -1 when no folder has it.
  int64_t Find(uint32_t id) const {
    if (!id) return -1;
    for (size_t i = Home(id);; i = (i + 1) & (cells_.size() - 1)) {
      if (cells_[i].id == id) return cells_[i].folder;
      if (!cells_[i].id) return -1;
    }
  }

 private:
  struct Cell {
    uint32_t id;
    uint32_t folder;
  };
  size_t Home(uint32_t id) const { return (size_t)(((uint64_t)id * 0x9E3779B97F4A7C15ull) >> shift_); }
  std::vector<Cell> cells_;
  uint32_t shift_ = 60;
};

// After reopening: the root folder and the basket exist in their places,
// and every other record leads up to the root through folders; a record
// that does not goes into the basket, as New for both partners.
bool MendTree(NoteDatabase *db, SlotList &list) {
  bool changed = false;
  const struct {
    uint32_t id, parent, icon;
    const WideChar *title;
    const WideChar *failure;
  } system[2] = {{kRootFolderID, kNoParentID, ICON_FOLDER, WSTR("Root Folder"), WSTR("Cannot create root record!")},
                 {kBasketID, kRootFolderID, ICON_BASKET_EMPTY, WSTR("Basket"), WSTR("Cannot create trash record!")}};
  const SlotInfo *found[2] = {nullptr, nullptr};
  FolderTable table;
  for (const SlotInfo &r : list) {
    if (r.dwID == kRootFolderID || r.dwID == kBasketID) {
      found[r.dwID == kBasketID] = &r;
      continue;
    }
    if (r.bFolder) table.folders.push_back(FolderTable::Folder{r.dwID, r.dwParentID, false, 0, 0});
  }
  for (int k = 0; k < 2; k++) {
    const auto &s = system[k];
    const SlotInfo *r = found[k];
    if (!r) {
      if (!CreateItemRecord(db, s.id, s.parent, 1, s.title, s.icon)) {
        ReportError(s.failure);
        return false;
      }
    } else if (r->dwParentID != s.parent || r->bFolder != 1) {
      ItemRecord rec;
      ClearRecord(&rec);
      rec.dwID = s.id;
      rec.dwParentID = s.parent;
      rec.bFolder = 1;
      if (!WriteRecordInfo(db, IDX_SLOTS, &rec, MakeFieldMask({F_PARENT_ID, F_FOLDER}), 0)) return false;
      changed = true;
    }
    table.folders.push_back(FolderTable::Folder{s.id, s.parent, true, 0, 0});
  }
  table.Build();
  // Every record and the two made above.
  const uint64_t nodes = list.count + (found[0] ? 0 : 1) + (found[1] ? 0 : 1);
  // Walk up from each record until a folder known to lead to the root; the
  // first broken link on the way (a missing parent, a note as parent, a
  // cycle) is mended by moving that record into the basket, after which
  // everything on the walk leads to the root. Only folders are passed on
  // the way, so only they are looked up. A cycle is cut where a walk that
  // went on until it was longer than the number of records would stop.
  std::vector<int64_t> chain;  // folders, or -1 for the note the walk starts from
  uint32_t walk = 0;
  for (const SlotInfo &r : list) {
    walk++;
    chain.clear();
    bool folder = r.bFolder || r.dwID == kRootFolderID || r.dwID == kBasketID;
    int64_t f = folder ? table.Find(r.dwID) : -1;
    uint32_t id = r.dwID, parent = r.dwParentID;
    uint32_t broken = 0;
    while (f < 0 || !table.folders[f].bGood) {
      if (f >= 0 && table.folders[f].dwWalk == walk) {  // around a cycle
        uint64_t from = table.folders[f].dwAt, period = chain.size() - from;
        broken = table.folders[chain[from + (nodes + 1 - from) % period]].dwID;
        break;
      }
      if (f >= 0) {
        table.folders[f].dwWalk = walk;
        table.folders[f].dwAt = (uint32_t)chain.size();
      }
      chain.push_back(f);
      int64_t p = table.Find(parent);
      if (p < 0) {
        broken = id;
        break;
      }
      f = p;
      id = table.folders[p].dwID;
      parent = table.folders[p].dwParentID;
    }
    if (broken) {
      ItemRecord rec;
      ClearRecord(&rec);
      rec.dwID = broken;
      rec.dwParentID = kBasketID;
      rec.wSyncState = (uint16_t)(SYNC_STATE_NEW | SYNC_STATE_NEW << 8);
      if (!WriteRecordInfo(db, IDX_SLOTS, &rec, MakeFieldMask({F_PARENT_ID, F_SYNC_STATE}), 0)) return false;
      changed = true;
    }
    for (int64_t c : chain)
      if (c >= 0) table.folders[c].bGood = true;
  }
  return !changed || FlushIndexes(db);
}

}  // namespace

// ---------------------------------------------------------------------------

Replacement FinishInterruptedReplacement(const WideChar *folderIn) {
  WideString folder = folderIn;
  bool plain[DB_FILE_COUNT], twin[DB_FILE_COUNT];
  bool anyMissing = false;
  for (int i = 0; i < DB_FILE_COUNT; i++) {
    plain[i] = PathExists(PlainPath(folder, i).c_str());
    twin[i] = PathExists(TwinPath(folder, i).c_str());
    // A plain file missing without its twin is no replacement: the open
    // reports the missing file.
    if (!plain[i] && !twin[i]) return Replacement::None;
    anyMissing = anyMissing || !plain[i];
  }
  if (!anyMissing) {
    DeleteRetired(folder);  // left by a replacement whose old files were still open
    return Replacement::None;
  }
  // The twins were complete before the first old file moved aside, and each
  // move takes a twin away: a plain file beside its twin is an old one.
  // Every old file moves aside before any twin moves, so that a failure
  // leaves no new file beside an old one.
  FolderLock *lock = AcquireFolderLock(folder.c_str());
  if (lock) MarkFolderChange(lock);
  Replacement result = Replacement::Finished;
  for (int pass = 0; pass < 2 && result == Replacement::Finished; pass++)
    for (int i = 0; i < DB_FILE_COUNT && result == Replacement::Finished; i++) {
      if (!twin[i] || (pass == 0 && !plain[i])) continue;
      if (pass == 0 ? !Retire(folder, i) : !FileMove(TwinPath(folder, i).c_str(), PlainPath(folder, i).c_str())) {
        ReportErrorF("Cannot open database file %s!", PlainPath(folder, i).c_str());
        if (lock) MarkFolderWriteFailed(lock);
        result = Replacement::Failed;
      }
    }
  if (result == Replacement::Finished) DeleteRetired(folder);
  ReleaseFolderLock(lock);
  return result;
}

bool ConvertDatabase(NoteDatabase *db, const WideChar *folderIn) {
  WideString folder = folderIn;
  if (g_StoreHost.bConversionMessages) ReportError(WSTR("Database needs to be converted to a new format!"));
  Rebuild r;
  r.func = "ConvertDatabase";
  r.caption = WSTR("Converting database");
  // Both partners take over what the old format kept for one.
  r.header = db->Header;
  r.header.dwPartner2DbID = r.header.dwPartner1DbID;
  r.header.dtPartner2LastSync = r.header.dtPartner1LastSync;
  r.prepare = PrepareConverted;
  r.bReopenOld = false;
  if (RunRebuild(db, folder, r) != 1) return false;
  if (g_StoreHost.bConversionMessages) ReportError(WSTR("Converting finished!"));
  return true;
}

bool RepairDatabaseFiles(NoteDatabase *db, const WideChar *folderIn) {
  WideString folder = folderIn;
  CloseDatabase(db);
  FolderHold hold(folder);
  if (hold.failed) return false;
  if (FinishInterruptedReplacement(folder.c_str()) == Replacement::Failed) return false;
  InitDatabase(db, folder.c_str());
  db->pLock = AcquireFolderLock(folder.c_str());
  auto fail = [&]() {
    CloseDatabase(db);
    return false;
  };
  for (int i : {DB_FILE_TABLE, DB_FILE_BLOB}) {
    DbFile &f = db->Files[i];
    if (!PathExists(f.szPath)) {
      ReportErrorF("Cannot find database file %s!", f.szPath);
      return fail();
    }
    f.hFile = FileOpen(f.szPath, FileMode::OpenExisting);
    if (!f.hFile) {
      ReportErrorF("Cannot open database file %s!", f.szPath);
      return fail();
    }
    if (!FileReadExact(f.hFile, 0, &f.Header, kHeaderSize) || !IsCurrentMagic(f.Header.szMagic)) {
      ReportErrorF("File %s has invalid header!", f.szPath);
      return fail();
    }
  }
  SlotList recs;
  uint32_t slots = 0;
  try {
    if (!SalvageTable(db, &recs, &slots) || !SalvageBlobs(db, &recs)) return fail();
  } catch (const std::bad_alloc &) {
    ReportErrorF("Cannot allocate memory for index %d!", IDX_SLOTS);
    return fail();
  }
  // The header's count follows the slots, so that the next open agrees.
  DbFileHeader &th = db->Files[DB_FILE_TABLE].Header;
  uint32_t count = (uint32_t)recs.count;
  if (th.dwRecNum != count) {
    th.dwRecNum = count;
    if (!RepairWrite(db, DB_FILE_TABLE, offsetof(DbFileHeader, dwRecNum), &count, 4)) return fail();
  }
  db->Header = th;
  db->dwRecNum = count;
  DbFile &xf = db->Files[DB_FILE_INDEX];
  if (db->pLock) MarkFolderChange(db->pLock);
  // Made anew, but over the old file's bytes (cut to length when saved):
  // pages the system already holds cost less than fresh ones.
  xf.hFile = FileOpen(xf.szPath, FileMode::OpenAlways);
  xf.Header = th;
  if (!xf.hFile) {
    ReportErrorF("Cannot create index file %s!", xf.szPath);
    return fail();
  }
  if (!RepairWrite(db, DB_FILE_INDEX, 0, &xf.Header, kHeaderSize)) return fail();
  if (!BuildIndexes(db, recs, slots) || !FlushIndexes(db)) return fail();
  CloseDatabase(db);
  // The three files agree now: the reopening may trust them.
  MarkDatabaseFilesClean(hold.lock, folder.c_str());
  if (!OpenDatabase(db, folder.c_str(), false)) return false;
  if (!MendTree(db, recs)) return false;
  MarkDatabaseFilesClean(hold.lock, folder.c_str());
  return true;
}

bool RepairDatabase(NoteDatabase *db, const WideChar *folder) {
  if (!RepairDatabaseFiles(db, folder)) return false;
  ReportError(WSTR("Finish repairing database!"));
  return true;
}

bool OptimizeDatabase(NoteDatabase *db, const WideChar *folderIn) {
  WideString folder = folderIn;
  if (!IsDatabaseOpen(db) && !OpenDatabase(db, folder.c_str(), false)) return false;
  // The free lists must be the files' own: catch up with other programs
  // and keep them out until done.
  DbLockScope scope(db);
  if (!scope.bLocked || !EnsureFreeLists(db)) return false;
  if (db->FreeBlobs.empty() && db->FreeSlots.empty()) {
    ReportError(WSTR("Database does not need to be optimized!"));
    return true;
  }
  // Free blocks at the end of the blob file.
  if (!db->FreeBlobs.empty()) {
    int64_t end = DbFileSize(db, DB_FILE_BLOB);
    auto last = std::prev(db->FreeBlobs.end());
    if ((int64_t)last->dwPos + last->dwSize >= end) {
      auto first = last;
      while (first != db->FreeBlobs.begin()) {
        auto before = std::prev(first);
        if ((uint64_t)before->dwPos + before->dwSize < first->dwPos) break;
        first = before;
      }
      if (!DbFileTruncate(db, DB_FILE_BLOB, first->dwPos, "OptimizeDatabase")) return false;
      db->qwBlobSize = first->dwPos;
      db->FreeBlobs.erase(first, db->FreeBlobs.end());
    }
  }
  // Free slots at the end of the table file.
  if (!db->FreeSlots.empty() && db->dwSlotNum > 0) {
    auto last = std::prev(db->FreeSlots.end());
    if (last->dwPos == SlotOffset(db->dwSlotNum - 1)) {
      auto first = last;
      while (first != db->FreeSlots.begin()) {
        auto before = std::prev(first);
        if ((uint64_t)before->dwPos + kRecordSize != first->dwPos) break;
        first = before;
      }
      uint32_t cut = first->dwPos;
      if (!DbFileTruncate(db, DB_FILE_TABLE, cut, "OptimizeDatabase")) return false;
      db->FreeSlots.erase(first, db->FreeSlots.end());
      db->dwSlotNum = (cut - kHeaderSize) / kRecordSize;
      for (int i = 0; i < kIndexCount; i++) {
        if (!GrowIndex(&db->Indexes[i])) {
          ReportErrorF("Cannot allocate memory for index %d!", i);
          return false;
        }
      }
      if (!FlushIndexes(db)) return false;
    }
  }
  if (db->FreeBlobs.empty() && db->FreeSlots.empty()) {
    ReportError(WSTR("Optimization finished!"));
    return true;
  }
  Rebuild r;
  r.func = "OptimizeDatabase";
  r.caption = WSTR("Optimizing database");
  r.header = db->Header;
  r.prepare = PrepareOptimized;
  r.bReopenOld = true;
  if (RunRebuild(db, folder, r) != 1) return false;
  ReportError(WSTR("Optimization finished!"));
  return true;
}
