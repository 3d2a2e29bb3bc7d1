// The record indexes (see record_index.h).
//
// The slot map is a plain array. A keyed index holds its entries in use as a
// sequence of blocks of up to kBlockCap entries, with a hash from id to block,
// so that a lookup by id, a search by key and a move of one entry cost about
// log n instead of a scan or a shift of the whole array. Entries past those
// in use live in a plain tail array, exactly as they would in the stored
// array (stale copies included), so the stored bytes come out the same.
//
// Because the entries in use are always in key order (open sorts them and
// every change repositions), searches by key are binary searches. A date
// key that is NaN breaks that order; while an index holds one it falls back
// to the linear scans the format was defined with.
#include "store/record_index.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "store/notedb.h"

namespace {

constexpr uint32_t kBlockCap = 512;

struct Block {
  uint32_t count;
  uint32_t index;  // position in IndexStore::blocks
  IndexEntry e[kBlockCap];
};

// Open-addressing hash from a nonzero id to where it is (a block or a slot)
// and how many entries in use carry it (more than one only in damaged data).
struct IdSlot {
  uint32_t id;     // 0 = empty
  uint32_t count;
  uint64_t loc;
};

class IdMap {
 public:
  void Clear() {
    table_.assign(16, IdSlot{0, 0, 0});
    size_ = 0;
  }
  void Reserve(size_t n) {
    size_t cap = 16;
    while (cap < n * 2 + 16) cap <<= 1;
    if (cap > table_.size()) Rehash(cap);
  }
  IdSlot *Find(uint32_t id) {
    if (table_.empty()) return nullptr;
    size_t mask = table_.size() - 1;
    for (size_t i = Hash(id) & mask;; i = (i + 1) & mask) {
      if (table_[i].id == id) return &table_[i];
      if (table_[i].id == 0) return nullptr;
    }
  }
  // Adds one occurrence of id; returns its slot.
  IdSlot *Add(uint32_t id, uint64_t loc) {
    if (table_.empty()) Clear();
    if ((size_ + 1) * 2 > table_.size()) Rehash(table_.size() * 2);
    size_t mask = table_.size() - 1;
    size_t i = Hash(id) & mask;
    while (table_[i].id != 0 && table_[i].id != id) i = (i + 1) & mask;
    if (table_[i].id == 0) {
      table_[i] = IdSlot{id, 0, loc};
      size_++;
    }
    if (table_[i].count++ == 0) table_[i].loc = loc;
    return &table_[i];
  }
  // Removes one occurrence; returns the count left.
  uint32_t Remove(uint32_t id) {
    IdSlot *s = Find(id);
    if (!s) return 0;
    if (--s->count > 0) return s->count;
    Erase(s);
    return 0;
  }

 private:
  static size_t Hash(uint32_t id) { return (size_t)(id * 0x9E3779B1u) ^ (id >> 15); }
  void Rehash(size_t cap) {
    std::vector<IdSlot> old;
    old.swap(table_);
    table_.assign(cap, IdSlot{0, 0, 0});
    size_t mask = cap - 1;
    for (const IdSlot &s : old) {
      if (!s.id) continue;
      size_t i = Hash(s.id) & mask;
      while (table_[i].id) i = (i + 1) & mask;
      table_[i] = s;
    }
  }
  // Backward-shift deletion keeps probe chains whole without tombstones.
  void Erase(IdSlot *s) {
    size_t mask = table_.size() - 1;
    size_t i = (size_t)(s - table_.data());
    size_t j = i;
    for (;;) {
      j = (j + 1) & mask;
      if (table_[j].id == 0) break;
      size_t home = Hash(table_[j].id) & mask;
      bool between = (i <= j) ? (i < home && home <= j) : (i < home || home <= j);
      if (!between) {
        table_[i] = table_[j];
        i = j;
      }
    }
    table_[i] = IdSlot{0, 0, 0};
    size_--;
  }
  std::vector<IdSlot> table_;
  size_t size_ = 0;
};

}  // namespace

struct IndexStore {
  uint32_t capacity = 0;
  // Slot map: the whole array; ids indexes the first `indexed` entries.
  std::vector<uint32_t> slots;
  // Keyed: the entries in use, in blocks, and the rest of the array.
  std::vector<Block *> blocks;
  std::vector<uint32_t> starts;  // position of each block's first entry
  uint32_t size = 0;             // entries in the blocks
  std::vector<IndexEntry> tail;  // capacity entries; [size, capacity) meaningful
  uint32_t nanCount = 0;         // NaN keys among the entries in use
  uint32_t indexed = 0;          // slot map: entries known to `ids`
  IdMap ids;

  ~IndexStore() {
    for (Block *b : blocks) delete b;
  }
};

namespace {

bool IsSlotMap(const RecordIndex *x) { return x->bKind == INDEX_KIND_SLOT; }

// Key order of a keyed index: true when a must come strictly before b.
bool Before(const RecordIndex *x, double a, double b) { return x->bAscending ? a < b : a > b; }

bool KeysEqual(const RecordIndex *x, double a, double b) {
  if (x->bKind == INDEX_KIND_U32) return (uint32_t)a == (uint32_t)b;
  return a == b;
}

// ---- keyed sequence -------------------------------------------------------

void Renumber(IndexStore *s, size_t from) {
  for (size_t b = from; b < s->blocks.size(); b++) {
    s->blocks[b]->index = (uint32_t)b;
    s->starts[b] = b == 0 ? 0 : s->starts[b - 1] + s->blocks[b - 1]->count;
  }
}

void Locate(IndexStore *s, uint32_t pos, size_t *pb, uint32_t *poff) {
  size_t b = (size_t)(std::upper_bound(s->starts.begin(), s->starts.end(), pos) - s->starts.begin()) - 1;
  *pb = b;
  *poff = pos - s->starts[b];
}

IndexEntry &At(IndexStore *s, uint32_t pos) {
  size_t b;
  uint32_t off;
  Locate(s, pos, &b, &off);
  return s->blocks[b]->e[off];
}

void NoteAdded(IndexStore *s, const IndexEntry &e, Block *blk) {
  if (std::isnan(e.key)) s->nanCount++;
  if (e.dwID) s->ids.Add(e.dwID, (uint64_t)(uintptr_t)blk);
}

// For an id that is still present after one of its entries went: its loc
// must name a block that holds one of them. Every loc of a keyed index names
// such a block (splits and merges carry it along), so the old block is looked
// at first; only when it held just the entry that went is everything scanned.
// Ids are present more than once only for a moment (a stale copy brought in
// from the tail before it is overwritten) or in damaged data.
void RelocateSurvivor(IndexStore *s, uint32_t id) {
  IdSlot *slot = s->ids.Find(id);
  if (!slot || slot->count == 0) return;
  Block *held = (Block *)(uintptr_t)slot->loc;
  for (uint32_t i = 0; held && i < held->count; i++)
    if (held->e[i].dwID == id) return;
  for (Block *b : s->blocks)
    for (uint32_t i = 0; i < b->count; i++)
      if (b->e[i].dwID == id) {
        slot->loc = (uint64_t)(uintptr_t)b;
        return;
      }
}

void NoteRemoved(IndexStore *s, const IndexEntry &e) {
  if (std::isnan(e.key)) s->nanCount--;
  if (e.dwID && s->ids.Remove(e.dwID) >= 1) RelocateSurvivor(s, e.dwID);
}

// Moves entries [from, count) of block b into a new block placed after it.
void SplitBlock(IndexStore *s, size_t b, uint32_t from) {
  Block *old = s->blocks[b];
  Block *nb = new Block;
  nb->count = old->count - from;
  memcpy(nb->e, old->e + from, nb->count * sizeof(IndexEntry));
  old->count = from;
  for (uint32_t i = 0; i < nb->count; i++) {
    IdSlot *slot = nb->e[i].dwID ? s->ids.Find(nb->e[i].dwID) : nullptr;
    if (slot && slot->loc == (uint64_t)(uintptr_t)old) slot->loc = (uint64_t)(uintptr_t)nb;
  }
  s->blocks.insert(s->blocks.begin() + (ptrdiff_t)b + 1, nb);
  s->starts.insert(s->starts.begin() + (ptrdiff_t)b + 1, 0);
  Renumber(s, b);
}

void InsertAt(IndexStore *s, uint32_t pos, const IndexEntry &e) {
  if (s->blocks.empty()) {
    Block *nb = new Block;
    nb->count = 0;
    nb->index = 0;
    s->blocks.push_back(nb);
    s->starts.push_back(0);
  }
  size_t b;
  uint32_t off;
  if (pos >= s->size) {
    b = s->blocks.size() - 1;
    off = s->blocks[b]->count;
  } else {
    Locate(s, pos, &b, &off);
  }
  if (s->blocks[b]->count == kBlockCap) {
    SplitBlock(s, b, kBlockCap / 2);
    if (off > kBlockCap / 2) {
      b++;
      off -= kBlockCap / 2;
    }
  }
  Block *blk = s->blocks[b];
  memmove(blk->e + off + 1, blk->e + off, (blk->count - off) * sizeof(IndexEntry));
  blk->e[off] = e;
  blk->count++;
  s->size++;
  for (size_t k = b + 1; k < s->blocks.size(); k++) s->starts[k]++;
  NoteAdded(s, e, blk);
}

IndexEntry EraseAt(IndexStore *s, uint32_t pos) {
  size_t b;
  uint32_t off;
  Locate(s, pos, &b, &off);
  Block *blk = s->blocks[b];
  IndexEntry e = blk->e[off];
  memmove(blk->e + off, blk->e + off + 1, (blk->count - off - 1) * sizeof(IndexEntry));
  blk->count--;
  s->size--;
  for (size_t k = b + 1; k < s->blocks.size(); k++) s->starts[k]--;
  NoteRemoved(s, e);
  // Keep blocks reasonably full: drop empty ones, merge small neighbours.
  if (blk->count == 0 && s->blocks.size() > 1) {
    delete blk;
    s->blocks.erase(s->blocks.begin() + (ptrdiff_t)b);
    s->starts.erase(s->starts.begin() + (ptrdiff_t)b);
    Renumber(s, b);
  } else if (b + 1 < s->blocks.size() && blk->count + s->blocks[b + 1]->count <= kBlockCap / 2) {
    Block *next = s->blocks[b + 1];
    memcpy(blk->e + blk->count, next->e, next->count * sizeof(IndexEntry));
    for (uint32_t i = 0; i < next->count; i++) {
      IdSlot *slot = next->e[i].dwID ? s->ids.Find(next->e[i].dwID) : nullptr;
      if (slot && slot->loc == (uint64_t)(uintptr_t)next) slot->loc = (uint64_t)(uintptr_t)blk;
    }
    blk->count += next->count;
    delete next;
    s->blocks.erase(s->blocks.begin() + (ptrdiff_t)b + 1);
    s->starts.erase(s->starts.begin() + (ptrdiff_t)b + 1);
    Renumber(s, b);
  }
  return e;
}

// Rebuilds the blocks from a plain list of entries in use.
void BuildSequence(IndexStore *s, const std::vector<IndexEntry> &entries) {
  for (Block *b : s->blocks) delete b;
  s->blocks.clear();
  s->starts.clear();
  s->size = 0;
  s->nanCount = 0;
  s->ids.Clear();
  s->ids.Reserve(entries.size());
  const uint32_t fill = kBlockCap * 3 / 4;
  for (size_t i = 0; i < entries.size(); i += fill) {
    Block *nb = new Block;
    nb->count = (uint32_t)std::min<size_t>(fill, entries.size() - i);
    nb->index = (uint32_t)s->blocks.size();
    memcpy(nb->e, &entries[i], nb->count * sizeof(IndexEntry));
    s->starts.push_back(s->size);
    s->blocks.push_back(nb);
    s->size += nb->count;
    for (uint32_t k = 0; k < nb->count; k++) NoteAdded(s, nb->e[k], nb);
  }
}

void CollectSequence(IndexStore *s, std::vector<IndexEntry> *out) {
  out->clear();
  out->reserve(s->size);
  for (Block *b : s->blocks) out->insert(out->end(), b->e, b->e + b->count);
}

// First position (of all in use) with this id, or -1.
int64_t PosOfId(IndexStore *s, uint32_t id) {
  IdSlot *slot = id ? s->ids.Find(id) : nullptr;
  if (id && !slot) return -1;
  if (slot && slot->count == 1) {
    Block *b = (Block *)(uintptr_t)slot->loc;
    for (uint32_t i = 0; i < b->count; i++)
      if (b->e[i].dwID == id) return s->starts[b->index] + i;
  }
  uint32_t pos = 0;  // several, or id 0: scan
  for (Block *b : s->blocks)
    for (uint32_t i = 0; i < b->count; i++, pos++)
      if (b->e[i].dwID == id) return pos;
  return -1;
}

// First position whose key is not before `key` (binary search; the entries
// in use are in order whenever no key is NaN).
uint32_t LowerBound(const RecordIndex *x, IndexStore *s, double key) {
  size_t lo = 0, hi = s->blocks.size();
  while (lo < hi) {  // first block whose last entry is not before key
    size_t mid = (lo + hi) / 2;
    Block *b = s->blocks[mid];
    if (b->count && Before(x, b->e[b->count - 1].key, key))
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == s->blocks.size()) return s->size;
  Block *b = s->blocks[lo];
  uint32_t l = 0, h = b->count;
  while (l < h) {
    uint32_t m = (l + h) / 2;
    if (Before(x, b->e[m].key, key))
      l = m + 1;
    else
      h = m;
  }
  return s->starts[lo] + l;
}

// Makes the entries in use match the owner's count: entries come in from the
// tail or go back to it, as in the plain array.
void SyncInUse(RecordIndex *x) {
  IndexStore *s = x->pStore;
  if (IsSlotMap(x)) {
    uint32_t target = std::min(x->pOwner->dwSlotNum, s->capacity);
    while (s->indexed < target) {
      uint32_t id = s->slots[s->indexed];
      if (id) s->ids.Add(id, s->indexed);
      s->indexed++;
    }
    while (s->indexed > target) {
      s->indexed--;
      uint32_t id = s->slots[s->indexed];
      if (id && s->ids.Remove(id) == 1) {
        IdSlot *slot = s->ids.Find(id);
        for (uint32_t i = 0; i < s->indexed; i++)
          if (s->slots[i] == id) slot->loc = i;
      }
    }
    return;
  }
  uint32_t target = std::min(x->pOwner->dwRecNum, s->capacity);
  while (s->size < target) InsertAt(s, s->size, s->tail[s->size]);
  while (s->size > target) s->tail[s->size - 1] = EraseAt(s, s->size - 1);
}

uint32_t InUse(RecordIndex *x) {
  SyncInUse(x);
  return IsSlotMap(x) ? x->pStore->indexed : x->pStore->size;
}

uint32_t EntryId(RecordIndex *x, uint32_t pos) {
  return IsSlotMap(x) ? x->pStore->slots[pos] : At(x->pStore, pos).dwID;
}

uint32_t SetCursor(RecordIndex *x, int64_t pos) {
  x->lCursor = pos;
  return pos < 0 ? 0 : EntryId(x, (uint32_t)pos);
}

uint32_t NoEntry(RecordIndex *x) {
  x->lCursor = -1;
  return 0;
}

uint32_t FindSlotMap(RecordIndex *x, FindOp op, double key) {
  IndexStore *s = x->pStore;
  uint32_t n = InUse(x);
  if (n == 0) return NoEntry(x);
  int64_t c = x->lCursor;
  if (c >= n) c = -1;  // a cursor past the entries in use stands on none
  switch (op) {
    case FindOp::ById: {
      uint32_t id = (uint32_t)key;
      if (c >= 0 && s->slots[c] == id) return id;
      IdSlot *slot = id ? s->ids.Find(id) : nullptr;
      if (slot && slot->count == 1) return SetCursor(x, (int64_t)slot->loc);
      if (id && !slot) return NoEntry(x);
      for (uint32_t i = 0; i < n; i++)
        if (s->slots[i] == id) return SetCursor(x, i);
      return NoEntry(x);
    }
    case FindOp::First: return SetCursor(x, 0);
    case FindOp::Last: return SetCursor(x, n < 2 ? 0 : n - 1);
    case FindOp::Next:
      if (c < 0) return NoEntry(x);
      for (int64_t i = c + 1; i < n; i++)
        if (s->slots[i]) return SetCursor(x, i);
      return NoEntry(x);
    case FindOp::Prev:
      if (c < 0) return NoEntry(x);
      for (int64_t i = c - 1; i >= 0; i--)
        if (s->slots[i]) return SetCursor(x, i);
      return NoEntry(x);
    default:  // the slot map has no keys
      return NoEntry(x);
  }
}

uint32_t FindKeyedLinear(RecordIndex *x, FindOp op, double key, uint32_t n) {
  IndexStore *s = x->pStore;
  switch (op) {
    case FindOp::FirstWithKey:
      for (uint32_t i = 0; i < n; i++)
        if (KeysEqual(x, At(s, i).key, key)) return SetCursor(x, i);
      return NoEntry(x);
    case FindOp::FirstAfterKey:
      for (uint32_t i = 0; i < n; i++)
        if (At(s, i).key > key) return SetCursor(x, i);
      return NoEntry(x);
    default:
      return NoEntry(x);
  }
}

uint32_t FindKeyed(RecordIndex *x, FindOp op, double key) {
  IndexStore *s = x->pStore;
  uint32_t n = InUse(x);
  if (n == 0) return NoEntry(x);
  int64_t c = x->lCursor;
  if (c >= n) c = -1;
  switch (op) {
    case FindOp::ById: {
      uint32_t id = (uint32_t)key;
      if (c >= 0 && At(s, (uint32_t)c).dwID == id) return id;
      return SetCursor(x, PosOfId(s, id));
    }
    case FindOp::FirstWithKey: {
      if (x->bKind == INDEX_KIND_U32) key = (double)(uint32_t)key;
      if (s->nanCount) return FindKeyedLinear(x, op, key, n);
      uint32_t p = LowerBound(x, s, key);
      if (p < n && KeysEqual(x, At(s, p).key, key)) return SetCursor(x, p);
      return NoEntry(x);
    }
    case FindOp::NextWithKey: {
      if (c < 0 || c + 1 >= n) return NoEntry(x);
      if (x->bKind == INDEX_KIND_U32) key = (double)(uint32_t)key;
      if (KeysEqual(x, At(s, (uint32_t)c + 1).key, key)) return SetCursor(x, c + 1);
      return NoEntry(x);
    }
    case FindOp::First: return SetCursor(x, 0);
    case FindOp::Last: return SetCursor(x, n < 2 ? 0 : n - 1);
    case FindOp::Next:
      if (c < 0 || c + 1 >= n) return NoEntry(x);
      return SetCursor(x, c + 1);
    case FindOp::Prev:
      if (c <= 0) return NoEntry(x);
      return SetCursor(x, c - 1);
    case FindOp::FirstAfterKey: {
      if (x->bKind == INDEX_KIND_U32) key = (double)(uint32_t)key;
      if (s->nanCount) return FindKeyedLinear(x, op, key, n);
      if (x->bAscending) {
        // First entry greater than key: past the entries not greater.
        size_t lo = 0, hi = n;
        while (lo < hi) {
          size_t mid = (lo + hi) / 2;
          if (At(s, (uint32_t)mid).key > key)
            hi = mid;
          else
            lo = mid + 1;
        }
        return lo < n ? SetCursor(x, (int64_t)lo) : NoEntry(x);
      }
      // Descending: only the first entry can be the first greater one.
      return At(s, 0).key > key ? SetCursor(x, 0) : NoEntry(x);
    }
  }
  return NoEntry(x);
}

void SetKeyed(RecordIndex *x, const IndexEntry &e) {
  if (x->lCursor < 0 || x->lCursor >= InUse(x)) return;
  IndexStore *s = x->pStore;
  size_t b;
  uint32_t off;
  Locate(s, (uint32_t)x->lCursor, &b, &off);
  IndexEntry old = s->blocks[b]->e[off];
  s->blocks[b]->e[off] = e;  // first, so that the old entry is gone when its id is relocated
  NoteRemoved(s, old);
  NoteAdded(s, e, s->blocks[b]);
}

// ---- the exchange sort of the open, reproduced -----------------------------
//
// The format's sort exchanges entries i and j (i < j) whenever entry i's key
// comes after entry j's, for every i and every later j. Any correct sort
// gives the same keys in the same order; what must be reproduced is the
// order it leaves among equal keys, and that has a closed form.
//
// Take the entries of one key v. Pass i moves entry i to the first later
// entry that comes before it, that one on to the first later entry before
// it, and so on, each entry of the chain one step along. Following only the
// entries whose key comes before v ("earlier") and those equal to v, each
// pass takes out one earlier entry, and when the first of those two kinds
// from i on is a v-entry, that v-entry jumps behind the v-entries between it
// and the next earlier entry. Read in array order, the v-entries therefore
// form a queue: each joins at the back when it is reached, and each earlier
// entry met after the first v-entry moves the queue's front to its back.
// Once the earlier entries are used up the queue is the final order. Counting
// the earlier entries between the v-entries (a Fenwick tree over positions)
// and placing the queue's insertions offline gives all groups in n log n.

class Fenwick {
 public:
  explicit Fenwick(size_t n) : t_(n + 1, 0) {}
  void Add(size_t i, int v) {
    for (i++; i < t_.size(); i += i & (~i + 1)) t_[i] += v;
  }
  int64_t Prefix(size_t i) const {  // sum over [0, i)
    int64_t s = 0;
    for (; i > 0; i -= i & (~i + 1)) s += t_[i];
    return s;
  }
  int64_t Range(size_t lo, size_t hi) const { return hi > lo ? Prefix(hi) - Prefix(lo) : 0; }
  // The smallest i with Prefix(i + 1) > k (the (k+1)-th counted place).
  size_t Find(int64_t k) const {
    size_t pos = 0, step = 1;
    while (step * 2 < t_.size()) step *= 2;
    for (; step; step /= 2)
      if (pos + step < t_.size() && t_[pos + step] <= k) {
        pos += step;
        k -= t_[pos];
      }
    return pos;
  }

 private:
  std::vector<int64_t> t_;
};

void ExchangeSortOrder(std::vector<IndexEntry> *entries, bool ascending) {
  std::vector<IndexEntry> &a = *entries;
  size_t n = a.size();
  auto before = [ascending](double x, double y) { return ascending ? x < y : x > y; };
  std::vector<uint32_t> order(n);
  for (size_t i = 0; i < n; i++) order[i] = (uint32_t)i;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) { return before(a[x].key, a[y].key); });
  Fenwick earlier(n);  // positions of the entries of the keys done so far
  std::vector<IndexEntry> out;
  out.reserve(n);
  std::vector<uint32_t> insertAt;
  std::vector<IndexEntry> queue;
  for (size_t g = 0; g < n;) {
    size_t h = g + 1;
    while (h < n && !before(a[order[g]].key, a[order[h]].key)) h++;
    size_t m = h - g;  // order[g..h) hold one key, in array order
    if (m == 1) {
      out.push_back(a[order[g]]);
    } else {
      // The queue's insertion places, front by front.
      insertAt.assign(m, 0);
      uint64_t front = 0;
      for (size_t j = 0; j < m; j++) {
        uint32_t pos = order[g + j];
        size_t next = j + 1 < m ? order[g + j + 1] : n;
        uint64_t size = j + 1;
        insertAt[j] = (uint32_t)(j == 0 ? 0 : front);
        front = j == 0 ? 0 : front + 1;
        front = (front + (uint64_t)earlier.Range(pos + 1, next)) % size;
      }
      // Later insertions keep their places; earlier ones take the free
      // place of their index among what is left.
      Fenwick free(m);
      for (size_t k = 0; k < m; k++) free.Add(k, 1);
      queue.assign(m, IndexEntry{0, 0, 0});
      for (size_t j = m; j-- > 0;) {
        size_t slot = free.Find(insertAt[j]);
        queue[slot] = a[order[g + j]];
        free.Add(slot, -1);
      }
      out.insert(out.end(), queue.begin() + (ptrdiff_t)front, queue.end());
      out.insert(out.end(), queue.begin(), queue.begin() + (ptrdiff_t)front);
    }
    for (size_t k = g; k < h; k++) earlier.Add(order[k], 1);
    g = h;
  }
  a.swap(out);
}

bool InOrder(const RecordIndex *x, const std::vector<IndexEntry> &a) {
  for (size_t i = 0; i < a.size(); i++) {
    if (std::isnan(a[i].key)) return false;
    if (i && Before(x, a[i].key, a[i - 1].key)) return false;
  }
  return true;
}

void SortIndex(RecordIndex *x) {
  IndexStore *s = x->pStore;
  if (!s || InUse(x) < 2) return;
  std::vector<IndexEntry> a;
  CollectSequence(s, &a);
  if (InOrder(x, a)) return;
  // NaN keys keep their places; the others are sorted among themselves.
  std::vector<size_t> places;
  std::vector<IndexEntry> sortable;
  for (size_t i = 0; i < a.size(); i++)
    if (!std::isnan(a[i].key)) {
      places.push_back(i);
      sortable.push_back(a[i]);
    }
  ExchangeSortOrder(&sortable, x->bAscending);
  for (size_t k = 0; k < places.size(); k++) a[places[k]] = sortable[k];
  BuildSequence(s, a);
}

}  // namespace

void InitIndex(RecordIndex *x, NoteDatabase *db, int number) {
  FreeIndex(x);
  x->bNumber = (uint8_t)number;
  x->bKind = number == 0 ? INDEX_KIND_SLOT : number == 1 ? INDEX_KIND_U32 : INDEX_KIND_DATE;
  x->dwEntrySize = kIndexEntrySizes[number];
  x->dwBufSize = 0;
  x->bUnsorted = number == 0;
  x->bAscending = number == 1 || number == 2;
  x->bDescending = number == 3;
  x->lCursor = -1;
  x->dwSavedID = 0;
  x->SavedEntry = IndexEntry{0, 0, 0};
  x->pOwner = db;
  x->pStore = nullptr;
}

bool GrowIndex(RecordIndex *x) {
  uint32_t slots = x->pOwner->dwSlotNum;
  uint64_t steps = slots == 0 ? 1 : (slots + (uint64_t)kIndexStep - 1) / kIndexStep;
  uint64_t cap64 = steps * kIndexStep;
  if (cap64 > 0x7FFFFFFFu / 16) return false;
  uint32_t cap = (uint32_t)cap64;
  try {
    if (!x->pStore) {
      x->pStore = new IndexStore;
      x->pStore->ids.Clear();
      x->lCursor = 0;
    } else if (x->pStore->capacity == cap) {
      return true;
    }
    IndexStore *s = x->pStore;
    if (IsSlotMap(x)) {
      if (cap < s->capacity) {
        s->capacity = cap;
        SyncInUse(x);  // forget entries that no longer fit
      }
      s->slots.resize(cap, 0);
    } else {
      if (cap < s->capacity) {
        s->capacity = cap;
        while (s->size > cap) EraseAt(s, s->size - 1);
      }
      s->tail.resize(cap, IndexEntry{0, 0, 0});
    }
    s->capacity = cap;
    x->dwBufSize = cap * x->dwEntrySize;
    if (x->lCursor >= (int64_t)cap) x->lCursor = -1;
    return true;
  } catch (const std::bad_alloc &) {
    return false;
  }
}

uint32_t IndexCapacity(const RecordIndex *x) { return x->pStore ? x->pStore->capacity : 0; }

uint32_t IndexInUse(RecordIndex *x) { return x->pStore ? InUse(x) : 0; }

void FreeIndex(RecordIndex *x) {
  delete x->pStore;
  x->pStore = nullptr;
  x->dwBufSize = 0;
  x->lCursor = -1;
}

uint32_t FindRecord(NoteDatabase *db, int bIndex, FindOp op, double key) {
  if (bIndex < 0 || bIndex >= kIndexCount) return 0;
  // A search that starts afresh sees what other programs changed; one that
  // goes on from the cursor keeps to the state it started in.
  if (op != FindOp::Next && op != FindOp::Prev && op != FindOp::NextWithKey) RefreshIfChanged(db);
  RecordIndex *x = &db->Indexes[bIndex];
  if (!x->pStore) return 0;
  return IsSlotMap(x) ? FindSlotMap(x, op, key) : FindKeyed(x, op, key);
}

void SetSlotEntry(RecordIndex *x, uint32_t dwID) {
  if (!x->pStore || !IsSlotMap(x)) return;
  IndexStore *s = x->pStore;
  uint32_t n = InUse(x);
  if (x->lCursor < 0 || x->lCursor >= n) return;
  uint32_t pos = (uint32_t)x->lCursor;
  uint32_t old = s->slots[pos];
  if (old == dwID) return;
  s->slots[pos] = dwID;
  if (old && s->ids.Remove(old) == 1) {
    IdSlot *slot = s->ids.Find(old);
    for (uint32_t i = 0; i < n; i++)
      if (s->slots[i] == old) slot->loc = i;
  }
  if (dwID) s->ids.Add(dwID, pos);
}

void SetKeyEntry(RecordIndex *x, uint32_t dwID, uint32_t key) {
  if (!x->pStore || x->bKind != INDEX_KIND_U32) return;
  SetKeyed(x, IndexEntry{dwID, 0, (double)key});
}

void SetDateEntry(RecordIndex *x, uint32_t dwID, double date) {
  if (!x->pStore || x->bKind != INDEX_KIND_DATE) return;
  SetKeyed(x, IndexEntry{dwID, 0, date});
}

void RepositionEntry(RecordIndex *x) {
  if (!x->pStore || IsSlotMap(x)) return;
  IndexStore *s = x->pStore;
  uint32_t n = InUse(x);
  if (n < 2 || x->lCursor < 0 || x->lCursor >= n) return;
  uint32_t pos = (uint32_t)x->lCursor;
  IndexEntry e = At(s, pos);
  if (e.dwID == 0) {
    // Removal: the entries behind move forward; the last place in use keeps
    // what it held (the removed entry when it was last), as the array does.
    IndexEntry last = At(s, n - 1);
    EraseAt(s, pos);
    s->tail[n - 1] = pos == n - 1 ? e : last;
    x->lCursor = -1;
    return;
  }
  bool prevOk = pos == 0 || !Before(x, e.key, At(s, pos - 1).key);
  bool nextOk = pos + 1 >= n || !Before(x, At(s, pos + 1).key, e.key);
  if (s->nanCount == 0 && prevOk && nextOk) return;
  if (s->nanCount) {
    // Linear form: in order means neither neighbour compares out of order.
    bool inOrder = (pos == 0 || (x->bAscending ? At(s, pos - 1).key <= e.key : At(s, pos - 1).key >= e.key)) &&
                   (pos + 1 >= n || (x->bAscending ? e.key <= At(s, pos + 1).key : e.key >= At(s, pos + 1).key));
    if (inOrder) return;
    EraseAt(s, pos);
    uint32_t to = n - 1;
    for (uint32_t i = 0; i < n - 1; i++) {
      double k = At(s, i).key;
      if (x->bAscending ? k >= e.key : k <= e.key) {
        to = i;
        break;
      }
    }
    InsertAt(s, to, e);
    x->lCursor = to;
    return;
  }
  EraseAt(s, pos);
  uint32_t to = LowerBound(x, s, e.key);
  InsertAt(s, to, e);
  x->lCursor = to;
}

void ReinsertKeyEntry(RecordIndex *x, uint32_t dwID, uint32_t key) {
  if (!x->pStore || x->bKind != INDEX_KIND_U32) return;
  IndexStore *s = x->pStore;
  uint32_t n = InUse(x);
  if (x->lCursor < 0 || x->lCursor >= n) return;
  // Straight from the entry's place to the end, without the stale copy the
  // array's last place would hold in between.
  EraseAt(s, (uint32_t)x->lCursor);
  InsertAt(s, n - 1, IndexEntry{dwID, 0, (double)key});
  x->lCursor = n - 1;
  RepositionEntry(x);
}

void SaveCursor(RecordIndex *x) {
  x->dwSavedID = 0;
  if (!x->pStore || x->lCursor < 0 || x->lCursor >= InUse(x)) return;
  if (IsSlotMap(x)) {
    x->dwSavedID = x->pStore->slots[x->lCursor];
    x->SavedEntry = IndexEntry{x->dwSavedID, 0, 0};
  } else {
    x->SavedEntry = At(x->pStore, (uint32_t)x->lCursor);
    x->dwSavedID = x->SavedEntry.dwID;
  }
}

void RestoreCursor(RecordIndex *x) {
  if (!x->pStore || x->dwSavedID == 0) return;
  uint32_t n = InUse(x);
  IndexStore *s = x->pStore;
  if (IsSlotMap(x)) {
    IdSlot *slot = s->ids.Find(x->dwSavedID);
    if (slot && slot->count == 1) {
      x->lCursor = (int64_t)slot->loc;
    } else if (slot) {
      for (uint32_t i = 0; i < n; i++)
        if (s->slots[i] == x->dwSavedID) {
          x->lCursor = i;
          break;
        }
    }
    return;
  }
  IdSlot *slot = s->ids.Find(x->dwSavedID);
  if (!slot) return;
  if (slot->count == 1) {
    int64_t p = PosOfId(s, x->dwSavedID);
    if (p >= 0 && KeysEqual(x, At(s, (uint32_t)p).key, x->SavedEntry.key)) x->lCursor = p;
    return;
  }
  for (uint32_t i = 0; i < n; i++) {
    const IndexEntry &e = At(s, i);
    if (e.dwID == x->dwSavedID && KeysEqual(x, e.key, x->SavedEntry.key)) {
      x->lCursor = i;
      return;
    }
  }
}

void SortIndexes(NoteDatabase *db) {
  for (int i = 1; i < kIndexCount; i++) SortIndex(&db->Indexes[i]);
}

bool IndexCursorEntry(RecordIndex *x, IndexEntry *out) {
  if (!x->pStore || x->lCursor < 0) return false;
  return IndexEntryAt(x, (uint32_t)x->lCursor, out);
}

bool IndexEntryAt(RecordIndex *x, uint32_t pos, IndexEntry *out) {
  if (!x->pStore || pos >= InUse(x)) return false;
  if (IsSlotMap(x))
    *out = IndexEntry{x->pStore->slots[pos], 0, 0};
  else
    *out = At(x->pStore, pos);
  return true;
}

void IndexSetCursor(RecordIndex *x, int64_t pos) {
  x->lCursor = (x->pStore && pos >= 0 && pos < x->pStore->capacity) ? pos : -1;
}

void SerializeIndex(RecordIndex *x, std::string *out) {
  out->clear();
  if (!x->pStore) return;
  IndexStore *s = x->pStore;
  out->resize((size_t)s->capacity * x->dwEntrySize);
  char *p = &(*out)[0];
  if (IsSlotMap(x)) {
    memcpy(p, s->slots.data(), s->capacity * 4);
    return;
  }
  auto put = [&](const IndexEntry &e) {
    if (x->bKind == INDEX_KIND_U32) {
      uint32_t k = (uint32_t)e.key;
      memcpy(p, &e.dwID, 4);
      memcpy(p + 4, &k, 4);
      p += 8;
    } else {
      memcpy(p, &e.dwID, 4);
      memcpy(p + 4, &e.dwAux, 4);
      memcpy(p + 8, &e.key, 8);
      p += 16;
    }
  };
  for (Block *b : s->blocks)
    for (uint32_t i = 0; i < b->count; i++) put(b->e[i]);
  for (uint32_t i = s->size; i < s->capacity; i++) put(s->tail[i]);
}

void LoadIndex(RecordIndex *x, const uint8_t *bytes, size_t len) {
  IndexStore *s = x->pStore;
  if (!s) return;
  size_t cap = s->capacity;
  if (IsSlotMap(x)) {
    s->ids.Clear();
    s->indexed = 0;
    std::fill(s->slots.begin(), s->slots.end(), 0);
    memcpy(s->slots.data(), bytes, std::min(len / 4 * 4, cap * 4));
    s->ids.Reserve(std::min<size_t>(x->pOwner->dwSlotNum, cap));
    SyncInUse(x);
    return;
  }
  std::fill(s->tail.begin(), s->tail.end(), IndexEntry{0, 0, 0});
  for (size_t i = 0; i < cap && (i + 1) * x->dwEntrySize <= len; i++) {
    const uint8_t *p = bytes + i * x->dwEntrySize;
    IndexEntry &e = s->tail[i];
    memcpy(&e.dwID, p, 4);
    if (x->bKind == INDEX_KIND_U32) {
      uint32_t k;
      memcpy(&k, p + 4, 4);
      e.key = k;
    } else {
      memcpy(&e.dwAux, p + 4, 4);
      memcpy(&e.key, p + 8, 8);
    }
  }
  uint32_t n = std::min<uint32_t>(x->pOwner->dwRecNum, (uint32_t)cap);
  std::vector<IndexEntry> inUse(s->tail.begin(), s->tail.begin() + n);
  BuildSequence(s, inUse);
}
