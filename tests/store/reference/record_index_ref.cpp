// The record indexes exactly as the format defines their algorithms: plain
// arrays of stored entries, linear searches, entries moved one place at a
// time, an exchange sort. Slow on purpose: the differential tests run the
// store over this and over the real implementation and compare every
// result, cursor position and stored byte.
#include <cmath>
#include <cstring>
#include <vector>

#include "store/notedb.h"
#include "store/record_index.h"

// Holds each index as one packed byte array whose entry layout follows bKind, and does all work by
// position in that array. The owner database's counts, not the array, say how many places are in
// use. InitIndex sets the kind and order, then GrowIndex makes the array; until then searches find
// nothing and setters do nothing. The shared state is lCursor, -1 for no entry: FindRecord places
// it, the Set functions overwrite the entry under it, and RepositionEntry then restores the sorted
// order and takes the cursor along.
struct IndexStore {
  uint32_t capacity = 0;
  std::vector<uint8_t> bytes;  // the array as stored
};

namespace {

uint32_t InUseOf(RecordIndex *x) {
  // The slot map counts free slots too, the keyed indexes only records. The limit keeps Get and
  // Put inside the array when the count runs ahead of it: 501 slots over a capacity of 500 give
  // 500 until GrowIndex runs.
  uint32_t n = x->bKind == INDEX_KIND_SLOT ? x->pOwner->dwSlotNum : x->pOwner->dwRecNum;
  return std::min(n, x->pStore->capacity);
}

IndexEntry Get(RecordIndex *x, uint32_t pos) {
  // There is no range check here, so pos must be below the capacity. The id takes bytes 0 to 3; a
  // 32-bit key follows at 4, or for dates dwAux at 4 and the double at 8.
  const uint8_t *p = &x->pStore->bytes[(size_t)pos * x->dwEntrySize];
  IndexEntry e{0, 0, 0};
  memcpy(&e.dwID, p, 4);
  if (x->bKind == INDEX_KIND_U32) {
    uint32_t k;
    memcpy(&k, p + 4, 4);
    e.key = k;
  } else if (x->bKind == INDEX_KIND_DATE) {
    memcpy(&e.dwAux, p + 4, 4);
    memcpy(&e.key, p + 8, 8);
  }
  return e;
}

void Put(RecordIndex *x, uint32_t pos, const IndexEntry &e) {
  uint8_t *p = &x->pStore->bytes[(size_t)pos * x->dwEntrySize];
  memcpy(p, &e.dwID, 4);
  if (x->bKind == INDEX_KIND_U32) {
    uint32_t k = (uint32_t)e.key;
    memcpy(p + 4, &k, 4);
  } else if (x->bKind == INDEX_KIND_DATE) {
    memcpy(p + 4, &e.dwAux, 4);
    memcpy(p + 8, &e.key, 8);
  }
}

bool KeyEquals(RecordIndex *x, double a, double b) {
  return x->bKind == INDEX_KIND_U32 ? (uint32_t)a == (uint32_t)b : a == b;
}

// "a is greater" in the index's order: the exchange condition of the sort.
bool OutOfOrder(RecordIndex *x, double a, double b) { return x->bAscending ? a > b : a < b; }

// Returns 0 both for no entry and for a free slot; only lCursor tells the two apart.
uint32_t Stand(RecordIndex *x, int64_t pos) {
  x->lCursor = pos;
  return pos < 0 ? 0 : Get(x, (uint32_t)pos).dwID;
}

}  // namespace

void InitIndex(RecordIndex *x, NoteDatabase *db, int number) {
  // This deletes what pStore points to, so x must already hold null or a live store.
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
  // Rounds up to whole steps, with at least one: in steps of 500, 500 slots give 500 places and
  // 501 give 1000. The keyed indexes are sized by slots as well, so they share one capacity.
  uint32_t steps = slots == 0 ? 1 : (slots + kIndexStep - 1) / kIndexStep;
  uint32_t cap = steps * kIndexStep;
  if (!x->pStore) {
    x->pStore = new IndexStore;
    x->lCursor = 0;
  } else if (x->pStore->capacity == cap) {
    return true;
  }
  // Entries that still fit keep their places and new ones are zeroed. A smaller capacity cuts the
  // tail, hence the cursor check below.
  x->pStore->bytes.resize((size_t)cap * x->dwEntrySize, 0);
  x->pStore->capacity = cap;
  x->dwBufSize = cap * x->dwEntrySize;
  if (x->lCursor >= (int64_t)cap) x->lCursor = -1;
  return true;
}

uint32_t IndexCapacity(const RecordIndex *x) { return x->pStore ? x->pStore->capacity : 0; }
uint32_t IndexInUse(RecordIndex *x) { return x->pStore ? InUseOf(x) : 0; }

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
  uint32_t n = InUseOf(x);
  if (n == 0) return Stand(x, -1);
  // A cursor left behind the places in use, as after a deletion, counts as no entry.
  int64_t c = x->lCursor >= n ? -1 : x->lCursor;
  bool slotMap = x->bKind == INDEX_KIND_SLOT;
  if (x->bKind == INDEX_KIND_U32) key = (double)(uint32_t)key;
  switch (op) {
    case FindOp::ById: {
      uint32_t id = (uint32_t)key;
      // An entry already under the cursor wins, which spares the search and keeps the cursor
      // still.
      if (c >= 0 && Get(x, (uint32_t)c).dwID == id) return id;
      for (uint32_t i = 0; i < n; i++)
        if (Get(x, i).dwID == id) return Stand(x, i);
      return Stand(x, -1);
    }
    case FindOp::FirstWithKey:
      if (!slotMap)
        for (uint32_t i = 0; i < n; i++)
          if (KeyEquals(x, Get(x, i).key, key)) return Stand(x, i);
      return Stand(x, -1);
    case FindOp::NextWithKey:
      // Equal keys are neighbours in a sorted index, so looking one place on is enough. The first
      // different key ends the run and clears the cursor.
      if (!slotMap && c >= 0 && c + 1 < n && KeyEquals(x, Get(x, (uint32_t)c + 1).key, key)) return Stand(x, c + 1);
      return Stand(x, -1);
    case FindOp::First:
      return Stand(x, 0);
    case FindOp::Prev:
      if (c < 0) return Stand(x, -1);
      for (int64_t i = c - 1; i >= 0; i--)
        if (!slotMap || Get(x, (uint32_t)i).dwID) return Stand(x, i);
      return Stand(x, -1);
    case FindOp::Next:
      if (c < 0) return Stand(x, -1);
      // Free slots are stepped over: with ids 5, 0, 0, 9, Next from place 0 lands on place 3.
      for (int64_t i = c + 1; i < n; i++)
        if (!slotMap || Get(x, (uint32_t)i).dwID) return Stand(x, i);
      return Stand(x, -1);
    case FindOp::Last:
      return Stand(x, n < 2 ? 0 : n - 1);
    // Scans from the front in either order. In a descending index the answer is therefore the
    // largest key or nothing: 46399.5, 46379.25 searched for 46390 gives place 0.
    case FindOp::FirstAfterKey:
      if (!slotMap)
        for (uint32_t i = 0; i < n; i++)
          if (Get(x, i).key > key) return Stand(x, i);
      return Stand(x, -1);
  }
  return Stand(x, -1);
}

void SetSlotEntry(RecordIndex *x, uint32_t dwID) {
  if (!x->pStore || x->bKind != INDEX_KIND_SLOT || x->lCursor < 0 || x->lCursor >= InUseOf(x)) return;
  Put(x, (uint32_t)x->lCursor, IndexEntry{dwID, 0, 0});
}

// Overwrites in place without sorting; RepositionEntry has to follow when the key changes.
void SetKeyEntry(RecordIndex *x, uint32_t dwID, uint32_t key) {
  if (!x->pStore || x->bKind != INDEX_KIND_U32 || x->lCursor < 0 || x->lCursor >= InUseOf(x)) return;
  Put(x, (uint32_t)x->lCursor, IndexEntry{dwID, 0, (double)key});
}

void SetDateEntry(RecordIndex *x, uint32_t dwID, double date) {
  if (!x->pStore || x->bKind != INDEX_KIND_DATE || x->lCursor < 0 || x->lCursor >= InUseOf(x)) return;
  Put(x, (uint32_t)x->lCursor, IndexEntry{dwID, 0, date});
}

void RepositionEntry(RecordIndex *x) {
  if (!x->pStore || x->bKind == INDEX_KIND_SLOT) return;
  uint32_t n = InUseOf(x);
  if (n < 2 || x->lCursor < 0 || x->lCursor >= n) return;
  uint32_t pos = (uint32_t)x->lCursor;
  IndexEntry e = Get(x, pos);
  // Id 0 means removal. The last place keeps a copy of its entry, which goes out of use when the
  // owner's dwRecNum drops by one.
  if (e.dwID == 0) {
    for (uint32_t i = pos; i + 1 < n; i++) Put(x, i, Get(x, i + 1));
    x->lCursor = -1;
    return;
  }
  bool prevOk = pos == 0 || (x->bAscending ? Get(x, pos - 1).key <= e.key : Get(x, pos - 1).key >= e.key);
  bool nextOk = pos + 1 >= n || (x->bAscending ? e.key <= Get(x, pos + 1).key : e.key >= Get(x, pos + 1).key);
  if (prevOk && nextOk) return;
  int64_t q = -1;
  for (uint32_t i = 0; i < n; i++) {
    if (i == pos) continue;
    double k = Get(x, i).key;
    // Stops at the first key equal or beyond, so a moved entry goes in front of its equals.
    if (x->bAscending ? k >= e.key : k <= e.key) {
      q = i;
      break;
    }
  }
  // Taking the entry out shifts later places down by one. Keys 6, 3, 5, 9 with pos 0 give q = 3
  // and to = 2, hence 3, 5, 6, 9.
  uint32_t to = q < 0 ? n - 1 : (q > pos ? (uint32_t)q - 1 : (uint32_t)q);
  if (to > pos)
    for (uint32_t i = pos; i < to; i++) Put(x, i, Get(x, i + 1));
  else
    for (uint32_t i = pos; i > to; i--) Put(x, i, Get(x, i - 1));
  Put(x, to, e);
  x->lCursor = to;
}

void ReinsertKeyEntry(RecordIndex *x, uint32_t dwID, uint32_t key) {
  if (!x->pStore || x->bKind != INDEX_KIND_U32) return;
  uint32_t n = InUseOf(x);
  if (x->lCursor < 0 || x->lCursor >= n) return;
  // Out: the entries behind move one place forward. In: written at the last
  // place in use, then brought to its sorted place.
  for (uint32_t i = (uint32_t)x->lCursor; i + 1 < n; i++) Put(x, i, Get(x, i + 1));
  Put(x, n - 1, IndexEntry{dwID, 0, (double)key});
  x->lCursor = n - 1;
  // Keys 3, 3, 8 with the second 3 reinserted become 3, 8, 3, and it moves to place 0. If its
  // equals are the last entries, it is already in order and stays behind them.
  RepositionEntry(x);
}

void SaveCursor(RecordIndex *x) {
  x->dwSavedID = 0;
  if (!x->pStore || x->lCursor < 0 || x->lCursor >= InUseOf(x)) return;
  x->SavedEntry = Get(x, (uint32_t)x->lCursor);
  x->dwSavedID = x->SavedEntry.dwID;
}

void RestoreCursor(RecordIndex *x) {
  if (!x->pStore || x->dwSavedID == 0) return;
  uint32_t n = InUseOf(x);
  for (uint32_t i = 0; i < n; i++) {
    IndexEntry e = Get(x, i);
    // The key must match too. When nothing matches, the cursor stays where it is.
    if (e.dwID == x->dwSavedID && (x->bKind == INDEX_KIND_SLOT || KeyEquals(x, e.key, x->SavedEntry.key))) {
      x->lCursor = i;
      return;
    }
  }
}

namespace {

// Not stable, and the stored bytes depend on that: 2a, 2b, 1 becomes 1, 2b, 2a. Another sort could
// leave equal keys in a different order.
void ExchangeSort(RecordIndex *x) {
  uint32_t n = InUseOf(x);
  for (uint32_t i = 0; i + 1 < n; i++)
    for (uint32_t j = i + 1; j < n; j++) {
      IndexEntry a = Get(x, i), b = Get(x, j);
      if (OutOfOrder(x, a.key, b.key)) {
        Put(x, i, b);
        Put(x, j, a);
      }
    }
}

}  // namespace

void SortIndexes(NoteDatabase *db) {
  // Starts at 1 because places in index 0 are slot numbers and must not move.
  for (int k = 1; k < kIndexCount; k++)
    if (db->Indexes[k].pStore) ExchangeSort(&db->Indexes[k]);
}

// The entries written into the zeroed array, then sorted.
bool LoadSortedIndex(RecordIndex *x, const IndexEntry *entries, uint32_t n) {
  if (!x->pStore || x->bKind == INDEX_KIND_SLOT) return false;
  std::fill(x->pStore->bytes.begin(), x->pStore->bytes.end(), 0);
  for (uint32_t k = 0; k < n && k < x->pStore->capacity; k++) Put(x, k, entries[k]);
  // Sorts as many places as dwRecNum counts, not n, so the owner's count must be set before the
  // load.
  ExchangeSort(x);
  return true;
}

bool IndexCursorEntry(RecordIndex *x, IndexEntry *out) {
  if (!x->pStore || x->lCursor < 0) return false;
  return IndexEntryAt(x, (uint32_t)x->lCursor, out);
}

bool IndexEntryAt(RecordIndex *x, uint32_t pos, IndexEntry *out) {
  if (!x->pStore || pos >= InUseOf(x)) return false;
  *out = Get(x, pos);
  return true;
}

void IndexPrefetchId(RecordIndex *, uint32_t) {}

void IndexPrepareIdLookups(RecordIndex *) {}

// Unlike a ById search, this leaves the cursor alone. Id 0 is refused because it marks free slots.
int64_t IndexSlotOf(RecordIndex *x, uint32_t id) {
  if (!x->pStore || x->bKind != INDEX_KIND_SLOT || !id) return -1;
  uint32_t n = InUseOf(x);
  for (uint32_t i = 0; i < n; i++)
    if (Get(x, i).dwID == id) return i;
  return -1;
}

void IndexSetCursor(RecordIndex *x, int64_t pos) {
  // The limit is the capacity, not the places in use; a cursor between the two is kept but reads
  // as no entry.
  x->lCursor = (x->pStore && pos >= 0 && pos < x->pStore->capacity) ? pos : -1;
}

void SerializeIndex(RecordIndex *x, std::string *out) {
  if (!x->pStore) {
    out->clear();
    return;
  }
  // Writes the full capacity, including places not in use.
  out->assign((const char *)x->pStore->bytes.data(), x->pStore->bytes.size());
}

void SerializeIndexPart(RecordIndex *x, uint32_t first, uint32_t count, char *out) {
  if (!x->pStore || first >= x->pStore->capacity) return;
  count = std::min(count, x->pStore->capacity - first);
  memcpy(out, x->pStore->bytes.data() + (size_t)first * x->dwEntrySize, (size_t)count * x->dwEntrySize);
}

void LoadIndex(RecordIndex *x, const uint8_t *bytes, size_t len) {
  if (!x->pStore) return;
  std::fill(x->pStore->bytes.begin(), x->pStore->bytes.end(), 0);
  // With 8-byte entries, 20 bytes load as 16. Short input leaves the rest zero, long input is cut,
  // and nothing is sorted.
  len = len / x->dwEntrySize * x->dwEntrySize;  // whole entries only
  memcpy(x->pStore->bytes.data(), bytes, std::min(len, x->pStore->bytes.size()));
}
