// Runs a seeded random sequence of operations on the four record indexes
// alone (no files: a database structure whose counts the program sets, as
// the store sets them) and prints every result, cursor position and count,
// and the hashes of the stored arrays. Built twice: over the real indexes
// and over the literal transcription of their algorithms; the two traces
// must be identical.
//
// Beside what the store's own trace reaches, it loads damaged arrays (an id
// held by two slots or twice in an index, ids the slot map does not hold,
// id 0 in use, NaN keys, a nonzero u32 beside a date, stray entries past
// those in use, a short file), grows to thousands of records and shrinks
// again, adds and deletes long runs of records with one key (the blocks of
// the real indexes split and merge under them), and moves the counts as a
// refresh after another program's changes does.
//
// usage: index_trace DIR SEED OPS   (DIR is not used)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "store/notedb.h"
#include "store/record_index.h"

namespace {

std::mt19937_64 g_Rng;
uint32_t R(uint32_t n) { return n ? (uint32_t)(g_Rng() % n) : 0; }
bool Chance(int percent) { return R(100) < (uint32_t)percent; }

NoteDatabase g_Db;
std::vector<uint32_t> g_Ids;        // ids believed to be in use (damage may make some wrong)
std::vector<uint32_t> g_FreeSlots;  // slots freed by deletes, oldest first
std::vector<uint32_t> g_Parents = {1, 2, 0xFFFFFFFFu};

uint64_t Fnv(const void *p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; i++) h = (h ^ ((const uint8_t *)p)[i]) * 1099511628211ull;
  return h;
}

uint32_t NewId() { return Chance(3) && !g_Ids.empty() ? g_Ids[R((uint32_t)g_Ids.size())] : 10000 + R(50000000); }

uint32_t Parent() {
  if (Chance(60)) return g_Parents[R(std::min<uint32_t>(4, (uint32_t)g_Parents.size()))];  // long runs of one key
  return g_Parents[R((uint32_t)g_Parents.size())];
}

double Date() {
  if (Chance(2)) return NAN;
  if (Chance(50)) return 0.0;
  return 46000 + R(20) + (Chance(10) ? 0.5 : 0.0);
}

double KeyFor(int index) { return index == IDX_PARENT ? (double)Parent() : Date(); }

void PrintState(const char *what) {
  printf("%s rec=%u slots=%u cap=%u use=%u,%u,%u,%u cur=%lld,%lld,%lld,%lld\n", what, g_Db.dwRecNum, g_Db.dwSlotNum,
         IndexCapacity(&g_Db.Indexes[0]), IndexInUse(&g_Db.Indexes[0]), IndexInUse(&g_Db.Indexes[1]),
         IndexInUse(&g_Db.Indexes[2]), IndexInUse(&g_Db.Indexes[3]), (long long)g_Db.Indexes[0].lCursor,
         (long long)g_Db.Indexes[1].lCursor, (long long)g_Db.Indexes[2].lCursor, (long long)g_Db.Indexes[3].lCursor);
}

void PrintArrays() {
  std::string arr;
  printf("  arrays");
  for (RecordIndex &x : g_Db.Indexes) {
    SerializeIndex(&x, &arr);
    printf(" %zu:%016llx", arr.size(), (unsigned long long)Fnv(arr.data(), arr.size()));
  }
  printf("\n");
}

bool GrowAll() {
  for (int i = 0; i < kIndexCount; i++)
    if (!GrowIndex(&g_Db.Indexes[i])) {
      printf("  grow %d failed\n", i);
      return false;
    }
  return true;
}

// As an open does: fresh arrays, loaded from the bytes, sorted, cursors on
// the first entry.
void Open(const std::vector<std::string> &arrays) {
  for (int i = 0; i < kIndexCount; i++) InitIndex(&g_Db.Indexes[i], &g_Db, i);
  if (!GrowAll()) exit(3);
  for (int i = 0; i < kIndexCount; i++)
    LoadIndex(&g_Db.Indexes[i], (const uint8_t *)arrays[i].data(), arrays[i].size());
  SortIndexes(&g_Db);
  for (RecordIndex &x : g_Db.Indexes) IndexSetCursor(&x, 0);
}

void PutEntry(std::string *a, int index, uint32_t pos, uint32_t id, double key, uint32_t aux) {
  size_t es = kIndexEntrySizes[index];
  if ((pos + 1) * es > a->size()) return;
  char *p = &(*a)[pos * es];
  memcpy(p, &id, 4);
  if (index == IDX_PARENT) {
    uint32_t k = (uint32_t)key;
    memcpy(p + 4, &k, 4);
  } else if (index > IDX_PARENT) {
    memcpy(p + 4, &aux, 4);
    memcpy(p + 8, &key, 8);
  }
}

// A database of random size loaded from arrays written here, damaged or not.
void OpLoad() {
  uint32_t slots = Chance(20) ? R(40) : Chance(30) ? 400 + R(700) : R(2500);
  if (Chance(8)) slots = 3000 + R(4000);
  uint32_t cap = (slots == 0 ? 1 : (slots + kIndexStep - 1) / kIndexStep) * kIndexStep;
  bool damaged = Chance(50);
  g_Ids.clear();
  g_FreeSlots.clear();
  g_Parents = {1, 2, 0xFFFFFFFFu};
  std::vector<std::string> arrays(kIndexCount);
  for (int i = 0; i < kIndexCount; i++) arrays[i].assign((size_t)cap * kIndexEntrySizes[i], '\0');
  std::vector<uint32_t> bySlot(slots, 0);
  for (uint32_t s = 0; s < slots; s++) {
    if (Chance(10)) {
      g_FreeSlots.push_back(s);
      continue;
    }
    uint32_t id = 10000 + R(50000000);
    if (damaged && Chance(3) && !g_Ids.empty()) id = g_Ids[R((uint32_t)g_Ids.size())];  // held by two slots
    bySlot[s] = id;
    g_Ids.push_back(id);
    if (Chance(5)) g_Parents.push_back(id);
    PutEntry(&arrays[0], 0, s, id, 0, 0);
  }
  uint32_t records = (uint32_t)g_Ids.size();
  if (damaged && Chance(20)) records = std::min<uint32_t>(records + R(30), cap + 40);  // the header's count is wrong
  if (damaged && Chance(20)) records -= std::min<uint32_t>(records, R(30));
  for (int i = IDX_PARENT; i < kIndexCount; i++) {
    std::vector<uint32_t> order = g_Ids;
    std::shuffle(order.begin(), order.end(), g_Rng);
    std::vector<double> keys(order.size());
    for (double &k : keys) k = KeyFor(i);
    bool sorted = Chance(70);
    if (sorted) {
      std::vector<size_t> o(order.size());
      for (size_t k = 0; k < o.size(); k++) o[k] = k;
      std::stable_sort(o.begin(), o.end(), [&](size_t a, size_t b) {
        double ka = keys[a], kb = keys[b];
        if (std::isnan(ka) || std::isnan(kb)) return false;
        return i == IDX_REMIND_TIME ? ka > kb : ka < kb;
      });
      std::vector<uint32_t> o2;
      std::vector<double> k2;
      for (size_t k : o) {
        o2.push_back(order[k]);
        k2.push_back(keys[k]);
      }
      order.swap(o2);
      keys.swap(k2);
    }
    for (uint32_t p = 0; p < cap; p++) {
      uint32_t id = p < order.size() ? order[p] : 0;
      double key = p < keys.size() ? keys[p] : 0;
      uint32_t aux = 0;
      if (damaged) {
        if (Chance(2)) id = 0;
        if (Chance(2)) id = 10000 + R(50000000);  // not in the slot map
        if (Chance(2) && !g_Ids.empty()) id = g_Ids[R((uint32_t)g_Ids.size())];  // twice in this index
        if (Chance(2)) aux = (uint32_t)g_Rng();
      }
      if (p >= records && !(damaged && Chance(30))) continue;  // past the entries in use: zero, or stray
      if (p >= records && Chance(50)) key = KeyFor(i);
      PutEntry(&arrays[i], i, p, id, key, aux);
    }
  }
  if (damaged && Chance(20)) {
    int i = R(kIndexCount);
    arrays[i].resize(R((uint32_t)arrays[i].size() + 1));  // a short file
  }
  g_Db.dwSlotNum = slots;
  g_Db.dwRecNum = records;
  Open(arrays);
  printf("load slots=%u records=%u damaged=%d\n", slots, records, damaged);
  PrintArrays();
}

void OpInsert(uint32_t id, uint32_t parent, double event, double remind) {
  g_Db.dwRecNum++;
  uint32_t slot;
  bool appended = g_FreeSlots.empty();
  if (appended) {
    slot = g_Db.dwSlotNum++;
  } else {
    slot = g_FreeSlots.front();
    g_FreeSlots.erase(g_FreeSlots.begin());
  }
  if (!GrowAll()) exit(3);
  IndexSetCursor(&g_Db.Indexes[IDX_SLOTS], slot);
  SetSlotEntry(&g_Db.Indexes[IDX_SLOTS], id);
  uint32_t got[3];
  got[0] = FindRecord(&g_Db, IDX_PARENT, FindOp::Last, 0);
  SetKeyEntry(&g_Db.Indexes[IDX_PARENT], id, parent);
  RepositionEntry(&g_Db.Indexes[IDX_PARENT]);
  got[1] = FindRecord(&g_Db, IDX_EVENT_DATE, FindOp::Last, 0);
  SetDateEntry(&g_Db.Indexes[IDX_EVENT_DATE], id, event);
  RepositionEntry(&g_Db.Indexes[IDX_EVENT_DATE]);
  got[2] = FindRecord(&g_Db, IDX_REMIND_TIME, FindOp::Last, 0);
  SetDateEntry(&g_Db.Indexes[IDX_REMIND_TIME], id, remind);
  RepositionEntry(&g_Db.Indexes[IDX_REMIND_TIME]);
  g_Ids.push_back(id);
  if (Chance(10)) g_Parents.push_back(id);
  printf("insert %u in slot %u last=%u,%u,%u\n", id, slot, got[0], got[1], got[2]);
}

// Takes the record out as a delete does (found in every index, or left).
void OpDelete(size_t k) {
  uint32_t id = g_Ids[k];
  uint32_t got[kIndexCount];
  for (int i = 0; i < kIndexCount; i++) got[i] = FindRecord(&g_Db, i, FindOp::ById, id);
  bool all = got[0] == id && got[1] == id && got[2] == id && got[3] == id;
  printf("delete %u found=%u,%u,%u,%u\n", id, got[0], got[1], got[2], got[3]);
  if (!all) return;
  int64_t slot = g_Db.Indexes[IDX_SLOTS].lCursor;
  SetSlotEntry(&g_Db.Indexes[IDX_SLOTS], 0);
  SetKeyEntry(&g_Db.Indexes[IDX_PARENT], 0, 0);
  RepositionEntry(&g_Db.Indexes[IDX_PARENT]);
  SetDateEntry(&g_Db.Indexes[IDX_EVENT_DATE], 0, 0);
  RepositionEntry(&g_Db.Indexes[IDX_EVENT_DATE]);
  SetDateEntry(&g_Db.Indexes[IDX_REMIND_TIME], 0, 0);
  RepositionEntry(&g_Db.Indexes[IDX_REMIND_TIME]);
  for (RecordIndex &x : g_Db.Indexes) x.lCursor = -1;
  g_Db.dwRecNum--;
  g_FreeSlots.push_back((uint32_t)slot);
  g_Ids.erase(g_Ids.begin() + (ptrdiff_t)k);
}

// A new key for one record, the other cursors saved and restored around it
// as a write does.
void OpChangeKey() {
  if (g_Ids.empty()) return;
  uint32_t id = g_Ids[R((uint32_t)g_Ids.size())];
  int index = 1 + R(3);
  for (RecordIndex &x : g_Db.Indexes) SaveCursor(&x);
  uint32_t found = FindRecord(&g_Db, index, FindOp::ById, id);
  double key = KeyFor(index);
  if (index == IDX_PARENT)
    SetKeyEntry(&g_Db.Indexes[index], found, (uint32_t)key);
  else
    SetDateEntry(&g_Db.Indexes[index], found, key);
  RepositionEntry(&g_Db.Indexes[index]);
  int keep = R(kIndexCount);
  for (int i = 0; i < kIndexCount; i++)
    if (i != keep) RestoreCursor(&g_Db.Indexes[i]);
  printf("key %u in %d -> %.17g found=%u\n", id, index, key, found);
}

// An item moved in place: new id, new parent.
void OpNewId() {
  if (g_Ids.empty()) return;
  size_t k = R((uint32_t)g_Ids.size());
  uint32_t id = g_Ids[k], newID = NewId(), parent = Parent();
  uint32_t got[kIndexCount];
  for (int i = 0; i < kIndexCount; i++) got[i] = FindRecord(&g_Db, i, FindOp::ById, id);
  printf("newid %u -> %u in %u found=%u,%u,%u,%u\n", id, newID, parent, got[0], got[1], got[2], got[3]);
  if (got[0] != id || got[1] != id || got[2] != id || got[3] != id) return;
  FindRecord(&g_Db, IDX_SLOTS, FindOp::ById, id);
  SetSlotEntry(&g_Db.Indexes[IDX_SLOTS], newID);
  FindRecord(&g_Db, IDX_PARENT, FindOp::ById, id);
  ReinsertKeyEntry(&g_Db.Indexes[IDX_PARENT], newID, parent);
  for (int i = IDX_EVENT_DATE; i <= IDX_REMIND_TIME; i++) {
    IndexEntry e;
    FindRecord(&g_Db, i, FindOp::ById, id);
    if (IndexCursorEntry(&g_Db.Indexes[i], &e)) SetDateEntry(&g_Db.Indexes[i], newID, e.key);
  }
  g_Ids[k] = newID;
}

void OpFind() {
  int index = R(4);
  FindOp op = (FindOp)R(8);
  double key;
  if (op == FindOp::ById)
    key = g_Ids.empty() || Chance(10) ? R(5) : g_Ids[R((uint32_t)g_Ids.size())];
  else if (index <= IDX_PARENT)
    key = Chance(80) ? (double)Parent() : R(3);
  else
    key = Chance(5) ? NAN : Chance(30) ? 0.0 : 46000 + R(20) + (Chance(20) ? 0.5 : 0.0);
  uint32_t id = FindRecord(&g_Db, index, op, key);
  IndexEntry e{0, 0, 0};
  bool on = IndexCursorEntry(&g_Db.Indexes[index], &e);
  printf("find %d op%d %.17g -> %u on=%d %u/%u/%.17g\n", index, (int)op, key, id, on, e.dwID, e.dwAux, e.key);
}

// Walks one index with First/Next or Last/Prev and prints a hash of what it saw.
void OpWalk() {
  int index = R(4);
  bool back = Chance(30);
  uint64_t h = 1469598103934665603ull;
  uint32_t steps = 0;
  for (uint32_t id = FindRecord(&g_Db, index, back ? FindOp::Last : FindOp::First, 0); steps < 20000;
       id = FindRecord(&g_Db, index, back ? FindOp::Prev : FindOp::Next, 0)) {
    IndexEntry e{0, 0, 0};
    IndexCursorEntry(&g_Db.Indexes[index], &e);
    h = (h ^ id ^ ((uint64_t)e.dwAux << 32)) * 1099511628211ull;
    h = (h ^ Fnv(&e.key, 8)) * 1099511628211ull;
    steps++;
    if (!id && g_Db.Indexes[index].lCursor < 0) break;
  }
  printf("walk %d%s %u %016llx\n", index, back ? " back" : "", steps, (unsigned long long)h);
}

void OpEntryAt() {
  int index = R(4);
  uint32_t n = IndexInUse(&g_Db.Indexes[index]);
  uint32_t pos = R(n + 3);
  IndexEntry e{0, 0, 0};
  bool ok = IndexEntryAt(&g_Db.Indexes[index], pos, &e);
  printf("at %d %u -> %d %u/%u/%.17g\n", index, pos, ok, e.dwID, e.dwAux, e.key);
}

// An entry taken out at a random place without the count following yet, as
// a delete leaves it for a moment (the stale copy stays at the last place).
void OpRemoveRaw() {
  int index = 1 + R(3);
  uint32_t n = IndexInUse(&g_Db.Indexes[index]);
  IndexSetCursor(&g_Db.Indexes[index], R(n + 1));
  if (index == IDX_PARENT)
    SetKeyEntry(&g_Db.Indexes[index], 0, 0);
  else
    SetDateEntry(&g_Db.Indexes[index], 0, 0);
  RepositionEntry(&g_Db.Indexes[index]);
  printf("raw removal in %d\n", index);
}

// The counts move as a refresh after another program's changes moves them.
void OpCounts() {
  if (Chance(50)) {
    uint32_t d = R(600);
    g_Db.dwSlotNum = Chance(50) ? g_Db.dwSlotNum + d : g_Db.dwSlotNum - std::min(g_Db.dwSlotNum, d);
  }
  if (Chance(50)) {
    uint32_t d = R(40);
    g_Db.dwRecNum = Chance(50) ? g_Db.dwRecNum + d : g_Db.dwRecNum - std::min(g_Db.dwRecNum, d);
  }
  GrowAll();
  g_FreeSlots.erase(std::remove_if(g_FreeSlots.begin(), g_FreeSlots.end(),
                                   [](uint32_t s) { return s >= g_Db.dwSlotNum; }),
                    g_FreeSlots.end());
  printf("counts\n");
}

// Saves and opens again, sometimes with one keyed array scrambled first.
void OpReopen() {
  std::vector<std::string> arrays(kIndexCount);
  for (int i = 0; i < kIndexCount; i++) SerializeIndex(&g_Db.Indexes[i], &arrays[i]);
  int scrambled = Chance(30) ? 1 + (int)R(3) : 0;
  if (scrambled) {
    size_t es = kIndexEntrySizes[scrambled];
    uint32_t n = std::min<uint32_t>(g_Db.dwRecNum, (uint32_t)(arrays[scrambled].size() / es));
    std::string &a = arrays[scrambled];
    for (uint32_t i = n; i > 1; i--) {
      uint32_t j = R(i);
      std::string tmp = a.substr((size_t)(i - 1) * es, es);
      a.replace((size_t)(i - 1) * es, es, a.substr((size_t)j * es, es));
      a.replace((size_t)j * es, es, tmp);
    }
  }
  Open(arrays);
  printf("reopen scrambled=%d\n", scrambled);
  PrintArrays();
}

// Many records with few keys added at once, then many deleted: runs of
// inserts at one place, splits, merges, and a long stretch of stale entries.
void OpRun() {
  uint32_t n = 200 + R(1500);
  uint32_t parent = Parent();
  double event = Chance(50) ? 0.0 : Date(), remind = Chance(70) ? 0.0 : Date();
  for (uint32_t k = 0; k < n; k++) OpInsert(NewId(), Chance(90) ? parent : Parent(), Chance(90) ? event : Date(), remind);
  PrintArrays();
  uint32_t dels = R(n + n / 2);
  bool fromEnd = Chance(50);
  for (uint32_t k = 0; k < dels && !g_Ids.empty(); k++) OpDelete(fromEnd ? g_Ids.size() - 1 : R((uint32_t)g_Ids.size()));
  PrintArrays();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: index_trace DIR SEED OPS\n");
    return 2;
  }
  uint64_t seed = strtoull(argv[2], nullptr, 10);
  int ops = atoi(argv[3]);
  g_Rng.seed(seed);
  OpLoad();
  for (int i = 0; i < ops; i++) {
    uint32_t dice = R(1000);
    if (dice < 3)
      OpLoad();
    else if (dice < 8)
      OpRun();
    else if (dice < 200)
      OpInsert(NewId(), Parent(), Date(), Date());
    else if (dice < 330) {
      if (!g_Ids.empty()) OpDelete(R((uint32_t)g_Ids.size()));
    } else if (dice < 480)
      OpChangeKey();
    else if (dice < 520)
      OpNewId();
    else if (dice < 760)
      OpFind();
    else if (dice < 800)
      OpWalk();
    else if (dice < 880)
      OpEntryAt();
    else if (dice < 900)
      OpRemoveRaw();
    else if (dice < 930)
      OpCounts();
    else if (dice < 950)
      OpReopen();
    else
      PrintArrays();
    PrintState(" ");
  }
  PrintArrays();
  printf("end\n");
  return 0;
}
