// `vrdesk sync FOLDER`: the two-way synchronisation between the handheld's
// tree, reached through one of the two libraries, and a folder of the PC.
// The plan comes from folder_plan.h; this half reads the folder, talks to
// the handheld and carries the plan out. Windows only.
#pragma once

#include <string>
#include <vector>

struct FolderSyncResult {
  bool ok = false;
  std::vector<std::string> lines;  // what happened, for the user
};

// `library` is "rapi" or "sp". The folder is created when missing.
FolderSyncResult SyncFolder(const std::wstring &folder, const std::string &library);
