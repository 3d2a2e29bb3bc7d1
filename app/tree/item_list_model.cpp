// The portable half of an item list (see item_list_model.h).
#include "app/tree/item_list_model.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "app/tree/exchange_order.h"
#include "platform/report.h"

// ---------------------------------------------------------------------------
// Items and order nodes

// Items and nodes are cut from blocks of a few hundred and go back to them:
// a search with a million hits made two allocations per hit, and as many
// releases when the list emptied. A removed item or node waits in a free
// list for the next append.
struct ChainPool {
  static constexpr size_t kPerBlock = 512;
  std::vector<void *> blocks;
  ItemSummary *items = nullptr;  // the current block's unused items
  size_t itemsLeft = 0;
  OrderNode *nodes = nullptr;
  size_t nodesLeft = 0;
  ItemSummary *freeItems = nullptr;  // linked through `next`
  OrderNode *freeNodes = nullptr;
};

namespace {

// A zeroed T from the free list, the current block or a new block.
template <typename T>
T *TakeFromPool(ChainPool *pool, T **freeList, T **block, size_t *left) {
  T *t = *freeList;
  if (t) {
    *freeList = t->next;
    memset(t, 0, sizeof *t);
    return t;
  }
  if (*left == 0) {
    T *fresh = (T *)calloc(ChainPool::kPerBlock, sizeof(T));
    if (!fresh) return nullptr;
    try {
      pool->blocks.push_back(fresh);
    } catch (const std::bad_alloc &) {
      free(fresh);
      errno = ENOMEM;
      return nullptr;
    }
    *block = fresh;
    *left = ChainPool::kPerBlock;
  }
  (*left)--;
  return (*block)++;
}

template <typename T>
void GiveToPool(T *t, T **freeList) {
  t->next = *freeList;
  *freeList = t;
}

}  // namespace

void InitItemChain(ItemChain *c) { memset(c, 0, sizeof *c); }

ItemSummary *AppendChainItem(ItemChain *c) {
  if (!c->pPool) c->pPool = new (std::nothrow) ChainPool;
  ChainPool *pool = c->pPool;
  ItemSummary *item = pool ? TakeFromPool(pool, &pool->freeItems, &pool->items, &pool->itemsLeft) : nullptr;
  OrderNode *node = item ? TakeFromPool(pool, &pool->freeNodes, &pool->nodes, &pool->nodesLeft) : nullptr;
  if (!item || !node) {
    long err = errno ? errno : ENOMEM;
    if (item) GiveToPool(item, &pool->freeItems);
    ReportErrorF("alloc item failed with error: %ld", err);
    return nullptr;
  }
  item->prev = c->pLast;
  if (c->pLast)
    c->pLast->next = item;
  else
    c->pFirst = item;
  c->pLast = item;
  node->item = item;
  node->prev = c->pLastNode;
  if (c->pLastNode)
    c->pLastNode->next = node;
  else
    c->pFirstNode = node;
  c->pLastNode = node;
  c->dwCount++;
  return item;
}

void EmptyItemChain(ItemChain *c) {
  if (c->pPool) {
    for (void *block : c->pPool->blocks) free(block);
    delete c->pPool;
  }
  InitItemChain(c);
}

ItemSummary *FindChainItem(const ItemChain *c, uint32_t id) {
  for (ItemSummary *item = c->pFirst; item; item = item->next)
    if (item->dwID == id) return item;
  return nullptr;
}

// The row is counted along the order chain, so it follows the current sort. A node without an item
// is passed over but still counts as a row.
OrderNode *FindChainNode(const ItemChain *c, uint32_t id, int *pRow) {
  int row = 0;
  for (OrderNode *node = c->pFirstNode; node; node = node->next, row++)
    if (node->item && node->item->dwID == id) {
      if (pRow) *pRow = row;
      return node;
    }
  if (pRow) *pRow = -1;
  return nullptr;
}

OrderNode *ChainNodeAt(const ItemChain *c, int row) {
  if (row < 0) return nullptr;
  OrderNode *node = c->pFirstNode;
  // A row past the end runs the walk onto the null link: row 2 of two nodes gives nullptr.
  for (; node && row > 0; row--) node = node->next;
  return node;
}

int RemoveChainItem(ItemChain *c, uint32_t id) {
  ItemSummary *item = FindChainItem(c, id);
  if (!item) return -1;
  int row = -1;
  OrderNode *node = nullptr;
  int k = 0;
  for (OrderNode *n = c->pFirstNode; n; n = n->next, k++)
    if (n->item == item) {
      node = n;
      row = k;
      break;
    }
  if (node) {
    (node->prev ? node->prev->next : c->pFirstNode) = node->next;
    (node->next ? node->next->prev : c->pLastNode) = node->prev;
    GiveToPool(node, &c->pPool->freeNodes);
  }
  (item->prev ? item->prev->next : c->pFirst) = item->next;
  (item->next ? item->next->prev : c->pLast) = item->prev;
  GiveToPool(item, &c->pPool->freeItems);
  c->dwCount--;
  return row;
}

// ---------------------------------------------------------------------------
// Columns and sorting

void ResetListColumn(ListColumn *col) {
  // This clears title and kind too, so it has to come before SetListColumn, which only lowers the
  // maximum.
  memset(col, 0, sizeof *col);
  col->iMinWidth = kColumnMinWidth;
  col->iMaxWidth = kColumnMaxWidth;
}

void SetListColumn(ListColumn *col, const WideChar *title, int kind) {
  WideCopy(col->szTitle, kTitleChars, title);
  col->iKind = kind;
  col->iGlyph = kind == LIST_KIND_ATTRIBUTES ? GLYPH_ATTRIBUTES
                : kind == LIST_KIND_ICON     ? GLYPH_ICON
                : kind == LIST_KIND_POSITION ? GLYPH_POSITION
                                             : GLYPH_TEXT;
  // With the minimum also 22, clamping pins these columns at exactly 22.
  if (col->iGlyph == GLYPH_POSITION || col->iGlyph == GLYPH_ICON) col->iMaxWidth = kGlyphColumnWidth;
}

ListSort SortAfterHeaderTap(const ListSort &current, int kind) {
  // Kind 4 keeps the list's own direction (reversed only in the history).
  ListSort next = current;
  next.iKind = kind;
  // Tapping the title column twice gives ascending, then descending; tapping position leaves this
  // flag false however often it is repeated.
  next.bDescending = kind == current.iKind && kind != LIST_KIND_POSITION ? !current.bDescending : false;
  return next;
}

// Comparing instead of subtracting keeps large unsigned or 64-bit keys from wrapping or being cut
// to int.
template <typename T>
static int Order(T a, T b) {
  return a < b ? -1 : b < a ? 1 : 0;
}

// Stops at kTitleChars, so a title that fills its array without a terminator is not overrun.
static int CompareTitles(const WideChar *a, const WideChar *b) {
  for (size_t i = 0; i < (size_t)kTitleChars; i++) {
    WideChar x = WideCharUpper(a[i]), y = WideCharUpper(b[i]);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
  return 0;
}

int CompareItemsByKind(const ItemSummary &a, const ItemSummary &b, int kind) {
  switch (kind) {
    case LIST_KIND_ICON: return Order(a.dwIcon, b.dwIcon);
    case LIST_KIND_TITLE: return CompareTitles(a.szTitle, b.szTitle);
    case LIST_KIND_ATTRIBUTES: return Order(a.dwAttributes, b.dwAttributes);
    case LIST_KIND_DATE: return Order(a.dtModified, b.dtModified);
    case LIST_KIND_POSITION: return Order(a.dwPosition, b.dwPosition);
    // Date and time are added into one key, so events of the same day order by their time.
    case LIST_KIND_EVENT_START: return Order(a.dtEventDate + a.dtEventStart, b.dtEventDate + b.dtEventStart);
    case LIST_KIND_REMIND_TIME: return Order(a.dtRemindTime, b.dtRemindTime);
  }
  return 0;  // the time left has no key of its own
}

// Equal keys never swap, in either direction. Position ignores bDescending and follows
// bReversePositions alone.
bool ExchangeSwaps(const ItemSummary &a, const ItemSummary &b, const ListSort &sort) {
  switch (sort.iKind) {
    case LIST_KIND_POSITION: {
      int cmp = Order(a.dwPosition, b.dwPosition);
      return sort.bReversePositions ? cmp < 0 : cmp > 0;
    }
    case LIST_KIND_EVENT_START:
    case LIST_KIND_REMIND_TIME: {
      int cmp = CompareItemsByKind(a, b, sort.iKind);
      return sort.bDescending ? cmp < 0 : cmp > 0;
    }
  }
  // Every folder before every note, then the key within each group.
  if (!a.bFolder != !b.bFolder) return !a.bFolder;
  // Both items are in the same group here, so descending reverses folders and notes within
  // themselves and never puts notes first.
  int cmp = CompareItemsByKind(a, b, sort.iKind);
  return sort.bDescending ? cmp < 0 : cmp > 0;
}

namespace {

// A title's first 31 characters upper-cased, four to a word (three in the
// first, whose top bit says note rather than folder), so that comparing the
// words in turn orders as CompareTitles; bLong: the title goes on past them.
struct TitleKey {
  // Eight words of four characters make 32 places; the group bit takes one, leaving 31 for the
  // title.
  uint64_t w[8];
  bool bLong;
};

TitleKey MakeTitleKey(const ItemSummary &item) {
  TitleKey k = {{(uint64_t)(item.bFolder ? 0 : 1) << 63}, false};
  const size_t kChars = 31;
  size_t i = 0;
  for (; i < kChars && i < (size_t)kTitleChars && item.szTitle[i]; i++) {
    size_t slot = i + 1;  // the first word's top character is the group
    // Character 0 goes to slot 1 (word 0, shift 32), character 3 to slot 4 (word 1, shift 48).
    // Earlier characters are thus more significant, and unused places stay 0, so "AB" sorts before
    // "ABC".
    k.w[slot / 4] |= (uint64_t)(uint16_t)WideCharUpper(item.szTitle[i]) << (16 * (3 - slot % 4));
  }
  k.bLong = i == kChars && i < (size_t)kTitleChars && item.szTitle[i];
  return k;
}

int CompareTitleKeys(const TitleKey &a, const TitleKey &b) {
  for (int i = 0; i < 8; i++)
    if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
  return 0;
}

}  // namespace

void SortItemChain(ItemChain *c, const ListSort &sort) {
  std::vector<OrderNode *> nodes;
  nodes.reserve(c->dwCount);
  ItemSummary *item = c->pFirst;
  for (OrderNode *node = c->pFirstNode; node; node = node->next) {
    // Starting again from the added order makes the result, ties included, independent of the
    // previous sort. Nodes beyond the last item get nullptr.
    node->item = item;
    if (item) item = item->next;
    nodes.push_back(node);
  }
  // The exchange sort's order, without its time (a search's hits can be
  // tens of thousands); nodes without an item keep their places.
  std::vector<OrderNode *> bound;
  // Runs parallel to bound: items[k] is what bound[k] holds before the sort.
  std::vector<ItemSummary *> items;
  for (OrderNode *node : nodes)
    if (node->item) {
      bound.push_back(node);
      items.push_back(node->item);
    }
  // order[k] is the index in items of the item that ends at place k. Ties matter: exchanging 2a,
  // 2b, 1 swaps 2a with 1 and leaves 1, 2b, 2a, so a stable sort would give another order.
  std::vector<uint32_t> order;
  if (sort.iKind == LIST_KIND_TITLE) {
    // The titles' first characters, upper-cased once and kept side by side:
    // the sort compares these and looks at the items themselves only when
    // two titles share them all (the items lie all over memory).
    std::vector<TitleKey> keys(items.size());
    for (size_t i = 0; i < items.size(); i++) keys[i] = MakeTitleKey(*items[i]);
    order = ExchangeSortOrder(items.size(), [&](uint32_t x, uint32_t y) {
      const TitleKey &kx = keys[x], &ky = keys[y];
      // The group is decided before the direction is applied; otherwise a descending sort would
      // put the notes first.
      if (kx.w[0] >> 63 != ky.w[0] >> 63) return kx.w[0] >> 63 == 0;  // every folder first
      int cmp = CompareTitleKeys(kx, ky);
      // Equal keys with neither title long mean equal titles, so the items are read only when a
      // title runs past 31 characters.
      if (cmp == 0 && (kx.bLong || ky.bLong)) cmp = CompareItemsByKind(*items[x], *items[y], LIST_KIND_TITLE);
      return sort.bDescending ? cmp > 0 : cmp < 0;
    });
  } else {
    // The arguments are exchanged: x belongs before y when an earlier y would be swapped with a
    // later x.
    order = ExchangeSortOrder(items.size(),
                              [&](uint32_t x, uint32_t y) { return ExchangeSwaps(*items[y], *items[x], sort); });
  }
  // Only the nodes' item pointers change; items is a separate copy, so no binding is lost while
  // others are overwritten.
  for (size_t k = 0; k < bound.size(); k++) bound[k]->item = items[order[k]];
}

int ClampColumnWidth(const ListColumn &col, int width) {
  if (width < col.iMinWidth) width = col.iMinWidth;
  if (width > col.iMaxWidth) width = col.iMaxWidth;
  return width;
}

void ComputeColumnWidths(const ListColumn cols[kListColumnCount], int W, int H, bool bMainList, int scrollBar,
                         int widths[kListColumnCount]) {
  widths[0] = kGlyphColumnWidth;
  widths[4] = kGlyphColumnWidth;
  widths[2] = 27;
  widths[3] = W > H ? 75 : 41;
  int available = W - (bMainList ? 15 : 18) - (scrollBar - kHandheldScrollBar);
  // 71 is the icon, attribute and position columns (22 + 27 + 22). A 240 x 320 main list with a
  // 13-pixel bar has 225 available, so the title gets 225 - 71 - 41 = 113.
  widths[1] = available - 71 - widths[3];
  // Clamping comes last and nothing is redistributed: in a very narrow window the title stays at
  // its minimum and the columns together exceed the space.
  for (int k = 0; k < kListColumnCount; k++) widths[k] = ClampColumnWidth(cols[k], widths[k]);
}

// ---------------------------------------------------------------------------
// Title colour

Rgb8 TitleColorFrom565(uint16_t c) {
  // Scaling by 255/31 and 255/63 takes full intensity to 255, where a plain shift would stop at
  // 248 or 252.
  Rgb8 out;
  out.r = (uint8_t)(((c >> 11) & 0x1F) * 255 / 31);
  out.g = (uint8_t)(((c >> 5) & 0x3F) * 255 / 63);
  out.b = (uint8_t)((c & 0x1F) * 255 / 31);
  return out;
}

// Undoes TitleColorFrom565 exactly: red 16 becomes 131, and 131 >> 3 is 16 again.
uint16_t TitleColorTo565(Rgb8 c) { return (uint16_t)(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3)); }

// ---------------------------------------------------------------------------
// Attribute sprites

int AttributeSpriteRows(uint32_t attrs, int rows[6]) {
  int n = 0;
  for (int r = ATTR_ROW_ANCHOR; r <= ATTR_ROW_EVENT; r++) {
    // The reminder is drawn at the event's turn whether or not the event is set, and hides it when
    // both are, so rows never needs more than six places.
    if (r == ATTR_ROW_EVENT && HasAttributeRow(attrs, ATTR_ROW_REMINDER)) {
      rows[n++] = ATTR_ROW_REMINDER;
      continue;
    }
    if (HasAttributeRow(attrs, r)) rows[n++] = r;
  }
  return n;
}

int AttributeSpriteAdvance(int row) {
  // The event or reminder sprite is the last one drawn, so nothing needs an advance after it.
  if (row < ATTR_ROW_ANCHOR || row >= ATTR_ROW_EVENT) return 0;
  return AttributeTable[row + 1].iSpriteFrom - AttributeTable[row].iSpriteFrom;
}

// ---------------------------------------------------------------------------
// Folder path

WideString ItemPathText(NoteDatabase *db, uint32_t id) {
  ItemRecord rec;
  if (!LookUpItem(db, id, &rec)) return WSTR("Deleted");
  WideString path = WSTR("\\");
  uint32_t folder = rec.dwParentID;
  // A chain longer than the records can only be a loop in damaged data.
  for (uint64_t steps = 0; folder != 0 && folder != kRootFolderID && steps <= db->dwRecNum; steps++) {
    ItemRecord f;
    if (!LookUpItem(db, folder, &f)) break;
    WideString part = WSTR("\\") + WideString(f.szTitle, WideLenBounded(f.szTitle, kTitleChars));
    // The first folder replaces the lone backslash and each parent goes in front: for an item in B
    // inside A, "\" becomes "\B", then "\A\B".
    WideString longer = path == WSTR("\\") ? part : part + path;
    // The walk goes outwards, so a path that is too long loses its outermost folders and keeps
    // those nearest the item.
    if (longer.size() > kItemPathMax) break;
    path = longer;
    folder = f.dwParentID;
  }
  return path;
}

// ---------------------------------------------------------------------------
// Context menu

void ComputeListMenuState(const ItemTree *t, const ListRows &rows, const ItemClipboard &clip, int sortKind,
                          const ItemRecord &loaded, ListMenuState *out) {
  memset(out, 0, sizeof *out);
  SelectionAttributes sa;
  ComputeSelectionAttributes(rows, &sa);
  // With nothing selected no attribute is checked, whatever abAll holds.
  for (int r = 0; r < ATTR_ROW_REMINDER; r++) out->abChecked[r] = sa.dwCount > 0 && sa.abAll[r];
  out->bMoveEnabled = sortKind == LIST_KIND_POSITION && CanMoveCutItems(t, &clip);
  out->bPasteEnabled = !clip.Items.empty();
  // Enter depends on the loaded item, not on the selected rows; id 0 means none is loaded.
  out->bEnterEnabled = loaded.dwID != 0 && loaded.bFolder;
}
