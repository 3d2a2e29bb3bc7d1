// The item model: the rules of the tree of folders and notes that the rest
// of the program relies on. Exports ItemSummary (the copy of an item that
// lists, the navigation path and the item clipboard hold), the attribute
// table, the state block of the tree the main window works in (ItemTree:
// database, current folder, navigation path), CurNoteInfo, and the
// operations on them: IsInsideFolder, the navigation path (the data half of
// FillTopCombo), GoUp's target, RememberSelection, AppendPosition,
// UpdateBasketIcon and reading summaries. Portable: the list and the path
// box of the main window read and fill these blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "store/notedb.h"

// The in-memory summary of one item.
struct ItemSummary {
  ItemSummary *next, *prev;  // chain links of the owning list (none in copies)
  uint32_t dwID;
  uint32_t dwParentID;
  uint8_t bFolder;
  WideChar szTitle[kTitleChars];
  double dtCreated, dtModified;
  int32_t dwPosition;        // sibling position, compared signed
  uint32_t dwAttributes;
  uint16_t wSyncState;
  double dtEventDate, dtEventStart, dtEventEnd, dtRemindTime;  // reminders and calendar lists only
  uint32_t dwTitleFont;
  uint32_t dwIcon;
};

// Copies the summary fields of a record (the event fields too).
void SummaryFromRecord(const ItemRecord &rec, ItemSummary *out);

// ---------------------------------------------------------------------------
// Attributes

// One row of the attribute table: the bits of the row, its command and the
// pixel columns of its picture in the attribute strip (bitmap IDB_ATTRIBUTES).
struct AttributeRow {
  uint32_t dwMask;
  uint32_t dwCommand;  // 0 for the reminder, which has no command
  int iSpriteFrom, iSpriteTo;
};
enum { ATTR_ROW_ANCHOR, ATTR_ROW_SECURITY, ATTR_ROW_RED, ATTR_ROW_YELLOW, ATTR_ROW_GREEN, ATTR_ROW_EVENT,
       ATTR_ROW_REMINDER, kAttributeRows };
extern const AttributeRow AttributeTable[kAttributeRows];
// True when every bit of the row's mask is set in attrs.
bool HasAttributeRow(uint32_t attrs, int row);

// ---------------------------------------------------------------------------
// The tree the user works in

constexpr int kMaxPathEntries = 10;

// Navigation path: the folders from the outermost shown (the root while the
// current folder is at most nine levels deep) to the current folder. Only
// dwID, dwParentID and szTitle of the entries are filled.
struct NavigationPath {
  uint32_t dwCount;
  ItemSummary Entries[kMaxPathEntries];
};

struct ItemTree {
  NoteDatabase *pDb;      // the open working database
  uint32_t dwCurFolder;   // the folder the item list shows; 0 before the first
  NavigationPath Path;
};
// The main window's tree.
extern ItemTree Tree;
// The item whose note was last loaded into the preview or the editor; its
// dwID is 0 when none.
extern ItemRecord CurNoteInfo;

// Sets up a tree over db with no current folder.
void InitItemTree(ItemTree *t, NoteDatabase *db);

// What a list should show after an operation: open dwFolder (unless it is
// already the current folder) and select dwSelectID.
struct ListTarget {
  uint32_t dwFolder;
  uint32_t dwSelectID;
};

// What an item list shows, as the operations see it: its items in row order,
// which rows are selected, and the focused row. The items belong to the
// list; operations that change an item's attributes or position update these
// copies as well, so that the list only has to repaint.
struct ListRows {
  std::vector<ItemSummary *> Items;  // row k's item (nullptr when the row has none)
  std::vector<uint8_t> Selected;     // nonzero when row k is selected
  int iFocused = -1;                 // -1 when no row has the focus
};

// ---------------------------------------------------------------------------
// Reading items

// Positions index 0 on id and reads the record: every field but the body, or
// with it (the caller frees pcNoteBuf). False when the id is not there.
bool LookUpItem(NoteDatabase *db, uint32_t id, ItemRecord *rec, bool bWithBody = false);
bool ReadItemSummary(NoteDatabase *db, uint32_t id, ItemSummary *out);
// The children of folder in the order of the by-parent index.
bool ListChildIDs(NoteDatabase *db, uint32_t folder, std::vector<uint32_t> *out);
// Their summaries in the same order; false when a child cannot be read.
bool ReadFolderItems(NoteDatabase *db, uint32_t folder, std::vector<ItemSummary> *out);

// ---------------------------------------------------------------------------
// Rules of the tree

// True when includeSelf and id is folder, or when folder is an ancestor of
// id. A missing item or a broken chain of folders gives false.
bool IsInsideFolder(NoteDatabase *db, uint32_t id, uint32_t folder, bool includeSelf);

// Rebuilds t->Path from the current folder (nothing when it is 0): at most
// the ten innermost folders, up to the root. A missing ancestor is reported
// ("FillTopCombo: cannot find record %d") and the path starts below it.
void BuildNavigationPath(ItemTree *t);
// Makes folder the current folder and rebuilds the path.
void SetCurrentFolder(ItemTree *t, uint32_t folder);
// The ids of the path, outermost first.
std::vector<uint32_t> NavigationPathIds(const ItemTree *t);
// MarkAncestorsChanged over the path from the current folder up.
void MarkPathChanged(ItemTree *t);

// The Up button: false when the current folder is the root, none, or not on
// the path; otherwise the parent to open with the current folder selected.
bool GoUp(const ItemTree *t, ListTarget *out);

// ---------------------------------------------------------------------------
// Folders that went away
//
// Another program on the same files (the desktop companion's library, vrdb)
// or an earlier operation (a synchronisation's delete, the user's own
// delete) may remove or move a folder the list still knows: the navigation
// path, the rows and the loaded item keep its id. Nothing is opened in such
// a folder or written into it.

// True when id is a folder of the database now.
bool FolderExists(NoteDatabase *db, uint32_t id);
// Reports "Folder '%s' no longer exists!" with the title the list knew
// ("The folder no longer exists!" when it knew none).
void ReportFolderGone(const WideChar *title);
// folder when it exists; otherwise the nearest folder above it on the
// navigation path that exists (from the current folder up when folder is
// not on the path), else the root.
uint32_t ExistingFolderFor(const ItemTree *t, uint32_t folder);
// True when the current folder exists (or there is none yet); otherwise
// reports it gone with its title from the path and returns false.
bool CurrentFolderExists(const ItemTree *t);

// Stores id as the current folder's dwLastSelID (that field only, no partner
// marking). Failures are ignored.
void RememberSelection(ItemTree *t, uint32_t id);

// The position for an item appended to folder: the highest position among
// its children + 100, or 0 when it has none.
int32_t AppendPosition(NoteDatabase *db, uint32_t folder);

// Sets the basket's dwIcon from its content (2 holding items, 3 empty),
// writing only that field. Returns the icon, or 0 when the basket could not
// be read (ignored by the callers, as a failed write is).
uint32_t UpdateBasketIcon(NoteDatabase *db);
