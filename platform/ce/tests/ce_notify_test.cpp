// The layer's user-notification database, its runner and the power state,
// under Wine with its real registry: entries read back with their fields
// (in this process and in a second one), refusals, the runner starting a
// program at an entry's moment and never before it, reacting at once to a
// new entry, skipping a damaged one, keeping one instance and stopping on
// request; power states set and read back.
#include <gtest/gtest.h>
#include <windows.h>

#include <cwctype>
#include <string>
#include <vector>

#include "platform/ce/ce_notify.h"
#include "platform/ce/ce_power.h"
#include "platform/ce/ce_shell.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "tests/support/testdir.h"

namespace {

// The local time `seconds` from now, as the entries keep it.
SYSTEMTIME LocalIn(double seconds) {
  // Ticks are 100 ns units, so 2.5 seconds add 25,000,000. The conversion below applies no time
  // zone, and SYSTEMTIME drops what is finer than a millisecond.
  ULONGLONG t = CeLocalNowTicks() + (ULONGLONG)(LONGLONG)(seconds * 1e7);
  FILETIME ft = {(DWORD)t, (DWORD)(t >> 32)};
  SYSTEMTIME st;
  FileTimeToSystemTime(&ft, &st);
  return st;
}

// Turns a SYSTEMTIME into one number that can be compared. The day of the week plays no part, and
// local time stays local.
ULONGLONG Ticks(const SYSTEMTIME &st) {
  FILETIME ft;
  SystemTimeToFileTime(&st, &ft);
  return ((ULONGLONG)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
}

// "YYYY-MM-DD HH:MM:SS.mmm" back into ticks (0 when it does not parse).
ULONGLONG ParseStamp(const std::string &s) {
  SYSTEMTIME st = {};
  unsigned y, mo, d, h, mi, sec, ms;
  // All seven fields must be read, but text after them is ignored, so a whole log or probe line
  // can be passed in. The 0 for a bad line makes the "not before its moment" checks fail.
  if (sscanf(s.c_str(), "%u-%u-%u %u:%u:%u.%u", &y, &mo, &d, &h, &mi, &sec, &ms) != 7) return 0;
  st.wYear = (WORD)y, st.wMonth = (WORD)mo, st.wDay = (WORD)d, st.wHour = (WORD)h, st.wMinute = (WORD)mi;
  st.wSecond = (WORD)sec, st.wMilliseconds = (WORD)ms;
  return Ticks(st);
}

// Registers a timed entry whose start and end are the same moment. The null handle asks for a new
// entry; with `actions` left at 0 the entry shows nothing, which decides whether it outlives its
// firing.
HANDLE Register(const std::wstring &app, const std::wstring &args, const SYSTEMTIME &when, DWORD actions = 0) {
  CE_NOTIFICATION_TRIGGER t = {};
  t.dwSize = sizeof t;
  t.dwType = CNT_TIME;
  t.lpszApplication = const_cast<WCHAR *>(app.c_str());
  t.lpszArguments = const_cast<WCHAR *>(args.c_str());
  t.stStartTime = t.stEndTime = when;
  CE_USER_NOTIFICATION u = {};
  u.ActionFlags = actions;
  return CeSetUserNotificationEx(nullptr, &t, &u);
}

std::vector<DWORD> Handles() {
  DWORD n = 0;
  // With no buffer the call succeeds and gives the count; a buffer that is too small makes it fail
  // instead.
  EXPECT_TRUE(CeGetUserNotificationHandles(nullptr, 0, &n));
  std::vector<HANDLE> hs(n);
  if (n) {
    EXPECT_TRUE(CeGetUserNotificationHandles(hs.data(), n, &n));
  }
  std::vector<DWORD> out;
  for (HANDLE h : hs) out.push_back((DWORD)(ULONG_PTR)h);
  return out;
}

// Narrows a handle to the number that the tests compare and pass to the probe in hexadecimal.
DWORD Handle(HANDLE h) { return (DWORD)(ULONG_PTR)h; }

std::string Utf8(const std::wstring &w) { return WideToUtf8(w.c_str(), w.size()); }

// Runs a program and waits for it; its exit code, or -1.
int RunProgram(const std::wstring &exe, const std::wstring &args, DWORD ms = 30000) {
  // The quotes keep a path with spaces together as the first argument. CreateProcessW may write
  // into the command line, so it gets a buffer of its own.
  std::wstring line = L"\"" + exe + L"\" " + args;
  STARTUPINFOW si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
  // The -1 remains when the wait runs out; the program is not ended then.
  DWORD code = (DWORD)-1;
  if (WaitForSingleObject(pi.hProcess, ms) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return (int)code;
}

// Shared ground for the tests: the entries, the power state and the runner are common to the whole
// machine, so each test starts and ends with the runner stopped and the registry values removed.
// The log is not removed; its length at the start marks where a test's own lines begin.
class CeLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The runner stops before its key is deleted, so it cannot act on entries while they go. A
    // fatal failure here keeps the test body from running.
    ASSERT_TRUE(CeStopNotificationRunner(30000)) << "a runner of elsewhere does not stop";
    RegistryDeleteKey(CE_NOTIFY_KEY);
    RegistryDeleteValue(CE_LAYER_KEY, CE_POWER_STATE_VALUE);
    std::string log;
    ReadAll(CeNotificationRunnerLog().c_str(), &log);
    logStart = log.size();
  }
  void TearDown() override {
    // A failed expectation does not return, so the registry is cleaned even when the runner does
    // not stop.
    EXPECT_TRUE(CeStopNotificationRunner(30000));
    RegistryDeleteKey(CE_NOTIFY_KEY);
    RegistryDeleteValue(CE_LAYER_KEY, CE_POWER_STATE_VALUE);
  }
  // The runner's log lines written since the test began.
  std::vector<std::string> LogLines() {
    std::string log;
    ReadAll(CeNotificationRunnerLog().c_str(), &log);
    std::vector<std::string> lines;
    // A log that is now shorter than at the start gives no lines: with a start of 500 and a size
    // of 300, reading begins at 300, the end.
    size_t at = logStart < log.size() ? logStart : log.size();
    while (at < log.size()) {
      size_t end = log.find('\n', at);
      // The last line counts even without its line end, so it may be one still being written.
      if (end == std::string::npos) end = log.size();
      std::string line = log.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      at = end + 1;
    }
    return lines;
  }
  // Waits up to `ms` for a log line containing `text`; the line or "".
  std::string WaitForLog(const std::string &text, DWORD ms) {
    // The signed difference in the loop's condition keeps working when the tick count wraps: an
    // end of 0x10 seen from 0xFFFFFFF0 is still 32 ms away. The log is looked at once even with a
    // wait of 0.
    DWORD end = GetTickCount() + ms;
    do {
      for (const std::string &l : LogLines())
        if (l.find(text) != std::string::npos) return l;
      Sleep(50);
    } while ((int)(end - GetTickCount()) > 0);
    return "";
  }
  // The lines of a file the probe writes (waits up to `ms` for `count` lines).
  std::vector<std::string> ProbeLines(const WideString &file, size_t count, DWORD ms) {
    DWORD end = GetTickCount() + ms;
    std::vector<std::string> lines;
    do {
      std::string text;
      // The file is read anew in each round, so the lines of the round before must go.
      lines.clear();
      if (ReadAll(file, &text)) {
        size_t at = 0, nl;
        // A line counts once its line end is there, so a half-written one is not returned. When
        // the time runs out the caller gets what there is and must check the count.
        while ((nl = text.find('\n', at)) != std::string::npos) {
          lines.push_back(text.substr(at, nl - at));
          at = nl + 1;
        }
      }
      if (lines.size() >= count) break;
      Sleep(50);
    } while ((int)(end - GetTickCount()) > 0);
    return lines;
  }

  TestDir dir;
  // Offset in bytes; what lies before it was logged before this test.
  size_t logStart = 0;
};

// ---------------------------------------------------------------------------
// The database

TEST_F(CeLayer, EntriesReadBackWithTheirFields) {
  SYSTEMTIME when = LocalIn(3600);
  HANDLE h = Register(L"C:\\Program Files\\Velmorin\\velmorin.exe", L"showreminder", when);
  ASSERT_TRUE(h) << GetLastError();
  EXPECT_EQ(Handles(), std::vector<DWORD>{Handle(h)});

  // The buffer size is asked first, as the program does.
  DWORD need = 0;
  EXPECT_FALSE(CeGetUserNotification(h, 0, &need, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  ASSERT_GT(need, sizeof(CE_NOTIFICATION_INFO_HEADER) + sizeof(CE_NOTIFICATION_TRIGGER));
  std::vector<BYTE> buf(need);
  // One byte less than the size asked for must be refused, which shows that the size is exact.
  EXPECT_FALSE(CeGetUserNotification(h, need - 1, &need, buf.data()));
  ASSERT_TRUE(CeGetUserNotification(h, need, &need, buf.data()));
  const auto *info = (const CE_NOTIFICATION_INFO_HEADER *)buf.data();
  EXPECT_EQ(info->hNotification, h);
  EXPECT_EQ(info->dwStatus, 0u);
  ASSERT_TRUE(info->pcent && info->pceun);
  EXPECT_EQ(info->pcent->dwSize, sizeof(CE_NOTIFICATION_TRIGGER));
  // Three DWORDs and 4 bytes of padding make 16, two 8-byte pointers 16 and two SYSTEMTIMEs 32: 64
  // in all. With 4-byte pointers and no padding it is 12 + 8 + 32 = 52.
  EXPECT_EQ(sizeof(CE_NOTIFICATION_TRIGGER), 64u);  // x86-64 layout of the 52-byte record
  EXPECT_EQ(info->pcent->dwType, (DWORD)CNT_TIME);
  EXPECT_STREQ(info->pcent->lpszApplication, L"C:\\Program Files\\Velmorin\\velmorin.exe");
  EXPECT_STREQ(info->pcent->lpszArguments, L"showreminder");
  EXPECT_EQ(Ticks(info->pcent->stStartTime), Ticks(when));
  EXPECT_EQ(Ticks(info->pcent->stEndTime), Ticks(when));
  EXPECT_EQ(info->pceun->ActionFlags, 0u);
  EXPECT_EQ(info->pceun->pwszDialogTitle, nullptr);
  EXPECT_EQ(info->pceun->pwszSound, nullptr);

  // A buffer too small for the handles gives their count.
  HANDLE second = Register(L"C:\\x.exe", L"", LocalIn(60));
  ASSERT_TRUE(second);
  HANDLE one[1];
  DWORD count = 0;
  EXPECT_FALSE(CeGetUserNotificationHandles(one, 1, &count));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(count, 2u);

  // Replacing keeps the handle; clearing removes only that entry.
  SYSTEMTIME later = LocalIn(7200);
  CE_NOTIFICATION_TRIGGER t = {sizeof t, CNT_TIME, 0, const_cast<WCHAR *>(L"C:\\y.exe"),
                               const_cast<WCHAR *>(L"recalcreminder"), later, later};
  // Passing an existing handle replaces that entry; the user notification may be null.
  EXPECT_EQ(CeSetUserNotificationEx(second, &t, nullptr), second);
  std::vector<CeNotificationEntry> entries = CeListNotificationEntries();
  ASSERT_EQ(entries.size(), 2u);
  // Index 1 relies on the list giving the first registration before the second.
  EXPECT_EQ(entries[1].szApplication, L"C:\\y.exe");
  EXPECT_EQ(entries[1].qwStart, Ticks(later));
  EXPECT_TRUE(CeClearUserNotification(h));
  EXPECT_FALSE(CeClearUserNotification(h));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_FOUND);
  EXPECT_EQ(Handles(), std::vector<DWORD>{Handle(second)});
  // A cleared handle is not given out again.
  HANDLE third = Register(L"C:\\x.exe", L"", LocalIn(60));
  EXPECT_NE(third, h);
}

TEST_F(CeLayer, BadRegistrationsAreRefused) {
  SYSTEMTIME when = LocalIn(60), bad = when;
  // The other fields stay valid, so the month alone is the reason for the refusal.
  bad.wMonth = 13;
  // Each row departs from a good registration in one field, so the expected error can be laid to
  // that field.
  struct Case {
    const char *what;
    DWORD size, type;
    const WCHAR *app;
    SYSTEMTIME start;
    DWORD error;
  } cases[] = {
      {"the handheld's 52-byte size", 52, CNT_TIME, L"C:\\a.exe", when, ERROR_INVALID_PARAMETER},
      {"no application", sizeof(CE_NOTIFICATION_TRIGGER), CNT_TIME, nullptr, when, ERROR_INVALID_PARAMETER},
      {"empty application", sizeof(CE_NOTIFICATION_TRIGGER), CNT_TIME, L"", when, ERROR_INVALID_PARAMETER},
      {"system event trigger", sizeof(CE_NOTIFICATION_TRIGGER), CNT_EVENT, L"C:\\a.exe", when, ERROR_NOT_SUPPORTED},
      {"unknown trigger", sizeof(CE_NOTIFICATION_TRIGGER), 9, L"C:\\a.exe", when, ERROR_INVALID_PARAMETER},
      {"month 13", sizeof(CE_NOTIFICATION_TRIGGER), CNT_TIME, L"C:\\a.exe", bad, ERROR_INVALID_PARAMETER},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CE_NOTIFICATION_TRIGGER t = {c.size, c.type, 0, const_cast<WCHAR *>(c.app), nullptr, c.start, c.start};
    // Clears the error of the row before, which is often the same code and would hide a call that
    // sets none.
    SetLastError(0);
    EXPECT_EQ(CeSetUserNotificationEx(nullptr, &t, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(CeSetUserNotificationEx(nullptr, nullptr, nullptr), nullptr);
  CE_NOTIFICATION_TRIGGER t = {sizeof t, CNT_TIME, 0, const_cast<WCHAR *>(L"C:\\a.exe"), nullptr, when, when};
  // The trigger is good but the handle names no entry: replacing must fail rather than create one.
  EXPECT_EQ(CeSetUserNotificationEx((HANDLE)(ULONG_PTR)0x7777, &t, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_FOUND);
  // None of the refused calls may leave a partial entry behind.
  EXPECT_TRUE(Handles().empty());
  EXPECT_FALSE(CeHandleAppNotifications(nullptr));
}

// Entries live in the registry and a handle is a plain number, so the probe program, run as a
// second process, can read and clear what this one registered.
TEST_F(CeLayer, HandlesServeAnotherProcess) {
  HANDLE a = Register(L"C:\\Velmorin\\velmorin.exe", L"showreminder", LocalIn(600));
  HANDLE b = Register(L"C:\\Velmorin\\velmorin.exe", L"recalcreminder", LocalIn(900));
  ASSERT_TRUE(a && b);
  wchar_t hex[16];
  WideString out = dir.File("show.txt");
  // The probe takes the handle as hexadecimal digits without a prefix.
  swprintf(hex, 16, L"%X", (unsigned)Handle(b));
  ASSERT_EQ(RunProgram(CE_PROBE_EXE, std::wstring(L"show ") + hex + L" \"" + out.c_str() + L"\""), 0);
  std::string shown;
  ASSERT_TRUE(ReadAll(out, &shown));
  EXPECT_EQ(shown, "C:\\Velmorin\\velmorin.exe|recalcreminder");
  swprintf(hex, 16, L"%X", (unsigned)Handle(a));
  EXPECT_EQ(RunProgram(CE_PROBE_EXE, std::wstring(L"clear ") + hex), 0);
  EXPECT_EQ(RunProgram(CE_PROBE_EXE, std::wstring(L"clear ") + hex), 1);  // gone for everyone
  EXPECT_EQ(Handles(), std::vector<DWORD>{Handle(b)});
}

// ---------------------------------------------------------------------------
// The runner

TEST_F(CeLayer, RunnerStartsTheProgramAtItsMomentAndKeepsOneInstance) {
  // A runner already there would make the start below prove nothing.
  ASSERT_FALSE(CeNotificationRunnerRunning());
  ASSERT_TRUE(CeStartNotificationRunner(CE_RUNNER_EXE));
  EXPECT_TRUE(CeNotificationRunnerRunning());
  // A second runner started by hand ends at once.
  EXPECT_EQ(RunProgram(CE_RUNNER_EXE, L""), 0);
  EXPECT_TRUE(CeStartNotificationRunner(CE_RUNNER_EXE));

  WideString out = dir.File("fired.txt");
  // The moment is fixed before the registration, so the checks below compare with exactly what the
  // entry holds.
  SYSTEMTIME due = LocalIn(2.5);
  // The output path is quoted because it may hold spaces; the last word comes back in the probe's
  // line and tells which entry fired.
  HANDLE h = Register(CE_PROBE_EXE, std::wstring(L"record \"") + out.c_str() + L"\" first", due);
  ASSERT_TRUE(h);
  std::vector<std::string> lines = ProbeLines(out, 1, 20000);
  ASSERT_EQ(lines.size(), 1u) << "the runner did not start the program";
  ULONGLONG started = ParseStamp(lines[0]);
  EXPECT_GE(started, Ticks(due)) << lines[0];           // never before its moment
  // The allowance is 10 times 10,000,000 ticks, which is ten seconds.
  EXPECT_LT(started, Ticks(due) + 10 * 10000000ULL) << lines[0];  // and promptly after it
  EXPECT_NE(lines[0].find(" first"), std::string::npos);
  std::string log = WaitForLog("started \"", 5000);
  // WaitForLog gives an empty string when the time runs out, and that fails here as well.
  EXPECT_NE(log.find("ce_probe.exe\" record"), std::string::npos) << log;
  EXPECT_GE(ParseStamp(log), Ticks(due)) << log;
  // The entry asked for nothing to be shown: it is gone.
  EXPECT_TRUE(Handles().empty());

  EXPECT_TRUE(CeStopNotificationRunner(30000));
  EXPECT_FALSE(CeNotificationRunnerRunning());
  EXPECT_NE(WaitForLog("runner stopped", 5000), "");
}

TEST_F(CeLayer, RunnerWakesForANewEntryAndSkipsADamagedOne) {
  ASSERT_TRUE(CeStartNotificationRunner(CE_RUNNER_EXE));
  WideString out = dir.File("fired.txt");
  // The runner sleeps toward an entry an hour ahead ...
  ASSERT_TRUE(Register(CE_PROBE_EXE, std::wstring(L"record \"") + out.c_str() + L"\" late", LocalIn(3600)));
  // ... a damaged entry appears (no application) ...
  ASSERT_TRUE(RegistrySetDword(CE_NOTIFY_KEY L"\\00FFFFF0", L"Type", CNT_TIME));
  // The direct write bypasses the registration call, so the test signals the change event itself.
  HANDLE wake = CeOpenNotificationChangeEvent();
  SetEvent(wake);
  CloseHandle(wake);
  std::string skipped = WaitForLog("skipped entry 00FFFFF0: no application", 10000);
  EXPECT_NE(skipped, "");
  // ... and an entry one second ahead is added by another process's call.
  Sleep(300);
  SYSTEMTIME due = LocalIn(1);
  ASSERT_TRUE(Register(CE_PROBE_EXE, std::wstring(L"record \"") + out.c_str() + L"\" soon", due));
  std::vector<std::string> lines = ProbeLines(out, 1, 15000);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" soon"), std::string::npos);
  EXPECT_GE(ParseStamp(lines[0]), Ticks(due));
  // The damaged entry is logged once and left alone; the late one waits.
  int skips = 0;
  // Each comparison adds 1 or 0, so the sum is the number of matching lines.
  for (const std::string &l : LogLines()) skips += l.find("skipped entry 00FFFFF0") != std::string::npos;
  EXPECT_EQ(skips, 1);
  // The damaged entry and the late one; the one that fired showed nothing and is gone.
  EXPECT_EQ(CeListNotificationEntries().size(), 2u);
  EXPECT_TRUE(CeNotificationRunnerRunning());
}

TEST_F(CeLayer, EntryThatShowsSomethingStaysSignalledUntilHandled) {
  ASSERT_TRUE(CeStartNotificationRunner(CE_RUNNER_EXE));
  WideString out = dir.File("fired.txt");
  std::wstring app = CE_PROBE_EXE;
  // The nonzero action flag is what keeps this entry after it fires, unlike the entries registered
  // with 0.
  HANDLE h = Register(app, std::wstring(L"record \"") + out.c_str() + L"\" shown", LocalIn(0.5), PUN_SOUND);
  ASSERT_TRUE(h);
  ASSERT_EQ(ProbeLines(out, 1, 15000).size(), 1u);
  // Fired once, kept and marked.
  Sleep(500);
  BYTE buf[2048];
  DWORD need;
  ASSERT_TRUE(CeGetUserNotification(h, sizeof buf, &need, buf));
  EXPECT_EQ(((const CE_NOTIFICATION_INFO_HEADER *)buf)->dwStatus, (DWORD)CNS_SIGNALLED);
  // Asking for two lines waits out the full 1.5 seconds, so a single line shows that the kept
  // entry did not fire again.
  EXPECT_EQ(ProbeLines(out, 2, 1500).size(), 1u);
  // Another program's name leaves it; its own (in another case) dismisses it.
  EXPECT_TRUE(CeHandleAppNotifications(const_cast<WCHAR *>(L"C:\\other.exe")));
  EXPECT_EQ(Handles().size(), 1u);
  // Upper case throughout, so the match must ignore letter case.
  for (wchar_t &c : app) c = towupper(c);
  EXPECT_TRUE(CeHandleAppNotifications(app.data()));
  EXPECT_TRUE(Handles().empty());
}

// ---------------------------------------------------------------------------
// Power state and kernel I/O control

TEST_F(CeLayer, PowerStatesAreSetAndReadBack) {
  WCHAR name[32];
  DWORD flags = 0;
  ASSERT_EQ(GetSystemPowerState(name, 32, &flags), (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(flags, (DWORD)POWER_STATE_ON);  // no value: on
  EXPECT_STREQ(name, L"on");
  // The rows depend on their order: a refused call must leave the state set by the row before it,
  // which is why the last two expect the flags and name of the fifth. When both flags are set, the
  // name is that of the password state.
  struct Case {
    const WCHAR *set;
    DWORD setFlags;
    DWORD result, flags;
    const WCHAR *name;
  } cases[] = {
      {L"off", 0, ERROR_SUCCESS, POWER_STATE_OFF, L"off"},
      {nullptr, POWER_STATE_ON, ERROR_SUCCESS, POWER_STATE_ON, L"on"},
      {L"passwordlocked", 0, ERROR_SUCCESS, POWER_STATE_PASSWORD, L"passwordlocked"},
      {L"OFF", 0, ERROR_SUCCESS, POWER_STATE_OFF, L"off"},
      {nullptr, POWER_STATE_ON | POWER_STATE_PASSWORD, ERROR_SUCCESS, POWER_STATE_ON | POWER_STATE_PASSWORD,
       L"passwordlocked"},
      {L"hibernate", 0, ERROR_INVALID_PARAMETER, POWER_STATE_ON | POWER_STATE_PASSWORD, L"passwordlocked"},
      {nullptr, 0, ERROR_INVALID_PARAMETER, POWER_STATE_ON | POWER_STATE_PASSWORD, L"passwordlocked"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.set ? Utf8(c.set) : std::to_string(c.setFlags));
    EXPECT_EQ(SetSystemPowerState(c.set, c.setFlags, POWER_FORCE), c.result);
    ASSERT_EQ(GetSystemPowerState(name, 32, &flags), (DWORD)ERROR_SUCCESS);
    EXPECT_EQ(flags, c.flags);
    EXPECT_STREQ(name, c.name);
  }
  // The value of the layer is what tests set directly, too.
  ASSERT_TRUE(RegistrySetDword(CE_LAYER_KEY, CE_POWER_STATE_VALUE, 0));
  ASSERT_EQ(GetSystemPowerState(name, 32, &flags), (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(flags, 0u);
  EXPECT_STREQ(name, L"");
  ASSERT_TRUE(RegistrySetDword(CE_LAYER_KEY, CE_POWER_STATE_VALUE, POWER_STATE_OFF));
  // "off" needs four characters with its terminator, so two are too few; the flags are filled in
  // all the same.
  EXPECT_EQ(GetSystemPowerState(name, 2, &flags), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(flags, (DWORD)POWER_STATE_OFF);
}

TEST_F(CeLayer, KernelIoControlFailsAndLeavesTheOutput) {
  // A recognisable starting value shows whether the failing call wrote to the buffer.
  DWORD out = 55555, returned = 0;
  SetLastError(0);
  EXPECT_FALSE(KernelIoControl(5, nullptr, 0, &out, sizeof out, &returned));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_SUPPORTED);
  EXPECT_EQ(out, 55555u);
}

}  // namespace
