// The icon and font dialog (see icon_font_dialog.h).
#include "app/appearance/icon_font_dialog.h"

#include <cstdlib>
#include <cstring>

#include "app/appearance/item_icons.h"
#include "app/shell/drawing.h"
#include "app/shell/shell_state.h"
#include "app/tree/item_list.h"
#include "platform/report.h"
#include "res/art/art_layout.h"
#include "res/resource.h"
#include "store/busy_state.h"

// Runs the dialog that sets icon, title styles and title colour of the selected items.
// IconFontDialog summarises the selection, builds the grid entries and passes its local state to
// the dialog procedure, which keeps the pointer in DWLP_USER for State to fetch. Taps and buttons
// change only the state's Choice and redraw controls. OK hands Choice and the unchanged Summary to
// ApplyAppearance; Cancel drops them. Painting and tapping both work from the grid's current width
// and iScrollPos, so they agree on where an entry lies.
const LayoutRow kIconFontLayout[] = {
    {IDC_AP_ICON_LABEL, {Px(8), Px(4), FromW(-16), Px(16)}, {Px(8), Px(4), FromW(-126), Px(16)}, LAYOUT_OWN},
    {IDC_AP_GRID, {Px(8), Px(22), FromW(-30), FromH(-130)}, {Px(8), Px(22), FromW(-140), FromH(-82)}, LAYOUT_OWN},
    {IDC_AP_GRID_SCROLL, {FromW(-22), Px(22), Px(14), FromH(-130)}, {FromW(-132), Px(22), Px(14), FromH(-82)},
     LAYOUT_OWN},
    {IDC_AP_FONT_LABEL, {Px(8), FromH(-102), Px(100), Px(16)}, {FromW(-110), Px(4), Px(102), Px(16)}, LAYOUT_OWN},
    {IDC_AP_BOLD, {Px(8), FromH(-84), Px(26), Px(26)}, {FromW(-110), Px(22), Px(24), Px(24)}, LAYOUT_OWN},
    {IDC_AP_ITALIC, {Px(38), FromH(-84), Px(26), Px(26)}, {FromW(-84), Px(22), Px(24), Px(24)}, LAYOUT_OWN},
    {IDC_AP_UNDERLINE, {Px(68), FromH(-84), Px(26), Px(26)}, {FromW(-58), Px(22), Px(24), Px(24)}, LAYOUT_OWN},
    {IDC_AP_STRIKE, {Px(98), FromH(-84), Px(26), Px(26)}, {FromW(-32), Px(22), Px(24), Px(24)}, LAYOUT_OWN},
    {IDC_AP_COLOUR, {Px(132), FromH(-84), Px(44), Px(26)}, {FromW(-110), Px(50), Px(44), Px(24)}, LAYOUT_OWN},
    {IDC_AP_PALETTE, {FromW(-144), FromH(-178), Px(136), Px(88)}, {FromW(-250), Px(50), Px(136), Px(88)},
     LAYOUT_OWN},
    {IDOK, {FromHalfW(-68), FromH(-52), Px(60), Px(26)}, {}, LAYOUT_SAME},
    {IDCANCEL, {FromHalfW(8), FromH(-52), Px(60), Px(26)}, {}, LAYOUT_SAME},
};
const int kIconFontLayoutRows = sizeof kIconFontLayout / sizeof kIconFontLayout[0];
static const LayoutSpacing kIconFontSpacing = {0, 0};

namespace {

// The style buttons in the order of their bits (1 bold, 2 italic, 4
// underline, 8 strike-out) and their letters.
const int kStyleIds[kStyleButtons] = {IDC_AP_BOLD, IDC_AP_ITALIC, IDC_AP_UNDERLINE, IDC_AP_STRIKE};
const wchar_t *const kStyleLetters[kStyleButtons] = {L"B", L"I", L"U", L"S"};
constexpr int kColourBarHeight = 4;
constexpr COLORREF kFrameColour = RGB(0, 0, 160);

// Null until WM_INITDIALOG has stored the pointer. Windows sends some messages before that, so the
// callers test it.
IconFontState *State(HWND hDlg) { return (IconFontState *)GetWindowLongPtrW(hDlg, DWLP_USER); }

// Serves both as the test for a style button and as its index into abStyle, hStyleFonts and
// kStyleLetters.
int StyleButton(int id) {
  for (int b = 0; b < kStyleButtons; b++)
    if (kStyleIds[b] == id) return b;
  return -1;
}

// Worked out anew on each call, so a changed control size takes effect without any stored grid to
// refresh.
IconGrid GridOf(HWND hDlg, const IconFontState *st) {
  RECT rc;
  GetClientRect(GetDlgItem(hDlg, IDC_AP_GRID), &rc);
  return MakeIconGrid(rc.right, st->nIconItems);
}

int GridPageHeight(HWND hDlg) {
  RECT rc;
  GetClientRect(GetDlgItem(hDlg, IDC_AP_GRID), &rc);
  return rc.bottom;
}

// Zero when all rows fit on the page.
int MaxScroll(HWND hDlg, const IconFontState *st) {
  int max = GridOf(hDlg, st).iHeight - GridPageHeight(hDlg);
  return max > 0 ? max : 0;
}

void UpdateScrollBar(HWND hDlg, IconFontState *st) {
  IconGrid g = GridOf(hDlg, st);
  int page = GridPageHeight(hDlg);
  // A new width changes the number of columns and so the height, which can leave the old position
  // past the end; it is corrected before it is shown.
  st->iScrollPos = RoundScrollPosition(st->iScrollPos, MaxScroll(hDlg, st));
  SCROLLINFO si = {sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL};
  si.nMin = 0;
  // nMax is the last pixel, not the height. With height 290 and page 100 the bar stops at 289 -
  // 100 + 1 = 190, the same as MaxScroll.
  si.nMax = g.iHeight > 0 ? g.iHeight - 1 : 0;
  si.nPage = (UINT)(page > 0 ? page : 0);
  si.nPos = st->iScrollPos;
  SetScrollInfo(GetDlgItem(hDlg, IDC_AP_GRID_SCROLL), SB_CTL, &si, TRUE);
}

// Asks for no background erase, which avoids flicker; the paint functions for these controls fill
// their whole rectangle themselves.
void RedrawControl(HWND hDlg, int id) { InvalidateRect(GetDlgItem(hDlg, id), nullptr, FALSE); }

void ShowPalette(HWND hDlg, IconFontState *st, bool bShow) {
  st->bPaletteShown = bShow;
  HWND palette = GetDlgItem(hDlg, IDC_AP_PALETTE);
  // The palette lies over part of the grid, so it has to be raised above it before it is shown.
  if (bShow) SetWindowPos(palette, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ShowWindow(palette, bShow ? SW_SHOW : SW_HIDE);
  RedrawControl(hDlg, IDC_AP_GRID);
}

// Any action but the palette's own hides a palette that "C" opened.
void HidePalette(HWND hDlg, IconFontState *st) {
  if (st->bPaletteShown) ShowPalette(hDlg, st, false);
}

void SetIconLabel(HWND hDlg, const IconFontState *st) {
  WideString text = WSTR("Icon:");
  // The test for a selection comes first because iSelected is -1 when nothing is selected. A
  // built-in icon keeps the plain label.
  if (st->iSelected >= 0 && st->pIconItems[st->iSelected].iUser >= 0)
    text = FormatText("User Icon: %s", UserIcons.Table[st->pIconItems[st->iSelected].iUser].szName);
  SetDlgItemTextW(hDlg, IDC_AP_ICON_LABEL, text.c_str());
}

void SelectEntry(HWND hDlg, IconFontState *st, int i) {
  st->iSelected = i;
  // With i = -1 the chosen icon value stays as it was.
  if (i >= 0) st->Choice.dwIcon = st->pIconItems[i].dwValue;
  SetIconLabel(hDlg, st);
  RedrawControl(hDlg, IDC_AP_GRID);
}

// Scrolls the selected entry into view (at the opening).
void ScrollToSelected(HWND hDlg, IconFontState *st) {
  if (st->iSelected < 0) return;
  IconGrid g = GridOf(hDlg, st);
  int left, top;
  GridCellRect(g, st->iSelected, &left, &top);
  int page = GridPageHeight(hDlg);
  // Moves only when the cell is not wholly visible, and then puts its lower edge at the bottom of
  // the page. A cell at top 145 with page 100 gives 145 + 29 - 100 = 74, which UpdateScrollBar
  // rounds to 75.
  if (top < st->iScrollPos || top + kGridCellHeight > st->iScrollPos + page)
    st->iScrollPos = top + kGridCellHeight - page > 0 ? top + kGridCellHeight - page : 0;
  UpdateScrollBar(hDlg, st);
}

// The grid: every visible cell with its icon, the selected one framed.
void PaintGrid(HWND hDlg, IconFontState *st, const DRAWITEMSTRUCT *di) {
  RECT rc = di->rcItem;
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  Canvas24 canvas;
  // Everything is drawn on an off-screen canvas and copied in one step at the end; without a
  // canvas nothing is painted.
  if (!CreateCanvas(&canvas, w, h)) return;
  FillCanvas(&canvas, RGB(255, 255, 255));
  GdiFlush();
  IconGrid g = MakeIconGrid(w, st->nIconItems);
  for (int i = 0; i < st->nIconItems; i++) {
    int left, top;
    GridCellRect(g, i, &left, &top);
    top -= st->iScrollPos;
    // Skips cells wholly above or below the view. Cells cut by an edge are still drawn.
    if (top + kGridCellHeight <= 0 || top >= h) continue;
    const IconGridEntry &e = st->pIconItems[i];
    int x = left + kGridIconMargin, y = top + kGridIconMargin;
    // The entry's index is also its cell number in the strip, so index times cell size is the
    // offset of its picture.
    if (e.iUser >= 0)
      DrawMaskedCell(canvas.hDC, x, y, &UserIcons.Strip, e.iUser * kIconCellSize, kIconCellSize, kIconCellSize,
                     kIconCellSize, 1, 0);
    else
      DrawMaskedCell(canvas.hDC, x, y, &IconStrip, e.iBuiltIn * kIconCellSize, kIconCellSize, kIconCellSize,
                     kIconCellSize, 1, 0);
    if (i == st->iSelected) {
      // Finishes the batched GDI drawing of the icon before the frame goes onto the same canvas.
      GdiFlush();
      RectRecord frame = RectFromSize(left + 2, top + 2, kGridCellWidth - 4, kGridCellHeight - 4);
      CanvasFrame(&canvas, frame, kFrameColour);
      CanvasFrame(&canvas, RectFromSize(left + 3, top + 3, kGridCellWidth - 6, kGridCellHeight - 6), kFrameColour);
    }
  }
  GdiFlush();
  BitBlt(di->hDC, rc.left, rc.top, w, h, canvas.hDC, 0, 0, SRCCOPY);
  FreeCanvas(&canvas);
}

void PaintPalette(const IconFontState *st, const DRAWITEMSTRUCT *di) {
  HDC dc = di->hDC;
  RECT rc = di->rcItem;
  FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
  // No cell is marked when no colour was chosen, or when the items have a colour that is not in
  // the palette.
  int marked = st->Choice.dwColor == kNoValue ? -1 : PaletteIndexOf565(st->Choice.dwColor);
  for (int i = 0; i < kPaletteColours; i++) {
    // Must match the arithmetic of PaletteCellAt, or taps would pick a neighbour. Cell 10 is
    // column 2, row 1, at x = 36 and y = 20.
    int x = kPaletteBorder + (i % kPaletteColumns) * kPaletteCell;
    int y = kPaletteBorder + (i / kPaletteColumns) * kPaletteCell;
    RECT cell = {x + 1, y + 1, x + kPaletteCell - 1, y + kPaletteCell - 1};
    uint32_t c = PaletteColours[i];
    HBRUSH brush = CreateSolidBrush(RGB(c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF));
    FillRect(dc, &cell, brush);
    DeleteObject(brush);
    FrameRect(dc, &cell, GetSysColorBrush(COLOR_BTNSHADOW));
    if (i == marked) {
      // Reaches one pixel beyond the cell on each side. Its last column is x + 16, and the next
      // cell's fill starts at x + 17, so cells drawn later don't cover it.
      RECT mark = {x - 1, y - 1, x + kPaletteCell + 1, y + kPaletteCell + 1};
      FrameRect(dc, &mark, (HBRUSH)GetStockObject(BLACK_BRUSH));
      InflateRect(&mark, -1, -1);
      // White inside black keeps the mark visible on dark and light colours alike.
      FrameRect(dc, &mark, (HBRUSH)GetStockObject(WHITE_BRUSH));
    }
  }
}

// A style button: sunken when set, raised when clear, raised with a grey
// hatched face when mixed; its letter in its own style.
void PaintStyleButton(const IconFontState *st, int b, const DRAWITEMSTRUCT *di) {
  HDC dc = di->hDC;
  RECT rc = di->rcItem;
  uint8_t state = st->Choice.abStyle[b];
  FillRect(dc, &rc, GetSysColorBrush(state == STYLE_SET ? COLOR_BTNHIGHLIGHT : COLOR_BTNFACE));
  if (state == STYLE_MIXED) {
    HBRUSH hatch = CreateHatchBrush(HS_BDIAGONAL, GetSysColor(COLOR_BTNSHADOW));
    RECT inner = rc;
    InflateRect(&inner, -2, -2);
    // A hatch brush fills the gaps between its lines with the background colour, so this must be
    // set before FillRect.
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    FillRect(dc, &inner, hatch);
    DeleteObject(hatch);
  }
  DrawEdge(dc, &rc, state == STYLE_SET ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  // If the font could not be created, the letter is drawn in the font the device context already
  // has.
  HGDIOBJ old = st->hStyleFonts[b] ? SelectObject(dc, st->hStyleFonts[b]) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, state == STYLE_MIXED ? GetSysColor(COLOR_GRAYTEXT) : RGB(0, 0, 0));
  RECT text = rc;
  // Shifts the letter with the sunken edge so that the button looks pressed.
  if (state == STYLE_SET) OffsetRect(&text, 1, 1);
  DrawTextW(dc, kStyleLetters[b], 1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  // The font must not stay selected in the device context, since OnDestroy deletes it later.
  if (old) SelectObject(dc, old);
  if (di->itemState & ODS_FOCUS) {
    RECT focus = rc;
    InflateRect(&focus, -4, -4);
    DrawFocusRect(dc, &focus);
  }
}

// "C": the letter, a small drop arrow and a bar in the chosen colour (black
// when the items' colours differ and none was chosen).
void PaintColourButton(const IconFontState *st, const DRAWITEMSTRUCT *di) {
  HDC dc = di->hDC;
  RECT rc = di->rcItem;
  FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
  DrawEdge(dc, &rc, st->bPaletteShown ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  // Leaves 14 pixels at the right for the arrow and room at the bottom for the colour bar.
  RECT text = {rc.left + 3, rc.top + 2, rc.right - 14, rc.bottom - kColourBarHeight - 3};
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  HGDIOBJ old = st->hStyleFonts[0] ? SelectObject(dc, st->hStyleFonts[0]) : nullptr;
  DrawTextW(dc, L"C", 1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  if (old) SelectObject(dc, old);
  // The drop arrow: a small triangle pointing down.
  int ax = rc.right - 12, ay = (rc.top + rc.bottom - kColourBarHeight) / 2 - 1;
  // The rows are 6, 4 and 2 pixels wide, each starting one pixel further right.
  for (int row = 0; row < 3; row++) {
    RECT line = {ax + row, ay + row, ax + 6 - row, ay + row + 1};
    FillRect(dc, &line, (HBRUSH)GetStockObject(BLACK_BRUSH));
  }
  // kNoValue has to be caught before the cast, which would cut it to 0xFFFF and show white.
  uint32_t rgb = st->Choice.dwColor == kNoValue ? 0 : Rgb565To24((uint16_t)st->Choice.dwColor);
  RECT bar = {rc.left + 4, rc.bottom - kColourBarHeight - 3, rc.right - 4, rc.bottom - 3};
  HBRUSH brush = CreateSolidBrush(RGB(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF));
  FillRect(dc, &bar, brush);
  DeleteObject(brush);
}

// Also serves the mouse wheel, which passes a line code as wParam. The cases may compute a
// position outside the range; UpdateScrollBar brings it back.
void OnVScroll(HWND hDlg, IconFontState *st, WPARAM wParam) {
  HidePalette(hDlg, st);
  int page = GridPageHeight(hDlg), pos = st->iScrollPos;
  switch (LOWORD(wParam)) {
    case SB_LINEUP: pos -= kGridLineStep; break;
    case SB_LINEDOWN: pos += kGridLineStep; break;
    case SB_PAGEUP: pos -= page; break;
    case SB_PAGEDOWN: pos += page; break;
    case SB_TOP: pos = 0; break;
    case SB_BOTTOM: pos = MaxScroll(hDlg, st); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      // Asks the bar for the position because the message itself carries only 16 bits of it.
      SCROLLINFO si = {sizeof si, SIF_TRACKPOS};
      GetScrollInfo(GetDlgItem(hDlg, IDC_AP_GRID_SCROLL), SB_CTL, &si);
      pos = si.nTrackPos;
      break;
    }
    // Other codes, such as the one that ends a scroll, move nothing and need no redraw.
    default: return;
  }
  st->iScrollPos = pos;
  UpdateScrollBar(hDlg, st);
  RedrawControl(hDlg, IDC_AP_GRID);
}

void OnGridTap(HWND hDlg, IconFontState *st, int x, int y) {
  HidePalette(hDlg, st);
  // Adding the scroll position turns the control's y into grid coordinates. The result is -1 only
  // when the grid has no entries.
  int i = GridEntryAt(GridOf(hDlg, st), x, y + st->iScrollPos);
  if (i >= 0) SelectEntry(hDlg, st, i);
}

// Leaves the palette open, so several colours can be tried. The palette is redrawn for its mark
// and the button for its colour bar.
void OnPaletteTap(HWND hDlg, IconFontState *st, int x, int y) {
  int i = PaletteCellAt(x, y);
  if (i < 0) return;
  st->Choice.dwColor = Rgb24To565(PaletteColours[i]);
  RedrawControl(hDlg, IDC_AP_PALETTE);
  RedrawControl(hDlg, IDC_AP_COLOUR);
}

// The grid and the palette take their taps where they land: the two
// statics are subclassed (the old procedure in a window property).
const wchar_t kOldTapProc[] = L"VrOldTapProc";

LRESULT CALLBACK TapProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Read before the switch, so that WM_NCDESTROY can remove the property and still pass the
  // message on below.
  WNDPROC old = (WNDPROC)GetPropW(hwnd, kOldTapProc);
  HWND hDlg = GetParent(hwnd);
  IconFontState *st = State(hDlg);
  switch (msg) {
    case WM_NCHITTEST:
      return HTCLIENT;  // a static lets taps through to its parent otherwise
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (st) {
        // The casts keep the sign of the coordinates, which LOWORD and HIWORD alone would lose.
        int x = (short)LOWORD(lParam), y = (short)HIWORD(lParam);
        if (GetDlgCtrlID(hwnd) == IDC_AP_GRID)
          OnGridTap(hDlg, st, x, y);
        else
          OnPaletteTap(hDlg, st, x, y);
      }
      return 0;
    case WM_NCDESTROY:
      RemovePropW(hwnd, kOldTapProc);
      // Puts the first procedure back before the window is gone, as the property TapProc relies on
      // has just been removed.
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, (LONG_PTR)old);
      break;
  }
  return old ? CallWindowProcW(old, hwnd, msg, wParam, lParam) : DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Stores the old procedure before installing TapProc, which looks it up with its first message.
// Call it once per control: a second call would store TapProc as its own predecessor and it would
// call itself without end.
void TakeTaps(HWND control) {
  SetPropW(control, kOldTapProc, (HANDLE)GetWindowLongPtrW(control, GWLP_WNDPROC));
  SetWindowLongPtrW(control, GWLP_WNDPROC, (LONG_PTR)TapProc);
}

bool BuildGrid(IconFontState *st) {
  int users = (int)UserIcons.Table.size();
  st->nIconItems = kBuiltInIconCount + users;
  // IconFontDialog frees this array after the dialog has closed.
  st->pIconItems = (IconGridEntry *)malloc(sizeof(IconGridEntry) * (size_t)st->nIconItems);
  if (!st->pIconItems) {
    st->nIconItems = 0;
    return false;
  }
  for (int i = 0; i < kBuiltInIconCount; i++) st->pIconItems[i] = IconGridEntry{(uint32_t)i, i, -1};
  // User icons follow the built-in ones in table order, so table entry j is grid entry
  // kBuiltInIconCount + j.
  for (int j = 0; j < users; j++)
    st->pIconItems[kBuiltInIconCount + j] = IconGridEntry{kUserIconBase + UserIcons.Table[j].dwNumber, -1, j};
  st->iSelected = -1;
  // Takes the first entry with the summary's icon value. Differing icons give kNoValue, which
  // matches no entry, so nothing is framed at the start.
  for (int i = 0; i < st->nIconItems && st->iSelected < 0; i++)
    if (st->pIconItems[i].dwValue == st->Summary.dwIcon) st->iSelected = i;
  return true;
}

void OnInit(HWND hDlg) {
  IconFontState *st = State(hDlg);
  ShellInitFullScreenDialog(hDlg, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLG | SHIDIF_EMPTYMENU);
  SetDlgItemTextW(hDlg, IDC_AP_ICON_LABEL, L"Icon:");
  SetDlgItemTextW(hDlg, IDC_AP_FONT_LABEL, L"Title Font:");
  // The index follows the style bits: 0 bold, 1 italic, 2 underline, 3 strike-out. Each button
  // thus shows its letter in the style it sets.
  for (int b = 0; b < kStyleButtons; b++)
    st->hStyleFonts[b] = CreateFontW(-14, 0, 0, 0, b == 0 ? FW_BOLD : FW_NORMAL, b == 1, b == 2, b == 3,
                                     DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
  TakeTaps(GetDlgItem(hDlg, IDC_AP_GRID));
  TakeTaps(GetDlgItem(hDlg, IDC_AP_PALETTE));
  ShowWindow(GetDlgItem(hDlg, IDC_AP_PALETTE), SW_HIDE);
  st->bPaletteShown = false;
  // Until now WM_SIZE was ignored; from here on a size change lays the controls out again.
  st->bReady = true;
  LayoutDialog(hDlg, kIconFontLayout, kIconFontLayoutRows, kIconFontSpacing);
  SetIconLabel(hDlg, st);
  // Has to follow LayoutDialog, because columns and page height come from the grid control's final
  // size.
  ScrollToSelected(hDlg, st);
  // Needed as well, since ScrollToSelected returns without setting the bar when nothing is
  // selected.
  UpdateScrollBar(hDlg, st);
}

void OnDestroy(IconFontState *st) {
  for (HFONT &f : st->hStyleFonts) {
    if (f) DeleteObject(f);
    // Cleared so that a second call would not delete the same font again.
    f = nullptr;
  }
}

}  // namespace

IconFontState *IconFontDialogState(HWND hDlg) { return State(hDlg); }

INT_PTR CALLBACK IconFontDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  IconFontState *st = State(hDlg);
  switch (msg) {
    case WM_INITDIALOG:
      // Must come before OnInit, which fetches the state through State; the local st was read
      // before the pointer was stored.
      SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
      OnInit(hDlg);
      return TRUE;
    case WM_SIZE:
      if (st && st->bReady) {
        LayoutDialog(hDlg, kIconFontLayout, kIconFontLayoutRows, kIconFontSpacing);
        UpdateScrollBar(hDlg, st);
        InvalidateRect(hDlg, nullptr, TRUE);
      }
      return TRUE;
    case WM_SETTINGCHANGE:
      SHHandleWMSettingChange(hDlg, wParam, lParam, &MainWnd.sai);
      return TRUE;
    case WM_VSCROLL:
      // lParam is the handle of the bar that sent the message, so other scroll bars are ignored.
      if (st && (HWND)lParam == GetDlgItem(hDlg, IDC_AP_GRID_SCROLL)) OnVScroll(hDlg, st, wParam);
      return TRUE;
    case WM_MOUSEWHEEL:
      // Each wheel message moves one line step whatever its distance; only the sign counts,
      // positive being up.
      if (st) OnVScroll(hDlg, st, (short)HIWORD(wParam) > 0 ? SB_LINEUP : SB_LINEDOWN);
      return TRUE;
    case WM_DRAWITEM: {
      const DRAWITEMSTRUCT *di = (const DRAWITEMSTRUCT *)lParam;
      if (!st) break;
      if (di->CtlID == IDC_AP_GRID)
        PaintGrid(hDlg, st, di);
      else if (di->CtlID == IDC_AP_PALETTE)
        PaintPalette(st, di);
      else if (di->CtlID == IDC_AP_COLOUR)
        PaintColourButton(st, di);
      else if (StyleButton(di->CtlID) >= 0)
        PaintStyleButton(st, StyleButton(di->CtlID), di);
      else
        break;
      return TRUE;
    }
    case WM_COMMAND: {
      if (!st) break;
      int id = LOWORD(wParam), code = HIWORD(wParam);
      // A quick second tap arrives as a double click, so it is taken as another press and no
      // toggle is lost.
      if (StyleButton(id) >= 0 && (code == BN_CLICKED || code == BN_DOUBLECLICKED)) {
        HidePalette(hDlg, st);
        int b = StyleButton(id);
        st->Choice.abStyle[b] = ToggleStyle(st->Choice.abStyle[b]);
        RedrawControl(hDlg, id);
        return TRUE;
      }
      switch (id) {
        case IDC_AP_COLOUR:
          if (code == BN_CLICKED || code == BN_DOUBLECLICKED) {
            ShowPalette(hDlg, st, !st->bPaletteShown);
            RedrawControl(hDlg, IDC_AP_COLOUR);
          }
          return TRUE;
        case IDOK:
          HidePalette(hDlg, st);
          // Saves first and closes with the result, 1 for saved or 2 for nothing changed.
          EndDialog(hDlg, ApplyAppearance(st->pTree, st->pRows, st->Summary, st->Choice));
          return TRUE;
        case IDCANCEL:
          EndDialog(hDlg, 2);
          return TRUE;
      }
      break;
    }
    case WM_DESTROY:
      if (st) OnDestroy(st);
      return TRUE;
  }
  return FALSE;
}

int IconFontDialog(HWND owner, ItemTree *tree, ListRows *rows) {
  IconFontState st = {};
  st.pTree = tree;
  st.pRows = rows;
  SummariseAppearance(*rows, &st.Summary);
  // Leaves before anything is allocated when no item is selected.
  if (st.Summary.dwCount == 0) return 2;
  // The summary has to be filled by now: Choice copies it, and BuildGrid looks for its icon value.
  st.Choice = ChoiceFromSummary(st.Summary);
  if (!BuildGrid(&st)) {
    ReportError(WSTR("pIconItems malloc failed!"));
    return 2;
  }
  // Returns only after the dialog has closed, so the local state outlives every message that uses
  // it.
  INT_PTR r = DialogBoxParamW(MainWnd.hInst, MAKEINTRESOURCEW(IDD_ICON_FONT), owner, IconFontDlgProc, (LPARAM)&st);
  free(st.pIconItems);
  // If the dialog can't be opened, the result is 0 or -1, which is reported as 2, nothing saved.
  return r == 1 ? 1 : 2;
}

void OnIconFont(HWND hwnd, UINT, UINT, HWND) {
  // Does nothing while the database is busy or not open. The null test comes before the pointer is
  // handed to IsDatabaseOpen.
  if (DatabaseBusy || !Tree.pDb || !IsDatabaseOpen(Tree.pDb)) return;
  ListRows rows;
  GetListRows(&MainList, &rows);
  // ApplyAppearance has already put the new values into the rows' items, so a repaint is enough,
  // and only after a save.
  if (IconFontDialog(hwnd, &Tree, &rows) == 1) RepaintList(&MainList);
}
