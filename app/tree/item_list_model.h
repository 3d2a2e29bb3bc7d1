// The portable half of an item list: the chain of items a list holds and the
// chain of order nodes bound to its rows, the exchange sort of every sort
// kind, the columns with their kinds, glyph codes and width limits, the
// column widths for a window size, the sort state after a header tap, the
// 5-6-5 title colour, and the folder path text of an item. The list window
// (app/tree/item_list.h) holds one ItemChain and draws what these give.
#pragma once

#include <cstdint>

#include "app/tree/item_model.h"
#include "app/tree/item_ops.h"

// ---------------------------------------------------------------------------
// Items and order nodes

// Node k of the order chain is bound to row k of the list; sorting re-binds
// the nodes' items, so the rows only need repainting.
struct OrderNode {
  OrderNode *next, *prev;
  ItemSummary *item;
};

struct ChainPool;

struct ItemChain {
  ItemSummary *pFirst, *pLast;      // the items in the order they were added
  OrderNode *pFirstNode, *pLastNode;
  uint32_t dwCount;
  ChainPool *pPool;  // where the items and nodes live (made at the first append)
};

// An empty chain (nothing allocated).
void InitItemChain(ItemChain *c);
// Allocates a zeroed ItemSummary and an order node bound to it and appends
// both. Returns the item, or nullptr when memory runs out (reported:
// "alloc item failed with error: %ld"); the chain keeps what it had.
ItemSummary *AppendChainItem(ItemChain *c);
// Frees every item and node (their blocks at once).
void EmptyItemChain(ItemChain *c);
// The item with that id, or nullptr.
ItemSummary *FindChainItem(const ItemChain *c, uint32_t id);
// The order node whose item has that id and its row index (-1 and nullptr
// when there is none).
OrderNode *FindChainNode(const ItemChain *c, uint32_t id, int *pRow);
// The node of row `row`, or nullptr.
OrderNode *ChainNodeAt(const ItemChain *c, int row);
// Removes the item with that id and the order node bound to it (so the
// nodes after it stay bound to their rows once that row is deleted).
// Returns the row index the node had, or -1 when the id is not there.
int RemoveChainItem(ItemChain *c, uint32_t id);

// ---------------------------------------------------------------------------
// Sort kinds and columns

// A column's kind is both what its cells show and its sort key.
enum ListKind : int {
  LIST_KIND_ICON = 0,         // dwIcon
  LIST_KIND_TITLE = 1,        // title, ignoring case
  LIST_KIND_ATTRIBUTES = 2,   // dwAttributes
  LIST_KIND_DATE = 3,         // dtModified
  LIST_KIND_POSITION = 4,     // dwPosition, signed; folders not first
  LIST_KIND_EVENT_START = 5,  // dtEventDate + dtEventStart; folders not first
  LIST_KIND_REMIND_TIME = 6,  // dtRemindTime; folders not first
  LIST_KIND_TIME_LEFT = 7,    // shows the time left; no key of its own
};
// Glyph codes of the header: text, or a glyph from the header strip.
enum ListGlyph : int { GLYPH_TEXT = 0, GLYPH_ATTRIBUTES = 1, GLYPH_POSITION = 2, GLYPH_ICON = 3 };

constexpr int kListColumnCount = 5;
constexpr int kColumnMinWidth = 22;
constexpr int kColumnMaxWidth = 1000;
constexpr int kGlyphColumnWidth = 22;  // icon and position columns, fixed

struct ListColumn {
  WideChar szTitle[kTitleChars];
  int iGlyph;                       // ListGlyph
  int iKind;                        // ListKind
  int left, top, right, bottom;     // header rectangle (right and bottom exclusive)
  int width, height;
  int iMinWidth, iMaxWidth;
};

// Sets a column's title and kind and the glyph code that follows from the
// kind (kind 2 glyph 1, kind 0 glyph 3, kind 4 glyph 2, others text);
// glyph columns 2 and 3 get the fixed maximum width.
void SetListColumn(ListColumn *col, const WideChar *title, int kind);
// The starting width limits of a column (22 .. 1000).
void ResetListColumn(ListColumn *col);

// The sort order of a list.
struct ListSort {
  int iKind;                // ListKind
  bool bDescending;         // direction of every kind but 4
  bool bReversePositions;   // direction of kind 4 (the history list)
};

// The sort after a tap on the header of a column of `kind`: the same kind
// flips its direction, another kind sorts ascending. Kind 4 always takes
// its list's own direction (reverse positions), which a tap never changes.
ListSort SortAfterHeaderTap(const ListSort &current, int kind);

// Compares two items for `kind` as the list sorts them (without the folders
// first rule): < 0, 0 or > 0.
int CompareItemsByKind(const ItemSummary &a, const ItemSummary &b, int kind);
// True when the exchange sort swaps a (earlier) and b (later).
bool ExchangeSwaps(const ItemSummary &a, const ItemSummary &b, const ListSort &sort);
// Re-binds the order nodes to the items in item-chain order, then sorts the
// nodes' items in place into the order of the exchange sort (each node
// compared with every later node and the two items swapped when out of
// order), found in n log n time (exchange_order.h). Kinds other than 4, 5
// and 6 put the folders before the notes.
void SortItemChain(ItemChain *c, const ListSort &sort);

// Column widths for a list window of W x H: icon and position 22, attributes
// 27, date 75 (41 when the window is not wider than tall), the title the
// rest of W - 15 (main list) or W - 18 (others); each clamped to the
// column's limits. Those reserves hold the handheld's 13-pixel scroll bar;
// a platform with a wider one (scrollBar) takes the difference from the
// title too, so that the columns still fit beside it.
constexpr int kHandheldScrollBar = 13;
void ComputeColumnWidths(const ListColumn cols[kListColumnCount], int W, int H, bool bMainList, int scrollBar,
                         int widths[kListColumnCount]);
// A column width held between the column's minimum and maximum.
int ClampColumnWidth(const ListColumn &col, int width);

// ---------------------------------------------------------------------------
// Title colour and style (dwTitleFont: style in bits 16..19, colour 5-6-5
// in bits 0..15).

struct Rgb8 {
  uint8_t r, g, b;
};
Rgb8 TitleColorFrom565(uint16_t c565);
uint16_t TitleColorTo565(Rgb8 c);
// The style bits of dwTitleFont (0 plain, 1..15 a title font).
inline uint32_t TitleStyleOf(uint32_t dwTitleFont) { return (dwTitleFont >> 16) & 0xF; }

// ---------------------------------------------------------------------------
// Attribute sprites of a row

// The attribute table rows an item shows in the attribute column, in
// order: rows 0 to 5 that it has, row 6 in place of row 5 when it has the
// reminder. Returns the count (at most 6).
int AttributeSpriteRows(uint32_t attrs, int rows[6]);
// The pen's advance after drawing row r (0..4): the distance between its
// and the next row's sprite starts.
int AttributeSpriteAdvance(int row);

// ---------------------------------------------------------------------------
// Folder path of an item

constexpr size_t kItemPathMax = 199;
// The path text of item id: "Deleted" when the item is gone, else a
// backslash before each folder title from the outermost folder below the
// root to the item's folder ("\" alone for an item in the root); the walk
// stops before the text would exceed 199 characters.
WideString ItemPathText(NoteDatabase *db, uint32_t id);

// ---------------------------------------------------------------------------
// The main list's context menu

struct ListMenuState {
  bool abChecked[ATTR_ROW_REMINDER];  // attribute rows 0..5 that every selected item has
  bool bMoveEnabled;                  // "Above selected" and "Below selected"
  bool bPasteEnabled;
  bool bEnterEnabled;                 // the loaded item is a folder
};
// The menu of the main list for its rows: the check marks of the selection,
// moving cut items (cut items from the current folder, the list sorted by
// position), pasting (anything on the clipboard) and Enter.
void ComputeListMenuState(const ItemTree *t, const ListRows &rows, const ItemClipboard &clip, int sortKind,
                          const ItemRecord &loaded, ListMenuState *out);
