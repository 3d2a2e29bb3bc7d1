// A stand-in for the Windows CE application manager in Setup's tests: it
// writes what it was started with into the file that the environment
// variable VELMORIN_APPMGR_RECORD names, one line each: its arguments (the
// command line after its own name), its current folder, and whether the
// file its first argument names exists there. It shows nothing.
#include <windows.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR args, int) {
  wchar_t record[MAX_PATH];
  if (!GetEnvironmentVariableW(L"VELMORIN_APPMGR_RECORD", record, MAX_PATH)) return 1;
  wchar_t folder[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, folder);
  std::wstring text = std::wstring(args) + L"\n" + folder + L"\n" +
                      (GetFileAttributesW(args) != INVALID_FILE_ATTRIBUTES ? L"found" : L"missing") + L"\n";
  // Written beside it, then renamed: the test never reads half a record.
  std::wstring part = std::wstring(record) + L".part";
  HANDLE f = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 1;
  DWORD written;
  WriteFile(f, text.data(), (DWORD)(text.size() * sizeof(wchar_t)), &written, nullptr);
  CloseHandle(f);
  return MoveFileExW(part.c_str(), record, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
