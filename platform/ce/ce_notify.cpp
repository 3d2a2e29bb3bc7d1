// The user-notification database and the runner's control (see ce_notify.h).
#include "platform/ce/ce_notify.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>

// Keeps timed notifications as registry entries that several processes share, and starts, finds
// and stops the separate process that watches them. Each entry is a subkey named by its handle;
// callers set, read, list and clear entries, and a due one is taken through
// CeTakeFiredNotification, which either marks it signalled or deletes it. The public calls touch
// the entries inside a StoreLock scope, and the helpers that read or write keys take no lock
// themselves. After a successful change the lock is released first, and then a named event is set.
// The runner is known by a named mutex whose mere existence means that it is running.
const WCHAR kCeRunnerMutex[] = L"OrlenvikDeviceLayerNotificationRunner";
const WCHAR kCeRunnerStopEvent[] = L"OrlenvikDeviceLayerNotificationRunnerStop";

namespace {

// These names carry no "Global\" prefix, so they resolve in the session's own namespace: processes
// share the lock and the event only within one session.
const WCHAR kStoreMutex[] = L"OrlenvikDeviceLayerNotifications";
const WCHAR kChangeEvent[] = L"OrlenvikDeviceLayerNotificationsChanged";
// A value of the base key, not a subkey, so EntryHandles never meets it while enumerating.
const WCHAR kNextHandle[] = L"NextHandle";

// Holds the store's mutex: every read and write of the entries happens
// inside one, so that no process sees an entry half written.
class StoreLock {
 public:
  StoreLock() {
    // Created once per process and kept open for its whole life; each StoreLock only borrows the
    // handle. The second argument is FALSE so that creating the mutex does not also own it, which
    // would leave one acquisition unreleased.
    static HANDLE mutex = CreateMutexW(nullptr, FALSE, kStoreMutex);
    m_ = mutex;
    if (m_) WaitForSingleObject(m_, INFINITE);  // an abandoned mutex is ours too
  }
  ~StoreLock() {
    if (m_) ReleaseMutex(m_);
  }

 private:
  HANDLE m_;
};

// Called after the StoreLock scope has ended, so a process woken by the event does not run
// straight into a lock still held here.
void SignalChange() {
  HANDLE e = CeOpenNotificationChangeEvent();
  if (!e) return;
  SetEvent(e);
  CloseHandle(e);
}

// Eight upper-case hex digits, zero-padded: handle 26 becomes "0000001A". EntryHandles accepts
// only names of exactly this length, so the two must change together.
std::wstring EntryKey(DWORD handle) {
  WCHAR name[16];
  swprintf(name, 16, L"%08X", (unsigned)handle);
  return std::wstring(CE_NOTIFY_KEY) + L"\\" + name;
}

bool EntryExists(DWORD handle) {
  HKEY k;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, EntryKey(handle).c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

bool ReadDword(HKEY k, const WCHAR *name, DWORD *out) {
  DWORD size = sizeof *out;
  return RegGetValueW(k, nullptr, name, RRF_RT_REG_DWORD, nullptr, out, &size) == ERROR_SUCCESS;
}

// Asks for the size first, then reads. On failure the output is left empty, which lets ReadEntry
// ignore the result for optional strings.
bool ReadString(HKEY k, const WCHAR *name, std::wstring *out) {
  out->clear();
  DWORD size = 0;
  if (RegGetValueW(k, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS) return false;
  // The size is in bytes and counts the terminator: "abc" needs 8 bytes, giving 4 characters plus
  // one spare. The resize after the read cuts the string back to 3.
  std::wstring s(size / sizeof(WCHAR) + 1, L'\0');
  size = (DWORD)(s.size() * sizeof(WCHAR));
  if (RegGetValueW(k, nullptr, name, RRF_RT_REG_SZ, nullptr, s.data(), &size) != ERROR_SUCCESS) return false;
  s.resize(wcslen(s.c_str()));
  *out = s;
  return true;
}

// The stored blob must be exactly one SYSTEMTIME: longer data makes the read itself fail, shorter
// data is caught by the size comparison.
bool ReadTime(HKEY k, const WCHAR *name, SYSTEMTIME *out) {
  DWORD size = sizeof *out;
  return RegGetValueW(k, nullptr, name, RRF_RT_REG_BINARY, nullptr, out, &size) == ERROR_SUCCESS &&
         size == sizeof *out;
}

// Converts to 100-nanosecond ticks (one second is 10,000,000) so that times compare as plain
// integers. No time zone is applied, so a local time stays local. False means that the fields form
// no valid date, and callers also use it purely as that check.
bool TimeTicks(const SYSTEMTIME &st, ULONGLONG *out) {
  FILETIME ft;
  if (!SystemTimeToFileTime(&st, &ft)) return false;
  *out = ((ULONGLONG)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
  return true;
}

bool IsTimeTrigger(DWORD type) { return type == CNT_TIME || type == CNT_PERIOD || type == CNT_CLASSICTIME; }

// The user-notification strings, kept beside the trigger's.
struct EntryStrings {
  std::wstring title, text, sound;
  DWORD maxSound = 0;
};

// Returns false only when the key cannot be opened. A damaged entry still returns true, with
// szProblem naming the first defect found; the checks stop there, so the fields after it keep
// their defaults. Pass nullptr for `end` or `extra` when they are not wanted.
bool ReadEntry(DWORD handle, CeNotificationEntry *e, SYSTEMTIME *end, EntryStrings *extra) {
  *e = CeNotificationEntry{};
  e->dwHandle = handle;
  HKEY k;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, EntryKey(handle).c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  if (!ReadDword(k, L"Type", &e->dwType) || !IsTimeTrigger(e->dwType))
    e->szProblem = L"no time trigger";
  else if (!ReadString(k, L"Application", &e->szApplication) || e->szApplication.empty())
    e->szProblem = L"no application";
  else if (!ReadTime(k, L"Start", &e->stStart) || !TimeTicks(e->stStart, &e->qwStart))
    e->szProblem = L"no valid start time";
  ReadString(k, L"Arguments", &e->szArguments);
  ReadDword(k, L"Status", &e->dwStatus);
  ReadDword(k, L"ActionFlags", &e->dwActionFlags);
  // An entry without a readable end time ends when it starts.
  if (end && !ReadTime(k, L"End", end)) *end = e->stStart;
  if (extra) {
    ReadString(k, L"DialogTitle", &extra->title);
    ReadString(k, L"DialogText", &extra->text);
    ReadString(k, L"Sound", &extra->sound);
    ReadDword(k, L"MaxSound", &extra->maxSound);
  }
  RegCloseKey(k);
  return true;
}

// A null string is stored as an empty one, so null and empty cannot be told apart later. The byte
// count includes the terminator: "ab" is written as 6 bytes.
LONG SetString(HKEY k, const WCHAR *name, const WCHAR *value) {
  if (!value) value = L"";
  return RegSetValueExW(k, name, 0, REG_SZ, (const BYTE *)value, (DWORD)((wcslen(value) + 1) * sizeof(WCHAR)));
}
LONG SetDword(HKEY k, const WCHAR *name, DWORD value) {
  return RegSetValueExW(k, name, 0, REG_DWORD, (const BYTE *)&value, sizeof value);
}
LONG SetTime(HKEY k, const WCHAR *name, const SYSTEMTIME &st) {
  return RegSetValueExW(k, name, 0, REG_BINARY, (const BYTE *)&st, sizeof st);
}

// Must run under the StoreLock. The old key is deleted first so that a replacement inherits no
// values, and Status is written as 0, so replacing a signalled entry arms it again.
LONG WriteEntry(DWORD handle, const CE_NOTIFICATION_TRIGGER &t, const CE_USER_NOTIFICATION &u) {
  std::wstring key = EntryKey(handle);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
  HKEY k;
  LONG r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr);
  if (r != ERROR_SUCCESS) return r;
  LONG rs[] = {SetDword(k, L"Type", t.dwType),
               SetDword(k, L"Event", t.dwEvent),
               SetString(k, L"Application", t.lpszApplication),
               SetString(k, L"Arguments", t.lpszArguments),
               SetTime(k, L"Start", t.stStartTime),
               SetTime(k, L"End", t.stEndTime),
               SetDword(k, L"ActionFlags", u.ActionFlags),
               SetString(k, L"DialogTitle", u.pwszDialogTitle),
               SetString(k, L"DialogText", u.pwszDialogText),
               SetString(k, L"Sound", u.pwszSound),
               SetDword(k, L"MaxSound", u.nMaxSound),
               SetDword(k, L"Status", 0)};
  RegCloseKey(k);
  for (LONG x : rs)
    if (x != ERROR_SUCCESS) {
      // One failed value removes the whole key, so no partly written entry stays behind for
      // ReadEntry to find.
      RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
      return x;
    }
  return ERROR_SUCCESS;
}

// A handle no entry has; the counter moves on, so that a cleared entry's
// handle is not given out again soon.
DWORD NewHandle() {
  HKEY k;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, CE_NOTIFY_KEY, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &k, nullptr) !=
      ERROR_SUCCESS)
    return 0;
  DWORD next = 1;
  ReadDword(k, kNextHandle, &next);
  for (int tries = 0; tries < 100000; tries++, next++) {
    // After 0xFFFFFFFF the counter wraps to 0, which is skipped.
    if (next == 0) next = 1;
    if (!EntryExists(next)) break;
  }
  DWORD handle = next;
  SetDword(k, kNextHandle, next + 1);
  RegCloseKey(k);
  // Catches the case where the loop used up its tries without meeting a free number.
  return EntryExists(handle) ? 0 : handle;
}

// Returns a finished, sorted copy, so callers may delete entries while looping over it without
// shifting the registry's enumeration index.
std::vector<DWORD> EntryHandles() {
  std::vector<DWORD> out;
  HKEY k;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, CE_NOTIFY_KEY, 0, KEY_READ, &k) != ERROR_SUCCESS) return out;
  WCHAR name[256];
  for (DWORD i = 0;; i++) {
    // Reset on each pass, because RegEnumKeyExW overwrites it with the length of the name it
    // returned.
    DWORD len = 256;
    if (RegEnumKeyExW(k, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    WCHAR *end = nullptr;
    unsigned long v = wcstoul(name, &end, 16);
    // Skips subkeys that are not eight characters of hex, and the reserved handle 0.
    if (len == 8 && end && *end == 0 && v != 0) out.push_back((DWORD)v);
  }
  RegCloseKey(k);
  std::sort(out.begin(), out.end());
  return out;
}

DWORD HandleValue(HANDLE h) { return (DWORD)(ULONG_PTR)h; }

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
size_t Align8(size_t n) { return (n + 7) & ~(size_t)7; }

}  // namespace

// An auto-reset event: one wait consumes the signal, and several changes before that wait merge
// into one. A waiter should therefore reread the whole list rather than count signals. The caller
// closes the handle.
HANDLE CeOpenNotificationChangeEvent() { return CreateEventW(nullptr, FALSE, FALSE, kChangeEvent); }

// Built from local time by the same conversion as an entry's qwStart, so the two can be compared
// directly.
ULONGLONG CeLocalNowTicks() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  ULONGLONG t = 0;
  TimeTicks(st, &t);
  return t;
}

// A null hNotification makes a new entry; any other must name an existing one, which is replaced
// under the same handle. Arguments are checked before the lock is taken, and event triggers get
// their own error code, apart from unknown types.
HANDLE CeSetUserNotificationEx(HANDLE hNotification, CE_NOTIFICATION_TRIGGER *pcnt, CE_USER_NOTIFICATION *pceun) {
  ULONGLONG ticks;
  if (!pcnt || pcnt->dwSize != sizeof(CE_NOTIFICATION_TRIGGER) || !pcnt->lpszApplication ||
      !*pcnt->lpszApplication) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!IsTimeTrigger(pcnt->dwType)) {
    SetLastError(pcnt->dwType == CNT_EVENT ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!TimeTicks(pcnt->stStartTime, &ticks)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  CE_NOTIFICATION_TRIGGER t = *pcnt;
  // An end time that is no valid date, such as an all-zero one, is replaced by the start time.
  // Only the validity matters here; the ticks are not used.
  if (!TimeTicks(t.stEndTime, &ticks)) t.stEndTime = t.stStartTime;
  // Without a user notification all fields are zero, so ActionFlags is 0 and
  // CeTakeFiredNotification will delete the entry when it fires instead of keeping it as
  // signalled.
  CE_USER_NOTIFICATION u = pceun ? *pceun : CE_USER_NOTIFICATION{};
  DWORD handle;
  LONG r;
  {
    StoreLock lock;
    if (hNotification) {
      handle = HandleValue(hNotification);
      if (!EntryExists(handle)) {
        SetLastError(ERROR_NOT_FOUND);
        return nullptr;
      }
    } else {
      handle = NewHandle();
      if (!handle) {
        SetLastError(ERROR_CANNOT_MAKE);
        return nullptr;
      }
    }
    r = WriteEntry(handle, t, u);
  }
  if (r != ERROR_SUCCESS) {
    SetLastError((DWORD)r);
    return nullptr;
  }
  SignalChange();
  return (HANDLE)(ULONG_PTR)handle;
}

// A null array or zero cHandles is a pure count query and then needs pcHandlesNeeded. Otherwise
// the array is filled completely or not at all, and the count is reported even when it is too
// small.
BOOL CeGetUserNotificationHandles(HANDLE *rghNotifications, DWORD cHandles, LPDWORD pcHandlesNeeded) {
  std::vector<DWORD> handles;
  {
    StoreLock lock;
    handles = EntryHandles();
  }
  if (pcHandlesNeeded) *pcHandlesNeeded = (DWORD)handles.size();
  if (!rghNotifications || cHandles == 0) {
    if (!pcHandlesNeeded) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    return TRUE;
  }
  if (cHandles < handles.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  for (size_t i = 0; i < handles.size(); i++) rghNotifications[i] = (HANDLE)(ULONG_PTR)handles[i];
  return TRUE;
}

// Packs everything into the caller's one buffer. The pointers inside lead back into that buffer,
// so they hold only while it stays where it is. Calling with a null buffer reports the needed size
// through pcBytesNeeded and fails with ERROR_INSUFFICIENT_BUFFER.
BOOL CeGetUserNotification(HANDLE hNotification, DWORD cBufferSize, LPDWORD pcBytesNeeded, LPBYTE pBuffer) {
  CeNotificationEntry e;
  SYSTEMTIME end;
  EntryStrings extra;
  bool found;
  {
    StoreLock lock;
    found = ReadEntry(HandleValue(hNotification), &e, &end, &extra);
  }
  if (!found) {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  if (!e.szProblem.empty()) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  // Header, trigger and user notification, then the strings.
  const std::wstring *strings[] = {&e.szApplication, &e.szArguments, &extra.title, &extra.text, &extra.sound};
  // These are byte offsets, each rounded up so that the next structure starts on an 8-byte
  // boundary relative to the buffer.
  size_t head = Align8(sizeof(CE_NOTIFICATION_INFO_HEADER));
  size_t trig = head + Align8(sizeof(CE_NOTIFICATION_TRIGGER));
  size_t text = trig + Align8(sizeof(CE_USER_NOTIFICATION));
  size_t need = text;
  // All five strings are counted, empty ones too, since each is copied with its terminator.
  // "a.exe" and four empty strings take 12 + 4 * 2 = 20 bytes.
  for (const std::wstring *s : strings) need += (s->size() + 1) * sizeof(WCHAR);
  if (pcBytesNeeded) *pcBytesNeeded = (DWORD)need;
  if (!pBuffer || cBufferSize < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  memset(pBuffer, 0, need);
  auto *h = (CE_NOTIFICATION_INFO_HEADER *)pBuffer;
  auto *t = (CE_NOTIFICATION_TRIGGER *)(pBuffer + head);
  auto *u = (CE_USER_NOTIFICATION *)(pBuffer + trig);
  WCHAR *out[5];
  WCHAR *p = (WCHAR *)(pBuffer + text);
  for (int i = 0; i < 5; i++) {
    out[i] = p;
    memcpy(p, strings[i]->c_str(), (strings[i]->size() + 1) * sizeof(WCHAR));
    p += strings[i]->size() + 1;
  }
  h->hNotification = hNotification;
  h->dwStatus = e.dwStatus;
  h->pcent = t;
  h->pceun = u;
  t->dwSize = sizeof *t;
  t->dwType = e.dwType;
  t->lpszApplication = out[0];
  t->lpszArguments = out[1];
  t->stStartTime = e.stStart;
  t->stEndTime = end;
  u->ActionFlags = e.dwActionFlags;
  // An empty title, text or sound is reported as a null pointer, although its terminator still
  // occupies the buffer. Application and arguments always get a pointer.
  u->pwszDialogTitle = extra.title.empty() ? nullptr : out[2];
  u->pwszDialogText = extra.text.empty() ? nullptr : out[3];
  u->pwszSound = extra.sound.empty() ? nullptr : out[4];
  u->nMaxSound = extra.maxSound;
  return TRUE;
}

BOOL CeClearUserNotification(HANDLE hNotification) {
  DWORD handle = HandleValue(hNotification);
  bool removed;
  {
    StoreLock lock;
    removed = handle && EntryExists(handle) && RegDeleteTreeW(HKEY_LOCAL_MACHINE, EntryKey(handle).c_str()) == ERROR_SUCCESS;
    if (removed) RegDeleteKeyW(HKEY_LOCAL_MACHINE, EntryKey(handle).c_str());
  }
  if (!removed) {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  SignalChange();
  return TRUE;
}

// Removes the signalled entries of one application, compared without regard to case; entries that
// have not fired stay. Finding none is still success, but then no change is signalled.
BOOL CeHandleAppNotifications(WCHAR *pwszAppName) {
  if (!pwszAppName || !*pwszAppName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool changed = false;
  {
    StoreLock lock;
    for (DWORD handle : EntryHandles()) {
      CeNotificationEntry e;
      if (!ReadEntry(handle, &e, nullptr, nullptr)) continue;
      if (!(e.dwStatus & CNS_SIGNALLED) || _wcsicmp(e.szApplication.c_str(), pwszAppName) != 0) continue;
      std::wstring key = EntryKey(handle);
      RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
      RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
      changed = true;
    }
  }
  if (changed) SignalChange();
  return TRUE;
}

// Entries with a defect are listed too, so callers must look at szProblem before using the other
// fields. The order is ascending by handle.
std::vector<CeNotificationEntry> CeListNotificationEntries() {
  std::vector<CeNotificationEntry> out;
  StoreLock lock;
  for (DWORD handle : EntryHandles()) {
    CeNotificationEntry e;
    if (ReadEntry(handle, &e, nullptr, nullptr)) out.push_back(e);
  }
  return out;
}

// Rereads the entry under the lock, because it may have been cleared since the caller listed it;
// in that case the result is false. True means that the store was really changed.
bool CeTakeFiredNotification(DWORD dwHandle) {
  bool taken = false;
  {
    StoreLock lock;
    CeNotificationEntry e;
    if (ReadEntry(dwHandle, &e, nullptr, nullptr)) {
      std::wstring key = EntryKey(dwHandle);
      if (e.dwActionFlags) {
        HKEY k;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_WRITE, &k) == ERROR_SUCCESS) {
          // Kept with the flag added to its other status bits, so that CeHandleAppNotifications
          // can find and remove it later.
          taken = SetDword(k, L"Status", e.dwStatus | CNS_SIGNALLED) == ERROR_SUCCESS;
          RegCloseKey(k);
        }
      } else {
        taken = RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str()) == ERROR_SUCCESS;
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
      }
    }
  }
  if (taken) SignalChange();
  return taken;
}

// ---------------------------------------------------------------------------
// The runner

bool CeNotificationRunnerRunning() {
  HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, kCeRunnerMutex);
  if (!m) return false;
  CloseHandle(m);
  return true;
}

bool CeStartNotificationRunner(const WCHAR *runner) {
  if (CeNotificationRunnerRunning()) return true;
  std::wstring path;
  if (runner && *runner) {
    path = runner;
  } else {
    WCHAR self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    path = self;
    // Keeps the folder with its separator: "C:\app\x.exe" becomes "C:\app\". With no separator,
    // npos + 1 is 0 and the result is empty.
    path.resize(path.find_last_of(L"\\/") + 1);
    path += CE_NOTIFY_RUNNER;
  }
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  std::wstring folder = path.substr(0, path.find_last_of(L"\\/") + 1);
  // Quoted so that a path with spaces stays one argument. CreateProcessW may write into the
  // command line, hence the mutable data().
  std::wstring line = L"\"" + path + L"\"";
  STARTUPINFOW si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &si, &pi))
    return false;
  CloseHandle(pi.hThread);
  // It takes its place (the mutex), or ends at once when another won.
  bool running = false;
  // Waits up to about 5 seconds (100 times 50 ms). If the new process has already ended, the mutex
  // is tested once more, since another runner may hold the place; that counts as running.
  for (int i = 0; i < 100 && !running; i++) {
    running = CeNotificationRunnerRunning();
    if (!running && WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0) running = CeNotificationRunnerRunning();
  }
  CloseHandle(pi.hProcess);
  return running;
}

// True when no runner exists at the end, including when there was none to begin with. The `ms`
// limit covers both the wait for the mutex and the wait for it to disappear.
bool CeStopNotificationRunner(DWORD ms) {
  HANDLE m = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, kCeRunnerMutex);
  if (!m) return true;
  HANDLE stop = OpenEventW(EVENT_MODIFY_STATE, FALSE, kCeRunnerStopEvent);
  if (stop) {
    SetEvent(stop);
    CloseHandle(stop);
  }
  DWORD start = GetTickCount();
  DWORD r = WaitForSingleObject(m, ms);
  // An abandoned mutex means that the runner ended without releasing it, and this thread owns it
  // all the same, so it must be released here too.
  bool released = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
  if (released) ReleaseMutex(m);
  // Must come before the loop below: this handle alone would keep the mutex in existence, and
  // CeNotificationRunnerRunning would go on returning true.
  CloseHandle(m);
  if (!released) return false;
  // The runner let go of its place; it is gone once its handle is closed
  // too (the mutex then no longer exists).
  while (CeNotificationRunnerRunning()) {
    // The unsigned difference stays right when the tick counter wraps around.
    if (GetTickCount() - start >= ms) return false;
    Sleep(20);
  }
  return true;
}

// If the temp folder cannot be determined, the result is the bare file name, relative to the
// current directory.
std::wstring CeNotificationRunnerLog() {
  WCHAR temp[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  std::wstring path = n ? std::wstring(temp, n) : std::wstring();
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  return path + L"cenotify.log";
}
