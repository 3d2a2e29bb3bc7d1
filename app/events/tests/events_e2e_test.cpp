// Reminders end to end under Wine: velmorin.exe itself and the device
// layer's runner (cenotify.exe), each in its own process, on a database in
// a home folder of the test's own.
//
// - The program starts the runner beside it when none runs; the runner
//   outlives the program.
// - With velmorin.exe not running, an event whose reminder falls some 20
//   seconds ahead is set and scheduled (by the program's own scheduling
//   code, in this process); the runner starts velmorin.exe with
//   "showreminder" not before that moment and within a few seconds after
//   it, and the reminders window lists the item. A second reminder's
//   "showreminder" comes while the window is open and refills it. A
//   repeating event's "recalcreminder" rolls it forward, and the next entry
//   is registered.
// Every process is ended when a test ends; the registry values go.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/events/events_ui.h"
#include "app/events/scheduler.h"
#include "app/events/tests/events_gui_support.h"
#include "app/shell/file_locations.h"
#include "app/shell/shell_state.h"
#include "app/tree/tests/tree_gui_support.h"
#include "platform/ce/ce_notify.h"
#include "platform/ce/ce_shell.h"
#include "platform/oledate.h"
#include "platform/platform.h"
#include "platform/report_recorder.h"
#include "res/resource.h"
#include "tests/support/testdir.h"

namespace {

const double kOneSecondDay = 1.0 / 86400;

HWND MainWindow() { return FindWindowW(L"VELMORIN", L"Velmorin"); }
HWND RemindersWindow() { return FindWindowW(L"#32770", L"Velmorin Reminders"); }

// Waits up to `ms` for `ready`, checking every 50 ms.
template <typename F>
bool WaitFor(F ready, DWORD ms) {
  DWORD end = GetTickCount() + ms;
  for (;;) {
    if (ready()) return true;
    if ((int)(end - GetTickCount()) <= 0) return false;
    Sleep(50);
  }
}

std::string U8(const std::wstring &w) { return WideToUtf8(w.c_str(), w.size()); }

std::string WindowText(HWND w) {
  wchar_t text[256] = {};
  GetWindowTextW(w, text, 256);
  return U8(text);
}

// "YYYY-MM-DD HH:MM:SS.mmm" at the start of a runner log line, as an OLE date.
double StampOf(const std::string &line) {
  int y, mo, d, h, mi, s, ms;
  if (sscanf(line.c_str(), "%d-%d-%d %d:%d:%d.%d", &y, &mo, &d, &h, &mi, &s, &ms) != 7) return 0;
  return OleDateFromLocal(LocalTime{y, mo, d, h, mi, s, ms});
}

class ReminderEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CeStopNotificationRunner(30000)) << "a runner of elsewhere does not stop";
    ASSERT_EQ(MainWindow(), nullptr) << "a main window is left from elsewhere";
    RegistryDeleteKey(REG_KEY_VELMORIN);
    RegistryDeleteKey(CE_NOTIFY_KEY);
    RegistryDeleteValue(CE_LAYER_KEY, L"PowerState");
    exe = dir.Path() + L"velmorin.exe";
    ASSERT_TRUE(CopyFileW(VELMORIN_EXE, exe.c_str(), FALSE)) << GetLastError();
    dir.Sub("wav");
    CopyFileW(VELMORIN_SOUND, (dir.Path() + L"wav\\bird1.wav").c_str(), FALSE);
    std::string log;
    ReadAll(CeNotificationRunnerLog().c_str(), &log);
    logStart = log.size();
  }
  void TearDown() override {
    // Whatever runs is ended: the program first, then the runner.
    if (HWND dlg = RemindersWindow()) PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
    if (HWND main = MainWindow()) {
      DWORD pid = 0;
      GetWindowThreadProcessId(main, &pid);
      HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
      PostMessageW(main, WM_COMMAND, 1, 0);
      if (process) {
        if (WaitForSingleObject(process, 15000) != WAIT_OBJECT_0) TerminateProcess(process, 9);
        CloseHandle(process);
      }
    }
    EXPECT_TRUE(CeStopNotificationRunner(30000));
    if (IsDatabaseOpen(&WorkDb)) CloseDatabase(&WorkDb);
    RegistryDeleteKey(REG_KEY_VELMORIN);
    RegistryDeleteKey(CE_NOTIFY_KEY);
  }
  // Closes the program as a user does and waits for it to end.
  void CloseProgram() {
    HWND main = MainWindow();
    ASSERT_TRUE(main);
    DWORD pid = 0;
    GetWindowThreadProcessId(main, &pid);
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    ASSERT_TRUE(process);
    if (HWND dlg = RemindersWindow()) PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
    PostMessageW(main, WM_COMMAND, 1, 0);
    EXPECT_EQ(WaitForSingleObject(process, 20000), WAIT_OBJECT_0);
    CloseHandle(process);
  }
  std::vector<std::string> LogLines() {
    std::string log;
    ReadAll(CeNotificationRunnerLog().c_str(), &log);
    std::vector<std::string> lines;
    for (size_t at = logStart < log.size() ? logStart : log.size(); at < log.size();) {
      size_t end = log.find('\n', at);
      if (end == std::string::npos) end = log.size();
      std::string line = log.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      at = end + 1;
    }
    return lines;
  }
  std::vector<std::string> StartedWith(const char *word) {
    std::vector<std::string> out;
    for (const std::string &l : LogLines())
      if (l.find(" started \"") != std::string::npos && l.find(std::string("\" ") + word) != std::string::npos)
        out.push_back(l);
    return out;
  }
  // The record of id as the files hold it now.
  ItemRecord Stored(uint32_t id) {
    NoteDatabase db;
    ItemRecord r;
    ClearRecord(&r);
    if (OpenDatabase(&db, dir.Path().c_str(), false)) {
      LookUpItem(&db, id, &r);
      CloseDatabase(&db);
    }
    return r;
  }

  TestDir dir;
  ReportRecorder rec;
  std::wstring exe;
  size_t logStart = 0;
};

TEST_F(ReminderEndToEnd, TheProgramStartsTheRunnerWhichOutlivesIt) {
  ASSERT_TRUE(CopyFileW(CE_RUNNER_EXE, (dir.Path() + CE_NOTIFY_RUNNER).c_str(), FALSE));
  ASSERT_FALSE(CeNotificationRunnerRunning());
  std::wstring line = L"\"" + exe + L"\"";
  STARTUPINFOW si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  CloseHandle(pi.hThread);
  EXPECT_TRUE(WaitFor([] { return MainWindow() != nullptr; }, 30000));
  EXPECT_TRUE(WaitFor(CeNotificationRunnerRunning, 10000)) << "the program did not start the runner";
  PostMessageW(MainWindow(), WM_COMMAND, 1, 0);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
  CloseHandle(pi.hProcess);
  EXPECT_TRUE(CeNotificationRunnerRunning());  // reminders come while the program is closed
  EXPECT_TRUE(CeStopNotificationRunner(30000));
  EXPECT_FALSE(CeNotificationRunnerRunning());
}

TEST_F(ReminderEndToEnd, ReminderStartsTheProgramAtItsMomentThenRefillsAndRecalculates) {
  // The database in the program's home, with the program's file locations
  // and scheduling hooks (velmorin.exe is not running).
  HomeProgramFile = exe.c_str();
  ResolveFileLocations();
  HomeProgramFile.clear();
  g_StoreHost.szHomePath = FileLocations.szHomeFolder;
  g_StoreHost.szAppFile = FileLocations.szProgramFile;
  ASSERT_TRUE(OpenDatabase(&WorkDb, FileLocations.szDbFolder.c_str(), false));
  InitReminderNotifications();

  const double now = ClockNow();
  if (now - std::floor(now) > 1.0 - 5 * kOneMinute) GTEST_SKIP() << "too close to midnight for same-day events";
  TestEvent e;
  e.date = std::floor(now);
  e.start = now + 2 * kOneMinute - e.date;
  e.end = e.start + 30 * kOneMinute;  // ends within the day
  if (e.end >= 1.0) e.end = kDefaultEventEnd;
  e.remind = true;
  e.count = 2;
  const double alphaTime = now + 20 * kOneSecondDay;  // some 20 seconds ahead
  e.remindTime = alphaTime;
  uint32_t alpha = PutEventNote(kRootFolderID, "Alpha", e);
  e.remindTime = now + 40 * kOneSecondDay;  // comes while the window is open
  uint32_t bravo = PutEventNote(kRootFolderID, "Bravo", e);
  // A weekly event on today's weekday, its reminder finished, ending 55
  // seconds from now: after both reminders, its end is the next moment
  // ("recalcreminder").
  TestEvent w;
  w.date = std::floor(now);
  w.start = 0.0;
  w.end = now + 55 * kOneSecondDay - w.date;
  w.rule = EventRule{REPEAT_WEEKLY, 0, (uint16_t)(1 << (DayOfWeek(now) - 1)), 0, 0};
  w.remind = true;
  w.reminded = true;
  uint32_t weekly = PutEventNote(kRootFolderID, "Weekly", w);
  ASSERT_TRUE(alpha && bravo && weekly);

  ReminderSchedule s;
  ASSERT_TRUE(ScheduleReminders(&WorkDb, &s));
  std::vector<CeNotificationEntry> entries = ProgramEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].szArguments, L"showreminder");
  const double due = EntryMoment(entries[0]);
  EXPECT_NEAR(due, alphaTime + 0.5 * kOneSecondDay, 2.0 / 86400000);
  CloseDatabase(&WorkDb);

  // The runner, started as the run command starts it.
  ASSERT_TRUE(CeStartNotificationRunner(CE_RUNNER_EXE));
  // No program before the moment; then it comes with the reminders window.
  while (ClockNow() < due - 0.3 * kOneSecondDay) {
    ASSERT_EQ(MainWindow(), nullptr) << "the program started before its moment";
    Sleep(100);
  }
  // Shown once initialised (found earlier, its controls may not exist yet).
  ASSERT_TRUE(WaitFor([] { return RemindersWindow() && IsWindowVisible(RemindersWindow()); }, 40000))
      << "no reminders window";
  const double shown = ClockNow();
  std::vector<std::string> started = StartedWith("showreminder");
  ASSERT_EQ(started.size(), 1u);
  const double firedAt = StampOf(started[0]);
  EXPECT_GE(firedAt, due) << started[0];                     // never before the moment
  EXPECT_LT(firedAt, due + 5 * kOneSecondDay) << started[0];  // and within seconds after it
  EXPECT_NE(started[0].find(U8(exe)), std::string::npos) << started[0];
  HWND dlg = RemindersWindow();
  HWND list = GetDlgItem(dlg, IDC_REM_LIST);
  ASSERT_TRUE(WaitFor([&] { return ListView_GetItemCount(list) == 1; }, 10000))
      << ListView_GetItemCount(list) << " rows";
  EXPECT_EQ(WindowText(GetDlgItem(dlg, IDC_REM_TITLE)), "Alpha");
  ASSERT_LT(shown, e.remindTime) << "the program came after the second reminder's moment";

  // Bravo's moment: the runner starts a second velmorin.exe, which hands
  // "showreminder" to the running one; the open window is refilled.
  ASSERT_TRUE(WaitFor([&] { return ListView_GetItemCount(list) == 2; }, 40000)) << "not refilled";
  EXPECT_EQ(WindowText(GetDlgItem(dlg, IDC_REM_TITLE)), "Bravo");  // latest first, selected
  EXPECT_EQ(RemindersWindow(), dlg);
  int windows = 0;
  for (HWND w2 = FindWindowExW(nullptr, nullptr, L"#32770", L"Velmorin Reminders"); w2;
       w2 = FindWindowExW(nullptr, w2, L"#32770", L"Velmorin Reminders"))
    windows++;
  EXPECT_EQ(windows, 1);
  EXPECT_EQ(StartedWith("showreminder").size(), 2u);

  // The weekly event's end: "recalcreminder" rolls it a week on, and its
  // next reminder is the one entry left.
  const double nextWeek = std::floor(now) + 7;
  ASSERT_TRUE(WaitFor([&] { return Stored(weekly).dtEventDate == nextWeek; }, 60000)) << "not rolled forward";
  EXPECT_EQ(StartedWith("recalcreminder").size(), 1u);
  ItemRecord rolled = Stored(weekly);
  EXPECT_EQ(rolled.bReminded, 0);
  ASSERT_TRUE(WaitFor([&] { return ProgramEntries().size() == 1; }, 10000));
  entries = ProgramEntries();
  EXPECT_EQ(entries[0].szArguments, L"showreminder");
  EXPECT_NEAR(EntryMoment(entries[0]), rolled.dtRemindTime + 0.5 * kOneSecondDay, 2.0 / 86400000);

  CloseProgram();
  EXPECT_TRUE(CeNotificationRunnerRunning());
}

}  // namespace
