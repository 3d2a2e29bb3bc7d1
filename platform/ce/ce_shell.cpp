// The handheld shell and command-bar services on desktop Win32 (see
// ce_shell.h). Windows are subclassed the classic way (window procedure
// swapped, the old one kept beside the window) so that no particular
// common-controls version is needed.
#include "platform/ce/ce_shell.h"

#include "platform/ce/ce_msgbox.h"  // ---- message boxes on the device screen ----

#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// Always the shorter side in g_cxPortrait and the longer in g_cyPortrait, whichever way the device
// is turned. Orientation is kept apart in g_bLandscape, and GetDeviceScreen swaps the sides when
// it is set.
int g_cxPortrait = 240, g_cyPortrait = 320;  // portrait sides of the device screen
bool g_bLandscape = false;

// The names of the replaced window procedures, one for each of the layer's
// hooks, so that a window can carry several (a full-screen dialog with a
// menu bar carries the dialog hook and the bar owner's hook).
const wchar_t kOldBarProc[] = L"CeOldBarProc";
const wchar_t kOldOwnerProc[] = L"CeOldOwnerProc";
const wchar_t kOldDialogProc[] = L"CeOldDialogProc";
// The 1 is added so that a dialog initialised with no flags still has a property that is not null:
// flags 0 are stored as 1. RotateOne relies on this to recognise shell dialogs.
const wchar_t kDoneFlags[] = L"CeDialogFlags";  // SHInitDialog flags + 1
const wchar_t kBarKind[] = L"CeBarKind";        // 1 menu bar, 2 command bar
const wchar_t kComboMargin[] = L"CeComboMargin";
const wchar_t kBarsHooked[] = L"CeBarsHooked";

enum { kMenuBarKind = 1, kCommandBarKind = 2 };

DWORD ReadLayerDword(const wchar_t *name, DWORD def) {
  DWORD value = 0, size = sizeof value;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, CE_LAYER_KEY, name, RRF_RT_REG_DWORD, nullptr, &value, &size) ==
      ERROR_SUCCESS)
    return value;
  return def;
}

// The replaced procedures by window and hook (the hook's property name).
// They are kept here rather than in window properties: every message of a
// hooked window looks its procedure up, and reading a property is a call to
// the window server (Wine), which made a dialog filling a long list slow.
std::map<std::pair<HWND, const wchar_t *>, WNDPROC> g_OldProcs;
std::mutex g_OldProcsLock;

// The map compares the property name by address, not by its text, so callers must pass the
// constants above and not an equal string. The lock is held for the lookup only: the procedure
// called afterwards may send further messages that come back here, and std::mutex cannot be taken
// twice by one thread.
WNDPROC OldProc(HWND hwnd, const wchar_t *prop) {
  std::lock_guard<std::mutex> hold(g_OldProcsLock);
  auto it = g_OldProcs.find({hwnd, prop});
  return it == g_OldProcs.end() ? nullptr : it->second;
}

LRESULT CallOld(const wchar_t *prop, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC old = OldProc(hwnd, prop);
  return old ? CallWindowProcW(old, hwnd, msg, wParam, lParam) : DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Hooking the same window twice under one name does nothing. Without this test the second call
// would record the hook as its own predecessor, and CallOld would then call it without end.
void Subclass(HWND hwnd, WNDPROC proc, const wchar_t *prop) {
  if (OldProc(hwnd, prop)) return;
  WNDPROC old = (WNDPROC)SetWindowLongPtrW(hwnd, GWLP_WNDPROC, (LONG_PTR)proc);
  std::lock_guard<std::mutex> hold(g_OldProcsLock);
  g_OldProcs[{hwnd, prop}] = old;
}

// The window's last message: the hook steps out (when it is the outermost
// procedure) and passes the message on down the chain.
LRESULT EndSubclass(const wchar_t *prop, WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The old procedure is read before its entry is erased, as the last message still has to reach
  // it. Take a dialog hooked first by DialogProcHook and then by BarOwnerProc: BarOwnerProc ends
  // first and puts DialogProcHook back as the window's procedure, then passes the message to it,
  // and that one in turn finds itself outermost and restores the dialog's own procedure.
  WNDPROC old = OldProc(hwnd, prop);
  {
    std::lock_guard<std::mutex> hold(g_OldProcsLock);
    g_OldProcs.erase({hwnd, prop});
  }
  // If another hook was put on top later, the window's procedure is not ours to replace;
  // overwriting it would cut that hook out before its own cleanup.
  if (old && (WNDPROC)GetWindowLongPtrW(hwnd, GWLP_WNDPROC) == proc)
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, (LONG_PTR)old);
  return old ? CallWindowProcW(old, hwnd, msg, wParam, lParam) : DefWindowProcW(hwnd, msg, wParam, lParam);
}

void FitToScreen(HWND hwnd) {
  RECT rc;
  GetDeviceScreen(&rc);
  SetWindowPos(hwnd, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

// Keeps the bars of a window along its edges as the window changes size.
void PlaceBars(HWND parent) {
  // The bars are found by their kBarKind property among the direct children, so other child
  // windows are left where they are. BarOwnerProc calls this after each WM_SIZE.
  RECT rc;
  GetClientRect(parent, &rc);
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    INT_PTR kind = (INT_PTR)GetPropW(child, kBarKind);
    if (kind == kMenuBarKind) {
      MoveWindow(child, 0, rc.bottom - kMenuBarHeight, rc.right, kMenuBarHeight, TRUE);
    } else if (kind == kCommandBarKind) {
      MoveWindow(child, 0, 0, rc.right, kCommandBarHeight, TRUE);
      // The inserted list box keeps its margin to the bar's right edge.
      HWND combo = FindWindowExW(child, nullptr, WC_COMBOBOXW, nullptr);
      if (combo) {
        int margin = (int)(INT_PTR)GetPropW(combo, kComboMargin);
        int id = GetDlgCtrlID(combo);
        // The margin is what the parent's client width left over when the box was inserted. A box
        // 100 wide in a 240 wide parent has margin 140, so at 320 it grows to 180; at 120 the
        // result would be -20 and is raised to 40.
        int width = rc.right - margin;
        if (width < 40) width = 40;
        // The box floats over a separator with the same command id. The separator is resized first
        // so that the buttons after it move along, and only then is its rectangle read to place
        // the box.
        TBBUTTONINFOW bi = {sizeof bi, TBIF_SIZE};
        bi.cx = (WORD)width;
        SendMessageW(child, TB_SETBUTTONINFOW, id, (LPARAM)&bi);
        RECT item;
        int index = (int)SendMessageW(child, TB_COMMANDTOINDEX, id, 0);
        if (SendMessageW(child, TB_GETITEMRECT, index, (LPARAM)&item))
          SetWindowPos(combo, nullptr, item.left, item.top + 1, width, 200, SWP_NOZORDER | SWP_NOACTIVATE);
      }
    }
  }
}

// Drops down a button's pop-up menu above (menu bar) or below it.
bool DropDownButton(HWND bar, int command) {
  // The pop-up handle travels in the button's dwData, which SHCreateMenuBar fills in. A button
  // without one, or whose data is no menu, returns false, so that BarOwnerProc passes the click on
  // as an ordinary command.
  TBBUTTONINFOW bi = {sizeof bi, TBIF_LPARAM};
  if (SendMessageW(bar, TB_GETBUTTONINFOW, command, (LPARAM)&bi) < 0 || !bi.lParam) return false;
  HMENU popup = (HMENU)bi.lParam;
  if (!IsMenu(popup)) return false;
  RECT rc;
  int index = (int)SendMessageW(bar, TB_COMMANDTOINDEX, command, 0);
  SendMessageW(bar, TB_GETITEMRECT, index, (LPARAM)&rc);
  // TrackPopupMenu expects screen coordinates. It returns only once the menu has closed, so the
  // two TB_PRESSBUTTON messages keep the button pressed for exactly that time. The chosen item
  // reaches the bar's parent as a WM_COMMAND with lParam 0, which BarOwnerProc does not take for a
  // button click.
  MapWindowPoints(bar, nullptr, (POINT *)&rc, 2);
  SendMessageW(bar, TB_PRESSBUTTON, command, TRUE);
  TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_BOTTOMALIGN, rc.left, rc.top, 0, GetParent(bar), nullptr);
  SendMessageW(bar, TB_PRESSBUTTON, command, FALSE);
  return true;
}

// Hook on the window that holds the bars. On WM_SIZE the window's own procedure runs first and the
// bars are placed afterwards, so they get the last word on their position. A command from a bar is
// swallowed only if it opened a pop-up; all others go on to the owner.
LRESULT CALLBACK BarOwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SIZE: {
      LRESULT r = CallOld(kOldOwnerProc, hwnd, msg, wParam, lParam);
      PlaceBars(hwnd);
      return r;
    }
    case WM_COMMAND: {
      HWND from = (HWND)lParam;
      if (from && (INT_PTR)GetPropW(from, kBarKind) && DropDownButton(from, LOWORD(wParam))) return 0;
      break;
    }
    case WM_NCDESTROY:
      RemovePropW(hwnd, kBarsHooked);
      return EndSubclass(kOldOwnerProc, BarOwnerProc, hwnd, msg, wParam, lParam);
  }
  return CallOld(kOldOwnerProc, hwnd, msg, wParam, lParam);
}

// The bars pass their children's commands (the list box) to their owner.
LRESULT CALLBACK BarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_COMMAND:
      if (lParam && (HWND)lParam != hwnd) return SendMessageW(GetParent(hwnd), msg, wParam, lParam);
      break;
    case WM_NCDESTROY: {
      // The image list has to be fetched while the toolbar can still answer, and destroyed only
      // after the toolbar has handled its last message. The toolbar does not free it by itself.
      HIMAGELIST il = (HIMAGELIST)SendMessageW(hwnd, TB_GETIMAGELIST, 0, 0);
      RemovePropW(hwnd, kBarKind);
      LRESULT r = EndSubclass(kOldBarProc, BarProc, hwnd, msg, wParam, lParam);
      if (il) ImageList_Destroy(il);
      return r;
    }
  }
  return CallOld(kOldBarProc, hwnd, msg, wParam, lParam);
}

// Shared by menu bars (bottom edge) and command bars (top edge). The CCS_NORESIZE and
// CCS_NOPARENTALIGN styles stop the toolbar from placing itself, which leaves its position to
// PlaceBars.
HWND CreateBar(HINSTANCE hInst, HWND parent, int id, int kind) {
  RECT rc;
  GetClientRect(parent, &rc);
  int height = kind == kMenuBarKind ? kMenuBarHeight : kCommandBarHeight;
  int y = kind == kMenuBarKind ? rc.bottom - height : 0;
  HWND bar = CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr,
                             WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | TBSTYLE_FLAT | TBSTYLE_LIST |
                                 CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER,
                             0, y, rc.right, height, parent, (HMENU)(INT_PTR)id, hInst, nullptr);
  if (!bar) return nullptr;
  // The toolbar must know the size of TBBUTTON before any button is added. With the mixed-buttons
  // style, only buttons marked BTNS_SHOWTEXT show their text beside the image.
  SendMessageW(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  SendMessageW(bar, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_MIXEDBUTTONS);
  HIMAGELIST il = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 8, 8);
  SendMessageW(bar, TB_SETIMAGELIST, 0, (LPARAM)il);
  // Narrow buttons: ten of them and "Tools" share 240 pixels.
  SendMessageW(bar, TB_SETPADDING, 0, MAKELPARAM(4, 4));
  SendMessageW(bar, TB_SETBUTTONSIZE, 0, MAKELPARAM(20, height - 2));
  SetPropW(bar, kBarKind, (HANDLE)(INT_PTR)kind);
  Subclass(bar, BarProc, kOldBarProc);
  // A parent may hold both a menu bar and a command bar; one owner hook serves them all.
  if (!GetPropW(parent, kBarsHooked)) {
    SetPropW(parent, kBarsHooked, (HANDLE)1);
    Subclass(parent, BarOwnerProc, kOldOwnerProc);
  }
  return bar;
}

// The caption's close box of a shell dialog is its done button.
LRESULT CALLBACK DialogProcHook(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SYSCOMMAND:
      // The low four bits of wParam are used by the system in WM_SYSCOMMAND and must be masked off
      // before comparing. With SHIDIF_DONEBUTTON the dialog then receives IDOK instead of being
      // closed; without it, the close goes its normal way.
      if ((wParam & 0xFFF0) == SC_CLOSE) {
        DWORD flags = (DWORD)(INT_PTR)GetPropW(hwnd, kDoneFlags) - 1;
        if (flags & SHIDIF_DONEBUTTON) {
          SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
          return 0;
        }
      }
      break;
    case WM_NCDESTROY:
      RemovePropW(hwnd, kDoneFlags);
      return EndSubclass(kOldDialogProc, DialogProcHook, hwnd, msg, wParam, lParam);
  }
  return CallOld(kOldDialogProc, hwnd, msg, wParam, lParam);
}

// The dialog is fitted before it is told of the change, so its handler already sees the new size,
// and a call to SHHandleWMSettingChange from there finds nothing left to do. Returning TRUE keeps
// the enumeration going.
BOOL CALLBACK RotateOne(HWND hwnd, LPARAM) {
  if (GetPropW(hwnd, kDoneFlags)) FitToScreen(hwnd);
  SendMessageW(hwnd, WM_SETTINGCHANGE, SETTINGCHANGE_RESET, 0);
  return TRUE;
}

}  // namespace

// ---------------------------------------------------------------------------

void DeviceScreenInit() {
  // Each side falls back on its own when out of range, and then the two are sorted: 100 by 480
  // becomes 240 by 480, and 320 by 240 becomes 240 by 320. Giving the wider side first therefore
  // does not select landscape; only the "Landscape" value does.
  DWORD cx = ReadLayerDword(L"ScreenWidth", 240), cy = ReadLayerDword(L"ScreenHeight", 320);
  if (cx < 120 || cx > 4096) cx = 240;
  if (cy < 120 || cy > 4096) cy = 320;
  g_cxPortrait = (int)(cx < cy ? cx : cy);
  g_cyPortrait = (int)(cx < cy ? cy : cx);
  g_bLandscape = ReadLayerDword(L"Landscape", 0) != 0;
  // ---- Message boxes on the device screen (beam) ----
  FitMessageBoxesToScreen();
  // ---- end of message boxes ----
}

void GetDeviceScreen(RECT *rc) {
  rc->left = rc->top = 0;
  rc->right = g_bLandscape ? g_cyPortrait : g_cxPortrait;
  rc->bottom = g_bLandscape ? g_cxPortrait : g_cyPortrait;
}

bool DeviceIsLandscape() { return g_bLandscape; }

// Only stores the sorted sides. Windows already open keep their size until something fits them
// again.
void SetDeviceScreenSize(int cx, int cy) {
  g_cxPortrait = cx < cy ? cx : cy;
  g_cyPortrait = cx < cy ? cy : cx;
}

// The flag must be changed before the enumeration, because RotateOne sizes dialogs by
// GetDeviceScreen, which reads it. Only top-level windows of the calling thread are reached, so
// call this from the thread that owns the windows.
void SetDeviceOrientation(bool bLandscape) {
  if (g_bLandscape == bLandscape) return;
  g_bLandscape = bLandscape;
  EnumThreadWindows(GetCurrentThreadId(), RotateOne, 0);
}

BOOL SHInitExtraControls() {
  WNDCLASSW wc = {};
  if (GetClassInfoW(GetModuleHandleW(nullptr), WC_SIPPREF, &wc)) return TRUE;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = WC_SIPPREF;
  return RegisterClassW(&wc) != 0;
}

// Turns a desktop right click into the handheld's context-menu gesture, and copies a notification
// that already is one. When false is returned, out is untouched.
bool SHGestureFromNotify(const NMHDR *nm, NMRGINFO *out) {
  if (!nm) return false;
  if (nm->code == GN_CONTEXTMENU) {
    *out = *(const NMRGINFO *)nm;
    return true;
  }
  if (nm->code != (UINT)NM_RCLICK) return false;
  memset(out, 0, sizeof *out);
  out->hdr = *nm;
  out->hdr.code = GN_CONTEXTMENU;
  GetCursorPos(&out->ptAction);
  wchar_t cls[32] = L"";
  GetClassNameW(nm->hwndFrom, cls, 32);
  // -1 stands for no particular item. Only a list view's right click is read as NMITEMACTIVATE;
  // for other controls nothing beyond the NMHDR is assumed.
  out->dwItemSpec = (DWORD)-1;
  if (!wcscmp(cls, WC_LISTVIEWW)) out->dwItemSpec = (DWORD)((const NMITEMACTIVATE *)nm)->iItem;
  return true;
}

BOOL SHInitDialog(SHINITDLGINFO *info) {
  if (!info || !(info->dwMask & SHIDIM_FLAGS) || !IsWindow(info->hDlg)) return FALSE;
  HWND dlg = info->hDlg;
  // The property goes in before the hook, which reads it. A repeated call replaces the flags,
  // while Subclass leaves the existing hook alone.
  SetPropW(dlg, kDoneFlags, (HANDLE)(INT_PTR)(info->dwFlags + 1));
  Subclass(dlg, DialogProcHook, kOldDialogProc);
  if (info->dwFlags & (SHIDIF_SIZEDLG | SHIDIF_SIZEDLGFULLSCREEN)) FitToScreen(dlg);
  return TRUE;
}

BOOL ShellInitFullScreenDialog(HWND hDlg, DWORD flags) {
  SHINITDLGINFO info = {SHIDIM_FLAGS, hDlg, flags};
  return SHInitDialog(&info);
}

BOOL SHCreateMenuBar(SHMENUBARINFO *info) {
  if (!info || !IsWindow(info->hwndParent)) return FALSE;
  info->hwndMB = nullptr;
  HRSRC res = FindResourceW(info->hInstRes, MAKEINTRESOURCEW(info->nToolBarId), (LPCWSTR)RT_RCDATA);
  HGLOBAL mem = res ? LoadResource(info->hInstRes, res) : nullptr;
  const WORD *table = mem ? (const WORD *)LockResource(mem) : nullptr;
  DWORD size = res ? SizeofResource(info->hInstRes, res) : 0;
  // The table: menu id, button count, then seven words a button: image,
  // command, state, style, string id, 0, pop-up index of the menu.
  if (!table || size < 4) return FALSE;
  // The count may be read only after the size test above has shown that both header words exist.
  // Three buttons need 4 + 3 * 14 = 46 bytes; a shorter resource is refused before a bar is
  // created.
  WORD count = table[1];
  if (size < 4u + count * 14u) return FALSE;
  HWND bar = CreateBar(info->hInstRes, info->hwndParent, info->nToolBarId, kMenuBarKind);
  if (!bar) return FALSE;
  // The buttons keep handles to this menu's pop-ups in dwData, so the menu has to stay loaded as
  // long as the bar is used. If it cannot be loaded, the bar is still built, with buttons that
  // open nothing.
  HMENU menu = LoadMenuW(info->hInstRes, MAKEINTRESOURCEW(table[0]));
  std::vector<TBBUTTON> buttons(count);
  for (WORD i = 0; i < count; i++) {
    const WORD *b = table + 2 + i * 7;
    TBBUTTON &t = buttons[i];
    memset(&t, 0, sizeof t);
    t.iBitmap = (short)b[0];
    t.idCommand = b[1];
    t.fsState = (BYTE)b[2];
    t.fsStyle = (BYTE)b[3];
    wchar_t text[64] = L"";
    // With a limit of 63, LoadStringW stores at most 62 characters and the terminator, so the
    // second terminator lands at index 63 at the latest, the last one in the array.
    if (b[4] && LoadStringW(info->hInstRes, b[4], text, 63) > 0) {
      size_t n = wcslen(text);
      text[n + 1] = 0;  // TB_ADDSTRING takes a double-terminated list
      t.iString = SendMessageW(bar, TB_ADDSTRINGW, 0, (LPARAM)text);
      t.fsStyle |= BTNS_SHOWTEXT | BTNS_AUTOSIZE;
    } else {
      t.iString = -1;
    }
    HMENU popup = menu && b[6] != 0xFFFF ? GetSubMenu(menu, b[6]) : nullptr;
    t.dwData = (DWORD_PTR)popup;
  }
  if (count) SendMessageW(bar, TB_ADDBUTTONSW, count, (LPARAM)buttons.data());
  info->hwndMB = bar;
  return TRUE;
}

// TRUE means that the window was moved here. A window that already covers the device screen gives
// FALSE, as does any other setting change.
BOOL SHHandleWMSettingChange(HWND hwnd, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO *sai) {
  if (wParam != SETTINGCHANGE_RESET || !IsWindow(hwnd)) return FALSE;
  RECT want, have;
  GetDeviceScreen(&want);
  GetWindowRect(hwnd, &have);
  if (EqualRect(&want, &have)) return FALSE;
  FitToScreen(hwnd);
  return TRUE;
}

BOOL SHSipInfo(UINT uiAction, UINT uiParam, void *pvParam, UINT fWinIni) {
  if (uiAction != SPI_GETSIPINFO || !pvParam) return FALSE;
  SIPINFO *si = (SIPINFO *)pvParam;
  // The caller's size is checked first so that nothing is written past a smaller record. The input
  // panel is reported as off, with an empty rectangle, and the visible desktop ends where a menu
  // bar would begin.
  if (si->cbSize < sizeof(SIPINFO)) return FALSE;
  si->fdwFlags = SIPF_OFF;
  GetDeviceScreen(&si->rcVisibleDesktop);
  si->rcVisibleDesktop.bottom -= kMenuBarHeight;
  SetRectEmpty(&si->rcSipRect);
  si->dwImDataSize = 0;
  si->pvImData = nullptr;
  return TRUE;
}

BOOL SipShowIM(DWORD dwFlag) { return dwFlag == SIPF_OFF || dwFlag == SIPF_ON; }

HWND CommandBar_Create(HINSTANCE hInst, HWND hwndParent, int idCmdBar) {
  return CreateBar(hInst, hwndParent, idCmdBar, kCommandBarKind);
}

// Returns the index of the first added image, or -1 on failure. The number of images follows from
// the bitmap's width and the list's 16 pixel cells: 160 pixels give ten. Magenta pixels become
// transparent. The list keeps its own copy, so the bitmap can be deleted at once.
int CommandBar_AddBitmap(HWND hwndCB, HINSTANCE hInst, int idBitmap, int numImages, int cx, int cy) {
  HIMAGELIST il = (HIMAGELIST)SendMessageW(hwndCB, TB_GETIMAGELIST, 0, 0);
  if (!il) return -1;
  HBITMAP bmp = (HBITMAP)LoadImageW(hInst, MAKEINTRESOURCEW(idBitmap), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
  if (!bmp) return -1;
  int first = ImageList_AddMasked(il, bmp, RGB(255, 0, 255));
  DeleteObject(bmp);
  if (first >= 0) SendMessageW(hwndCB, TB_SETIMAGELIST, 0, (LPARAM)il);
  return first;
}

HWND CommandBar_InsertComboBox(HWND hwndCB, HINSTANCE hInst, int width, UINT style, WORD idComboBox,
                               WORD iButton) {
  TBBUTTON sep;
  memset(&sep, 0, sizeof sep);
  // For a separator, iBitmap holds its width, which reserves the room for the box. Sharing
  // idComboBox lets PlaceBars get from the box back to its separator.
  sep.iBitmap = width;
  sep.idCommand = idComboBox;
  sep.fsStyle = BTNS_SEP;
  if (!SendMessageW(hwndCB, TB_INSERTBUTTONW, iButton, (LPARAM)&sep)) return nullptr;
  RECT rc;
  SendMessageW(hwndCB, TB_GETITEMRECT, iButton, (LPARAM)&rc);
  HWND combo = CreateWindowExW(0, WC_COMBOBOXW, nullptr, WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | style,
                               rc.left, rc.top + 1, width, 200, hwndCB, (HMENU)(INT_PTR)idComboBox, hInst, nullptr);
  if (!combo) return nullptr;
  SendMessageW(combo, WM_SETFONT, (WPARAM)GetStockObject(DEFAULT_GUI_FONT), FALSE);
  RECT bar;
  GetClientRect(GetParent(hwndCB), &bar);
  // Measured against the bar's parent, not the bar, because PlaceBars subtracts it from the
  // parent's client width. The 200 passed as height above includes the dropped-down list.
  SetPropW(combo, kComboMargin, (HANDLE)(INT_PTR)(bar.right - width));
  return combo;
}

BOOL CommandBar_AddButtons(HWND hwndCB, UINT numButtons, const TBBUTTON *buttons) {
  return (BOOL)SendMessageW(hwndCB, TB_ADDBUTTONSW, numButtons, (LPARAM)buttons);
}
