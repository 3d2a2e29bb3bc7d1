// Database placement in the program (see device_dialog.h).
#include "app/placement/device_dialog.h"

#include <commctrl.h>

#include "app/events/scheduler.h"
#include "app/shell/file_locations.h"
#include "app/shell/shell_state.h"
#include "app/tree/item_list.h"
#include "app/tree/item_list_model.h"
#include "platform/ce/ce_storage.h"
#include "platform/report.h"
#include "res/resource.h"
#include "store/busy_state.h"

namespace {

// Portrait and landscape differ only in the list's height L (H - 52 - 84
// and H - 52 - 64) and so in the place of the second line (L + 40).
const LayoutRow kDeviceLayout[] = {
    {IDOK, {FromHalfW(-68), FromH(-52), Px(60), Px(26)}, {}, LAYOUT_SAME},
    {IDCANCEL, {FromHalfW(8), FromH(-52), Px(60), Px(26)}, {}, LAYOUT_SAME},
    {IDC_DEV_PROMPT, {Px(8), Px(8), FromW(-16), Px(16)}, {}, LAYOUT_SAME},
    {IDC_DEV_LIST, {Px(8), Px(32), FromW(-16), FromH(-136)}, {Px(8), Px(32), FromW(-16), FromH(-116)}, LAYOUT_OWN},
    {IDC_DEV_REQUIRED, {Px(8), FromH(-96), FromW(-16), Px(16)}, {Px(8), FromH(-76), FromW(-16), Px(16)},
     LAYOUT_OWN},
};
const LayoutSpacing kDeviceSpacing = {0, 0};

struct DeviceDialogState {
  int iAction;
  bool bReady;  // the layout-ready flag
};

DeviceDialogState *State(HWND hDlg) { return (DeviceDialogState *)GetWindowLongPtrW(hDlg, DWLP_USER); }

uint64_t FreeBytes(const WideString &folder) {
  ULARGE_INTEGER avail, total, free;
  if (!GetDiskFreeSpaceExW(folder.c_str(), &avail, &total, &free)) return 0;
  return free.QuadPart;
}

void ListDevice(HWND list, const DeviceEntry &e) {
  LVITEMW item = {};
  item.mask = LVIF_TEXT;
  item.iItem = ListView_GetItemCount(list);
  item.pszText = (LPWSTR)e.szName.c_str();
  int row = ListView_InsertItem(list, &item);
  if (row >= 0) ListView_SetItemText(list, row, 1, (LPWSTR)e.szFree.c_str());
}

// Main memory, then the cards in the platform's order, until the table is full.
void FillDevices(HWND hDlg, int action) {
  HWND list = GetDlgItem(hDlg, IDC_DEV_LIST);
  ResetDeviceTable(&DeviceTable);
  const WideString &home = FileLocations.szHomeFolder;
  if (DeviceListed(action, home)) {
    AddDevice(&DeviceTable, PLACEMENT_MAIN_MEMORY_PATH, PLACEMENT_MAIN_MEMORY_NAME, home, FreeBytes(home));
    ListDevice(list, DeviceTable.Entries[DeviceTable.nCount - 1]);
  }
  // The enumeration is imported from the platform library, loaded when
  // first called; without the library there are no cards.
  HMODULE cards = LoadLibraryW(CE_CARDS_LIBRARY);
  if (!cards) return;
  WIN32_FIND_DATAW fd;
  HANDLE search = FindFirstFlashCard(&fd);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      WideString path = FormatText("\\%s\\", fd.cFileName);
      WideString root = StorageCardRoot(fd.cFileName);
      if (root.empty()) continue;
      DeviceEntry probe;
      probe.szRoot = root;
      if (!DeviceListed(action, DeviceDatabaseFolder(probe, home))) continue;
      AddDevice(&DeviceTable, path, fd.cFileName, root, FreeBytes(root));
      ListDevice(list, DeviceTable.Entries[DeviceTable.nCount - 1]);
    } while (!DeviceTableFull(&DeviceTable) && FindNextFlashCard(search, &fd));
    FindClose(search);
  }
  FreeLibrary(cards);
}

void OnInit(HWND hDlg) {
  DeviceDialogState *st = State(hDlg);
  ShellInitFullScreenDialog(hDlg, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLG | SHIDIF_EMPTYMENU);
  st->bReady = false;
  const WideChar *prompt = st->iAction == PLACE_MOVE   ? WSTR("Move database to device:")
                           : st->iAction == PLACE_COPY ? WSTR("Copy database to device:")
                                                       : WSTR("Open database on device:");
  SetDlgItemTextW(hDlg, IDC_DEV_PROMPT, prompt);
  HWND list = GetDlgItem(hDlg, IDC_DEV_LIST);
  ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
  const wchar_t *titles[] = {L"Device", L"Free Memory"};
  for (int k = 0; k < 2; k++) {
    LVCOLUMNW c = {};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    c.pszText = (LPWSTR)titles[k];
    c.cx = 100;
    c.iSubItem = k;
    ListView_InsertColumn(list, k, &c);
  }
  FillDevices(hDlg, st->iAction);
  if (st->iAction == PLACE_OPEN) {
    ShowWindow(GetDlgItem(hDlg, IDC_DEV_REQUIRED), SW_HIDE);
  } else {
    // Sized as the free space beside it, past 4 GB too.
    WideString text = FormatText("Required For Database: %s", FreeSpaceText(DatabaseFilesSize(&WorkDb)).c_str());
    SetDlgItemTextW(hDlg, IDC_DEV_REQUIRED, text.c_str());
  }
  st->bReady = true;
  LayoutDeviceDialog(hDlg);
}

void OnOk(HWND hDlg) {
  HWND list = GetDlgItem(hDlg, IDC_DEV_LIST);
  int row = ListView_GetItemCount(list) > 0 ? ListView_GetNextItem(list, -1, LVNI_SELECTED) : -1;
  if (row < 0 || row >= DeviceTable.nCount) {
    ReportError(WSTR("Please select a device!"));
    return;
  }
  DeviceTable.iChosen = row;
  EndDialog(hDlg, 1);
}

// A device row: its name and free space in the two columns.
void DrawDeviceRow(HWND hDlg, const DRAWITEMSTRUCT *di) {
  int row = (int)di->itemID;
  if (row < 0 || row >= DeviceTable.nCount) return;
  const DeviceEntry &e = DeviceTable.Entries[row];
  HDC dc = di->hDC;
  RECT rc = di->rcItem;
  const bool selected = (di->itemState & ODS_SELECTED) != 0;
  FillRect(dc, &rc, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  HWND list = GetDlgItem(hDlg, IDC_DEV_LIST);
  int first = ListView_GetColumnWidth(list, 0), second = ListView_GetColumnWidth(list, 1);
  RECT name = {rc.left + 6, rc.top, rc.left + first - 2, rc.bottom};
  RECT free = {rc.left + first + 6, rc.top, rc.left + first + second - 2, rc.bottom};
  DrawTextW(dc, e.szName.c_str(), -1, &name, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  DrawTextW(dc, e.szFree.c_str(), -1, &free, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  if (di->itemState & ODS_FOCUS) DrawFocusRect(dc, &rc);
}

}  // namespace

void LayoutDeviceDialog(HWND hDlg) {
  LayoutDialog(hDlg, kDeviceLayout, sizeof kDeviceLayout / sizeof kDeviceLayout[0], kDeviceSpacing);
  RECT client;
  GetClientRect(hDlg, &client);
  int inner = client.right - 16;
  // The 15 pixels hold the handheld's scroll bar; a wider one here (and the
  // list's border) take the difference too, so that no row needs scrolling
  // sideways.
  int extra = GetSystemMetrics(SM_CXVSCROLL) - kHandheldScrollBar + 2 * GetSystemMetrics(SM_CXBORDER);
  HWND list = GetDlgItem(hDlg, IDC_DEV_LIST);
  ListView_SetColumnWidth(list, 0, inner / 2);
  ListView_SetColumnWidth(list, 1, inner - inner / 2 - 15 - (extra > 0 ? extra : 0));
}

INT_PTR CALLBACK DeviceDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  DeviceDialogState *st = State(hDlg);
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
      OnInit(hDlg);
      return TRUE;
    case WM_SIZE:
      if (st && st->bReady) LayoutDeviceDialog(hDlg);
      return TRUE;
    case WM_SETTINGCHANGE:
      SHHandleWMSettingChange(hDlg, wParam, lParam, &MainWnd.sai);
      return TRUE;
    case WM_MEASUREITEM: {
      MEASUREITEMSTRUCT *mi = (MEASUREITEMSTRUCT *)lParam;
      if (mi->CtlID != IDC_DEV_LIST) break;
      mi->itemHeight = kDeviceRowHeight;
      SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, TRUE);
      return TRUE;
    }
    case WM_DRAWITEM:
      if (wParam != IDC_DEV_LIST) break;
      DrawDeviceRow(hDlg, (const DRAWITEMSTRUCT *)lParam);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          OnOk(hDlg);
          return TRUE;
        case IDCANCEL:
          EndDialog(hDlg, 2);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

int DeviceDialog(HWND owner, int action) {
  DeviceDialogState st = {action, false};
  INT_PTR r = DialogBoxParamW(MainWnd.hInst, MAKEINTRESOURCEW(IDD_DEVICES), owner, DeviceDlgProc, (LPARAM)&st);
  return r == 1 ? 1 : 2;
}

bool PlaceDatabase(int action) {
  if (DeviceDialog(MainWnd.hWnd, action) != 1 || DeviceTable.iChosen < 0) return false;
  WideString target = DeviceDatabaseFolder(DeviceTable.Entries[DeviceTable.iChosen], FileLocations.szHomeFolder);
  RedrawWindow(MainWnd.hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  if (!RunPlacement(&WorkDb, action, target)) return false;
  FileLocations.szDbFolder = CurrentDbFolder;
  if (action == PLACE_OPEN) {
    ScheduleReminders(&WorkDb);
    FillItemsList(kRootFolderID);
  }
  return true;
}

void OnPlaceDatabase(HWND, UINT id, UINT, HWND) {
  if (DatabaseBusy) return;
  int action = id == IDM_DB_MOVE ? PLACE_MOVE : id == IDM_DB_COPY ? PLACE_COPY : PLACE_OPEN;
  // Moving and copying take the open database's files.
  if (action != PLACE_OPEN && !IsDatabaseOpen(&WorkDb)) return;
  PlaceDatabase(action);
}
