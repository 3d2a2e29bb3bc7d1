// The in-memory file system, for fuzzing and failure tests: whole files held
// as byte strings under their full path. Portable.
#include <map>
#include <memory>
#include <set>
#include <vector>
#include <cstring>
#include <algorithm>

#include "platform/platform.h"

namespace {

struct MemFile {
  std::shared_ptr<std::string> data;
  bool bWritable;
};

std::map<WideString, std::shared_ptr<std::string>> g_Files;
std::set<WideString> g_Folders;
uint64_t g_SizeLimit = 0;

MemFile *M(FileHandle f) { return reinterpret_cast<MemFile *>(f); }

FileHandle MemOpen(const WideChar *path, FileMode mode) {
  auto it = g_Files.find(path);
  if (mode == FileMode::OpenExisting || mode == FileMode::OpenRead) {
    if (it == g_Files.end()) return nullptr;
    return reinterpret_cast<FileHandle>(new MemFile{it->second, mode != FileMode::OpenRead});
  }
  if (mode == FileMode::OpenAlways && it != g_Files.end())
    return reinterpret_cast<FileHandle>(new MemFile{it->second, true});
  auto data = std::make_shared<std::string>();
  if (it != g_Files.end()) {
    it->second->clear();
    data = it->second;
  } else {
    g_Files[path] = data;
  }
  return reinterpret_cast<FileHandle>(new MemFile{data, true});
}

struct MemLock;
void DropLocksOf(FileHandle f);
void MemClose(FileHandle f) {
  DropLocksOf(f);
  delete M(f);
}

int64_t MemRead(FileHandle f, uint64_t off, void *buf, uint32_t len) {
  const std::string &d = *M(f)->data;
  if (off >= d.size()) return 0;
  uint64_t n = std::min<uint64_t>(len, d.size() - off);
  memcpy(buf, d.data() + off, n);
  return (int64_t)n;
}

int64_t MemWrite(FileHandle f, uint64_t off, const void *buf, uint32_t len) {
  if (!M(f)->bWritable) return -1;
  std::string &d = *M(f)->data;
  if (g_SizeLimit && off + len > g_SizeLimit) return -1;
  if (off + len > d.size()) d.resize(off + len, '\0');
  memcpy(&d[off], buf, len);
  return len;
}

int64_t MemSize(FileHandle f) { return (int64_t)M(f)->data->size(); }

bool MemTruncate(FileHandle f, uint64_t size) {
  if (!M(f)->bWritable || (g_SizeLimit && size > g_SizeLimit)) return false;
  M(f)->data->resize(size, '\0');
  return true;
}

bool IsFolderPath(const WideString &p) {
  if (g_Folders.count(p)) return true;
  WideString prefix = p;
  if (prefix.empty() || prefix.back() != kPathSep) prefix.push_back(kPathSep);
  auto it = g_Files.lower_bound(prefix);
  return it != g_Files.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

bool MemExists(const WideChar *path) { return g_Files.count(path) || IsFolderPath(path); }

bool MemDelete(const WideChar *path) { return g_Files.erase(path) > 0; }

bool MemMove(const WideChar *from, const WideChar *to) {
  auto it = g_Files.find(from);
  if (it == g_Files.end() || g_Files.count(to)) return false;
  auto data = it->second;
  g_Files.erase(it);
  g_Files[to] = data;
  return true;
}

bool MemCopy(const WideChar *from, const WideChar *to, bool bFailIfExists) {
  auto it = g_Files.find(from);
  if (it == g_Files.end()) return false;
  auto dst = g_Files.find(to);
  if (dst != g_Files.end()) {
    if (bFailIfExists) return false;
    *dst->second = *it->second;
  } else {
    g_Files[to] = std::make_shared<std::string>(*it->second);
  }
  return true;
}

bool MemMakeFolder(const WideChar *path) {
  WideString p = path;
  while (!p.empty() && p.back() == kPathSep) p.pop_back();
  return g_Folders.insert(p).second;
}

bool MemRemoveFolder(const WideChar *path) {
  WideString p = path;
  while (!p.empty() && p.back() == kPathSep) p.pop_back();
  return g_Folders.erase(p) > 0;
}

bool MemList(const WideChar *path, std::vector<FolderEntry> *out) {
  out->clear();
  WideString prefix = path;
  if (prefix.empty() || prefix.back() != kPathSep) prefix.push_back(kPathSep);
  std::set<WideString> seenFolders;
  for (auto it = g_Files.lower_bound(prefix);
       it != g_Files.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
    WideString rest = it->first.substr(prefix.size());
    size_t sep = rest.find(kPathSep);
    if (sep == WideString::npos)
      out->push_back({rest, false, it->second->size()});
    else if (seenFolders.insert(rest.substr(0, sep)).second)
      out->push_back({rest.substr(0, sep), true, 0});
  }
  return true;
}

// The file's bytes themselves: stores land in the file as another handle
// reads it. Resizing the file while it is mapped would move them, which the
// interface forbids.
uint8_t *MemMapShared(FileHandle f, uint64_t size) {
  std::string &d = *M(f)->data;
  return size <= d.size() ? (uint8_t *)&d[0] : nullptr;
}

void MemUnmapShared(uint8_t *, uint64_t) {}

// Locks by the file's bytes they cover and the handle that holds them.
struct MemLock {
  const std::string *file;
  uint64_t off, len;
  FileHandle owner;
};
std::vector<MemLock> g_Locks;

bool Overlap(const MemLock &l, const std::string *file, uint64_t off, uint64_t len) {
  return l.file == file && l.off < off + len && off < l.off + l.len;
}

bool MemTryLock(FileHandle f, uint64_t off, uint64_t len) {
  const std::string *file = M(f)->data.get();
  for (const MemLock &l : g_Locks)
    if (Overlap(l, file, off, len)) return false;
  g_Locks.push_back(MemLock{file, off, len, f});
  return true;
}

void MemUnlock(FileHandle f, uint64_t off, uint64_t len) {
  for (size_t i = 0; i < g_Locks.size(); i++)
    if (g_Locks[i].owner == f && g_Locks[i].off == off && g_Locks[i].len == len) {
      g_Locks.erase(g_Locks.begin() + (ptrdiff_t)i);
      return;
    }
}

void DropLocksOf(FileHandle f) {
  for (size_t i = g_Locks.size(); i-- > 0;)
    if (g_Locks[i].owner == f) g_Locks.erase(g_Locks.begin() + (ptrdiff_t)i);
}

const FileSystemOps kMemOps = {MemOpen,   MemClose, MemRead,       MemWrite,        MemSize,
                               MemTruncate, MemExists, MemDelete, MemMove, MemCopy,
                               MemMakeFolder, MemRemoveFolder, MemList, nullptr, nullptr,
                               MemMapShared, MemUnmapShared, MemTryLock, MemUnlock, nullptr, nullptr};

}  // namespace

const FileSystemOps *MemoryFileSystem() { return &kMemOps; }

void MemFsReset() {
  g_Files.clear();
  g_Folders.clear();
  g_SizeLimit = 0;
}

void MemFsSetFile(const WideString &path, const std::string &bytes) {
  g_Files[path] = std::make_shared<std::string>(bytes);
}

bool MemFsGetFile(const WideString &path, std::string *bytes) {
  auto it = g_Files.find(path);
  if (it == g_Files.end()) return false;
  *bytes = *it->second;
  return true;
}

void MemFsSetSizeLimit(uint64_t limit) { g_SizeLimit = limit; }
