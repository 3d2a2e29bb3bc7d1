// The lock file and the folder lock (see db_lock.h).
#include "store/db_lock.h"

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "platform/report.h"
#include "store/notedb.h"

namespace {

// The locked byte lies far behind the header, so that holding the lock
// never keeps anyone from reading or mapping the header. A program waiting
// for it holds the byte after it meanwhile (one waiter is enough to say so),
// which tells a holder that would keep the lock through a pause to let go.
constexpr uint64_t kLockOffset = 1ull << 40;
constexpr uint64_t kWaitOffset = kLockOffset + 1;

std::mutex g_RegistryMutex;
std::map<WideString, FolderLock *> g_Locks;

WideString FolderKey(const WideChar *folder) {
  WideString key = folder;
  while (!key.empty() && key.back() == kPathSep) key.pop_back();
  if (kPathSep == '\\')
    for (WideChar &c : key)
      if (c >= 'A' && c <= 'Z') c = (WideChar)(c - 'A' + 'a');
  return key;
}

FileHandle File(FolderLock *lock) { return (FileHandle)lock->hFile; }
std::recursive_mutex *Mutex(FolderLock *lock) { return (std::recursive_mutex *)lock->pMutex; }

bool ReadHeader(FileHandle f, LockFileHeader *hdr) {
  return FileReadExact(f, 0, hdr, sizeof *hdr) && strncmp(hdr->szMagic, kLockMagic, 16) == 0;
}

// Takes the file lock, waiting for at most the store host's limit.
bool WaitFileLock(FileHandle f) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(g_StoreHost.dwLockWaitMs);
  bool waitSaid = false;
  bool locked = true;
  for (int tries = 0; !FileTryLock(f, kLockOffset, 1); tries++) {
    if (!waitSaid) waitSaid = FileTryLock(f, kWaitOffset, 1);
    if (Clock::now() >= deadline) {
      locked = false;
      break;
    }
    // Another program holds it for one operation as a rule: look again
    // soon, and less often while it keeps it (a rebuild, say).
    std::this_thread::sleep_for(std::chrono::milliseconds(tries < 50 ? 1 : 10));
  }
  if (waitSaid) FileUnlock(f, kWaitOffset, 1);
  return locked;
}

// Opens the lock file, making it when missing. A new (or unreadable) header
// is written under the lock, so that two programs making it at once agree;
// it starts at change 1 and was never clean.
bool OpenLockFile(FolderLock *lock) {
  FileHandle f = FileOpen(lock->szPath.c_str(), FileMode::OpenAlways);
  if (!f) return false;
  LockFileHeader hdr;
  if (!ReadHeader(f, &hdr)) {
    bool locked = WaitFileLock(f);
    if (!ReadHeader(f, &hdr)) {
      memset(&hdr, 0, sizeof hdr);
      memcpy(hdr.szMagic, kLockMagic, sizeof kLockMagic);
      hdr.qwChange = 1;
      if (!FileWriteAt(f, 0, &hdr, sizeof hdr)) {
        if (locked) FileUnlock(f, kLockOffset, 1);
        FileClose(f);
        return false;
      }
    }
    if (locked) FileUnlock(f, kLockOffset, 1);
  }
  lock->hFile = f;
  lock->pShared = (LockFileHeader *)FileMapShared(f, sizeof(LockFileHeader));
  if (!lock->pShared) {
    lock->Private = hdr;
    lock->pShared = &lock->Private;
  }
  return true;
}

}  // namespace

FolderLock *AcquireFolderLock(const WideChar *folder) {
  std::lock_guard<std::mutex> guard(g_RegistryMutex);
  WideString key = FolderKey(folder);
  auto it = g_Locks.find(key);
  if (it != g_Locks.end()) {
    it->second->nRefs++;
    return it->second;
  }
  FolderLock *lock = new FolderLock();
  lock->szKey = key;
  lock->szPath = WideString(folder) + DB_LOCK_FILE;
  lock->hFile = nullptr;
  lock->pShared = nullptr;
  memset(&lock->Private, 0, sizeof lock->Private);
  lock->nRefs = 1;
  lock->nDepth = 0;
  lock->bFailed = false;
  lock->qwSavedAt = 0;
  lock->qwMendTried = 0;
  lock->pMutex = new std::recursive_mutex;
  lock->dwPid = ProcessId();
  if (!OpenLockFile(lock)) {
    delete Mutex(lock);
    delete lock;
    return nullptr;
  }
  g_Locks[key] = lock;
  return lock;
}

void AddFolderLockRef(FolderLock *lock) {
  std::lock_guard<std::mutex> guard(g_RegistryMutex);
  lock->nRefs++;
}

void ReleaseFolderLock(FolderLock *lock) {
  if (!lock) return;
  std::lock_guard<std::mutex> guard(g_RegistryMutex);
  if (--lock->nRefs > 0) return;
  g_Locks.erase(lock->szKey);
  if (lock->pShared != &lock->Private) FileUnmapShared((uint8_t *)lock->pShared, sizeof(LockFileHeader));
  FileClose(File(lock));
  delete Mutex(lock);
  delete lock;
}

bool LockFolder(FolderLock *lock) {
  Mutex(lock)->lock();
  if (lock->nDepth++ > 0) return true;
  if (!WaitFileLock(File(lock))) {
    lock->nDepth--;
    Mutex(lock)->unlock();
    ReportError(WSTR("Database is in use by another program!"));
    return false;
  }
  lock->bFailed = false;
  lock->qwSavedAt = 0;
  return true;
}

void UnlockFolder(FolderLock *lock) {
  if (--lock->nDepth == 0) {
    LockFileHeader *sh = lock->pShared;
    if (!lock->bFailed && sh->dwWriter == lock->dwPid) sh->dwWriter = 0;
    FileUnlock(File(lock), kLockOffset, 1);
  }
  Mutex(lock)->unlock();
}

bool FolderLockWanted(FolderLock *lock) {
  if (!lock || !lock->hFile) return false;
  if (!FileTryLock(File(lock), kWaitOffset, 1)) return true;
  FileUnlock(File(lock), kWaitOffset, 1);
  return false;
}

uint64_t FolderChangeCount(const FolderLock *lock) {
  return __atomic_load_n(&lock->pShared->qwChange, __ATOMIC_ACQUIRE);
}

uint64_t MarkFolderChange(FolderLock *lock) {
  LockFileHeader *sh = lock->pShared;
  if (sh->dwWriter != lock->dwPid) __atomic_store_n(&sh->dwWriter, lock->dwPid, __ATOMIC_RELEASE);
  return __atomic_add_fetch(&sh->qwChange, 1, __ATOMIC_ACQ_REL);
}

void MarkFolderClean(FolderLock *lock, const uint64_t sizes[3], uint32_t dwRecNum, uint32_t dwDatabaseID) {
  LockFileHeader *sh = lock->pShared;
  sh->qwTableSize = sizes[0];
  sh->qwBlobSize = sizes[1];
  sh->qwIndexSize = sizes[2];
  sh->dwRecNum = dwRecNum;
  sh->dwDatabaseID = dwDatabaseID;
  __atomic_store_n(&sh->qwClean, sh->qwChange, __ATOMIC_RELEASE);
  __atomic_store_n(&sh->dwWriter, 0u, __ATOMIC_RELEASE);
  lock->bFailed = false;
}

void MarkFolderWriteFailed(FolderLock *lock) { lock->bFailed = true; }

FolderHold::FolderHold(const WideString &folder) : lock(AcquireFolderLock(folder.c_str())) {
  if (!lock) {
    ReportErrorF("Cannot open database file %s!", (folder + DB_LOCK_FILE).c_str());
    failed = true;
  } else if (!LockFolder(lock)) {
    ReleaseFolderLock(lock);
    lock = nullptr;
    failed = true;
  }
}

FolderHold::~FolderHold() {
  if (!lock) return;
  UnlockFolder(lock);
  ReleaseFolderLock(lock);
}
