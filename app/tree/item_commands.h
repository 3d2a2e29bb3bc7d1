// The item tree in the main window: its steps of the start-up and shutdown
// sequences, the handlers of its commands (the command table in
// app/shell/commands.cpp names them), the delete dialog (3002) and the
// user interface's part of a synchronisation (SyncUiHooks).
#pragma once

#include <windows.h>

#include "sync/device_sync.h"

// ---------------------------------------------------------------------------
// Start-up and shutdown

// Creation step 2 and 16: the item clipboard empty, the suppress and cut
// flags cleared.
void ResetItemTreeGlobals();
// Step 17: the item list, the preview pane and the splitter. False when a
// window cannot be made.
bool CreateItemTreeWindows(HWND hMain);
// Step 18: no current folder, no focused row, no current item, sorted by
// position ascending; the tree works on the working database.
void ResetItemTreeState(NoteDatabase *db);
// Step 21, after the database opened: the history, the last visited place,
// the keyboard focus on the item list.
void OpenItemTreeAtStart(HWND hMain);
// The sync processing's hooks into the list (show a folder, select an
// item, the basket's icon).
void InstallItemTreeSyncHooks(SyncHost *host);
// Shutdown steps 3 and 4: the list and the item clipboard emptied, the
// history saved and emptied.
void ShutDownItemTree();
// The item list and the preview follow the database's availability.
void EnableItemTreeUi(bool bEnabled);
// The Right and Left hot keys while the list or the preview has the focus:
// true when taken.
bool ItemTreeHotKey(UINT vk);

// ---------------------------------------------------------------------------
// Commands (handlers of the command table)

void OnGoUp(HWND hwnd, UINT id, UINT code, HWND control);            // 1020
void OnFolderPathBox(HWND hwnd, UINT id, UINT code, HWND control);   // 1010
void OnNewItem(HWND hwnd, UINT id, UINT code, HWND control);         // 1030, 1035, 1040
void OnEnter(HWND hwnd, UINT id, UINT code, HWND control);           // 5049
void OnCutCopy(HWND hwnd, UINT id, UINT code, HWND control);         // 5046, 5045
void OnPaste(HWND hwnd, UINT id, UINT code, HWND control);           // 5054
void OnDelete(HWND hwnd, UINT id, UINT code, HWND control);          // 5047
void OnMoveCutItems(HWND hwnd, UINT id, UINT code, HWND control);    // 5052, 5053
void OnToggleFlag(HWND hwnd, UINT id, UINT code, HWND control);      // 5043, 5057, 5056, 5060, 5050, 5042

// Opens the note editor on the list's current item, the rows deselected
// meanwhile (bSelectAll: the editor starts with the whole text selected, for
// an item just made). After a save the list sorts again when titles or dates
// order it, and the note is loaded again when next shown; the current item
// is selected again in any case.
void EditCurrentItem(HWND owner, bool bSelectAll);

// The delete dialog (3002): "Delete selected item(s) ?" with "Move to
// Basket" (clear at first). Returns IDOK or IDCANCEL; *pMoveToBasket is the
// check box's state on OK.
INT_PTR DeleteDialog(HWND owner, bool *pMoveToBasket);
