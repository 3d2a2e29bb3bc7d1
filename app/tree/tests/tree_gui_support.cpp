// Support for the item tree's in-process tests (see tree_gui_support.h).
#include "app/tree/tests/tree_gui_support.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>

#include "app/shell/shell_state.h"
#include "app/tree/item_model.h"
#include "platform/platform.h"
#include "res/resource.h"

// Lets tests fill the working database and inspect the running main window from inside its own
// process. The writers all go through PutItem, which stores a record in WorkDb and does not touch
// the list, so a test fills the list afterwards to see the new rows. The readers take either
// records from WorkDb or the live contents of the MainList and MainWnd controls, so the database
// must be open and the window created first. Gestures are sent rather than posted, so their
// handlers have run by the time the helper returns.
uint32_t PutItem(const TestItem &t) {
  ItemRecord r;
  ClearRecord(&r);
  r.dwParentID = t.parent;
  r.bFolder = t.folder;
  WideCopy(r.szTitle, kTitleChars, Utf8ToWide(t.title));
  r.dwAttributes = t.attrs;
  r.dwTitleFont = t.titleFont;
  r.wSyncState = t.state;
  r.dwPosition = (uint32_t)AppendPosition(&WorkDb, t.parent);
  // The all-ones value marks "no icon given", which leaves 0 usable as a real icon index.
  r.dwIcon = t.icon != 0xFFFFFFFF ? t.icon : t.folder ? ICON_FOLDER : ICON_NOTE;
  r.dtCreated = r.dtModified = t.modified ? t.modified : ClockNow();
  std::string body = t.body.empty() ? t.title : t.body;
  // The stored length counts the closing NUL, so "text" is kept as 5 bytes; RecBody takes that one
  // off again.
  r.dwNoteLen = (uint32_t)body.size() + 1;
  r.pcNoteBuf = (char *)malloc(r.dwNoteLen);
  memcpy(r.pcNoteBuf, body.c_str(), r.dwNoteLen);
  bool ok = WriteRecordInfo(&WorkDb, IDX_SLOTS, &r, FieldMaskAll(), WRF_NEW | WRF_SAVE_INDEXES | WRF_FREE_BODY);
  FreeRecordBody(&r);
  return ok ? r.dwID : 0;
}

uint32_t PutFolder(uint32_t parent, const std::string &title) {
  TestItem t;
  t.parent = parent;
  t.folder = true;
  t.title = title;
  return PutItem(t);
}

uint32_t PutNote(uint32_t parent, const std::string &title, const std::string &body, uint32_t attrs) {
  TestItem t;
  t.parent = parent;
  t.folder = false;
  t.title = title;
  t.body = body;
  t.attrs = attrs;
  return PutItem(t);
}

ItemRecord ReadRec(uint32_t id) {
  ItemRecord r;
  // A failed lookup yields a cleared record, so callers need no separate error path.
  if (!LookUpItem(&WorkDb, id, &r)) ClearRecord(&r);
  return r;
}

std::string RecTitle(uint32_t id) {
  ItemRecord r = ReadRec(id);
  return WideToUtf8(r.szTitle, WideLenBounded(r.szTitle, kTitleChars));
}

std::string RecBody(uint32_t id) {
  ItemRecord r;
  if (!LookUpItem(&WorkDb, id, &r, true)) return "<missing>";
  // A length of 0 is tested first because subtracting 1 from it would wrap around to a huge
  // unsigned count.
  std::string s(r.pcNoteBuf ? r.pcNoteBuf : "", r.dwNoteLen ? r.dwNoteLen - 1 : 0);
  FreeRecordBody(&r);
  return s;
}

// Id 0 is ruled out first, as a search that returns 0 for "not found" would otherwise match it.
bool RecExists(uint32_t id) { return id && FindRecord(&WorkDb, IDX_SLOTS, FindOp::ById, id) == id; }

std::vector<uint32_t> ChildrenByPosition(uint32_t folder) {
  std::vector<ItemSummary> kids;
  ReadFolderItems(&WorkDb, folder, &kids);
  // The stable sort leaves children with equal positions in the order ReadFolderItems gave them.
  std::stable_sort(kids.begin(), kids.end(),
                   [](const ItemSummary &a, const ItemSummary &b) { return a.dwPosition < b.dwPosition; });
  std::vector<uint32_t> ids;
  for (const ItemSummary &k : kids) ids.push_back(k.dwID);
  return ids;
}

std::vector<std::string> RowTitles() {
  std::vector<std::string> out;
  int n = ListView_GetItemCount(MainList.hList);
  for (int i = 0; i < n; i++) {
    const ItemSummary *item = ItemAtRow(&MainList, i);
    // A row without an item still adds an entry, so indexes in the result stay equal to row
    // numbers.
    out.push_back(item ? WideToUtf8(item->szTitle, WideLen(item->szTitle)) : "<none>");
  }
  return out;
}

std::vector<uint32_t> RowIds() {
  std::vector<uint32_t> out;
  int n = ListView_GetItemCount(MainList.hList);
  for (int i = 0; i < n; i++) {
    const ItemSummary *item = ItemAtRow(&MainList, i);
    out.push_back(item ? item->dwID : 0);
  }
  return out;
}

std::vector<uint32_t> SelectedIds() {
  std::vector<uint32_t> out;
  // The search looks after the given index, so starting at -1 includes row 0; a result of -1 ends
  // the loop.
  for (int i = -1; (i = ListView_GetNextItem(MainList.hList, i, LVNI_SELECTED)) >= 0;) {
    const ItemSummary *item = ItemAtRow(&MainList, i);
    out.push_back(item ? item->dwID : 0);
  }
  return out;
}

void SelectRows(const std::vector<uint32_t> &ids) {
  // Index -1 addresses all rows, which drops the old selection before the new one is built.
  ListView_SetItemState(MainList.hList, -1, 0, LVIS_SELECTED);
  bool first = true;
  for (uint32_t id : ids) {
    int row = -1;
    // An id that is not in the list is skipped without using up the focus, which goes to the first
    // id found.
    if (!FindRow(&MainList, id, &row)) continue;
    UINT state = first ? LVIS_SELECTED | LVIS_FOCUSED : LVIS_SELECTED;
    ListView_SetItemState(MainList.hList, row, state, state);
    first = false;
  }
}

std::string PreviewText() {
  HWND preview = GetDlgItem(MainWnd.hWnd, IDC_PREVIEW);
  int n = GetWindowTextLengthW(preview);
  std::wstring text(n + 1, L'\0');
  GetWindowTextW(preview, &text[0], n + 1);
  text.resize(n);
  return WideToUtf8(text);
}

std::vector<std::string> PathBoxEntries() {
  std::vector<std::string> out;
  int n = (int)SendMessageW(MainWnd.hFolderPath, CB_GETCOUNT, 0, 0);
  for (int i = 0; i < n; i++) {
    wchar_t buf[128] = L"";
    SendMessageW(MainWnd.hFolderPath, CB_GETLBTEXT, i, (LPARAM)buf);
    out.push_back(WideToUtf8(buf));
  }
  return out;
}

std::string PathBoxSelection() {
  int sel = (int)SendMessageW(MainWnd.hFolderPath, CB_GETCURSEL, 0, 0);
  std::vector<std::string> all = PathBoxEntries();
  // With nothing selected the box reports -1, which gives an empty string here.
  return sel >= 0 && sel < (int)all.size() ? all[sel] : "";
}

void TapAndHoldRow(int row) {
  RECT rc = {};
  ListView_GetItemRect(MainList.hList, row, &rc, LVIR_BOUNDS);
  POINT pt = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
  ClientToScreen(MainList.hList, &pt);
  NMRGINFO rg = {};
  rg.hdr.hwndFrom = MainList.hList;
  rg.hdr.idFrom = IDC_ITEM_LIST;
  rg.hdr.code = GN_CONTEXTMENU;
  rg.ptAction = pt;
  rg.dwItemSpec = (DWORD)row;
  // The call returns only after the menu has closed, so a test must script the menu's answer
  // beforehand.
  SendMessageW(MainWnd.hWnd, WM_NOTIFY, IDC_ITEM_LIST, (LPARAM)&rg);
}

void TapHeader(int column) {
  HWND header = ListView_GetHeader(MainList.hList);
  RECT rc = {};
  Header_GetItemRect(header, column, &rc);
  // The rectangle is already in the header's own client coordinates, so it needs no conversion; an
  // item from 22 to 100 is hit at x = 61.
  LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
  SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(header, WM_LBUTTONUP, 0, at);
}
