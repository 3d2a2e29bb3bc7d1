// The global search dialog (see search_views.h): two pages, "Options" and
// "Results", laid out for both orientations; the options kept in
// SearchOptions as the controls change; Start and Stop around the portable
// walk, which dispatches the dialog's messages at most every 500 ms; the
// result list with the path of its current hit.
#include <windows.h>
#include <commctrl.h>

#include "app/search/search_model.h"
#include "app/search/search_views.h"
#include "app/shell/dialog_layout.h"
#include "app/shell/drawing.h"
#include "app/shell/settings_state.h"
#include "app/shell/shell_state.h"
#include "res/art/art_layout.h"
#include "res/resource.h"
#include "store/busy_state.h"

ItemList SearchResults;
void (*SearchHitObserver)() = nullptr;

namespace {

enum { PAGE_OPTIONS = 0, PAGE_RESULTS = 1 };

// The page shown last, shown again when the dialog opens.
int LastSearchPage = PAGE_OPTIONS;

// W/2 + c, in a row of six buttons 25 pixels apart.
constexpr LayoutCoord ButtonX(int i) { return FromHalfW(2 + 25 * i); }

const LayoutRow kSearchLayout[] = {
    // Both pages: the search box with Start, the status and "Default Options", OK and Cancel.
    {IDC_SEARCH_TEXT_LABEL, {Px(6), Px(4), Px(120), Px(14)}, {Px(6), Px(6), Px(70), Px(14)}, LAYOUT_OWN},
    {IDC_SEARCH_TEXT, {Px(6), Px(19), FromW(-68), Px(200)}, {Px(78), Px(3), FromW(-142), Px(200)}, LAYOUT_OWN},
    {IDC_SEARCH_START, {FromW(-58), Px(18), Px(52), Px(24)}, {FromW(-58), Px(2), Px(52), Px(24)}, LAYOUT_OWN},
    {IDC_SEARCH_TABS, {Px(0), Px(46), FromW(0), FromH(-104)}, {Px(0), Px(28), FromW(0), FromH(-78)},
     LAYOUT_OWN | LAYOUT_DIRECT},
    {IDC_SEARCH_STATUS, {Px(6), FromH(-54), Px(110), Px(16)}, {Px(6), FromH(-45), Px(110), Px(16)}, LAYOUT_OWN},
    {IDC_SEARCH_DEFAULTS, {FromW(-112), FromH(-55), Px(106), Px(16)}, {FromW(-112), FromH(-46), Px(106), Px(16)},
     LAYOUT_OWN},
    {IDOK, {FromHalfW(-68), FromH(-31), Px(60), Px(25)}, {FromHalfW(-68), FromH(-27), Px(60), Px(24)}, LAYOUT_OWN},
    {IDCANCEL, {FromHalfW(8), FromH(-31), Px(60), Px(25)}, {FromHalfW(8), FromH(-27), Px(60), Px(24)}, LAYOUT_OWN},
    // "Options": one column in portrait, two in landscape.
    {IDC_SEARCH_SUBTREE_LABEL, {Px(8), Px(72), FromW(-16), Px(14)}, {Px(8), Px(53), FromHalfW(-14), Px(14)},
     LAYOUT_OWN},
    {IDC_SEARCH_FOLDERS, {Px(8), Px(87), FromW(-16), Px(200)}, {Px(8), Px(67), FromHalfW(-14), Px(200)}, LAYOUT_OWN},
    {IDC_SEARCH_DATE_LABEL, {Px(8), Px(113), FromW(-16), Px(14)}, {Px(8), Px(92), FromHalfW(-14), Px(14)},
     LAYOUT_OWN},
    {IDC_SEARCH_DATE_MODE, {Px(8), Px(128), Px(104), Px(200)}, {Px(8), Px(106), FromHalfW(-14), Px(200)},
     LAYOUT_OWN},
    {IDC_SEARCH_DATE, {Px(116), Px(128), FromW(-124), Px(22)}, {Px(8), Px(131), FromHalfW(-14), Px(22)},
     LAYOUT_OWN},
    {IDC_SEARCH_ATTR_LABEL, {Px(8), Px(154), FromW(-16), Px(14)}, {FromHalfW(2), Px(53), FromHalfW(-10), Px(14)},
     LAYOUT_OWN},
    {IDC_SEARCH_ATTR_ANCHOR, {Px(8), Px(169), Px(24), Px(24)}, {ButtonX(0), Px(67), Px(24), Px(24)}, LAYOUT_OWN},
    {IDC_SEARCH_ATTR_SECURITY, {Px(36), Px(169), Px(24), Px(24)}, {ButtonX(1), Px(67), Px(24), Px(24)}, LAYOUT_OWN},
    {IDC_SEARCH_ATTR_RED, {Px(64), Px(169), Px(24), Px(24)}, {ButtonX(2), Px(67), Px(24), Px(24)}, LAYOUT_OWN},
    {IDC_SEARCH_ATTR_YELLOW, {Px(92), Px(169), Px(24), Px(24)}, {ButtonX(3), Px(67), Px(24), Px(24)}, LAYOUT_OWN},
    {IDC_SEARCH_ATTR_GREEN, {Px(120), Px(169), Px(24), Px(24)}, {ButtonX(4), Px(67), Px(24), Px(24)}, LAYOUT_OWN},
    {IDC_SEARCH_ATTR_EVENT, {Px(148), Px(169), Px(24), Px(24)}, {ButtonX(5), Px(67), Px(24), Px(24)}, LAYOUT_OWN},
    {IDC_SEARCH_CASE, {Px(8), Px(198), Px(104), Px(16)}, {FromHalfW(2), Px(94), FromHalfW(-10), Px(15)}, LAYOUT_OWN},
    {IDC_SEARCH_WHOLE_WORD, {Px(8), Px(215), Px(104), Px(16)}, {FromHalfW(2), Px(109), FromHalfW(-10), Px(15)},
     LAYOUT_OWN},
    {IDC_SEARCH_ALL_WORDS, {Px(116), Px(198), FromW(-124), Px(16)}, {FromHalfW(2), Px(124), FromHalfW(-10), Px(15)},
     LAYOUT_OWN},
    {IDC_SEARCH_ANY_WORD, {Px(116), Px(215), FromW(-124), Px(16)}, {FromHalfW(2), Px(139), FromHalfW(-10), Px(15)},
     LAYOUT_OWN},
    // "Results": the list across the whole width, the path of its current hit below.
    {IDC_SEARCH_RESULTS, {Px(0), Px(68), FromW(0), FromH(-144)}, {Px(0), Px(50), FromW(0), FromH(-118)}, LAYOUT_OWN},
    {IDC_LIST_PATH, {Px(6), FromH(-74), FromW(-12), Px(14)}, {Px(6), FromH(-66), FromW(-12), Px(14)}, LAYOUT_OWN},
};
const LayoutSpacing kSearchSpacing = {0, 0};

const int kOptionsPage[] = {IDC_SEARCH_SUBTREE_LABEL, IDC_SEARCH_FOLDERS,    IDC_SEARCH_DATE_LABEL,
                            IDC_SEARCH_DATE_MODE,     IDC_SEARCH_DATE,       IDC_SEARCH_ATTR_LABEL,
                            IDC_SEARCH_ATTR_ANCHOR,   IDC_SEARCH_ATTR_SECURITY, IDC_SEARCH_ATTR_RED,
                            IDC_SEARCH_ATTR_YELLOW,   IDC_SEARCH_ATTR_GREEN, IDC_SEARCH_ATTR_EVENT,
                            IDC_SEARCH_CASE,          IDC_SEARCH_WHOLE_WORD, IDC_SEARCH_ALL_WORDS,
                            IDC_SEARCH_ANY_WORD};
const int kResultsPage[] = {IDC_SEARCH_RESULTS, IDC_LIST_PATH};
const int kBoldLabels[] = {IDC_SEARCH_TEXT_LABEL, IDC_SEARCH_SUBTREE_LABEL, IDC_SEARCH_DATE_LABEL,
                           IDC_SEARCH_ATTR_LABEL};
const WideChar *const kDateModes[] = {WSTR("None"), WSTR("Created From"), WSTR("Created Up To"),
                                      WSTR("Modified From"), WSTR("Modified Up To")};
constexpr COLORREF kPressedFace = RGB(190, 210, 238);

// The dialog's state, kept on the window (DWLP_USER).
struct SearchDlgState {
  bool bReady;                        // initialisation finished: size messages lay out
  HFONT hBold;                        // the labels' bold face
  uint32_t aFolders[kMaxPathEntries]; // the folder list's folders, outermost first
  int nFolders;
  SearchRun Run;
};

SearchDlgState *State(HWND dlg) { return (SearchDlgState *)GetWindowLongPtrW(dlg, DWLP_USER); }

bool Checked(HWND dlg, int id) { return IsDlgButtonChecked(dlg, id) == BST_CHECKED; }
void Check(HWND dlg, int id, bool on) { CheckDlgButton(dlg, id, on ? BST_CHECKED : BST_UNCHECKED); }

WideString WindowText(HWND w) {
  int n = GetWindowTextLengthW(w);
  WideString s(n + 1, 0);
  n = GetWindowTextW(w, &s[0], n + 1);
  s.resize(n > 0 ? n : 0);
  return s;
}

bool IsAttrButton(int id) { return id >= IDC_SEARCH_ATTR_FIRST && id <= IDC_SEARCH_ATTR_LAST; }

// ---------------------------------------------------------------------------
// Options and controls

// The controls show `opts` (the search box is left alone).
void ShowOptions(HWND dlg, const SearchOptionsState &opts) {
  SearchDlgState *st = State(dlg);
  Check(dlg, IDC_SEARCH_CASE, opts.bCaseSensitive);
  Check(dlg, IDC_SEARCH_WHOLE_WORD, opts.bWholeWord);
  Check(dlg, IDC_SEARCH_ALL_WORDS, opts.bAllWords);
  Check(dlg, IDC_SEARCH_ANY_WORD, !opts.bAllWords);
  SendDlgItemMessageW(dlg, IDC_SEARCH_DATE_MODE, CB_SETCURSEL, opts.bDateMode <= SEARCH_MODIFIED_UP_TO ? opts.bDateMode : 0,
                      0);
  SYSTEMTIME day = {};
  day.wYear = (WORD)opts.Date.wYear;
  day.wMonth = (WORD)opts.Date.wMonth;
  day.wDay = (WORD)opts.Date.wDay;
  SendDlgItemMessageW(dlg, IDC_SEARCH_DATE, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&day);
  int folder = opts.bWholeTree || st->nFolders == 0 ? 0 : st->nFolders - 1;
  SendDlgItemMessageW(dlg, IDC_SEARCH_FOLDERS, CB_SETCURSEL, folder, 0);
  for (int id = IDC_SEARCH_ATTR_FIRST; id <= IDC_SEARCH_ATTR_LAST; id++)
    InvalidateRect(GetDlgItem(dlg, id), nullptr, FALSE);
}

// SearchOptions from the controls (the attribute buttons keep their state
// there already).
void ReadOptions(HWND dlg) {
  SearchOptionsState &o = SearchOptions;
  o.bCaseSensitive = Checked(dlg, IDC_SEARCH_CASE);
  o.bWholeWord = Checked(dlg, IDC_SEARCH_WHOLE_WORD);
  o.bAllWords = !Checked(dlg, IDC_SEARCH_ANY_WORD);
  int mode = (int)SendDlgItemMessageW(dlg, IDC_SEARCH_DATE_MODE, CB_GETCURSEL, 0, 0);
  o.bDateMode = mode > 0 && mode <= SEARCH_MODIFIED_UP_TO ? (uint8_t)mode : (uint8_t)SEARCH_DATE_NONE;
  SYSTEMTIME day = {};
  if (SendDlgItemMessageW(dlg, IDC_SEARCH_DATE, DTM_GETSYSTEMTIME, 0, (LPARAM)&day) == GDT_VALID)
    o.Date = LocalTime{day.wYear, day.wMonth, day.wDay, 0, 0, 0, 0};
  o.bWholeTree = SendDlgItemMessageW(dlg, IDC_SEARCH_FOLDERS, CB_GETCURSEL, 0, 0) <= 0;
  o.bAttrFilter = o.dwAttrMask != 0;
}

void ReevaluateDefaults(HWND dlg) {
  ReadOptions(dlg);
  Check(dlg, IDC_SEARCH_DEFAULTS, IsDefaultSearchOptions(SearchOptions));
}

// The search box's list from the history, and its text.
void FillSearchBox(HWND dlg, const WideString &text) {
  HWND box = GetDlgItem(dlg, IDC_SEARCH_TEXT);
  SendMessageW(box, CB_RESETCONTENT, 0, 0);
  for (const WideString &entry : Settings.SearchHistory) SendMessageW(box, CB_ADDSTRING, 0, (LPARAM)entry.c_str());
  SetWindowTextW(box, text.c_str());
}

uint32_t SearchRootOf(HWND dlg) {
  SearchDlgState *st = State(dlg);
  int sel = (int)SendDlgItemMessageW(dlg, IDC_SEARCH_FOLDERS, CB_GETCURSEL, 0, 0);
  return sel >= 0 && sel < st->nFolders ? st->aFolders[sel] : kRootFolderID;
}

void ShowPage(HWND dlg, int page) {
  LastSearchPage = page;
  SendDlgItemMessageW(dlg, IDC_SEARCH_TABS, TCM_SETCURSEL, page, 0);
  for (int id : kOptionsPage) ShowWindow(GetDlgItem(dlg, id), page == PAGE_OPTIONS ? SW_SHOW : SW_HIDE);
  for (int id : kResultsPage) ShowWindow(GetDlgItem(dlg, id), page == PAGE_RESULTS ? SW_SHOW : SW_HIDE);
}

void SetStatus(HWND dlg, const WideString &text) { SetDlgItemTextW(dlg, IDC_SEARCH_STATUS, text.c_str()); }

// ---------------------------------------------------------------------------
// The search

// Between items of the walk, at most every 500 ms: the count of hits in
// the status label, the new rows drawn, and the dialog's pending messages
// dispatched, so that Stop, the closing buttons and painting work. (The
// label shows the count only when the screen can show it: setting a
// window's text costs as much as reading many records.)
void PumpDialog(void *ctx) {
  HWND dlg = (HWND)ctx;
  SetStatus(dlg, FormatText("found %u", State(dlg)->Run.dwHits));
  HWND list = SearchResults.hList;
  ShowAddedRows(&SearchResults);
  if (list) SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  if (list) InvalidateRect(list, nullptr, FALSE);
  MSG msg;
  while (PeekMessageW(&msg, dlg, 0, 0, PM_REMOVE)) {
    if (!IsDialogMessageW(dlg, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  if (list) SendMessageW(list, WM_SETREDRAW, FALSE, 0);
}

// A hit: its row at the end of the list, counted and drawn at the next
// pump (a virtual list's count is set once per pump, not per hit).
void AddHitRow(void *, const ItemSummary &hit, uint32_t) {
  ItemSummary *item = AddItem(&SearchResults, !SearchResults.bVirtual);
  if (!item) return;
  ItemSummary *next = item->next, *prev = item->prev;
  *item = hit;
  item->next = next;
  item->prev = prev;
  if (SearchHitObserver) SearchHitObserver();
}

void RunSearch(HWND dlg) {
  SearchDlgState *st = State(dlg);
  SearchRun &run = st->Run;
  if (run.bSearching || !Tree.pDb || !IsDatabaseOpen(Tree.pDb)) return;
  ReadOptions(dlg);
  HWND box = GetDlgItem(dlg, IDC_SEARCH_TEXT);
  WideString shown;
  PrepareSearch(&run, WindowText(box), SearchOptions, SearchRootOf(dlg), &shown);
  SetWindowTextW(box, shown.c_str());

  ShowPage(dlg, PAGE_RESULTS);
  SetStatus(dlg, WSTR("searching..."));
  SetDlgItemTextW(dlg, IDC_SEARCH_START, L"Stop");
  EmptyList(&SearchResults);
  SetDlgItemTextW(dlg, IDC_LIST_PATH, L"");
  SipShowIM(SIPF_OFF);
  run.pHookCtx = dlg;
  run.Pump = PumpDialog;
  run.Hit = AddHitRow;
  run.bSearching = true;
  DatabaseBusy = true;
  if (SearchResults.hList) SendMessageW(SearchResults.hList, WM_SETREDRAW, FALSE, 0);
  SearchWalk(Tree.pDb, &run);
  DatabaseBusy = false;
  run.bSearching = false;
  ShowAddedRows(&SearchResults);
  SortItems(&SearchResults, SearchResults.iSortKind, SearchResults.bDescending);
  if (SearchResults.hList) SendMessageW(SearchResults.hList, WM_SETREDRAW, TRUE, 0);
  RepaintList(&SearchResults);

  ShowPage(dlg, PAGE_RESULTS);
  SetStatus(dlg, FormatText("Found %u", run.dwHits));
  SetDlgItemTextW(dlg, IDC_SEARCH_START, L"Start");
  FinishSearch(&run);
  // A search without words leaves the box as the user left it.
  FillSearchBox(dlg, run.bTextFilter ? Settings.szLastSearchText : shown);
  if (run.nPendingClose) EndDialog(dlg, run.nPendingClose);
}

// OK, Cancel, activation and Jump: the dialog ends with `code`, or once the
// walk stops when a search runs.
void CloseWith(HWND dlg, int code) {
  SearchRun &run = State(dlg)->Run;
  if (run.bSearching) {
    run.bStop = true;
    run.nPendingClose = code;
    return;
  }
  EndDialog(dlg, code);
}

void CloseOnHit(HWND dlg) {
  if (SearchResults.dwCurID) CloseWith(dlg, 1);
}

// ---------------------------------------------------------------------------
// Drawing

// An attribute button: a white face when released, a sunken tinted one when
// pressed, with the attribute's picture centred on it.
void DrawAttrButton(const DRAWITEMSTRUCT *dis) {
  int i = (int)dis->CtlID - IDC_SEARCH_ATTR_FIRST;
  bool pressed = (SearchOptions.dwAttrMask & kSearchAttrButtons[i]) != 0;
  RECT rc = dis->rcItem;
  HDC dc = dis->hDC;
  if (pressed) {
    HBRUSH face = CreateSolidBrush(kPressedFace);
    FillRect(dc, &rc, face);
    DeleteObject(face);
    DrawEdge(dc, &rc, EDGE_SUNKEN, BF_RECT);
  } else {
    FillRect(dc, &rc, (HBRUSH)GetStockObject(WHITE_BRUSH));
    FrameRect(dc, &rc, GetSysColorBrush(COLOR_BTNSHADOW));
  }
  const AttributeRow &row = AttributeTable[i];
  int width = row.iSpriteTo - row.iSpriteFrom + 1;
  int x = rc.left + (rc.right - rc.left - width) / 2 + (pressed ? 1 : 0);
  int y = rc.top + (rc.bottom - rc.top - kAttributeStripHeight) / 2 + (pressed ? 1 : 0);
  DrawMaskedCell(dc, x, y, &AttributeStrip, row.iSpriteFrom, width, kAttributeStripHeight, kAttributeStripHeight, 1,
                 0);
  if (dis->itemState & ODS_FOCUS) {
    RECT focus = rc;
    InflateRect(&focus, -2, -2);
    DrawFocusRect(dc, &focus);
  }
}

// ---------------------------------------------------------------------------
// Opening and closing

void SetUpResultList(HWND dlg) {
  ListColumnSpec cols[kListColumnCount];
  int n = MainList.nColumns;
  for (int k = 0; k < n; k++) cols[k] = {MainList.Columns[k].szTitle, MainList.Columns[k].iKind};
  uint32_t current = SearchResults.dwCurID;
  if (!SetUpItemList(&SearchResults, GetDlgItem(dlg, IDC_SEARCH_RESULTS), MainWnd.hOtherListMenu, cols, n)) return;
  if (!SearchResults.Chain.dwCount) return;
  if (SearchResults.hList) SendMessageW(SearchResults.hList, WM_SETREDRAW, FALSE, 0);
  InsertAllRows(&SearchResults);
  if (SearchResults.hList) SendMessageW(SearchResults.hList, WM_SETREDRAW, TRUE, 0);
  SelectItem(&SearchResults, current, true);
  ShowItemPath(&SearchResults, GetDlgItem(dlg, IDC_LIST_PATH));
}

void OnInit(HWND dlg) {
  SearchDlgState *st = State(dlg);
  ShellInitFullScreenDialog(dlg, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLG | SHIDIF_EMPTYMENU);
  st->hBold = CreateFontW(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
  if (st->hBold)
    for (int id : kBoldLabels) SendDlgItemMessageW(dlg, id, WM_SETFONT, (WPARAM)st->hBold, FALSE);
  SetUpResultList(dlg);

  SendDlgItemMessageW(dlg, IDC_SEARCH_TEXT, CB_LIMITTEXT, kSearchHistoryChars, 0);
  FillSearchBox(dlg, Settings.szLastSearchText);
  HWND tabs = GetDlgItem(dlg, IDC_SEARCH_TABS);
  const wchar_t *names[] = {L"Options", L"Results"};
  for (int i = 0; i < 2; i++) {
    TCITEMW item = {TCIF_TEXT};
    item.pszText = (LPWSTR)names[i];
    SendMessageW(tabs, TCM_INSERTITEMW, i, (LPARAM)&item);
  }
  HWND folders = GetDlgItem(dlg, IDC_SEARCH_FOLDERS);
  st->nFolders = 0;
  for (uint32_t i = 0; i < Tree.Path.dwCount && i < (uint32_t)kMaxPathEntries; i++) {
    st->aFolders[st->nFolders++] = Tree.Path.Entries[i].dwID;
    SendMessageW(folders, CB_ADDSTRING, 0, (LPARAM)Tree.Path.Entries[i].szTitle);
  }
  HWND modes = GetDlgItem(dlg, IDC_SEARCH_DATE_MODE);
  for (const WideChar *m : kDateModes) SendMessageW(modes, CB_ADDSTRING, 0, (LPARAM)m);
  SendMessageW(modes, CB_SETCURSEL, 0, 0);
  SendDlgItemMessageW(dlg, IDC_SEARCH_DATE, DTM_SETFORMATW, 0, (LPARAM)Pictures.szDate.c_str());
  ShowOptions(dlg, SearchOptions);
  ReevaluateDefaults(dlg);
  if (SearchResults.Chain.dwCount) SetStatus(dlg, FormatText("Found %u", SearchResults.Chain.dwCount));
  ShowPage(dlg, LastSearchPage);
  st->bReady = true;
  LayoutDialog(dlg, kSearchLayout, sizeof kSearchLayout / sizeof kSearchLayout[0], kSearchSpacing);
  LayoutColumns(&SearchResults, dlg);
  SetFocus(GetDlgItem(dlg, IDC_SEARCH_TEXT));
}

void OnDestroy(HWND dlg) {
  SearchDlgState *st = State(dlg);
  SipShowIM(SIPF_OFF);
  // The rows go with the window; the entries stay for the next opening.
  SearchResults.hList = SearchResults.hHeader = nullptr;
  if (st && st->hBold) DeleteObject(st->hBold);
  if (st) st->hBold = nullptr;
}

bool OnCommand(HWND dlg, int id, int code) {
  if (IsAttrButton(id)) {
    if (code != BN_CLICKED) return false;
    SearchOptions.dwAttrMask ^= kSearchAttrButtons[id - IDC_SEARCH_ATTR_FIRST];
    InvalidateRect(GetDlgItem(dlg, id), nullptr, FALSE);
    ReevaluateDefaults(dlg);
    return true;
  }
  switch (id) {
    case IDC_SEARCH_START:
      if (code != BN_CLICKED) return false;
      if (State(dlg)->Run.bSearching)
        State(dlg)->Run.bStop = true;
      else
        RunSearch(dlg);
      return true;
    case IDC_SEARCH_CASE:
    case IDC_SEARCH_WHOLE_WORD:
    case IDC_SEARCH_ALL_WORDS:
    case IDC_SEARCH_ANY_WORD:
      if (code == BN_CLICKED) ReevaluateDefaults(dlg);
      return true;
    case IDC_SEARCH_DEFAULTS:
      if (code != BN_CLICKED) return false;
      if (Checked(dlg, IDC_SEARCH_DEFAULTS)) {
        ResetSearchOptions(&SearchOptions);
        ShowOptions(dlg, SearchOptions);
      }
      return true;
    case IDC_SEARCH_TEXT:
      if (code == CBN_SETFOCUS) SipShowIM(SIPF_ON);
      if (code == CBN_KILLFOCUS) SipShowIM(SIPF_OFF);
      if (code == CBN_SELCHANGE) ReevaluateDefaults(dlg);
      return true;
    case IDC_SEARCH_FOLDERS:
    case IDC_SEARCH_DATE_MODE:
      // The default box follows these too: it shows whether the options
      // are the defaults, which they take part in.
      if (code == CBN_SELCHANGE) ReevaluateDefaults(dlg);
      return true;
    case IDOK:
      CloseWith(dlg, LastSearchPage == PAGE_RESULTS ? 1 : 2);
      return true;
    case IDCANCEL:
      CloseWith(dlg, 2);
      return true;
    case IDM_JUMP:
      CloseOnHit(dlg);
      return true;
  }
  return false;
}

LRESULT OnNotify(HWND dlg, const NMHDR *nm) {
  LRESULT result = 0;
  if (nm->idFrom == IDC_SEARCH_TABS && nm->code == TCN_SELCHANGE) {
    ShowPage(dlg, (int)SendMessageW(nm->hwndFrom, TCM_GETCURSEL, 0, 0));
    return 0;
  }
  if (nm->idFrom == IDC_SEARCH_DATE && nm->code == DTN_DATETIMECHANGE) {
    ReadOptions(dlg);
    return 0;
  }
  if (nm->idFrom != IDC_SEARCH_RESULTS) return 0;
  // Emptying the list needs no notice per row.
  if (nm->code == LVN_DELETEALLITEMS) return TRUE;
  if (!ItemListNotify(&SearchResults, dlg, nm, &result)) return 0;
  if (nm->code == LVN_ITEMCHANGED) ShowItemPath(&SearchResults, GetDlgItem(dlg, IDC_LIST_PATH));
  if (nm->code == LVN_ITEMACTIVATE) CloseOnHit(dlg);
  return result;
}

INT_PTR CALLBACK SearchDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dlg, DWLP_USER, lParam);
      OnInit(dlg);
      return FALSE;  // the focus is set
    case WM_SIZE:
      if (State(dlg) && State(dlg)->bReady) {
        LayoutDialog(dlg, kSearchLayout, sizeof kSearchLayout / sizeof kSearchLayout[0], kSearchSpacing);
        LayoutColumns(&SearchResults, dlg);
      }
      return TRUE;
    case WM_SETTINGCHANGE:
      SHHandleWMSettingChange(dlg, wParam, lParam, &MainWnd.sai);
      return TRUE;
    case WM_MEASUREITEM: {
      MEASUREITEMSTRUCT *mis = (MEASUREITEMSTRUCT *)lParam;
      if (mis->CtlID != IDC_SEARCH_RESULTS) break;
      mis->itemHeight = kListRowHeight;
      return TRUE;
    }
    case WM_DRAWITEM: {
      const DRAWITEMSTRUCT *dis = (const DRAWITEMSTRUCT *)lParam;
      if (dis->CtlType == ODT_BUTTON && IsAttrButton((int)dis->CtlID)) {
        DrawAttrButton(dis);
        return TRUE;
      }
      return ItemListDrawItem(&SearchResults, dis);
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      // The pages' controls sit on the tab's white page.
      int id = GetDlgCtrlID((HWND)lParam);
      bool onPage = id == IDC_LIST_PATH;
      for (int p : kOptionsPage) onPage = onPage || p == id;
      if (!onPage) break;
      SetBkColor((HDC)wParam, GetSysColor(COLOR_WINDOW));
      return (INT_PTR)GetSysColorBrush(COLOR_WINDOW);
    }
    case WM_NOTIFY:
      SetWindowLongPtrW(dlg, DWLP_MSGRESULT, OnNotify(dlg, (const NMHDR *)lParam));
      return TRUE;
    case WM_INITMENUPOPUP:
      ItemListInitMenu(&SearchResults, (HMENU)wParam);
      return TRUE;
    case WM_COMMAND:
      return OnCommand(dlg, LOWORD(wParam), HIWORD(wParam));
    case WM_DESTROY:
      OnDestroy(dlg);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

int SearchDialog(HWND owner) {
  SearchDlgState state = {};
  INT_PTR r = DialogBoxParamW(MainWnd.hInst, MAKEINTRESOURCEW(IDD_SEARCH), owner, SearchDlgProc, (LPARAM)&state);
  return r == 1 ? 1 : 2;
}

void OnGlobalSearch(HWND hwnd, UINT, UINT, HWND) {
  if (!Tree.pDb || !IsDatabaseOpen(Tree.pDb)) return;
  if (SearchDialog(hwnd) == 1) JumpToListItem(&SearchResults, false);
}

void InitSearchViews() {
  InitItemList(&SearchResults);
  SearchResults.iSortKind = LIST_KIND_TITLE;
  InitItemList(&HistoryView);
  HistoryView.iSortKind = LIST_KIND_POSITION;
  HistoryView.bReversePositions = true;
  ResetSearchOptions();
}

void ReleaseSearchViews() {
  EmptyItemChain(&SearchResults.Chain);
  SearchResults.dwCurID = 0;
  SearchResults.iFocused = -1;
  EmptyItemChain(&HistoryView.Chain);
  HistoryView.dwCurID = 0;
  HistoryView.iFocused = -1;
}
