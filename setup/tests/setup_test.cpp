// Setup.exe under Wine, as its own process: with the App Paths key naming
// our stand-in application manager, the stand-in is started with
// ".\Setup.ini" in the folder Setup was started from (which need not hold
// Setup.exe); without the key, with the key but no default value, or with an
// empty one, the box "Can't find Microsoft ActiveSync" (caption "Setup",
// error icon) comes and nothing is started. The exit code is 0 each time.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

const wchar_t kKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CEAPPMGR.EXE";

std::wstring Here() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring s = path;
  return s.substr(0, s.rfind(L'\\') + 1);
}

struct BoxSeen {
  HWND hwnd = nullptr;
  std::wstring caption, text;
  bool errorIcon = false;
};

// Whether the icon control `c` (another process's) shows `icon` on the
// screen: its pixels against the icon drawn here on the dialog colour.
bool ShowsIcon(HWND c, HICON icon) {
  RECT rc;
  GetWindowRect(c, &rc);
  int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
  HDC screen = GetDC(nullptr);
  std::vector<COLORREF> pixels[2];
  for (int k = 0; k < 2; k++) {
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, cx, cy);
    HGDIOBJ old = SelectObject(dc, bmp);
    if (k == 0) {
      BitBlt(dc, 0, 0, cx, cy, screen, rc.left, rc.top, SRCCOPY);
    } else {
      RECT all = {0, 0, cx, cy};
      FillRect(dc, &all, GetSysColorBrush(COLOR_3DFACE));
      DrawIconEx(dc, 0, 0, icon, cx, cy, 0, nullptr, DI_NORMAL);
    }
    for (int y = 0; y < cy; y++)
      for (int x = 0; x < cx; x++) pixels[k].push_back(GetPixel(dc, x, y));
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  ReleaseDC(nullptr, screen);
  return pixels[0] == pixels[1];
}

struct FindBox {
  DWORD pid;
  BoxSeen *box;
};

BOOL CALLBACK FindBoxOf(HWND hwnd, LPARAM lParam) {
  FindBox *f = (FindBox *)lParam;
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  wchar_t cls[32];
  GetClassNameW(hwnd, cls, 32);
  if (pid != f->pid || wcscmp(cls, L"#32770") || !IsWindowVisible(hwnd)) return TRUE;
  wchar_t buf[256];
  GetWindowTextW(hwnd, buf, 256);
  f->box->caption = buf;
  GetDlgItemTextW(hwnd, 0xFFFF, buf, 256);
  f->box->text = buf;
  // The icon as painted, once the box has had time to paint.
  for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if ((GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
      Sleep(300);
      f->box->errorIcon = ShowsIcon(c, LoadIconW(nullptr, IDI_HAND));
    }
  f->box->hwnd = hwnd;
  return FALSE;
}

class SetupLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    base = std::wstring(temp) + L"vrsetup_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(base.c_str(), nullptr);
    withIni = base + L"package\\";
    elsewhere = base + L"elsewhere\\";
    CreateDirectoryW(withIni.c_str(), nullptr);
    CreateDirectoryW(elsewhere.c_str(), nullptr);
    HANDLE f = CreateFileW((withIni + L"Setup.ini").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(f);
    record = base + L"appmgr.txt";
    SetEnvironmentVariableW(L"VELMORIN_APPMGR_RECORD", record.c_str());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKey);
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKey);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey);
    SetEnvironmentVariableW(L"VELMORIN_APPMGR_RECORD", nullptr);
    for (const std::wstring &f : {withIni + L"Setup.ini", record})
      DeleteFileW(f.c_str());
    RemoveDirectoryW(withIni.c_str());
    RemoveDirectoryW(elsewhere.c_str());
    RemoveDirectoryW(base.c_str());
  }
  // The key, with the default value when given (nullptr: none, another
  // value only).
  void SetKey(const wchar_t *value) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), 0);
    if (value)
      RegSetValueExW(key, nullptr, 0, REG_SZ, (const BYTE *)value, (DWORD)((wcslen(value) + 1) * sizeof(wchar_t)));
    else
      RegSetValueExW(key, L"Path", 0, REG_SZ, (const BYTE *)L"C:\\", 8);
    RegCloseKey(key);
  }
  // Runs Setup.exe (from the build folder) in `folder`. When a box comes,
  // it is read and answered with OK. Returns the exit code (-1: it did not
  // end within 15 seconds).
  int RunSetup(const std::wstring &folder, BoxSeen *box) {
    std::wstring cmd = L"\"" + Here() + L"Setup.exe\"";
    STARTUPINFOW si = {sizeof si};
    PROCESS_INFORMATION pi;
    if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi)) return -2;
    DWORD exitCode = (DWORD)-1;
    for (int i = 0; i < 300; i++) {
      if (WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0) {
        GetExitCodeProcess(pi.hProcess, &exitCode);
        break;
      }
      if (!box->hwnd) {
        FindBox find{pi.dwProcessId, box};
        EnumWindows(FindBoxOf, (LPARAM)&find);
        if (box->hwnd) PostMessageW(box->hwnd, WM_COMMAND, IDOK, 0);
      }
    }
    if (exitCode == (DWORD)-1) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return (int)exitCode;
  }
  // The stand-in's record (empty when it was not started within `ms`).
  std::wstring Record(DWORD ms) {
    for (DWORD waited = 0;; waited += 50) {
      HANDLE f = CreateFileW(record.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      if (f != INVALID_HANDLE_VALUE) {
        wchar_t buf[1024] = {};
        DWORD read = 0;
        ReadFile(f, buf, sizeof buf - sizeof(wchar_t), &read, nullptr);
        CloseHandle(f);
        return buf;
      }
      if (waited >= ms) return L"";
      Sleep(50);
    }
  }
  std::wstring base, withIni, elsewhere, record;
};

TEST_F(SetupLauncher, StartsTheApplicationManagerWithSetupIniInItsFolder) {
  SetKey((Here() + L"appmgr_standin.exe").c_str());
  struct {
    const char *what;
    std::wstring folder;
    const wchar_t *found;
  } cases[] = {
      {"started in the package folder", withIni, L"found"},
      {"started elsewhere: the same relative name, resolved there", elsewhere, L"missing"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    DeleteFileW(record.c_str());
    BoxSeen box;
    EXPECT_EQ(RunSetup(c.folder, &box), 0);
    EXPECT_FALSE(box.hwnd) << "no box, but one saying: " << std::string(box.text.begin(), box.text.end());
    std::wstring folder = c.folder.substr(0, c.folder.size() - 1);  // without the last '\'
    EXPECT_EQ(Record(10000), L".\\Setup.ini\n" + folder + L"\n" + c.found + L"\n");
  }
}

TEST_F(SetupLauncher, WithoutTheManagerTheBoxAndNothingStarted) {
  struct {
    const char *what;
    bool key;
    const wchar_t *value;
  } cases[] = {
      {"no key", false, nullptr},
      {"the key without a default value", true, nullptr},
      {"an empty default value", true, L""},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKey);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey);
    if (c.key) SetKey(c.value);
    BoxSeen box;
    EXPECT_EQ(RunSetup(withIni, &box), 0);
    ASSERT_TRUE(box.hwnd) << "the box came";
    EXPECT_EQ(box.caption, L"Setup");
    EXPECT_EQ(box.text, L"Can't find Microsoft ActiveSync");
    EXPECT_TRUE(box.errorIcon);
    EXPECT_EQ(Record(500), L"") << "nothing started";
  }
}

}  // namespace
