// A program the layer's tests start in a second process:
//   ce_probe record FILE WORDS...  appends the local time and the words to FILE
//   ce_probe clear HANDLE          clears the notification entry HANDLE (hex)
//   ce_probe show HANDLE FILE      writes the entry's application and arguments to FILE
// The exit code is 0 on success.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "platform/ce/ce_notify.h"

namespace {

bool AppendUtf8(const wchar_t *path, const std::wstring &text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), nullptr, 0, nullptr, nullptr);
  std::string s(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), s.data(), n, nullptr, nullptr);
  HANDLE f = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(f, s.data(), (DWORD)s.size(), &written, nullptr) && written == s.size();
  CloseHandle(f);
  return ok;
}

HANDLE ParseHandle(const wchar_t *text) { return (HANDLE)(ULONG_PTR)wcstoul(text, nullptr, 16); }

}  // namespace

int wmain(int argc, wchar_t **argv) {
  if (argc >= 3 && wcscmp(argv[1], L"record") == 0) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    wchar_t stamp[64];
    swprintf(stamp, 64, L"%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
             t.wSecond, t.wMilliseconds);
    std::wstring line = stamp;
    for (int i = 3; i < argc; i++) line += std::wstring(L" ") + argv[i];
    return AppendUtf8(argv[2], line + L"\n") ? 0 : 1;
  }
  if (argc == 3 && wcscmp(argv[1], L"clear") == 0) return CeClearUserNotification(ParseHandle(argv[2])) ? 0 : 1;
  if (argc == 4 && wcscmp(argv[1], L"show") == 0) {
    BYTE buffer[4096];
    DWORD need = 0;
    if (!CeGetUserNotification(ParseHandle(argv[2]), sizeof buffer, &need, buffer)) return 1;
    const auto *h = (const CE_NOTIFICATION_INFO_HEADER *)buffer;
    return AppendUtf8(argv[3], std::wstring(h->pcent->lpszApplication) + L"|" + h->pcent->lpszArguments) ? 0 : 1;
  }
  return 2;
}
