// Our stand-in for the handheld shell and command-bar services on desktop
// Win32: the device screen, full-screen dialog initialisation, the menu bar
// along the bottom of a window built from a menu-bar table, setting-change
// handling, input-panel information and the command bar along the top.
//
// The device screen is 240 x 320 (portrait) unless the layer's registry key
// says otherwise; it sits at the desktop's origin. The main window and every
// full-screen dialog take its size; their caption plays the handheld's
// navigation bar, and the caption's close box is the done button, arriving
// as command 1. Rotation swaps the screen's sides and sends every top-level
// window of the thread the setting change (SETTINGCHANGE_RESET) that the
// windows react to.
#pragma once

#include <windows.h>
#include <commctrl.h>

// The layer's own settings: HKEY_LOCAL_MACHINE\SOFTWARE\Orlenvik\DeviceLayer,
// values "ScreenWidth" and "ScreenHeight" (DWORD, portrait sides) and
// "Landscape" (DWORD, nonzero = landscape).
#define CE_LAYER_KEY L"SOFTWARE\\Orlenvik\\DeviceLayer"

constexpr int kMenuBarHeight = 26;     // the menu bar along the bottom
constexpr int kCommandBarHeight = 24;  // the command bar along the top
constexpr WPARAM SETTINGCHANGE_RESET = 0x3002;

// ---------------------------------------------------------------------------
// The device screen

// Reads the layer's settings (once; later calls re-read them).
void DeviceScreenInit();
// The device screen in desktop coordinates: (0, 0, width, height).
void GetDeviceScreen(RECT *rc);
bool DeviceIsLandscape();
// Sets the portrait sides (e.g. 240, 320) without rotating.
void SetDeviceScreenSize(int cx, int cy);
// Turns the screen (no-op when already so): swaps its sides, resizes the
// full-screen windows of the thread and sends each top-level window of the
// thread WM_SETTINGCHANGE with SETTINGCHANGE_RESET.
void SetDeviceOrientation(bool bLandscape);

// ---------------------------------------------------------------------------
// Shell initialisation and dialogs

// The shell library's parameterless initialisation: registers the input
// panel's hint window class (WC_SIPPREF), which does nothing here.
BOOL SHInitExtraControls();
#define WC_SIPPREF L"SIPPREF"

// ---------------------------------------------------------------------------
// Tap-and-hold

// The shell's context-menu gesture reaches a control's owner as WM_NOTIFY
// with code GN_CONTEXTMENU and an NMRGINFO. On the desktop the gesture is
// the right button: a list view's NM_RCLICK becomes the same notification
// through SHGestureFromNotify.
constexpr UINT GN_CONTEXTMENU = 1000;
struct NMRGINFO {
  NMHDR hdr;
  POINT ptAction;    // where the gesture happened, in screen coordinates
  DWORD dwItemSpec;  // the row under it, or -1
};
// True when `nm` is the gesture (GN_CONTEXTMENU, or a list view's right
// click); fills `out` (the point is the cursor's for a right click).
bool SHGestureFromNotify(const NMHDR *nm, NMRGINFO *out);

struct SHINITDLGINFO {
  DWORD dwMask;  // SHIDIM_FLAGS: dwFlags is valid
  HWND hDlg;
  DWORD dwFlags;
};
enum : DWORD {
  SHIDIM_FLAGS = 0x0001,
  SHIDIF_DONEBUTTON = 0x0001,         // done button in the caption (command 1)
  SHIDIF_SIZEDLG = 0x0002,            // sized to the screen
  SHIDIF_SIZEDLGFULLSCREEN = 0x0004,  // sized to the full screen
  SHIDIF_SIPDOWN = 0x0008,            // input panel lowered
  SHIDIF_EMPTYMENU = 0x0010,          // no menu-bar area
};
// Sizes the dialog to the device screen and makes its caption's close box
// send WM_COMMAND IDOK. Returns FALSE for a bad description.
BOOL SHInitDialog(SHINITDLGINFO *info);
// Shorthand for the usual full-screen initialisation with `flags`.
BOOL ShellInitFullScreenDialog(HWND hDlg, DWORD flags);

// ---------------------------------------------------------------------------
// Menu bar

struct SHMENUBARINFO {
  DWORD cbSize;
  HWND hwndParent;
  DWORD dwFlags;       // 0
  UINT nToolBarId;     // menu-bar table (RCDATA) and menu of the same id
  HINSTANCE hInstRes;
  int nBmpId;          // 0: images come later through CommandBar_AddBitmap
  int cBmpImages;
  HWND hwndMB;         // out: the menu bar, a toolbar
  COLORREF clrBk;
};
// Builds the menu bar from the menu-bar table `nToolBarId`: a toolbar along
// the bottom kMenuBarHeight pixels of the parent's client area. A button of
// the table that names a pop-up of menu `nToolBarId` carries it in its
// dwData and drops it down when tapped. Returns FALSE on failure.
BOOL SHCreateMenuBar(SHMENUBARINFO *info);

// ---------------------------------------------------------------------------
// Setting change and input panel

struct SHACTIVATEINFO {
  DWORD cbSize;
  HWND hwndLastFocus;
  UINT fSipUp;
  UINT fSipOnDeactivation;
  UINT fActive;
  UINT fReserved;
};
// Fits a full-screen window (main window or full-screen dialog) to the
// device screen after SETTINGCHANGE_RESET. Returns TRUE when it resized.
BOOL SHHandleWMSettingChange(HWND hwnd, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO *sai);

struct SIPINFO {
  DWORD cbSize;
  DWORD fdwFlags;            // SIPF_ON when the panel is up (never, here)
  RECT rcVisibleDesktop;     // the device screen less the menu bar
  RECT rcSipRect;
  DWORD dwImDataSize;
  void *pvImData;
};
enum : UINT { SPI_SETSIPINFO = 224, SPI_GETSIPINFO = 225 };
enum : DWORD { SIPF_OFF = 0, SIPF_ON = 1 };
// Action SPI_GETSIPINFO fills the SIPINFO at pvParam. Other actions fail.
BOOL SHSipInfo(UINT uiAction, UINT uiParam, void *pvParam, UINT fWinIni);
// The input panel is a state that stays down: a desktop has its keyboard.
BOOL SipShowIM(DWORD dwFlag);

// ---------------------------------------------------------------------------
// Command bar

// A toolbar along the top kCommandBarHeight pixels of the parent.
HWND CommandBar_Create(HINSTANCE hInst, HWND hwndParent, int idCmdBar);
// Adds `numImages` images of `cx` x `cy` from bitmap `idBitmap`, magenta
// transparent, to the bar's image list (menu bar or command bar). Returns
// the index of the first image added, or -1.
int CommandBar_AddBitmap(HWND hwndCB, HINSTANCE hInst, int idBitmap, int numImages, int cx, int cy);
// Inserts a drop-down list box of `width` pixels after button `iButton`.
// Its notifications reach the bar's parent. Returns the list box or NULL.
HWND CommandBar_InsertComboBox(HWND hwndCB, HINSTANCE hInst, int width, UINT style, WORD idComboBox,
                               WORD iButton);
// Adds buttons (TB_ADDBUTTONS).
BOOL CommandBar_AddButtons(HWND hwndCB, UINT numButtons, const TBBUTTON *buttons);
