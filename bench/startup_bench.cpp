// Start-up of the real program at the benchmark size: for each N the
// benchmark database (bench_db) of N records is kept under
// build/bench-data/startup-N/ (built once, reused while sound), then
// velmorin.exe is started as a separate process with "DbPath" naming that
// folder, and the wall time is taken from CreateProcess to
//
//  - window: the main window (class "VELMORIN") of that process is visible;
//  - items:  its item list (the SysListView32 child) reports items;
//  - painted: the list and the main window have no region left to paint,
//    seen after a message round trip through the program's thread.
//
// Three starts per N, each closed through WM_CLOSE and waited for; the
// second and third find the database in the system's file cache. The
// program runs from a copy of the build tree's program folder (without the
// notification runner, which a user's session already has running, and so
// that its history file stays out of the build tree), and every registry
// key it may write is put back as it was after each start and at the end.
//
// Figures are printed; nothing fails on a time. Run it from the repository
// root with the tests' Wine runner and a display, e.g.
//   cmake/wine-run.sh build/win64/bench/startup_bench.exe [N ...]
// (default N = 100000 1000000).
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_db.h"
#include "bench/registry_snapshot.h"
#include "platform/ce/ce_shell.h"
#include "platform/platform.h"
#include "store/notedb.h"
#include "sync/partner.h"

namespace {

const DWORD kStartTimeoutMs = 600000;

struct StartTimes {
  double window = 0, items = 0, painted = 0;
  int itemCount = 0;
  bool ok = false;
  std::string failure;
};

WideString FullPath(const WideString &path) {
  wchar_t buf[MAX_PATH];
  DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, buf, nullptr);
  return n && n < MAX_PATH ? WideString(buf) : path;
}

// The build tree's program folder: ..\velmorin\ beside our own folder.
WideString ProgramFolder() {
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  WideString path(self, n);
  path.resize(path.find_last_of(L"\\/"));
  path.resize(path.find_last_of(L"\\/") + 1);
  return path + L"velmorin\\";
}

bool CopyFolder(const WideString &from, const WideString &to) {
  FolderCreate(to.substr(0, to.size() - 1).c_str());
  std::vector<FolderEntry> entries;
  if (!FolderList(from.substr(0, from.size() - 1).c_str(), &entries)) return false;
  for (const FolderEntry &e : entries) {
    if (e.bFolder) {
      if (!CopyFolder(from + e.szName + L"\\", to + e.szName + L"\\")) return false;
    } else if (_wcsicmp(e.szName.c_str(), L"cenotify.exe") != 0) {
      if (!FileCopy((from + e.szName).c_str(), (to + e.szName).c_str(), false)) return false;
    }
  }
  return true;
}

struct Found {
  DWORD pid;
  const wchar_t *cls;
  HWND hwnd;
};

BOOL CALLBACK FindTopOfProcess(HWND w, LPARAM lp) {
  Found *f = (Found *)lp;
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  wchar_t cls[64] = L"";
  GetClassNameW(w, cls, 64);
  if (pid == f->pid && wcscmp(cls, f->cls) == 0 && IsWindowVisible(w)) f->hwnd = w;
  return f->hwnd == nullptr;
}

BOOL CALLBACK FindChildOfClass(HWND w, LPARAM lp) {
  Found *f = (Found *)lp;
  wchar_t cls[64] = L"";
  GetClassNameW(w, cls, 64);
  if (wcscmp(cls, f->cls) == 0 && IsWindowVisible(w)) f->hwnd = w;
  return f->hwnd == nullptr;
}

HWND TopWindow(DWORD pid, const wchar_t *cls) {
  Found f{pid, cls, nullptr};
  EnumWindows(FindTopOfProcess, (LPARAM)&f);
  return f.hwnd;
}

// A dialog of the program that waits for the user: any but the progress
// window (the one with a progress bar), which opening a database shows.
BOOL CALLBACK FindQuestion(HWND w, LPARAM lp) {
  Found *f = (Found *)lp;
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  wchar_t cls[64] = L"";
  GetClassNameW(w, cls, 64);
  if (pid == f->pid && wcscmp(cls, L"#32770") == 0 && IsWindowVisible(w) &&
      !FindWindowExW(w, nullptr, PROGRESS_CLASSW, nullptr))
    f->hwnd = w;
  return f->hwnd == nullptr;
}

HWND QuestionBox(DWORD pid) {
  Found f{pid, nullptr, nullptr};
  EnumWindows(FindQuestion, (LPARAM)&f);
  return f.hwnd;
}

// The text of a message box the program shows instead of its list.
std::string DialogText(HWND dlg) {
  std::string text;
  for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    wchar_t buf[512] = L"";
    GetWindowTextW(c, buf, 512);
    if (*buf) text += (text.empty() ? "" : " | ") + WideToUtf8(buf, wcslen(buf));
  }
  return text;
}

double Since(const LARGE_INTEGER &t0) {
  LARGE_INTEGER now, freq;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&freq);
  return (double)(now.QuadPart - t0.QuadPart) / (double)freq.QuadPart;
}

// One start of the program in `home` on the database in `dbFolder`, timed
// until its list is painted, then closed and waited for.
StartTimes StartOnce(const WideString &home, const WideString &dbFolder) {
  StartTimes t;
  RegistrySetString(REG_KEY_VELMORIN, REG_DB_PATH, dbFolder.c_str());
  RegistrySetDword(CE_LAYER_KEY, L"Landscape", 0);
  FileDelete((home + L"history.dat").c_str());
  WideString exe = home + L"velmorin.exe";
  WideString line = L"\"" + exe + L"\"";
  STARTUPINFOW si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  LARGE_INTEGER t0;
  QueryPerformanceCounter(&t0);
  if (!CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, home.c_str(), &si, &pi)) {
    t.failure = "CreateProcess failed (" + std::to_string(GetLastError()) + ")";
    return t;
  }
  HWND main = nullptr, list = nullptr;
  while (Since(t0) * 1000 < kStartTimeoutMs) {
    if (WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) {
      t.failure = "the program ended before its list was shown";
      break;
    }
    if (HWND box = QuestionBox(pi.dwProcessId)) {
      t.failure = "the program showed a message: " + DialogText(box);
      break;
    }
    if (!main) {
      main = TopWindow(pi.dwProcessId, L"VELMORIN");
      if (main) t.window = Since(t0);
    }
    if (main && !list) {
      Found f{0, L"SysListView32", nullptr};
      EnumChildWindows(main, FindChildOfClass, (LPARAM)&f);
      list = f.hwnd;
    }
    if (list && !t.itemCount) {
      DWORD_PTR count = 0;
      if (SendMessageTimeoutW(list, LVM_GETITEMCOUNT, 0, 0, SMTO_NORMAL, 5000, &count) && count > 0) {
        t.itemCount = (int)count;
        t.items = Since(t0);
      }
    }
    if (t.itemCount) {
      // The round trip lets the thread reach its queue; painting comes
      // once nothing else is queued, so the update regions tell.
      DWORD_PTR r;
      SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &r);
      if (!GetUpdateRect(list, nullptr, FALSE) && !GetUpdateRect(main, nullptr, FALSE)) {
        t.painted = Since(t0);
        t.ok = true;
        break;
      }
    }
    Sleep(1);
  }
  if (!t.ok && t.failure.empty()) {
    t.failure = std::string("no painted list within the time limit (main window ") + (main ? "shown" : "missing") +
                ", item list " + (list ? "found" : "missing") + ", " + std::to_string(t.itemCount) + " items";
    if (list) t.failure += std::string(", list left to paint: ") + (GetUpdateRect(list, nullptr, FALSE) ? "yes" : "no");
    if (main) t.failure += std::string(", main window left to paint: ") + (GetUpdateRect(main, nullptr, FALSE) ? "yes" : "no");
    t.failure += ")";
  }
  // Closed as a user closes it, so that it saves and ends normally.
  if (main) PostMessageW(main, WM_CLOSE, 0, 0);
  if (HWND box = QuestionBox(pi.dwProcessId)) PostMessageW(box, WM_COMMAND, IDOK, 0);
  if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) {
    TerminateProcess(pi.hProcess, 9);
    WaitForSingleObject(pi.hProcess, 10000);
    if (t.ok) t.failure = "the program did not end when closed";
    t.ok = false;
  }
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return t;
}

std::string Ms(double s) {
  char buf[32];
  snprintf(buf, sizeof buf, "%.0f ms", s * 1e3);
  return buf;
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
  std::vector<uint32_t> sizes;
  for (int i = 1; i < argc; i++) sizes.push_back((uint32_t)_wtoi(argv[i]));
  if (sizes.empty()) sizes = {100000, 1000000};
  // Every key the program or our own opens may write, as it stands now.
  RegistrySnapshot registry({L"SOFTWARE\\Orlenvik", REG_KEY_PARTNERS});
  g_StoreHost.bWriteRegistry = false;
  g_StoreHost.bShowProgress = false;

  WideString program = ProgramFolder();
  WideString home = BenchFolder("startup-home");
  if (!PathExists((program + L"velmorin.exe").c_str()) || !CopyFolder(program, home)) {
    fprintf(stderr, "cannot copy the program from %ls (build the target velmorin)\n", program.c_str());
    return 1;
  }
  home = FullPath(home);
  printf("start-up of velmorin.exe (a copy of %ls in %ls)\n"
         "wall time from CreateProcess to: the main window shown, items in its list, the list painted\n",
         program.c_str(), home.c_str());
  int status = 0;
  for (uint32_t n : sizes) {
    BenchDbShape shape;
    shape.dwRecords = n;
    KeptDatabase kept;
    if (!KeepBenchDatabase(("startup-" + std::to_string(n)).c_str(), shape, &kept)) {
      fprintf(stderr, "cannot build the database of %u records\n", n);
      return 1;
    }
    WideString dbFolder = FullPath(kept.folder);
    printf("\n%u records: database %.1f MB in %ls (%s)\n", n, kept.qwBytes / 1e6, dbFolder.c_str(),
           kept.bReused ? "kept from an earlier run" : ("built in " + std::to_string((int)kept.buildSeconds) + " s").c_str());
    printf("%-28s %10s %10s %10s %8s\n", "start", "window", "items", "painted", "items");
    double best = 1e30;
    for (int run = 1; run <= 3; run++) {
      StartTimes t = StartOnce(home, dbFolder);
      registry.Restore();
      const char *label = run == 1 ? "1 (first)" : run == 2 ? "2 (second, warm cache)" : "3";
      if (!t.ok) {
        printf("%-28s failed: %s\n", label, t.failure.c_str());
        status = 1;
        continue;
      }
      best = std::min(best, t.painted);
      printf("%-28s %10s %10s %10s %8d\n", label, Ms(t.window).c_str(), Ms(t.items).c_str(), Ms(t.painted).c_str(),
             t.itemCount);
      fflush(stdout);
    }
    if (best < 1e30) printf("%-28s %10s %10s %10s\n", "best", "", "", Ms(best).c_str());
    fflush(stdout);
  }
  return status;
}
