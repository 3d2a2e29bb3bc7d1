// Portable parts of the platform layer: the file-system dispatch with its
// fault hook, the fake clock and the seeded random source.
#include <cstring>
#include <random>

#include "platform/native.h"
#include "platform/oledate.h"

// ---------------------------------------------------------------------------
// File-system dispatch

static const FileSystemOps *g_Fs = nullptr;
static FsFaultHookFn g_FaultHook = nullptr;
static void *g_FaultCtx = nullptr;
static uint64_t g_MutationCount = 0;

static const FileSystemOps *Fs() { return g_Fs ? g_Fs : NativeFileSystem(); }

void SetFileSystem(const FileSystemOps *ops) { g_Fs = ops; }
const FileSystemOps *CurrentFileSystem() { return Fs(); }

void SetFsFaultHook(FsFaultHookFn fn, void *ctx) {
  g_FaultHook = fn;
  g_FaultCtx = ctx;
}

uint64_t FsMutationCount() { return g_MutationCount; }

// Asks the hook how many of `len` bytes the mutation may do.
static uint32_t Allow(FsOp op, uint32_t len) {
  uint64_t seq = ++g_MutationCount;
  if (!g_FaultHook) return len;
  uint32_t n = g_FaultHook(g_FaultCtx, op, seq, len);
  return n < len ? n : len;
}

FileHandle FileOpen(const WideChar *path, FileMode mode) {
  bool creates = mode == FileMode::CreateAlways || mode == FileMode::CreateExclusive ||
                 (mode == FileMode::OpenAlways && !Fs()->Exists(path));
  if (creates && Allow(FsOp::Create, 1) < 1) return nullptr;
  return Fs()->Open(path, mode);
}

void FileClose(FileHandle f) {
  if (f) Fs()->Close(f);
}

int64_t FileRead(FileHandle f, uint64_t off, void *buf, uint32_t len) {
  if (!f) return -1;
  return Fs()->Read(f, off, buf, len);
}

bool FileReadExact(FileHandle f, uint64_t off, void *buf, uint32_t len) {
  return FileRead(f, off, buf, len) == (int64_t)len;
}

bool FileWriteAt(FileHandle f, uint64_t off, const void *buf, uint32_t len) {
  if (!f) return false;
  uint32_t allowed = Allow(FsOp::Write, len);
  if (allowed > 0 && Fs()->Write(f, off, buf, allowed) != (int64_t)allowed) return false;
  return allowed == len;
}

int64_t FileSize(FileHandle f) { return f ? Fs()->Size(f) : -1; }

bool FileReserve(FileHandle f, uint64_t off, uint64_t len) { return f && Fs()->Reserve && Fs()->Reserve(f, off, len); }

const uint8_t *FileMapView(FileHandle f, uint64_t size) {
  if (!f || size == 0 || !Fs()->MapView) return nullptr;
  return Fs()->MapView(f, size);
}

void FileUnmapView(const uint8_t *view, uint64_t size) {
  if (view && Fs()->UnmapView) Fs()->UnmapView(view, size);
}

uint8_t *FileMapShared(FileHandle f, uint64_t size) {
  if (!f || size == 0 || !Fs()->MapShared) return nullptr;
  return Fs()->MapShared(f, size);
}

uint8_t *FileMapWritable(FileHandle f, uint64_t size) {
  if (!f || size == 0 || !Fs()->MapWritable) return nullptr;
  return Fs()->MapWritable(f, size);
}

bool FileWriteView(uint8_t *view, uint64_t off, const void *buf, uint32_t len) {
  if (!view) return false;
  uint32_t allowed = Allow(FsOp::Write, len);
  memcpy(view + off, buf, allowed);
  return allowed == len;
}

void FileUnmapShared(uint8_t *view, uint64_t size) {
  if (view && Fs()->UnmapShared) Fs()->UnmapShared(view, size);
}

bool FileTryLock(FileHandle f, uint64_t off, uint64_t len) {
  return f && Fs()->TryLock && Fs()->TryLock(f, off, len);
}

void FileUnlock(FileHandle f, uint64_t off, uint64_t len) {
  if (f && Fs()->Unlock) Fs()->Unlock(f, off, len);
}

bool FileTruncate(FileHandle f, uint64_t size) {
  if (!f || Allow(FsOp::Truncate, 1) < 1) return false;
  return Fs()->Truncate(f, size);
}

bool PathExists(const WideChar *path) { return Fs()->Exists(path); }

bool FileDelete(const WideChar *path) { return Allow(FsOp::Delete, 1) == 1 && Fs()->Delete(path); }

bool FileMove(const WideChar *from, const WideChar *to) {
  return Allow(FsOp::Move, 1) == 1 && Fs()->Move(from, to);
}

bool FileCopy(const WideChar *from, const WideChar *to, bool bFailIfExists) {
  return Allow(FsOp::Copy, 1) == 1 && Fs()->Copy(from, to, bFailIfExists);
}

bool FolderCreate(const WideChar *path) {
  return Allow(FsOp::MakeFolder, 1) == 1 && Fs()->MakeFolder(path);
}

bool FolderDelete(const WideChar *path) {
  return Allow(FsOp::RemoveFolder, 1) == 1 && Fs()->RemoveFolder(path);
}

bool FolderList(const WideChar *path, std::vector<FolderEntry> *out) { return Fs()->List(path, out); }

// ---------------------------------------------------------------------------
// Clock

static bool g_bFakeClock = false;
static double g_FakeNow = 0;
static uint32_t g_FakeTicks = 0;

void ClockSetFake(double oleNow, uint32_t ticks) {
  g_bFakeClock = true;
  g_FakeNow = oleNow;
  g_FakeTicks = ticks;
}

void ClockAdvance(uint32_t ms) {
  if (!g_bFakeClock) return;
  g_FakeTicks += ms;
  // Keep the date exact to the millisecond: go through broken-down time.
  LocalTime t;
  if (OleDateToLocal(g_FakeNow, &t)) {
    int64_t dayMs = ((int64_t)t.wHour * 3600 + t.wMinute * 60 + t.wSecond) * 1000 + t.wMilliseconds + ms;
    int64_t days = DaysFromCivil(t.wYear, (unsigned)t.wMonth, (unsigned)t.wDay) + dayMs / 86400000;
    dayMs %= 86400000;
    CivilFromDays(days, &t.wYear, &t.wMonth, &t.wDay);
    t.wHour = (int)(dayMs / 3600000);
    t.wMinute = (int)(dayMs / 60000 % 60);
    t.wSecond = (int)(dayMs / 1000 % 60);
    t.wMilliseconds = (int)(dayMs % 1000);
    g_FakeNow = OleDateFromLocal(t);
  } else {
    g_FakeNow += ms / 86400000.0;
  }
}

void ClockClearFake() { g_bFakeClock = false; }
bool ClockIsFake() { return g_bFakeClock; }

void ClockLocalNow(LocalTime *out) {
  if (g_bFakeClock && OleDateToLocal(g_FakeNow, out)) return;
  NativeLocalNow(out);
}

double ClockNow() {
  if (g_bFakeClock) return g_FakeNow;
  LocalTime t;
  NativeLocalNow(&t);
  return OleDateFromLocal(t);
}

uint32_t ClockTicks() { return g_bFakeClock ? g_FakeTicks : NativeTicks(); }

void SleepMs(uint32_t ms) {
  if (g_bFakeClock)
    ClockAdvance(ms);
  else
    NativeSleep(ms);
}

// ---------------------------------------------------------------------------
// Random source

static bool g_bSeeded = false;
static std::mt19937_64 g_Rng;

void RandomSeed(uint64_t seed) {
  g_bSeeded = true;
  g_Rng.seed(seed);
}

void RandomUnseed() { g_bSeeded = false; }

uint32_t RandomU32() { return g_bSeeded ? (uint32_t)(g_Rng() >> 32) : NativeRandom(); }
