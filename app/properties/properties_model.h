// The properties views, the portable half: what the item page shows for the
// current item or a multiple selection (its state, CountSubtree, the
// partner texts and where each text, separator and attribute picture goes
// for a window of W x H), and the database page's text (sizes, free space,
// counts, partners). The dialogs (properties_dialogs.cpp) paint and show
// these; `vrdb stat` and `vrdb info` print them.
#pragma once

#include <cstdint>
#include <vector>

#include "app/tree/item_model.h"
#include "store/notedb.h"
#include "sync/partner.h"

#define PROPERTIES_OPTIMIZE WSTR("Optimization recommended!")
// More free bytes than this recommend an optimisation.
constexpr uint64_t kOptimizeThreshold = 1000000;

// "P1: New" .. "P2: Children Changed": partner 1 or 2's text for the state
// byte of wSyncState; every value but 0, 1 and 3 reads "Sync".
WideString PartnerStateText(uint32_t partner, uint16_t wSyncState);

struct SubtreeCounts {
  uint32_t dwFolders;
  uint32_t dwNotes;
};
// Adds the folders and notes below `folder`, at every depth, to *counts
// (the folder itself is not counted). Reads only each child's folder flag,
// in the order of the by-parent index. A folder met twice (a damaged parent
// link) is counted but not entered again. False when a child cannot be
// read; the counts then hold what was counted.
bool CountSubtree(NoteDatabase *db, uint32_t folder, SubtreeCounts *counts);

// ---------------------------------------------------------------------------
// The item page

struct ItemPageState {
  ItemRecord Rec;                  // the current item without its body (single item)
  uint32_t dwSelected;             // selected items
  bool bMultiple;                  // more than one selected
  SubtreeCounts Counts;            // what the item (or the selected folders) hold
  bool abAllHave[kAttributeRows];  // multiple: the attribute rows every selected item has
  bool bReady;                     // the painted-once flag: the counts are ready
};

// The page's initialisation. `selected` are the selected items (ListRows of
// the item list); curID is the current item (MainList.dwCurID). Nothing is
// ready when curID is 0 or, for one item, its record cannot be read.
void PrepareItemPage(NoteDatabase *db, uint32_t curID, const std::vector<const ItemSummary *> &selected,
                     ItemPageState *st);
// The selected items of the list's rows.
std::vector<const ItemSummary *> SelectedItems(const ListRows &rows);

// What the page shows, from top to bottom, without places: the title line
// (the title, or "%d Selected Items"), then label and value pairs ("ID:",
// "Type:", "Contains:", "Created:", "Modified:"), the attribute pictures and
// the two partner texts.
struct ItemPageField {
  const WideChar *szLabel;
  WideString szValue;
};
struct ItemPageContent {
  WideString szTitle;
  std::vector<ItemPageField> Fields;  // in page order
  int aAttrRows[6];                   // the table row of each picture (5 or 6 last)
  bool abAttrSet[6];                  // the picture is drawn set (else dimmed)
  WideString szSync[2];               // partners 1 and 2 (empty for a multiple selection)
};
void ItemPageTexts(const ItemPageState &st, ItemPageContent *out);

// One thing painted on the page, in window coordinates.
enum ItemPageElementKind { PAGE_ICON, PAGE_TEXT, PAGE_SEPARATOR, PAGE_PICTURE };
struct ItemPageElement {
  int iKind;
  int left, top, right, bottom;  // text box, separator box, or the picture's top left
  WideString szText;             // PAGE_TEXT
  int iAttrRow;                  // PAGE_PICTURE: row of the attribute table
  bool bSet;                     // PAGE_PICTURE: the set picture (else the dimmed one)
};
// The metrics of the page: landscape when H < W.
struct ItemPageMetrics {
  int iValueColumn;  // values start this far right of the labels
  int iGap;          // after a separator
  int iSection;      // a section step
  int iLine;         // a line step
};
ItemPageMetrics ItemPageMetricsFor(int W, int H);
constexpr int kPageLeft = 10;         // labels; separators start here
constexpr int kPageRightColumn = 194; // landscape: attributes and sync
constexpr int kPageTextHeight = 14;
constexpr int kPageSeparatorHeight = 2;
constexpr int kPagePictureStep = 18;
// Everything the page paints for a W x H window (nothing unless ready).
void LayoutItemPage(const ItemPageState &st, int W, int H, std::vector<ItemPageElement> *out);

// ---------------------------------------------------------------------------
// The database page

struct DatabaseFigures {
  uint64_t qwSize;       // the three files together
  uint64_t qwFree;       // free blob blocks and 528 bytes a free table slot
  uint32_t dwFolders;    // records of the whole table, root and basket included
  uint32_t dwNotes;
};
// Sizes and counts of an open database (false when it is not open or a
// record cannot be read).
bool MeasureDatabase(NoteDatabase *db, DatabaseFigures *out);
// The page's text, lines ended by CR LF: the database folder, sizes (with
// "Optimization recommended!" above 1000000 free bytes), record count and
// contents, the database id from the header, and both partners' names,
// desktop database ids and last synchronisations ("---" for never).
WideString FormatDatabaseProperties(const WideChar *szFolder, uint32_t dwRecNum, const DbFileHeader &header,
                                    const DatabaseFigures &fig, const PartnerInfo &partners);
// The same for an open database, measured now (empty when it is not open).
WideString DatabasePropertiesText(NoteDatabase *db, const PartnerInfo &partners);
