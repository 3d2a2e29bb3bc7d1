// The history dialog (see search_views.h): the visits of the history in an
// item list with the columns "Icon", "Title" and "Z", latest first, the
// path of the selected entry's item (or "Deleted") below it.
#include <windows.h>
#include <commctrl.h>

#include "app/search/history_model.h"
#include "app/search/search_views.h"
#include "app/shell/dialog_layout.h"
#include "app/shell/drawing.h"
#include "app/shell/shell_state.h"
#include "res/resource.h"

ItemList HistoryView;

namespace {

const LayoutRow kHistoryLayout[] = {
    {IDC_HISTORY_LIST, {Px(0), Px(0), FromW(0), FromH(-62)}, {}, LAYOUT_SAME},
    {IDC_LIST_PATH, {Px(6), FromH(-57), FromW(-12), Px(14)}, {}, LAYOUT_SAME},
    {IDOK, {FromHalfW(-68), FromH(-34), Px(60), Px(25)}, {FromHalfW(-68), FromH(-31), Px(60), Px(24)}, LAYOUT_OWN},
    {IDCANCEL, {FromHalfW(8), FromH(-34), Px(60), Px(25)}, {FromHalfW(8), FromH(-31), Px(60), Px(24)}, LAYOUT_OWN},
};
const LayoutSpacing kHistorySpacing = {0, 0};
const ListColumnSpec kHistoryColumns[] = {
    {WSTR("Icon"), LIST_KIND_ICON}, {WSTR("Title"), LIST_KIND_TITLE}, {WSTR("Z"), LIST_KIND_POSITION}};

struct HistoryDlgState {
  bool bReady;
};

HistoryDlgState *State(HWND dlg) { return (HistoryDlgState *)GetWindowLongPtrW(dlg, DWLP_USER); }

void LayoutHistory(HWND dlg) {
  LayoutDialog(dlg, kHistoryLayout, sizeof kHistoryLayout / sizeof kHistoryLayout[0], kHistorySpacing);
  LayoutColumns(&HistoryView, dlg);
  if (!HistoryView.hList) return;
  // The title takes the room of the attribute and date columns this list
  // does not have (the list re-reads its header when the width changes).
  SIZE client = ClientSize(dlg);
  int available = client.cx - 18 - (GetSystemMetrics(SM_CXVSCROLL) - kHandheldScrollBar);
  ListView_SetColumnWidth(HistoryView.hList, 1,
                          ClampColumnWidth(HistoryView.Columns[1], available - 2 * kGlyphColumnWidth));
}

void FillHistory() {
  EmptyList(&HistoryView);
  for (const ItemSummary &e : History.Entries) {
    ItemSummary *item = AddItem(&HistoryView, false);
    if (!item) break;
    ItemSummary *next = item->next, *prev = item->prev;
    *item = e;
    item->next = next;
    item->prev = prev;
  }
  InsertAllRows(&HistoryView);
  HistoryView.dwCurID = 0;
  HistoryView.iFocused = -1;
}

void OnInit(HWND dlg) {
  ShellInitFullScreenDialog(dlg, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLG | SHIDIF_EMPTYMENU);
  HistoryView.iSortKind = LIST_KIND_POSITION;
  HistoryView.bReversePositions = true;
  if (SetUpItemList(&HistoryView, GetDlgItem(dlg, IDC_HISTORY_LIST), MainWnd.hOtherListMenu, kHistoryColumns, 3))
    FillHistory();
  SetDlgItemTextW(dlg, IDC_LIST_PATH, L"");
  State(dlg)->bReady = true;
  LayoutHistory(dlg);
  if (HistoryView.hList) SetFocus(HistoryView.hList);
}

void CloseOnEntry(HWND dlg) {
  if (HistoryView.dwCurID) EndDialog(dlg, 1);
}

LRESULT OnNotify(HWND dlg, const NMHDR *nm) {
  LRESULT result = 0;
  if (nm->idFrom != IDC_HISTORY_LIST) return 0;
  if (nm->code == LVN_DELETEALLITEMS) return TRUE;  // no notice per row
  if (!ItemListNotify(&HistoryView, dlg, nm, &result)) return 0;
  if (nm->code == LVN_ITEMCHANGED) ShowItemPath(&HistoryView, GetDlgItem(dlg, IDC_LIST_PATH));
  if (nm->code == LVN_ITEMACTIVATE) CloseOnEntry(dlg);
  return result;
}

INT_PTR CALLBACK HistoryDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dlg, DWLP_USER, lParam);
      OnInit(dlg);
      return FALSE;  // the focus is set
    case WM_SIZE:
      if (State(dlg) && State(dlg)->bReady) LayoutHistory(dlg);
      return TRUE;
    case WM_SETTINGCHANGE:
      SHHandleWMSettingChange(dlg, wParam, lParam, &MainWnd.sai);
      return TRUE;
    case WM_MEASUREITEM: {
      MEASUREITEMSTRUCT *mis = (MEASUREITEMSTRUCT *)lParam;
      if (mis->CtlID != IDC_HISTORY_LIST) break;
      mis->itemHeight = kListRowHeight;
      return TRUE;
    }
    case WM_DRAWITEM:
      return ItemListDrawItem(&HistoryView, (const DRAWITEMSTRUCT *)lParam);
    case WM_NOTIFY:
      SetWindowLongPtrW(dlg, DWLP_MSGRESULT, OnNotify(dlg, (const NMHDR *)lParam));
      return TRUE;
    case WM_INITMENUPOPUP:
      ItemListInitMenu(&HistoryView, (HMENU)wParam);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          EndDialog(dlg, 1);
          return TRUE;
        case IDCANCEL:
          EndDialog(dlg, 2);
          return TRUE;
        case IDM_JUMP:
          CloseOnEntry(dlg);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

int HistoryDialog(HWND owner) {
  HistoryDlgState state = {};
  INT_PTR r = DialogBoxParamW(MainWnd.hInst, MAKEINTRESOURCEW(IDD_HISTORY), owner, HistoryDlgProc, (LPARAM)&state);
  return r == 1 ? 1 : 2;
}

void OnHistory(HWND hwnd, UINT, UINT, HWND) {
  if (!Tree.pDb || !IsDatabaseOpen(Tree.pDb)) return;
  if (HistoryDialog(hwnd) == 1) JumpToListItem(&HistoryView, true);
}
