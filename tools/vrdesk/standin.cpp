// vrstandin.exe: a stand-in for the main program's part in a
// synchronisation, until the main program itself answers. It opens the
// working database, shows (hidden) a window of class "VELMORIN" titled
// "Velmorin" and answers the application messages of the two libraries
// through the same portable processing the main program uses:
//   WM_APP_SYNCFILE   ProcessSyncRequest
//   WM_APP_SYNCRESET  "SyncProc" 0 unless busy
//   WM_APP_SYNCDONE   RecordPartnerSync and ReopenDatabase unless busy
//   WM_APP_SYNC       ReopenDatabase
//   WM_APP_REPLACEDB  RecreateDatabase unless busy
// "SyncProc" becomes 0 when the window is created and when it is destroyed;
// the exchange files are deleted at the end. Every reported text and every
// message handled is appended to "vrstandin.log" in the temporary folder.
//
// Usage: vrstandin [--db FOLDER] [--busy]
//   --db    the database folder (default: "DbPath", else "Path")
//   --busy  keep the busy flag set, so that requests are refused
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "platform/report.h"
#include "store/busy_state.h"
#include "store/maintenance.h"
#include "store/notedb.h"
#include "sync/app_link.h"
#include "sync/device_sync.h"
#include "sync/partner.h"
#include "sync/rapi_core.h"

namespace {

NoteDatabase g_Db;
SyncHost g_Host;

void Log(const std::string &line) {
  std::wstring path = TempFolder() + L"vrstandin.log";
  FILE *f = _wfopen(path.c_str(), L"ab");
  if (f) {
    fprintf(f, "%s\n", line.c_str());
    fclose(f);
  }
  fprintf(stderr, "vrstandin: %s\n", line.c_str());
}

void LogError(void *, const WideChar *text) { Log("error: " + WideToUtf8(text)); }
int LogAsk(void *, const WideChar *text, uint32_t) {
  Log("question: " + WideToUtf8(text));
  return kAnswerYes;
}

LRESULT CALLBACK StandInProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      SetSyncProc(&g_Host, SYNCPROC_IDLE);
      return 0;
    case WM_APP_SYNCFILE:
      Log(ProcessSyncRequest(&g_Host) ? "WM_APP_SYNCFILE: answered" : "WM_APP_SYNCFILE: not answered");
      return 0;
    case WM_APP_SYNCRESET:
      Log("WM_APP_SYNCRESET");
      OnSyncResetMessage(&g_Host);
      return 0;
    case WM_APP_SYNCDONE:
      Log("WM_APP_SYNCDONE");
      OnSyncDoneMessage(&g_Host);
      return 0;
    case WM_APP_SYNC:
      Log(ReopenDatabase(&g_Host) ? "WM_APP_SYNC: reopened" : "WM_APP_SYNC: not reopened");
      return 0;
    case WM_APP_REPLACEDB:
      Log("WM_APP_REPLACEDB");
      OnReplaceDatabaseMessage(&g_Host);
      return 0;
    case WM_DESTROY:
      SetSyncProc(&g_Host, SYNCPROC_IDLE);
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

std::wstring WithSlash(std::wstring s) {
  if (!s.empty() && s.back() != L'\\' && s.back() != L'/') s += L'\\';
  return s;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::wstring folder;
  bool busy = false;
  for (int i = 1; i < argc; i++) {
    std::wstring a = argv[i];
    if (a == L"--db" && i + 1 < argc)
      folder = argv[++i];
    else if (a == L"--busy")
      busy = true;
  }
  LocalFree(argv);

  ReportHooks hooks{};
  hooks.Error = LogError;
  hooks.Ask = LogAsk;
  SetReportHooks(&hooks);
  // Like the main program, opening records where the program and its
  // database are.
  g_StoreHost.szAppFile = ProgramFile();
  g_StoreHost.szHomePath = g_StoreHost.szAppFile.substr(0, g_StoreHost.szAppFile.find_last_of(L'\\') + 1);
  g_StoreHost.bShowProgress = false;
  if (folder.empty()) {
    WideString v;
    if (!RegistryGetString(REG_KEY_VELMORIN, REG_DB_PATH, &v) || v.empty())
      RegistryGetString(REG_KEY_VELMORIN, REG_PATH, &v);
    folder = v;
  }
  if (folder.empty()) {
    Log("no database folder: give --db or set \"DbPath\"");
    return 2;
  }
  folder = WithSlash(folder);
  ReadPartners();
  if (!OpenDatabase(&g_Db, folder.c_str(), false)) {
    Log("cannot open the database in " + WideToUtf8(folder));
    return 1;
  }
  InitSyncHost(&g_Host, &g_Db);
  DatabaseBusy = busy;

  WNDCLASSW wc{};
  wc.lpfnWndProc = StandInProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = APP_WINDOW_CLASS;
  if (!RegisterClassW(&wc)) return 1;
  HWND w = CreateWindowW(APP_WINDOW_CLASS, APP_WINDOW_TITLE, WS_OVERLAPPEDWINDOW, 0, 0, 240, 320, nullptr, nullptr,
                         wc.hInstance, nullptr);
  if (!w) return 1;
  Log(std::string("running on ") + WideToUtf8(folder) + (busy ? " (busy)" : ""));
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  CloseDatabase(&g_Db);
  FileDelete(g_Host.szDataPath.c_str());
  FileDelete(g_Host.szWorkPath.c_str());
  Log("ended");
  return 0;
}
