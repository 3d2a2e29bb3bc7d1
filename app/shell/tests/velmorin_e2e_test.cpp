// velmorin.exe itself, run under Wine from a home folder of its own: start
// words forwarded to a running instance without a second window, the
// "SyncProc" handshake value at start and exit, the exchange files deleted at
// exit, and Ctrl+Q closing the program.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tests/support/testdir.h"

namespace {

const wchar_t kKey[] = L"SOFTWARE\\Orlenvik\\Velmorin";

uint32_t SyncProc() {
  uint32_t v = 0xFFFF;
  RegistryGetDword(kKey, L"SyncProc", &v);
  return v;
}

struct Program {
  PROCESS_INFORMATION pi = {};
  bool Start(const std::wstring &exe, const std::wstring &args) {
    std::wstring line = L"\"" + exe + L"\"" + (args.empty() ? L"" : L" " + args);
    STARTUPINFOW si = {sizeof si};
    return CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != 0;
  }
  // Exit code, or -1 when it did not end within `ms`.
  int Wait(DWORD ms) {
    if (WaitForSingleObject(pi.hProcess, ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    return (int)code;
  }
  ~Program() {
    if (pi.hProcess) {
      if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 9);
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    }
  }
};

HWND WaitForMainWindow(DWORD ms) {
  DWORD end = GetTickCount() + ms;
  while ((int)(end - GetTickCount()) > 0) {
    HWND w = FindWindowW(L"VELMORIN", L"Velmorin");
    if (w) return w;
    Sleep(50);
  }
  return nullptr;
}

int CountMainWindows() {
  int n = 0;
  for (HWND w = FindWindowExW(nullptr, nullptr, L"VELMORIN", nullptr); w; w = FindWindowExW(nullptr, w, L"VELMORIN", nullptr))
    n++;
  return n;
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    RegistryDeleteKey(kKey);
    exe = dir.Path() + L"velmorin.exe";
    ASSERT_TRUE(CopyFileW(VELMORIN_EXE, exe.c_str(), FALSE)) << "cannot copy " << GetLastError();
    ASSERT_EQ(CountMainWindows(), 0) << "a main window is left from elsewhere";
  }
  void TearDown() override { RegistryDeleteKey(kKey); }
  TestDir dir;
  std::wstring exe;
};

// A window that stands in for a running instance: it records what is posted
// to it. The program must find it by class and title and only post.
std::vector<UINT> g_Posted;
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg >= 0x8000 && msg < 0xC000) g_Posted.push_back(msg);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST_F(EndToEnd, StartWordsAreForwardedToTheRunningInstance) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = RecordingProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"VELMORIN";
  ASSERT_TRUE(RegisterClassW(&wc));
  HWND running = CreateWindowW(L"VELMORIN", L"Velmorin", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                               wc.hInstance, nullptr);
  ASSERT_TRUE(running);
  struct Case {
    const wchar_t *word;
    UINT message;
  } cases[] = {{L"showreminder", 0x800C}, {L"recalcreminder", 0x800D}, {L"sync", 0x800B}, {L"SYNC", 0}, {L"", 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "word '" << (const char *)WideToUtf8(c.word, wcslen(c.word)).c_str() << "'");
    g_Posted.clear();
    Program second;
    ASSERT_TRUE(second.Start(exe, c.word));
    EXPECT_EQ(second.Wait(15000), 0);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_EQ(g_Posted, c.message ? std::vector<UINT>{c.message} : std::vector<UINT>{});
    EXPECT_EQ(CountMainWindows(), 1);  // ours; no second window
  }
  DestroyWindow(running);
  UnregisterClassW(L"VELMORIN", wc.hInstance);
  // The forwarding instance never touched the registry or made a database.
  EXPECT_FALSE(PathExists((dir.Path() + L"vr_tab.dat").c_str()));
}

TEST_F(EndToEnd, SyncProcIsIdleAtStartAndExitAndExchangeFilesGo) {
  RegistrySetDword(kKey, L"SyncProc", 2);
  Program program;
  ASSERT_TRUE(program.Start(exe, L""));
  HWND main = WaitForMainWindow(20000);
  ASSERT_TRUE(main);
  // The database is made in the program's folder; "SyncProc" is reset last.
  DWORD end = GetTickCount() + 5000;
  while (SyncProc() != 0 && (int)(end - GetTickCount()) > 0) Sleep(50);
  EXPECT_EQ(SyncProc(), 0u);
  EXPECT_TRUE(PathExists((dir.Path() + L"vr_tab.dat").c_str()));

  // A second start with a word reaches this instance and makes no window.
  Program second;
  ASSERT_TRUE(second.Start(exe, L"sync"));
  EXPECT_EQ(second.Wait(15000), 0);
  EXPECT_EQ(CountMainWindows(), 1);

  // The service provider's exchange files, and a handshake in progress.
  WideString temp = TempFolder();
  ASSERT_TRUE(WriteAll(temp + L"vrsp_data.snc", "request"));
  ASSERT_TRUE(WriteAll(temp + L"vrsp_work.snc", "answer"));
  RegistrySetDword(kKey, L"SyncProc", 2);
  PostMessageW(main, 0x8065, 0, 0);  // WM_APP_SYNCRESET
  end = GetTickCount() + 5000;
  while (SyncProc() != 0 && (int)(end - GetTickCount()) > 0) Sleep(50);
  EXPECT_EQ(SyncProc(), 0u);
  RegistrySetDword(kKey, L"SyncProc", 3);

  PostMessageW(main, WM_COMMAND, 1, 0);  // OK: the title bar's button
  EXPECT_EQ(program.Wait(15000), 0);
  EXPECT_EQ(SyncProc(), 0u);
  EXPECT_FALSE(PathExists((temp + L"vrsp_data.snc").c_str()));
  EXPECT_FALSE(PathExists((temp + L"vrsp_work.snc").c_str()));
  EXPECT_EQ(CountMainWindows(), 0);
}

TEST_F(EndToEnd, CtrlQClosesTheProgram) {
  Program program;
  ASSERT_TRUE(program.Start(exe, L""));
  HWND main = WaitForMainWindow(20000);
  ASSERT_TRUE(main);
  Sleep(300);
  SetForegroundWindow(main);
  Sleep(300);
  // The keys go to the item list, which has the focus: the accelerator
  // must still reach the main window.
  GUITHREADINFO gui = {sizeof gui};
  ASSERT_TRUE(GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &gui));
  EXPECT_TRUE(gui.hwndFocus && IsChild(main, gui.hwndFocus));
  INPUT keys[4] = {};
  for (INPUT &k : keys) k.type = INPUT_KEYBOARD;
  keys[0].ki.wVk = VK_CONTROL;
  keys[1].ki.wVk = 'Q';
  keys[2].ki.wVk = 'Q';
  keys[2].ki.dwFlags = KEYEVENTF_KEYUP;
  keys[3].ki.wVk = VK_CONTROL;
  keys[3].ki.dwFlags = KEYEVENTF_KEYUP;
  ASSERT_EQ(SendInput(4, keys, sizeof(INPUT)), 4u);
  EXPECT_EQ(program.Wait(15000), 0);
  EXPECT_EQ(CountMainWindows(), 0);
}

// ---- Single instance across desktops ----
// A window on another desktop of the window station, found by class.
HWND FindOnDesktop(HDESK desk, const wchar_t *cls) {
  struct Search {
    const wchar_t *cls;
    HWND found;
  } s = {cls, nullptr};
  EnumDesktopWindows(
      desk,
      [](HWND w, LPARAM lp) -> BOOL {
        Search *s = (Search *)lp;
        wchar_t c[64] = {0};
        GetClassNameW(w, c, 64);
        if (wcscmp(c, s->cls) == 0) s->found = w;
        return s->found == nullptr;
      },
      (LPARAM)&s);
  return s.found;
}

// The program running on another Wine desktop (as when the run command's
// virtual desktop holds it and the service provider starts it again from
// elsewhere): a second start finds no window on its own desktop, yet makes
// none and never opens the database; the word still reaches the instance.
TEST_F(EndToEnd, AnInstanceOnAnotherDesktopKeepsASecondAway) {
  HDESK other = CreateDesktopW(L"VelmorinOther", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
  ASSERT_TRUE(other);
  {
    Program first;
    std::wstring line = L"\"" + exe + L"\"";
    STARTUPINFOW si = {sizeof si};
    si.lpDesktop = (LPWSTR)L"VelmorinOther";
    ASSERT_TRUE(CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &first.pi));
    HWND main = nullptr;
    for (int i = 0; i < 400 && !main; i++, Sleep(50)) main = FindOnDesktop(other, L"VELMORIN");
    ASSERT_TRUE(main);
    EXPECT_EQ(CountMainWindows(), 0);  // not on this desktop
    DWORD end = GetTickCount() + 5000;
    while (SyncProc() != 0 && (int)(end - GetTickCount()) > 0) Sleep(50);
    RegistrySetDword(kKey, L"SyncProc", 7);

    Program second;
    ASSERT_TRUE(second.Start(exe, L"sync"));
    EXPECT_EQ(second.Wait(20000), 0);
    EXPECT_EQ(CountMainWindows(), 0);
    EXPECT_EQ(SyncProc(), 7u);  // a main window made would have reset it
    EXPECT_EQ(first.Wait(0), -1);
    PostMessageW(main, WM_COMMAND, 1, 0);
    EXPECT_EQ(first.Wait(15000), 0);
  }

  // The word: a window on the other desktop stands in for the instance,
  // which holds the program's mutex (its name is the program's).
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Orlenvik.Velmorin.MainInstance");
  ASSERT_TRUE(mutex);
  ASSERT_NE(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  std::atomic<HWND> window{nullptr};
  std::atomic<bool> done{false};
  std::vector<UINT> posted;
  std::thread host([&] {
    SetThreadDesktop(other);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
      if (m >= 0x8000 && m < 0xC000) g_Posted.push_back(m);
      return DefWindowProcW(h, m, wp, lp);
    };
    wc.lpszClassName = L"VELMORIN";
    RegisterClassW(&wc);
    window = CreateWindowW(L"VELMORIN", L"Velmorin", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    MSG msg;
    while (!done) {
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      Sleep(20);
    }
    DestroyWindow(window);
    UnregisterClassW(L"VELMORIN", nullptr);
  });
  for (int i = 0; i < 100 && !window; i++) Sleep(50);
  g_Posted.clear();
  Program third;
  ASSERT_TRUE(third.Start(exe, L"sync"));
  EXPECT_EQ(third.Wait(20000), 0);
  Sleep(300);
  done = true;
  host.join();
  posted = g_Posted;
  EXPECT_EQ(posted, std::vector<UINT>{0x800B});
  CloseHandle(mutex);
  CloseDesktop(other);
}
// ---- end of single instance across desktops ----

}  // namespace
