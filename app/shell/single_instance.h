// One instance of the program on the machine, whichever desktop it runs on:
// a window lookup finds a running instance only on the caller's own desktop
// (a start from another Wine desktop, or by the service provider, would
// open a second main window on the same database), so the first instance
// also holds a named mutex for as long as its main window lives. Windows only.
#pragma once

#include <windows.h>

extern const wchar_t kInstanceMutexName[];

// True when no other instance holds the mutex; this process holds it from
// then on (a second call in the same process is true as well).
bool ClaimSingleInstance();
// Gives the mutex back (when the main window goes or was never made).
void ReleaseSingleInstance();
// The running instance's main window on any desktop of this window station,
// looked for until `waitMs` have passed (it may still be starting); nullptr
// when none is found.
HWND FindRunningMainWindow(const wchar_t *className, const wchar_t *title, DWORD waitMs);
