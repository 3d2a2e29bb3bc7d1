// The record store: opening, creating and closing a database, reading,
// writing and deleting records through index cursors, note bodies in blob
// blocks, and the free space of the table and blob files.
//
// Every operation returns true on success and false on failure; a failure
// the user should know about is reported at once through the error reporter
// (platform/report.h) with the system's text. A NoteDatabase belongs to one
// thread. The files are opened shared, so two programs may have the same
// database open: every operation holds the folder lock (db_lock.h) and,
// when another program changed the files since this structure last looked,
// first brings the structure up to date with them (indexes, free space,
// counts), so that what it writes follows what the files hold now.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "store/dbformat.h"
#include "store/record_index.h"

struct FolderLock;

// The program's registry key under HKEY_LOCAL_MACHINE and the values the
// deliverables share through it.
#define REG_KEY_VELMORIN WSTR("SOFTWARE\\Orlenvik\\Velmorin")
#define REG_DB_PATH WSTR("DbPath")
#define REG_HOME_PATH WSTR("HomePath")
#define REG_APP_FILE WSTR("AppFile")
#define REG_VER_DEV WSTR("VerDev")
#define REG_VER_DESK WSTR("VerDesk")
#define REG_SYNC_PROC WSTR("SyncProc")

constexpr int kMaxPath = 260;

// Write flags of WriteRecordInfo.
enum : uint32_t {
  WRF_NEW = 1,           // the record is new
  WRF_SAVE_INDEXES = 2,  // save the index file afterwards
  WRF_FREE_BODY = 4,     // free pcNoteBuf once written and set it to null
};

struct DbFile {
  WideChar szPath[kMaxPath];      // folder + plain name
  WideChar szTempPath[kMaxPath];  // folder + temporary twin name
  FileHandle hFile;               // nullptr when closed
  DbFileHeader Header;            // the file's own header as last read or written
};

struct FreeBlobItem {
  uint32_t dwPos;   // block offset in the blob file
  uint32_t dwSize;  // block size in bytes
};
struct FreeTableItem {
  uint32_t dwPos;  // file offset of the free slot
};

struct NoteDatabase {
  WideChar szFolder[kMaxPath];  // ends with the path separator
  DbFileHeader Header;          // header of a new database; values shown to others
  uint32_t dwRecNum;
  uint32_t dwSlotNum;
  RecordIndex Indexes[kIndexCount];
  DbFile Files[DB_FILE_COUNT];  // table, blob, index
  uint8_t abFill[260];          // 0x01 bytes for blob block fill
  std::vector<FreeBlobItem> FreeBlobs;  // sorted by position; scanned whole, so kept contiguous
  std::deque<FreeTableItem> FreeSlots;  // oldest first
  uint8_t bOpen;
  uint8_t bNeedsConversion;     // a file carried the old magic
  // Views of the table and blob files (the files' own pages, shared with
  // every program that maps them, never a private copy), through which
  // slots and bodies are read, and where the view is writable changed in
  // place, without a system call; what lies behind a view is read from the
  // file. pView is nullptr where the file system gives no view.
  struct FileView {
    const uint8_t *pView = nullptr;
    uint8_t *pWrite = nullptr;      // the same view when it is writable
    uint64_t qwSize = 0;
    uint64_t qwFileBytes = 0;       // bytes of the file behind the view known to exist
    std::vector<uint64_t> Touched;  // a bit per 64 KB of the view read through it
  } Views[2];  // DB_FILE_TABLE, DB_FILE_BLOB
  // Where views may live only while the folder lock is held: whether the
  // present hold was taken by a store operation (which lets the views go
  // when it ends), and how many reads it has made from the files; and
  // (everywhere) how many writes.
  bool bViewsThisHold = false;
  uint32_t dwHoldReads = 0;
  uint32_t dwHoldWrites = 0;  // and how many writes
  uint64_t qwTableSize;         // table file size, as this structure keeps it
  uint64_t qwBlobSize;          // blob file size as last seen (refreshed on doubt)
  // While a record is written: the free-block headers its space changes
  // call for, written only once the record's slot names its new block.
  std::vector<FreeBlobItem> PendingFreeHeaders;
  std::vector<uint8_t> BlockBuffer;  // a blob block as it is written (kept for the next)
  // The free lists are learned from the table at the first change (or the
  // first look at free space) when the open could trust the files, so that
  // an open to read needs no pass over the table file.
  uint8_t bFreeListsKnown;
  uint8_t bDeferFreeHeaders;
  FolderLock *pLock;            // the folder lock; nullptr for a temporary database
  uint64_t qwSeenChange;        // the lock file's change count this structure is up to date with
  // The program's working database lets a large index file lag behind its
  // changes (see SaveIndexes); bIndexesOwed says a save was put off.
  uint8_t bDeferIndexSaves;
  uint8_t bIndexesOwed;
  // A database a rebuild makes from scratch gathers its writes (see
  // GatherDatabaseWrites): per file the header bytes written and one run
  // of bytes still to be written at qwStart.
  struct Gathered {
    uint64_t qwStart = 0;
    std::vector<uint8_t> Run;
    uint8_t abHeader[80];
    uint32_t dwHeaderFrom = 0, dwHeaderTo = 0;  // the header bytes written, [from, to)
  };
  std::unique_ptr<Gathered[]> pGathered;  // table and blob file, while writes are gathered
  uint8_t bGatherAppendsOnly;             // the working database's batch (DbAppendBatch)

  NoteDatabase();
  ~NoteDatabase();  // closes
  NoteDatabase(const NoteDatabase &) = delete;
  NoteDatabase &operator=(const NoteDatabase &) = delete;
};

// What the program hosting the store wants of it. The main program keeps
// the defaults; the remote-access library turns off the registry writes,
// the progress window, the recount message and the conversion messages.
struct StoreHost {
  bool bWriteRegistry = true;      // "HomePath", "AppFile", "DbPath", "VerDev" on open
  bool bShowProgress = true;       // progress window while opening and converting
  bool bRecountMessage = true;     // "!!! dwCheckRecNum = ..." on open
  bool bConversionMessages = true; // the two messages around a conversion
  bool bRememberFolder = true;     // CurrentDbFolder follows every non-temporary open
  uint32_t dwLockWaitMs = 60000;   // how long an operation waits for another program's lock
  // A database that defers its index saves does so once its index file is
  // this large; the first save put off calls pfnIndexesOwed, so that the
  // program can come back for it with SaveOwedIndexes.
  uint64_t qwDeferIndexBytes = 1u << 20;
  void (*pfnIndexesOwed)(NoteDatabase *db) = nullptr;
  // An open that could trust the files leaves the free lists and the
  // indexes' lookups by id to the first change (a few hundred milliseconds
  // at a million records); it then calls pfnChangesPutOff, so that the
  // program can do that work at a quiet moment with PrepareForChanges.
  void (*pfnChangesPutOff)(NoteDatabase *db) = nullptr;
  WideString szHomePath;           // the program's folder (ends with the separator)
  WideString szAppFile;            // the program file
};
extern StoreHost g_StoreHost;
// The folder of the working database after the last non-temporary open.
extern WideString CurrentDbFolder;

// Converts a database of the old format in `folder`; OpenDatabase calls it
// through this pointer, which starts out as ConvertDatabase (maintenance.h)
// in every program that links the store. Tests may clear it to see old
// files refused.
extern bool (*g_pConvertDatabase)(NoteDatabase *db, const WideChar *folder);

// Opens (or creates) the database in `folder`. When the lock file does not
// vouch for the index file (a program stopped in the middle of a change, or
// the database was not closed after its last one, or comes from elsewhere)
// the files are checked first and mended as repair mends them, without a
// word to the user unless the record count was wrong.
bool OpenDatabase(NoteDatabase *db, const WideChar *folder, bool bTemporary);
// Closes the files. A database this program changed has its indexes saved
// first, so that the next open may trust the index file.
void CloseDatabase(NoteDatabase *db);

// Holds the folder lock of an open database across several operations (a
// full listing, a search, a batch of changes, a rebuild), so that they see
// the files as one state and other programs wait for them. Nests. bLocked
// is false when the database is not open or the lock could not be had
// (reported). The scope keeps the lock even when the structure is closed
// and opened again inside it.
struct DbLockScope {
  explicit DbLockScope(NoteDatabase *db);
  ~DbLockScope();
  DbLockScope(const DbLockScope &) = delete;
  DbLockScope &operator=(const DbLockScope &) = delete;
  NoteDatabase *pDb;
  FolderLock *pHeld;
  bool bLocked;
};
// Whether another program waits for the folder lock of db, which this one
// holds (FolderLockWanted): a walk that pauses keeps its hold, and with it
// the views of the files, through the pause only while nobody does.
bool DbLockWanted(NoteDatabase *db);
// A batch of changes that adds records (a paste, a sync's received records):
// inside one hold of the folder lock, what the changes add at the ends of
// the table and blob files, and the table header's count, wait and go to
// the files together in runs of a few megabytes. Any other write of the
// database first sends them out, blob file first, so that the files see
// every write in its order and no slot ever names a block the blob file
// lacks; so do a read of what waits, the end of the batch and the close.
// Flush sends them now and tells whether every write went (reported where
// one failed): the operation calls it before it says it succeeded.
struct DbAppendBatch {
  explicit DbAppendBatch(NoteDatabase *db);
  ~DbAppendBatch();  // flushes
  DbAppendBatch(const DbAppendBatch &) = delete;
  DbAppendBatch &operator=(const DbAppendBatch &) = delete;
  bool Flush();
  bool Locked() const { return scope_.bLocked; }

 private:
  DbLockScope scope_;
  bool bOwn;  // this batch started the gathering (an inner one leaves it to the outer)
};
// Tells the lock of `folder` that its three files are consistent as they
// are now (after a repair or a rebuild put them in order).
void MarkDatabaseFilesClean(FolderLock *lock, const WideChar *folder);
// Brings the structure up to date when another program changed the files
// since it last looked (a look at the mapped change count otherwise). The
// index searches call it before every search that starts afresh.
void RefreshIfChanged(NoteDatabase *db);
// Initialises the structure for `folder` (open step 2 without the registry).
void InitDatabase(NoteDatabase *db, const WideChar *folder);
bool IsDatabaseOpen(const NoteDatabase *db);

bool ReadRecordInfo(NoteDatabase *db, int bIndex, ItemRecord *rec, const FieldMask &mask);
// The body of a record just read (its id, blob position and length) for a
// look without a copy: *body points into the blob file's view where one
// covers it, good until the next call into the store; otherwise the body is
// read into *scratch. A walk over many bodies allocates and copies nothing.
bool PeekRecordBody(NoteDatabase *db, const ItemRecord *rec, std::vector<char> *scratch, const char **body);
// Reads of records in an order of their own (a sync list) wait on memory at
// every record. Called before the record ids[i] is read, this asks the
// processor to fetch, some records ahead, what their reads will touch: the
// ids' index cells, then their slots, then (bBodies) their block headers;
// every sixteenth call asks for sixteen places. A hint only; call it inside a DbLockScope (it looks at the views without a
// store call).
void PrefetchRecords(NoteDatabase *db, const uint32_t *ids, size_t n, size_t i, bool bBodies = true);
bool WriteRecordInfo(NoteDatabase *db, int bKeepIndex, ItemRecord *rec, const FieldMask &mask,
                     uint32_t flags);
bool DeleteRecord(NoteDatabase *db, int bIndex, bool bSaveIndexes);
// Sets the sync state of many records (id, state), as WriteRecordInfo with
// F_SYNC_STATE alone would one by one: the slots are written in file order,
// neighbouring ones in one write. False when a record is gone or a write
// fails (the states before it are written).
bool WriteSyncStates(NoteDatabase *db, std::vector<std::pair<uint32_t, uint16_t>> states);
// Writes the index file from the indexes. A database that defers its index
// saves, holds the lock file's mapping and has an index file past
// qwDeferIndexBytes only notes the save as owed: the lock file then tells
// any other open that the index file lags (it rebuilds the indexes from the
// table), and the close, SaveOwedIndexes or FlushIndexes writes it.
bool SaveIndexes(NoteDatabase *db);
// The save SaveIndexes put off, if any.
bool SaveOwedIndexes(NoteDatabase *db);
// Writes the index file now, owed or not: before the files are copied, and
// where maintenance then vouches for them in the lock file.
bool FlushIndexes(NoteDatabase *db);
// For a database that a rebuild makes under the twin names, which no other
// program opens: its writes are gathered and go to the files in runs of a
// few megabytes (a record made three write calls), before anything reads
// them back and when FlushDatabaseWrites or the close asks. A write that
// fails is reported when the run goes out. Views are not used meanwhile.
void GatherDatabaseWrites(NoteDatabase *db);
// Writes what was gathered; false (reported) when a write failed.
bool FlushDatabaseWrites(NoteDatabase *db);
bool CreateItemRecord(NoteDatabase *db, uint32_t dwID, uint32_t dwParentID, uint8_t bFolder,
                      const WideChar *title, uint32_t dwIcon);
// Gives a record a new id and folder in place, without rewriting it (a move
// of the item operations): in the slot map the id is replaced, in the
// by-parent index the entry is taken out and put in again as a new one, in
// the date indexes the id is replaced; then the owner id of its blob block
// and the slot's dwID and dwParentID are written. Reports "WriteRecordNewID:
// Cannot find record in main index!" or "WriteRecordNewID: ID mismatch in
// blob file!" (nothing is changed then).
bool WriteRecordNewID(NoteDatabase *db, uint32_t id, uint32_t newID, uint32_t newParentID);

// A random id of 10000 or more; draws again while the id is taken.
uint32_t NewItemID(NoteDatabase *db = nullptr);
inline bool IsSystemItem(uint32_t id) { return id < kFirstUserID; }

// Free space.
FreeBlobItem *AddFreeBlobItem(NoteDatabase *db);
FreeTableItem *AddFreeTableItem(NoteDatabase *db);
bool ReleaseBlobBlock(NoteDatabase *db, uint32_t dwPos, uint32_t dwSize);
// Makes FreeSlots and FreeBlobs the files' own (see bFreeListsKnown); call
// under the folder lock before reading them. False when the table file
// cannot be read.
bool EnsureFreeLists(NoteDatabase *db);
// Does now what the first change after an open would do first: learns the
// free lists and readies the indexes' lookups by id. Reads, never writes.
// False when the files cannot be read or memory runs short (the first
// change then tries again).
bool PrepareForChanges(NoteDatabase *db);
bool AllocateBlobBlock(NoteDatabase *db, ItemRecord *rec, uint32_t dwSize);
// Fills with the fill byte every free byte of the blob file within
// [dwPos, dwPos + dwSize), sparing each free block's 8-byte header, so that
// the old contents of a released block (a note's plaintext) do not stay in
// the file. Used blocks in the range are not touched. False (reported) when
// a write fails.
bool WipeFreeBlobRange(NoteDatabase *db, uint32_t dwPos, uint32_t dwSize);

// Widening of a caller's mask before a partial read (bRead) or write.
void WidenFieldMask(FieldMask *mask, bool bRead, bool bNewBlock);

// Sizes of the blob and table files (−1 when not open).
int64_t DbFileSize(NoteDatabase *db, int file);
// A write or a cut of one of the open database's files, announced in the
// lock file first; a failure is reported as "<func>: Cannot write database
// file %s!" and leaves the change marked unfinished.
bool DbFileWrite(NoteDatabase *db, int file, uint64_t off, const void *buf, uint32_t len, const char *func);
bool DbFileTruncate(NoteDatabase *db, int file, uint64_t size, const char *func);
// Zeroes a record and clears its body pointer.
void ClearRecord(ItemRecord *rec);
// Frees a record's body buffer and sets it to null.
void FreeRecordBody(ItemRecord *rec);
