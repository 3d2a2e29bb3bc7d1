// The event panel (see events_ui.h): a one-line strip between the splitter
// and the preview while the loaded note has an event. It shows the event's
// start and, alternately every 4 seconds (timer 1076), the time left; a tap
// opens its menu ("Event Settings", "Find in Calendar"). The texts of the
// event columns of the reminders and calendar lists come from here too.
#include <windows.h>
#include <commctrl.h>

#include "app/events/event_text.h"
#include "app/events/events_ui.h"
#include "app/shell/drawing.h"
#include "app/shell/shell_state.h"
#include "app/tree/item_model.h"
#include "app/tree/pane_layout.h"
#include "app/tree/preview_pane.h"
#include "res/art/art_layout.h"
#include "res/resource.h"
#include "store/busy_state.h"

namespace {

FontRecord EventPanelFont;  // Tahoma, 12 pixels, weight 100, underlined
WNDPROC g_pfnPanelProc;

constexpr int kSpriteX = 4, kSpriteY = 3, kSpriteWidth = 15, kSpriteHeight = 16;
constexpr int kTextX = 26, kTextY = 3, kTextWidth = 220, kTextHeight = 22;

// The panel's text of the loaded note: its start, or the time left.
WideString PanelText() {
  const ItemRecord &n = CurNoteInfo;
  if (!PaneLayout.bBlink)
    return WSTR("Start: ") + FormatEventTime(n.dtEventDate, n.dtEventStart, n.dtEventEnd);
  return FormatTimeLeft(n.dtEventDate + n.dtEventStart, n.dtEventDate + n.dtEventEnd);
}

void PaintPanel(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT rc;
  GetClientRect(hwnd, &rc);
  HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
  FillRect(dc, &rc, face);
  RECT line = {rc.left, rc.bottom - 1, rc.right, rc.bottom};
  FillRect(dc, &line, GetSysColorBrush(COLOR_BTNSHADOW));
  const AttributeRow &row = AttributeTable[ATTR_ROW_EVENT];
  DrawMaskedCell(dc, kSpriteX, kSpriteY, &AttributeStrip, row.iSpriteFrom, kSpriteWidth, kSpriteHeight,
                 kAttributeStripHeight, 1, 0);
  RECT text = {kTextX, kTextY, kTextX + kTextWidth, kTextY + kTextHeight};
  IntersectClipRect(dc, rc.left, rc.top, rc.right, rc.bottom - 1);
  HGDIOBJ old = EventPanelFont.hFont ? SelectObject(dc, EventPanelFont.hFont) : nullptr;
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  SetBkMode(dc, OPAQUE);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  WideString s = PanelText();
  DrawTextW(dc, s.c_str(), (int)s.size(), &text, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  if (old) SelectObject(dc, old);
  EndPaint(hwnd, &ps);
}

// A tap: the panel's menu at the tap; its commands go to the main window.
void OpenPanelMenu(HWND hwnd, LPARAM lParam) {
  if (!MainWnd.hEventPanelMenu) return;
  POINT pt = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
  ClientToScreen(hwnd, &pt);
  UINT cmd = (UINT)TrackPopupMenuEx(MainWnd.hEventPanelMenu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD, pt.x,
                                    pt.y, hwnd, nullptr);
  if (cmd) PostMessageW(MainWnd.hWnd, WM_COMMAND, cmd, 0);
}

LRESULT CALLBACK PanelProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCHITTEST:
      return HTCLIENT;
    case WM_LBUTTONDOWN:
      OpenPanelMenu(hwnd, lParam);
      return 0;
    case WM_ERASEBKGND:
      return TRUE;
    case WM_PAINT:
      PaintPanel(hwnd);
      return 0;
  }
  return CallWindowProcW(g_pfnPanelProc, hwnd, msg, wParam, lParam);
}

}  // namespace

void CreateEventPanelFont() {
  DeleteFontRecord(&EventPanelFont);
  CreateTitleFont(&EventPanelFont, 12, 4, L"Tahoma");  // underlined, weight 100
}

void DeleteEventPanelFont() { DeleteFontRecord(&EventPanelFont); }

HWND CreateEventPanel(HWND hMain) {
  SIZE client = ClientSize(hMain);
  HWND panel = CreateWindowExW(0, WC_STATICW, L"", WS_CHILD | SS_NOTIFY, 0, 0, client.cx, kEventPanelHeight, hMain,
                               nullptr, MainWnd.hInst, nullptr);
  if (!panel) return nullptr;
  g_pfnPanelProc = (WNDPROC)SetWindowLongPtrW(panel, GWLP_WNDPROC, (LONG_PTR)PanelProc);
  PaneLayout.bPanelShown = false;
  KillTimer(hMain, IDT_EVENT_PANEL);
  return panel;
}

void SetEventPanelShown(bool bShown) {
  if (bShown != PaneLayout.bPanelShown) {
    PaneLayout.bPanelShown = bShown;
    SIZE client = ClientSize(MainWnd.hWnd);
    LayoutPanes(false, client.cx, client.cy);
  }
  if (bShown) RefreshEventPanel();
}

void RefreshEventPanel() {
  if (PaneLayout.bPanelShown && !DatabaseBusy && Panes.hEventPanel) InvalidateRect(Panes.hEventPanel, nullptr, TRUE);
}

WideString EventCellText(const ItemSummary &item, int kind) {
  if (kind == LIST_KIND_EVENT_START) return FormatEventTime(item.dtEventDate, item.dtEventStart, item.dtEventEnd);
  if (kind == LIST_KIND_TIME_LEFT)
    return FormatTimeLeft(item.dtEventDate + item.dtEventStart, item.dtEventDate + item.dtEventEnd);
  return WideString();
}
