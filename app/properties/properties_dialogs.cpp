// The properties dialogs (see properties_views.h). The item page paints the
// elements LayoutItemPage places for the window's size; the database page
// fills its text box with DatabasePropertiesText.
#include "app/properties/properties_views.h"

#include "app/appearance/item_icons.h"
#include "app/properties/properties_model.h"
#include "app/shell/drawing.h"
#include "app/shell/shell_state.h"
#include "app/tree/item_list.h"
#include "res/art/art_layout.h"
#include "res/resource.h"

namespace {

// ---------------------------------------------------------------------------
// The item page

struct ItemPageDlg {
  ItemPageState Page;
  HFONT hTitleFont;  // the dialog's face in bold, for the title line
  Canvas24 Dimmed;   // the attribute pictures greyed and lightened
};

// The pictures of attributes an item lacks: the strip's grey block made
// lighter, so that they read as absent beside the coloured ones (a dark
// picture such as the anchor stays dark in plain grey). Black where the
// mask is white, as the strip's own blocks are, for the OR pass.
void MakeDimmedStrip(Canvas24 *dim) {
  const int w = AttributeStrip.width, h = kAttributeStripHeight;
  if (!AttributeStrip.pPixels || !CreateCanvas(dim, w, h)) return;
  GdiFlush();
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      bool transparent = GetRValue(CanvasPixel(&AttributeStrip, x, h + y)) != 0;
      int grey = GetRValue(CanvasPixel(&AttributeStrip, x, 2 * h + y));
      uint8_t v = transparent ? 0 : (uint8_t)(128 + grey / 2);
      uint8_t *px = dim->pPixels + (size_t)y * dim->stride + (size_t)x * 3;
      px[0] = px[1] = px[2] = v;
    }
}

ItemPageDlg *PageOf(HWND dlg) { return (ItemPageDlg *)GetWindowLongPtrW(dlg, DWLP_USER); }

void PaintItemPage(HWND dlg) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(dlg, &ps);
  RECT client;
  GetClientRect(dlg, &client);
  FillRect(dc, &client, (HBRUSH)GetStockObject(WHITE_BRUSH));
  ItemPageDlg *d = PageOf(dlg);
  std::vector<ItemPageElement> elements;
  if (d) LayoutItemPage(d->Page, client.right, client.bottom, &elements);
  HGDIOBJ oldFont = SelectObject(dc, (HFONT)SendMessageW(dlg, WM_GETFONT, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  bool first = true;
  for (const ItemPageElement &e : elements) {
    RECT box = {e.left, e.top, e.right, e.bottom};
    switch (e.iKind) {
      case PAGE_ICON:
        DrawItemIcon(dc, e.left, e.top, d->Page.Rec.dwIcon, d->Page.Rec.bFolder != 0);
        break;
      case PAGE_TEXT: {
        // The first text is the title line.
        HGDIOBJ old = first && d->hTitleFont ? SelectObject(dc, d->hTitleFont) : nullptr;
        DrawTextW(dc, e.szText.c_str(), (int)e.szText.size(), &box,
                  DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        if (old) SelectObject(dc, old);
        first = false;
        break;
      }
      case PAGE_SEPARATOR:
        DrawEdge(dc, &box, EDGE_ETCHED, BF_TOP);
        break;
      case PAGE_PICTURE: {
        const AttributeRow &row = AttributeTable[e.iAttrRow];
        int width = row.iSpriteTo - row.iSpriteFrom + 1;
        // The mask with AND, then the picture or, for an attribute the item
        // lacks, its dimmed form with OR.
        if (e.bSet || !d->Dimmed.hDC) {
          DrawMaskedCell(dc, e.left, e.top, &AttributeStrip, row.iSpriteFrom, width, kAttributeStripHeight,
                         kAttributeStripHeight, 1, e.bSet ? 0 : 2);
        } else {
          BitBlt(dc, e.left, e.top, width, kAttributeStripHeight, AttributeStrip.hDC, row.iSpriteFrom,
                 kAttributeStripHeight, SRCAND);
          BitBlt(dc, e.left, e.top, width, kAttributeStripHeight, d->Dimmed.hDC, row.iSpriteFrom, 0, SRCPAINT);
        }
        break;
      }
    }
  }
  SelectObject(dc, oldFont);
  EndPaint(dlg, &ps);
}

INT_PTR CALLBACK ItemPageDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dlg, DWLP_USER, lParam);
      ShellInitFullScreenDialog(dlg, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLG | SHIDIF_EMPTYMENU);
      SetWindowTextW(dlg, L"Properties");
      ItemPageDlg *d = PageOf(dlg);
      LOGFONTW lf = {};
      if (GetObjectW((HFONT)SendMessageW(dlg, WM_GETFONT, 0, 0), sizeof lf, &lf)) {
        lf.lfWeight = FW_BOLD;
        d->hTitleFont = CreateFontIndirectW(&lf);
      }
      ListRows rows;
      GetListRows(&MainList, &rows);
      PrepareItemPage(Tree.pDb, MainList.dwCurID, SelectedItems(rows), &d->Page);
      MakeDimmedStrip(&d->Dimmed);
      return TRUE;
    }
    case WM_PAINT:
      PaintItemPage(dlg);
      return TRUE;
    case WM_ERASEBKGND:
      return TRUE;  // the page paints all of itself
    case WM_SIZE:
      InvalidateRect(dlg, nullptr, FALSE);
      return TRUE;
    case WM_SETTINGCHANGE:
      SHHandleWMSettingChange(dlg, wParam, lParam, &MainWnd.sai);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dlg, LOWORD(wParam));
        return TRUE;
      }
      break;
    case WM_DESTROY: {
      ItemPageDlg *d = PageOf(dlg);
      if (d && d->hTitleFont) DeleteObject(d->hTitleFont);
      if (d) d->hTitleFont = nullptr;
      if (d) FreeCanvas(&d->Dimmed);
      return TRUE;
    }
  }
  return FALSE;
}

// ---------------------------------------------------------------------------
// The database page

struct DatabasePageDlg {
  bool bReady;
  int iTextLength;  // where the caret goes
};

DatabasePageDlg *DbPageOf(HWND dlg) { return (DatabasePageDlg *)GetWindowLongPtrW(dlg, DWLP_USER); }

// The text box over the client area, one pixel beyond it on the left, top
// and right, down to the window's height less the menu bar (and, in
// landscape, the input panel's button row); the caret at the end.
void LayoutDatabasePage(HWND dlg) {
  DatabasePageDlg *d = DbPageOf(dlg);
  if (!d || !d->bReady) return;
  SIZE client = ClientSize(dlg), window = WindowSize(dlg);
  int height = window.cy - kMenuBarHeight - (client.cy < client.cx ? kMenuBarHeight : 0) + 1;
  HWND text = GetDlgItem(dlg, IDC_DB_PROPERTIES_TEXT);
  MoveWindow(text, -1, -1, client.cx + 2, height, TRUE);
  SendMessageW(text, EM_SETSEL, d->iTextLength, d->iTextLength);
  SendMessageW(text, EM_SCROLLCARET, 0, 0);
}

INT_PTR CALLBACK DatabasePageDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dlg, DWLP_USER, lParam);
      ShellInitFullScreenDialog(dlg, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLG | SHIDIF_EMPTYMENU);
      DatabasePageDlg *d = DbPageOf(dlg);
      WideString text = Tree.pDb ? DatabasePropertiesText(Tree.pDb, Partners) : WideString();
      SetDlgItemTextW(dlg, IDC_DB_PROPERTIES_TEXT, text.c_str());
      d->iTextLength = (int)text.size();
      d->bReady = true;
      LayoutDatabasePage(dlg);
      SetFocus(GetDlgItem(dlg, IDC_DB_PROPERTIES_TEXT));
      SendDlgItemMessageW(dlg, IDC_DB_PROPERTIES_TEXT, EM_SETSEL, d->iTextLength, d->iTextLength);
      return FALSE;  // the focus is set
    }
    case WM_SIZE:
      LayoutDatabasePage(dlg);
      return TRUE;
    case WM_SETTINGCHANGE:
      SHHandleWMSettingChange(dlg, wParam, lParam, &MainWnd.sai);
      return TRUE;
    case WM_COMMAND:
      // Only the done button ends the page.
      if (LOWORD(wParam) == IDOK) {
        EndDialog(dlg, IDOK);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

bool DatabaseOpen() { return Tree.pDb && IsDatabaseOpen(Tree.pDb); }

}  // namespace

const ItemPageState *ItemPageStateOf(HWND dlg) {
  if ((DLGPROC)GetWindowLongPtrW(dlg, DWLP_DLGPROC) != ItemPageDlgProc) return nullptr;
  ItemPageDlg *d = PageOf(dlg);
  return d ? &d->Page : nullptr;
}

void ShowItemProperties(HWND owner) {
  ItemPageDlg page = {};
  DialogBoxParamW(MainWnd.hInst, MAKEINTRESOURCEW(IDD_ITEM_PROPERTIES), owner, ItemPageDlgProc, (LPARAM)&page);
}

void ShowDatabaseProperties(HWND owner) {
  DatabasePageDlg page = {};
  DialogBoxParamW(MainWnd.hInst, MAKEINTRESOURCEW(IDD_DB_PROPERTIES), owner, DatabasePageDlgProc, (LPARAM)&page);
}

void OnItemProperties(HWND hwnd, UINT, UINT, HWND) {
  if (DatabaseOpen()) ShowItemProperties(hwnd);
}

void OnDatabaseProperties(HWND hwnd, UINT, UINT, HWND) {
  if (DatabaseOpen()) ShowDatabaseProperties(hwnd);
}
