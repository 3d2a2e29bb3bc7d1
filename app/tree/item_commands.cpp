// The item tree in the main window (see item_commands.h). The operations
// themselves are the portable item_ops.h; the handlers here collect the
// rows, call them and show the result in the list.
#include "app/tree/item_commands.h"

#include <commctrl.h>

#include "app/editor/note_editor.h"
#include "app/editor/password_dialog.h"
#include "app/events/events_ui.h"
#include "app/events/scheduler.h"
#include "app/search/history_model.h"
#include "store/busy_state.h"
#include "app/shell/file_locations.h"
#include "app/shell/shell_state.h"
#include "app/tree/item_list.h"
#include "app/tree/item_ops.h"
#include "app/tree/preview_pane.h"
#include "platform/report.h"
#include "res/resource.h"

namespace {

// The tree's commands need the database and no long operation running.
bool TreeReady() { return !DatabaseBusy && Tree.pDb && IsDatabaseOpen(Tree.pDb); }

// Commands that act in the current folder first make sure it is still
// there: when another program or an earlier operation removed it, this is
// said once and the nearest folder that exists is shown, before any
// question or dialog of the command.
bool CurrentFolderGone() {
  if (CurrentFolderExists(&Tree)) return false;
  ShowExistingFolder();
  return true;
}

// The rows of the main list as the operations see them.
ListRows MainRows() {
  ListRows rows;
  GetListRows(&MainList, &rows);
  return rows;
}

bool AnySelected() { return MainList.hList && ListView_GetSelectedCount(MainList.hList) > 0; }

// An operation was refused for an item: its folder opens (unless current)
// and the item is selected.
void ShowRefused(uint32_t id) {
  ListTarget target{};
  if (id && ShowRefusedItem(&Tree, id, &target)) ShowListTarget(target);
}

// The Unicode text of the system clipboard.
ClipboardText FetchClipboardText(HWND owner) {
  ClipboardText clip;
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) {
    clip.iStatus = CLIPTEXT_NONE;
    return clip;
  }
  if (!OpenClipboard(owner)) {
    clip.iStatus = CLIPTEXT_CANNOT_OPEN;
    return clip;
  }
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  const wchar_t *text = data ? (const wchar_t *)GlobalLock(data) : nullptr;
  if (!text) {
    clip.iStatus = CLIPTEXT_CANNOT_GET;
  } else {
    // The text ends at its terminator, within the block.
    size_t cap = GlobalSize(data) / sizeof(wchar_t);
    clip.szText.assign(text, wcsnlen(text, cap));
    clip.iStatus = CLIPTEXT_OK;
    GlobalUnlock(data);
  }
  CloseClipboard();
  return clip;
}

// A new item of the main list read back from its record.
void AddRecordToList(uint32_t id) {
  ItemSummary summary;
  if (!ReadItemSummary(Tree.pDb, id, &summary)) return;
  ItemSummary *item = AddItem(&MainList, true);
  if (!item) return;
  ItemSummary *next = item->next, *prev = item->prev;
  *item = summary;
  item->next = next;
  item->prev = prev;
}

// After a change of the current folder's content: the folder again, with
// `select` selected (nothing when 0).
void RefillAndSelect(uint32_t select) {
  FillItemsList(Tree.dwCurFolder);
  DeselectAll(&MainList);
  if (select) SelectItem(&MainList, select, true);
}

INT_PTR CALLBACK DeleteDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dlg, DWLP_USER, lParam);
      CheckDlgButton(dlg, IDC_DELETE_TO_BASKET, BST_UNCHECKED);
      // Centred on the main window.
      HWND owner = GetWindow(dlg, GW_OWNER);
      RECT o, d;
      GetWindowRect(owner ? owner : GetDesktopWindow(), &o);
      GetWindowRect(dlg, &d);
      int w = d.right - d.left, h = d.bottom - d.top;
      SetWindowPos(dlg, nullptr, o.left + (o.right - o.left - w) / 2, o.top + (o.bottom - o.top - h) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK: {
          bool *move = (bool *)GetWindowLongPtrW(dlg, DWLP_USER);
          if (move) *move = IsDlgButtonChecked(dlg, IDC_DELETE_TO_BASKET) == BST_CHECKED;
          EndDialog(dlg, IDOK);
          return TRUE;
        }
        case IDCANCEL:
          EndDialog(dlg, IDCANCEL);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

// The sync processing's view of the list.
void SyncGetCurrent(void *, uint32_t *pFolder, uint32_t *pItem) {
  *pFolder = Tree.dwCurFolder;
  *pItem = MainList.dwCurID;
}
void SyncShowFolder(void *, uint32_t folder) { FillItemsList(folder); }
void SyncSelectItem(void *, uint32_t item) { SelectItem(&MainList, item, true); }
void SyncUpdateBasketIcon(void *) { UpdateBasketIconInList(); }

}  // namespace

INT_PTR DeleteDialog(HWND owner, bool *pMoveToBasket) {
  *pMoveToBasket = false;
  return DialogBoxParamW(MainWnd.hInst, MAKEINTRESOURCEW(IDD_DELETE), owner, DeleteDlgProc, (LPARAM)pMoveToBasket);
}

// ---------------------------------------------------------------------------
// Start-up and shutdown

void ResetItemTreeGlobals() {
  ItemClip.Items.clear();
  ItemClip.bCut = false;
  ListSuppress = false;
  ClearRecord(&CurNoteInfo);
}

bool CreateItemTreeWindows(HWND hMain) {
  bool ok = CreateMainList(hMain);
  return CreatePanes(hMain) && ok;
}

void ResetItemTreeState(NoteDatabase *db) {
  InitItemTree(&Tree, db);
  MainList.iFocused = -1;
  MainList.dwCurID = 0;
  EmptyItemChain(&MainList.Chain);
  MainList.iSortKind = LIST_KIND_POSITION;
  MainList.bDescending = false;
  // (The search, calendar, reminders and history lists take the menu of
  //  the other lists here, as their modules create them.)
}

void OpenItemTreeAtStart(HWND hMain) {
  LoadHistory(&History, FileLocations.szHistoryFile.c_str());
  ScheduleReminders(Tree.pDb);  // events: before the last visited place
  ListTarget target{};
  OpenLastVisited(History, Tree.pDb, &target);
  ShowListTarget(target);
  if (MainList.hList) SetFocus(MainList.hList);
}

void InstallItemTreeSyncHooks(SyncHost *host) {
  host->Ui.ctx = nullptr;
  host->Ui.GetCurrent = SyncGetCurrent;
  host->Ui.ShowFolder = SyncShowFolder;
  host->Ui.SelectItem = SyncSelectItem;
  host->Ui.UpdateBasketIcon = SyncUpdateBasketIcon;
  host->Ui.RecalcReminders = [](void *) { RecalcReminders(); };  // events
}

void ShutDownItemTree() {
  EmptyList(&MainList);
  ReleaseItemList(&MainList);
  ItemClip.Items.clear();
  ItemClip.bCut = false;
  SaveHistory(History, FileLocations.szHistoryFile.c_str());
  History.Entries.clear();
}

void EnableItemTreeUi(bool bEnabled) {
  if (MainList.hList) EnableWindow(MainList.hList, bEnabled);
  if (Panes.hPreview) EnableWindow(Panes.hPreview, bEnabled);
}

bool ItemTreeHotKey(UINT vk) {
  if (!Tree.pDb || !IsDatabaseOpen(Tree.pDb)) return false;
  HWND focus = GetFocus();
  if (focus && focus == MainList.hList) {
    if (vk == VK_RIGHT) {
      if (Panes.hPreview) SetFocus(Panes.hPreview);
    } else {
      OnGoUp(MainWnd.hWnd, IDC_TB_UP, 0, nullptr);
    }
    return true;
  }
  if (focus && focus == Panes.hPreview) {
    if (MainList.hList) SetFocus(MainList.hList);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Commands

void OnGoUp(HWND, UINT, UINT, HWND) {
  if (!TreeReady()) return;
  ListTarget target{};
  if (GoUp(&Tree, &target)) ShowListTarget(target);
}

void OnFolderPathBox(HWND, UINT, UINT code, HWND control) {
  if (code != CBN_SELCHANGE || !TreeReady()) return;
  int index = (int)SendMessageW(control ? control : MainWnd.hFolderPath, CB_GETCURSEL, 0, 0);
  if (index < 0 || index >= (int)Tree.Path.dwCount) return;
  FillItemsList(Tree.Path.Entries[index].dwID);
}

void OnNewItem(HWND hwnd, UINT id, UINT, HWND) {
  if (!TreeReady() || !Tree.dwCurFolder || CurrentFolderGone()) return;
  int mode = id == IDC_NEW_FOLDER ? ADD_FOLDER : id == IDC_NEW_NOTE_CLIPBOARD ? ADD_NOTE_FROM_CLIPBOARD : ADD_NOTE;
  ClipboardText clip;
  if (mode == ADD_NOTE_FROM_CLIPBOARD) clip = FetchClipboardText(hwnd);
  DeselectAll(&MainList);
  uint32_t newID = AddNote(&Tree, mode, &clip);
  if (!newID) return;
  AddRecordToList(newID);
  SortItems(&MainList, MainList.iSortKind, MainList.bDescending);
  RepaintList(&MainList);
  SelectItem(&MainList, newID, true);
  // A new note or folder opens in the editor with its placeholder text
  // selected, so that typing replaces it.
  if (mode != ADD_NOTE_FROM_CLIPBOARD) EditCurrentItem(hwnd, true);
}

void EditCurrentItem(HWND owner, bool bSelectAll) {
  uint32_t id = MainList.dwCurID;
  if (!id) return;
  DeselectAll(&MainList);
  EditorState.bSelectAllOnOpen = bSelectAll;
  if (EditNoteDialog(owner, id) == 1) {
    if (MainList.iSortKind == LIST_KIND_TITLE || MainList.iSortKind == LIST_KIND_DATE)
      SortItems(&MainList, MainList.iSortKind, MainList.bDescending);
    RepaintList(&MainList);
    CurNoteInfo.dwID = 0;  // loaded again below
  }
  // Not used when the note could not be loaded; the next editor must not
  // inherit it.
  EditorState.bSelectAllOnOpen = false;
  if (MainList.dwCurID) SelectItem(&MainList, MainList.dwCurID, true);
}

void OnEnter(HWND, UINT, UINT, HWND) {
  if (!TreeReady()) return;
  if (CurNoteInfo.dwID && CurNoteInfo.bFolder) FillItemsList(CurNoteInfo.dwID);
}

void OnCutCopy(HWND, UINT id, UINT, HWND) {
  if (!TreeReady()) return;
  CopySelectedItems(MainRows(), id == IDM_CUT, &ItemClip);
}

void OnPaste(HWND, UINT, UINT, HWND) {
  if (!TreeReady() || CurrentFolderGone()) return;
  ItemOpResult res;
  bool ok = PasteClipboard(&Tree, &ItemClip, &res);
  if (ok)
    RefillAndSelect(res.dwSelectID);
  else if (res.dwRefusedID)
    ShowRefused(res.dwRefusedID);
}

void OnDelete(HWND hwnd, UINT, UINT, HWND) {
  if (!TreeReady() || !AnySelected() || CurrentFolderGone()) return;
  bool moveToBasket = false;
  if (!CurrentFolderInBasket(&Tree) && DeleteDialog(hwnd, &moveToBasket) != IDOK) return;
  RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  ItemOpResult res;
  bool ok = DeleteSelection(&Tree, MainRows(), moveToBasket, &res);
  if (res.bDeclined) return;  // "No" inside the basket: nothing happened
  FillItemsList(Tree.dwCurFolder);
  DeselectAll(&MainList);
  if (ok && res.dwSelectID) {
    SelectItem(&MainList, res.dwSelectID, true);
  } else if (ok) {
    MainList.iFocused = -1;
    MainList.dwCurID = 0;
    ClearPreview();
  }
  if (res.dwRefusedID) ShowRefused(res.dwRefusedID);
}

void OnMoveCutItems(HWND, UINT id, UINT, HWND) {
  if (!TreeReady() || CurrentFolderGone()) return;
  ListRows rows = MainRows();
  ItemOpResult res;
  if (!MoveCutItems(&Tree, &rows, &ItemClip, id == IDM_MOVE_ABOVE, &res)) {
    RepaintList(&MainList);  // whatever was renumbered shows its new place after a sort
    return;
  }
  SortItems(&MainList, LIST_KIND_POSITION, false);
  RepaintList(&MainList);
  RepaintHeader(&MainList);
  DeselectAll(&MainList);
  SelectItem(&MainList, res.dwSelectID, true);
}

void OnToggleFlag(HWND, UINT id, UINT, HWND) {
  if (!TreeReady() || CurrentFolderGone()) return;
  int row = -1;
  for (int r = 0; r < kAttributeRows; r++)
    if (AttributeTable[r].dwCommand == id) row = r;
  if (row < 0) return;
  ListRows rows = MainRows();
  switch (ToggleAttribute(&Tree, &rows, row, &CurNoteInfo)) {
    case TOGGLE_DONE:
      RepaintList(&MainList);
      break;
    case TOGGLE_ENCRYPTION: {
      uint32_t id = CurNoteInfo.dwID, attrs = 0;
      if (ToggleNoteEncryption(id, &attrs)) {
        if (ItemSummary *item = FindItem(&MainList, id)) {
          item->dwAttributes = attrs;
          item->wSyncState = CurNoteInfo.wSyncState;
        }
        RepaintList(&MainList);
      }
      break;
    }
    case TOGGLE_EVENT: {
      // The event dialog (events) writes the record; the row and the
      // preview with its event panel follow.
      uint32_t id = CurNoteInfo.dwID;
      if (EventDialog(MainWnd.hWnd, id) == 1) {
        if (ItemSummary *item = FindItem(&MainList, id)) {
          item->dwAttributes = CurNoteInfo.dwAttributes;
          item->wSyncState = CurNoteInfo.wSyncState;
        }
        if (MainList.dwCurID == id) LoadCurrentNoteToPreview();
        RepaintList(&MainList);
      }
      break;
    }
    default:
      break;
  }
}
