// Setup: the desktop launcher shipped next to the handheld installation
// files. It shows no window of its own: it finds the Windows CE application
// manager that ActiveSync installs on the desktop through its App Paths
// registry entry and starts it with the installation description
// ".\Setup.ini", which the manager resolves against the launcher's current
// folder; or it tells the user that ActiveSync is missing. Its exit code is
// always 0.
#include <windows.h>
#include <shellapi.h>

static const wchar_t kAppManagerKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CEAPPMGR.EXE";

// The application manager's full path from the key's default value; false
// when the key or the value is missing, or the value names nothing.
static bool FindAppManager(wchar_t *path, DWORD chars) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kAppManagerKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD size = chars * sizeof(wchar_t);
  // A path written with variables (%ProgramFiles%) comes expanded.
  LSTATUS rc = RegGetValueW(key, nullptr, nullptr, RRF_RT_REG_SZ, nullptr, path, &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS && path[0];
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t path[MAX_PATH];
  if (!FindAppManager(path, MAX_PATH)) {
    MessageBoxW(nullptr, L"Can't find Microsoft ActiveSync", L"Setup", MB_OK | MB_ICONERROR);
    return 0;
  }
  // No working folder: the manager starts in ours, where Setup.ini is.
  ShellExecuteW(nullptr, L"open", path, L".\\Setup.ini", nullptr, SW_SHOWNORMAL);
  return 0;
}
