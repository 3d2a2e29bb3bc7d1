// The POSIX implementation of the platform interface, for tests and tools on
// Linux: files through open/pread/pwrite, an in-process registry tree that
// can be saved to and loaded from a text file, the real-time clock.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "platform/native.h"

namespace {

std::string P(const WideChar *path) { return WideToUtf8(path, WideLen(path)); }

struct PosixFile {
  int fd;
};
int Fd(FileHandle f) { return reinterpret_cast<PosixFile *>(f)->fd; }

FileHandle PxOpen(const WideChar *path, FileMode mode) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case FileMode::OpenExisting: flags |= O_RDWR; break;
    case FileMode::OpenRead: flags |= O_RDONLY; break;
    case FileMode::CreateAlways:
    case FileMode::CreateExclusive: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case FileMode::OpenAlways: flags |= O_RDWR | O_CREAT; break;
  }
  int fd = open(P(path).c_str(), flags, 0644);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  return reinterpret_cast<FileHandle>(new PosixFile{fd});
}

void PxClose(FileHandle f) {
  close(Fd(f));
  delete reinterpret_cast<PosixFile *>(f);
}

int64_t PxRead(FileHandle f, uint64_t off, void *buf, uint32_t len) {
  uint32_t done = 0;
  while (done < len) {
    ssize_t n = pread(Fd(f), (char *)buf + done, len - done, (off_t)(off + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += (uint32_t)n;
  }
  return done;
}

int64_t PxWrite(FileHandle f, uint64_t off, const void *buf, uint32_t len) {
  uint32_t done = 0;
  while (done < len) {
    ssize_t n = pwrite(Fd(f), (const char *)buf + done, len - done, (off_t)(off + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return done ? (int64_t)done : -1;
    }
    done += (uint32_t)n;
  }
  return done;
}

int64_t PxSize(FileHandle f) {
  struct stat st;
  return fstat(Fd(f), &st) == 0 ? (int64_t)st.st_size : -1;
}

bool PxTruncate(FileHandle f, uint64_t size) { return ftruncate(Fd(f), (off_t)size) == 0; }

bool PxExists(const WideChar *path) {
  struct stat st;
  return stat(P(path).c_str(), &st) == 0;
}

bool PxDelete(const WideChar *path) { return unlink(P(path).c_str()) == 0; }

bool PxMove(const WideChar *from, const WideChar *to) {
  if (PxExists(to)) return false;
  return rename(P(from).c_str(), P(to).c_str()) == 0;
}

bool PxCopy(const WideChar *from, const WideChar *to, bool bFailIfExists) {
  if (bFailIfExists && PxExists(to)) return false;
  int in = open(P(from).c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = open(P(to).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    close(in);
    return false;
  }
  // The kernel copies between the files itself where it can (no trip
  // through this process's memory); otherwise, large reads and writes.
  bool ok = true;
  for (;;) {
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) continue;
    if (n == 0) {
      close(in);
      return close(out) == 0;
    }
    break;  // not supported here: copy through a buffer from where it stopped
  }
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (write(out, buf.data(), (size_t)n) != n) {
      ok = false;
      break;
    }
  }
  close(in);
  if (close(out) != 0) ok = false;
  return ok;
}

bool PxMakeFolder(const WideChar *path) { return mkdir(P(path).c_str(), 0755) == 0; }

bool PxRemoveFolder(const WideChar *path) { return rmdir(P(path).c_str()) == 0; }

bool PxList(const WideChar *path, std::vector<FolderEntry> *out) {
  out->clear();
  std::string dir = P(path);
  DIR *d = opendir(dir.c_str());
  if (!d) return false;
  while (struct dirent *e = readdir(d)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    std::string full = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + e->d_name;
    struct stat st;
    if (stat(full.c_str(), &st) != 0) continue;
    out->push_back({Utf8ToWide(e->d_name), S_ISDIR(st.st_mode), (uint64_t)st.st_size});
  }
  closedir(d);
  return true;
}

const uint8_t *PxMapView(FileHandle f, uint64_t size) {
  void *p = mmap(nullptr, (size_t)size, PROT_READ, MAP_SHARED, Fd(f), 0);
  return p == MAP_FAILED ? nullptr : (const uint8_t *)p;
}

void PxUnmapView(const uint8_t *view, uint64_t size) { munmap((void *)view, (size_t)size); }

uint8_t *PxMapShared(FileHandle f, uint64_t size) {
  void *p = mmap(nullptr, (size_t)size, PROT_READ | PROT_WRITE, MAP_SHARED, Fd(f), 0);
  return p == MAP_FAILED ? nullptr : (uint8_t *)p;
}

void PxUnmapShared(uint8_t *view, uint64_t size) { munmap(view, (size_t)size); }

// A shared mapping may reach past the file's end; only touching those pages
// faults.
uint8_t *PxMapWritable(FileHandle f, uint64_t size) { return PxMapShared(f, size); }

bool PxReserve(FileHandle f, uint64_t off, uint64_t len) {
#if defined(__linux__)
  return fallocate(Fd(f), FALLOC_FL_KEEP_SIZE, (off_t)off, (off_t)len) == 0;
#else
  (void)f, (void)off, (void)len;
  return false;
#endif
}

// Open file description locks: owned by the handle, not the process, so two
// handles in one process exclude each other as two processes do, and closing
// another handle of the same file does not drop them.
bool PxLock(FileHandle f, short type, uint64_t off, uint64_t len) {
  struct flock fl;
  memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = (off_t)off;
  fl.l_len = (off_t)len;
  while (fcntl(Fd(f), F_OFD_SETLK, &fl) != 0)
    if (errno != EINTR) return false;
  return true;
}

bool PxTryLock(FileHandle f, uint64_t off, uint64_t len) { return PxLock(f, F_WRLCK, off, len); }
void PxUnlock(FileHandle f, uint64_t off, uint64_t len) { PxLock(f, F_UNLCK, off, len); }

const FileSystemOps kPosixOps = {PxOpen,   PxClose, PxRead, PxWrite, PxSize,
                                 PxTruncate, PxExists, PxDelete, PxMove, PxCopy,
                                 PxMakeFolder, PxRemoveFolder, PxList, PxMapView, PxUnmapView,
                                 PxMapShared, PxUnmapShared, PxTryLock, PxUnlock, PxMapWritable, PxReserve};

// ---------------------------------------------------------------------------
// The in-process registry. Key paths and value names compare without case,
// as Windows compares them; the original spelling is kept for listing.

enum RegType : uint32_t { kRegString = 1, kRegBinary = 3, kRegDword = 4 };
struct RegValue {
  WideString name;
  uint32_t type;
  std::string data;
};
struct RegKey {
  WideString name;
  std::map<WideString, RegValue> values;  // by folded name
};
std::map<WideString, RegKey> g_Keys;      // by folded full path

WideString Fold(const WideChar *s) {
  WideString out;
  for (; *s; s++) out.push_back((*s >= 'A' && *s <= 'Z') ? (WideChar)(*s + 32) : *s);
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

RegKey *FindKey(const WideChar *key, bool bCreate) {
  WideString k = Fold(key);
  auto it = g_Keys.find(k);
  if (it != g_Keys.end()) return &it->second;
  if (!bCreate) return nullptr;
  // Create the parents too, so that listing subkeys sees them.
  WideString path = key;
  while (!path.empty() && path.back() == '\\') path.pop_back();
  size_t pos = 0;
  RegKey *last = nullptr;
  for (;;) {
    size_t sep = path.find('\\', pos);
    WideString part = path.substr(0, sep);
    RegKey &rk = g_Keys[Fold(part.c_str())];
    if (rk.name.empty()) rk.name = part;
    last = &rk;
    if (sep == WideString::npos) break;
    pos = sep + 1;
  }
  return last;
}

const RegValue *FindValue(const WideChar *key, const WideChar *name, uint32_t type) {
  RegKey *k = FindKey(key, false);
  if (!k) return nullptr;
  auto it = k->values.find(Fold(name));
  if (it == k->values.end() || it->second.type != type) return nullptr;
  return &it->second;
}

bool SetValue(const WideChar *key, const WideChar *name, uint32_t type, const void *data, size_t len) {
  RegKey *k = FindKey(key, true);
  RegValue &v = k->values[Fold(name)];
  v.name = name;
  v.type = type;
  v.data.assign((const char *)data, len);
  return true;
}

}  // namespace

const FileSystemOps *NativeFileSystem() { return &kPosixOps; }

bool RegistryGetString(const WideChar *key, const WideChar *name, WideString *out) {
  const RegValue *v = FindValue(key, name, kRegString);
  if (!v) return false;
  out->assign((const WideChar *)v->data.data(), v->data.size() / sizeof(WideChar));
  while (!out->empty() && out->back() == 0) out->pop_back();
  return true;
}

bool RegistrySetString(const WideChar *key, const WideChar *name, const WideChar *value) {
  return SetValue(key, name, kRegString, value, (WideLen(value) + 1) * sizeof(WideChar));
}

bool RegistryGetDword(const WideChar *key, const WideChar *name, uint32_t *out) {
  const RegValue *v = FindValue(key, name, kRegDword);
  if (!v || v->data.size() != 4) return false;
  memcpy(out, v->data.data(), 4);
  return true;
}

bool RegistrySetDword(const WideChar *key, const WideChar *name, uint32_t value) {
  return SetValue(key, name, kRegDword, &value, 4);
}

bool RegistryGetBinary(const WideChar *key, const WideChar *name, std::vector<uint8_t> *out) {
  const RegValue *v = FindValue(key, name, kRegBinary);
  if (!v) return false;
  out->assign(v->data.begin(), v->data.end());
  return true;
}

bool RegistrySetBinary(const WideChar *key, const WideChar *name, const void *data, uint32_t len) {
  return SetValue(key, name, kRegBinary, data, len);
}

bool RegistryDeleteValue(const WideChar *key, const WideChar *name) {
  RegKey *k = FindKey(key, false);
  return k && k->values.erase(Fold(name)) > 0;
}

bool RegistryDeleteKey(const WideChar *key) {
  WideString k = Fold(key);
  if (!g_Keys.count(k)) return false;
  WideString prefix = k + WSTR("\\");
  for (auto it = g_Keys.begin(); it != g_Keys.end();) {
    if (it->first == k || it->first.compare(0, prefix.size(), prefix) == 0)
      it = g_Keys.erase(it);
    else
      ++it;
  }
  return true;
}

bool RegistryListSubkeys(const WideChar *key, std::vector<WideString> *out) {
  out->clear();
  WideString k = Fold(key);
  if (!g_Keys.count(k)) return false;
  WideString prefix = k + WSTR("\\");
  for (auto &kv : g_Keys) {
    if (kv.first.compare(0, prefix.size(), prefix) != 0) continue;
    WideString rest = kv.first.substr(prefix.size());
    if (rest.find('\\') != WideString::npos) continue;
    out->push_back(kv.second.name.substr(kv.second.name.size() - rest.size()));
  }
  return true;
}

void RegistryReset() { g_Keys.clear(); }

static std::string Hex(const std::string &s) {
  static const char *d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) out += {d[c >> 4], d[c & 15]};
  return out;
}

static bool Unhex(const std::string &s, std::string *out) {
  if (s.size() % 2) return false;
  out->clear();
  for (size_t i = 0; i < s.size(); i += 2) {
    char *end;
    std::string b = s.substr(i, 2);
    long v = strtol(b.c_str(), &end, 16);
    if (*end) return false;
    out->push_back((char)v);
  }
  return true;
}

// One line a value: hex(key path) TAB hex(value name) TAB type TAB hex(data).
bool RegistrySave(const char *path) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  for (auto &kv : g_Keys) {
    std::string key = WideToUtf8(kv.second.name);
    if (kv.second.values.empty()) f << Hex(key) << "\t\t0\t\n";
    for (auto &v : kv.second.values)
      f << Hex(key) << '\t' << Hex(WideToUtf8(v.second.name)) << '\t' << v.second.type << '\t'
        << Hex(v.second.data) << '\n';
  }
  return (bool)f;
}

bool RegistryLoad(const char *path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  g_Keys.clear();
  std::string line;
  while (std::getline(f, line)) {
    std::stringstream ss(line);
    std::string hk, hn, type, hd, key, name, data;
    std::getline(ss, hk, '\t');
    std::getline(ss, hn, '\t');
    std::getline(ss, type, '\t');
    std::getline(ss, hd, '\t');
    if (!Unhex(hk, &key) || !Unhex(hn, &name) || !Unhex(hd, &data)) return false;
    WideString wkey = Utf8ToWide(key);
    RegKey *k = FindKey(wkey.c_str(), true);
    if (type == "0") continue;
    WideString wname = Utf8ToWide(name);
    RegValue &v = k->values[Fold(wname.c_str())];
    v.name = wname;
    v.type = (uint32_t)atoi(type.c_str());
    v.data = data;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Clock, random, folders

void NativeLocalNow(LocalTime *out) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  localtime_r(&ts.tv_sec, &tm);
  out->wYear = tm.tm_year + 1900;
  out->wMonth = tm.tm_mon + 1;
  out->wDay = tm.tm_mday;
  out->wHour = tm.tm_hour;
  out->wMinute = tm.tm_min;
  out->wSecond = tm.tm_sec;
  out->wMilliseconds = (int)(ts.tv_nsec / 1000000);
}

uint32_t NativeTicks() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint32_t)((uint64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

uint32_t NativeRandom() {
  static std::random_device rd;
  return rd();
}

void NativeSleep(uint32_t ms) {
  struct timespec ts = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

WideString TempFolder() {
  const char *t = getenv("TMPDIR");
  std::string s = t && *t ? t : "/tmp";
  if (s.back() != '/') s += '/';
  return Utf8ToWide(s);
}

WideString ProgramFile() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return WideString();
  return Utf8ToWide(std::string(buf, (size_t)n));
}

uint32_t ProcessId() { return (uint32_t)getpid(); }
