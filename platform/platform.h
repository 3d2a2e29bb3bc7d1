// The portable platform interface.
//
// Everything the core needs from the operating system goes through the plain
// functions declared here: files, the HKEY_LOCAL_MACHINE registry subset, the
// clock, the random source, the temporary folder and sleeping. The build
// links one implementation: platform/win32/ (the real Win32 API) or
// platform/posix/ (tests and tools on Linux, with an in-process registry).
//
// The file layer dispatches through a table of operations so that tests can
// install the in-memory file system (platform/memfs.cpp) and a fault hook that
// makes the N-th mutating call short or failing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/text.h"

// ---------------------------------------------------------------------------
// Files

struct PlatFile;  // opaque; each file system defines its own
typedef PlatFile *FileHandle;  // nullptr = no file

enum class FileMode {
  OpenExisting,   // read and write, shared read/write, must exist
  CreateAlways,   // read and write, shared read/write, truncated or created
  OpenRead,       // read only, shared read/write, must exist
  CreateExclusive, // read and write, not shared, truncated or created
  OpenAlways      // read and write, shared read/write, created when missing, never truncated
};

struct FolderEntry {
  WideString szName;  // name without the folder
  bool bFolder;
  uint64_t qwSize;
};

// Opens or creates a file; returns nullptr on failure.
FileHandle FileOpen(const WideChar *path, FileMode mode);
void FileClose(FileHandle f);  // nullptr is allowed
// Reads up to len bytes at off; returns the count read, or -1 on error.
int64_t FileRead(FileHandle f, uint64_t off, void *buf, uint32_t len);
// Reads exactly len bytes at off; false on error or short read.
bool FileReadExact(FileHandle f, uint64_t off, void *buf, uint32_t len);
// Writes len bytes at off; false unless every byte was written.
bool FileWriteAt(FileHandle f, uint64_t off, const void *buf, uint32_t len);
int64_t FileSize(FileHandle f);  // -1 on error
bool FileTruncate(FileHandle f, uint64_t size);
// Reserves disk room for bytes to be written at [off, off + len) without
// changing the file's size, so that a long run of writes costs less; false
// when the file system cannot (the writes work either way). Room reserved
// past the end stays until the file is cut (a cut to its own size frees it).
bool FileReserve(FileHandle f, uint64_t off, uint64_t len);
// A read-only view of the first `size` bytes of an open file, for reading a
// large file once without copying it through a buffer; nullptr when the file
// system cannot map (then read instead). Release it with FileUnmapView
// before the file is written, truncated or closed.
const uint8_t *FileMapView(FileHandle f, uint64_t size);
void FileUnmapView(const uint8_t *view, uint64_t size);
// A writable view of the first `size` bytes of an open file that other
// processes mapping the same file see at once (the file must be at least
// that long and must not shrink while mapped); nullptr when the file system
// cannot map. Stores through it are not file calls: the fault hook does not
// see them.
uint8_t *FileMapShared(FileHandle f, uint64_t size);
void FileUnmapShared(uint8_t *view, uint64_t size);
// A writable view of the first `size` bytes of a file opened for writing,
// for changing bytes in place without a call per change: stores through it
// are the file's own pages, seen at once by every handle and view of the
// file. Where the file system lets a view reach past the file's end (POSIX)
// it may; bytes past the end must never be touched. nullptr when the file
// system gives no writable view, or would grow the file to the view's size
// (Windows). Write through it only with FileWriteView; release it with
// FileUnmapView.
uint8_t *FileMapWritable(FileHandle f, uint64_t size);
// Writes len bytes at off through a writable view: a file write to the fault
// hook, which may cut it short. False unless every byte was written.
bool FileWriteView(uint8_t *view, uint64_t off, const void *buf, uint32_t len);
// An exclusive lock on a byte range of an open file, held by this handle
// against every other handle, in this process or another (the range may lie
// beyond the file's end). FileTryLock does not wait: false when another
// handle holds an overlapping lock (or locks are not possible). A lock goes
// with FileUnlock or when the handle is closed.
bool FileTryLock(FileHandle f, uint64_t off, uint64_t len);
void FileUnlock(FileHandle f, uint64_t off, uint64_t len);

bool PathExists(const WideChar *path);
bool FileDelete(const WideChar *path);
// Renames; fails when `to` exists.
bool FileMove(const WideChar *from, const WideChar *to);
bool FileCopy(const WideChar *from, const WideChar *to, bool bFailIfExists);
bool FolderCreate(const WideChar *path);
bool FolderDelete(const WideChar *path);  // must be empty
// Lists the entries of a folder (no "." or ".."); false when it cannot.
bool FolderList(const WideChar *path, std::vector<FolderEntry> *out);

// The operations behind the functions above. The native one is installed
// at start; tests may install another (and must restore the native one).
struct FileSystemOps {
  FileHandle (*Open)(const WideChar *path, FileMode mode);
  void (*Close)(FileHandle f);
  int64_t (*Read)(FileHandle f, uint64_t off, void *buf, uint32_t len);
  // Writes up to len bytes; returns the count written or -1.
  int64_t (*Write)(FileHandle f, uint64_t off, const void *buf, uint32_t len);
  int64_t (*Size)(FileHandle f);
  bool (*Truncate)(FileHandle f, uint64_t size);
  bool (*Exists)(const WideChar *path);
  bool (*Delete)(const WideChar *path);
  bool (*Move)(const WideChar *from, const WideChar *to);
  bool (*Copy)(const WideChar *from, const WideChar *to, bool bFailIfExists);
  bool (*MakeFolder)(const WideChar *path);
  bool (*RemoveFolder)(const WideChar *path);
  bool (*List)(const WideChar *path, std::vector<FolderEntry> *out);
  const uint8_t *(*MapView)(FileHandle f, uint64_t size);  // may be nullptr
  void (*UnmapView)(const uint8_t *view, uint64_t size);
  uint8_t *(*MapShared)(FileHandle f, uint64_t size);  // may be nullptr
  void (*UnmapShared)(uint8_t *view, uint64_t size);
  bool (*TryLock)(FileHandle f, uint64_t off, uint64_t len);  // may be nullptr: no locks
  void (*Unlock)(FileHandle f, uint64_t off, uint64_t len);
  uint8_t *(*MapWritable)(FileHandle f, uint64_t size);  // may be nullptr; released by UnmapView
  bool (*Reserve)(FileHandle f, uint64_t off, uint64_t len);  // may be nullptr
};
const FileSystemOps *NativeFileSystem();
void SetFileSystem(const FileSystemOps *ops);  // nullptr = native
const FileSystemOps *CurrentFileSystem();

// The in-memory file system (portable): paths are plain keys, folders are
// implied. MemFsReset empties it; MemFsSetFile/MemFsGetFile move whole files.
const FileSystemOps *MemoryFileSystem();
void MemFsReset();
void MemFsSetFile(const WideString &path, const std::string &bytes);
bool MemFsGetFile(const WideString &path, std::string *bytes);
// Limits growth of any memory file (bytes); writes past it fail. 0 = none.
void MemFsSetSizeLimit(uint64_t limit);

// Fault injection. Every mutating call (write, truncate, create, delete,
// move, copy, folder create/remove) gets a sequence number from 1 and asks the
// hook first. For a write the hook returns how many of `len` bytes may go to
// the file: fewer than len makes the write short and failed. For the other
// operations any value below `len` (which is 1) makes them fail untouched.
enum class FsOp { Write, Truncate, Create, Delete, Move, Copy, MakeFolder, RemoveFolder };
typedef uint32_t (*FsFaultHookFn)(void *ctx, FsOp op, uint64_t seq, uint32_t len);
void SetFsFaultHook(FsFaultHookFn fn, void *ctx);  // nullptr = none
uint64_t FsMutationCount();  // calls counted so far (also without a hook)

// ---------------------------------------------------------------------------
// Registry: keys under HKEY_LOCAL_MACHINE, written with '\' separators.
// On POSIX an in-process tree that tests fill and that can be saved to a file.

bool RegistryGetString(const WideChar *key, const WideChar *name, WideString *out);
bool RegistrySetString(const WideChar *key, const WideChar *name, const WideChar *value);
bool RegistryGetDword(const WideChar *key, const WideChar *name, uint32_t *out);
bool RegistrySetDword(const WideChar *key, const WideChar *name, uint32_t value);
bool RegistryGetBinary(const WideChar *key, const WideChar *name, std::vector<uint8_t> *out);
bool RegistrySetBinary(const WideChar *key, const WideChar *name, const void *data, uint32_t len);
bool RegistryDeleteValue(const WideChar *key, const WideChar *name);
bool RegistryDeleteKey(const WideChar *key);  // with its subkeys
bool RegistryListSubkeys(const WideChar *key, std::vector<WideString> *out);

// POSIX only: empty the tree, or save/load it (a text file, one value a line).
void RegistryReset();
bool RegistrySave(const char *path);
bool RegistryLoad(const char *path);

// ---------------------------------------------------------------------------
// Clock, random source, folders, sleep

struct LocalTime {
  int wYear, wMonth, wDay, wHour, wMinute, wSecond, wMilliseconds;
};
// The current local time, broken down (the fake clock when set).
void ClockLocalNow(LocalTime *out);
// The current local moment as an OLE automation date.
double ClockNow();
// Milliseconds since some start; wraps like the system tick count.
uint32_t ClockTicks();
// Fake clock for tests: fixes now (an OLE date) and the tick count; SleepMs
// and ClockAdvance move both forward. ClockClearFake returns to real time.
void ClockSetFake(double oleNow, uint32_t ticks);
void ClockAdvance(uint32_t ms);
void ClockClearFake();
bool ClockIsFake();

// A 32-bit value from the system's random source, or from a seeded
// generator after RandomSeed (tests). RandomUnseed returns to the system.
uint32_t RandomU32();
void RandomSeed(uint64_t seed);
void RandomUnseed();

// The temporary folder, ending with the path separator.
WideString TempFolder();
// Full path of the running program file.
WideString ProgramFile();
// The running process's id (never 0).
uint32_t ProcessId();
void SleepMs(uint32_t ms);
