// The record indexes (see record_index.h).
//
// Memory is the point of the layout: a database of a million records must
// keep its indexes in a few tens of bytes per record, and every search,
// change, growth, load and save must cost about log n or a short scan.
//
// The slot map is the stored array itself, held in pages so that growing it
// never copies it. One hash from id to slot (8-byte cells, most of them
// full) serves all four indexes: it names the first slot in use that holds
// the id.
//
// A keyed index holds its entries in use in key order as a sequence of
// blocks of up to kBlockCap entries, the ids and the keys in two arrays of
// their own (8 bytes an entry by parent, 12 by date; the u32 between id and
// date that should be zero is kept, per block, only where one is not). A
// lookup by id goes id -> slot (the shared hash) -> block (a slot-indexed
// array of block numbers per keyed index) -> a short scan of that block.
// The slot-indexed array is built when an id is first looked up after the
// entries were loaded or sorted, and kept from then on through every
// insert, removal, block split and merge. Ids that the slot map does not
// lead to (not in it, or held by an index more than once, both only in
// damaged data or for a moment while the store changes a record) are kept
// aside in a small map with their block and count; id 0 and an id held
// more than once are found by scanning.
//
// Entries past those in use (the rest of the stored array: stale copies
// left by removals, or whatever the loaded file held) are kept as stored
// bytes only up to the last one that is not zero, so that the saved array
// comes out byte for byte.
//
// Because the entries in use are always in key order (open sorts them and
// every change repositions), searches by key are binary searches. A date
// key that is NaN breaks that order; while an index holds one it falls back
// to the linear scans the format was defined with.
#include "store/record_index.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "store/big_memory.h"
#include "store/notedb.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

// ---- paged arrays -----------------------------------------------------------

// An array of u32 in pages of kPage entries: growth adds pages and never
// moves the rest. A growth by many pages takes them from one region of big
// memory. So does a growth page by page once the array spans a region's
// worth: a large array is read at random (by id), and pages allocated alone
// lie in small pages of memory, where nearly every read waited on the
// translation of its address. Otherwise each page is allocated alone, the
// last one to the length asked for.
class PagedU32 {
 public:
  static constexpr uint32_t kShift = 14, kPage = 1u << kShift, kMask = kPage - 1;
  PagedU32() = default;
  PagedU32(const PagedU32 &) = delete;
  PagedU32 &operator=(const PagedU32 &) = delete;
  ~PagedU32() { Clear(); }

  uint32_t Size() const { return size_; }
  uint32_t Get(uint32_t i) const { return pages_[i >> kShift][i & kMask]; }
  const uint32_t *At(uint32_t i) const { return &pages_[i >> kShift][i & kMask]; }
  void Set(uint32_t i, uint32_t v) { pages_[i >> kShift][i & kMask] = v; }

  void Clear() {
    for (size_t k = 0; k < pages_.size(); k++)
      if (owned_[k]) free(pages_[k]);
    for (auto &r : regions_) BigFree(r.first, r.second);
    spare_ = nullptr;
    spareLeft_ = 0;
    pages_.clear();
    pages_.shrink_to_fit();
    owned_.clear();
    owned_.shrink_to_fit();
    regions_.clear();
    size_ = 0;
  }
  // Makes the array n entries long; new entries hold `fill`. Throws
  // std::bad_alloc when memory cannot be had.
  void Resize(uint32_t n, uint32_t fill) {
    if (n == size_) return;
    if (n < size_) {
      size_t pages = (n + (size_t)kMask) >> kShift;
      while (pages_.size() > pages) {
        if (owned_.back()) {
          free(pages_.back());
        } else if (pages_.back() + kPage == spare_) {  // the last page a region gave
          spare_ = pages_.back();
          spareLeft_++;
        }
        pages_.pop_back();
        owned_.pop_back();
      }
      size_ = n;
      if ((n & kMask) && owned_.back()) ReallocLast(n & kMask);
      return;
    }
    // The last page up to its new length.
    if (size_ & kMask) {
      uint32_t lastStart = size_ & ~kMask;
      uint32_t want = std::min<uint32_t>(kPage, n - lastStart);
      if (owned_.back()) ReallocLast(want);
      for (uint32_t i = size_ - lastStart; i < want; i++) pages_.back()[i] = fill;
      size_ = lastStart + want;
    }
    // Whole pages from one region when they are many.
    size_t whole = (n - size_) >> kShift;
    if (whole * kPage * 4 >= kBigBytes) {
      size_t bytes = whole * kPage * 4;
      uint32_t *r = (uint32_t *)BigAlloc(bytes);
      regions_.push_back({r, bytes});
      pages_.reserve(pages_.size() + whole);
      for (size_t k = 0; k < whole; k++) {
        uint32_t *pg = r + k * kPage;
        if (fill) std::fill(pg, pg + kPage, fill);
        pages_.push_back(pg);
        owned_.push_back(0);
      }
      size_ += (uint32_t)(whole * kPage);
    }
    while (size_ < n) {
      uint32_t want = std::min<uint32_t>(kPage, n - size_);
      if (!spareLeft_ && pages_.size() >= kRegionPages) {
        spare_ = (uint32_t *)BigAlloc(kBigBytes);
        regions_.push_back({spare_, kBigBytes});
        spareLeft_ = kRegionPages;
      }
      const bool alone = spareLeft_ == 0;
      uint32_t *pg = alone ? (uint32_t *)malloc((size_t)want * 4) : spare_;
      if (!pg) throw std::bad_alloc();
      if (!alone) {
        spare_ += kPage;
        spareLeft_--;
      }
      pages_.push_back(pg);
      owned_.push_back(alone ? 1 : 0);
      std::fill(pg, pg + want, fill);
      size_ += want;
    }
  }
  // Grows (never shrinks) to hold entry i, in steps that keep reallocation rare.
  void Reach(uint32_t i, uint32_t fill) {
    if (i < size_) return;
    uint64_t n = std::max<uint64_t>((uint64_t)i + 1, std::min<uint64_t>((uint64_t)size_ * 2, (uint64_t)size_ + kPage));
    Resize((uint32_t)std::min<uint64_t>(n, 0xFFFFFFFFu), fill);
  }
  void CopyOut(uint32_t from, uint32_t n, void *out) const {
    uint8_t *o = (uint8_t *)out;
    while (n) {
      uint32_t k = std::min(n, kPage - (from & kMask));
      memcpy(o, pages_[from >> kShift] + (from & kMask), (size_t)k * 4);
      o += (size_t)k * 4;
      from += k;
      n -= k;
    }
  }
  void CopyIn(uint32_t from, uint32_t n, const void *in) {
    const uint8_t *p = (const uint8_t *)in;
    while (n) {
      uint32_t k = std::min(n, kPage - (from & kMask));
      memcpy(pages_[from >> kShift] + (from & kMask), p, (size_t)k * 4);
      p += (size_t)k * 4;
      from += k;
      n -= k;
    }
  }
  void FillAll(uint32_t v) {
    for (size_t k = 0; k < pages_.size(); k++) {
      uint32_t len = k + 1 < pages_.size() ? kPage : size_ - ((uint32_t)k << kShift);
      std::fill(pages_[k], pages_[k] + len, v);
    }
  }

 private:
  void ReallocLast(uint32_t entries) {
    uint32_t *p = (uint32_t *)realloc(pages_.back(), (size_t)entries * 4);
    if (!p) throw std::bad_alloc();
    pages_.back() = p;
  }
  std::vector<uint32_t *> pages_;
  std::vector<uint8_t> owned_;  // 1: allocated alone; 0: part of a region
  std::vector<std::pair<void *, size_t>> regions_;
  static constexpr size_t kRegionPages = kBigBytes / (kPage * 4);
  uint32_t *spare_ = nullptr;  // the next page of the last region, unused
  size_t spareLeft_ = 0;
  uint32_t size_ = 0;
};

// ---- the id -> slot hash ------------------------------------------------------

uint32_t Mix(uint32_t h) {
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

uint32_t BitsFor(uint64_t n) {  // bits of the largest value below n
  uint32_t b = 0;
  while (n > 1 && (n - 1) >> b) b++;
  return b;
}

// Open addressing with linear probing over a table of any size (the home of
// an id is its mixed value scaled to the size), kept between about 60% and
// 85% full. Robin Hood order (along a run, ids sit in the order of their
// homes) lets a search for an absent id stop early; removal shifts the rest
// of a run back, so there are no tombstones.
class SlotHash {
 public:
  struct Cell {
    uint32_t id;  // 0 = empty
    uint32_t slot;
  };
  void Clear() {
    cells_.Reset(0);
    count_ = 0;
  }
  size_t Count() const { return count_; }
  // Room for n ids at about three quarters full.
  void Reserve(size_t n) {
    size_t want = CellsFor(n);
    if (want > cells_.Size()) Rehash(want);
  }
  uint32_t Find(uint32_t id) const { return cells_.Size() == 0 ? kNone : FindFrom(id, Home(id)); }
  void Prefetch(uint32_t id) const {
    if (cells_.Size()) __builtin_prefetch(&cells_[Home(id)]);
  }
  // Find with the home already known (the bulk lookups sort by it).
  uint32_t FindFrom(uint32_t id, size_t i) const {
    size_t m = cells_.Size();
    for (size_t d = 0;; d++) {
      const Cell &c = cells_[i];
      if (c.id == id) return c.slot;
      if (c.id == 0 || Dist(i, c.id) < d) return kNone;
      if (++i == m) i = 0;
    }
  }
  // id must not be present.
  void Insert(uint32_t id, uint32_t slot) {
    if ((count_ + 1) * 20 > cells_.Size() * 17) Rehash(std::max<size_t>(16, (count_ + 1) * 5 / 3));
    Place(Cell{id, slot});
    count_++;
  }
  // id must be present.
  void Update(uint32_t id, uint32_t slot) { cells_[Pos(id)].slot = slot; }
  size_t Cells() const { return cells_.Size(); }
  size_t Home(uint32_t id) const { return HomeIn(id, cells_.Size()); }
  static size_t HomeIn(uint32_t id, size_t cells) { return (size_t)(((uint64_t)Mix(id) * cells) >> 32); }
  // Cells for n ids: about three quarters full; a table of huge pages is
  // fitted to whole ones, at most four fifths full.
  static size_t CellsFor(size_t n) {
    size_t cells = n + n / 3 + 16;
    size_t perPage = kBigBytes / sizeof(Cell);
    if (cells < perPage) return cells;
    size_t fitted = cells / perPage * perPage;
    return fitted * 4 >= n * 5 ? fitted : fitted + perPage;
  }
  // Fills an empty table with distinct ids whose homes (for the size
  // `cells`) are given in ascending order: a walk in order.
  struct Item {
    uint32_t home, id, slot;
  };
  void BuildSorted(size_t cells, const BigArray<Item> &items, size_t n) {
    cells_.Reset(cells);
    count_ = n;
    size_t m = cells_.Size(), next = 0;
    std::vector<Cell> wrapped;  // runs that reach past the end go on at the start
    for (size_t k = 0; k < n; k++) {
      const Item &it = items[k];
      size_t i = std::max<size_t>(it.home, next);
      if (i >= m) {
        wrapped.push_back(Cell{it.id, it.slot});
        continue;
      }
      cells_[i] = Cell{it.id, it.slot};
      next = i + 1;
    }
    for (const Cell &c : wrapped) Place(c);
  }
  void Erase(uint32_t id) {
    size_t m = cells_.Size();
    size_t i = Pos(id);
    for (;;) {
      size_t j = i + 1 == m ? 0 : i + 1;
      if (cells_[j].id == 0 || Dist(j, cells_[j].id) == 0) break;
      cells_[i] = cells_[j];
      i = j;
    }
    cells_[i] = Cell{0, 0};
    count_--;
  }

 private:
  size_t Dist(size_t i, uint32_t id) const {
    size_t h = Home(id);
    return i >= h ? i - h : i + cells_.Size() - h;
  }
  size_t Pos(uint32_t id) const {
    size_t m = cells_.Size();
    size_t i = Home(id);
    while (cells_[i].id != id)
      if (++i == m) i = 0;
    return i;
  }
  void Place(Cell cur) {
    size_t m = cells_.Size();
    size_t i = Home(cur.id);
    for (size_t d = 0;; d++) {
      Cell &c = cells_[i];
      if (c.id == 0) {
        c = cur;
        return;
      }
      size_t cd = Dist(i, c.id);
      if (cd < d) {
        std::swap(cur, c);
        d = cd;
      }
      if (++i == m) i = 0;
    }
  }
  void Rehash(size_t m) {
    BigArray<Cell> old;
    old.Swap(cells_);
    cells_.Reset(m);
    for (size_t i = 0; i < old.Size(); i++)
      if (old[i].id) Place(old[i]);
  }
  BigArray<Cell> cells_;
  size_t count_ = 0;
};

// The slot map: the stored array and the hash over its first `indexed`
// entries (those in use when last looked at).
struct SlotMap {
  PagedU32 slots;
  uint32_t indexed = 0;
  SlotHash hash;                                // id -> first slot in use holding it
  std::unordered_map<uint32_t, uint32_t> dups;  // id -> slots holding it, when more than one
};

// ---- keyed blocks ----------------------------------------------------------------

constexpr uint32_t kBlockCap = 512;
constexpr uint32_t kLoadFill = kBlockCap - 32;  // loaded blocks leave room for a few inserts

template <typename K>
struct Block {
  uint32_t count;
  uint32_t ord;       // place in the sequence
  uint32_t *aux;      // date entries: the u32 after each id, once one is not zero
  uint32_t lastIns;   // offset of the last insert that found its place by key
  uint32_t ids[kBlockCap];
  K keys[kBlockCap];
};

struct IdRef {
  uint32_t bid;    // a block holding the id
  uint32_t count;  // entries in use with the id
};

template <typename K>
struct Keyed {
  RecordIndex *x = nullptr;
  std::vector<Block<K> *> pool;   // by block number; nullptr = unused number
  std::vector<uint32_t> freeBids;
  // The blocks a load or a sort made at once, in one region of big memory;
  // those not in use wait in bulkFree.
  BigArray<Block<K>> bulk;
  std::vector<Block<K> *> bulkFree;
  std::vector<uint32_t> order;    // block numbers in sequence
  std::vector<uint32_t> starts;   // position of each block's first entry
  uint32_t size = 0;              // entries in use
  uint32_t nanCount = 0;          // NaN keys among them
  uint32_t disorder = 0;          // neighbours among them out of order
  K lastBuilt{};                  // key of the last entry BuildAppend added
  uint32_t hint = 0;              // place of the block last located
  // Stored entries past `size`, the one at `size` last; zero entries past
  // the last one that is not zero are not held.
  std::string tail;
  // Lookup by id, once built (`attached`): block numbers by slot, and the
  // ids the slot map does not lead to.
  bool attached = false;
  PagedU32 blockOf;
  std::unordered_map<uint32_t, IdRef> aside;
  uint32_t zeroCount = 0;  // entries in use with id 0

  ~Keyed() { FreeBlocks(); }
  bool InBulk(const Block<K> *b) const { return bulk.Size() && b >= &bulk[0] && b < &bulk[0] + bulk.Size(); }
  void FreeBlocks() {
    for (Block<K> *b : pool)
      if (b) {
        free(b->aux);
        if (!InBulk(b)) delete b;
      }
    pool.clear();
    freeBids.clear();
    bulk.Reset(0);
    bulkFree.clear();
    order.clear();
    starts.clear();
    size = 0;
    nanCount = 0;
    disorder = 0;
    hint = 0;
  }
};

}  // namespace

struct IndexStore {
  uint32_t capacity = 0;
  SlotMap slotMap;         // index 0
  Keyed<uint32_t> parent;  // index 1
  Keyed<double> date;      // indexes 2 and 3
};

namespace {

bool IsSlotMap(const RecordIndex *x) { return x->bKind == INDEX_KIND_SLOT; }

SlotMap *SlotsOf(RecordIndex *x) {
  IndexStore *s = x->pOwner->Indexes[IDX_SLOTS].pStore;
  return s ? &s->slotMap : nullptr;
}

template <typename K>
K ToKey(double key);
template <>
uint32_t ToKey<uint32_t>(double key) {
  return (uint32_t)key;
}
template <>
double ToKey<double>(double key) {
  return key;
}

template <typename K>
bool IsNan(K k) {
  return k != k;
}

// ---- id bookkeeping of a keyed index ------------------------------------------

template <typename K>
bool BlockHolds(Keyed<K> &s, uint32_t bid, uint32_t id) {
  if (bid >= s.pool.size() || !s.pool[bid]) return false;
  const Block<K> *b = s.pool[bid];
  for (uint32_t i = 0; i < b->count; i++)
    if (b->ids[i] == id) return true;
  return false;
}

template <typename K>
uint32_t FindBlockHolding(Keyed<K> &s, uint32_t id) {
  for (uint32_t bid : s.order)
    if (BlockHolds(s, bid, id)) return bid;
  return kNone;
}

template <typename K>
uint32_t BlockOf(Keyed<K> &s, uint32_t slot) {
  return slot < s.blockOf.Size() ? s.blockOf.Get(slot) : kNone;
}

template <typename K>
void SetBlockOf(Keyed<K> &s, uint32_t slot, uint32_t bid) {
  if (slot >= s.blockOf.Size()) {
    if (bid == kNone) return;
    s.blockOf.Reach(slot, kNone);
  }
  s.blockOf.Set(slot, bid);
}

// An entry with this id came into use in block bid; `slot` is the one the
// slot map's hash gives for it (kNone: none).
template <typename K>
void AddedAt(Keyed<K> &s, uint32_t id, uint32_t bid, uint32_t slot) {
  if (!s.aside.empty()) {
    auto it = s.aside.find(id);
    if (it != s.aside.end()) {
      it->second.count++;
      return;
    }
  }
  if (slot == kNone) {
    s.aside[id] = IdRef{bid, 1};
    return;
  }
  uint32_t had = BlockOf(s, slot);
  if (had == kNone) {
    SetBlockOf(s, slot, bid);
  } else {
    SetBlockOf(s, slot, kNone);
    s.aside[id] = IdRef{had, 2};
  }
}

// An entry with this id came into use in block bid.
template <typename K>
void Added(Keyed<K> &s, uint32_t id, uint32_t bid) {
  if (!s.attached) return;
  if (!id) {
    s.zeroCount++;
    return;
  }
  SlotMap *m = SlotsOf(s.x);
  AddedAt(s, id, bid, m ? m->hash.Find(id) : kNone);
}

// An entry with this id went out of use (it is no longer in its block).
template <typename K>
void Removed(Keyed<K> &s, uint32_t id) {
  if (!s.attached) return;
  if (!id) {
    s.zeroCount--;
    return;
  }
  SlotMap *m = SlotsOf(s.x);
  if (!s.aside.empty()) {
    auto it = s.aside.find(id);
    if (it != s.aside.end()) {
      IdRef &r = it->second;
      if (--r.count == 0) {
        s.aside.erase(it);
        return;
      }
      if (!BlockHolds(s, r.bid, id)) r.bid = FindBlockHolding(s, id);
      uint32_t slot = r.count == 1 && m ? m->hash.Find(id) : kNone;
      if (slot != kNone) {
        SetBlockOf(s, slot, r.bid);
        s.aside.erase(it);
      }
      return;
    }
  }
  uint32_t slot = m ? m->hash.Find(id) : kNone;
  if (slot != kNone) SetBlockOf(s, slot, kNone);
}

// An entry with this id moved from block `from` to block `to`.
template <typename K>
void Moved(Keyed<K> &s, uint32_t id, uint32_t from, uint32_t to) {
  if (!s.attached || !id) return;
  if (!s.aside.empty()) {
    auto it = s.aside.find(id);
    if (it != s.aside.end()) {
      if (it->second.bid == from) it->second.bid = to;
      return;
    }
  }
  SlotMap *m = SlotsOf(s.x);
  uint32_t slot = m ? m->hash.Find(id) : kNone;
  if (slot != kNone && BlockOf(s, slot) == from) SetBlockOf(s, slot, to);
}

// What the slot map's hash did, passed on to each keyed index that keeps
// blocks by slot: an id left the hash (from `slot`), moved to another slot
// of the same id, or came in.
template <typename K>
void SlotLeft(Keyed<K> &s, uint32_t id, uint32_t slot) {
  if (!s.attached) return;
  uint32_t bid = BlockOf(s, slot);
  if (bid == kNone) return;
  SetBlockOf(s, slot, kNone);
  s.aside[id] = IdRef{bid, 1};
}

template <typename K>
void SlotMoved(Keyed<K> &s, uint32_t from, uint32_t to) {
  if (!s.attached) return;
  uint32_t bid = BlockOf(s, from);
  SetBlockOf(s, from, kNone);
  SetBlockOf(s, to, bid);
}

template <typename K>
void SlotEntered(Keyed<K> &s, uint32_t id, uint32_t slot) {
  if (!s.attached || s.aside.empty()) return;
  auto it = s.aside.find(id);
  if (it == s.aside.end() || it->second.count != 1) return;
  SetBlockOf(s, slot, it->second.bid);
  s.aside.erase(it);
}

template <typename K>
void Detach(Keyed<K> &s) {
  s.attached = false;
  s.blockOf.Clear();
  s.aside.clear();
  s.zeroCount = 0;
}

enum class SlotEvent { Left, Moved, Entered };

void TellKeyed(RecordIndex *slotIndex, SlotEvent ev, uint32_t id, uint32_t slot, uint32_t to) {
  for (int i = IDX_PARENT; i < kIndexCount; i++) {
    IndexStore *st = slotIndex->pOwner->Indexes[i].pStore;
    if (!st) continue;
    auto tell = [&](auto &k) {
      switch (ev) {
        case SlotEvent::Left: SlotLeft(k, id, slot); break;
        case SlotEvent::Moved: SlotMoved(k, slot, to); break;
        case SlotEvent::Entered: SlotEntered(k, id, slot); break;
      }
    };
    if (i == IDX_PARENT)
      tell(st->parent);
    else
      tell(st->date);
  }
}

void DetachKeyed(RecordIndex *slotIndex) {
  for (int i = IDX_PARENT; i < kIndexCount; i++) {
    IndexStore *st = slotIndex->pOwner->Indexes[i].pStore;
    if (!st) continue;
    if (i == IDX_PARENT)
      Detach(st->parent);
    else
      Detach(st->date);
  }
}

// ---- the slot map ------------------------------------------------------------------

// Slot `slot` (in use) now holds its id.
void SlotAdded(RecordIndex *x, SlotMap &m, uint32_t slot) {
  uint32_t id = m.slots.Get(slot);
  if (!id) return;
  uint32_t first = m.hash.Find(id);
  if (first == kNone) {
    m.hash.Insert(id, slot);
    TellKeyed(x, SlotEvent::Entered, id, slot, 0);
    return;
  }
  auto d = m.dups.find(id);
  if (d == m.dups.end())
    m.dups[id] = 2;
  else
    d->second++;
  if (slot < first) {
    m.hash.Update(id, slot);
    TellKeyed(x, SlotEvent::Moved, id, first, slot);
  }
}

// Slot `slot` no longer holds id among the slots in use (it was changed,
// or it went out of use).
void SlotDropped(RecordIndex *x, SlotMap &m, uint32_t slot, uint32_t id) {
  if (!id) return;
  auto d = m.dups.find(id);
  if (d == m.dups.end()) {
    m.hash.Erase(id);
    TellKeyed(x, SlotEvent::Left, id, slot, 0);
    return;
  }
  if (--d->second == 1) m.dups.erase(d);
  if (m.hash.Find(id) != slot) return;
  // The first holder went: the next one is found by a scan (damaged data).
  uint32_t next = 0;
  while (next < m.indexed && m.slots.Get(next) != id) next++;
  m.hash.Update(id, next);
  TellKeyed(x, SlotEvent::Moved, id, slot, next);
}

void SyncSlotMap(RecordIndex *x, SlotMap &m, uint32_t capacity) {
  uint32_t target = std::min(x->pOwner->dwSlotNum, capacity);
  if (target > m.indexed + 64) {  // many at once (a load): size the hash once
    size_t more = 0;
    for (uint32_t i = m.indexed; i < target; i++) more += m.slots.Get(i) != 0;
    m.hash.Reserve(m.hash.Count() + more);
  }
  while (m.indexed < target) {
    m.indexed++;
    SlotAdded(x, m, m.indexed - 1);
  }
  while (m.indexed > target) {
    m.indexed--;
    SlotDropped(x, m, m.indexed, m.slots.Get(m.indexed));
  }
}

// Builds the hash over the first `target` slots of an empty slot map at
// once (a load): the ids sorted by home and laid into the table in order.
// The first slot of an id is the one the hash keeps.
void BuildSlotHash(SlotMap &m, uint32_t target) {
  size_t n = 0;
  for (uint32_t i = 0; i < target; i++) n += m.slots.Get(i) != 0;
  size_t cells = SlotHash::CellsFor(n);
  BigArray<SlotHash::Item> items(n, BigArray<SlotHash::Item>::Temporary);
  size_t k = 0;
  for (uint32_t i = 0; i < target; i++)
    if (uint32_t id = m.slots.Get(i)) items[k++] = SlotHash::Item{(uint32_t)SlotHash::HomeIn(id, cells), id, i};
  RadixSort(items, n, BitsFor(cells), [](const SlotHash::Item &t) { return t.home; });
  // An id held twice shares its home, and its first slot comes first: in
  // each run of one home keep the first of each id. Long runs (only when
  // ids repeat a lot: damaged data) are sorted by id first.
  size_t out = 0;
  for (size_t a = 0; a < n;) {
    size_t b = a + 1;
    while (b < n && items[b].home == items[a].home) b++;
    if (b - a > 8)
      std::stable_sort(&items[a], &items[a] + (b - a),
                       [](const SlotHash::Item &p, const SlotHash::Item &q) { return p.id < q.id; });
    size_t runStart = out;
    for (size_t k = a; k < b; k++) {
      bool seen = false;
      if (b - a > 8)
        seen = out > runStart && items[out - 1].id == items[k].id;
      else
        for (size_t j = runStart; j < out && !seen; j++) seen = items[j].id == items[k].id;
      if (!seen) {
        items[out++] = items[k];
        continue;
      }
      auto d = m.dups.find(items[k].id);
      if (d == m.dups.end())
        m.dups[items[k].id] = 2;
      else
        d->second++;
    }
    a = b;
  }
  m.hash.BuildSorted(cells, items, out);
  m.indexed = target;
}

// ---- the keyed sequence ----------------------------------------------------------

// Two neighbours in order (never with a NaN key).
template <typename K>
bool PairOrdered(const RecordIndex *x, K a, K b) {
  return x->bAscending ? a <= b : a >= b;
}

// The entries in use are in key order, with no NaN key: searches by key
// may be binary. Otherwise the linear forms hold.
template <typename K>
bool Ordered(const Keyed<K> &s) {
  return s.disorder == 0 && s.nanCount == 0;
}

template <typename K>
uint32_t NewBlock(Keyed<K> &s) {
  Block<K> *b;
  if (!s.bulkFree.empty()) {
    b = s.bulkFree.back();
    s.bulkFree.pop_back();
  } else {
    b = new Block<K>;
  }
  b->count = 0;
  b->ord = 0;
  b->aux = nullptr;
  b->lastIns = kNone;
  if (!s.freeBids.empty()) {
    uint32_t bid = s.freeBids.back();
    s.freeBids.pop_back();
    s.pool[bid] = b;
    return bid;
  }
  s.pool.push_back(b);
  return (uint32_t)s.pool.size() - 1;
}

template <typename K>
void DropBlock(Keyed<K> &s, uint32_t bid) {
  Block<K> *b = s.pool[bid];
  free(b->aux);
  if (s.InBulk(b))
    s.bulkFree.push_back(b);
  else
    delete b;
  s.pool[bid] = nullptr;
  s.freeBids.push_back(bid);
}

// Adds d to the starts of the blocks from `from` on: every insert and
// removal does it for the blocks behind its own (a few thousand at a
// million records), so it is written in whole groups of eight, which the
// compilers turn into vector adds.
void MoveStarts(std::vector<uint32_t> &starts, size_t from, uint32_t d) {
  uint32_t *p = starts.data();
  size_t k = from, n = starts.size();
  for (; k + 8 <= n; k += 8)
    for (int j = 0; j < 8; j++) p[k + j] += d;
  for (; k < n; k++) p[k] += d;
}

template <typename K>
void Renumber(Keyed<K> &s, size_t from) {
  for (size_t b = from; b < s.order.size(); b++) {
    s.pool[s.order[b]]->ord = (uint32_t)b;
    s.starts[b] = b == 0 ? 0 : s.starts[b - 1] + s.pool[s.order[b - 1]]->count;
  }
}

template <typename K>
void Locate(Keyed<K> &s, uint32_t pos, size_t *pb, uint32_t *poff) {
  size_t b = s.hint;
  if (b >= s.order.size() || pos < s.starts[b] || pos - s.starts[b] >= s.pool[s.order[b]]->count) {
    b = (size_t)(std::upper_bound(s.starts.begin(), s.starts.end(), pos) - s.starts.begin()) - 1;
    s.hint = (uint32_t)b;
  }
  *pb = b;
  *poff = pos - s.starts[b];
}

template <typename K>
Block<K> *BlockAt(Keyed<K> &s, uint32_t pos, uint32_t *off) {
  size_t b;
  Locate(s, pos, &b, off);
  return s.pool[s.order[b]];
}

template <typename K>
IndexEntry EntryIn(const Block<K> *b, uint32_t off) {
  return IndexEntry{b->ids[off], b->aux ? b->aux[off] : 0u, (double)b->keys[off]};
}

template <typename K>
IndexEntry EntryAt(Keyed<K> &s, uint32_t pos) {
  uint32_t off;
  Block<K> *b = BlockAt(s, pos, &off);
  return EntryIn(b, off);
}

template <typename K>
K KeyAt(Keyed<K> &s, uint32_t pos) {
  uint32_t off;
  Block<K> *b = BlockAt(s, pos, &off);
  return b->keys[off];
}

template <typename K>
uint32_t IdAt(Keyed<K> &s, uint32_t pos) {
  uint32_t off;
  Block<K> *b = BlockAt(s, pos, &off);
  return b->ids[off];
}

template <typename K>
void SetAux(Block<K> *b, uint32_t off, uint32_t aux) {
  if (!b->aux) {
    if (!aux) return;
    b->aux = (uint32_t *)calloc(kBlockCap, 4);
    if (!b->aux) throw std::bad_alloc();
  }
  b->aux[off] = aux;
}

// Moves n entries from block `from` at fo to block `to` at tofs (the room
// there is made by the caller).
template <typename K>
void MoveEntries(Keyed<K> &s, uint32_t from, uint32_t fo, uint32_t to, uint32_t tofs, uint32_t n) {
  Block<K> *a = s.pool[from], *b = s.pool[to];
  memcpy(b->ids + tofs, a->ids + fo, (size_t)n * sizeof(uint32_t));
  memcpy(b->keys + tofs, a->keys + fo, (size_t)n * sizeof(K));
  if (a->aux) {
    for (uint32_t i = 0; i < n; i++) SetAux(b, tofs + i, a->aux[fo + i]);
  } else if (b->aux) {
    memset(b->aux + tofs, 0, (size_t)n * 4);
  }
  for (uint32_t i = 0; i < n; i++) Moved(s, b->ids[tofs + i], from, to);
}

// Puts a new block at place `at` of the sequence (its count 0).
template <typename K>
uint32_t InsertBlock(Keyed<K> &s, size_t at) {
  uint32_t bid = NewBlock(s);
  s.order.insert(s.order.begin() + (ptrdiff_t)at, bid);
  s.starts.insert(s.starts.begin() + (ptrdiff_t)at, 0);
  return bid;
}

// Inserts e at position pos (at most size). `byKey`: the place was found by
// key; a run of such inserts at one place fills whole blocks instead of
// leaving half-full ones behind.
template <typename K>
void InsertAt(Keyed<K> &s, uint32_t pos, const IndexEntry &e, bool byKey) {
  if (pos > s.size) pos = s.size;
  const K key = ToKey<K>(e.key);
  if (pos > 0 && pos < s.size) s.disorder -= !PairOrdered(s.x, KeyAt(s, pos - 1), KeyAt(s, pos));
  if (pos > 0) s.disorder += !PairOrdered(s.x, KeyAt(s, pos - 1), key);
  if (pos < s.size) s.disorder += !PairOrdered(s.x, key, KeyAt(s, pos));
  size_t b;
  uint32_t off;
  if (s.order.empty()) {
    InsertBlock(s, 0);
    Renumber(s, 0);
    b = 0;
    off = 0;
  } else if (pos == s.size) {
    b = s.order.size() - 1;
    off = s.pool[s.order[b]]->count;
  } else {
    Locate(s, pos, &b, &off);
  }
  Block<K> *blk = s.pool[s.order[b]];
  if (blk->count == kBlockCap) {
    bool run = byKey && blk->lastIns != kNone && (off == blk->lastIns || off == blk->lastIns + 1);
    if (off == kBlockCap) {
      InsertBlock(s, b + 1);
      b++;
      off = 0;
    } else if (off == 0) {
      InsertBlock(s, b);
      off = 0;
    } else if (run) {
      // [0, off) stays; the insert starts a block of its own; [off, cap) follows.
      uint32_t rest = InsertBlock(s, b + 1);
      MoveEntries(s, s.order[b], off, rest, 0, kBlockCap - off);
      s.pool[rest]->count = kBlockCap - off;
      blk->count = off;
      InsertBlock(s, b + 1);
      b++;
      off = 0;
    } else {
      uint32_t half = kBlockCap / 2;
      uint32_t nb = InsertBlock(s, b + 1);
      MoveEntries(s, s.order[b], half, nb, 0, kBlockCap - half);
      s.pool[nb]->count = kBlockCap - half;
      blk->count = half;
      if (off > half) {
        b++;
        off -= half;
      }
    }
    Renumber(s, b == 0 ? 0 : b - 1);
    blk = s.pool[s.order[b]];
  }
  uint32_t bid = s.order[b];
  uint32_t tailN = blk->count - off;
  memmove(blk->ids + off + 1, blk->ids + off, (size_t)tailN * sizeof(uint32_t));
  memmove(blk->keys + off + 1, blk->keys + off, (size_t)tailN * sizeof(K));
  if (blk->aux) memmove(blk->aux + off + 1, blk->aux + off, (size_t)tailN * 4);
  blk->ids[off] = e.dwID;
  blk->keys[off] = key;
  if (blk->aux) blk->aux[off] = 0;
  SetAux(blk, off, e.dwAux);
  blk->count++;
  if (byKey) blk->lastIns = off;
  s.size++;
  MoveStarts(s.starts, b + 1, 1);
  if (IsNan(blk->keys[off])) s.nanCount++;
  s.hint = (uint32_t)b;
  Added(s, e.dwID, bid);
}

template <typename K>
IndexEntry EraseAt(Keyed<K> &s, uint32_t pos) {
  {
    K key = KeyAt(s, pos);
    if (pos > 0) s.disorder -= !PairOrdered(s.x, KeyAt(s, pos - 1), key);
    if (pos + 1 < s.size) s.disorder -= !PairOrdered(s.x, key, KeyAt(s, pos + 1));
    if (pos > 0 && pos + 1 < s.size) s.disorder += !PairOrdered(s.x, KeyAt(s, pos - 1), KeyAt(s, pos + 1));
  }
  size_t b;
  uint32_t off;
  Locate(s, pos, &b, &off);
  uint32_t bid = s.order[b];
  Block<K> *blk = s.pool[bid];
  IndexEntry e = EntryIn(blk, off);
  uint32_t tailN = blk->count - off - 1;
  memmove(blk->ids + off, blk->ids + off + 1, (size_t)tailN * sizeof(uint32_t));
  memmove(blk->keys + off, blk->keys + off + 1, (size_t)tailN * sizeof(K));
  if (blk->aux) memmove(blk->aux + off, blk->aux + off + 1, (size_t)tailN * 4);
  blk->count--;
  s.size--;
  MoveStarts(s.starts, b + 1, (uint32_t)-1);
  if (IsNan(ToKey<K>(e.key))) s.nanCount--;
  Removed(s, e.dwID);
  // Keep blocks reasonably full: drop empty ones, merge small neighbours.
  if (blk->count == 0) {
    DropBlock(s, bid);
    s.order.erase(s.order.begin() + (ptrdiff_t)b);
    s.starts.erase(s.starts.begin() + (ptrdiff_t)b);
    Renumber(s, b);
  } else if (b + 1 < s.order.size() && blk->count + s.pool[s.order[b + 1]]->count <= kBlockCap / 2) {
    uint32_t next = s.order[b + 1];
    MoveEntries(s, next, 0, bid, blk->count, s.pool[next]->count);
    blk->count += s.pool[next]->count;
    blk->lastIns = kNone;
    DropBlock(s, next);
    s.order.erase(s.order.begin() + (ptrdiff_t)b + 1);
    s.starts.erase(s.starts.begin() + (ptrdiff_t)b + 1);
    Renumber(s, b);
  }
  return e;
}

// ---- entries past those in use -------------------------------------------------

size_t EntrySize(const RecordIndex *x) { return x->dwEntrySize; }

void EncodeEntry(const RecordIndex *x, const IndexEntry &e, char *p) {
  memcpy(p, &e.dwID, 4);
  if (x->bKind == INDEX_KIND_U32) {
    uint32_t k = (uint32_t)e.key;
    memcpy(p + 4, &k, 4);
  } else {
    memcpy(p + 4, &e.dwAux, 4);
    memcpy(p + 8, &e.key, 8);
  }
}

IndexEntry DecodeEntry(const RecordIndex *x, const char *p) {
  IndexEntry e{0, 0, 0};
  memcpy(&e.dwID, p, 4);
  if (x->bKind == INDEX_KIND_U32) {
    uint32_t k;
    memcpy(&k, p + 4, 4);
    e.key = k;
  } else {
    memcpy(&e.dwAux, p + 4, 4);
    memcpy(&e.key, p + 8, 8);
  }
  return e;
}

bool ZeroBytes(const char *p, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (p[i]) return false;
  return true;
}

// The stored entry at `size` comes into use.
template <typename K>
IndexEntry TailPop(Keyed<K> &s) {
  size_t es = EntrySize(s.x);
  if (s.tail.empty()) return IndexEntry{0, 0, 0};
  IndexEntry e = DecodeEntry(s.x, s.tail.data() + s.tail.size() - es);
  s.tail.resize(s.tail.size() - es);
  return e;
}

// e becomes the stored entry at `size` (just past those in use).
template <typename K>
void TailPush(Keyed<K> &s, const IndexEntry &e) {
  size_t es = EntrySize(s.x);
  char buf[16];
  EncodeEntry(s.x, e, buf);
  if (s.tail.empty() && ZeroBytes(buf, es)) return;
  s.tail.append(buf, es);
}

// Makes the entries in use match the owner's count: entries come in from the
// tail or go back to it, as in the plain array.
template <typename K>
uint32_t SyncKeyed(Keyed<K> &s, uint32_t capacity) {
  uint32_t target = std::min(s.x->pOwner->dwRecNum, capacity);
  while (s.size < target) InsertAt(s, s.size, TailPop(s), false);
  while (s.size > target) TailPush(s, EraseAt(s, s.size - 1));
  return s.size;
}

// ---- lookups by id ------------------------------------------------------------------

template <typename K>
int64_t ScanForId(Keyed<K> &s, uint32_t id) {
  uint32_t pos = 0;
  for (uint32_t bid : s.order) {
    const Block<K> *b = s.pool[bid];
    for (uint32_t i = 0; i < b->count; i++)
      if (b->ids[i] == id) return pos + i;
    pos += b->count;
  }
  return -1;
}

template <typename K>
int64_t PosInBlock(Keyed<K> &s, uint32_t bid, uint32_t id) {
  const Block<K> *b = s.pool[bid];
  const uint32_t *ids = b->ids;
  uint32_t n = b->count, i = 0;
  // Sixteen at a time first: the compiler turns this into a few vector compares.
  for (; i + 16 <= n; i += 16) {
    bool any = false;
    for (uint32_t k = 0; k < 16; k++) any |= ids[i + k] == id;
    if (any) break;
  }
  for (; i < n; i++)
    if (ids[i] == id) return (int64_t)s.starts[b->ord] + i;
  return -1;
}

// Builds the blocks by slot from the entries as they are. A table too big
// for the cache is looked up group by group (the ids sorted by the part of
// the table they lead to, a few kilobytes each), not at random.
template <typename K>
bool Attach(Keyed<K> &s) {
  SlotMap *m = SlotsOf(s.x);
  if (!m) return false;
  Detach(s);
  s.attached = true;
  s.blockOf.Resize(m->slots.Size(), kNone);
  const SlotHash &h = m->hash;
  const size_t cells = h.Cells();
  if (cells * sizeof(SlotHash::Cell) <= (1u << 20)) {
    for (uint32_t bid : s.order) {
      const Block<K> *b = s.pool[bid];
      for (uint32_t i = 0; i < b->count; i++) Added(s, b->ids[i], bid);
    }
    return true;
  }
  struct Probe {
    uint32_t home, id, bid;
  };
  const uint32_t bits = BitsFor(cells), groupBits = std::min<uint32_t>(bits, 11), shift = bits - groupBits;
  std::vector<size_t> count(((size_t)1 << groupBits) + 1, 0);
  BigArray<Probe> probes(s.size, BigArray<Probe>::Temporary);
  size_t n = 0;
  for (uint32_t bid : s.order) {
    const Block<K> *b = s.pool[bid];
    for (uint32_t i = 0; i < b->count; i++) {
      uint32_t id = b->ids[i];
      if (!id) {
        s.zeroCount++;
        continue;
      }
      uint32_t home = (uint32_t)h.Home(id);
      probes[n++] = Probe{home, id, bid};
      count[(home >> shift) + 1]++;
    }
  }
  for (size_t g = 1; g < count.size(); g++) count[g] += count[g - 1];
  BigArray<Probe> grouped(n, BigArray<Probe>::Temporary);
  for (size_t k = 0; k < n; k++) grouped[count[probes[k].home >> shift]++] = probes[k];
  probes.Reset(0);
  for (size_t k = 0; k < n; k++) {
    const Probe &p = grouped[k];
    AddedAt(s, p.id, p.bid, h.FindFrom(p.id, p.home));
  }
  return true;
}

// First position in use with this id, or -1.
template <typename K>
int64_t PosOfId(Keyed<K> &s, uint32_t id) {
  if (!s.attached && !Attach(s)) return ScanForId(s, id);
  if (!id) return s.zeroCount ? ScanForId(s, id) : -1;
  if (!s.aside.empty()) {
    auto it = s.aside.find(id);
    if (it != s.aside.end()) {
      if (it->second.count > 1) return ScanForId(s, id);
      int64_t p = PosInBlock(s, it->second.bid, id);
      return p >= 0 ? p : ScanForId(s, id);
    }
  }
  uint32_t slot = SlotsOf(s.x)->hash.Find(id);
  uint32_t bid = slot == kNone ? kNone : BlockOf(s, slot);
  if (bid == kNone) return -1;
  int64_t p = PosInBlock(s, bid, id);
  return p >= 0 ? p : ScanForId(s, id);
}

// How many entries in use carry this id: 0, 1 or "more" (2).
template <typename K>
int IdMultiplicity(Keyed<K> &s, uint32_t id) {
  if ((!s.attached && !Attach(s)) || !id) return 2;
  if (!s.aside.empty()) {
    auto it = s.aside.find(id);
    if (it != s.aside.end()) return it->second.count > 1 ? 2 : 1;
  }
  uint32_t slot = SlotsOf(s.x)->hash.Find(id);
  return slot != kNone && BlockOf(s, slot) != kNone ? 1 : 0;
}

// ---- searches by key ------------------------------------------------------------------

template <typename K>
bool Before(const RecordIndex *x, K a, K b) {
  return x->bAscending ? a < b : a > b;
}

// First position whose key is not before `key` (binary search; the entries
// in use are in order whenever no key is NaN).
template <typename K>
uint32_t LowerBound(Keyed<K> &s, K key) {
  const RecordIndex *x = s.x;
  size_t lo = 0, hi = s.order.size();
  while (lo < hi) {  // first block whose last entry is not before key
    size_t mid = (lo + hi) / 2;
    const Block<K> *b = s.pool[s.order[mid]];
    if (Before(x, b->keys[b->count - 1], key))
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == s.order.size()) return s.size;
  const Block<K> *b = s.pool[s.order[lo]];
  uint32_t l = 0, h = b->count;
  while (l < h) {
    uint32_t m = (l + h) / 2;
    if (Before(x, b->keys[m], key))
      l = m + 1;
    else
      h = m;
  }
  return s.starts[lo] + l;
}

uint32_t SetCursor(RecordIndex *x, int64_t pos, uint32_t id) {
  x->lCursor = pos;
  return pos < 0 ? 0 : id;
}

uint32_t NoEntry(RecordIndex *x) {
  x->lCursor = -1;
  return 0;
}

template <typename K>
uint32_t StandOn(Keyed<K> &s, int64_t pos) {
  return SetCursor(s.x, pos, pos < 0 ? 0 : IdAt(s, (uint32_t)pos));
}

template <typename K>
uint32_t FindKeyedLinear(Keyed<K> &s, FindOp op, K key, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) {
    K k = KeyAt(s, i);
    if (op == FindOp::FirstWithKey ? k == key : k > key) return StandOn(s, i);
  }
  return NoEntry(s.x);
}

template <typename K>
uint32_t FindKeyed(Keyed<K> &s, FindOp op, double dkey, uint32_t n) {
  RecordIndex *x = s.x;
  if (n == 0) return NoEntry(x);
  int64_t c = x->lCursor;
  if (c >= n) c = -1;
  switch (op) {
    case FindOp::ById: {
      uint32_t id = (uint32_t)dkey;
      if (c >= 0 && IdAt(s, (uint32_t)c) == id) return id;
      return StandOn(s, PosOfId(s, id));
    }
    case FindOp::FirstWithKey: {
      K key = ToKey<K>(dkey);
      if (!Ordered(s)) return FindKeyedLinear(s, op, key, n);
      uint32_t p = LowerBound(s, key);
      if (p < n && KeyAt(s, p) == key) return StandOn(s, p);
      return NoEntry(x);
    }
    case FindOp::NextWithKey: {
      if (c < 0 || c + 1 >= n) return NoEntry(x);
      if (KeyAt(s, (uint32_t)c + 1) == ToKey<K>(dkey)) return StandOn(s, c + 1);
      return NoEntry(x);
    }
    case FindOp::First: return StandOn(s, 0);
    case FindOp::Last: return StandOn(s, n < 2 ? 0 : n - 1);
    case FindOp::Next:
      if (c < 0 || c + 1 >= n) return NoEntry(x);
      return StandOn(s, c + 1);
    case FindOp::Prev:
      if (c <= 0) return NoEntry(x);
      return StandOn(s, c - 1);
    case FindOp::FirstAfterKey: {
      K key = ToKey<K>(dkey);
      if (!Ordered(s)) return FindKeyedLinear(s, op, key, n);
      if (x->bAscending) {
        // First entry greater than key: past the entries not greater.
        size_t lo = 0, hi = n;
        while (lo < hi) {
          size_t mid = (lo + hi) / 2;
          if (KeyAt(s, (uint32_t)mid) > key)
            hi = mid;
          else
            lo = mid + 1;
        }
        return lo < n ? StandOn(s, (int64_t)lo) : NoEntry(x);
      }
      // Descending: only the first entry can be the first greater one.
      return KeyAt(s, 0) > key ? StandOn(s, 0) : NoEntry(x);
    }
  }
  return NoEntry(x);
}

uint32_t FindSlotMap(RecordIndex *x, SlotMap &m, FindOp op, double key, uint32_t n) {
  if (n == 0) return NoEntry(x);
  int64_t c = x->lCursor;
  if (c >= n) c = -1;  // a cursor past the entries in use stands on none
  switch (op) {
    case FindOp::ById: {
      uint32_t id = (uint32_t)key;
      if (c >= 0 && m.slots.Get((uint32_t)c) == id) return id;
      if (id) {
        uint32_t slot = m.hash.Find(id);
        return slot == kNone ? NoEntry(x) : SetCursor(x, slot, id);
      }
      for (uint32_t i = 0; i < n; i++)
        if (m.slots.Get(i) == 0) return SetCursor(x, i, 0);
      return NoEntry(x);
    }
    case FindOp::First: return SetCursor(x, 0, m.slots.Get(0));
    case FindOp::Last: {
      uint32_t p = n < 2 ? 0 : n - 1;
      return SetCursor(x, p, m.slots.Get(p));
    }
    case FindOp::Next:
      if (c < 0) return NoEntry(x);
      for (int64_t i = c + 1; i < n; i++)
        if (uint32_t id = m.slots.Get((uint32_t)i)) return SetCursor(x, i, id);
      return NoEntry(x);
    case FindOp::Prev:
      if (c < 0) return NoEntry(x);
      for (int64_t i = c - 1; i >= 0; i--)
        if (uint32_t id = m.slots.Get((uint32_t)i)) return SetCursor(x, i, id);
      return NoEntry(x);
    default:  // the slot map has no keys
      return NoEntry(x);
  }
}

// ---- changes of keyed entries ------------------------------------------------

template <typename K>
void SetKeyed(Keyed<K> &s, uint32_t n, uint32_t id, K key) {
  RecordIndex *x = s.x;
  if (x->lCursor < 0 || x->lCursor >= n) return;
  size_t b;
  uint32_t off;
  Locate(s, (uint32_t)x->lCursor, &b, &off);
  uint32_t bid = s.order[b];
  Block<K> *blk = s.pool[bid];
  uint32_t oldId = blk->ids[off];
  K old = blk->keys[off];
  uint32_t pos = (uint32_t)x->lCursor;
  if (pos > 0) {
    K prev = KeyAt(s, pos - 1);
    s.disorder += (uint32_t)!PairOrdered(x, prev, key) - (uint32_t)!PairOrdered(x, prev, old);
  }
  if (pos + 1 < s.size) {
    K next = KeyAt(s, pos + 1);
    s.disorder += (uint32_t)!PairOrdered(x, key, next) - (uint32_t)!PairOrdered(x, old, next);
  }
  if (IsNan(old)) s.nanCount--;
  if (IsNan(key)) s.nanCount++;
  blk->ids[off] = id;  // first, so that the old entry is gone when its id is looked for
  blk->keys[off] = key;
  if (blk->aux) blk->aux[off] = 0;
  if (oldId != id) {
    Removed(s, oldId);
    Added(s, id, bid);
  }
}

template <typename K>
void Reposition(Keyed<K> &s, uint32_t n) {
  RecordIndex *x = s.x;
  if (n < 2 || x->lCursor < 0 || x->lCursor >= n) return;
  uint32_t pos = (uint32_t)x->lCursor;
  IndexEntry e = EntryAt(s, pos);
  if (e.dwID == 0) {
    // Removal: the entries behind move forward; the last place in use keeps
    // what it held (the removed entry when it was last), as the array does.
    IndexEntry last = pos == n - 1 ? e : EntryAt(s, n - 1);
    EraseAt(s, pos);
    TailPush(s, last);
    x->lCursor = -1;
    return;
  }
  K key = ToKey<K>(e.key);
  // In order: neither neighbour compares out of order (a NaN never does).
  if ((pos == 0 || PairOrdered(x, KeyAt(s, pos - 1), key)) && (pos + 1 >= n || PairOrdered(x, key, KeyAt(s, pos + 1))))
    return;
  EraseAt(s, pos);
  // The first other entry whose key is not before this one's.
  uint32_t to;
  if (Ordered(s) && !IsNan(key)) {
    to = LowerBound(s, key);
  } else {
    bool asc = x->bAscending;
    to = n - 1;
    for (uint32_t i = 0; i < n - 1; i++) {
      K k = KeyAt(s, i);
      if (asc ? k >= key : k <= key) {
        to = i;
        break;
      }
    }
  }
  InsertAt(s, to, e, true);
  x->lCursor = to;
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
// Once the earlier entries are used up the queue is the final order.
//
// So the work is: sort the keys, keeping array order among equal ones (a
// radix sort of the keys' bits as unsigned numbers); count, for each entry
// of a key held more than once, the earlier entries in front of it (one
// walk in array order with a Fenwick tree over the distinct keys; the first
// key has no earlier entries, and for the last every other entry is
// earlier, so neither needs the tree); then play each key's queue. A queue
// whose first entry has no earlier entry behind it keeps array order. One
// whose rotations are short is played in a ring buffer; otherwise its
// insertions are placed offline with a Fenwick tree over its places, in
// m log m for m entries, whichever costs less.

// A key as an unsigned number in the index's order: equal keys, 0 and -0
// too, give equal numbers.
template <typename K>
uint64_t OrderCode(double key, bool ascending);
template <>
uint64_t OrderCode<uint32_t>(double key, bool ascending) {
  uint32_t k = (uint32_t)key;
  return ascending ? k : ~k;
}
template <>
uint64_t OrderCode<double>(double key, bool ascending) {
  if (key == 0) key = 0;
  uint64_t b;
  memcpy(&b, &key, 8);
  b = b >> 63 ? ~b : b | 1ull << 63;
  return ascending ? b : ~b;
}

// Counts over places 0..n-1.
class Fenwick {
 public:
  // n places, each counting 1 (`ones`) or 0.
  void Reset(size_t n, bool ones) {
    t_.assign(n + 1, 0);
    if (ones)
      for (size_t i = 1; i <= n; i++) t_[i] = (uint32_t)(i & (~i + 1));
  }
  void Add(size_t i, uint32_t v) {  // v may be -1 as an unsigned number
    for (i++; i < t_.size(); i += i & (~i + 1)) t_[i] += v;
  }
  uint32_t Prefix(size_t i) const {  // sum over [0, i)
    uint32_t s = 0;
    for (; i > 0; i -= i & (~i + 1)) s += t_[i];
    return s;
  }
  // The smallest i with Prefix(i + 1) > k (the (k+1)-th counted place).
  size_t Find(uint32_t k) const {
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
  std::vector<uint32_t> t_;
};

// Sorts the positions 0..n-1 by code (array order among equal codes) into
// out[], and gives the first place of each run of one code, then n. The
// codes, as make() puts them into the items, have `width` bits. The sort's
// memory is left in `room` (at least 8n bytes) for the caller.
template <typename Item, typename Make, typename KeyOf>
void SortByCode(const IndexEntry *a, uint32_t n, uint32_t width, Make make, KeyOf keyOf, uint32_t *out,
                std::vector<uint32_t> *starts, BigArray<Item> *room) {
  room->Reset(2 * (size_t)n, BigArray<Item>::Temporary);
  Item *items = room->Data(), *tmp = items + n;
  for (uint32_t i = 0; i < n; i++) items[i] = make(a[i], i);
  items = RadixSort(items, tmp, n, width, keyOf);
  for (uint32_t k = 0; k < n; k++) {
    if (k == 0 || keyOf(items[k]) != keyOf(items[k - 1])) starts->push_back(k);
    out[k] = (uint32_t)items[k];
  }
  starts->push_back(n);
}

struct CodedPos {
  uint64_t code;
  uint32_t pos;
  explicit operator uint32_t() const { return pos; }
};

// Scratch of the queues, kept from one key to the next.
struct QueueScratch {
  std::vector<uint32_t> places, ring;
  Fenwick free;
};

// Copies n places of a ring of cap places from place a on to place b on
// (the two runs do not overlap).
void RingCopy(uint32_t *q, uint32_t cap, uint32_t a, uint32_t b, uint32_t n) {
  while (n) {
    uint32_t k = std::min(n, std::min(cap - a, cap - b));
    memcpy(q + b, q + a, (size_t)k * 4);
    a += k;
    b += k;
    if (a == cap) a = 0;
    if (b == cap) b = 0;
    n -= k;
  }
}

// Plays the queue of one key whose m entries stand at positions out[0..m)
// (in array order), with e[j] earlier entries in front of the j-th (for
// the last key, e is null: every other entry is earlier, p - j of them in
// front of the j-th at position p) and `total` earlier entries in all, and
// writes its final order to out.
void PlayQueue(uint32_t *out, uint32_t m, uint32_t total, const uint32_t *e, QueueScratch &w) {
  const uint32_t *p = out;
  auto earlier = [&](uint32_t j) { return j == m ? total : e ? e[j] : p[j] - j; };
  // turn[j]: the queue's turns after entry j joined (the earlier entries
  // before the next one, modulo its size). The direct play costs the
  // entries the turns move (each turn the shorter way round, at most half
  // the queue); the offline placement about m log m steps.
  w.places.resize(m);
  uint32_t *turn = w.places.data();
  uint64_t moves = 0, steps = 0;
  uint32_t most = 0;
  for (uint32_t size = m; size; size >>= 1) steps += 2 * (uint64_t)m;
  for (uint32_t j = 0; j < m; j++) {
    uint32_t r = (earlier(j + 1) - earlier(j)) % (j + 1), shorter = std::min(r, j + 1 - r);
    turn[j] = r;
    moves += shorter;
    most = std::max(most, shorter);
  }
  if (moves <= steps) {
    // The queue in a ring, [head, head + size), with room for the longest
    // turn: a turn of r copies the shorter part into free places.
    const uint32_t cap = m + most;
    w.ring.resize(cap);
    uint32_t *q = w.ring.data();
    uint32_t head = 0, size = 0;
    auto at = [&](uint32_t i) { return i >= cap ? i - cap : i; };
    for (uint32_t j = 0; j < m; j++) {
      q[at(head + size)] = p[j];
      size++;
      uint32_t r = turn[j];
      if (r <= size - r) {  // the front r to the back
        RingCopy(q, cap, head, at(head + size), r);
        head = at(head + r);
      } else {  // the back size - r to the front
        uint32_t back = size - r, to = head >= back ? head - back : head + cap - back;
        RingCopy(q, cap, at(head + r), to, back);
        head = to;
      }
    }
    for (uint32_t t = 0; t < m; t++) out[t] = q[at(head + t)];
    return;
  }
  // Offline: entry j goes in at place front (of the j already there, in
  // front of the queue's front, which is its back); later insertions keep
  // their places, earlier ones take the free place of their index among
  // what is left.
  uint32_t front = 0;
  for (uint32_t j = 0; j < m; j++) {
    uint32_t r = turn[j];
    turn[j] = front;
    front = j == 0 ? 0 : (uint32_t)(((uint64_t)front + 1 + r) % (j + 1));
  }
  w.ring.resize(m);
  w.free.Reset(m, true);
  for (uint32_t j = m; j-- > 0;) {
    size_t slot = w.free.Find(turn[j]);
    w.ring[slot] = p[j];
    w.free.Add(slot, (uint32_t)-1);
  }
  for (uint32_t t = 0; t < m; t++) out[t] = w.ring[front + t < m ? front + t : front + t - m];
}

// The order the exchange sort leaves the n entries of a in (no key NaN):
// out[k] = position in a of the entry that ends at place k.
template <typename K>
void ExchangeSortOrder(const IndexEntry *a, uint32_t n, bool ascending, uint32_t *out) {
  uint64_t any = 0, all = ~0ull, prev = 0;
  bool inOrder = true;
  for (uint32_t i = 0; i < n; i++) {
    uint64_t c = OrderCode<K>(a[i].key, ascending);
    any |= c;
    all &= c;
    inOrder = inOrder && c >= prev;
    prev = c;
  }
  for (uint32_t i = 0; i < n; i++) out[i] = i;
  // An array in order is left as it is (equal keys are never exchanged).
  if (inOrder) return;
  const uint64_t varying = any ^ all;
  const uint32_t lo = (uint32_t)__builtin_ctzll(varying), width = 64 - (uint32_t)__builtin_clzll(varying) - lo;
  const uint64_t mask = width >= 64 ? ~0ull : (1ull << width) - 1;
  std::vector<uint32_t> starts;
  BigArray<uint64_t> room;  // the sort's, then the counts' below
  if (width <= 32) {
    SortByCode<uint64_t>(
        a, n, width,
        [&](const IndexEntry &e, uint32_t i) { return (OrderCode<K>(e.key, ascending) >> lo & mask) << 32 | i; },
        [](uint64_t v) { return v >> 32; }, out, &starts, &room);
  } else {
    BigArray<CodedPos> wide;
    SortByCode<CodedPos>(
        a, n, width,
        [&](const IndexEntry &e, uint32_t i) { return CodedPos{OrderCode<K>(e.key, ascending) >> lo & mask, i}; },
        [](const CodedPos &v) { return v.code; }, out, &starts, &wide);
    room.Reset(n, BigArray<uint64_t>::Temporary);
  }
  const uint32_t keys = (uint32_t)starts.size() - 1, last = keys - 1;
  auto count = [&](uint32_t r) { return starts[r + 1] - starts[r]; };
  // Earlier entries in front of each entry of a key between the first and
  // the last that is held more than once, by its place in the sorted order:
  // the walk in array order meets the entries of one key in the order of
  // their run. It counts the first key's entries apart and the others in a
  // tree over the keys.
  uint32_t *rank = (uint32_t *)room.Data(), *earlier = rank + n;
  bool middle = false;
  for (uint32_t r = 1; r + 1 < keys && !middle; r++) middle = count(r) > 1;
  if (middle) {
    memset(rank, 0, (size_t)n * 4);
    for (uint32_t r = 1; r < keys; r++)
      for (uint32_t k = starts[r]; k < starts[r + 1]; k++) rank[out[k]] = r;
    std::vector<uint32_t> next(starts.begin(), starts.end() - 1);
    Fenwick tree;
    tree.Reset(keys, false);
    uint32_t firstSeen = 0;
    for (uint32_t i = 0; i < n; i++) {
      uint32_t r = rank[i];
      if (r == 0) {
        firstSeen++;
      } else if (r != last) {
        if (count(r) > 1) earlier[next[r]++] = firstSeen + tree.Prefix(r);
        tree.Add(r, 1);
      }
    }
  }
  QueueScratch w;
  for (uint32_t r = 1; r < keys; r++) {
    const uint32_t g = starts[r], m = count(r);
    if (m < 2) continue;
    uint32_t *o = out + g;
    const uint32_t *e = r == last ? nullptr : earlier + g;
    // No earlier entry behind the first: no rotation, array order.
    if ((e ? e[0] : o[0]) == g) continue;
    PlayQueue(o, m, g, e, w);
  }
}

// ---- building a keyed sequence at once ------------------------------------------

// Appends an entry to the sequence being built (blocks filled to kLoadFill).
template <typename K>
void BuildAppend(Keyed<K> &s, const IndexEntry &e) {
  Block<K> *b = s.order.empty() ? nullptr : s.pool[s.order.back()];
  if (!b || b->count == kLoadFill) {
    uint32_t bid = NewBlock(s);
    s.starts.push_back(s.size);
    s.order.push_back(bid);
    b = s.pool[bid];
    b->ord = (uint32_t)s.order.size() - 1;
  }
  K key = ToKey<K>(e.key);
  if (s.size && !PairOrdered(s.x, s.lastBuilt, key)) s.disorder++;
  s.lastBuilt = key;
  uint32_t off = b->count++;
  b->ids[off] = e.dwID;
  b->keys[off] = key;
  if (b->aux) b->aux[off] = 0;
  SetAux(b, off, e.dwAux);
  if (IsNan(b->keys[off])) s.nanCount++;
  s.size++;
}

// Starts a sequence of n entries built with BuildAppend: the blocks come
// from one region.
template <typename K>
void BuildStart(Keyed<K> &s, size_t n) {
  s.FreeBlocks();
  Detach(s);
  size_t blocks = (n + kLoadFill - 1) / kLoadFill;
  s.bulk.Reset(blocks);
  s.bulkFree.reserve(blocks);
  for (size_t k = blocks; k-- > 0;) s.bulkFree.push_back(&s.bulk[k]);
  s.pool.reserve(blocks);
  s.order.reserve(blocks);
  s.starts.reserve(blocks);
}

template <typename K>
void CollectSequence(Keyed<K> &s, std::vector<IndexEntry> *out) {
  out->clear();
  out->reserve(s.size);
  for (uint32_t bid : s.order) {
    const Block<K> *b = s.pool[bid];
    for (uint32_t i = 0; i < b->count; i++) out->push_back(EntryIn(b, i));
  }
}

// Builds the sequence from the n entries of a, in the order the exchange
// sort leaves them: NaN keys keep their places, the others are sorted among
// themselves.
template <typename K>
void BuildExchangeSorted(Keyed<K> &s, const IndexEntry *a, uint32_t n) {
  std::vector<uint32_t> nanAt;
  for (uint32_t i = 0; i < n; i++)
    if (std::isnan(a[i].key)) nanAt.push_back(i);
  std::vector<IndexEntry> rest;
  const IndexEntry *sortable = a;
  if (!nanAt.empty()) {
    rest.reserve(n - nanAt.size());
    for (uint32_t i = 0; i < n; i++)
      if (!std::isnan(a[i].key)) rest.push_back(a[i]);
    sortable = rest.data();
  }
  const uint32_t m = n - (uint32_t)nanAt.size();
  BigArray<uint32_t> order(m, BigArray<uint32_t>::Temporary);
  if (m) ExchangeSortOrder<K>(sortable, m, s.x->bAscending, &order[0]);
  BuildStart(s, n);
  for (uint32_t i = 0, k = 0, nan = 0; i < n; i++) {
    if (nan < nanAt.size() && nanAt[nan] == i) {
      BuildAppend(s, a[i]);
      nan++;
    } else {
      if (k + 16 < m) __builtin_prefetch(&sortable[order[k + 16]]);
      BuildAppend(s, sortable[order[k++]]);
    }
  }
}

template <typename K>
void SortKeyed(Keyed<K> &s, uint32_t n) {
  if (n < 2 || Ordered(s)) return;
  std::vector<IndexEntry> a;
  CollectSequence(s, &a);
  BuildExchangeSorted(s, a.data(), (uint32_t)a.size());
}

template <typename K>
void LoadKeyed(Keyed<K> &s, uint32_t capacity, const uint8_t *bytes, size_t len) {
  const RecordIndex *x = s.x;
  size_t es = EntrySize(x);
  size_t avail = std::min<size_t>(len / es, capacity);  // whole entries only
  uint32_t n = std::min<uint32_t>(x->pOwner->dwRecNum, capacity);
  BuildStart(s, n);
  s.tail.clear();
  for (uint32_t i = 0; i < n; i++)
    BuildAppend(s, i < avail ? DecodeEntry(x, (const char *)bytes + i * es) : IndexEntry{0, 0, 0});
  size_t end = avail;
  while (end > n && ZeroBytes((const char *)bytes + (end - 1) * es, es)) end--;
  if (end > n) {
    s.tail.resize((end - n) * es);
    for (size_t i = n; i < end; i++) memcpy(&s.tail[(end - 1 - i) * es], bytes + i * es, es);
  }
}

// Entries [first, first + count) of the stored array: those in use, then
// the stored ones past them, then zeros.
template <typename K>
void SerializeKeyed(Keyed<K> &s, uint32_t first, uint32_t count, char *p) {
  const RecordIndex *x = s.x;
  const size_t es = EntrySize(x);
  uint32_t pos = first;
  const uint32_t end = first + count;
  if (pos < s.size) {
    size_t b;
    uint32_t off;
    Locate(s, pos, &b, &off);
    for (; b < s.order.size() && pos < end; b++, off = 0) {
      const Block<K> *blk = s.pool[s.order[b]];
      for (uint32_t i = off; i < blk->count && pos < end; i++, pos++, p += es) EncodeEntry(x, EntryIn(blk, i), p);
    }
  }
  const size_t held = s.tail.size() / es;  // the one at `size` last
  for (; pos < end && pos - s.size < held; pos++, p += es)
    memcpy(p, s.tail.data() + (held - 1 - (pos - s.size)) * es, es);
  memset(p, 0, (size_t)(end - pos) * es);
}

template <typename K>
void ShrinkKeyed(Keyed<K> &s, uint32_t capacity) {
  while (s.size > capacity) EraseAt(s, s.size - 1);
  size_t es = EntrySize(s.x);
  size_t held = s.tail.size() / es;
  if (s.size + held > capacity) s.tail.erase(0, (s.size + held - capacity) * es);
}

template <typename K>
void RestoreKeyed(Keyed<K> &s, uint32_t n) {
  RecordIndex *x = s.x;
  K saved = ToKey<K>(x->SavedEntry.key);
  if (IdMultiplicity(s, x->dwSavedID) == 1) {
    int64_t p = PosOfId(s, x->dwSavedID);
    if (p >= 0 && KeyAt(s, (uint32_t)p) == saved) x->lCursor = p;
    return;
  }
  for (uint32_t i = 0; i < n; i++) {
    uint32_t off;
    const Block<K> *b = BlockAt(s, i, &off);
    if (b->ids[off] == x->dwSavedID && b->keys[off] == saved) {
      x->lCursor = i;
      return;
    }
  }
}

// Runs f on the keyed store of a keyed index.
template <typename F>
auto WithKeyed(RecordIndex *x, F f) {
  if (x->bKind == INDEX_KIND_U32) return f(x->pStore->parent);
  return f(x->pStore->date);
}

uint32_t InUse(RecordIndex *x) {
  IndexStore *st = x->pStore;
  if (IsSlotMap(x)) {
    SyncSlotMap(x, st->slotMap, st->capacity);
    return st->slotMap.indexed;
  }
  return WithKeyed(x, [&](auto &s) { return SyncKeyed(s, st->capacity); });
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
      x->pStore->parent.x = x;
      x->pStore->date.x = x;
      x->lCursor = 0;
    } else if (x->pStore->capacity == cap) {
      return true;
    }
    IndexStore *st = x->pStore;
    if (IsSlotMap(x)) {
      if (cap < st->capacity) {
        st->capacity = cap;
        SyncSlotMap(x, st->slotMap, cap);  // forget entries that no longer fit
      }
      st->slotMap.slots.Resize(cap, 0);
    } else if (cap < st->capacity) {
      WithKeyed(x, [&](auto &s) { ShrinkKeyed(s, cap); });
    }
    st->capacity = cap;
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
  if (x->pStore && IsSlotMap(x)) DetachKeyed(x);  // their blocks by slot follow this hash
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
  uint32_t n = InUse(x);
  if (IsSlotMap(x)) return FindSlotMap(x, x->pStore->slotMap, op, key, n);
  return WithKeyed(x, [&](auto &s) { return FindKeyed(s, op, key, n); });
}

void SetSlotEntry(RecordIndex *x, uint32_t dwID) {
  if (!x->pStore || !IsSlotMap(x)) return;
  SlotMap &m = x->pStore->slotMap;
  uint32_t n = InUse(x);
  if (x->lCursor < 0 || x->lCursor >= n) return;
  uint32_t pos = (uint32_t)x->lCursor;
  uint32_t old = m.slots.Get(pos);
  if (old == dwID) return;
  m.slots.Set(pos, dwID);
  SlotDropped(x, m, pos, old);
  SlotAdded(x, m, pos);
}

void SetKeyEntry(RecordIndex *x, uint32_t dwID, uint32_t key) {
  if (!x->pStore || x->bKind != INDEX_KIND_U32) return;
  uint32_t n = InUse(x);
  SetKeyed(x->pStore->parent, n, dwID, key);
}

void SetDateEntry(RecordIndex *x, uint32_t dwID, double date) {
  if (!x->pStore || x->bKind != INDEX_KIND_DATE) return;
  uint32_t n = InUse(x);
  SetKeyed(x->pStore->date, n, dwID, date);
}

void RepositionEntry(RecordIndex *x) {
  if (!x->pStore || IsSlotMap(x)) return;
  uint32_t n = InUse(x);
  WithKeyed(x, [&](auto &s) { Reposition(s, n); });
}

void ReinsertKeyEntry(RecordIndex *x, uint32_t dwID, uint32_t key) {
  if (!x->pStore || x->bKind != INDEX_KIND_U32) return;
  Keyed<uint32_t> &s = x->pStore->parent;
  uint32_t n = InUse(x);
  if (x->lCursor < 0 || x->lCursor >= n) return;
  // Straight from the entry's place to the end, without the stale copy the
  // array's last place would hold in between.
  EraseAt(s, (uint32_t)x->lCursor);
  InsertAt(s, n - 1, IndexEntry{dwID, 0, (double)key}, false);
  x->lCursor = n - 1;
  RepositionEntry(x);
}

void SaveCursor(RecordIndex *x) {
  x->dwSavedID = 0;
  IndexEntry e;
  if (!IndexCursorEntry(x, &e)) return;
  x->SavedEntry = e;
  x->dwSavedID = e.dwID;
}

void RestoreCursor(RecordIndex *x) {
  if (!x->pStore || x->dwSavedID == 0) return;
  uint32_t n = InUse(x);
  if (IsSlotMap(x)) {
    uint32_t slot = x->pStore->slotMap.hash.Find(x->dwSavedID);
    if (slot != kNone) x->lCursor = slot;
    return;
  }
  WithKeyed(x, [&](auto &s) { RestoreKeyed(s, n); });
}

void SortIndexes(NoteDatabase *db) {
  for (int i = IDX_PARENT; i < kIndexCount; i++) {
    RecordIndex *x = &db->Indexes[i];
    if (!x->pStore) continue;
    uint32_t n = InUse(x);
    WithKeyed(x, [&](auto &s) { SortKeyed(s, n); });
  }
}

bool IndexCursorEntry(RecordIndex *x, IndexEntry *out) {
  if (!x->pStore || x->lCursor < 0) return false;
  return IndexEntryAt(x, (uint32_t)x->lCursor, out);
}

bool IndexEntryAt(RecordIndex *x, uint32_t pos, IndexEntry *out) {
  if (!x->pStore || pos >= InUse(x)) return false;
  if (IsSlotMap(x))
    *out = IndexEntry{x->pStore->slotMap.slots.Get(pos), 0, 0};
  else
    *out = WithKeyed(x, [&](auto &s) { return EntryAt(s, pos); });
  return true;
}

void IndexPrefetchId(RecordIndex *x, uint32_t id) {
  if (x->pStore && IsSlotMap(x)) x->pStore->slotMap.hash.Prefetch(id);
}

void IndexPrepareIdLookups(RecordIndex *x) {
  if (!x->pStore || IsSlotMap(x)) return;
  InUse(x);  // the entries in use as a lookup sees them
  WithKeyed(x, [](auto &s) {
    if (!s.attached) Attach(s);
  });
}

int64_t IndexSlotOf(RecordIndex *x, uint32_t id) {
  if (!x->pStore || !IsSlotMap(x) || !id) return -1;
  SlotMap &m = x->pStore->slotMap;
  uint32_t slot = m.hash.Find(id);
  if (slot == kNone || slot >= InUse(x)) return -1;
  __builtin_prefetch(m.slots.At(slot));
  return slot;
}

void IndexSetCursor(RecordIndex *x, int64_t pos) {
  x->lCursor = (x->pStore && pos >= 0 && pos < x->pStore->capacity) ? pos : -1;
}

void SerializeIndex(RecordIndex *x, std::string *out) {
  out->clear();
  if (!x->pStore) return;
  out->resize((size_t)x->pStore->capacity * x->dwEntrySize);
  SerializeIndexPart(x, 0, x->pStore->capacity, &(*out)[0]);
}

void SerializeIndexPart(RecordIndex *x, uint32_t first, uint32_t count, char *out) {
  IndexStore *st = x->pStore;
  if (!st || first >= st->capacity) return;
  count = std::min(count, st->capacity - first);
  if (IsSlotMap(x))
    st->slotMap.slots.CopyOut(first, count, out);
  else
    WithKeyed(x, [&](auto &s) { SerializeKeyed(s, first, count, out); });
}

bool LoadSortedIndex(RecordIndex *x, const IndexEntry *entries, uint32_t n) {
  IndexStore *st = x->pStore;
  if (!st || IsSlotMap(x)) return false;
  try {
    WithKeyed(x, [&](auto &s) {
      s.tail.clear();
      BuildExchangeSorted(s, entries, std::min(n, st->capacity));
    });
    return true;
  } catch (const std::bad_alloc &) {
    return false;
  }
}

void LoadIndex(RecordIndex *x, const uint8_t *bytes, size_t len) {
  IndexStore *st = x->pStore;
  if (!st) return;
  uint32_t cap = st->capacity;
  if (IsSlotMap(x)) {
    SlotMap &m = st->slotMap;
    DetachKeyed(x);
    m.hash.Clear();
    m.dups.clear();
    m.indexed = 0;
    m.slots.FillAll(0);
    m.slots.CopyIn(0, (uint32_t)std::min<size_t>(len / 4, cap), bytes);
    BuildSlotHash(m, std::min(x->pOwner->dwSlotNum, cap));
    return;
  }
  WithKeyed(x, [&](auto &s) { LoadKeyed(s, cap, bytes, len); });
}
