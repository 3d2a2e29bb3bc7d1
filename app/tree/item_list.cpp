// The item list view (see item_list.h).
#include "app/tree/item_list.h"

#include <commctrl.h>

#include <cstring>

#include "app/appearance/item_icons.h"
#include "app/search/history_model.h"
#include "app/shell/date_pictures.h"
#include "app/shell/drawing.h"
#include "app/shell/settings_state.h"
#include "app/shell/shell_state.h"
#include "app/tree/preview_pane.h"
#include "platform/oledate.h"
#include "platform/report.h"
#include "res/art/art_layout.h"
#include "res/resource.h"

// Shows item lists as owner-drawn report views and keeps the main list in step with the folder
// tree. A chain of nodes holds the items in row order; a normal row stores its node's address,
// while a count-only list finds the node by row number. Filling a folder empties the list, reads
// the children into the chain, inserts the rows, sorts, then selects the remembered item. User
// actions arrive through the subclass procedure (header) and the notify handler (rows). Rows hold
// pointers into the chain, so they must be deleted before the chain is emptied.
ItemList MainList;
// Raised while this code itself changes rows or their state. The cache-hint notification tests it,
// so that such a change does not start a repaint of its own.
bool ListSuppress;

namespace {

// The lists' text font: the title fonts' face and height, plain.
FontRecord ListFont;

// Header colours of the sorted column (drawn raised: shadow, then text).
constexpr COLORREF kSortedShadow = 0xCDDEE2;
constexpr COLORREF kSortedText = 0xAD4D0A;
constexpr int kHeaderTextIndent = 8;
// A sorted text column keeps 25 pixels free at its right edge and the arrow starts 15 pixels from
// that edge, which leaves 10 between the clipped title and the arrow.
constexpr int kSortArrowRoom = 25;
constexpr int kSortArrowInset = 15;
constexpr int kCellIndent = 5;
constexpr int kMinTitleColumn = 18;  // a narrower title column shows no titles

// Raises ListSuppress for the length of a scope and then puts back the earlier value rather than
// false, so an inner scope that ends does not lift the suppression of an outer one.
class Suppress {
 public:
  Suppress() : was_(ListSuppress) { ListSuppress = true; }
  ~Suppress() { ListSuppress = was_; }

 private:
  bool was_;
};

ListSort SortOf(const ItemList *l) { return ListSort{l->iSortKind, l->bDescending, l->bReversePositions}; }

// The window test comes first because GetFocus can return null, which would otherwise equal the
// null handle of a list without a window.
bool HasFocus(const ItemList *l) { return l->hList && GetFocus() == l->hList; }

// Reads every header rectangle into the columns. The edges follow from the
// items' widths, which the header has stored already when it tells of a
// change (its rectangles may still be the old ones then).
void ReadHeaderRects(ItemList *l) {
  if (!l->hHeader) return;
  RECT bar = {};
  GetClientRect(l->hHeader, &bar);
  // Each column starts where the one before it ends: widths of 20 and 100 give the edges 0 to 20
  // and 20 to 120.
  int x = 0;
  for (int k = 0; k < l->nColumns; k++) {
    HDITEMW hi = {};
    hi.mask = HDI_WIDTH;
    Header_GetItem(l->hHeader, k, &hi);
    ListColumn &c = l->Columns[k];
    c.left = x;
    c.right = x + hi.cxy;
    c.top = bar.top;
    c.bottom = bar.bottom;
    c.width = hi.cxy;
    c.height = bar.bottom - bar.top;
    x = c.right;
  }
}

// The visit of a row selected in the main list.
void RecordSelectedVisit(const ItemList *l, uint32_t id) {
  // The id may no longer be in the chain; then no visit is recorded.
  const ItemSummary *item = FindChainItem(&l->Chain, id);
  if (item) AddHistoryVisit(&History, *item, HISTORY_SELECTED);
}

// The main list's reaction to a new current item.
void CurrentItemChanged(ItemList *l, uint32_t id) {
  // Reached from SelectItem and from the focus notification, both of which store dwCurID first.
  // The preview loader is given no id, so keep that order. Other lists have no preview and return
  // here.
  if (!l->bMainList) return;
  LoadCurrentNoteToPreview();
  RecordSelectedVisit(l, id);
  RememberSelection(&Tree, id);
}

// The tapped column and the present order decide the next order. Sorting rearranges the chain
// while the control's selection and focus stay with the row numbers, so the old selection is
// dropped and the current item is looked up again to mark its new row.
void ResortAfterHeaderTap(ItemList *l, int column) {
  if (column < 0 || column >= l->nColumns) return;
  ListSort next = SortAfterHeaderTap(SortOf(l), l->Columns[column].iKind);
  // Held to the end of the function, so it covers the scrolling and the state changes below as
  // well as the sort.
  Suppress s;
  SortItems(l, next.iKind, next.bDescending);
  RepaintList(l);
  RepaintHeader(l);
  DeselectAll(l);
  int row = -1;
  if (l->dwCurID && FindRow(l, l->dwCurID, &row)) {
    ListView_EnsureVisible(l->hList, row, FALSE);
    ListView_SetItemState(l->hList, row, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    l->iFocused = row;
  }
}

// Keeps a dragged column within its limits. LayoutColumns clears bResizable while it sets widths
// itself, which makes this return at once instead of clamping and repainting for each column.
void HeaderWidthChanged(ItemList *l, int column, int width) {
  if (!l->bResizable || column < 0 || column >= l->nColumns) return;
  int clamped = ClampColumnWidth(l->Columns[column], width);
  if (clamped == width) {
    ReadHeaderRects(l);
    RepaintList(l);
  } else {
    // Setting the width makes the header notify again; that second call arrives with the clamped
    // width, takes the branch above, and there the rectangles are read and the list repainted.
    ListView_SetColumnWidth(l->hList, column, clamped);
  }
}

// The ItemList of a subclassed control lives in the control's user data: a
// window property would cost a call to the window server on every message
// (Wine), which made filling a long list slow.
LRESULT CALLBACK ItemListProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ItemList *l = (ItemList *)GetWindowLongPtrW(hwnd, GWLP_USERDATA);
  // The user data is null once WM_NCDESTROY has cleared it, and there is then no previous
  // procedure to look up.
  if (!l) return DefWindowProcW(hwnd, msg, wParam, lParam);
  WNDPROC prev = l->pfnPrevProc;
  switch (msg) {
    // The header is a child of the list view, so its owner-draw request is sent here and not to
    // the main window.
    case WM_DRAWITEM: {
      const DRAWITEMSTRUCT *dis = (const DRAWITEMSTRUCT *)lParam;
      if (dis->CtlType == ODT_HEADER && ItemListDrawItem(l, dis)) return TRUE;
      break;
    }
    case WM_NOTIFY: {
      const NMHDR *nm = (const NMHDR *)lParam;
      if (nm->hwndFrom != l->hHeader) break;
      // The control handles its header's notification first, so that its own column state is up to
      // date before the code below sorts or changes a width. Its answer is what is returned in the
      // end.
      LRESULT r = CallWindowProcW(prev, hwnd, msg, wParam, lParam);
      const NMHEADERW *hd = (const NMHEADERW *)lParam;
      // Both the wide and the ANSI codes are accepted, since the header may send either form; the
      // fields used here do not depend on the text format.
      if ((nm->code == HDN_ITEMCLICKW || nm->code == HDN_ITEMCLICKA) && l->bHeaderSorting)
        ResortAfterHeaderTap(l, hd->iItem);
      else if ((nm->code == HDN_ITEMCHANGEDW || nm->code == HDN_ITEMCHANGEDA) && hd->pitem &&
               (hd->pitem->mask & HDI_WIDTH))
        HeaderWidthChanged(l, hd->iItem, hd->pitem->cxy);
      return r;
    }
    // Last message of the window: the link to the ItemList is cut and the old procedure restored
    // before the message is passed on. With the handles null, later calls on this list skip their
    // window work but can still use the chain.
    case WM_NCDESTROY:
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, (LONG_PTR)prev);
      l->hList = l->hHeader = nullptr;
      return CallWindowProcW(prev, hwnd, msg, wParam, lParam);
  }
  return CallWindowProcW(prev, hwnd, msg, wParam, lParam);
}

// ---------------------------------------------------------------------------
// Drawing

COLORREF TitleColor(uint32_t dwTitleFont) {
  // The low 16 bits of the title font word are the colour in 5-6-5 form; the style number is taken
  // from the same word by TitleStyleOf.
  Rgb8 c = TitleColorFrom565((uint16_t)(dwTitleFont & 0xFFFF));
  return RGB(c.r, c.g, c.b);
}

void DrawAttributeSprites(HDC dc, const RECT &cell, uint32_t attrs) {
  int rows[6];
  int n = AttributeSpriteRows(attrs, rows);
  if (!n) return;
  // The clip keeps sprites that do not fit a narrow column from painting over the next one;
  // restoring the saved DC removes it again.
  int saved = SaveDC(dc);
  IntersectClipRect(dc, cell.left, cell.top, cell.right, cell.bottom);
  int x = cell.left + kCellIndent;
  // Centres the strip in the row: in a cell 4 pixels higher than the strip it begins 2 pixels
  // down.
  int y = cell.top + (cell.bottom - cell.top - kAttributeStripHeight) / 2;
  for (int i = 0; i < n; i++) {
    const AttributeRow &row = AttributeTable[rows[i]];
    // Both sprite columns are inclusive, so a sprite from 10 to 21 is 12 pixels wide.
    int width = row.iSpriteTo - row.iSpriteFrom + 1;
    DrawMaskedCell(dc, x, y, &AttributeStrip, row.iSpriteFrom, width, kAttributeStripHeight, kAttributeStripHeight,
                   1, 0);
    x += AttributeSpriteAdvance(rows[i]);
  }
  RestoreDC(dc, saved);
}

void DrawCellText(HDC dc, RECT cell, const WideChar *text, bool bEllipsis) {
  // DT_NOPREFIX draws an ampersand in a title as it is instead of turning it into an underline.
  UINT fmt = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | (bEllipsis ? DT_END_ELLIPSIS : 0);
  DrawTextW(dc, text, -1, &cell, fmt);
}

void DrawRow(ItemList *l, const DRAWITEMSTRUCT *dis) {
  // A count-only list's rows carry no data: row k is node k.
  const OrderNode *node = l->bVirtual ? nullptr : (const OrderNode *)dis->itemData;
  // A normal row goes through its node at paint time, so after a sort a repaint is enough to show
  // the new order.
  const ItemSummary *item = node ? node->item : ItemAtRow(l, (int)dis->itemID);
  if (!item) return;
  HDC dc = dis->hDC;
  RECT rc = dis->rcItem;
  uint32_t style = TitleStyleOf(item->dwTitleFont);
  // A style of 0 or one beyond the table selects no title font, and the row is drawn in the font
  // the control has already set.
  FontRecord *font = style >= 1 && style <= kTitleFontCount ? &TitleFonts[style] : nullptr;
  if (font) SelectTitleFont(font, dc, true);

  // The white background starts at x 0 and reaches the wider of the list and the row, so no strip
  // beside the columns keeps old pixels. The selection colour is laid over it afterwards, within
  // the row's own rectangle.
  RECT whole = {0, rc.top, l->iListWidth > rc.right ? l->iListWidth : rc.right, rc.bottom};
  FillRect(dc, &whole, (HBRUSH)GetStockObject(WHITE_BRUSH));
  const bool selected = (dis->itemState & ODS_SELECTED) != 0;
  const bool focused = HasFocus(l);
  if (selected) {
    // A selected row in a list without the focus gets the button face colour, and its title then
    // keeps its own colour because `highlighted` is false.
    HBRUSH brush = CreateSolidBrush(focused ? MainWnd.crHighlight : MainWnd.crButtonFace);
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
    if (dis->itemState & ODS_FOCUS) DrawFocusRect(dc, &rc);
  }
  const bool highlighted = selected && focused;
  SetTextColor(dc, highlighted ? MainWnd.crHighlightText : TitleColor(item->dwTitleFont));
  SetBkMode(dc, TRANSPARENT);

  for (int k = 0; k < l->nColumns; k++) {
    const ListColumn &col = l->Columns[k];
    // Column edges count from the start of the header, and adding rc.left makes the cells follow
    // when the list is scrolled sideways.
    RECT cell = {rc.left + col.left, rc.top, rc.left + col.right, rc.bottom};
    // The position column shows nothing: the column before it reaches over it.
    if (k == l->nColumns - 2 && l->Columns[l->nColumns - 1].iKind == LIST_KIND_POSITION)
      cell.right = rc.left + l->Columns[l->nColumns - 1].right;
    switch (col.iKind) {
      case LIST_KIND_ICON:
        DrawItemIcon(dc, cell.left, cell.top + 1, item->dwIcon, item->bFolder != 0);
        break;
      case LIST_KIND_TITLE:
        if (col.width > kMinTitleColumn) DrawCellText(dc, cell, item->szTitle, true);
        break;
      case LIST_KIND_ATTRIBUTES:
        DrawAttributeSprites(dc, cell, item->dwAttributes);
        break;
      case LIST_KIND_DATE: {
        LocalTime t;
        // A date that cannot be converted leaves the cell blank.
        if (!OleDateToLocal(item->dtModified, &t)) break;
        WideString text = FormatDatePicture(t, Pictures.szDate.c_str());
        cell.left += kCellIndent;
        // A column too narrow for the whole date (portrait) shows it
        // without the year rather than cut off in the middle.
        SIZE extent = {};
        GetTextExtentPoint32W(dc, text.c_str(), (int)text.size(), &extent);
        // For example, a full date that measures 70 pixels in a cell with 55 left after the indent
        // is formatted again without its year.
        if (extent.cx > cell.right - cell.left)
          text = FormatDatePicture(t, DatePictureWithoutYear(Pictures.szDate.c_str()).c_str());
        DrawCellText(dc, cell, text.c_str(), false);
        break;
      }
      default:
        // The event time and the time left of the reminders and calendar
        // lists: their texts come from the events module.
        if (l->pfnCellText) {
          WideString text = l->pfnCellText(*item, col.iKind);
          cell.left += kCellIndent;
          DrawCellText(dc, cell, text.c_str(), true);
        }
        break;
    }
  }
  // The DC is handed back with black text and, below, without the title font, so that nothing
  // carries over to the next row drawn with it.
  if (highlighted) SetTextColor(dc, RGB(0, 0, 0));
  if (font) SelectTitleFont(font, dc, false);
}

void DrawHeaderGlyph(HDC dc, const RECT &rc, int x) {
  int y = rc.top + (rc.bottom - rc.top - kHeaderGlyphSize) / 2;
  DrawMaskedCell(dc, rc.left + 4, y, &HeaderGlyphs, x, kHeaderGlyphSize, kHeaderGlyphSize, kHeaderStripHeight, 1, 0);
}

void DrawHeaderItem(ItemList *l, const DRAWITEMSTRUCT *dis) {
  int k = (int)dis->itemID;
  if (k < 0 || k >= l->nColumns) return;
  const ListColumn &col = l->Columns[k];
  HDC dc = dis->hDC;
  RECT rc = dis->rcItem;
  HBRUSH face = CreateSolidBrush(MainWnd.crButtonFace);
  FillRect(dc, &rc, face);
  DeleteObject(face);
  // A list whose header does not sort never marks a column, even if its sort kind matches one.
  const bool sorted = l->bHeaderSorting && col.iKind == l->iSortKind;
  SetBkMode(dc, TRANSPARENT);
  HFONT oldFont = nullptr;
  if (ListFont.hFont) oldFont = (HFONT)SelectObject(dc, ListFont.hFont);
  switch (col.iGlyph) {
    case GLYPH_TEXT: {
      RECT text = rc;
      text.left += kHeaderTextIndent;
      // In a column 100 pixels wide the text runs from 8 to 96, or from 8 to 75 when sorted, with
      // the arrow starting at 85.
      text.right -= sorted ? kSortArrowRoom : 4;
      if (sorted) {
        // The shadow is the same text one pixel right and down. It must be drawn before the text,
        // which then covers most of it.
        RECT shadow = text;
        OffsetRect(&shadow, 1, 1);
        SetTextColor(dc, kSortedShadow);
        DrawCellText(dc, shadow, col.szTitle, true);
        SetTextColor(dc, kSortedText);
      } else {
        SetTextColor(dc, RGB(0, 0, 0));
      }
      DrawCellText(dc, text, col.szTitle, true);
      break;
    }
    case GLYPH_ATTRIBUTES: DrawHeaderGlyph(dc, rc, kHeaderGlyphAttrX); break;
    case GLYPH_ICON: DrawHeaderGlyph(dc, rc, kHeaderGlyphIconX); break;
    case GLYPH_POSITION:
      DrawHeaderGlyph(dc, rc, l->bReversePositions ? kHeaderGlyphPositionReverseX : kHeaderGlyphPositionX);
      break;
  }
  // The position column is too narrow in content for an arrow: it shows just its glyph, even while
  // it orders the list.
  if (sorted && col.iKind != LIST_KIND_POSITION) {
    int x = rc.right - kSortArrowInset;
    int y = rc.top + (rc.bottom - rc.top - kSortArrowHeight) / 2;
    // The arrow sits in the top rows of its strip cell.
    int save = SaveDC(dc);
    IntersectClipRect(dc, x, y, x + kSortArrowWidth, y + kSortArrowHeight);
    // Drawing starts kSortArrowY above the wanted place so that the arrow's rows land at y; the
    // clip set above hides the rest of the strip cell.
    DrawMaskedCell(dc, x, y - kSortArrowY, &HeaderGlyphs, l->bDescending ? kSortArrowDownX : kSortArrowUpX,
                   kSortArrowWidth, kSortArrowHeight, kHeaderStripHeight, 1, 0);
    RestoreDC(dc, save);
  }
  if (oldFont) SelectObject(dc, oldFont);
  SetTextColor(dc, RGB(0, 0, 0));
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation

void InitItemList(ItemList *l) {
  // The whole structure is zeroed first, so it must stay plain data without constructors, and the
  // settings below have to follow. iFocused needs its own value because 0 is a valid row.
  memset(l, 0, sizeof *l);
  InitItemChain(&l->Chain);
  l->iFocused = -1;
  l->nColumns = kListColumnCount;
  for (ListColumn &c : l->Columns) ResetListColumn(&c);
  l->bResizable = true;
  l->bHeaderSorting = true;
}

// Adopts an existing list view: columns, owner-drawn header, font and subclass. When a column
// cannot be inserted it returns false before the subclassing, with hList already set.
bool SetUpItemList(ItemList *l, HWND hList, HMENU hMenu, const ListColumnSpec *cols, int count) {
  l->hList = hList;
  l->hMenu = hMenu;
  l->iControlID = GetDlgCtrlID(hList);
  // Taken from the window's style, so the creator of the control decides whether rows carry node
  // pointers or just a count.
  l->bVirtual = (GetWindowLongW(hList, GWL_STYLE) & LVS_OWNERDATA) != 0;
  l->hHeader = ListView_GetHeader(hList);
  // One font serves the lists set up here. The first call creates it and releasing the main list
  // deletes it.
  if (!ListFont.hFont) CreateTitleFont(&ListFont, kTitleFontHeight, 0, L"Tahoma");
  if (ListFont.hFont) SendMessageW(hList, WM_SETFONT, (WPARAM)ListFont.hFont, FALSE);
  ListView_SetExtendedListViewStyle(hList, LVS_EX_FULLROWSELECT);
  // Columns is a fixed array, so a longer specification is cut to its size.
  if (count > kListColumnCount) count = kListColumnCount;
  l->nColumns = count;
  for (int k = 0; k < count; k++) {
    ListColumn &c = l->Columns[k];
    ResetListColumn(&c);
    SetListColumn(&c, cols[k].szTitle, cols[k].iKind);
    LVCOLUMNW lc = {};
    lc.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    lc.pszText = c.szTitle;
    lc.cx = c.iMinWidth;
    lc.iSubItem = k;
    if (ListView_InsertColumn(hList, k, &lc) != k) return false;
    HDITEMW hi = {};
    hi.mask = HDI_FORMAT;
    // Owner drawing makes the header send the WM_DRAWITEM that ItemListProc answers.
    hi.fmt = HDF_OWNERDRAW;
    if (l->hHeader) Header_SetItem(l->hHeader, k, &hi);
  }
  // The pointer has to be in place before the procedure is swapped: ItemListProc sends messages to
  // DefWindowProcW while it finds none, which would bypass the list view's own handling.
  SetWindowLongPtrW(hList, GWLP_USERDATA, (LONG_PTR)l);
  l->pfnPrevProc = (WNDPROC)SetWindowLongPtrW(hList, GWLP_WNDPROC, (LONG_PTR)ItemListProc);
  ReadHeaderRects(l);
  return true;
}

bool CreateMainList(HWND hMain) {
  InitItemList(&MainList);
  MainList.bMainList = true;
  MainList.iSortKind = LIST_KIND_POSITION;
  SIZE client = ClientSize(hMain);
  HWND h = CreateWindowExW(0, WC_LISTVIEWW, L"",
                           WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_OWNERDRAWFIXED,
                           0, kCommandBarHeight, client.cx, client.cy - 50, hMain, (HMENU)(INT_PTR)IDC_ITEM_LIST,
                           MainWnd.hInst, nullptr);
  if (!h) return false;
  // The order matters for drawing: when the position column is last, DrawRow stretches the column
  // before it, here the date, over it.
  static const ListColumnSpec kColumns[kListColumnCount] = {{WSTR("Icon"), LIST_KIND_ICON},
                                                            {WSTR("Title"), LIST_KIND_TITLE},
                                                            {WSTR("Attr"), LIST_KIND_ATTRIBUTES},
                                                            {WSTR("Date"), LIST_KIND_DATE},
                                                            {WSTR("Z"), LIST_KIND_POSITION}};
  if (!SetUpItemList(&MainList, h, MainWnd.hListMenu, kColumns, kListColumnCount)) return false;
  LayoutColumns(&MainList, hMain);
  return true;
}

void ReleaseItemList(ItemList *l) {
  // Empties the chain without touching the control's rows, which is why shutdown calls EmptyList
  // first.
  EmptyItemChain(&l->Chain);
  l->iFocused = -1;
  l->dwCurID = 0;
  // The font is shared, so releasing another list leaves it alone.
  if (l == &MainList) DeleteFontRecord(&ListFont);
}

// ---------------------------------------------------------------------------
// Items and rows

ItemSummary *AddItem(ItemList *l, bool bInsertRow) {
  // The new item comes back for the caller to fill. Its next and prev links are part of the
  // structure, so a caller that assigns a whole summary must save them and put them back. The item
  // is returned even if its row could not be inserted.
  ItemSummary *item = AppendChainItem(&l->Chain);
  if (!item || !bInsertRow || !l->hList) return item;
  Suppress s;
  if (l->bVirtual) {
    // A count-only list just learns the new total; the flags keep it from repainting everything
    // and from scrolling.
    ListView_SetItemCountEx(l->hList, l->Chain.dwCount, LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
    return item;
  }
  LVITEMW li = {};
  li.mask = LVIF_PARAM;
  // Rows count from 0, so the third item goes to row 2.
  li.iItem = (int)l->Chain.dwCount - 1;
  // The row stores the node, not the item: DrawRow reaches the item through it.
  li.lParam = (LPARAM)l->Chain.pLastNode;
  if (ListView_InsertItem(l->hList, &li) < 0) ReportError(WSTR("AddItem failed: cannot insert list item"));
  return item;
}

void ShowAddedRows(ItemList *l) {
  // Completes a batch of AddItem calls made without rows. A normal list is left alone, because its
  // rows need their node pointers and come from InsertAllRows.
  if (!l->hList || !l->bVirtual) return;
  Suppress s;
  ListView_SetItemCountEx(l->hList, l->Chain.dwCount, LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
}

bool RemoveItem(ItemList *l, uint32_t id) {
  // Removing from the chain yields the item's position, which is also its row in the control; -1
  // means the id was not there and nothing changes.
  int row = RemoveChainItem(&l->Chain, id);
  if (row < 0) return false;
  Suppress s;
  if (l->hList) ListView_DeleteItem(l->hList, row);
  if (l->dwCurID == id) l->dwCurID = 0;
  // Keeps the focused row on the same item: with row 5 focused, removing row 2 makes it 4, while
  // removing row 5 itself leaves none.
  if (l->iFocused == row) l->iFocused = -1;
  else if (l->iFocused > row) l->iFocused--;
  return true;
}

ItemSummary *FindItem(const ItemList *l, uint32_t id) { return FindChainItem(&l->Chain, id); }

OrderNode *FindRow(const ItemList *l, uint32_t id, int *pRow) { return FindChainNode(&l->Chain, id, pRow); }

ItemSummary *ItemAtRow(const ItemList *l, int row) {
  OrderNode *node = ChainNodeAt(&l->Chain, row);
  return node ? node->item : nullptr;
}

void EmptyList(ItemList *l) {
  Suppress s;
  // The rows go before the chain because they hold pointers to its nodes.
  if (l->hList) ListView_DeleteAllItems(l->hList);
  EmptyItemChain(&l->Chain);
  l->dwCurID = 0;
  l->iFocused = -1;
}

bool InsertAllRows(ItemList *l) {
  Suppress s;
  if (!l->hList) return false;
  // For a count-only list this creates the rows; for a normal one it merely lets the control
  // reserve memory, and the loop below inserts them.
  ListView_SetItemCount(l->hList, l->Chain.dwCount);
  int row = 0;
  for (OrderNode *node = l->Chain.pFirstNode; node && !l->bVirtual; node = node->next, row++) {
    LVITEMW li = {};
    li.mask = LVIF_PARAM;
    li.iItem = row;
    li.lParam = (LPARAM)node;
    // On failure the rows inserted so far remain and the sort is skipped. FillFolder then records
    // no history visit.
    if (ListView_InsertItem(l->hList, &li) < 0) {
      ReportErrorF("Error InsertItem, index = %d", row);
      return false;
    }
  }
  // Sorting after the insertion is enough because rows are drawn through their nodes.
  SortItems(l, l->iSortKind, l->bDescending);
  return true;
}

// Stores the order and applies it to the chain. It neither repaints nor moves the selection, so
// callers with visible rows repaint and select the wanted item again.
void SortItems(ItemList *l, int kind, bool bDescending) {
  l->iSortKind = kind;
  l->bDescending = bDescending;
  SortItemChain(&l->Chain, SortOf(l));
}

// Returns the item's row, or -1 for id 0, a list without a window or an item that is not listed.
// Without bExclusive the row is merely added to the selection; focus and current item stay as they
// are.
int SelectItem(ItemList *l, uint32_t id, bool bExclusive) {
  int row = -1;
  if (!id || !l->hList || !FindRow(l, id, &row)) return -1;
  if (!bExclusive) {
    ListView_SetItemState(l->hList, row, LVIS_SELECTED, LVIS_SELECTED);
    return row;
  }
  // Deselects the other rows one by one and leaves the wanted row out, so a row that is already
  // selected does not lose its state and regain it.
  for (int i = -1; (i = ListView_GetNextItem(l->hList, i, LVNI_SELECTED)) >= 0;)
    if (i != row) ListView_SetItemState(l->hList, i, 0, LVIS_SELECTED);
  Suppress s;
  ListView_SetItemState(l->hList, row, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
  ListView_EnsureVisible(l->hList, row, FALSE);
  l->iFocused = row;
  l->dwCurID = id;
  // Giving a row the focus can already have loaded the item through the LVN_ITEMCHANGED handler;
  // the comparison avoids loading it twice. It also covers a row that had the focus before, for
  // which no such change is reported. Setting CurNoteInfo.dwID to 0 beforehand, as EditCurrentItem
  // does after a save, forces a reload.
  if (l->bMainList && id != CurNoteInfo.dwID) CurrentItemChanged(l, id);
  return row;
}

void DeselectAll(ItemList *l) {
  // Row -1 addresses all rows at once. The focus and dwCurID are untouched, so the current item
  // survives this.
  if (l->hList) ListView_SetItemState(l->hList, -1, 0, LVIS_SELECTED);
}

void RepaintList(ItemList *l) {
  if (l->hList) InvalidateRect(l->hList, nullptr, TRUE);
}

void RepaintHeader(ItemList *l) {
  if (l->hHeader) InvalidateRect(l->hHeader, nullptr, TRUE);
}

// Items and Selected run in parallel, entry k of both describing row k. The item pointers lead
// into the chain and are valid until the item is removed or the list emptied.
void GetListRows(const ItemList *l, ListRows *out) {
  out->Items.clear();
  out->Selected.clear();
  out->iFocused = -1;
  int row = 0;
  for (OrderNode *node = l->Chain.pFirstNode; node; node = node->next, row++) {
    out->Items.push_back(node->item);
    out->Selected.push_back(l->hList && ListView_GetItemState(l->hList, row, LVIS_SELECTED) ? 1 : 0);
  }
  // The focused row is asked from the control and not taken from l->iFocused, which a sort does
  // not update.
  if (l->hList) out->iFocused = ListView_GetNextItem(l->hList, -1, LVNI_FOCUSED);
}

void ScrollFocusedIntoView(ItemList *l) {
  if (l->hList && l->iFocused >= 0) ListView_EnsureVisible(l->hList, l->iFocused, FALSE);
}

void LayoutColumns(ItemList *l, HWND window) {
  if (!l->hList) return;
  // The handheld's windows have no side frames, so there the window's size
  // is its client area's; ours have frames, and the client area is what
  // the columns must fit.
  SIZE size = ClientSize(window);
  int widths[kListColumnCount];
  ComputeColumnWidths(l->Columns, size.cx, size.cy, l->bMainList, GetSystemMetrics(SM_CXVSCROLL), widths);
  bool resizable = l->bResizable;
  // Each width set below makes the header notify; with resizing off, HeaderWidthChanged ignores
  // it, and the rectangles are read once at the end. The earlier setting is put back afterwards.
  l->bResizable = false;
  // DrawRow uses this width to clear the background beyond the last column.
  l->iListWidth = size.cx;
  for (int k = 0; k < l->nColumns; k++) ListView_SetColumnWidth(l->hList, k, widths[k]);
  ReadHeaderRects(l);
  l->bResizable = resizable;
}

void ShowItemPath(ItemList *l, HWND text) {
  // Cleared first, so that with no current item the text of an earlier one does not remain.
  SetWindowTextW(text, L"");
  if (!l->dwCurID) return;
  SetWindowTextW(text, ItemPathText(Tree.pDb, l->dwCurID).c_str());
}

// ---------------------------------------------------------------------------
// Messages

bool ItemListNotify(ItemList *l, HWND owner, const NMHDR *nm, LRESULT *pResult) {
  // Returns false for notifications of other controls and codes not handled here; otherwise
  // *pResult holds the answer for the message. It is set to 0 first, so a branch sets it just when
  // it needs TRUE.
  if (!l->hList || nm->hwndFrom != l->hList) return false;
  *pResult = 0;
  NMRGINFO gesture;
  if (SHGestureFromNotify(nm, &gesture)) {
    MainWnd.bPowerOffPending = false;
    // Opening the menu does not itself move the focus, and the main list's menu commands apply to
    // the focused list.
    if (l->bMainList && !HasFocus(l)) SetFocus(l->hList);
    if (l->hMenu)
      TrackPopupMenuEx(l->hMenu, TPM_LEFTALIGN | TPM_TOPALIGN, gesture.ptAction.x, gesture.ptAction.y, owner,
                       nullptr);
    *pResult = TRUE;
    return true;
  }
  switch (nm->code) {
    case LVN_BEGINLABELEDITW:
    case LVN_BEGINLABELEDITA:
      *pResult = TRUE;  // titles are not edited in the list
      return true;
    case LVN_KEYDOWN:
      MainWnd.bPowerOffPending = false;
      return true;
    case LVN_ITEMACTIVATE: {
      MainWnd.bPowerOffPending = false;
      // Other lists answer TRUE and open nothing here.
      if (!l->bMainList) {
        *pResult = TRUE;
        return true;
      }
      // The focused row: a tap focuses its row before it activates it, and
      // the Enter key's notification is a bare header whose row field would
      // be whatever lay beyond it.
      int row = ListView_GetNextItem(l->hList, -1, LVNI_FOCUSED);
      const ItemSummary *item = ItemAtRow(l, row);
      // The refill empties the chain that `item` points into. The id is passed by value, and the
      // item must not be used after this call.
      if (item && item->bFolder) FillItemsList(item->dwID);
      return true;
    }
    case LVN_ITEMCHANGED: {
      const NMLISTVIEW *lv = (const NMLISTVIEW *)nm;
      // Just a row gaining the focus counts. Moving from row 2 to row 3 reports a loss for 2 and a
      // gain for 3, and the gain alone changes the current item; pure selection changes are
      // ignored.
      if (!(lv->uChanged & LVIF_STATE) || !(lv->uNewState & LVIS_FOCUSED) || (lv->uOldState & LVIS_FOCUSED))
        return true;
      const ItemSummary *item = ItemAtRow(l, lv->iItem);
      l->iFocused = lv->iItem;
      l->dwCurID = item ? item->dwID : 0;
      if (item) CurrentItemChanged(l, item->dwID);
      return true;
    }
    case LVN_ODCACHEHINT:
      // A count-only list draws its rows from the chain as they are: a
      // repaint here would start the next paint's hint, and so on forever.
      if (!ListSuppress && !l->bVirtual) RepaintList(l);
      return true;
  }
  return false;
}

void ItemListInitMenu(ItemList *l, HMENU menu) {
  // Menus other than this list's own are left unchanged.
  if (!menu || menu != l->hMenu) return;
  auto enable = [menu](UINT id, bool on) { EnableMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED)); };
  // For a list other than the main one, just the jump command depends on the state: it needs a
  // focused row.
  if (!l->bMainList) {
    enable(IDM_JUMP, l->iFocused >= 0);
    return;
  }
  ListRows rows;
  GetListRows(l, &rows);
  ListMenuState m;
  ComputeListMenuState(&Tree, rows, ItemClip, l->iSortKind, CurNoteInfo, &m);
  // Check marks are set for the attribute rows before ATTR_ROW_REMINDER; the later rows get none
  // here.
  for (int r = 0; r < ATTR_ROW_REMINDER; r++)
    CheckMenuItem(menu, AttributeTable[r].dwCommand, MF_BYCOMMAND | (m.abChecked[r] ? MF_CHECKED : MF_UNCHECKED));
  enable(IDM_MOVE_ABOVE, m.bMoveEnabled);
  enable(IDM_MOVE_BELOW, m.bMoveEnabled);
  enable(IDM_PASTE, m.bPasteEnabled);
  enable(IDM_ENTER, m.bEnterEnabled);
}

// Serves two senders: the header's request comes through ItemListProc, while the rows' request
// goes to the list's parent window. The handle comparison keeps several lists in one window apart.
bool ItemListDrawItem(ItemList *l, const DRAWITEMSTRUCT *dis) {
  if (dis->CtlType == ODT_HEADER && l->hHeader && dis->hwndItem == l->hHeader) {
    DrawHeaderItem(l, dis);
    return true;
  }
  if (dis->CtlType == ODT_LISTVIEW && l->hList && dis->hwndItem == l->hList) {
    DrawRow(l, dis);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// The main list and the tree

void FillTopCombo() {
  HWND box = MainWnd.hFolderPath;
  if (!box || Tree.dwCurFolder == 0) return;
  SendMessageW(box, CB_RESETCONTENT, 0, 0);
  // The box lists the path in order, so that index k is Path.Entries[k], which OnFolderPathBox
  // relies on when an entry is chosen.
  for (uint32_t i = 0; i < Tree.Path.dwCount && i < (uint32_t)kMaxPathEntries; i++)
    SendMessageW(box, CB_ADDSTRING, 0, (LPARAM)Tree.Path.Entries[i].szTitle);
  // The last entry is the current folder. Setting the selection by message sends no CBN_SELCHANGE,
  // so this does not fill the list again.
  if (Tree.Path.dwCount) SendMessageW(box, CB_SETCURSEL, Tree.Path.dwCount - 1, 0);
}

namespace {

// The title of a folder as the list knew it: on the path, in a row, or the
// loaded item's.
const WideChar *KnownFolderTitle(uint32_t id) {
  // The pointer returned leads into the path, a list item or the loaded note, so it must be used
  // before the list is filled again. It is null when none of them knows the folder.
  for (uint32_t i = 0; i < Tree.Path.dwCount && i < (uint32_t)kMaxPathEntries; i++)
    if (Tree.Path.Entries[i].dwID == id) return Tree.Path.Entries[i].szTitle;
  if (const ItemSummary *item = FindItem(&MainList, id)) return item->szTitle;
  if (CurNoteInfo.dwID == id) return CurNoteInfo.szTitle;
  return nullptr;
}

void FillFolder(uint32_t folder) {
  EmptyList(&MainList);
  ClearPreview();
  // The path must belong to the new folder before FillTopCombo copies it into the box.
  SetCurrentFolder(&Tree, folder);
  FillTopCombo();
  std::vector<ItemSummary> children;
  // The folder is already current at this point, so a failed read leaves it shown empty, with the
  // error reported.
  bool read = ReadFolderItems(Tree.pDb, folder, &children);
  if (!read) {
    ReportError(WSTR("FillItemsList error: cannot read item!"));
    return;
  }
  // An empty folder has nothing to select, and its visit is not added to the history.
  if (children.empty()) return;
  for (const ItemSummary &child : children) {
    ItemSummary *item = AddItem(&MainList, false);
    if (!item) break;
    // Assigning the child overwrites the links that join the new item to the chain, so they are
    // kept and restored.
    ItemSummary *next = item->next, *prev = item->prev;
    *item = child;
    item->next = next;
    item->prev = prev;
  }
  if (InsertAllRows(&MainList)) AddToHistory(&History, HistorySource{Tree.pDb, nullptr}, folder, 1);
  ItemRecord rec;
  // Selects the item the folder's record names as last selected. If it is 0 or no longer among the
  // rows, SelectItem changes nothing.
  if (LookUpItem(Tree.pDb, folder, &rec)) SelectItem(&MainList, rec.dwLastSelID, true);
}

}  // namespace

void FillItemsList(uint32_t folder) {
  if (!Tree.pDb || !IsDatabaseOpen(Tree.pDb)) {
    EmptyList(&MainList);
    ClearPreview();
    return;
  }
  uint32_t shown = ExistingFolderFor(&Tree, folder);
  // Reported before the refill, because the title may come from a row or the path that FillFolder
  // replaces.
  if (shown != folder) ReportFolderGone(KnownFolderTitle(folder));
  FillFolder(shown);
}

void ShowExistingFolder() {
  if (!Tree.pDb || !IsDatabaseOpen(Tree.pDb) || Tree.dwCurFolder == 0) return;
  uint32_t shown = ExistingFolderFor(&Tree, Tree.dwCurFolder);
  // Goes to FillFolder directly, so ReportFolderGone is not called on this way; a folder that
  // still exists is not read again.
  if (shown != Tree.dwCurFolder) FillFolder(shown);
}

void ShowListTarget(const ListTarget &target) {
  // The current folder is not read again; its rows are just deselected. With dwSelectID 0, a newly
  // filled folder therefore keeps the selection FillFolder made, while the current folder ends
  // with none.
  if (target.dwFolder != Tree.dwCurFolder)
    FillItemsList(target.dwFolder);
  else
    DeselectAll(&MainList);
  if (target.dwSelectID) SelectItem(&MainList, target.dwSelectID, true);
}

// The jump after a dialog whose list chose an item: the item is read
// afresh, since it may have moved or gone while the dialog was open.
void JumpToItem(const ItemSummary &item, bool bOpenFolder) {
  if (!item.dwID || !Tree.pDb || !IsDatabaseOpen(Tree.pDb)) return;
  const uint32_t id = item.dwID;
  ItemSummary now;
  const bool exists = ReadItemSummary(Tree.pDb, id, &now);
  // A folder that was opened (attribute word 0; the history list keeps the
  // origin there) and the root open themselves; anything else is shown
  // selected in its folder, or, gone since it was listed, its old folder.
  if ((id == kRootFolderID && exists) || (bOpenFolder && exists && item.bFolder && item.dwAttributes == 0)) {
    // A select id of 0 leaves the choice of row to the opened folder's own last selection.
    ShowListTarget(ListTarget{id, 0});
    return;
  }
  uint32_t folder = exists ? now.dwParentID : item.dwParentID;
  ItemSummary parent;
  // Without an existing parent that is a folder there is no place to show, and the list stays as
  // it is.
  if (!ReadItemSummary(Tree.pDb, folder, &parent) || !parent.bFolder) return;
  // An item 40 that moved from folder 7 to folder 9 opens 9 with 40 selected; if 40 is gone,
  // folder 7 opens without a particular item asked for.
  ShowListTarget(ListTarget{folder, exists ? id : 0});
}

void UpdateBasketIconInList() {
  uint32_t icon = UpdateBasketIcon(Tree.pDb);
  // The basket's row is in the root folder, so in another folder there is no row to change. An
  // icon of 0 gives nothing to show either.
  if (!icon || Tree.dwCurFolder != kRootFolderID) return;
  ItemSummary *basket = FindItem(&MainList, kBasketID);
  if (!basket) return;
  basket->dwIcon = icon;
  RepaintList(&MainList);
}

void JumpToListItem(const ItemList *l, bool bOpenFolders) {
  // Uses the item last made current, which need not be selected now; with none, or one no longer
  // in the list, nothing happens.
  const ItemSummary *item = l->dwCurID ? FindItem(l, l->dwCurID) : nullptr;
  if (item) JumpToItem(*item, bOpenFolders);
}
