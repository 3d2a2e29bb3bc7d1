// Crash points: a workload of store and maintenance operations (creates,
// bodies growing and shrinking across block edges, moves to new ids,
// deletes, batches of new notes whose writes are gathered, index saves,
// optimisation, repair) is cut after every mutating
// file call, the last write cut short at a random byte, and the world
// stops there. After each cut the database opens, with no repair asked
// for, and the checker finds nothing wrong; every record whose operation
// completed before the cut is there with its exact body and folder, and
// nothing else is; a note whose edit was cut is still there, with its old
// or its new body unless the cut write was a body's own block; and the
// database takes 100 more operations and an optimisation and stays sound.
//
// CrashPoints.EveryCallOfOneWorkload is bounded and runs with the tests.
// The long run is CrashPoints.DISABLED_LongRun:
//   crashpoint_tests --gtest_also_run_disabled_tests --gtest_filter='*LongRun*'
// with CRASHPOINT_SEEDS (workloads, default 40) and CRASHPOINT_OPS
// (operations per workload, default 60) in the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "platform/report_recorder.h"
#include "store/checker.h"
#include "store/maintenance.h"
#include "tests/support/dbops.h"

namespace {

const WideString kFolder = Utf8ToWide(std::string("/crash") + (char)kPathSep);
const WideChar *const kFiles[3] = {DB_TABLE_FILE, DB_BLOB_FILE, DB_INDEX_FILE};

// The cut: calls before it happen, the cut call happens in part (a write)
// or wholly or not at all (the others), later calls fail.
struct Cut {
  uint64_t base = 0;    // FsMutationCount() when the workload started
  uint64_t at = 0;      // relative number of the cut call; 0 = no cut
  uint64_t seed = 0;
  bool happened = false;
  // The cut call was a write of whole 256-byte units (a blob block: header,
  // body and fill in one write) that went in part.
  bool shortBlockWrite = false;
};
uint32_t CutHook(void *ctx, FsOp op, uint64_t seq, uint32_t len) {
  Cut *c = (Cut *)ctx;
  if (!c->at) return len;
  uint64_t rel = seq - c->base;
  if (rel < c->at) return len;
  if (rel > c->at) return 0;
  c->happened = true;
  uint64_t r = c->seed * 0x9E3779B97F4A7C15ull + rel;
  r ^= r >> 29;
  if (op == FsOp::Write) {
    c->shortBlockWrite = len % 256 == 0;
    return len ? (uint32_t)(r % len) : 0;
  }
  return (r & 1) ? len : 0;
}

struct Model {
  std::map<uint32_t, std::string> bodies;  // user records
  std::map<uint32_t, uint32_t> parents;
  std::set<uint32_t> folders;
};

const uint32_t kLengths[] = {0, 1, 30, 100, 247, 248, 249, 250, 503, 504, 505, 760, 1000, 1300};

std::string MakeBody(std::mt19937_64 &rng) {
  uint32_t len = kLengths[rng() % (sizeof kLengths / sizeof *kLengths)];
  std::string s(len, 'a');
  for (char &c : s) c = (char)('a' + rng() % 26);
  return s;
}

class Workload {
 public:
  Workload(NoteDatabase *db, Model *model, uint64_t seed) : db_(db), m_(model), rng_(seed) {}

  // Runs one random operation. Returns false when it failed (the cut);
  // `inProgress` then names the ids it may have left either way.
  // The body edit of the last step, if it was one.
  struct Edit {
    uint32_t id = 0;
    std::string before, after;
  } edit;

  bool Step(std::set<uint32_t> *inProgress, bool maintenance = true) {
    inProgress->clear();
    edit = Edit();
    std::vector<uint32_t> notes, emptyFolders, folders{kRootFolderID, kBasketID};
    for (auto &kv : m_->bodies) {
      if (m_->folders.count(kv.first)) {
        folders.push_back(kv.first);
        bool empty = true;
        for (auto &p : m_->parents) empty = empty && p.second != kv.first;
        if (empty) emptyFolders.push_back(kv.first);
      } else {
        notes.push_back(kv.first);
      }
    }
    auto pick = [&](const std::vector<uint32_t> &v) { return v[rng_() % v.size()]; };
    // A note's body grows or shrinks.
    auto editBody = [&]() {
      uint32_t id = pick(notes);
      std::string body = MakeBody(rng_);
      inProgress->insert(id);
      edit = Edit{id, m_->bodies[id], body};
      if (!SetItemBody(db_, id, body)) return false;
      m_->bodies[id] = body;
      return true;
    };
    unsigned kind = rng_() % 100;
    if (notes.size() < 3) kind = 10;
    if (kind < 8) {  // a batch (a paste): a few new notes, a body edited among them
      DbAppendBatch batch(db_);
      std::vector<std::pair<uint32_t, std::string>> made;
      uint32_t parent = pick(folders);
      int count = 2 + (int)(rng_() % 3);
      for (int j = 0; j < count; j++) {
        if (j == 1 && !editBody()) return false;
        std::string body = MakeBody(rng_);
        uint32_t id = NewItemID(db_);
        inProgress->insert(id);
        if (AddItem(db_, parent, body, false, id) != id) return false;
        made.push_back({id, body});
      }
      if (!batch.Flush()) return false;
      for (auto &n : made) Add(n.first, parent, n.second, false);
    } else if (kind < 30) {  // create a note or a folder
      bool folder = rng_() % 5 == 0;
      uint32_t parent = pick(folders);
      std::string body = folder ? "folder" : MakeBody(rng_);
      uint32_t id = NewItemID(db_);
      inProgress->insert(id);
      if (AddItem(db_, parent, body, folder, id) != id) return false;
      Add(id, parent, body, folder);
    } else if (kind < 60) {  // the body grows or shrinks
      if (!editBody()) return false;
    } else if (kind < 72) {  // cut and paste: the item moves under a new id
      uint32_t id = pick(notes), to = pick(folders);
      uint32_t fresh = NewItemID(db_);
      inProgress->insert(id);
      inProgress->insert(fresh);
      std::string body = m_->bodies[id];
      if (!DeleteItem(db_, id)) return false;
      Remove(id);
      if (AddItem(db_, to, body, false, fresh) != fresh) return false;
      Add(fresh, to, body, false);
    } else if (kind < 84) {  // delete a note or an empty folder
      uint32_t id = !emptyFolders.empty() && rng_() % 3 == 0 ? pick(emptyFolders) : pick(notes);
      inProgress->insert(id);
      if (!DeleteItem(db_, id, rng_() % 2)) return false;
      Remove(id);
    } else if (kind < 92 || !maintenance) {
      if (!SaveIndexes(db_)) return false;
    } else if (kind < 97) {
      if (!OptimizeDatabase(db_, kFolder.c_str())) return false;
    } else {
      if (!RepairDatabase(db_, kFolder.c_str())) return false;
    }
    return true;
  }

 private:
  void Add(uint32_t id, uint32_t parent, const std::string &body, bool folder) {
    m_->bodies[id] = body;
    m_->parents[id] = parent;
    if (folder) m_->folders.insert(id);
  }
  void Remove(uint32_t id) {
    m_->bodies.erase(id);
    m_->parents.erase(id);
    m_->folders.erase(id);
  }
  NoteDatabase *db_;
  Model *m_;
  std::mt19937_64 rng_;
};

std::string Problems(const WideChar *folder) {
  CheckReport report;
  if (CheckDatabase(folder, &report)) return "";
  std::string all;
  for (auto &p : report.problems) all += p + "\n";
  return all;
}

// Every user record of the model (except those in progress) is there with
// its body and folder; every record there is in the model or in progress.
std::string Compare(NoteDatabase *db, const Model &m, const std::set<uint32_t> &inProgress) {
  std::string out;
  for (auto &kv : m.bodies) {
    if (inProgress.count(kv.first)) continue;
    ItemRecord r;
    if (!ReadItemRec(db, kv.first, &r, false)) {
      out += "lost " + std::to_string(kv.first) + "\n";
      continue;
    }
    if (r.dwParentID != m.parents.at(kv.first)) out += "moved " + std::to_string(kv.first) + "\n";
    if (BodyOf(db, kv.first) != kv.second) out += "body of " + std::to_string(kv.first) + " differs\n";
  }
  uint32_t first = FindRecord(db, IDX_SLOTS, FindOp::First, 0);
  if (!first) first = FindRecord(db, IDX_SLOTS, FindOp::Next, 0);
  for (uint32_t id = first; id; id = FindRecord(db, IDX_SLOTS, FindOp::Next, 0))
    if (!IsSystemItem(id) && !m.bodies.count(id) && !inProgress.count(id)) out += "unexpected " + std::to_string(id) + "\n";
  return out;
}

struct Stats {
  uint64_t cuts = 0, soundAsCut = 0, mendedAtOpen = 0, editsCut = 0, editsKeptWhole = 0;
};

void Print(const char *what, const Stats &s) {
  printf("%s: %llu cuts, every one opened sound: %llu sound as cut, %llu mended by the open; "
         "%llu edits cut, %llu of them with one whole body\n",
         what, (unsigned long long)s.cuts, (unsigned long long)s.soundAsCut, (unsigned long long)s.mendedAtOpen,
         (unsigned long long)s.editsCut, (unsigned long long)s.editsKeptWhole);
}

class CrashPoints : public ::testing::Test {
 public:
  void SetUp() override {
    SetFileSystem(MemoryFileSystem());
    MemFsReset();
    g_StoreHost = StoreHost();
    g_StoreHost.bWriteRegistry = false;
    ClockSetFake(46369.5, 0);
  }
  void TearDown() override {
    SetFsFaultHook(nullptr, nullptr);
    SetFileSystem(nullptr);
    MemFsReset();
    ClockClearFake();
    RandomUnseed();
  }

  // Builds the starting database; returns its files.
  void Start(uint64_t seed, Model *m, std::map<WideString, std::string> *files) {
    MemFsReset();
    RandomSeed(seed);
    NoteDatabase db;
    ASSERT_TRUE(OpenDatabase(&db, kFolder.c_str(), false));
    Workload w(&db, m, seed ^ 0xABCDEF);
    std::set<uint32_t> ip;
    for (int i = 0; i < 15; i++) ASSERT_TRUE(w.Step(&ip, false));
    ASSERT_TRUE(SaveIndexes(&db));
    CloseDatabase(&db);
    for (const WideChar *f : kFiles) MemFsGetFile(kFolder + f, &(*files)[kFolder + f]);
  }
  void Restore(const std::map<WideString, std::string> &files) {
    MemFsReset();
    for (auto &kv : files) MemFsSetFile(kv.first, kv.second);
  }

  // One workload of `ops` operations, cut at relative call `cutAt` (0: none).
  // Returns the number of mutating calls it made.
  uint64_t RunCut(uint64_t seed, int ops, uint64_t cutAt, const Model &start,
                  const std::map<WideString, std::string> &files, Stats *stats) {
    Restore(files);
    Model m = start;
    RandomSeed(seed * 31 + 7);
    ReportRecorder quiet;
    NoteDatabase db;
    EXPECT_TRUE(OpenDatabase(&db, kFolder.c_str(), false));
    Cut cut;
    cut.base = FsMutationCount();
    cut.at = cutAt;
    cut.seed = seed;
    SetFsFaultHook(CutHook, &cut);
    Workload w(&db, &m, seed);
    std::set<uint32_t> inProgress;
    bool stopped = false;
    for (int i = 0; i < ops && !stopped; i++) stopped = !w.Step(&inProgress) || cut.happened;
    uint64_t made = FsMutationCount() - cut.base;
    // The world stops at the cut: closing writes nothing more.
    CloseDatabase(&db);
    SetFsFaultHook(nullptr, nullptr);
    if (!cutAt) {
      EXPECT_FALSE(stopped) << quiet.Errors();
      return made;
    }
    if (!cut.happened) return made;
    // A step that ended normally right at the cut: its effect is complete
    // only when its last call was not the one cut.
    if (!stopped) inProgress.clear();
    std::string where = "seed " + std::to_string(seed) + " cut " + std::to_string(cutAt) + ": ";
    stats->cuts++;

    // It opens sound: the open mends what the cut left, unasked.
    if (Problems(kFolder.c_str()).empty())
      stats->soundAsCut++;
    else
      stats->mendedAtOpen++;
    quiet.Clear();
    bool opened = OpenDatabase(&db, kFolder.c_str(), false);
    EXPECT_TRUE(opened) << where << quiet.Errors();
    if (!opened) return made;
    EXPECT_EQ(Problems(kFolder.c_str()), "") << where << "right after opening";
    std::string diff = Compare(&db, m, inProgress);
    EXPECT_EQ(diff, "") << where;
    // A note whose edit was cut keeps its title and folder, and one whole
    // body, unless the cut write was a block's (the body rewritten in place).
    if (stopped && w.edit.id) {
      stats->editsCut++;
      ItemRecord r;
      EXPECT_TRUE(ReadItemRec(&db, w.edit.id, &r, false)) << where << "the edited note is gone";
      std::string body = BodyOf(&db, w.edit.id);
      bool whole = body == w.edit.before || body == w.edit.after;
      if (whole) stats->editsKeptWhole++;
      if (!cut.shortBlockWrite) {
        EXPECT_TRUE(whole) << where << "the edited note's body is neither: " << body.size() << " bytes, "
                           << w.edit.before.size() << " before, " << w.edit.after.size() << " after";
      }
    }
    // The records in progress are either in the model's state or gone; take
    // the database's word for them from here on.
    for (uint32_t id : inProgress) {
      m.bodies.erase(id);
      m.parents.erase(id);
      m.folders.erase(id);
      ItemRecord r;
      if (ReadItemRec(&db, id, &r, false)) {
        m.bodies[id] = BodyOf(&db, id);
        m.parents[id] = r.dwParentID;
        if (r.bFolder) m.folders.insert(id);
      }
    }
    // Records that repair put into the basket follow it there.
    for (auto &kv : m.parents) {
      ItemRecord r;
      if (ReadItemRec(&db, kv.first, &r, false)) kv.second = r.dwParentID;
    }
    Workload more(&db, &m, seed + cutAt);
    std::set<uint32_t> ip;
    for (int i = 0; i < 100; i++) EXPECT_TRUE(more.Step(&ip, false)) << where << "operation " << i;
    EXPECT_TRUE(OptimizeDatabase(&db, kFolder.c_str())) << where;
    EXPECT_TRUE(SaveIndexes(&db));
    EXPECT_EQ(Compare(&db, m, {}), "") << where << "after 100 more";
    CloseDatabase(&db);
    EXPECT_EQ(Problems(kFolder.c_str()), "") << where << "after 100 more";
    return made;
  }

  void RunSeed(uint64_t seed, int ops, uint64_t maxPoints, Stats *stats) {
    Model start;
    std::map<WideString, std::string> files;
    Start(seed, &start, &files);
    uint64_t total = RunCut(seed, ops, 0, start, files, stats);
    ASSERT_GT(total, 0u);
    uint64_t step = maxPoints && total > maxPoints ? (total + maxPoints - 1) / maxPoints : 1;
    for (uint64_t k = 1; k <= total; k += step) {
      RunCut(seed, ops, k, start, files, stats);
      if (HasFailure()) return;
    }
  }
};

TEST_F(CrashPoints, EveryCallOfOneWorkload) {
  Stats stats;
  for (uint64_t seed = 1; seed <= 4 && !HasFailure(); seed++) RunSeed(seed, 40, 0, &stats);
  EXPECT_GT(stats.cuts, 500u);
  Print("crash points", stats);
}

TEST_F(CrashPoints, DISABLED_LongRun) {
  const char *s = getenv("CRASHPOINT_SEEDS");
  const char *o = getenv("CRASHPOINT_OPS");
  int seeds = s ? atoi(s) : 40, ops = o ? atoi(o) : 60;
  Stats stats;
  for (int seed = 100; seed < 100 + seeds && !HasFailure(); seed++) RunSeed(seed, ops, 0, &stats);
  printf("long run: %d workloads of %d operations\n", seeds, ops);
  Print("long run", stats);
}

}  // namespace
