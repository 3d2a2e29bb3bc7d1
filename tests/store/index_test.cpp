// The record indexes at sizes the differential tests cannot reach with the
// transcription as their oracle: hundreds of thousands of records (big
// tables, the bulk paths of loading and of the first lookups by id),
// growth from 500 slots to tens of thousands one record at a time, and the
// stored entries past those in use after many deletes. Lookups are checked
// against a scan of the entries, the stored bytes against the format's rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/notedb.h"
#include "store/record_index.h"

namespace {

struct Rec {
  uint32_t id, parent;
  double event, remind;
};

double KeyOf(const Rec &r, int index) {
  return index == IDX_PARENT ? (double)r.parent : index == IDX_EVENT_DATE ? r.event : r.remind;
}

class Indexes : public ::testing::Test {
 protected:
  NoteDatabase db;
  std::mt19937 rng{20261214};
  std::vector<uint32_t> freeSlots;

  uint32_t R(uint32_t n) { return (uint32_t)(rng() % n); }

  void GrowAll() {
    for (RecordIndex &x : db.Indexes) ASSERT_TRUE(GrowIndex(&x));
  }

  // The stored arrays of a saved index file: records in slot order (id 0 =
  // free slot), each keyed array in key order.
  std::vector<std::string> Arrays(const std::vector<Rec> &slots) {
    uint32_t cap = (uint32_t)((slots.size() + kIndexStep - 1) / kIndexStep * kIndexStep);
    std::vector<std::string> a(kIndexCount);
    for (int i = 0; i < kIndexCount; i++) a[i].assign((size_t)cap * kIndexEntrySizes[i], '\0');
    std::vector<Rec> used;
    for (size_t s = 0; s < slots.size(); s++) {
      memcpy(&a[0][s * 4], &slots[s].id, 4);
      if (slots[s].id) used.push_back(slots[s]);
    }
    for (int i = IDX_PARENT; i < kIndexCount; i++) {
      std::vector<Rec> o = used;
      std::stable_sort(o.begin(), o.end(), [i](const Rec &x, const Rec &y) {
        return i == IDX_REMIND_TIME ? KeyOf(x, i) > KeyOf(y, i) : KeyOf(x, i) < KeyOf(y, i);
      });
      for (size_t p = 0; p < o.size(); p++) {
        char *e = &a[i][p * kIndexEntrySizes[i]];
        memcpy(e, &o[p].id, 4);
        if (i == IDX_PARENT)
          memcpy(e + 4, &o[p].parent, 4);
        else
          memcpy(e + 8, i == IDX_EVENT_DATE ? &o[p].event : &o[p].remind, 8);
      }
    }
    return a;
  }

  // As an open does.
  void Open(const std::vector<std::string> &a, uint32_t slots, uint32_t records) {
    db.dwSlotNum = slots;
    db.dwRecNum = records;
    GrowAll();
    for (int i = 0; i < kIndexCount; i++) LoadIndex(&db.Indexes[i], (const uint8_t *)a[i].data(), a[i].size());
    SortIndexes(&db);
    for (RecordIndex &x : db.Indexes) IndexSetCursor(&x, 0);
  }

  // A new record's entries, as the store puts them in.
  void Add(const Rec &r) {
    db.dwRecNum++;
    uint32_t slot;
    if (freeSlots.empty()) {
      slot = db.dwSlotNum++;
    } else {
      slot = freeSlots.back();
      freeSlots.pop_back();
    }
    GrowAll();
    IndexSetCursor(&db.Indexes[IDX_SLOTS], slot);
    SetSlotEntry(&db.Indexes[IDX_SLOTS], r.id);
    for (int i = IDX_PARENT; i < kIndexCount; i++) {
      FindRecord(&db, i, FindOp::Last, 0);
      if (i == IDX_PARENT)
        SetKeyEntry(&db.Indexes[i], r.id, r.parent);
      else
        SetDateEntry(&db.Indexes[i], r.id, KeyOf(r, i));
      RepositionEntry(&db.Indexes[i]);
    }
  }

  // A record's entries taken out, as a delete takes them.
  bool Delete(uint32_t id) {
    for (int i = 0; i < kIndexCount; i++)
      if (FindRecord(&db, i, FindOp::ById, id) != id) return false;
    freeSlots.push_back((uint32_t)db.Indexes[IDX_SLOTS].lCursor);
    SetSlotEntry(&db.Indexes[IDX_SLOTS], 0);
    SetKeyEntry(&db.Indexes[IDX_PARENT], 0, 0);
    RepositionEntry(&db.Indexes[IDX_PARENT]);
    for (int i = IDX_EVENT_DATE; i <= IDX_REMIND_TIME; i++) {
      SetDateEntry(&db.Indexes[i], 0, 0);
      RepositionEntry(&db.Indexes[i]);
    }
    for (RecordIndex &x : db.Indexes) x.lCursor = -1;
    db.dwRecNum--;
    return true;
  }

  // Every id of every index is found by id at the first place a scan finds
  // it; ids not there are not found; keyed entries are in key order.
  void ExpectLookupsMatchScan(const std::vector<uint32_t> &absent) {
    for (int i = 0; i < kIndexCount; i++) {
      SCOPED_TRACE("index " + std::to_string(i));
      std::unordered_map<uint32_t, uint32_t> first;
      std::vector<uint32_t> ids;
      uint32_t n = IndexInUse(&db.Indexes[i]);
      double prev = 0;
      for (uint32_t p = 0; p < n; p++) {
        IndexEntry e;
        ASSERT_TRUE(IndexEntryAt(&db.Indexes[i], p, &e));
        if (first.emplace(e.dwID, p).second) ids.push_back(e.dwID);
        if (i == IDX_PARENT || i == IDX_EVENT_DATE) {
          EXPECT_TRUE(p == 0 || prev <= e.key) << p;
        } else if (i == IDX_REMIND_TIME) {
          EXPECT_TRUE(p == 0 || prev >= e.key) << p;
        }
        prev = e.key;
      }
      for (uint32_t id : ids) {
        IndexSetCursor(&db.Indexes[i], -1);
        ASSERT_EQ(FindRecord(&db, i, FindOp::ById, id), id);
        ASSERT_EQ(db.Indexes[i].lCursor, (int64_t)first[id]) << id;
      }
      for (uint32_t id : absent) {
        if (!first.count(id)) EXPECT_EQ(FindRecord(&db, i, FindOp::ById, id), 0u) << id;
      }
    }
  }

  Rec NewRec(const std::vector<uint32_t> &parents) {
    Rec r{10000 + (uint32_t)(rng() % 2000000000u), parents[R((uint32_t)parents.size())], 0, 0};
    if (R(10) == 0) r.event = 46000 + R(400);
    if (R(20) == 0) r.remind = 46000 + R(400) + 0.375;
    return r;
  }
};

// 300 000 records, one id held by twenty slots, one keyed id the slot map
// does not hold and one held twice, id 0 in use: big tables, the load's
// bulk paths, the first lookups' bulk paths; then changes of every kind.
TEST_F(Indexes, BigDatabaseFindsEveryRecordWhereAScanDoes) {
  std::vector<uint32_t> parents = {1, 2};
  std::vector<Rec> slots;
  for (uint32_t k = 0; k < 300000; k++) {
    if (R(50) == 0) {
      slots.push_back(Rec{0, 0, 0, 0});
      continue;
    }
    Rec r = NewRec(parents);
    if (k < 3000) parents.push_back(r.id);
    slots.push_back(r);
  }
  const uint32_t twenty = slots[1000].id;
  for (uint32_t k = 0; k < 19; k++) slots[5000 + k * 7] = slots[1000];
  std::vector<std::string> a = Arrays(slots);
  const uint32_t stranger = 7777, twice = slots[2000].id;
  memcpy(&a[IDX_PARENT][10 * 8], &stranger, 4);     // not in the slot map
  memcpy(&a[IDX_EVENT_DATE][20 * 16], &twice, 4);   // held twice
  memset(&a[IDX_REMIND_TIME][30 * 16], 0, 4);       // id 0 in use
  uint32_t records = 0;
  for (const Rec &r : slots) records += r.id != 0;
  Open(a, (uint32_t)slots.size(), records);

  std::string out;
  for (int i = 0; i < kIndexCount; i++) {
    SerializeIndex(&db.Indexes[i], &out);
    EXPECT_TRUE(out == a[i]) << "index " << i << " not stored as loaded";
  }
  EXPECT_EQ(FindRecord(&db, IDX_SLOTS, FindOp::ById, twenty), twenty);
  EXPECT_EQ(db.Indexes[IDX_SLOTS].lCursor, 1000);
  std::vector<uint32_t> absent = {3, stranger, 123456789u};
  ExpectLookupsMatchScan(absent);

  std::vector<uint32_t> live;
  for (const Rec &r : slots)
    if (r.id && r.id != twenty) live.push_back(r.id);
  for (int k = 0; k < 6000; k++) {
    switch (R(3)) {
      case 0: {
        Rec r = NewRec(parents);
        Add(r);
        live.push_back(r.id);
        break;
      }
      case 1: {
        size_t at = R((uint32_t)live.size());
        if (live[at] == twice || !Delete(live[at])) break;
        live[at] = live.back();
        live.pop_back();
        break;
      }
      default: {
        uint32_t id = live[R((uint32_t)live.size())];
        int i = 1 + (int)R(3);
        if (FindRecord(&db, i, FindOp::ById, id) != id) break;
        if (i == IDX_PARENT)
          SetKeyEntry(&db.Indexes[i], id, parents[R((uint32_t)parents.size())]);
        else
          SetDateEntry(&db.Indexes[i], id, R(2) ? 0.0 : 46000 + R(400));
        RepositionEntry(&db.Indexes[i]);
      }
    }
  }
  absent.push_back(live.back() + 1);
  ExpectLookupsMatchScan(absent);
}

// From an empty database to 40 000 records one at a time (the arrays grow
// every 500 slots), mostly in a few folders with no event, then most of
// them deleted: long runs of inserts at one place, splits, merges.
TEST_F(Indexes, GrowthFrom500SlotsToThousandsAndBack) {
  db.dwSlotNum = db.dwRecNum = 0;
  GrowAll();
  std::vector<uint32_t> parents = {1, 2, 3};
  std::vector<uint32_t> live;
  for (uint32_t k = 0; k < 40000; k++) {
    Rec r = NewRec(parents);
    if (R(10)) r.parent = parents[R(3)];
    Add(r);
    live.push_back(r.id);
    if (k % 10000 == 9999) {
      EXPECT_EQ(IndexCapacity(&db.Indexes[IDX_PARENT]), (db.dwSlotNum + kIndexStep - 1) / kIndexStep * kIndexStep);
      ExpectLookupsMatchScan({});
    }
  }
  std::shuffle(live.begin(), live.end(), rng);
  for (uint32_t k = 0; k < 30000; k++) ASSERT_TRUE(Delete(live[k]));
  live.erase(live.begin(), live.begin() + 30000);
  ExpectLookupsMatchScan({live.front() + 1});
  for (uint32_t k = 0; k < 5000; k++) Add(NewRec(parents));
  ExpectLookupsMatchScan({});
}

// A slot array grown step by step past several huge pages' worth, cut back
// into the middle of one and grown again: what was kept is intact, what
// came back is empty, and every id is found at its slot.
TEST_F(Indexes, SlotArrayCutAndRegrownKeepsItsEntriesAndBringsBackNoStaleOnes) {
  db.dwSlotNum = db.dwRecNum = 0;
  GrowAll();
  auto growTo = [&](uint32_t slots) {
    while (db.dwSlotNum < slots) {
      db.dwSlotNum = std::min(slots, db.dwSlotNum + kIndexStep);
      GrowAll();
    }
  };
  std::unordered_map<uint32_t, uint32_t> slotOf;  // id -> slot
  auto put = [&](uint32_t from, uint32_t to) {
    for (uint32_t p = from; p < to; p += 997) {
      uint32_t id = 10000 + p;
      IndexSetCursor(&db.Indexes[IDX_SLOTS], p);
      SetSlotEntry(&db.Indexes[IDX_SLOTS], id);
      slotOf[id] = p;
    }
  };
  const uint32_t kTop = 1200000, kCut = 700000;  // about 73 and 43 pages of entries
  growTo(kTop);
  put(0, kTop);
  db.dwSlotNum = kCut;
  GrowAll();
  for (auto it = slotOf.begin(); it != slotOf.end();) it = it->second >= kCut ? slotOf.erase(it) : std::next(it);
  growTo(kTop);
  for (uint32_t p = kCut; p < kTop; p++) {
    IndexEntry e;
    ASSERT_TRUE(IndexEntryAt(&db.Indexes[IDX_SLOTS], p, &e));
    ASSERT_EQ(e.dwID, 0u) << "slot " << p << " came back holding an id";
  }
  put(kCut + 500, kTop);
  for (const auto &[id, slot] : slotOf) {
    ASSERT_EQ(FindRecord(&db, IDX_SLOTS, FindOp::ById, id), id);
    ASSERT_EQ(db.Indexes[IDX_SLOTS].lCursor, (int64_t)slot);
  }
}

// Deletes leave the entries behind the deleted one one place forward and
// the last place as it was: what a save writes past the entries in use,
// however many deletes there were, and what the next open reads back.
TEST_F(Indexes, StaleEntriesPastThoseInUseAreSavedAsTheArrayKeepsThem) {
  std::vector<uint32_t> parents = {1, 2, 3, 4, 5};
  std::vector<Rec> slots;
  for (uint32_t k = 0; k < 6000; k++) slots.push_back(NewRec(parents));
  std::vector<std::string> a = Arrays(slots);
  Open(a, 6000, 6000);
  std::string model = a[IDX_PARENT];  // the by-parent array under the format's rule
  uint32_t n = 6000;
  for (uint32_t k = 0; k < 2500; k++) {
    uint32_t id = slots[R(6000)].id;
    uint32_t pos = 0;
    while (pos < n && memcmp(&model[pos * 8], &id, 4) != 0) pos++;
    if (pos == n) continue;  // deleted before
    ASSERT_TRUE(Delete(id));
    if (pos == n - 1) {  // the last: nothing moves, its place keeps the entry the delete zeroed
      model.replace(pos * 8, 8, std::string(8, '\0'));
    } else {  // the old last entry also stays at the old last place
      model.erase(pos * 8, 8);
      model.insert((n - 1) * 8, model.substr((n - 2) * 8, 8));
    }
    n--;
  }
  std::string out;
  SerializeIndex(&db.Indexes[IDX_PARENT], &out);
  EXPECT_TRUE(out == model);
  std::vector<std::string> saved(kIndexCount);
  for (int i = 0; i < kIndexCount; i++) SerializeIndex(&db.Indexes[i], &saved[i]);
  Open(saved, db.dwSlotNum, db.dwRecNum);
  for (int i = 0; i < kIndexCount; i++) {
    SerializeIndex(&db.Indexes[i], &out);
    EXPECT_TRUE(out == saved[i]) << "index " << i;
  }
}

// The order among equal keys that the sort of an open, and the loading of
// entries in slot order that repair uses, leave: against the format's
// exchange sort played literally, for the shapes that take each way
// through the fast sort (rows below).
TEST_F(Indexes, SortLeavesEqualKeysWhereTheExchangeSortLeavesThem) {
  enum Shape { FewKeys, OneLate, MostlyZero, BigMiddleKey, Distinct, InOrder, WithNaN };
  const struct {
    Shape shape;
    uint32_t n;
  } cases[] = {
      {FewKeys, 0},          // nothing to sort
      {FewKeys, 1},          // one entry
      {FewKeys, 3},          // a few
      {FewKeys, 3000},       // short queues played directly, many turns each
      {OneLate, 50},         // one earlier entry behind the first of a key: one turn
      {MostlyZero, 4000},    // one big key: first in the ascending indexes, last in the descending one
      {BigMiddleKey, 7000},  // a key between two others whose queue turns far: placed offline
      {Distinct, 3000},      // every key once; dates of any bits, ids from 0 to 0xFFFFFFFF
      {InOrder, 3000},       // already in order, with runs of equal keys: left as it is
      {WithNaN, 3000},       // NaN keys keep their places, -0 equals 0, stray u32 beside dates
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("shape " + std::to_string(c.shape) + ", " + std::to_string(c.n) + " entries");
    const uint32_t cap = std::max<uint32_t>(1, (c.n + kIndexStep - 1) / kIndexStep) * kIndexStep;
    auto key = [&](int index, uint32_t k) -> double {
      const bool dates = index != IDX_PARENT;
      switch (c.shape) {
        case FewKeys:
          return dates ? 46000 + R(4) * 0.5 : 10000 + R(5);
        case OneLate: {
          uint32_t v = k == 25 ? 1 : k == 49 ? 3 : 2;
          if (index == IDX_REMIND_TIME) v = 4 - v;
          return dates ? 46000 + v : 10000 + v;
        }
        case MostlyZero:
          return R(10) ? 0.0 : dates ? 46000 + R(30) : 10000 + R(30);
        case BigMiddleKey: {
          // 200 entries of the middle key among 6000 of the one before it.
          uint32_t r = R(35), v = r == 0 ? 2 : r < 31 ? 1 : 3;
          if (index == IDX_REMIND_TIME) v = 4 - v;
          return dates ? 46000 + v : 10000 + v;
        }
        case Distinct:
          return dates ? (double)(int32_t)rng() / 3.0 : (double)(k == 0 ? 0u : k == 1 ? 0xFFFFFFFFu : rng());
        case InOrder: {
          double v = k / 7;
          return index == IDX_REMIND_TIME ? -v : dates ? v : 10000 + v;
        }
        case WithNaN:
          if (dates && R(20) == 0) return NAN;
          if (dates && R(10) == 0) return -0.0;
          return dates ? R(3) : 10000 + R(3);
      }
      return 0;
    };
    std::vector<std::vector<IndexEntry>> entries(kIndexCount);
    std::vector<std::string> bytes(kIndexCount), model(kIndexCount);
    for (int i = 0; i < kIndexCount; i++) {
      const size_t es = kIndexEntrySizes[i];
      bytes[i].assign((size_t)cap * es, '\0');
      for (uint32_t k = 0; k < c.n; k++) {
        IndexEntry e{10000 + k, 0, i == IDX_SLOTS ? 0 : key(i, k)};
        if (i > IDX_PARENT && c.shape == WithNaN && R(10) == 0) e.dwAux = rng();
        entries[i].push_back(e);
        char *p = &bytes[i][k * es];
        memcpy(p, &e.dwID, 4);
        if (i == IDX_PARENT) {
          uint32_t u = (uint32_t)e.key;
          memcpy(p + 4, &u, 4);
        } else if (i > IDX_PARENT) {
          memcpy(p + 4, &e.dwAux, 4);
          memcpy(p + 8, &e.key, 8);
        }
      }
      // The exchange sort as the format states it.
      model[i] = bytes[i];
      if (i == IDX_SLOTS) continue;
      char *m = &model[i][0];
      auto at = [&](uint32_t k) {
        double v;
        if (i == IDX_PARENT) {
          uint32_t u;
          memcpy(&u, m + k * es + 4, 4);
          v = u;
        } else {
          memcpy(&v, m + k * es + 8, 8);
        }
        return v;
      };
      for (uint32_t a = 0; a + 1 < c.n; a++)
        for (uint32_t b = a + 1; b < c.n; b++)
          if (i == IDX_REMIND_TIME ? at(a) < at(b) : at(a) > at(b)) std::swap_ranges(m + a * es, m + (a + 1) * es, m + b * es);
    }
    std::string out;
    Open(bytes, c.n, c.n);
    for (int i = IDX_PARENT; i < kIndexCount; i++) {
      SerializeIndex(&db.Indexes[i], &out);
      EXPECT_TRUE(out == model[i]) << "index " << i << " sorted on open";
    }
    NoteDatabase repaired;
    repaired.dwSlotNum = repaired.dwRecNum = c.n;
    for (int i = IDX_PARENT; i < kIndexCount; i++) {
      ASSERT_TRUE(GrowIndex(&repaired.Indexes[i]));
      ASSERT_TRUE(LoadSortedIndex(&repaired.Indexes[i], entries[i].data(), c.n));
      SerializeIndex(&repaired.Indexes[i], &out);
      EXPECT_TRUE(out == model[i]) << "index " << i << " loaded from entries";
    }
  }
}

}  // namespace
