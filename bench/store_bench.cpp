// The record store against SQLite on the same content and workload, in the
// same run: bulk create; create, update and delete one record per operation;
// reopen to the first listing; lookup of a record with its body by id;
// listing the children of a folder; an event-date range of seven days. Both
// engines must return the same results; the program prints each time and
// the ratio ours/SQLite (SQLite with journal off and with WAL, synchronous
// off in both, like our store, which never syncs). Beside the times, the
// private (anonymous) resident memory a fresh process gains by opening the
// database and listing the root folder, per record. Only the engines' calls
// are timed: what is kept to compare the engines is copied outside the time.
// The single writes run in five rounds, each after a sync, and each engine's
// best round is shown, then every round.
//
// usage: store_bench [N ...]   (default: 10000 100000)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include <sys/wait.h>
#include <unistd.h>

#include "app/tree/item_model.h"
#include "bench/bench_db.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "store/notedb.h"

namespace {

// childLists keeps whole rows of this type, but the comparison in RunOurs looks at the ids alone.
// A difference in title or position between the engines is therefore not counted as a mismatch.
struct Summary {  // what a list row needs
  uint32_t id, parent;
  int folder;
  int32_t position;
  std::string title;
};

// State of the generator behind Pick. It starts from a fixed value, so the same command line makes
// the same draws, but it is not reset between sizes: 100000 run alone gets other draws than 100000
// run after 10000.
uint64_t g_Rng = 99;
// The bulk creates leave gigabytes for the system to write back; while it
// does, it holds up every writer. Each engine's single operations are timed
// once its bulk is on the disk, so neither pays for the other's backlog.
void SettleWrites() { sync(); }

// A 64-bit linear congruential step. The shift drops the low 33 bits, the weakest ones of such a
// generator, and leaves a number below 2^31 that is reduced to 0 .. n-1. n must not be zero, and
// with n above 2^31 the upper part of the range would not be reached.
uint32_t Pick(size_t n) {
  g_Rng = g_Rng * 6364136223846793005ull + 1442695040888963407ull;
  return (uint32_t)((g_Rng >> 33) % n);
}

// What opening costs in private memory, measured in a process of its own
// (this program started again with --open-memory), so that neither the
// other engine nor the memory the build freed is counted: the growth of
// RssAnon across the open and the root's listing.
int64_t OpenMemoryOf(const char *engine, const std::string &path, const char *journal) {
  // The child's standard output becomes the write end of this pipe, so the one number
  // OpenMemoryChild prints comes back here. A failure at any stage, be it the pipe, the fork, the
  // exec or the open in the child, ends as -1, which RunSize prints as -1.0 B.
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    // The child's main takes the --open-memory branch only when argc is 5, so engine, path and
    // journal are all passed, even to the engine that has no use for a journal mode.
    execl("/proc/self/exe", "store_bench", "--open-memory", engine, path.c_str(), journal, (char *)nullptr);
    // Reached only when execl fails. _exit skips the flushing of stdio buffers; exit would write
    // text still pending from the parent into the pipe, where it would be read as the answer.
    _exit(127);
  }
  // The parent has to give up its own write end before it reads. Otherwise read would never see
  // the end of the pipe when the child finishes without printing, and would wait for good.
  close(fds[1]);
  // The buffer is zeroed and read one byte short of its size, so strtoll always meets a
  // terminator.
  char buf[64] = {};
  ssize_t got = pid < 0 ? -1 : read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return got > 0 ? strtoll(buf, nullptr, 10) : -1;
}

// ---- our side ----------------------------------------------------------------

bool OurLookup(NoteDatabase *db, uint32_t id, size_t *bytes) {
  // FindRecord both answers the question and sets the cursor of IDX_SLOTS. ReadRecordInfo is given
  // no id and reads the record the cursor stands on, so it must follow a find that returned the id
  // asked for.
  if (FindRecord(db, IDX_SLOTS, FindOp::ById, id) != id) return false;
  ItemRecord r;
  if (!ReadRecordInfo(db, IDX_SLOTS, &r, FieldMaskAll())) return false;
  *bytes += r.dwNoteLen;
  FreeRecordBody(&r);
  return true;
}

// Through the item list's own listing.
void OurChildren(NoteDatabase *db, uint32_t folder, std::vector<Summary> *out) {
  static std::vector<ItemSummary> items;
  out->clear();
  ReadFolderItems(db, folder, &items);
  for (const ItemSummary &r : items)
    out->push_back({r.dwID, r.dwParentID, r.bFolder, r.dwPosition, WideToUtf8(r.szTitle, WideLen(r.szTitle))});
}

// Collects ids in key order until the first key at or past the end of the range. With from = 46000
// and days = 7 the search starts above 45999.5, so an entry at exactly 46000 is taken, and the
// walk stops at the first key of 46007 or more, matching the half-open range of the SQL query.
void OurEventRange(NoteDatabase *db, double from, double days, std::vector<uint32_t> *out) {
  out->clear();
  IndexEntry e;
  for (uint32_t id = FindRecord(db, IDX_EVENT_DATE, FindOp::FirstAfterKey, from - 0.5); id;
       id = FindRecord(db, IDX_EVENT_DATE, FindOp::Next, 0)) {
    // The key is taken from the index entry under the cursor, so the range is answered without
    // reading a single record.
    IndexCursorEntry(&db->Indexes[IDX_EVENT_DATE], &e);
    if (e.key >= from + days) break;
    out->push_back(id);
  }
}

// Adds a note whose title is the first 30 bytes of its body, the same title RunSqlite binds.
bool OurAdd(NoteDatabase *db, uint32_t id, uint32_t parent, const std::string &body) {
  ItemRecord r;
  ClearRecord(&r);
  r.dwID = id;
  r.dwParentID = parent;
  WideCopy(r.szTitle, kTitleChars, Utf8ToWide(body.substr(0, 30)));
  // The length counts the terminating zero, and memcpy copies it from c_str(). RunSqlite binds
  // size() + 1 bytes as well, so both engines store bodies of equal length.
  r.dwNoteLen = (uint32_t)body.size() + 1;
  r.pcNoteBuf = (char *)malloc(r.dwNoteLen);
  memcpy(r.pcNoteBuf, body.c_str(), r.dwNoteLen);
  bool ok = WriteRecordInfo(db, IDX_SLOTS, &r, FieldMaskAll(), WRF_NEW | WRF_FREE_BODY);
  FreeRecordBody(&r);
  return ok;
}

// Replaces the body of one existing record. The find sets the cursor that the write then works on,
// since WRF_NEW is not given.
bool OurUpdateBody(NoteDatabase *db, uint32_t id, const std::string &body) {
  if (FindRecord(db, IDX_SLOTS, FindOp::ById, id) != id) return false;
  ItemRecord r;
  ClearRecord(&r);
  r.dwID = id;
  r.dwNoteLen = (uint32_t)body.size() + 1;
  r.pcNoteBuf = (char *)malloc(r.dwNoteLen);
  memcpy(r.pcNoteBuf, body.c_str(), r.dwNoteLen);
  // The mask names the body alone. ClearRecord has blanked the other members of r, so a wider mask
  // would overwrite the title, parent and dates of the stored record with blanks.
  bool ok = WriteRecordInfo(db, IDX_SLOTS, &r, MakeFieldMask({F_NOTE_BUF}), WRF_FREE_BODY);
  FreeRecordBody(&r);
  return ok;
}

// DeleteRecord is given no id and acts at the cursor, so the comparison must come first: if the
// find lands elsewhere or fails, the && keeps the wrong record from being deleted.
bool OurDelete(NoteDatabase *db, uint32_t id) {
  return FindRecord(db, IDX_SLOTS, FindOp::ById, id) == id && DeleteRecord(db, IDX_SLOTS, false);
}

// ---- SQLite side -------------------------------------------------------------

struct Sql {
  // Objects of this type are made from the connection alone, which leaves the statements null
  // until Prepare. There is no destructor: Finalize and sqlite3_close are the caller's job, in
  // that order.
  sqlite3 *db;
  sqlite3_stmt *lookup, *children, *range, *insert, *update, *del;
  void Prepare() {
    sqlite3_prepare_v2(db, "SELECT * FROM items WHERE id=?1", -1, &lookup, nullptr);
    sqlite3_prepare_v2(db,
                       "SELECT id,parent,folder,position,title,created,modified,attrs,sync,event_date,"
                       "remind_time,title_font,icon FROM items WHERE parent=?1",
                       -1, &children, nullptr);
    sqlite3_prepare_v2(db, "SELECT id FROM items WHERE event_date>=?1 AND event_date<?2", -1, &range, nullptr);
    // The table has 14 columns and VALUES must fill them all in order: id, parent, folder = 0,
    // title, nine zeros, then the body. The body is therefore column 13 counted from zero, the
    // number Lookup uses on the result of SELECT *.
    sqlite3_prepare_v2(db, "INSERT INTO items VALUES(?1,?2,0,?3,0,0,0,0,0,0,0,0,0,?4)", -1, &insert, nullptr);
    sqlite3_prepare_v2(db, "UPDATE items SET body=?2 WHERE id=?1", -1, &update, nullptr);
    sqlite3_prepare_v2(db, "DELETE FROM items WHERE id=?1", -1, &del, nullptr);
  }
  void Finalize() {
    for (sqlite3_stmt *s : {lookup, children, range, insert, update, del}) sqlite3_finalize(s);
  }
  bool Lookup(uint32_t id, size_t *bytes) {
    sqlite3_bind_int64(lookup, 1, id);
    bool found = sqlite3_step(lookup) == SQLITE_ROW;
    if (found) {
      const void *b = sqlite3_column_blob(lookup, 13);
      *bytes += b ? (size_t)sqlite3_column_bytes(lookup, 13) : 0;
    }
    // The blob belongs to the statement and is valid only until the reset, so its size is taken
    // before. Without the reset the next bind on this statement would be refused.
    sqlite3_reset(lookup);
    return found;
  }
  void Children(uint32_t folder, std::vector<Summary> *out) {
    out->clear();
    sqlite3_bind_int64(children, 1, folder);
    while (sqlite3_step(children) == SQLITE_ROW)
      out->push_back({(uint32_t)sqlite3_column_int64(children, 0), (uint32_t)sqlite3_column_int64(children, 1),
                      sqlite3_column_int(children, 2), sqlite3_column_int(children, 3),
                      (const char *)sqlite3_column_text(children, 4)});
    sqlite3_reset(children);
  }
  void Range(double from, double days, std::vector<uint32_t> *out) {
    out->clear();
    sqlite3_bind_double(range, 1, from);
    sqlite3_bind_double(range, 2, from + days);
    while (sqlite3_step(range) == SQLITE_ROW) out->push_back((uint32_t)sqlite3_column_int64(range, 0));
    sqlite3_reset(range);
  }
  // For statements that return no rows: one step does the whole work, and the reset readies the
  // statement for the next binds.
  void Run(sqlite3_stmt *s) {
    sqlite3_step(s);
    sqlite3_reset(s);
  }
};

// Drawn once per size in RunSize and handed unchanged to all three runs. Entry i of a list means
// the same operation for every engine, which lets the results be compared by position.
struct Workload {
  std::vector<uint32_t> lookups, folders, deletes, updates;
  std::vector<double> rangeStarts;
  std::vector<uint32_t> newIds;
};

// Takes its arguments by value because it sorts them: the engines may return the same rows in
// different order. Repeats count, so {1, 3, 3} and {1, 3} are not the same.
bool SameIds(std::vector<uint32_t> a, std::vector<uint32_t> b) {
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

// Counted over all sizes and engines; main turns any count above zero into exit code 1. A mismatch
// does not stop the run.
int g_Mismatches = 0;
void Check(bool ok, const char *what) {
  if (!ok) {
    g_Mismatches++;
    fprintf(stderr, "MISMATCH: %s\n", what);
  }
}

// Single writes, one per call of `op(i)` for i in [0, n), in kRounds rounds
// of n / kRounds: each round's time per write. One batch of a few thousand
// writes lasts some milliseconds, short enough for a burst of the machine's
// own work, or a change in what it charges for new pages, to double it.
template <typename Op>
Rounds PerOpRounds(size_t n, Op op) {
  const size_t per = n / kRounds;
  size_t next = 0;
  return TimeRounds([](int) {},
                    [&] {
                      Stopwatch sw;
                      for (size_t i = 0; i < per; i++) op(next++);
                      return sw.Seconds() / per;
                    });
}

struct Results {
  Rounds create, update, del;
  Rounds createSmall;  // ours only: the same creates into 1 000 records
  double bulk, saveIndexes, reopen, lookup, children, range;
  int64_t openMemory;  // bytes of private memory an open and a first listing take
};

Results RunSqlite(const BenchDbShape &shape, const Workload &w, const char *journal,
                  std::vector<std::vector<Summary>> *childLists, std::vector<std::vector<uint32_t>> *ranges) {
  Results res{};
  std::string path = WideToUtf8(BenchFolder("sqlite")) + "bench_" + journal + ".db";
  Sql s{BuildSqliteDatabase(path, shape, journal, &res.bulk)};
  SettleWrites();
  Stopwatch sw;
  s.Prepare();
  size_t bytes = 0;
  sw = Stopwatch();
  for (uint32_t id : w.lookups) Check(s.Lookup(id, &bytes), "sqlite lookup");
  res.lookup = sw.Seconds() / w.lookups.size();
  std::vector<Summary> kids;
  double listing = 0;
  for (uint32_t f : w.folders) {
    sw.Restart();
    s.Children(f, &kids);
    listing += sw.Seconds();
    if (childLists) childLists->push_back(kids);  // kept for the check, outside the time
  }
  res.children = listing / w.folders.size();
  std::vector<uint32_t> ids;
  double querying = 0;
  for (double d : w.rangeStarts) {
    sw.Restart();
    s.Range(d, 7, &ids);
    querying += sw.Seconds();
    if (ranges) ranges->push_back(ids);
  }
  res.range = querying / w.rangeStarts.size();
  std::vector<std::string> bodies(w.newIds.size());
  for (size_t i = 0; i < bodies.size(); i++) bodies[i] = BenchText(i, BenchBodyLength(i * 31, shape.dwMinBody, shape.dwMaxBody));
  std::vector<std::string> updated(w.updates.size());
  for (size_t i = 0; i < updated.size(); i++)
    updated[i] = BenchText(i + 7, BenchBodyLength(i * 17 + 3, shape.dwMinBody, shape.dwMaxBody));
  res.create = PerOpRounds(w.newIds.size(), [&](size_t i) {
    const std::string &body = bodies[i];
    sqlite3_bind_int64(s.insert, 1, w.newIds[i]);
    sqlite3_bind_int64(s.insert, 2, w.folders[i % w.folders.size()]);
    std::string title = body.substr(0, 30);
    sqlite3_bind_text(s.insert, 3, title.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(s.insert, 4, body.c_str(), (int)body.size() + 1, SQLITE_STATIC);
    s.Run(s.insert);
  });
  res.update = PerOpRounds(w.updates.size(), [&](size_t i) {
    const std::string &body = updated[i];
    sqlite3_bind_int64(s.update, 1, w.updates[i]);
    sqlite3_bind_blob(s.update, 2, body.c_str(), (int)body.size() + 1, SQLITE_STATIC);
    s.Run(s.update);
  });
  res.del = PerOpRounds(w.deletes.size(), [&](size_t i) {
    sqlite3_bind_int64(s.del, 1, w.deletes[i]);
    s.Run(s.del);
  });
  res.saveIndexes = 0;
  s.Finalize();
  sw = Stopwatch();
  sqlite3_close(s.db);
  s.db = OpenSqlite(path, journal);
  s.Prepare();
  s.Children(kRootFolderID, &kids);
  res.reopen = sw.Seconds();
  s.Finalize();
  sqlite3_close(s.db);
  res.openMemory = OpenMemoryOf("sqlite", path, journal);
  return res;
}

Results RunOurs(const BenchDbShape &shape, const Workload &w, const std::vector<std::vector<Summary>> &childLists,
                const std::vector<std::vector<uint32_t>> &ranges) {
  Results res{};
  NoteDatabase db;
  WideString folder = BenchFolder("ours");
  bool built = BuildOurDatabase(&db, folder, shape, &res.bulk);
  SettleWrites();
  if (!built) {
    fprintf(stderr, "cannot build our database\n");
    exit(1);
  }
  Stopwatch sw;
  size_t bytes = 0;
  sw = Stopwatch();
  for (uint32_t id : w.lookups) Check(OurLookup(&db, id, &bytes), "our lookup");
  res.lookup = sw.Seconds() / w.lookups.size();
  std::vector<Summary> kids;
  double listing = 0;
  for (size_t i = 0; i < w.folders.size(); i++) {
    sw.Restart();
    OurChildren(&db, w.folders[i], &kids);
    listing += sw.Seconds();
    if (i < childLists.size()) {  // checked outside the time
      std::vector<uint32_t> a, b;
      for (auto &k : kids) a.push_back(k.id);
      for (auto &k : childLists[i]) b.push_back(k.id);
      Check(SameIds(a, b), "children of a folder");
    }
  }
  res.children = listing / w.folders.size();
  std::vector<uint32_t> ids;
  double querying = 0;
  for (size_t i = 0; i < w.rangeStarts.size(); i++) {
    sw.Restart();
    OurEventRange(&db, w.rangeStarts[i], 7, &ids);
    querying += sw.Seconds();
    if (i < ranges.size()) Check(SameIds(ids, ranges[i]), "event range");
  }
  res.range = querying / w.rangeStarts.size();
  std::vector<std::string> bodies(w.newIds.size());
  for (size_t i = 0; i < bodies.size(); i++) bodies[i] = BenchText(i, BenchBodyLength(i * 31, shape.dwMinBody, shape.dwMaxBody));
  std::vector<std::string> updated(w.updates.size());
  for (size_t i = 0; i < updated.size(); i++)
    updated[i] = BenchText(i + 7, BenchBodyLength(i * 17 + 3, shape.dwMinBody, shape.dwMaxBody));
  int failed = 0;  // counted inside the time, reported outside it
  // The same creates into a database of a thousand records, in turns with
  // these: what an append costs on this machine at that moment, with no
  // size in it (a new page of file cache can cost five times more late in
  // a run than early in it).
  NoteDatabase small;
  BenchDbShape tiny = shape;
  tiny.dwRecords = 1000;
  Check(BuildOurDatabase(&small, BenchFolder("ours-small"), tiny), "our small database");
  const size_t per = w.newIds.size() / kRounds;
  int round = 0;
  res.create = TimeRounds([](int) {}, [&] {
    const size_t from = round * per;
    double t[2];
    for (int turn = 0; turn < 2; turn++) {  // which goes first alternates
      const bool big = (turn + round) % 2 == 0;
      Stopwatch sw;
      for (size_t i = from; i < from + per; i++)
        failed += !OurAdd(big ? &db : &small, w.newIds[i], big ? w.folders[i % w.folders.size()] : kRootFolderID,
                          bodies[i]);
      t[big] = sw.Seconds() / per;
    }
    res.createSmall.t[round++] = t[0];
    return t[1];
  });
  CloseDatabase(&small);
  Check(failed == 0, "our create");
  res.update = PerOpRounds(w.updates.size(), [&](size_t i) { failed += !OurUpdateBody(&db, w.updates[i], updated[i]); });
  Check(failed == 0, "our update");
  res.del = PerOpRounds(w.deletes.size(), [&](size_t i) { failed += !OurDelete(&db, w.deletes[i]); });
  Check(failed == 0, "our delete");
  sw = Stopwatch();
  SaveIndexes(&db);
  res.saveIndexes = sw.Seconds();
  sw = Stopwatch();
  CloseDatabase(&db);
  Check(OpenDatabase(&db, folder.c_str(), false), "reopen");
  OurChildren(&db, kRootFolderID, &kids);
  res.reopen = sw.Seconds();
  CloseDatabase(&db);
  res.openMemory = OpenMemoryOf("ours", WideToUtf8(folder), "");
  return res;
}

// The row with the best round of each engine, then every round.
void PrintWrites(const char *what, const Rounds &ours, const Rounds &off, const Rounds &wal) {
  PrintBenchRow(what, ours.Best(), off.Best(), wal.Best());
  printf("    rounds (us):");
  for (const Rounds *r : {&ours, &off, &wal}) {
    for (double t : r->t) printf(" %.2f", t * 1e6);
    if (r != &wal) printf("  |");
  }
  printf("\n");
}

void RunSize(uint32_t n) {
  BenchDbShape shape;
  shape.dwRecords = n;
  // The workload: drawn from the content both engines hold.
  Workload w;
  std::vector<uint32_t> notes;
  {
    BenchItemSource src(shape);
    BenchItem it;
    while (src.Next(&it)) {
      if (it.bFolder)
        w.folders.push_back(it.dwID);
      else
        notes.push_back(it.dwID);
    }
  }
  w.folders.push_back(kRootFolderID);
  for (int i = 0; i < 20000; i++) w.lookups.push_back(notes[Pick(notes.size())]);
  for (int i = 0; i < 1000; i++) w.rangeStarts.push_back(46000 + Pick(730));
  std::set<uint32_t> used(notes.begin(), notes.end());
  for (int i = 0; i < 2000; i++) {  // kRounds rounds of 400 writes each
    uint32_t id;
    do id = 3000000000u + Pick(1000000000);
    while (used.count(id));
    used.insert(id);
    w.newIds.push_back(id);
  }
  std::set<uint32_t> touched;
  while (w.updates.size() < 2000) {
    uint32_t id = notes[Pick(notes.size())];
    if (touched.insert(id).second) w.updates.push_back(id);
  }
  while (w.deletes.size() < 2000) {
    uint32_t id = notes[Pick(notes.size())];
    if (touched.insert(id).second) w.deletes.push_back(id);
  }

  printf("\n== %u records (about 1%% folders, bodies 64 B .. 16 KB)\n", n);
  std::vector<std::vector<Summary>> childLists;
  std::vector<std::vector<uint32_t>> ranges;
  Results off = RunSqlite(shape, w, "OFF", &childLists, &ranges);
  Results wal = RunSqlite(shape, w, "WAL", nullptr, nullptr);
  Results ours = RunOurs(shape, w, childLists, ranges);
  PrintBenchHeader("ours", "sqlite", "sqlite-wal");
  PrintBenchRow("bulk create (all records)", ours.bulk, off.bulk, wal.bulk);
  PrintWrites("create one record (per op)", ours.create, off.create, wal.create);
  printf("    ours into 1 000 records in turns: best %.2f us, rounds (us):", ours.createSmall.Best() * 1e6);
  for (double t : ours.createSmall.t) printf(" %.2f", t * 1e6);
  printf("; %u records over 1 000: %.2f\n", n, ours.create.Best() / ours.createSmall.Best());
  PrintWrites("update one body (per op)", ours.update, off.update, wal.update);
  PrintWrites("delete one record (per op)", ours.del, off.del, wal.del);
  PrintBenchRow("reopen to first listing", ours.reopen, off.reopen, wal.reopen);
  PrintBenchRow("lookup with body by id (per op)", ours.lookup, off.lookup, wal.lookup);
  PrintBenchRow("list children of a folder (per folder)", ours.children, off.children, wal.children);
  PrintBenchRow("event-date range of 7 days (per query)", ours.range, off.range, wal.range);
  // The range returns more the larger the database (seven days hold a
  // share of all events): its time per id returned is what must stay flat.
  size_t rangeIds = 0;
  for (auto &r : ranges) rangeIds += r.size();
  const double perRange = ranges.empty() ? 0 : (double)rangeIds / ranges.size();
  if (perRange > 0)
    printf("%-44s %9.1f ns %9.1f ns %8.2f %9.1f ns %8.2f  (%.0f ids per range)\n", "    the range per id returned",
           ours.range / perRange * 1e9, off.range / perRange * 1e9, ours.range / off.range, wal.range / perRange * 1e9,
           ours.range / wal.range, perRange);
  printf("%-44s %12.2f ms  (the index file, written once after the per-op writes)\n", "save indexes",
         ours.saveIndexes * 1e3);
  // Private memory of a fresh process after an open and the root's listing.
  auto perRecord = [n](int64_t bytes) {
    char buf[32];
    snprintf(buf, sizeof buf, "%.1f B", bytes < 0 ? -1.0 : (double)bytes / n);
    return std::string(buf);
  };
  auto ratio = [](int64_t a, int64_t b) { return b > 0 ? (double)a / b : 0.0; };
  printf("%-44s %12s %12s %8.2f %12s %8.2f\n", "private memory per record after the open",
         perRecord(ours.openMemory).c_str(), perRecord(off.openMemory).c_str(), ratio(ours.openMemory, off.openMemory),
         perRecord(wal.openMemory).c_str(), ratio(ours.openMemory, wal.openMemory));
  // Measured last so that it changes nothing for the engines: every new
  // page of file cache an append takes costs about this much, which
  // dominates a create when it is far above a fraction of a microsecond.
  printf("%-44s %9.2f us  (after the runs, over 64 MB)\n", "a page of memory new to this process", NewPageMicros());
}

// The child of OpenMemoryOf: opens, lists the root, prints the growth.
int OpenMemoryChild(const char *engine, const char *path, const char *journal) {
  // Read before either engine is touched. Whatever is allocated from here to the second reading
  // counts as the cost of opening.
  int64_t before = RssAnonBytes();
  std::vector<Summary> kids;
  NoteDatabase db;
  if (strcmp(engine, "ours") == 0) {
    // Leaves without printing, so the parent reads an empty pipe and reports -1.
    if (!OpenDatabase(&db, Utf8ToWide(path).c_str(), false)) return 1;
    OurChildren(&db, kRootFolderID, &kids);
  } else {
    // Sql has no destructor, so the connection and its statements are still open when the memory
    // is read after this block. Closing them here would take their memory out of the figure.
    Sql s{OpenSqlite(path, journal)};
    s.Prepare();
    s.Children(kRootFolderID, &kids);
  }
  printf("%lld\n", (long long)(RssAnonBytes() - before));
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  // Set before the branch below, so that the process started for the memory figure opens the
  // database under the same settings.
  g_StoreHost.bWriteRegistry = false;
  g_StoreHost.bShowProgress = false;
  if (argc == 5 && strcmp(argv[1], "--open-memory") == 0) return OpenMemoryChild(argv[2], argv[3], argv[4]);
  std::vector<uint32_t> sizes;
  for (int i = 1; i < argc; i++) sizes.push_back((uint32_t)atoi(argv[i]));
  if (sizes.empty()) sizes = {10000, 100000};
  for (uint32_t n : sizes) RunSize(n);
  if (g_Mismatches) printf("\n%d result mismatches between the engines!\n", g_Mismatches);
  return g_Mismatches ? 1 : 0;
}
