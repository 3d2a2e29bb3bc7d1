// The Win32 implementation of the platform interface: files through
// CreateFileW with shared read/write access, the real HKEY_LOCAL_MACHINE
// registry, local time, the system's random source.
#include <windows.h>

#include <cstring>

#include "platform/native.h"

namespace {

struct Win32File {
  HANDLE h;
};
HANDLE H(FileHandle f) { return reinterpret_cast<Win32File *>(f)->h; }

FileHandle WOpen(const WideChar *path, FileMode mode) {
  DWORD access = GENERIC_READ | GENERIC_WRITE, share = FILE_SHARE_READ | FILE_SHARE_WRITE,
        disposition = OPEN_EXISTING;
  switch (mode) {
    case FileMode::OpenExisting: break;
    case FileMode::OpenRead: access = GENERIC_READ; break;
    case FileMode::CreateAlways: disposition = CREATE_ALWAYS; break;
    case FileMode::CreateExclusive:
      disposition = CREATE_ALWAYS;
      share = 0;
      break;
    case FileMode::OpenAlways: disposition = OPEN_ALWAYS; break;
  }
  HANDLE h = CreateFileW(path, access, share | FILE_SHARE_DELETE, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  return reinterpret_cast<FileHandle>(new Win32File{h});
}

void WClose(FileHandle f) {
  CloseHandle(H(f));
  delete reinterpret_cast<Win32File *>(f);
}

OVERLAPPED At(uint64_t off) {
  OVERLAPPED ov;
  memset(&ov, 0, sizeof ov);
  ov.Offset = (DWORD)off;
  ov.OffsetHigh = (DWORD)(off >> 32);
  return ov;
}

// Reads and writes at an offset go to ntdll's calls with the offset and no
// event. ReadFile and WriteFile with an OVERLAPPED do the same but signal
// the handle when done, which under Wine is a round trip to its server and
// made a walk over every record ten times slower than the reads themselves.
struct IoStatus {
  union {
    LONG Status;
    void *Pointer;
  };
  ULONG_PTR Information;
};
using NtFileIo = LONG(WINAPI *)(HANDLE, HANDLE, void *, void *, IoStatus *, void *, ULONG, LARGE_INTEGER *,
                                ULONG *);
const LONG kStatusEndOfFile = (LONG)0xC0000011;

NtFileIo NtCall(const char *name) {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll ? reinterpret_cast<NtFileIo>(reinterpret_cast<void *>(GetProcAddress(ntdll, name))) : nullptr;
}
const NtFileIo NtRead = NtCall("NtReadFile");
const NtFileIo NtWrite = NtCall("NtWriteFile");

// One positioned read or write of at most `len` bytes: what it moved, 0 at
// the end of the file, -1 on a fault.
int64_t MoveAt(bool write, HANDLE h, uint64_t off, void *buf, DWORD len) {
  NtFileIo call = write ? NtWrite : NtRead;
  if (call) {
    IoStatus io = {};
    LARGE_INTEGER at;
    at.QuadPart = (LONGLONG)off;
    LONG status = call(h, nullptr, nullptr, nullptr, &io, buf, len, &at, nullptr);
    if (status == kStatusEndOfFile) return 0;
    return status >= 0 ? (int64_t)io.Information : -1;
  }
  OVERLAPPED ov = At(off);
  DWORD moved = 0;
  BOOL ok = write ? WriteFile(h, buf, len, &moved, &ov) : ReadFile(h, buf, len, &moved, &ov);
  if (!ok) return !write && GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  return moved;
}

int64_t WRead(FileHandle f, uint64_t off, void *buf, uint32_t len) {
  uint32_t done = 0;
  while (done < len) {
    int64_t got = MoveAt(false, H(f), off + done, (char *)buf + done, len - done);
    if (got < 0) return -1;
    if (got == 0) break;
    done += (uint32_t)got;
  }
  return done;
}

int64_t WWrite(FileHandle f, uint64_t off, const void *buf, uint32_t len) {
  uint32_t done = 0;
  while (done < len) {
    int64_t put = MoveAt(true, H(f), off + done, (char *)buf + done, len - done);
    if (put <= 0) return done ? (int64_t)done : -1;
    done += (uint32_t)put;
  }
  return done;
}

int64_t WSize(FileHandle f) {
  LARGE_INTEGER size;
  return GetFileSizeEx(H(f), &size) ? (int64_t)size.QuadPart : -1;
}

bool WTruncate(FileHandle f, uint64_t size) {
  FILE_END_OF_FILE_INFO info;
  info.EndOfFile.QuadPart = (LONGLONG)size;
  return SetFileInformationByHandle(H(f), FileEndOfFileInfo, &info, sizeof info) != 0;
}

bool WExists(const WideChar *path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }
bool WDelete(const WideChar *path) { return DeleteFileW(path) != 0; }
bool WMove(const WideChar *from, const WideChar *to) { return MoveFileW(from, to) != 0; }
bool WCopy(const WideChar *from, const WideChar *to, bool bFailIfExists) {
  return CopyFileW(from, to, bFailIfExists) != 0;
}
bool WMakeFolder(const WideChar *path) { return CreateDirectoryW(path, nullptr) != 0; }
bool WRemoveFolder(const WideChar *path) { return RemoveDirectoryW(path) != 0; }

bool WList(const WideChar *path, std::vector<FolderEntry> *out) {
  out->clear();
  WideString pattern = path;
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(pattern.c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    if (!wcscmp(fd.cFileName, L".") || !wcscmp(fd.cFileName, L"..")) continue;
    out->push_back({fd.cFileName, (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                    ((uint64_t)fd.nFileSizeHigh << 32) | fd.nFileSizeLow});
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return true;
}

const uint8_t *WMapView(FileHandle f, uint64_t size) {
  HANDLE m = CreateFileMappingW(H(f), nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!m) return nullptr;
  void *p = MapViewOfFile(m, FILE_MAP_READ, 0, 0, (SIZE_T)size);
  CloseHandle(m);  // the view keeps the mapping alive
  return (const uint8_t *)p;
}

void WUnmapView(const uint8_t *view, uint64_t) { UnmapViewOfFile(view); }

uint8_t *WMapShared(FileHandle f, uint64_t size) {
  HANDLE m = CreateFileMappingW(H(f), nullptr, PAGE_READWRITE, 0, 0, nullptr);
  if (!m) return nullptr;
  void *p = MapViewOfFile(m, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, (SIZE_T)size);
  CloseHandle(m);
  return (uint8_t *)p;
}

void WUnmapShared(uint8_t *view, uint64_t) { UnmapViewOfFile(view); }

// A writable section as long as the file: a view longer than that fails
// (a longer section would grow the file).
uint8_t *WMapWritable(FileHandle f, uint64_t size) { return WMapShared(f, size); }

bool WTryLock(FileHandle f, uint64_t off, uint64_t len) {
  OVERLAPPED ov = At(off);
  return LockFileEx(H(f), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, (DWORD)len,
                    (DWORD)(len >> 32), &ov) != 0;
}

void WUnlock(FileHandle f, uint64_t off, uint64_t len) {
  OVERLAPPED ov = At(off);
  UnlockFileEx(H(f), 0, (DWORD)len, (DWORD)(len >> 32), &ov);
}

const FileSystemOps kWin32Ops = {WOpen,   WClose,  WRead,  WWrite, WSize,
                                 WTruncate, WExists, WDelete, WMove, WCopy,
                                 WMakeFolder, WRemoveFolder, WList, WMapView, WUnmapView,
                                 WMapShared, WUnmapShared, WTryLock, WUnlock, WMapWritable, nullptr};

// Registry helpers: every key lives under HKEY_LOCAL_MACHINE.
bool GetValue(const WideChar *key, const WideChar *name, DWORD wantType, std::vector<uint8_t> *data) {
  HKEY k;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  LONG r = RegQueryValueExW(k, name, nullptr, &type, nullptr, &size);
  if (r == ERROR_SUCCESS && type == wantType) {
    data->resize(size);
    r = RegQueryValueExW(k, name, nullptr, &type, data->data(), &size);
    data->resize(size);
  }
  RegCloseKey(k);
  return r == ERROR_SUCCESS && type == wantType;
}

bool SetValue(const WideChar *key, const WideChar *name, DWORD type, const void *data, DWORD len) {
  HKEY k;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr) !=
      ERROR_SUCCESS)
    return false;
  LONG r = RegSetValueExW(k, name, 0, type, (const BYTE *)data, len);
  RegCloseKey(k);
  return r == ERROR_SUCCESS;
}

}  // namespace

const FileSystemOps *NativeFileSystem() { return &kWin32Ops; }

bool RegistryGetString(const WideChar *key, const WideChar *name, WideString *out) {
  std::vector<uint8_t> data;
  if (!GetValue(key, name, REG_SZ, &data)) return false;
  out->assign((const WideChar *)data.data(), data.size() / sizeof(WideChar));
  while (!out->empty() && out->back() == 0) out->pop_back();
  return true;
}

bool RegistrySetString(const WideChar *key, const WideChar *name, const WideChar *value) {
  return SetValue(key, name, REG_SZ, value, (DWORD)((WideLen(value) + 1) * sizeof(WideChar)));
}

bool RegistryGetDword(const WideChar *key, const WideChar *name, uint32_t *out) {
  std::vector<uint8_t> data;
  if (!GetValue(key, name, REG_DWORD, &data) || data.size() != 4) return false;
  memcpy(out, data.data(), 4);
  return true;
}

bool RegistrySetDword(const WideChar *key, const WideChar *name, uint32_t value) {
  return SetValue(key, name, REG_DWORD, &value, 4);
}

bool RegistryGetBinary(const WideChar *key, const WideChar *name, std::vector<uint8_t> *out) {
  return GetValue(key, name, REG_BINARY, out);
}

bool RegistrySetBinary(const WideChar *key, const WideChar *name, const void *data, uint32_t len) {
  return SetValue(key, name, REG_BINARY, data, len);
}

bool RegistryDeleteValue(const WideChar *key, const WideChar *name) {
  HKEY k;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_SET_VALUE, &k) != ERROR_SUCCESS) return false;
  LONG r = RegDeleteValueW(k, name);
  RegCloseKey(k);
  return r == ERROR_SUCCESS;
}

bool RegistryDeleteKey(const WideChar *key) {
  // RegDeleteTreeW removes the key itself too on Windows; make sure of it.
  LONG r = RegDeleteTreeW(HKEY_LOCAL_MACHINE, key);
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, key);
  return r == ERROR_SUCCESS;
}

bool RegistryListSubkeys(const WideChar *key, std::vector<WideString> *out) {
  out->clear();
  HKEY k;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_ENUMERATE_SUB_KEYS, &k) != ERROR_SUCCESS) return false;
  WCHAR name[256];
  for (DWORD i = 0;; i++) {
    DWORD len = 256;
    if (RegEnumKeyExW(k, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out->push_back(WideString(name, len));
  }
  RegCloseKey(k);
  return true;
}

// The real registry cannot be reset or saved by the program.
void RegistryReset() {}
bool RegistrySave(const char *) { return false; }
bool RegistryLoad(const char *) { return false; }

void NativeLocalNow(LocalTime *out) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  *out = LocalTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

uint32_t NativeTicks() { return GetTickCount(); }

extern "C" BOOLEAN NTAPI SystemFunction036(PVOID buffer, ULONG length);  // RtlGenRandom

uint32_t NativeRandom() {
  uint32_t v = 0;
  if (!SystemFunction036(&v, sizeof v)) v = GetTickCount() * 2654435761u;
  return v;
}

void NativeSleep(uint32_t ms) { Sleep(ms); }

WideString TempFolder() {
  WCHAR buf[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  WideString s(buf, n);
  if (s.empty() || s.back() != L'\\') s += L'\\';
  return s;
}

WideString ProgramFile() {
  WCHAR buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return WideString(buf, n);
}

uint32_t ProcessId() { return GetCurrentProcessId(); }
