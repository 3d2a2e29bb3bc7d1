// The item list view: one owner-drawn report list of items (ItemList), the
// main window's instance (MainList) and the operations every list shares:
// filling and emptying, sorting, selecting, the column layout, row and
// header drawing, the notification handler, the context menu's enabling and
// the folder path of the current item. The search, calendar, reminders and
// history dialogs each keep an ItemList of their own over a list control of
// their template (SetUpItemList), forward its WM_DRAWITEM and WM_NOTIFY to
// ItemListDrawItem and ItemListNotify, and differ only in the flags.
//
// FillItemsList opens a folder in MainList: the rows, the navigation path
// and the folder path box, the visit, the remembered selection.
#pragma once

#include <windows.h>

#include "app/tree/item_list_model.h"

struct ItemList {
  HWND hList;             // the report list control
  HWND hHeader;           // its header
  HMENU hMenu;            // context menu: "ListView" for MainList, "OtherList" for the others
  int iControlID;         // 1000 for MainList
  ItemChain Chain;        // items in the order added; order nodes bound to the rows
  int iFocused;           // focused row, -1 when none
  uint32_t dwCurID;       // the item of the focused row, 0 when none
  ListColumn Columns[kListColumnCount];
  int nColumns;
  int iSortKind;          // ListKind of the current order
  bool bDescending;       // direction of every kind but 4
  bool bMainList;         // focus changes drive the preview; activation opens folders
  bool bReversePositions; // direction of kind 4 (the history list)
  bool bResizable;        // header width changes are taken (off while the list lays out)
  bool bHeaderSorting;    // a header tap sorts
  bool bVirtual;          // the control keeps no rows of its own (LVS_OWNERDATA): only a count
  int iListWidth;         // width of the row backgrounds
  WNDPROC pfnPrevProc;    // the control's own procedure (the list is subclassed)
  // ---- Events: the text of a column kind the item tree does not draw
  // (the event time and the time left of the reminders and calendar lists).
  WideString (*pfnCellText)(const ItemSummary &item, int kind);
  // ---- end of events
};
extern ItemList MainList;
// Set while the program itself changes rows, selection or sorting.
extern bool ListSuppress;

constexpr int kListRowHeight = 18;

// The state of a list before its window exists: no window, empty chains, no
// focused row, five columns with the width limits 22..1000, resizable and
// header sorting on, main list and reverse positions off.
void InitItemList(ItemList *l);

// Takes over a report list control: owner-drawn header items, the columns
// (titles and kinds; glyph codes follow from the kinds), full-row selection,
// the subclassing for header taps and width changes. `hMenu` is the context
// menu. Returns false when a column cannot be inserted. A control with the
// LVS_OWNERDATA style holds only a row count (the result list, whose tens of
// thousands of rows would each cost the control an allocation); row k is
// still the item of order node k.
struct ListColumnSpec {
  const WideChar *szTitle;
  int iKind;
};
bool SetUpItemList(ItemList *l, HWND hList, HMENU hMenu, const ListColumnSpec *cols, int count);
// Creates MainList's control (1000) in the main window with the five
// columns "Icon", "Title", "Attr", "Date", "Z", sorted by position. False
// when the control cannot be created.
bool CreateMainList(HWND hMain);
// Releases the items and forgets the windows (the control dies with its parent).
void ReleaseItemList(ItemList *l);

// ---------------------------------------------------------------------------
// Items and rows

// A new item appended to the chains; with bInsertRow, a row at the end
// bound to its node ("AddItem failed: cannot insert list item" on failure).
// nullptr when memory runs out (reported).
ItemSummary *AddItem(ItemList *l, bool bInsertRow);
// A virtual list's row count brought up to its items, for items added with
// bInsertRow false (many at once: one count instead of one per item).
void ShowAddedRows(ItemList *l);
// Removes the item and its row. False when the id is not in the list.
bool RemoveItem(ItemList *l, uint32_t id);
ItemSummary *FindItem(const ItemList *l, uint32_t id);
// The node of the row showing id and its row index (-1 when none).
OrderNode *FindRow(const ItemList *l, uint32_t id, int *pRow);
ItemSummary *ItemAtRow(const ItemList *l, int row);
// Frees every item and node and deletes every row; no focused row, no
// current item.
void EmptyList(ItemList *l);
// One row per order node, then SortItems with the list's kind and direction.
// False after "Error InsertItem, index = %d".
bool InsertAllRows(ItemList *l);
// Sorts the rows (see SortItemChain) and remembers the kind and direction.
void SortItems(ItemList *l, int kind, bool bDescending);
// Selects the row of id: with bExclusive every other row is deselected and
// the row becomes the focused one, in view; for MainList a row whose item is
// not the loaded note is loaded into the preview, recorded as a visit and
// remembered as the folder's selection. Returns the row, or -1 when id is 0
// or not in the list.
int SelectItem(ItemList *l, uint32_t id, bool bExclusive);
void DeselectAll(ItemList *l);
void RepaintList(ItemList *l);
void RepaintHeader(ItemList *l);
// The rows as the item operations see them: items, selection and focus.
void GetListRows(const ItemList *l, ListRows *out);
// Scrolls the focused row into view (timer 1072).
void ScrollFocusedIntoView(ItemList *l);

// Column widths for the size of `window` (its client area: the window
// without the frames a desktop adds), with the list's own width changes off
// meanwhile; reads back the header rectangles.
void LayoutColumns(ItemList *l, HWND window);
// Shows the folder path of the list's current item in `text` ("Deleted"
// when the item is gone; empty with no current item).
void ShowItemPath(ItemList *l, HWND text);

// ---------------------------------------------------------------------------
// Messages

// WM_NOTIFY from the list (only its own control id): the context menu on
// tap-and-hold, no label editing, activation, focus changes. Returns true
// when handled, with the answer in *pResult.
bool ItemListNotify(ItemList *l, HWND owner, const NMHDR *nm, LRESULT *pResult);
// WM_INITMENUPOPUP of the list's context menu: check marks and enabling.
void ItemListInitMenu(ItemList *l, HMENU menu);
// WM_DRAWITEM for a row of the list or an item of its header. True when drawn.
bool ItemListDrawItem(ItemList *l, const DRAWITEMSTRUCT *dis);

// ---------------------------------------------------------------------------
// The main list and the tree

// Opens folder in MainList: the preview is cleared and no note is loaded,
// the folder becomes the current folder (path and path box rebuilt), its
// children are listed and sorted, the visit is recorded (when it has
// children) and its remembered child is selected. Reports "FillItemsList
// error: cannot read item!" when a child cannot be read (no rows then). A
// folder that no longer exists is not opened: "Folder '%s' no longer
// exists!", and the nearest folder that exists is opened instead
// (ExistingFolderFor).
void FillItemsList(uint32_t folder);
// After an operation refused because the current folder went away (and
// said so): the nearest folder that exists is opened. Nothing happens while
// the current folder exists.
void ShowExistingFolder();
// Rebuilds the folder path box from the navigation path; selects the last entry.
void FillTopCombo();
// Opens target.dwFolder unless it is the current folder, then deselects all
// and selects target.dwSelectID (nothing when 0).
void ShowListTarget(const ListTarget &target);
// The basket's icon from its content, also in its row when the root is shown.
void UpdateBasketIconInList();

// The main list shows an item that a dialog's list (search, reminders,
// calendar, history) chose, read afresh from the database. With
// bOpenFolder a folder whose attribute word is 0 (in the history: a folder
// that was opened) opens itself; the root always does; every other item
// is selected in its folder. An item gone since it was listed opens the
// folder it was in, when that still exists; otherwise nothing happens.
void JumpToItem(const ItemSummary &item, bool bOpenFolder);
// The same for the item a list left current (none: nothing happens).
void JumpToListItem(const ItemList *l, bool bOpenFolders);
