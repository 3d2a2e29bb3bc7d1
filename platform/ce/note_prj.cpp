// Note_prj.dll: the storage-card enumeration of our layer (see ce_storage.h).
// FindFirstFlashCard (ordinal 7) returns a real find handle over the first
// listed card folder that exists; FindNextFlashCard (ordinal 8) moves on to
// the next one. The handle stays the first search's, so the caller closes
// it with FindClose; the position of each search is kept here by handle.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/ce/ce_storage.h"

namespace {

struct CardSearch {
  HANDLE hFind;                       // the handle the caller holds
  std::vector<std::wstring> Folders;  // the list as it was when the search began
  size_t iNext;                       // the next folder to look at
};
// A handle value that the system hands out again replaces its old entry;
// only the latest searches are kept.
constexpr size_t kMaxSearches = 16;
std::vector<CardSearch> g_Searches;
SRWLOCK g_Lock = SRWLOCK_INIT;

// The find record of the card folder, when it exists as a folder.
bool FindCard(const std::wstring &folder, WIN32_FIND_DATAW *data, HANDLE *keep) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(folder.c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return false;
  if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    FindClose(h);
    return false;
  }
  *data = fd;
  if (keep)
    *keep = h;
  else
    FindClose(h);
  return true;
}

}  // namespace

extern "C" HANDLE WINAPI FindFirstFlashCard(WIN32_FIND_DATAW *data) {
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  CardSearch s;
  s.Folders = StorageCardFolders();
  for (s.iNext = 0; s.iNext < s.Folders.size(); s.iNext++) {
    HANDLE h = INVALID_HANDLE_VALUE;
    if (!FindCard(s.Folders[s.iNext], data, &h)) continue;
    s.hFind = h;
    s.iNext++;
    AcquireSRWLockExclusive(&g_Lock);
    for (size_t i = 0; i < g_Searches.size(); i++)
      if (g_Searches[i].hFind == h) g_Searches.erase(g_Searches.begin() + (long)i--);
    if (g_Searches.size() >= kMaxSearches) g_Searches.erase(g_Searches.begin());
    g_Searches.push_back(s);
    ReleaseSRWLockExclusive(&g_Lock);
    return h;
  }
  SetLastError(ERROR_NO_MORE_FILES);
  return INVALID_HANDLE_VALUE;
}

extern "C" BOOL WINAPI FindNextFlashCard(HANDLE search, WIN32_FIND_DATAW *data) {
  AcquireSRWLockExclusive(&g_Lock);
  BOOL found = FALSE;
  DWORD error = ERROR_INVALID_HANDLE;
  for (CardSearch &s : g_Searches) {
    if (s.hFind != search) continue;
    error = ERROR_NO_MORE_FILES;
    while (data && !found && s.iNext < s.Folders.size()) found = FindCard(s.Folders[s.iNext++], data, nullptr);
    break;
  }
  ReleaseSRWLockExclusive(&g_Lock);
  if (!found) SetLastError(error);
  return found;
}
