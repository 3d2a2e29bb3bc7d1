// One instance of the program on the machine (see single_instance.h).
#include "app/shell/single_instance.h"

#include <cwchar>

const wchar_t kInstanceMutexName[] = L"Orlenvik.Velmorin.MainInstance";

namespace {

HANDLE g_InstanceMutex = nullptr;

struct WindowSearch {
  const wchar_t *className, *title;
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND w, LPARAM lp) {
  WindowSearch *s = (WindowSearch *)lp;
  wchar_t cls[128] = {0}, title[128] = {0};
  GetClassNameW(w, cls, 128);
  GetWindowTextW(w, title, 128);
  if (wcscmp(cls, s->className) == 0 && wcscmp(title, s->title) == 0) {
    s->found = w;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK SearchDesktop(LPWSTR name, LPARAM lp) {
  HDESK desk = OpenDesktopW(name, 0, FALSE, DESKTOP_READOBJECTS | DESKTOP_ENUMERATE);
  if (!desk) return TRUE;
  EnumDesktopWindows(desk, MatchWindow, lp);
  CloseDesktop(desk);
  return ((WindowSearch *)lp)->found == nullptr;
}

}  // namespace

bool ClaimSingleInstance() {
  if (g_InstanceMutex) return true;
  HANDLE m = CreateMutexW(nullptr, FALSE, kInstanceMutexName);
  if (!m) return true;  // without the mutex the window lookup alone decides
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(m);
    return false;
  }
  g_InstanceMutex = m;
  return true;
}

void ReleaseSingleInstance() {
  if (g_InstanceMutex) CloseHandle(g_InstanceMutex);
  g_InstanceMutex = nullptr;
}

HWND FindRunningMainWindow(const wchar_t *className, const wchar_t *title, DWORD waitMs) {
  DWORD start = GetTickCount();
  for (;;) {
    HWND w = FindWindowW(className, title);
    if (w) return w;
    WindowSearch s = {className, title, nullptr};
    EnumDesktopsW(GetProcessWindowStation(), SearchDesktop, (LPARAM)&s);
    if (s.found) return s.found;
    if (GetTickCount() - start >= waitMs) return nullptr;
    Sleep(100);
  }
}
