// Message boxes on the device screen, under Wine: a box with three buttons,
// wider than the portrait screen as the desktop lays it out, comes up within
// the screen with every button whole and apart and its text wrapped onto
// enough lines; a box that fits keeps its size; both are centred on the
// device screen; other dialogs are left alone.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ce/ce_msgbox.h"
#include "platform/ce/ce_shell.h"

namespace {

struct Layout {
  RECT box = {};
  RECT client = {};
  std::vector<RECT> buttons;  // in the box's client coordinates
  RECT text = {};
  int textNeeds = 0;          // height the text needs at its width
};

Layout g_Seen;

BOOL CALLBACK FindBox(HWND hwnd, LPARAM lParam) {
  wchar_t cls[16];
  GetClassNameW(hwnd, cls, 16);
  if (!wcscmp(cls, L"#32770") && IsWindowVisible(hwnd)) {
    *(HWND *)lParam = hwnd;
    return FALSE;
  }
  return TRUE;
}

RECT InClient(HWND box, HWND c) {
  RECT rc;
  GetWindowRect(c, &rc);
  MapWindowPoints(nullptr, box, (POINT *)&rc, 2);
  return rc;
}

// Reads the box that is up and closes it.
void CALLBACK ReadAndClose(HWND, UINT, UINT_PTR id, DWORD) {
  HWND box = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindBox, (LPARAM)&box);
  if (!box) return;
  KillTimer(nullptr, id);
  Layout &l = g_Seen;
  GetWindowRect(box, &l.box);
  GetClientRect(box, &l.client);
  for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    wchar_t cls[16];
    GetClassNameW(c, cls, 16);
    if (!_wcsicmp(cls, L"Button") && IsWindowVisible(c)) l.buttons.push_back(InClient(box, c));
  }
  HWND text = GetDlgItem(box, 0xFFFF);
  l.text = InClient(box, text);
  wchar_t buf[256];
  GetWindowTextW(text, buf, 256);
  HDC dc = GetDC(text);
  HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageW(text, WM_GETFONT, 0, 0));
  RECT calc = {0, 0, l.text.right - l.text.left, 0};
  DrawTextW(dc, buf, -1, &calc, DT_CALCRECT | DT_WORDBREAK);
  SelectObject(dc, old);
  ReleaseDC(text, dc);
  l.textNeeds = calc.bottom;
  PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
}

Layout Show(const wchar_t *text, UINT style) {
  g_Seen = Layout{};
  SetTimer(nullptr, 0, 50, ReadAndClose);
  MessageBoxW(nullptr, text, L"", style);
  return g_Seen;
}

bool Inside(const RECT &inner, const RECT &outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

class MessageBoxFit : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDeviceScreenSize(240, 320);
    SetDeviceOrientation(false);
    FitMessageBoxesToScreen();
  }
  void TearDown() override { SetDeviceOrientation(false); }
};

const wchar_t kQuestion[] = L"Export contents of selected folder(s) as well?";

TEST_F(MessageBoxFit, ThreeButtonsWithinThePortraitScreen) {
  Layout l = Show(kQuestion, MB_YESNOCANCEL | MB_ICONQUESTION);
  RECT screen;
  GetDeviceScreen(&screen);
  ASSERT_EQ(l.buttons.size(), 3u);
  EXPECT_TRUE(Inside(l.box, screen)) << l.box.left << "," << l.box.top << " " << l.box.right << "," << l.box.bottom;
  for (size_t i = 0; i < l.buttons.size(); i++) {
    EXPECT_TRUE(Inside(l.buttons[i], l.client)) << "button " << i;
    if (i) {
      EXPECT_GE(l.buttons[i].left, l.buttons[i - 1].right) << "buttons " << i - 1 << " and " << i << " apart";
    }
    EXPECT_GE(l.buttons[i].top, l.text.bottom) << "buttons below the text";
  }
  EXPECT_GE(l.text.bottom - l.text.top, l.textNeeds) << "the wrapped text is whole";
  EXPECT_TRUE(Inside(l.text, l.client));
  // Centred on the screen.
  EXPECT_LE(abs((l.box.left + l.box.right) / 2 - 120), 1);
  EXPECT_LE(abs((l.box.top + l.box.bottom) / 2 - 160), 1);
}

TEST_F(MessageBoxFit, ABoxThatFitsKeepsItsSize) {
  SetDeviceOrientation(true);  // 320 x 240: the question fits
  FitMessageBoxesToScreen();
  Layout wide = Show(kQuestion, MB_YESNOCANCEL | MB_ICONQUESTION);
  Layout small = Show(L"Device discovery failed!", MB_OK);
  SetDeviceOrientation(false);
  Layout smallPortrait = Show(L"Device discovery failed!", MB_OK);
  for (const Layout *l : {&wide, &small}) {
    EXPECT_LE(abs((l->box.left + l->box.right) / 2 - 160), 1);
    EXPECT_LE(abs((l->box.top + l->box.bottom) / 2 - 120), 1);
  }
  EXPECT_LE(wide.box.right - wide.box.left, 320);
  EXPECT_EQ(small.box.right - small.box.left, smallPortrait.box.right - smallPortrait.box.left);
  EXPECT_LE(abs((smallPortrait.box.left + smallPortrait.box.right) / 2 - 120), 1);
}

INT_PTR CALLBACK OwnDialogProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

TEST_F(MessageBoxFit, OtherWindowsAreLeftAlone) {
  // A dialog of the program's own, far from the device screen, whose label
  // has the message box text's control id (the usual id of labels).
  alignas(4) WORD t[64] = {};
  DLGTEMPLATE *dt = (DLGTEMPLATE *)t;
  dt->style = WS_POPUP | WS_VISIBLE;
  dt->cdit = 1;
  dt->x = 300;
  dt->y = 200;
  dt->cx = 300;
  dt->cy = 60;
  WORD *p = (WORD *)(dt + 1);
  p += 3;  // no menu, the dialog class, no title
  p = (WORD *)(((ULONG_PTR)p + 3) & ~(ULONG_PTR)3);
  DLGITEMTEMPLATE *it = (DLGITEMTEMPLATE *)p;
  it->style = WS_CHILD | WS_VISIBLE;
  it->cx = 200;
  it->cy = 10;
  it->id = 0xFFFF;
  p = (WORD *)(it + 1);
  *p++ = 0xFFFF;
  *p++ = 0x0082;  // static
  *p++ = 0;       // no text
  *p++ = 0;       // no creation data
  HWND own = CreateDialogIndirectParamW(nullptr, dt, nullptr, OwnDialogProc, 0);
  ASSERT_TRUE(own);
  ASSERT_TRUE(GetDlgItem(own, 0xFFFF));
  RECT rc;
  GetWindowRect(own, &rc);
  EXPECT_GT(rc.left, 240) << "not moved onto the device screen";
  EXPECT_FALSE(FitMessageBox(own));
  DestroyWindow(own);

  HWND plain = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 500, 500, 400, 50, nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(FitMessageBox(plain));
  GetWindowRect(plain, &rc);
  EXPECT_EQ(rc.left, 500);
  EXPECT_EQ(rc.right - rc.left, 400);
  DestroyWindow(plain);
}

}  // namespace
