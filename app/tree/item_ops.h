// Item operations: creating notes and folders, the item clipboard (cut,
// copy, paste), moving into the basket and deleting for good, reordering cut
// items above or below a row, and toggling attributes. Each operation writes
// records through the record store and keeps the partner change states:
//
//   add note or folder       the new record New; ancestors marked
//   toggle attribute         MarkItemChanged on each item written; ancestors
//   reorder above/below      MarkItemChanged on each renumbered item; ancestors
//   cut and paste            every moved item (contents too) gets a new id
//                            and becomes New; ancestors after the paste
//   move into the basket     as a move, without marking ancestors
//   copy and paste           every copy a new New record; ancestors
//   delete for good          records removed
//
// The item list calls these with its rows (ListRows) and the tree
// (ItemTree); it gets back the ids to select (ItemOpResult) and the item
// an operation was refused for, which it shows with ShowRefusedItem.
// Questions go through AskQuestion, long work through the progress hooks,
// and the user's Cancel keeps what was done. Folder contents are walked with
// a growing stack, so nesting has no depth limit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/tree/item_model.h"

// Actions of CountItemsForClipAction.
enum ClipAction { CLIP_MOVE = 0, CLIP_DELETE = 1, CLIP_COPY = 2, CLIP_COUNT = 3 };

// One item of a move, copy or delete.
struct ClipEntry {
  uint32_t dwID;
  uint32_t dwNewID;        // 0 until assigned
  uint32_t dwParentID;     // the item's folder
  uint32_t dwNewParentID;  // the folder it will be in; 0 until assigned
  uint8_t bFolder;
  uint32_t dwDepth;        // 0 for a selected item, 1 + its folder's depth inside a selected folder
                           // (32 bits: folders may nest deeper than a byte counts)
};

// The program's own item clipboard: copies of the cut or copied items (only
// dwID, dwParentID, bFolder and szTitle), in row order. Pasting reads the
// items from the database again.
struct ItemClipboard {
  std::vector<ItemSummary> Items;
  bool bCut = false;  // true after Cut, false after Copy
};
extern ItemClipboard ItemClip;

struct ItemOpResult {
  uint32_t dwSelectID = 0;   // select this item after refilling the current folder (0: none)
  uint32_t dwRefusedID = 0;  // the operation was refused for this item: ShowRefusedItem
  bool bDeclined = false;    // the user answered No to the operation's own question
};

// ---------------------------------------------------------------------------
// New notes and folders

enum { ADD_NOTE = 0, ADD_NOTE_FROM_CLIPBOARD = 1, ADD_FOLDER = 2 };

// What the system clipboard offered for a note from the clipboard; the
// window side fetches it.
enum { CLIPTEXT_OK, CLIPTEXT_NONE, CLIPTEXT_CANNOT_OPEN, CLIPTEXT_CANNOT_GET };
struct ClipboardText {
  int iStatus = CLIPTEXT_NONE;
  WideString szText;  // the Unicode text up to its terminator
};

// The longest body a note from the clipboard gets, its NUL included.
constexpr uint32_t kClipNoteMaxBytes = 65000;

// Adds a note ("???"), a note from the clipboard text (mode 1; clip is
// required) or a folder ("New Folder") to the current folder at the append
// position, New for both partners, and marks the ancestors. Returns the new
// id, or 0 after "AddNote failed: cannot add note!" or, when the current
// folder no longer exists, "Folder '%s' no longer exists!". The window side then
// selects it and, for modes 0 and 2, opens the editor.
uint32_t AddNote(ItemTree *t, int mode, const ClipboardText *clip);
// Writes one new item into the current folder as AddNote does, with the given
// title and 8-bit body (without its NUL). Returns the new id or 0.
uint32_t WriteNewItem(ItemTree *t, bool bFolder, const WideChar *title, const std::string &body);
// The title and 8-bit body of a note from clipboard text: leading control
// characters skipped, the body cut to 64999 bytes ("The note has been
// truncated to %s!") and its line breaks normalised. Reports the clipboard's
// failures. False when the text yields nothing.
bool ClipboardNoteText(const ClipboardText &clip, WideChar *title, std::string *body);

// ---------------------------------------------------------------------------
// Clipboard, move, copy, delete

// Fills the clipboard from the selected rows ("CopySelectedItems: Cannot
// find item!" for a row without an item).
bool CopySelectedItems(const ListRows &rows, bool bCut, ItemClipboard *clip);
// Pastes the clipboard into the current folder: a move after Cut, a copy
// after Copy. "No notes to paste!" when empty; "Cannot cut and paste notes to
// the same folder!" when cut items come from the current folder; "Folder
// '%s' no longer exists!" when the current folder went away. Items that
// no longer exist are left out; when none exists nothing happens. On
// success the cut flag is cleared and the ancestors are marked.
bool PasteClipboard(ItemTree *t, ItemClipboard *clip, ItemOpResult *res);

// True when the current folder is the basket or inside it: deleting there
// asks its own question and deletes for good; elsewhere the window asks
// first whether to move into the basket.
bool CurrentFolderInBasket(const ItemTree *t);
// Deletes the selected rows: inside the basket after "Delete selected
// item(s) from the Basket?" for good; elsewhere into the basket when
// bMoveToBasket, else for good. On success res->dwSelectID is the row before
// the selection, else the row after it, else 0.
bool DeleteSelection(ItemTree *t, const ListRows &rows, bool bMoveToBasket, ItemOpResult *res);

// An entry (depth 0) for each selected row in row order, and the ids of the
// rows before the first and after the last selected row (0 when none).
void CollectSelection(const ListRows &rows, std::vector<ClipEntry> *entries, uint32_t *pBeforeID, uint32_t *pAfterID);

// Counts the entries and everything inside the folders among them, checks
// the action (anchors and system items for move and delete, a folder moved
// or copied into itself) and, for move and copy, lists the entries in
// pre-order, for delete in post-order (contents before their folder).
// Returns the total, or -1 when refused (*pRefusedID names the item to show)
// or when an entry is missing ("CountItemsForClipAction: cannot find record
// %X !"). CLIP_COUNT only counts: no checks, no output.
int64_t CountItemsForClipAction(NoteDatabase *db, uint32_t target, int action, const std::vector<ClipEntry> &entries,
                                std::vector<ClipEntry> *out, uint32_t *pRefusedID);
// The checks of one item for a move or a delete: 0, or the item's id when
// refused (anchored: refused for delete, asked for move; system items).
uint32_t CheckItemForAction(const ItemRecord &item, int action, bool bCheckAnchor);

// Moves the entries with their contents into target: new ids (changed in
// place by the store's WriteRecordNewID), New states, the selected items
// appended at target's end. Returns the first entry's new id, or 0
// ("MoveItems: cannot write record!" when an id cannot be changed).
uint32_t MoveItems(NoteDatabase *db, uint32_t target, const std::vector<ClipEntry> &entries, uint32_t *pRefusedID);
// Copies the entries with their contents into target as new New records
// (progress "Pasting notes", Cancel keeps the copies made). Returns the first
// copy's id, or 0 when nothing was copied.
uint32_t PasteItems(NoteDatabase *db, uint32_t target, const std::vector<ClipEntry> &entries, uint32_t *pRefusedID);
// Deletes the entries with their contents for good (progress "Deleting
// notes", Cancel keeps what was deleted).
bool DeleteItems(NoteDatabase *db, const std::vector<ClipEntry> &entries, uint32_t *pRefusedID);

// Where a refused item is: its folder (open it unless current) and the item.
bool ShowRefusedItem(const ItemTree *t, uint32_t id, ListTarget *out);

// ---------------------------------------------------------------------------
// Reorder and attributes

// True when "Above selected" and "Below selected" apply (the list must also
// be sorted by position): cut items that came from the current folder.
bool CanMoveCutItems(const ItemTree *t, const ItemClipboard *clip);
// Renumbers the current folder (rows in row order) 0, 100, ...: the rows up to
// the boundary (the row above the focused one for bAbove, else the focused
// one) that are not cut, then the cut rows, then the rest. Updates the row
// items' positions; res->dwSelectID is the last cut item. Refuses with
// "Folder '%s' no longer exists!" when the current folder went away.
bool MoveCutItems(ItemTree *t, ListRows *rows, ItemClipboard *clip, bool bAbove, ItemOpResult *res);

// The attribute state of the selection.
constexpr uint32_t kMixedValue = 0xFFFFFFFF;  // the selected items differ
struct SelectionAttributes {
  uint32_t dwCount;                  // selected rows
  bool abAll[ATTR_ROW_REMINDER];     // rows 0..5 that every selected item has
  uint32_t dwIcon;                   // common values, or kMixedValue
  uint32_t dwTitleColor;
  uint32_t dwTitleStyle;
  uint32_t dwFirstID;                // the first selected item (the focused one when one row is selected)
  uint16_t wFirstSyncState;
};
void ComputeSelectionAttributes(const ListRows &rows, SelectionAttributes *out);

enum ToggleResult {
  TOGGLE_NOTHING = 0,    // nothing selected, refused, or the item is gone
  TOGGLE_DONE,           // written; repaint the list
  TOGGLE_ENCRYPTION,     // row 1: CurNoteInfo is set; encrypt or decrypt the note
  TOGGLE_EVENT,          // row 5: CurNoteInfo is set; open the event dialog
};
// Toggles attribute row 0..5 on the selection. With several rows selected
// (rows 0, 2, 3, 4) the attribute is removed from all when all have it,
// otherwise added to all. With one, the focused item's id, attributes and
// state go into noteInfo first; rows 1 and 5 return for their dialogs.
int ToggleAttribute(ItemTree *t, ListRows *rows, int row, ItemRecord *noteInfo);
