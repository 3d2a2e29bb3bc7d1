// The panes below the item list (see preview_pane.h).
#include "app/tree/preview_pane.h"

#include <commctrl.h>

#include <cstring>

#include "app/editor/note_editor.h"
#include "app/events/events_ui.h"
#include "app/shell/drawing.h"
#include "app/shell/shell_state.h"
#include "app/tree/item_list.h"
#include "app/tree/pane_layout.h"
#include "platform/report.h"
#include "res/resource.h"

PreviewPaneState Panes;

namespace {

const WideChar kPlaceholderText[] = WSTR("Note is crypted. Click to read");

// A save in the editor: the list's copy of the item takes the new title and
// time, so that its row shows them without a refill.
void NoteSavedInEditor(uint32_t id, const WideChar *title, double dtModified) {
  ItemSummary *item = FindItem(&MainList, id);
  if (!item) return;
  WideCopy(item->szTitle, kTitleChars, title ? title : WSTR(""));
  item->dtModified = dtModified;
  RepaintList(&MainList);
}

// The editor loads and saves notes for the panes through these links.
void LinkPanesToEditor() {
  NotePanes = NotePaneLinks{};
  NotePanes.pCurID = &MainList.dwCurID;
  NotePanes.hPreview = Panes.hPreview;
  NotePanes.ShowPlaceholder = ShowPlaceholder;
  NotePanes.NoteSaved = NoteSavedInEditor;
  NotePanes.SetEventPanelShown = SetEventPanelShown;  // events
}

void PlaceRect(HDWP *batch, HWND hwnd, const PaneRect &r) {
  if (!hwnd || !*batch) return;
  *batch = DeferWindowPos(*batch, hwnd, nullptr, r.left, r.top, r.width, r.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Moves the windows to a placement in one batch; the list's own width
// changes are off meanwhile.
void ApplyPlacement(const PanePlacement &p, bool bResize) {
  HWND main = MainWnd.hWnd;
  int count = 4 + (bResize ? 2 : 0) + (p.bPanelShown ? 1 : 0);
  bool resizable = MainList.bResizable;
  MainList.bResizable = false;
  HDWP batch = BeginDeferWindowPos(count);
  PlaceRect(&batch, Panes.hSplitter, p.Splitter);
  // (The command bar and its folder path box keep to the window's width by
  //  themselves: the handheld layer places them on every size change.)
  PlaceRect(&batch, MainList.hList, p.List);
  if (bResize) LayoutColumns(&MainList, main);
  if (Panes.hEventPanel) {
    if (p.bPanelShown) PlaceRect(&batch, Panes.hEventPanel, p.EventPanel);
    ShowWindow(Panes.hEventPanel, p.bPanelShown ? SW_SHOWNA : SW_HIDE);
    if (p.bPanelShown)
      SetTimer(main, IDT_EVENT_PANEL, 4000, nullptr);
    else
      KillTimer(main, IDT_EVENT_PANEL);
  }
  PlaceRect(&batch, Panes.hPreview, p.Preview);
  PlaceRect(&batch, Panes.hPlaceholder, p.Preview);
  MainList.bResizable = resizable;
  if (batch) EndDeferWindowPos(batch);
  if (bResize) {
    RepaintList(&MainList);
    RepaintHeader(&MainList);
  }
}

void PaintSplitter(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT rc;
  GetClientRect(hwnd, &rc);
  if (PaneLayout.bDragging) {
    FillRect(dc, &rc, MainWnd.hbrGrey ? MainWnd.hbrGrey : (HBRUSH)GetStockObject(GRAY_BRUSH));
  } else {
    DrawEdge(dc, &rc, EDGE_RAISED, BF_TOP | BF_BOTTOM | BF_MIDDLE);
  }
  EndPaint(hwnd, &ps);
}

void EndDrag(HWND hwnd, int y) {
  SIZE client = ClientSize(MainWnd.hWnd);
  PanePlacement p;
  EndSplitterDrag(&PaneLayout, y, client.cx, client.cy, &p);
  ApplyPlacement(p, false);
  InvalidateRect(hwnd, nullptr, TRUE);
  RedrawWindow(MainWnd.hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

LRESULT CALLBACK SplitterProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCHITTEST:
      return HTCLIENT;  // a static would let the taps through
    case WM_SETCURSOR:
      SetCursor(LoadCursorW(nullptr, IDC_SIZENS));
      return TRUE;
    case WM_LBUTTONDOWN:
      PaneLayout.iDragStart = (short)HIWORD(lParam);
      PaneLayout.bDragging = true;
      SetCapture(hwnd);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_MOUSEMOVE:
      if (PaneLayout.bDragging && GetCapture() == hwnd) {
        DragSplitter(&PaneLayout, (short)HIWORD(lParam));
        const PaneRect &r = PaneLayout.Splitter;
        SetWindowPos(hwnd, HWND_TOP, r.left, r.top, r.width, r.height, SWP_NOACTIVATE);
      }
      return 0;
    case WM_LBUTTONUP:
      if (PaneLayout.bDragging && GetCapture() == hwnd) {
        EndDrag(hwnd, (short)HIWORD(lParam));  // before the capture goes, so that it ends once
        ReleaseCapture();
      }
      return 0;
    case WM_CAPTURECHANGED:
      // Capture taken away (a message box): the drag ends where it is.
      if (PaneLayout.bDragging) EndDrag(hwnd, PaneLayout.iDragStart);
      return 0;
    case WM_ERASEBKGND:
      return TRUE;
    case WM_PAINT:
      PaintSplitter(hwnd);
      return 0;
  }
  return CallWindowProcW(Panes.pfnSplitterProc, hwnd, msg, wParam, lParam);
}

}  // namespace

bool CreatePanes(HWND hMain) {
  InitPaneLayout(&PaneLayout);
  SIZE client = ClientSize(hMain);
  HINSTANCE inst = MainWnd.hInst;
  Panes.hPreview = CreateWindowExW(0, WC_EDITW, L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_READONLY | ES_MULTILINE,
                                   0, 0, client.cx, client.cy, hMain, (HMENU)(INT_PTR)IDC_PREVIEW, inst, nullptr);
  if (!Panes.hPreview) {
    ReportErrorF("Failed to create editor control: %ld", (long)GetLastError());
    return false;
  }
  Panes.hPlaceholder = CreateWindowExW(0, WC_STATICW, kPlaceholderText, WS_CHILD | SS_CENTER | SS_NOTIFY, 0, 0,
                                       client.cx, client.cy, hMain, (HMENU)(INT_PTR)IDC_PREVIEW_PLACEHOLDER, inst,
                                       nullptr);
  Panes.hSipHint = CreateWindowExW(0, WC_SIPPREF, L"", WS_CHILD, -10, -10, 5, 5, hMain, (HMENU)(INT_PTR)-1, inst,
                                   nullptr);
  Panes.hSplitter = CreateWindowExW(0, WC_STATICW, L"", WS_CHILD | WS_VISIBLE, 0, 0, client.cx, kSplitterHeight,
                                    hMain, nullptr, inst, nullptr);
  if (Panes.hSplitter)
    Panes.pfnSplitterProc = (WNDPROC)SetWindowLongPtrW(Panes.hSplitter, GWLP_WNDPROC, (LONG_PTR)SplitterProc);
  // The event panel (events): hidden, with timer 1076 stopped, until a
  // note with an event is loaded.
  Panes.hEventPanel = CreateEventPanel(hMain);
  PaneLayout.bBlink = false;
  PaneLayout.bDragging = false;
  PaneLayout.dSplitRatio = 0.5;
  LinkPanesToEditor();
  return true;
}

void LayoutPanes(bool bResize, int W, int H) {
  if (!MainWnd.hWnd) return;
  PanePlacement p;
  ComputePaneLayout(&PaneLayout, bResize, W, H, &p);
  ApplyPlacement(p, bResize);
}

void ShowPlaceholder(bool bShow) {
  if (Panes.hPlaceholder) ShowWindow(Panes.hPlaceholder, bShow ? SW_SHOW : SW_HIDE);
  if (Panes.hPreview) ShowWindow(Panes.hPreview, bShow ? SW_HIDE : SW_SHOW);
}

void ClearPreview() {
  if (Panes.hPreview) SetWindowTextW(Panes.hPreview, L"");
  ShowPlaceholder(false);
  if (NotePanes.SetEventPanelShown) NotePanes.SetEventPanelShown(false);
  // No row is current: Enter and the item commands must not act on the
  // item that was loaded last.
  CurNoteInfo.dwID = 0;
}

void SetPreviewFont(HFONT font) {
  if (Panes.hPreview && font) SendMessageW(Panes.hPreview, WM_SETFONT, (WPARAM)font, TRUE);
}

bool LoadCurrentNoteToPreview() {
  return Panes.hPreview && LoadNoteToEditor(Panes.hPreview, &MainList.dwCurID, true, false);
}
