// Support for the in-process GUI tests (see gui_support.h).
#include "app/shell/tests/gui_support.h"

#include <commctrl.h>
#include <wincodec.h>

#include <cstdio>
#include <cstring>

#include "app/shell/file_locations.h"
#include "app/shell/progress_window.h"
#include "app/shell/shell_state.h"
#include "platform/platform.h"
#include "res/resource.h"
#include "store/busy_state.h"
#include "store/notedb.h"

ProgramHome::ProgramHome() {
  RegistryDeleteKey(REG_KEY_VELMORIN);
  RegistryDeleteKey(CE_LAYER_KEY);
  DeviceScreenInit();
  SetDeviceOrientation(false);
  HomeProgramFile = dir_.Path() + L"velmorin.exe";
  dir_.Sub("wav");
  dir_.Sub("help");
  dir_.Sub("icons");
  WriteAll(dir_.File("help\\velmorin.htm"), "<html><body>help</body></html>");
  DatabaseBusy = false;
  // The recorder answers; the user interface is enabled for real.
  ReportHooks h = *CurrentReportHooks();
  h.SetUiEnabled = MainSetUiEnabledHook;
  SetReportHooks(&h);
}

ProgramHome::~ProgramHome() {
  StopMainWindow();
  ClearDialogScript();
  ClearMenuScript();
  HomeProgramFile.clear();
  RegistryDeleteKey(REG_KEY_VELMORIN);
  RegistryDeleteKey(CE_LAYER_KEY);
  ClockClearFake();
}

HWND StartMainWindow(const wchar_t *cmdLine) {
  if (!StartInstance(GetModuleHandleW(nullptr), cmdLine, SW_SHOWNORMAL)) return nullptr;
  Pump();
  return MainWnd.hWnd;
}

void Pump(DWORD ms) {
  DWORD end = GetTickCount() + ms;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage((int)msg.wParam);  // keep it for StopMainWindow
        return;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if ((int)(end - GetTickCount()) <= 0) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

int StopMainWindow() {
  // Nothing to wait for when no window was started, or it ended and its
  // quit message was taken already.
  if (!MainWnd.hWnd) return -1;
  if (IsWindow(MainWnd.hWnd)) DestroyWindow(MainWnd.hWnd);
  MainWnd.hWnd = nullptr;
  DWORD end = GetTickCount() + 2000;
  MSG msg;
  while ((int)(end - GetTickCount()) > 0) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) return (int)msg.wParam;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Dialog scripts

namespace {

struct DialogScriptState {
  std::vector<DialogStep> steps;
  size_t next = 0;
  UINT_PTR timer = 0;
  bool running = false;
  HWND last = nullptr;
};
DialogScriptState g_Script;

BOOL CALLBACK FindDialog(HWND hwnd, LPARAM lParam) {
  wchar_t cls[32];
  GetClassNameW(hwnd, cls, 32);
  if (wcscmp(cls, L"#32770") || !IsWindowVisible(hwnd) || !IsWindowEnabled(hwnd) || hwnd == ProgressState.hWnd)
    return TRUE;
  *(HWND *)lParam = hwnd;
  return FALSE;
}

void CALLBACK ScriptTick(HWND, UINT, UINT_PTR, DWORD) {
  if (g_Script.running || g_Script.next >= g_Script.steps.size()) return;
  HWND dlg = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindDialog, (LPARAM)&dlg);
  if (!dlg || dlg == g_Script.last) return;
  g_Script.running = true;
  g_Script.last = dlg;
  DialogStep step = g_Script.steps[g_Script.next++];
  step(dlg);
  g_Script.running = false;
}

}  // namespace

void ScriptDialogs(std::vector<DialogStep> steps) {
  ClearDialogScript();
  g_Script.steps = std::move(steps);
  g_Script.timer = SetTimer(nullptr, 0, 30, ScriptTick);
}

size_t PendingDialogSteps() { return g_Script.steps.size() - g_Script.next; }

void ClearDialogScript() {
  if (g_Script.timer) KillTimer(nullptr, g_Script.timer);
  g_Script = DialogScriptState();
}

// ---------------------------------------------------------------------------
// Menu scripts

namespace {

struct MenuScriptState {
  std::vector<MenuStep> steps;
  size_t next = 0;
  UINT_PTR timer = 0;
  bool running = false;
  HWND last = nullptr;
};
MenuScriptState g_Menus;

BOOL CALLBACK FindMenuWindow(HWND hwnd, LPARAM lParam) {
  wchar_t cls[32];
  GetClassNameW(hwnd, cls, 32);
  if (wcscmp(cls, L"#32768") || !IsWindowVisible(hwnd)) return TRUE;
  *(HWND *)lParam = hwnd;
  return FALSE;
}

void CALLBACK MenuTick(HWND, UINT, UINT_PTR, DWORD) {
  if (g_Menus.running || g_Menus.next >= g_Menus.steps.size()) return;
  HWND menu = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindMenuWindow, (LPARAM)&menu);
  if (!menu) EnumWindows(FindMenuWindow, (LPARAM)&menu);
  if (!menu || menu == g_Menus.last) return;
  g_Menus.running = true;
  g_Menus.last = menu;
  MenuStep step = g_Menus.steps[g_Menus.next++];
  step(menu);
  g_Menus.running = false;
}

}  // namespace

void ScriptMenus(std::vector<MenuStep> steps) {
  ClearMenuScript();
  g_Menus.steps = std::move(steps);
  g_Menus.timer = SetTimer(nullptr, 0, 30, MenuTick);
}

size_t PendingMenuSteps() { return g_Menus.steps.size() - g_Menus.next; }

void ClearMenuScript() {
  if (g_Menus.timer) KillTimer(nullptr, g_Menus.timer);
  g_Menus = MenuScriptState();
}

// ---------------------------------------------------------------------------
// Captures

bool SaveWindowPng(HWND hwnd, const std::wstring &path) {
  // What the user sees: no forced repaint, which would hide paint faults.
  UpdateWindow(hwnd);
  Pump(150);
  RECT rc;
  GetWindowRect(hwnd, &rc);
  return SaveScreenPng(rc, path);
}

bool SaveScreenPng(const RECT &rc, const std::wstring &path) {
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (w <= 0 || h <= 0) return false;
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void *bits = nullptr;
  HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bmp) return false;
  HDC mem = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mem, bmp);
  // What the screen shows of the window (the window is on top of ours).
  HDC screen = GetDC(nullptr);
  BitBlt(mem, 0, 0, w, h, screen, rc.left, rc.top, SRCCOPY | CAPTUREBLT);
  ReleaseDC(nullptr, screen);
  GdiFlush();
  for (int i = 0; i < w * h; i++) ((uint8_t *)bits)[i * 4 + 3] = 255;

  bool ok = false;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IWICImagingFactory *factory = nullptr;
  IWICStream *stream = nullptr;
  IWICBitmapEncoder *encoder = nullptr;
  IWICBitmapFrameEncode *frame = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                 (void **)&factory)) &&
      SUCCEEDED(factory->CreateStream(&stream)) &&
      SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
      SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
      SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
      SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
      SUCCEEDED(frame->SetSize(w, h))) {
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    ok = SUCCEEDED(frame->SetPixelFormat(&format)) && IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA) &&
         SUCCEEDED(frame->WritePixels(h, w * 4, w * h * 4, (BYTE *)bits)) && SUCCEEDED(frame->Commit()) &&
         SUCCEEDED(encoder->Commit());
  }
  if (frame) frame->Release();
  if (encoder) encoder->Release();
  if (stream) stream->Release();
  if (factory) factory->Release();
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(bmp);
  return ok;
}

// ---------------------------------------------------------------------------

std::wstring ControlText(HWND control) {
  wchar_t buf[512] = L"";
  GetWindowTextW(control, buf, 512);
  return buf;
}

std::wstring SelectedText(HWND list) {
  wchar_t cls[32];
  GetClassNameW(list, cls, 32);
  bool combo = !_wcsicmp(cls, L"ComboBox");
  int sel = (int)SendMessageW(list, combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0);
  if (sel < 0) return L"";
  wchar_t buf[512] = L"";
  SendMessageW(list, combo ? CB_GETLBTEXT : LB_GETTEXT, sel, (LPARAM)buf);
  return buf;
}

RECT ChildRect(HWND control) {
  RECT rc;
  GetWindowRect(control, &rc);
  MapWindowPoints(nullptr, GetParent(control), (POINT *)&rc, 2);
  return rc;
}

ScreenFolder::ScreenFolder(int argc, wchar_t **argv) : dir(argc > 1 ? argv[1] : L".") {
  if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
  CreateDirectoryW(dir.c_str(), nullptr);
}

void ScreenFolder::Count(bool ok, const std::wstring &path) {
  if (ok) {
    saved++;
  } else {
    failed++;
    fwprintf(stderr, L"could not save %ls\n", path.c_str());
  }
}

void ScreenFolder::Save(HWND hwnd, const std::wstring &name) {
  std::wstring path = dir + name + L".png";
  Count(SaveWindowPng(hwnd, path), path);
}

void ScreenFolder::SaveWithPopup(HWND hwnd, HWND popup, const std::wstring &name) {
  std::wstring path = dir + name + L".png";
  RECT a, b, u;
  GetWindowRect(hwnd, &a);
  GetWindowRect(popup, &b);
  UnionRect(&u, &a, &b);
  Count(SaveScreenPng(u, path), path);
}

int ScreenFolder::Finish(bool ok) const {
  wprintf(L"%d screens saved in %ls, %d failed\n", saved, dir.c_str(), failed);
  return ok && failed == 0 ? 0 : 1;
}

int RunScreenScript(int argc, wchar_t **argv, const ScreenScript &script) {
  ScreenFolder screens(argc, argv);
  ProgramHome home;
  home.rec.defaultAnswer = kAnswerNo;
  if (script.beforeStart) script.beforeStart(home);
  HWND main = StartMainWindow();
  if (!main) {
    fwprintf(stderr, L"the main window did not start\n");
    return 1;
  }
  SetForegroundWindow(main);
  if (script.setUp) script.setUp(main);
  for (bool landscape : {false, true}) {
    SetDeviceOrientation(landscape);
    Pump(300);
    script.shoot(screens, main, landscape ? L"landscape" : L"portrait");
  }
  SetDeviceOrientation(false);
  if (!home.rec.errors.empty()) fprintf(stderr, "reported: %s\n", home.rec.Errors().c_str());
  return screens.Finish(StopMainWindow() == 0);
}

void AnswerPasswordDialog(HWND dlg, const std::vector<PasswordTry> &tries) {
  for (const PasswordTry &t : tries) {
    SetDlgItemTextW(dlg, IDC_PW_TEXT, t.first);
    if (t.second) SetDlgItemTextW(dlg, IDC_PW_TEXT2, t.second);
    SendMessageW(dlg, WM_COMMAND, IDC_PW_OK, 0);
  }
}
