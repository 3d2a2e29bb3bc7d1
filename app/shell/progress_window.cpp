// The progress window (see progress_window.h).
#include "app/shell/progress_window.h"

#include <commctrl.h>

#include "app/shell/shell_state.h"
#include "platform/ce/ce_msgbox.h"  // ---- beam ----
#include "platform/platform.h"
#include "res/resource.h"

ProgressStateBlock ProgressState;

void StartProgress(uint32_t total, const WideChar *title, const WideChar *info, bool bCancelShown,
                   bool bDeferred) {
  ProgressStateBlock &p = ProgressState;
  p.szTitle = title ? title : WSTR("");
  if (p.szTitle.size() > 255) p.szTitle.resize(255);
  p.szInfo = info ? info : WSTR("");
  p.bCancelShown = bCancelShown;
  p.dwTotal = total;
  p.dwDone = 0;
  p.bCancelled = false;
  p.nShownPercent = 0;
  p.dwStartTick = ClockTicks();
  if (!bDeferred) ShowProgress();
}

void ShowProgress() {
  ProgressStateBlock &p = ProgressState;
  if (!p.hWnd) {
    p.hWnd = CreateDialogParamW(MainWnd.hInst, MAKEINTRESOURCEW(IDD_PROGRESS), MainWnd.hWnd, ProgressDlgProc, 0);
    if (!p.hWnd) return;  // the operation runs on without a window
    // ---- Beam: in the middle of the device screen, which in landscape is
    // too low for the template's place ----
    CenterOnDeviceScreen(p.hWnd);
    // ---- end of beam ----
  }
  SetDlgItemTextW(p.hWnd, IDC_PROGRESS_TITLE, p.szTitle.c_str());
  SetDlgItemTextW(p.hWnd, IDC_PROGRESS_INFO, p.szInfo.c_str());
  ShowWindow(GetDlgItem(p.hWnd, IDCANCEL), p.bCancelShown ? SW_SHOW : SW_HIDE);
  SendDlgItemMessageW(p.hWnd, IDC_PROGRESS_BAR, PBM_SETRANGE32, 0, 100);
  SendDlgItemMessageW(p.hWnd, IDC_PROGRESS_BAR, PBM_SETPOS, p.nShownPercent, 0);
  ShowWindow(p.hWnd, SW_SHOW);
  UpdateWindow(p.hWnd);
}

static int Percent() {
  const ProgressStateBlock &p = ProgressState;
  if (!p.dwTotal) return 100;
  uint64_t pc = (uint64_t)p.dwDone * 100 / p.dwTotal;
  return pc > 100 ? 100 : (int)pc;
}

void StepProgress(bool bPump) {
  ProgressStateBlock &p = ProgressState;
  p.dwDone++;
  int percent = Percent();
  if (!p.hWnd) {
    if (ClockTicks() - p.dwStartTick > kProgressDeferMs) {
      p.nShownPercent = percent;
      ShowProgress();
    }
  } else if (percent > p.nShownPercent) {
    UpdateProgress(percent, nullptr, bPump);
  }
}

void UpdateProgress(int percent, const WideChar *info, bool bPump) {
  ProgressStateBlock &p = ProgressState;
  if (!p.hWnd) return;
  p.nShownPercent = percent;
  SendDlgItemMessageW(p.hWnd, IDC_PROGRESS_BAR, PBM_SETPOS, percent, 0);
  if (info) {
    p.szInfo = info;
    SetDlgItemTextW(p.hWnd, IDC_PROGRESS_INFO, info);
  }
  if (!bPump) return;
  MSG msg;
  // Only the dialog's own messages: the main window's commands must wait.
  while (p.hWnd && PeekMessageW(&msg, p.hWnd, 0, 0, PM_REMOVE)) {
    if (!IsDialogMessageW(p.hWnd, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

void EndProgress() {
  ProgressStateBlock &p = ProgressState;
  if (!p.hWnd) return;
  HWND w = p.hWnd;
  p.hWnd = nullptr;
  ShowWindow(w, SW_HIDE);
  DestroyWindow(w);
}

INT_PTR CALLBACK ProgressDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
    case WM_DESTROY:
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL) {
        ProgressState.bCancelled = true;
        return TRUE;
      }
      break;
  }
  return FALSE;
}
