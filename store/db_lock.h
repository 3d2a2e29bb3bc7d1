// The lock file of a database folder ("vr_lck.dat", beside the three
// database files) and the folder lock it carries.
//
// Two programs may have one database open at once: the main program, the
// remote-access library and vrdb each open the files themselves. Every
// store operation runs under the folder lock (an exclusive lock on a byte
// range of the lock file, waited for), and the lock file's header, mapped
// into every program that has the database open, tells each of them what
// happened to the files since it last looked:
//   - qwChange goes up before every write to a database file, so a program
//     whose last seen count differs knows another one changed the files;
//   - dwWriter names the process whose change is under way; a lock holder
//     that finds it set finds a change that its writer never finished;
//   - qwClean is the change count at which the index file last matched the
//     other two files, with their sizes then, so that an open knows whether
//     it may trust the index file.
// The lock file belongs to the folder, not to one set of database files:
// optimisation and conversion replace the three files under the lock.
#pragma once

#include <cstdint>

#include "platform/text.h"

#define DB_LOCK_FILE WSTR("vr_lck.dat")

// Every field lies on its natural boundary: the header is read and written
// in place, through the mapping, by several processes.
struct LockFileHeader {
  char szMagic[16];       // kLockMagic and NULs
  uint64_t qwChange;      // raised before every write to a database file
  uint32_t dwWriter;      // process id of an unfinished change; 0 = none
  uint32_t dwReserved;
  uint64_t qwClean;       // qwChange when the index file last matched; 0 = never
  uint64_t qwTableSize;   // the three file sizes at qwClean
  uint64_t qwBlobSize;
  uint64_t qwIndexSize;
  uint32_t dwRecNum;      // the table header's count at qwClean
  uint32_t dwDatabaseID;  // and its database id
  uint8_t abReserved[56];
};
static_assert(sizeof(LockFileHeader) == 128, "LockFileHeader is 128 bytes");

constexpr char kLockMagic[] = "VELMORINLOCK100";

// One per database folder and process, shared by every NoteDatabase of the
// process that has that folder open.
struct FolderLock {
  WideString szKey;          // the folder as compared (case folded on Windows)
  WideString szPath;         // the lock file
  void *hFile;               // FileHandle of the lock file
  LockFileHeader *pShared;   // the mapped header, or &Private
  LockFileHeader Private;    // used when the file system cannot map
  int nRefs;
  int nDepth;                // LockFolder nesting in the holding thread
  bool bFailed;              // a write failed during this hold: its change stays marked unfinished
  uint64_t qwSavedAt;        // qwChange right after the last index save of this hold; 0 = none
  uint64_t qwMendTried;      // qwChange when an unfinished change was last mended (or tried)
  void *pMutex;              // keeps threads of one process apart
  uint32_t dwPid;            // this process's id, as dwWriter names it
};

// The lock of `folder` (ending with the path separator) for this process:
// opens the lock file, creating it when missing, and maps its header. Two
// calls with the same folder give the same lock. nullptr when the lock file
// cannot be opened or created (a read-only folder): the database then works
// unlocked, as a single program would.
FolderLock *AcquireFolderLock(const WideChar *folder);
void ReleaseFolderLock(FolderLock *lock);
// One more reference to a lock already had.
void AddFolderLockRef(FolderLock *lock);

// Takes the lock, waiting while another program holds it (for at most
// dwLockWaitMs of the store host); recursive within one thread. False after
// the wait, with "Database is in use by another program!" reported.
bool LockFolder(FolderLock *lock);
// Gives one level back. At the outermost level the change under way, unless
// a write of it failed, is marked finished.
void UnlockFolder(FolderLock *lock);

// Whether another program waits for the lock (held by this one): it says so
// while it waits. A long walk keeps the lock through its pauses only while
// nobody does. True also where it cannot be told (no locks).
bool FolderLockWanted(FolderLock *lock);

// The change count as another program may just have raised it.
uint64_t FolderChangeCount(const FolderLock *lock);
// Before a write to a database file of the folder: marks a change under way
// and raises the change count; returns the new count.
uint64_t MarkFolderChange(FolderLock *lock);
// The files are consistent and the index file matches them (sizes, count
// and database id as given): the next open may trust it, and no change is
// under way.
void MarkFolderClean(FolderLock *lock, const uint64_t sizes[3], uint32_t dwRecNum, uint32_t dwDatabaseID);
// A write to a database file failed while the lock was held: the change
// stays marked unfinished, so that the next open mends the files.
void MarkFolderWriteFailed(FolderLock *lock);

// The folder lock held across a whole operation on the files of a folder
// (a rebuild, a repair, a copy of the database elsewhere), nested inside
// the operations on it, so that no other program changes the files, or
// opens a half-made replacement, in between. Holds a reference of its own:
// the working structure may close and open again inside. `failed` when the
// lock could not be had (reported).
struct FolderHold {
  explicit FolderHold(const WideString &folder);
  ~FolderHold();
  FolderHold(const FolderHold &) = delete;
  FolderHold &operator=(const FolderHold &) = delete;
  FolderLock *lock;
  bool failed = false;
};
