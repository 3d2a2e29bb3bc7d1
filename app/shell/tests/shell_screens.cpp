// shell_screens OUTDIR: saves the main window and each dialog of the shell
// (options on its four tabs, About, the progress window), in portrait and in
// landscape, as PNG files in OUTDIR, so that a person can look at them.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>

#include "app/shell/progress_window.h"
#include "app/shell/shell_state.h"
#include "app/shell/tests/gui_support.h"
#include "platform/platform.h"
#include "res/resource.h"

static ScreenFolder *g_Screens;

static void Screens(HWND main, const std::wstring &turn) {
  g_Screens->Save(main, L"main_" + turn);
  static const wchar_t *const tabs[] = {L"font", L"dates", L"calendar", L"reminders"};
  ScriptDialogs({[&](HWND dlg) {
    HWND tab = GetDlgItem(dlg, IDC_OPT_TABS);
    for (int t = 0; t < 4; t++) {
      TabCtrl_SetCurSel(tab, t);
      NMHDR nm = {tab, IDC_OPT_TABS, (UINT)TCN_SELCHANGE};
      SendMessageW(dlg, WM_NOTIFY, IDC_OPT_TABS, (LPARAM)&nm);
      Pump(150);
      g_Screens->Save(dlg, std::wstring(L"options_") + tabs[t] + L"_" + turn);
    }
    SendMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
  }});
  SendMessageW(main, WM_COMMAND, IDM_OPTIONS, 0);
  ScriptDialogs({[&](HWND dlg) {
    Pump(150);
    g_Screens->Save(dlg, L"about_" + turn);
    SendMessageW(dlg, WM_COMMAND, IDOK, 0);
  }});
  SendMessageW(main, WM_COMMAND, IDM_ABOUT, 0);
  ClearDialogScript();
  StartProgress(10, L"Optimizing database", L"vr_tab.dat", true, false);
  for (int i = 0; i < 4; i++) StepProgress(true);
  g_Screens->Save(ProgressState.hWnd, L"progress_" + turn);
  EndProgress();
}

int wmain(int argc, wchar_t **argv) {
  ScreenScript script;
  script.beforeStart = [](ProgramHome &home) {
    CopyFileW(L"C:\\windows\\win.ini", home.File("wav\\bird1.wav").c_str(), FALSE);
    CopyFileW(L"C:\\windows\\win.ini", home.File("wav\\owl.wav").c_str(), FALSE);
  };
  script.shoot = [](ScreenFolder &screens, HWND main, const std::wstring &turn) {
    g_Screens = &screens;
    Screens(main, turn);
  };
  return RunScreenScript(argc, argv, script);
}
