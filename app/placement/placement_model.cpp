// Database placement, the portable half (see placement_model.h).
#include "app/placement/placement_model.h"

#include <cstring>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "platform/report.h"
#include "store/db_lock.h"
#include "store/busy_state.h"

DeviceTableBlock DeviceTable;

namespace {

const WideChar *const kDbFileNames[DB_FILE_COUNT] = {DB_TABLE_FILE, DB_BLOB_FILE, DB_INDEX_FILE};
constexpr uint32_t kCopyChunk = 64 * 1024;

WideString WithSeparator(const WideString &folder) {
  WideString f = folder;
  if (f.empty() || f.back() != kPathSep) f.push_back(kPathSep);
  return f;
}

// Copies `from` over `to` through the platform's file calls (each write may
// fail or be cut short), then reads the copy back: true only when it holds
// exactly the bytes of the original.
bool CopyAndVerify(const WideString &from, const WideString &to) {
  FileHandle src = FileOpen(from.c_str(), FileMode::OpenRead);
  if (!src) return false;
  int64_t size = FileSize(src);
  FileHandle dst = size >= 0 ? FileOpen(to.c_str(), FileMode::CreateAlways) : nullptr;
  std::vector<uint8_t> a(kCopyChunk), b(kCopyChunk);
  bool ok = dst != nullptr;
  for (uint64_t off = 0; ok && off < (uint64_t)size; off += kCopyChunk) {
    uint32_t len = (uint64_t)size - off < kCopyChunk ? (uint32_t)((uint64_t)size - off) : kCopyChunk;
    ok = FileReadExact(src, off, a.data(), len) && FileWriteAt(dst, off, a.data(), len);
  }
  FileClose(dst);
  if (ok) {
    // What the device holds now, read through a handle of its own.
    FileHandle check = FileOpen(to.c_str(), FileMode::OpenRead);
    ok = check && FileSize(check) == size;
    for (uint64_t off = 0; ok && off < (uint64_t)size; off += kCopyChunk) {
      uint32_t len = (uint64_t)size - off < kCopyChunk ? (uint32_t)((uint64_t)size - off) : kCopyChunk;
      ok = FileReadExact(src, off, a.data(), len) && FileReadExact(check, off, b.data(), len) &&
           memcmp(a.data(), b.data(), len) == 0;
    }
    FileClose(check);
  }
  FileClose(src);
  return ok;
}

// Whether `target` is the working folder under another spelling (a second
// name of the same folder would have the copy overwrite its own source and
// the move delete it): a probe file made in the target shows up in the
// working folder. 1 same, 0 different, -1 when no probe can be made there.
int SameFolderOnDisk(const WideString &target, const WideString &working) {
  WideString name = FormatText("vr_place_%08X.tmp", RandomU32());
  FileHandle probe = FileOpen((target + name).c_str(), FileMode::CreateAlways);
  if (!probe) return -1;
  FileClose(probe);
  bool same = PathExists((working + name).c_str());
  FileDelete((target + name).c_str());
  return same ? 1 : 0;
}

// The store's own progress window would replace the placement's while the
// database opens; the placement's window shows the opening as one step.
bool OpenQuietly(NoteDatabase *db, const WideString &folder) {
  bool shown = g_StoreHost.bShowProgress;
  g_StoreHost.bShowProgress = false;
  bool ok = OpenDatabase(db, folder.c_str(), false);
  g_StoreHost.bShowProgress = shown;
  return ok;
}

}  // namespace

void ResetDeviceTable(DeviceTableBlock *t) {
  for (DeviceEntry &e : t->Entries) e = DeviceEntry();
  t->nCount = 0;
  t->iChosen = -1;
}

bool DeviceTableFull(const DeviceTableBlock *t) { return t->nCount >= kMaxDevices; }

bool AddDevice(DeviceTableBlock *t, const WideString &path, const WideString &name, const WideString &root,
               uint64_t freeBytes) {
  if (DeviceTableFull(t)) return false;
  DeviceEntry &e = t->Entries[t->nCount++];
  WideCopy(e.szPath, kDevicePathChars, path);
  e.szName = name;
  e.szRoot = WithSeparator(root);
  e.szFree = FreeSpaceText(freeBytes);
  return true;
}

WideString FreeSpaceText(uint64_t bytes) {
  const uint64_t kGiB = 1073741824;
  if (bytes <= 0xFFFFFFFFu) return FormatSize((uint32_t)bytes);
  return FormatText("%llu.%02llu Gb", (unsigned long long)(bytes / kGiB),
                    (unsigned long long)(bytes % kGiB * 100 / kGiB));
}

bool HoldsCompleteDatabase(const WideString &folder) {
  WideString f = WithSeparator(folder);
  for (const WideChar *name : kDbFileNames)
    if (!PathExists((f + name).c_str())) return false;
  return true;
}

uint64_t DatabaseFilesSize(NoteDatabase *db) {
  if (!db || !IsDatabaseOpen(db)) return 0;
  uint64_t sum = 0;
  for (const DbFile &f : db->Files) {
    int64_t size = FileSize(f.hFile);
    if (size > 0) sum += (uint64_t)size;
  }
  return sum;
}

bool DeviceListed(int action, const WideString &databaseFolder) {
  return action != PLACE_OPEN || HoldsCompleteDatabase(databaseFolder);
}

WideString DeviceDatabaseFolder(const DeviceEntry &e, const WideString &homeFolder) {
  if (WideString(e.szPath) == PLACEMENT_MAIN_MEMORY_PATH) return WithSeparator(homeFolder);
  return e.szRoot + PLACEMENT_CARD_FOLDER + kPathSep;
}

bool SameFolderName(const WideString &a, const WideString &b) {
  WideString x = WithSeparator(a), y = WithSeparator(b);
  WideUpperInPlace(x.data(), x.size());
  WideUpperInPlace(y.data(), y.size());
  return x == y;
}

bool RunPlacement(NoteDatabase *db, int action, const WideString &targetIn) {
  const WideString target = WithSeparator(targetIn);
  const WideString working = WithSeparator(db->szFolder[0] ? WideString(db->szFolder) : CurrentDbFolder);
  const bool move = action == PLACE_MOVE, copy = action == PLACE_COPY, open = action == PLACE_OPEN;
  if (SameFolderName(target, working)) {
    ReportError(WSTR("Database is already on this device!"));
    return false;
  }
  if (move)
    ProgressStart(9, WSTR("Moving database"), WSTR(""), false, false);
  else if (copy)
    ProgressStart(4, WSTR("Copying database"), WSTR(""), false, false);
  else
    ProgressStart(2, WSTR("Opening database"), WSTR(""), false, false);

  if (move || copy) {
    FolderCreate(target.c_str());  // an existing folder is fine
    ProgressStep(true);
    if (!PathExists(target.c_str())) {
      ProgressEnd();
      ReportErrorF("Could not create directory '%s'!", target.c_str());
      return false;
    }
    int same = SameFolderOnDisk(target, working);
    if (same != 0) {
      ProgressEnd();
      if (same > 0)
        ReportError(WSTR("Database is already on this device!"));
      else
        ReportErrorF("Could not copy file %s!", kDbFileNames[DB_FILE_TABLE]);
      return false;
    }
  }

  DatabaseBusy = true;
  // Another program (the remote-access library) writes nothing into the
  // working files while they are copied and, for a move, deleted; their
  // index file is brought up to date first, so that the copy opens whole.
  std::unique_ptr<FolderHold> hold;
  if (move || copy) {
    hold.reset(new FolderHold(working));
    if (hold->failed) {
      ProgressEnd();
      DatabaseBusy = false;
      return false;
    }
    if (IsDatabaseOpen(db)) FlushIndexes(db);
  }
  if (move || open) {
    CloseDatabase(db);
    ProgressStep(true);
  }
  if (move || copy) {
    for (int i = 0; i < DB_FILE_COUNT; i++) {
      if (!CopyAndVerify(working + kDbFileNames[i], target + kDbFileNames[i])) {
        ProgressEnd();
        ReportErrorF("Could not copy file %s!", kDbFileNames[i]);
        DatabaseBusy = false;
        if (move) OpenDatabase(db, working.c_str(), false);
        return false;
      }
      ProgressStep(true);
    }
  }
  DatabaseBusy = false;

  if (move || open) {
    if (!OpenQuietly(db, target)) {
      ProgressEnd();
      // The working database is still whole in its folder: it is taken up
      // again rather than leaving the program without one.
      OpenDatabase(db, working.c_str(), false);
      return false;
    }
    ProgressStep(true);
  }
  if (move) {
    for (int i = 0; i < DB_FILE_COUNT; i++) {
      if (!FileDelete((working + kDbFileNames[i]).c_str()))
        ReportErrorF("Could not delete file %s!", kDbFileNames[i]);
      ProgressStep(true);
    }
  }
  ProgressEnd();
  if (move)
    ReportErrorF("Database was moved to\n%s.", target.c_str());
  else if (copy)
    ReportErrorF("Database was copied to\n%s.\nWorking database is still on\n%s.", target.c_str(), working.c_str());
  else
    ReportErrorF("Database was opened on\n%s.", target.c_str());
  return true;
}
