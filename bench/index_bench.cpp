// The four record indexes on their own, at N records, through the public
// index functions only: the arrays of a saved index file loaded and sorted
// as an open does, then lookups by id, key searches, repositions, inserts
// and deletes made as the store makes them, growth, saving and the sort of
// the next open. Prints the time per operation and the private resident
// memory (RssAnon of /proc/self/status) the indexes hold per record. Times
// are the processor time of the benchmark's thread. Large temporaries of
// the benchmark itself always go back to the system when freed (a fixed
// mmap threshold), so that the memory figures are the indexes' own.
// The records have the benchmark database's shape (ids, about 1% folders,
// one in twenty with an event, most of those with a reminder).
//
// usage: index_bench [N ...]   (default: 100000 1000000)
#include <algorithm>
#include <malloc.h>
#include <time.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_db.h"
#include "store/notedb.h"
#include "store/record_index.h"

namespace {

uint64_t g_Rng = 0x1D3A5B7C9E0F2143ull;
uint64_t Rand() {
  uint64_t z = (g_Rng += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
uint32_t Pick(size_t n) { return (uint32_t)(Rand() % n); }

// The processor time of this thread (its page faults included): on a
// machine shared with other work it varies far less than the wall clock.
double Now() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return (double)ts.tv_sec + ts.tv_nsec * 1e-9;
}

struct Rec {
  uint32_t id, parent;
  double event, remind;
};

// The records of one size, with a few folders to hang new ones in.
struct Content {
  std::vector<Rec> recs;  // slot order
  std::vector<uint32_t> folders;
};

Content MakeContent(uint32_t n) {
  Content c;
  c.recs.push_back({kRootFolderID, 0xFFFFFFFFu, 0, 0});
  c.recs.push_back({kBasketID, kRootFolderID, 0, 0});
  c.folders.push_back(kRootFolderID);
  uint32_t folderCount = (uint32_t)std::lround(n * 0.01);
  for (uint32_t k = 1; k <= n; k++) {
    Rec r;
    r.id = kFirstUserID + k * 7919u % 2000000000u;
    r.parent = c.folders[Pick(c.folders.size())];
    r.event = r.remind = 0;
    if (Rand() % 20 == 0) {
      r.event = std::floor(46000.0 + (double)(Rand() % 730));
      if (Rand() % 4) r.remind = r.event + 0.375;
    }
    if (k <= folderCount) c.folders.push_back(r.id);
    c.recs.push_back(r);
  }
  return c;
}

// The four stored arrays of a saved index file for this content; unsorted,
// the keyed ones in slot order, as repair builds them from the table.
std::vector<std::string> MakeArrays(const Content &c, uint32_t capacity, bool sorted = true) {
  std::vector<std::string> a(kIndexCount);
  for (int i = 0; i < kIndexCount; i++) a[i].assign((size_t)capacity * kIndexEntrySizes[i], '\0');
  std::vector<uint32_t> order(c.recs.size());
  for (size_t k = 0; k < c.recs.size(); k++) {
    memcpy(&a[0][k * 4], &c.recs[k].id, 4);
    order[k] = (uint32_t)k;
  }
  for (int i = 1; i < kIndexCount; i++) {
    auto key = [&](uint32_t k) {
      const Rec &r = c.recs[k];
      return i == 1 ? (double)r.parent : i == 2 ? r.event : r.remind;
    };
    std::vector<uint32_t> o = order;
    if (sorted)
      std::stable_sort(o.begin(), o.end(), [&](uint32_t x, uint32_t y) { return i == 3 ? key(x) > key(y) : key(x) < key(y); });
    size_t es = kIndexEntrySizes[i];
    for (size_t p = 0; p < o.size(); p++) {
      const Rec &r = c.recs[o[p]];
      char *e = &a[i][p * es];
      memcpy(e, &r.id, 4);
      if (i == 1) memcpy(e + 4, &r.parent, 4);
      if (i == 2) memcpy(e + 8, &r.event, 8);
      if (i == 3) memcpy(e + 8, &r.remind, 8);
    }
  }
  return a;
}

std::map<std::string, std::map<uint32_t, std::string>> g_Rows;
std::vector<std::string> g_RowOrder;

void Row(const std::string &what, uint32_t n, const char *fmt, double v) {
  char buf[64];
  snprintf(buf, sizeof buf, fmt, v);
  if (!g_Rows.count(what)) g_RowOrder.push_back(what);
  g_Rows[what][n] = buf;
  printf("  %-52s %s\n", what.c_str(), buf);
  fflush(stdout);
}
void Ns(const std::string &what, uint32_t n, double seconds, double ops) { Row(what, n, "%.0f ns", seconds / ops * 1e9); }
void Ms(const std::string &what, uint32_t n, double seconds) { Row(what, n, "%.2f ms", seconds * 1e3); }

bool GrowAll(NoteDatabase *db) {
  for (RecordIndex &x : db->Indexes)
    if (!GrowIndex(&x)) return false;
  return true;
}

// A new record's entries, as the store puts them in.
void AddEntries(NoteDatabase *db, const Rec &r, uint32_t slot) {
  IndexSetCursor(&db->Indexes[IDX_SLOTS], slot);
  SetSlotEntry(&db->Indexes[IDX_SLOTS], r.id);
  FindRecord(db, IDX_PARENT, FindOp::Last, 0);
  SetKeyEntry(&db->Indexes[IDX_PARENT], r.id, r.parent);
  RepositionEntry(&db->Indexes[IDX_PARENT]);
  FindRecord(db, IDX_EVENT_DATE, FindOp::Last, 0);
  SetDateEntry(&db->Indexes[IDX_EVENT_DATE], r.id, r.event);
  RepositionEntry(&db->Indexes[IDX_EVENT_DATE]);
  FindRecord(db, IDX_REMIND_TIME, FindOp::Last, 0);
  SetDateEntry(&db->Indexes[IDX_REMIND_TIME], r.id, r.remind);
  RepositionEntry(&db->Indexes[IDX_REMIND_TIME]);
}

// A record's entries taken out, as a delete takes them; returns its slot.
int64_t RemoveEntries(NoteDatabase *db, uint32_t id) {
  for (int i = 0; i < kIndexCount; i++)
    if (FindRecord(db, i, FindOp::ById, id) != id) return -1;
  int64_t slot = db->Indexes[IDX_SLOTS].lCursor;
  SetSlotEntry(&db->Indexes[IDX_SLOTS], 0);
  SetKeyEntry(&db->Indexes[IDX_PARENT], 0, 0);
  RepositionEntry(&db->Indexes[IDX_PARENT]);
  SetDateEntry(&db->Indexes[IDX_EVENT_DATE], 0, 0);
  RepositionEntry(&db->Indexes[IDX_EVENT_DATE]);
  SetDateEntry(&db->Indexes[IDX_REMIND_TIME], 0, 0);
  RepositionEntry(&db->Indexes[IDX_REMIND_TIME]);
  for (RecordIndex &x : db->Indexes) x.lCursor = -1;
  db->dwRecNum--;
  return slot;
}

bool Check(bool ok, const char *what) {
  if (!ok) fprintf(stderr, "index_bench: %s went wrong\n", what);
  return ok;
}

bool RunSize(uint32_t n) {
  printf("N = %u\n", n);
  Content c = MakeContent(n);
  const uint32_t records = (uint32_t)c.recs.size();
  uint32_t capacity = (records + kIndexStep - 1) / kIndexStep * kIndexStep;
  // The benchmark's own lists are made before the memory is first measured.
  const int kLookups = 200000, kChanges = 20000;
  std::vector<uint32_t> live(records);  // ids that exist
  live.reserve(records + kChanges);
  for (uint32_t k = 0; k < records; k++) live[k] = c.recs[k].id;
  std::vector<uint32_t> probe(kLookups);
  for (uint32_t &id : probe) id = live[Pick(live.size())];
  std::vector<uint32_t> freeSlots;
  freeSlots.reserve(kChanges);

  int64_t base = RssAnonBytes();
  std::vector<std::string> arrays = MakeArrays(c, capacity);
  NoteDatabase db;
  db.dwSlotNum = records;
  db.dwRecNum = records;

  // The open: arrays grown, loaded from the file's bytes and sorted.
  double t0 = Now();
  if (!Check(GrowAll(&db), "growth")) return false;
  double t1 = Now();
  static const char *const kLoadNames[kIndexCount] = {"LoadIndex, slot map", "LoadIndex, by parent",
                                                      "LoadIndex, by event date", "LoadIndex, by remind time"};
  for (int i = 0; i < kIndexCount; i++) {
    double s = Now();
    LoadIndex(&db.Indexes[i], (const uint8_t *)arrays[i].data(), arrays[i].size());
    Ms(kLoadNames[i], n, Now() - s);
  }
  double t2 = Now();
  SortIndexes(&db);
  double t3 = Now();
  for (RecordIndex &x : db.Indexes) IndexSetCursor(&x, 0);
  Ms("GrowIndex, new arrays (4)", n, t1 - t0);
  Ms("LoadIndex (4 arrays)", n, t2 - t1);
  Ms("SortIndexes, in order", n, t3 - t2);
  Ms("open: grow + load + sort", n, t3 - t0);
  arrays.clear();
  arrays.shrink_to_fit();
  Row("RssAnon per record after the open", n, "%.1f B", (double)(RssAnonBytes() - base) / records);

  // Lookups and searches. The first lookup by id in each keyed index may
  // do work the open left for later; it is shown apart.
  for (int i = IDX_PARENT; i < kIndexCount; i++) {
    double s = Now();
    FindRecord(&db, i, FindOp::ById, probe[i]);
    static const char *const kFirst[kIndexCount] = {"", "first FindRecord ById after the open, by parent",
                                                    "first FindRecord ById after the open, by event date",
                                                    "first FindRecord ById after the open, by remind time"};
    Ms(kFirst[i], n, Now() - s);
  }
  static const char *const kByIdNames[kIndexCount] = {"FindRecord ById, slot map", "FindRecord ById, by parent",
                                                      "FindRecord ById, by event date",
                                                      "FindRecord ById, by remind time"};
  for (int i = 0; i < kIndexCount; i++) {
    uint32_t found = 0;
    double s = Now();
    for (uint32_t id : probe) found += FindRecord(&db, i, FindOp::ById, id) == id;
    Ns(kByIdNames[i], n, Now() - s, kLookups);
    if (!Check(found == (uint32_t)kLookups, "a lookup by id")) return false;
  }
  {
    uint32_t missing = 0;
    double s = Now();
    for (int k = 0; k < kLookups; k++) missing += FindRecord(&db, IDX_SLOTS, FindOp::ById, 3 + (uint32_t)k % 9000u) == 0;
    Ns("FindRecord ById, slot map, absent id", n, Now() - s, kLookups);
    if (!Check(missing == (uint32_t)kLookups, "a lookup of an absent id")) return false;
  }
  {
    // The first of each listing alone, then whole listings; the difference
    // is the NextWithKey steps.
    const int kSearches = 50000;
    std::vector<uint32_t> folders(kSearches);
    for (uint32_t &f : folders) f = c.folders[Pick(c.folders.size())];
    double s = Now();
    for (uint32_t f : folders) FindRecord(&db, IDX_PARENT, FindOp::FirstWithKey, f);
    double first = Now() - s;
    uint64_t children = 0;
    s = Now();
    for (uint32_t f : folders)
      for (uint32_t id = FindRecord(&db, IDX_PARENT, FindOp::FirstWithKey, f); id;
           id = FindRecord(&db, IDX_PARENT, FindOp::NextWithKey, f))
        children++;
    double whole = Now() - s;
    Ns("FindRecord FirstWithKey, by parent", n, first, kSearches);
    Ns("FindRecord NextWithKey, by parent (per child)", n, std::max(0.0, whole - first), (double)children);
  }
  {
    const int kSearches = 200000;
    double s = Now();
    for (int k = 0; k < kSearches; k++) FindRecord(&db, IDX_EVENT_DATE, FindOp::FirstAfterKey, 46000.0 + k % 730);
    Ns("FindRecord FirstAfterKey, by event date", n, Now() - s, kSearches);
  }
  for (int i : {IDX_SLOTS, IDX_EVENT_DATE}) {
    uint32_t steps = 0;
    double s = Now();
    for (uint32_t id = FindRecord(&db, i, FindOp::First, 0); steps < records; id = FindRecord(&db, i, FindOp::Next, 0)) {
      steps++;
      if (!id && i != IDX_SLOTS) break;
    }
    Ns(i == IDX_SLOTS ? "FindRecord Next, slot map" : "FindRecord Next, by event date", n, Now() - s, steps);
  }
  {
    double s = Now();
    for (int k = 0; k < kLookups; k++) FindRecord(&db, IDX_REMIND_TIME, FindOp::Last, 0);
    Ns("FindRecord Last, by remind time", n, Now() - s, kLookups);
  }

  // Changes of keys: the store finds the record, overwrites the entry and
  // brings it to its place.
  {
    double s = Now();
    for (int k = 0; k < kChanges; k++) {
      uint32_t id = live[Pick(live.size())];
      if (id < kFirstUserID) continue;
      FindRecord(&db, IDX_PARENT, FindOp::ById, id);
      SetKeyEntry(&db.Indexes[IDX_PARENT], id, c.folders[Pick(c.folders.size())]);
      RepositionEntry(&db.Indexes[IDX_PARENT]);
    }
    Ns("new parent: ById, SetKeyEntry, RepositionEntry", n, Now() - s, kChanges);
  }
  {
    double s = Now();
    for (int k = 0; k < kChanges; k++) {
      uint32_t id = live[Pick(live.size())];
      FindRecord(&db, IDX_EVENT_DATE, FindOp::ById, id);
      SetDateEntry(&db.Indexes[IDX_EVENT_DATE], id, k % 3 ? 0.0 : std::floor(46000.0 + (double)(Rand() % 730)));
      RepositionEntry(&db.Indexes[IDX_EVENT_DATE]);
    }
    Ns("new event date: ById, SetDateEntry, RepositionEntry", n, Now() - s, kChanges);
  }

  // Inserts and deletes: new records go into free slots first, then at the
  // end; the arrays grow in steps of 500 slots as the store grows them.
  uint32_t nextId = 0x80000000u;
  {
    double s = Now();
    for (int k = 0; k < kChanges; k++) {
      Rec r{nextId++, c.folders[Pick(c.folders.size())], 0, 0};
      if (k % 20 == 0) {
        r.event = std::floor(46000.0 + (double)(Rand() % 730));
        r.remind = r.event + 0.375;
      }
      db.dwRecNum++;
      uint32_t slot;
      if (freeSlots.empty()) {
        slot = db.dwSlotNum++;
      } else {
        slot = freeSlots.back();
        freeSlots.pop_back();
      }
      if (!Check(GrowAll(&db), "growth")) return false;
      AddEntries(&db, r, slot);
      live.push_back(r.id);
    }
    Ns("insert (4 indexes)", n, Now() - s, kChanges);
  }
  {
    double s = Now();
    for (int k = 0; k < kChanges; k++) {
      size_t at = Pick(live.size());
      uint32_t id = live[at];
      if (id < kFirstUserID) continue;
      int64_t slot = RemoveEntries(&db, id);
      if (!Check(slot >= 0, "a delete")) return false;
      freeSlots.push_back((uint32_t)slot);
      live[at] = live.back();
      live.pop_back();
    }
    Ns("delete (4 indexes)", n, Now() - s, kChanges);
  }
  {
    std::string out;
    size_t bytes = 0;
    double s = Now();
    for (RecordIndex &x : db.Indexes) {
      SerializeIndex(&x, &out);
      bytes += out.size();
    }
    Ms("SerializeIndex (4 arrays)", n, Now() - s);
    if (!Check(bytes == (size_t)IndexCapacity(&db.Indexes[0]) * 44, "saving")) return false;
  }
  {
    double s = Now();
    SortIndexes(&db);
    Ms("SortIndexes, in order, after the changes", n, Now() - s);
  }
  Row("RssAnon per record after the changes", n, "%.1f B", (double)(RssAnonBytes() - base) / db.dwRecNum);
  {
    const int kSteps = 20;
    double s = Now();
    for (int k = 0; k < kSteps; k++) {
      db.dwSlotNum += kIndexStep;
      if (!Check(GrowAll(&db), "growth")) return false;
    }
    Ns("GrowIndex by 500 slots (per array)", n, Now() - s, kSteps * kIndexCount);
  }
  {
    // The keyed arrays in slot order, as repair and an open whose index file
    // missed the last changes build them: the sort has all the work.
    std::vector<std::string> slotOrder = MakeArrays(c, capacity, false);
    NoteDatabase fresh;
    fresh.dwSlotNum = records;
    fresh.dwRecNum = records;
    if (!Check(GrowAll(&fresh), "growth")) return false;
    for (int i = 0; i < kIndexCount; i++)
      LoadIndex(&fresh.Indexes[i], (const uint8_t *)slotOrder[i].data(), slotOrder[i].size());
    double s = Now();
    SortIndexes(&fresh);
    Ms("SortIndexes, keyed arrays in slot order", n, Now() - s);
    for (int i = IDX_PARENT; i < kIndexCount; i++) {
      IndexEntry prev{}, e{};
      bool ordered = true;
      for (uint32_t p = 0; p < records && ordered; p++) {
        IndexEntryAt(&fresh.Indexes[i], p, &e);
        ordered = p == 0 || (i == IDX_REMIND_TIME ? prev.key >= e.key : prev.key <= e.key);
        prev = e;
      }
      if (!Check(ordered, "the sort")) return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  std::vector<uint32_t> sizes;
  for (int i = 1; i < argc; i++) sizes.push_back((uint32_t)strtoul(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {100000, 1000000};
  for (uint32_t n : sizes)
    if (!RunSize(n)) return 1;
  printf("\n%-54s", "operation");
  for (uint32_t n : sizes) printf(" %14u", n);
  printf("\n");
  for (const std::string &what : g_RowOrder) {
    printf("%-54s", what.c_str());
    for (uint32_t n : sizes) printf(" %14s", g_Rows[what][n].c_str());
    printf("\n");
  }
  return 0;
}
