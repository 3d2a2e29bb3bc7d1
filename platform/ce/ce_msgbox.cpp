// Message boxes on the device screen (see ce_msgbox.h). The watch is a hook
// on the thread's window procedures: a message box is laid out once the
// system has built it (its WM_INITDIALOG is done), before it shows. A
// message box is a dialog whose procedure is the system's (user32) and
// which has the box's text control; the program's own dialogs, whose labels
// may carry the same control id, are left alone.
#include "platform/ce/ce_msgbox.h"

#include <algorithm>
#include <vector>

#include "platform/ce/ce_shell.h"

namespace {

constexpr int kTextId = 0xFFFF;  // the message box's text control
constexpr int kMargin = 8;       // between the buttons and the box's sides
constexpr int kButtonGap = 6;    // between two buttons, when they must close up

DWORD g_WatchedThread = 0;
HHOOK g_Hook = nullptr;

LRESULT CALLBACK WatchBoxes(int code, WPARAM wParam, LPARAM lParam) {
  const CWPRETSTRUCT *msg = (const CWPRETSTRUCT *)lParam;
  if (code == HC_ACTION && msg->message == WM_INITDIALOG) FitMessageBox(msg->hwnd);
  return CallNextHookEx(g_Hook, code, wParam, lParam);
}

RECT RectInBox(HWND box, HWND child) {
  RECT rc;
  GetWindowRect(child, &rc);
  MapWindowPoints(nullptr, box, (POINT *)&rc, 2);
  return rc;
}

// The height the text control needs at `width` pixels.
int TextHeight(HWND text, int width) {
  int len = GetWindowTextLengthW(text);
  std::vector<wchar_t> buf(len + 1);
  GetWindowTextW(text, buf.data(), len + 1);
  HDC dc = GetDC(text);
  HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageW(text, WM_GETFONT, 0, 0));
  RECT rc = {0, 0, width, 0};
  UINT flags = DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS;
  if (GetWindowLongW(text, GWL_STYLE) & SS_NOPREFIX) flags |= DT_NOPREFIX;
  DrawTextW(dc, buf.data(), len, &rc, flags);
  SelectObject(dc, old);
  ReleaseDC(text, dc);
  return rc.bottom;
}

// Narrows the box by `delta` pixels: the text wraps in a narrower control,
// the buttons close up and shrink to share the width, and what stands below
// the text moves down as far as the text grew. Returns how much the box
// must grow in height.
int Narrow(HWND box, HWND text, int delta) {
  RECT client;
  GetClientRect(box, &client);
  int width = client.right - delta;

  RECT tr = RectInBox(box, text);
  int textWidth = std::max(width - (int)tr.left - kMargin, 40);
  int textHeight = std::max(TextHeight(text, textWidth), (int)(tr.bottom - tr.top));
  int contentBottom = tr.bottom, newContentBottom = tr.top + textHeight;
  std::vector<std::pair<RECT, HWND>> buttons;
  for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    wchar_t cls[16];
    GetClassNameW(c, cls, 16);
    RECT rc = RectInBox(box, c);
    if (!_wcsicmp(cls, L"Button") && (GetWindowLongW(c, GWL_STYLE) & WS_VISIBLE)) {
      buttons.push_back({rc, c});
    } else if (c != text) {  // the icon
      contentBottom = std::max(contentBottom, (int)rc.bottom);
      newContentBottom = std::max(newContentBottom, (int)rc.bottom);
    }
  }
  int grow = std::max(newContentBottom - contentBottom, 0);
  MoveWindow(text, tr.left, tr.top, textWidth, textHeight, FALSE);

  std::sort(buttons.begin(), buttons.end(),
            [](const std::pair<RECT, HWND> &a, const std::pair<RECT, HWND> &b) { return a.first.left < b.first.left; });
  int n = (int)buttons.size();
  if (n > 0) {
    int bw = buttons[0].first.right - buttons[0].first.left;
    int gap = n > 1 ? std::max((int)(buttons[1].first.left - buttons[0].first.right), 0) : 0;
    int room = width - 2 * kMargin;
    if (n * bw + (n - 1) * gap > room) {
      gap = std::min(gap, kButtonGap);
      bw = std::max((room - (n - 1) * gap) / n, 1);
    }
    int x = (width - (n * bw + (n - 1) * gap)) / 2;
    for (auto &b : buttons) {
      MoveWindow(b.second, x, b.first.top + grow, bw, b.first.bottom - b.first.top, FALSE);
      x += bw + gap;
    }
  }
  return grow;
}

}  // namespace

void FitMessageBoxesToScreen() {
  if (g_WatchedThread == GetCurrentThreadId()) return;
  g_Hook = SetWindowsHookExW(WH_CALLWNDPROCRET, WatchBoxes, nullptr, GetCurrentThreadId());
  if (g_Hook) g_WatchedThread = GetCurrentThreadId();
}

bool FitMessageBox(HWND box) {
  wchar_t cls[16];
  HWND text = GetDlgItem(box, kTextId);
  if (!GetClassNameW(box, cls, 16) || wcscmp(cls, L"#32770") || !text) return false;
  HMODULE owner = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          (LPCWSTR)GetWindowLongPtrW(box, DWLP_DLGPROC), &owner) ||
      owner != GetModuleHandleW(L"user32.dll"))
    return false;
  RECT screen, wr;
  GetDeviceScreen(&screen);
  GetWindowRect(box, &wr);
  int sw = screen.right - screen.left;
  int w = wr.right - wr.left, h = wr.bottom - wr.top;
  if (w > sw) {
    h += Narrow(box, text, w - sw);
    SetWindowPos(box, nullptr, 0, 0, sw, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(box, nullptr, TRUE);
  }
  CenterOnDeviceScreen(box);
  return true;
}

void CenterOnDeviceScreen(HWND hwnd) {
  RECT screen, wr;
  GetDeviceScreen(&screen);
  GetWindowRect(hwnd, &wr);
  int w = wr.right - wr.left, h = wr.bottom - wr.top;
  int x = screen.left + std::max((int)(screen.right - screen.left - w) / 2, 0);
  int y = screen.top + std::max((int)(screen.bottom - screen.top - h) / 2, 0);
  SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
