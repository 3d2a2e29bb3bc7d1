// The find bar in its two forms (see find_bar.h).
#include "app/editor/find_bar.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/editor/find_text.h"
#include "app/shell/shell_state.h"
#include "res/resource.h"

FindBarStateBlock FindBar;

namespace {

constexpr int kFloatWidth = 200, kFloatHeight = 110;
constexpr int kFloatTop = kCommandBarHeight;
const wchar_t kOldBoxProc[] = L"FindBoxOldProc";

bool IsStripOwner(HWND owner) { return owner && owner != MainWnd.hWnd; }
INT_PTR CALLBACK FindBarDlgProc(HWND bar, UINT msg, WPARAM wParam, LPARAM lParam);

// The search box takes Enter and Escape itself: inside the editor the
// editor's message loop would make them the editor's OK and cancel.
LRESULT CALLBACK SearchBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC old = (WNDPROC)GetPropW(hwnd, kOldBoxProc);
  switch (msg) {
    case WM_GETDLGCODE: {
      const MSG *m = (const MSG *)lParam;
      LRESULT code = CallWindowProcW(old, hwnd, msg, wParam, lParam);
      if (m && m->message == WM_KEYDOWN && (m->wParam == VK_RETURN || m->wParam == VK_ESCAPE))
        code |= DLGC_WANTALLKEYS;
      return code;
    }
    case WM_KEYDOWN:
      if (wParam == VK_RETURN) {
        HWND bar = GetParent(hwnd);
        SendMessageW(bar, WM_COMMAND, MAKEWPARAM(IDC_FIND_NEXT, BN_CLICKED), (LPARAM)GetDlgItem(bar, IDC_FIND_NEXT));
        return 0;
      }
      if (wParam == VK_ESCAPE) {
        SendMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return 0;
      }
      break;
    case WM_CHAR:
      if (wParam == '\r' || wParam == 27) return 0;  // no beep
      break;
    case WM_NCDESTROY:
      RemovePropW(hwnd, kOldBoxProc);
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, (LONG_PTR)old);
      break;
  }
  return CallWindowProcW(old, hwnd, msg, wParam, lParam);
}

// The strip's button reads "Find"; "Close" is hidden (the editor's find
// button closes it).
void MakeStrip(HWND bar) {
  SetDlgItemTextW(bar, IDC_FIND_NEXT, L"Find");
  ShowWindow(GetDlgItem(bar, IDC_FIND_CLOSE), SW_HIDE);
}

void OnInit(HWND bar) {
  FindBar.hWnd = bar;
  HWND box = GetDlgItem(bar, IDC_FIND_TEXT);
  SendMessageW(box, EM_LIMITTEXT, kFindTextMax, 0);
  SetWindowTextW(box, FindSearch.szText.c_str());
  SetPropW(box, kOldBoxProc, (HANDLE)SetWindowLongPtrW(box, GWLP_WNDPROC, (LONG_PTR)SearchBoxProc));
  if (IsStripOwner(FindBar.hOwner)) MakeStrip(bar);
  PlaceFindBar();
}

void PaintStrip(HWND bar) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(bar, &ps);
  RECT rc;
  GetClientRect(bar, &rc);
  rc.bottom = rc.top + 2;
  DrawEdge(dc, &rc, EDGE_ETCHED, BF_TOP);
  EndPaint(bar, &ps);
}

// Close, OK, cancel: the bar goes and the owner's text box has the focus
// again; an editor learns that its strip is gone.
void CloseFromBar() {
  HWND owner = FindBar.hOwner, target = FindBar.hTarget;
  bool strip = IsStripOwner(owner);
  CloseFindBar();
  if (owner && IsWindow(owner)) SetFocus(owner);
  if (target && IsWindow(target)) SetFocus(target);
  if (strip && owner && IsWindow(owner)) SendMessageW(owner, WM_APP_FINDBAR_CLOSED, 0, 0);
}

INT_PTR CALLBACK FindBarDlgProc(HWND bar, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      OnInit(bar);
      SetFocus(GetDlgItem(bar, IDC_FIND_TEXT));
      SendDlgItemMessageW(bar, IDC_FIND_TEXT, EM_SETSEL, 0, -1);
      return FALSE;  // the focus is set
    case WM_SIZE:
      if (FindBar.hWnd == bar) PlaceFindBar();
      return TRUE;
    case WM_PAINT:
      if (FindBar.hWnd == bar && IsStripOwner(FindBar.hOwner)) {
        PaintStrip(bar);
        return TRUE;
      }
      break;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_FIND_TEXT:
          if (HIWORD(wParam) == EN_SETFOCUS) SipShowIM(SIPF_ON);
          if (HIWORD(wParam) == EN_KILLFOCUS) SipShowIM(SIPF_OFF);
          return TRUE;
        case IDC_FIND_NEXT: {
          wchar_t text[kFindTextMax + 1] = L"";
          GetDlgItemTextW(bar, IDC_FIND_TEXT, text, kFindTextMax + 1);
          RememberFindText(text);
          if (!IsStripOwner(FindBar.hOwner)) SipShowIM(SIPF_OFF);
          FindBarFindNext();
          return TRUE;
        }
        case IDC_FIND_CLOSE:
        case IDOK:
        case IDCANCEL:
          CloseFromBar();
          return TRUE;
      }
      break;
    case WM_DESTROY:
      if (!IsStripOwner(FindBar.hOwner)) SipShowIM(SIPF_OFF);
      if (FindBar.hWnd == bar) FindBar = FindBarStateBlock{};  // destroyed with its owner
      return TRUE;
  }
  return FALSE;
}

// Both forms are child windows of their owner, made from the template: the
// strip without caption and frame, a control parent of the editor so that
// the editor's keys reach it; the floating form with its caption, over the
// main window's other children. Popups owned by the editor or the main
// window would do on the handheld, but here the system may lift an owner's
// picture above its owned windows whenever the owner is activated or its
// focus moves, and a child moves and turns with its owner.
HWND CreateBarWindow(HWND owner, bool bStrip) {
  HRSRC res = FindResourceW(MainWnd.hInst, MAKEINTRESOURCEW(IDD_FIND), (LPCWSTR)RT_DIALOG);
  HGLOBAL mem = res ? LoadResource(MainWnd.hInst, res) : nullptr;
  const void *tmpl = mem ? LockResource(mem) : nullptr;
  DWORD size = res ? SizeofResource(MainWnd.hInst, res) : 0;
  if (!tmpl || size < 16) return nullptr;
  std::vector<DWORD> copy((size + 3) / 4);
  memcpy(copy.data(), tmpl, size);
  const WORD *words = (const WORD *)copy.data();
  if (words[0] != 1 || words[1] != 0xFFFF) return nullptr;  // an extended template
  DWORD &exStyle = copy[2], &style = copy[3];
  style = (style & ~(DWORD)WS_POPUP) | WS_CHILD | WS_CLIPSIBLINGS;
  if (bStrip) {
    exStyle = (exStyle & ~(DWORD)(WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE)) | WS_EX_CONTROLPARENT;
    style = (style & ~(DWORD)(WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME)) | DS_CONTROL;
  } else {
    // The main window's other children must not paint over the bar.
    for (HWND c = GetWindow(owner, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
      SetWindowLongPtrW(c, GWL_STYLE, GetWindowLongPtrW(c, GWL_STYLE) | WS_CLIPSIBLINGS);
  }
  return CreateDialogIndirectParamW(MainWnd.hInst, (LPCDLGTEMPLATEW)copy.data(), owner, FindBarDlgProc, 0);
}

// Moves the bar's controls in one batch.
struct ControlPlace {
  int id;
  int x, y, cx, cy;
};
void PlaceControls(HWND bar, const ControlPlace *places, int count) {
  HDWP batch = BeginDeferWindowPos(count);
  for (int i = 0; i < count && batch; i++) {
    HWND c = GetDlgItem(bar, places[i].id);
    if (c)
      batch = DeferWindowPos(batch, c, nullptr, places[i].x, places[i].y, places[i].cx, places[i].cy,
                             SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (batch) EndDeferWindowPos(batch);
}

}  // namespace

void PlaceFindBar() {
  HWND bar = FindBar.hWnd, owner = FindBar.hOwner;
  if (!bar || !owner || !IsWindow(owner)) return;
  RECT box;
  GetWindowRect(GetDlgItem(bar, IDC_FIND_TEXT), &box);
  int h = box.bottom - box.top;
  if (IsStripOwner(owner)) {
    // Along the top of the editor's client area, one pixel higher (where
    // the handheld's title bar ends), so that the editor's text box starts
    // at the strip's bottom edge.
    RECT client;
    GetClientRect(owner, &client);
    int W = client.right, H = h + 24;
    FindBar.Rect = RectFromSize(0, -1, W, H);
    SetWindowPos(bar, HWND_TOP, 0, -1, W, H, SWP_NOACTIVATE);
    const ControlPlace places[] = {
        {IDC_FIND_TEXT, 2, 3, W - 56, h},
        {IDC_FIND_NEXT, W - 52, 3, 50, h},
        {IDC_FIND_WHOLE_WORD, 2, h + 6, 100, 16},
        {IDC_FIND_MATCH_CASE, 107, h + 6, 100, 16},
    };
    PlaceControls(bar, places, 4);
  } else {
    // Centred below the command bar.
    RECT client;
    GetClientRect(owner, &client);
    int x = (client.right - kFloatWidth) / 2, y = kFloatTop;
    FindBar.Rect = RectFromSize(x, y, kFloatWidth, kFloatHeight);
    SetWindowPos(bar, HWND_TOP, x, y, kFloatWidth, kFloatHeight, SWP_NOACTIVATE);
    int boxWidth = kFloatWidth - 16, row1 = 5 + h + 5, row2 = row1 + 20 + 5, right = 8 + boxWidth;
    const ControlPlace places[] = {
        {IDC_FIND_TEXT, 8, 5, boxWidth, h},
        {IDC_FIND_WHOLE_WORD, 8, row1, 100, 20},
        {IDC_FIND_MATCH_CASE, 8, row2, 100, 20},
        {IDC_FIND_NEXT, right - 70, row1, 70, 20},
        {IDC_FIND_CLOSE, right - 70, row2, 70, 20},
    };
    PlaceControls(bar, places, 5);
  }
  InvalidateRect(bar, nullptr, TRUE);
}

bool OpenFindBar(HWND owner, HWND target) {
  CloseFindBar();
  FindBar.hOwner = owner;
  FindBar.hTarget = target;
  bool strip = IsStripOwner(owner);
  HWND bar = CreateBarWindow(owner, strip);
  if (!bar) {
    FindBar = FindBarStateBlock{};
    return false;
  }
  ShowWindow(bar, SW_SHOW);
  return true;
}

void CloseFindBar() {
  HWND bar = FindBar.hWnd;
  if (!bar) return;
  DestroyWindow(bar);
  FindBar = FindBarStateBlock{};
}

void FindBarOwnerResized(HWND owner) {
  if (FindBar.hWnd && owner == FindBar.hOwner) PlaceFindBar();
}

bool FindStripOpenIn(HWND owner) { return FindBar.hWnd && owner && FindBar.hOwner == owner && IsStripOwner(owner); }

void FindBarFindNext() {
  HWND bar = FindBar.hWnd, target = FindBar.hTarget;
  if (!bar) return;
  SetWindowTextW(bar, FIND_TITLE);
  wchar_t search[kFindTextReadMax + 1] = L"";
  int searchLen = GetDlgItemTextW(bar, IDC_FIND_TEXT, search, kFindTextReadMax + 1);
  if (!target || !IsWindow(target)) return;
  DWORD selStart = 0, selEnd = 0;
  SendMessageW(target, EM_GETSEL, (WPARAM)&selStart, (LPARAM)&selEnd);
  int len = GetWindowTextLengthW(target);
  std::wstring text(len + 1, L'\0');
  len = GetWindowTextW(target, text.data(), len + 1);
  bool matchCase = IsDlgButtonChecked(bar, IDC_FIND_MATCH_CASE) == BST_CHECKED;
  bool wholeWord = IsDlgButtonChecked(bar, IDC_FIND_WHOLE_WORD) == BST_CHECKED;
  int foundStart = 0, foundEnd = 0;
  FindResult r = FindNext(text.c_str(), (size_t)len, (int)selStart, (int)selEnd, search, (size_t)searchLen, matchCase,
                          wholeWord, &foundStart, &foundEnd);
  SecureWipe(text.data(), text.size() * sizeof(wchar_t));  // the text of an encrypted note
  if (r == FindResult::NoSelection) return;
  SetFocus(FindBar.hOwner);
  SetFocus(target);
  // The search started at the end of the selection: a repeated search finds
  // the next occurrence, and one that finds nothing leaves the caret there.
  SendMessageW(target, EM_SETSEL, foundStart, foundEnd);
  if (r == FindResult::Found)
    SendMessageW(target, EM_SCROLLCARET, 0, 0);
  else
    SetWindowTextW(bar, FIND_FINISHED);
}
