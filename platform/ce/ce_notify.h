// Our stand-in for the handheld's user-notification database on desktop
// Win32: timed entries that start a program with its arguments at a given
// local moment, kept under the layer's registry key so that they outlive
// the program that registered them, and the runner (cenotify.exe) that
// starts the programs when their moments come.
//
// Entries live under the key CE_NOTIFY_KEY of HKEY_LOCAL_MACHINE, one
// subkey per entry named by its handle in eight hex digits. A handle is the entry's number, not a kernel object: it stays
// valid in every process until the entry is cleared, and is never passed to
// CloseHandle. Every change signals a named event on which the runner waits,
// so that it reacts at once to entries added or cleared by any process; a
// named mutex keeps the entries consistent between processes.
//
// Only time triggers exist here (CNT_TIME, CNT_PERIOD, CNT_CLASSICTIME): the
// handheld's system events (CNT_EVENT) are refused with ERROR_NOT_SUPPORTED.
// The user-notification record is kept and given back; the runner performs
// no dialog, sound, light or vibration. An entry that asks for any of them
// stays after it fired, marked signalled, until CeHandleAppNotifications
// dismisses it; an entry that asks for none is removed when it fires.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#define CE_NOTIFY_KEY L"SOFTWARE\\Orlenvik\\DeviceLayer\\Notifications"
// The runner's file name; the program starts the one beside its own file.
#define CE_NOTIFY_RUNNER L"cenotify.exe"

enum : DWORD { CNT_EVENT = 1, CNT_TIME = 2, CNT_PERIOD = 3, CNT_CLASSICTIME = 4 };
enum : DWORD { PUN_LED = 1, PUN_VIBRATE = 2, PUN_DIALOG = 4, PUN_SOUND = 8, PUN_REPEAT = 16 };
enum : DWORD { CNS_SIGNALLED = 1 };

// The time trigger. Our x86-64 layout: the pointers sit at 8-byte offsets,
// so the record is 64 bytes long; dwSize must hold sizeof(CE_NOTIFICATION_TRIGGER).
struct CE_NOTIFICATION_TRIGGER {
  DWORD dwSize;
  DWORD dwType;             // CNT_*
  DWORD dwEvent;            // CNT_EVENT only
  WCHAR *lpszApplication;   // the program to start
  WCHAR *lpszArguments;     // its command-line arguments (may be null)
  SYSTEMTIME stStartTime;   // local time
  SYSTEMTIME stEndTime;
};

// What the user is shown when an entry fires (all zero: nothing).
struct CE_USER_NOTIFICATION {
  DWORD ActionFlags;        // PUN_*
  WCHAR *pwszDialogTitle;
  WCHAR *pwszDialogText;
  WCHAR *pwszSound;
  DWORD nMaxSound;
  DWORD dwReserved;
};

// CeGetUserNotification's buffer starts with this header; the two records
// and their strings follow it in the same buffer.
struct CE_NOTIFICATION_INFO_HEADER {
  HANDLE hNotification;
  DWORD dwStatus;           // 0, or CNS_SIGNALLED once a kept entry fired
  CE_NOTIFICATION_TRIGGER *pcent;
  CE_USER_NOTIFICATION *pceun;
};

// Adds an entry (hNotification null) or replaces the existing entry
// hNotification. pceun may be null (nothing to show). Returns the entry's
// handle, or null with the last error set: ERROR_INVALID_PARAMETER for a
// missing trigger, a wrong dwSize, an empty application or a start time that
// is no date; ERROR_NOT_SUPPORTED for CNT_EVENT; ERROR_NOT_FOUND for an
// unknown hNotification; a registry error when the entry cannot be written.
HANDLE CeSetUserNotificationEx(HANDLE hNotification, CE_NOTIFICATION_TRIGGER *pcnt, CE_USER_NOTIFICATION *pceun);
// The handles of every entry, in handle order. With no buffer (or a
// count of 0) only *pcHandlesNeeded is set. A buffer of fewer than the
// entries fails with ERROR_INSUFFICIENT_BUFFER after setting the count.
BOOL CeGetUserNotificationHandles(HANDLE *rghNotifications, DWORD cHandles, LPDWORD pcHandlesNeeded);
// The entry's records and strings, laid out in pBuffer behind a
// CE_NOTIFICATION_INFO_HEADER. *pcBytesNeeded gets the size it takes; a
// smaller buffer fails with ERROR_INSUFFICIENT_BUFFER. An unknown handle
// fails with ERROR_NOT_FOUND, an entry whose stored values are damaged with
// ERROR_INVALID_DATA.
BOOL CeGetUserNotification(HANDLE hNotification, DWORD cBufferSize, LPDWORD pcBytesNeeded, LPBYTE pBuffer);
// Removes the entry. FALSE with ERROR_NOT_FOUND when there is none.
BOOL CeClearUserNotification(HANDLE hNotification);
// Dismisses every fired (signalled) entry of the program (its full path,
// compared ignoring case). FALSE with ERROR_INVALID_PARAMETER for no name.
BOOL CeHandleAppNotifications(WCHAR *pwszAppName);

// ---------------------------------------------------------------------------
// What the runner and the tests need beyond the platform's calls.

// One entry as stored, with what is wrong with it when it cannot be used.
struct CeNotificationEntry {
  DWORD dwHandle;
  DWORD dwType;
  DWORD dwStatus;
  DWORD dwActionFlags;
  std::wstring szApplication;
  std::wstring szArguments;
  SYSTEMTIME stStart;
  ULONGLONG qwStart;         // stStart as a FILETIME count of 100 ns (local)
  std::wstring szProblem;    // empty when the entry is sound
};
// Every entry under the key (damaged ones with szProblem set), in handle order.
std::vector<CeNotificationEntry> CeListNotificationEntries();
// Takes the entry as it fires: removes it, or marks it signalled when it
// asks for something to be shown. False when it is gone meanwhile.
bool CeTakeFiredNotification(DWORD dwHandle);
// The auto-reset event that every change signals (the caller closes it).
HANDLE CeOpenNotificationChangeEvent();
// The current local time as a FILETIME count (comparable with qwStart).
ULONGLONG CeLocalNowTicks();

// The runner: at most one runs on the machine (per Wine prefix).
bool CeNotificationRunnerRunning();
// Starts `runner` (null: CE_NOTIFY_RUNNER beside this program's own file)
// unless one runs already, and waits up to five seconds for it to take its
// place. True when a runner runs afterwards.
bool CeStartNotificationRunner(const WCHAR *runner);
// Asks a running runner to stop and waits up to `ms` for it to end. True
// when none runs afterwards.
bool CeStopNotificationRunner(DWORD ms);
// The runner's log: one line per entry started, skipped or refused, in the
// temporary folder.
std::wstring CeNotificationRunnerLog();
// Names of the runner's objects (its single-instance mutex and stop event).
extern const WCHAR kCeRunnerMutex[];
extern const WCHAR kCeRunnerStopEvent[];
