// cenotify.exe, the layer's notification runner: it plays the part of the
// handheld's notification system. It waits for the earliest entry of the
// user-notification database (ce_notify.h) and, at that entry's moment,
// starts the entry's program with its arguments and takes the entry away.
//
// It sleeps on the store's change event (signalled by every process that adds
// or clears an entry) and on its stop event, with a timeout to the next
// moment; it never polls. One instance runs (a named mutex); a second one ends
// at once. A damaged entry is skipped with a line in the log.
//
//   cenotify.exe          run (or end at once when one runs already)
//   cenotify.exe --stop   ask the running one to stop and wait for it
#include <windows.h>

#include <cstdio>
#include <set>
#include <string>

#include "platform/ce/ce_notify.h"

namespace {

// Longest sleep without looking at the clock again, so that a change of
// the system clock is noticed within a minute.
constexpr DWORD kMaxWaitMs = 60000;

std::string Utf8(const std::wstring &w) {
  if (w.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), (int)w.size(), nullptr, 0, nullptr, nullptr);
  std::string s(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.c_str(), (int)w.size(), s.data(), n, nullptr, nullptr);
  return s;
}

std::string TimeText(const SYSTEMTIME &t) {
  char buf[40];
  snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
           t.wSecond, t.wMilliseconds);
  return buf;
}

// One line, prefixed with the local time, appended to the log.
void Log(const std::string &line) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  std::string text = TimeText(now) + " " + line + "\r\n";
  HANDLE f = CreateFileW(CeNotificationRunnerLog().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written;
  WriteFile(f, text.data(), (DWORD)text.size(), &written, nullptr);
  CloseHandle(f);
}

std::string EntryName(DWORD handle) {
  char buf[16];
  snprintf(buf, sizeof buf, "%08X", (unsigned)handle);
  return buf;
}

// Starts the entry's program as the handheld would: its own path as the
// first word of the command line, then the arguments. False when the entry
// could not be taken (cleared meanwhile, or the store refused the change).
bool Fire(const CeNotificationEntry &e) {
  if (!CeTakeFiredNotification(e.dwHandle)) return false;
  std::wstring line = L"\"" + e.szApplication + L"\"";
  if (!e.szArguments.empty()) line += L" " + e.szArguments;
  std::wstring folder = e.szApplication.substr(0, e.szApplication.find_last_of(L"\\/") + 1);
  STARTUPINFOW si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  std::string what = "\"" + Utf8(e.szApplication) + "\" " + Utf8(e.szArguments) + " (entry " +
                     EntryName(e.dwHandle) + ", due " + TimeText(e.stStart) + ")";
  if (CreateProcessW(e.szApplication.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                     folder.empty() ? nullptr : folder.c_str(), &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    Log("started " + what);
  } else {
    Log("cannot start " + what + ": error " + std::to_string(GetLastError()));
  }
  return true;
}

int Run() {
  HANDLE instance = CreateMutexW(nullptr, TRUE, kCeRunnerMutex);
  if (!instance) return 1;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(instance);
    return 0;
  }
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, kCeRunnerStopEvent);
  HANDLE changed = CeOpenNotificationChangeEvent();
  if (!stop || !changed) {
    Log("cannot create the runner's events: error " + std::to_string(GetLastError()));
    return 1;
  }
  ResetEvent(stop);
  Log("runner started");
  std::set<DWORD> skipped;  // damaged or stuck entries, already in the log
  for (;;) {
    const CeNotificationEntry *next = nullptr;
    std::vector<CeNotificationEntry> entries = CeListNotificationEntries();
    for (const CeNotificationEntry &e : entries) {
      if (!e.szProblem.empty() && skipped.insert(e.dwHandle).second)
        Log("skipped entry " + EntryName(e.dwHandle) + ": " + Utf8(e.szProblem));
      if (skipped.count(e.dwHandle)) continue;
      if (e.dwStatus & CNS_SIGNALLED) continue;
      if (!next || e.qwStart < next->qwStart) next = &e;
    }
    DWORD wait = INFINITE;
    if (next) {
      ULONGLONG now = CeLocalNowTicks();
      if (next->qwStart <= now) {
        // An entry that cannot be taken would fire again at once, forever.
        if (!Fire(*next) && skipped.insert(next->dwHandle).second)
          Log("skipped entry " + EntryName(next->dwHandle) + ": cannot be removed");
        continue;
      }
      ULONGLONG ms = (next->qwStart - now + 9999) / 10000;  // rounded up: never early
      wait = ms < kMaxWaitMs ? (DWORD)ms : kMaxWaitMs;
    }
    HANDLE objects[2] = {stop, changed};
    if (WaitForMultipleObjects(2, objects, FALSE, wait) == WAIT_OBJECT_0) break;
  }
  Log("runner stopped");
  CloseHandle(changed);
  CloseHandle(stop);
  ReleaseMutex(instance);
  CloseHandle(instance);
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR cmdLine, int) {
  if (cmdLine && wcscmp(cmdLine, L"--stop") == 0) return CeStopNotificationRunner(30000) ? 0 : 1;
  return Run();
}
