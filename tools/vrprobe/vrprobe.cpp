// vrprobe.exe: what the run command asks of a started program, from outside
// it, on the Wine desktop the program runs in.
//
//   vrprobe [--desktop NAME] wait [--timeout SECONDS]
//       waits until the main window (class "VELMORIN", title "Velmorin")
//       exists, is visible and enabled, its process waits for input and no
//       other window of that process stands over it (a message box), and
//       the same holds a second later. Exit 0 then; 1 when the time ran out
//       or a message box stays over the main window (its text is printed).
//   vrprobe [--desktop NAME] close [--timeout SECONDS]
//       closes the program as its Exit command does (so that it saves its
//       settings) and waits for its process to end. Exit 0 when it ended or
//       none ran; 1 when it did not end in time; 3 when a message box stands
//       over the main window (nothing is sent then). Bad usage exits with 2.
//
// Without --desktop the probe looks at the desktop it was started on; the
// run command starts the program on a virtual desktop of its own.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "res/resource.h"
#include "sync/app_link.h"

namespace {

constexpr DWORD kPollMs = 100;
constexpr DWORD kSettleMs = 1000;      // the ready state must last this long
constexpr DWORD kBoxPatienceMs = 3000; // a message box that stays this long is the answer

struct Screen {
  HWND hMain = nullptr;
  DWORD dwPid = 0;
  bool bVisible = false;
  bool bEnabled = false;
  HWND hBox = nullptr;   // another visible top-level window of the program
  std::wstring szBox;    // its caption and texts
};

BOOL CALLBACK CollectText(HWND hwnd, LPARAM lParam) {
  std::wstring *out = (std::wstring *)lParam;
  wchar_t cls[32] = {};
  GetClassNameW(hwnd, cls, 32);
  if (_wcsicmp(cls, L"Static") != 0 || !IsWindowVisible(hwnd)) return TRUE;
  wchar_t text[512] = {};
  if (GetWindowTextW(hwnd, text, 512) > 0) {
    if (!out->empty()) *out += L" / ";
    *out += text;
  }
  return TRUE;
}

BOOL CALLBACK FindBox(HWND hwnd, LPARAM lParam) {
  Screen *s = (Screen *)lParam;
  if (hwnd == s->hMain || !IsWindowVisible(hwnd)) return TRUE;
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != s->dwPid) return TRUE;
  s->hBox = hwnd;
  wchar_t caption[256] = {};
  GetWindowTextW(hwnd, caption, 256);
  s->szBox = caption[0] ? std::wstring(L"\"") + caption + L"\" " : std::wstring();
  std::wstring texts;
  EnumChildWindows(hwnd, CollectText, (LPARAM)&texts);
  s->szBox += texts;
  return FALSE;
}

Screen Look() {
  Screen s;
  s.hMain = FindWindowW(APP_WINDOW_CLASS, APP_WINDOW_TITLE);
  if (!s.hMain) return s;
  GetWindowThreadProcessId(s.hMain, &s.dwPid);
  s.bVisible = IsWindowVisible(s.hMain) != FALSE;
  s.bEnabled = IsWindowEnabled(s.hMain) != FALSE;
  EnumWindows(FindBox, (LPARAM)&s);
  return s;
}

bool Ready(const Screen &s) { return s.hMain && s.bVisible && s.bEnabled && !s.hBox; }

std::string Describe(const Screen &s) {
  if (!s.hMain) return "no main window";
  if (s.hBox) {
    int n = WideCharToMultiByte(CP_UTF8, 0, s.szBox.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string text(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, s.szBox.c_str(), -1, &text[0], n, nullptr, nullptr);
    for (char &c : text)
      if (c == '\r' || c == '\n') c = ' ';
    return "a message box stands over it: " + text;
  }
  if (!s.bVisible) return "the main window is hidden";
  if (!s.bEnabled) return "the main window is disabled";
  return "the main window is ready";
}

// Waits for the process of the main window to wait for input; false when it
// did not within `ms`.
bool WaitIdle(DWORD pid, DWORD ms) {
  HANDLE p = OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, pid);
  if (!p) return false;
  DWORD r = WaitForInputIdle(p, ms);
  CloseHandle(p);
  return r == 0;
}

int Wait(DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  auto left = [&]() -> DWORD {
    DWORD spent = GetTickCount() - start;
    return spent >= timeoutMs ? 0 : timeoutMs - spent;
  };
  Screen s;
  DWORD boxSince = 0;
  while (left() > 0) {
    s = Look();
    if (s.hBox) {
      if (!boxSince) boxSince = GetTickCount();
      if (GetTickCount() - boxSince >= kBoxPatienceMs) break;
    } else {
      boxSince = 0;
    }
    if (Ready(s) && WaitIdle(s.dwPid, left())) {
      Sleep(kSettleMs < left() ? kSettleMs : left());
      s = Look();
      if (Ready(s)) {
        printf("%s\n", Describe(s).c_str());
        return 0;
      }
    }
    Sleep(kPollMs);
  }
  fprintf(stderr, "vrprobe: the main window did not appear: %s\n", Describe(s).c_str());
  return 1;
}

int Close(DWORD timeoutMs) {
  Screen s = Look();
  if (!s.hMain) return 0;
  if (s.hBox) {
    fprintf(stderr, "vrprobe: not closed: %s\n", Describe(s).c_str());
    return 3;
  }
  HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, s.dwPid);
  PostMessageW(s.hMain, WM_COMMAND, MAKEWPARAM(IDM_EXIT, 0), 0);
  bool ended;
  if (p) {
    ended = WaitForSingleObject(p, timeoutMs) == WAIT_OBJECT_0;
    CloseHandle(p);
  } else {
    // Without a handle: the window's going is the sign.
    DWORD start = GetTickCount();
    while (FindWindowW(APP_WINDOW_CLASS, APP_WINDOW_TITLE) && GetTickCount() - start < timeoutMs) Sleep(kPollMs);
    ended = !FindWindowW(APP_WINDOW_CLASS, APP_WINDOW_TITLE);
  }
  if (!ended) fprintf(stderr, "vrprobe: the program did not end within %lu s\n", timeoutMs / 1000);
  return ended ? 0 : 1;
}

int Usage() {
  fprintf(stderr,
          "usage: vrprobe [--desktop NAME] wait [--timeout SECONDS]\n"
          "       vrprobe [--desktop NAME] close [--timeout SECONDS]\n");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
  const wchar_t *desktop = nullptr;
  const wchar_t *command = nullptr;
  DWORD timeoutMs = 60000;
  for (int i = 1; i < argc; i++) {
    std::wstring a = argv[i];
    if (a == L"--desktop" && i + 1 < argc) {
      desktop = argv[++i];
    } else if (a == L"--timeout" && i + 1 < argc) {
      long seconds = wcstol(argv[++i], nullptr, 10);
      if (seconds <= 0) return Usage();
      timeoutMs = (DWORD)seconds * 1000;
    } else if (!command && (a == L"wait" || a == L"close")) {
      command = argv[i];
    } else {
      return Usage();
    }
  }
  if (!command) return Usage();
  const bool wait = wcscmp(command, L"wait") == 0;
  if (desktop) {
    // Windows are looked up on the thread's desktop: take the program's,
    // which Wine's explorer may still be making while the probe waits.
    const DWORD start = GetTickCount();
    HDESK d;
    while (!(d = OpenDesktopW(desktop, 0, FALSE, GENERIC_ALL)) && wait && GetTickCount() - start < timeoutMs)
      Sleep(kPollMs);
    if (!d || !SetThreadDesktop(d)) {
      fprintf(stderr, "vrprobe: cannot open the desktop %ls\n", desktop);
      return wait ? 1 : 0;
    }
    DWORD spent = GetTickCount() - start;
    timeoutMs = spent < timeoutMs ? timeoutMs - spent : 1;
  }
  return wait ? Wait(timeoutMs) : Close(timeoutMs);
}
