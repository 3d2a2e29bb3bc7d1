// Maintenance and sync figures at scale: repair, optimisation with a
// rebuild, a full list (sync command 2) and sending every record (command
// 3), against SQLite's REINDEX and VACUUM and full scans on the same
// content, in the same run. Each is timed in rounds on both sides
// (TimeRounds: five, each after a sync) and the best of each side is shown,
// then every round. Before each round of optimisation both
// databases lose another 1 in 50 of their notes, so that there is free
// space inside both to give back; before each send every record is made
// New again (not timed). Usage: maintenance_bench [records...] (default
// 100000). Prints a table; never fails on a time.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "bench/bench_db.h"
#include "platform/report.h"
#include "store/maintenance.h"
#include "store/notedb.h"
#include "sync/device_sync.h"
#include "sync/partner.h"

namespace {

void Quiet(void *, const WideChar *) {}

double Scan(sqlite3 *db, const char *sql) {
  Stopwatch sw;
  sqlite3_stmt *st = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  uint64_t bytes = 0;
  while (sqlite3_step(st) == SQLITE_ROW)
    for (int c = 0; c < sqlite3_column_count(st); c++) bytes += sqlite3_column_bytes(st, c);
  sqlite3_finalize(st);
  if (!bytes) printf("(empty scan)\n");
  return sw.Seconds();
}

double Request(SyncHost *host, uint16_t command, const std::string &payload, uint64_t *answerBytes) {
  SyncRequestHeader h{kSyncRequestMagic, command, 0};
  FileHandle f = FileOpen(host->szDataPath.c_str(), FileMode::CreateAlways);
  FileWriteAt(f, 0, &h, sizeof h);
  if (!payload.empty()) FileWriteAt(f, sizeof h, payload.data(), (uint32_t)payload.size());
  FileClose(f);
  Stopwatch sw;
  bool ok = ProcessSyncRequest(host);
  double t = sw.Seconds();
  f = FileOpen(host->szDataPath.c_str(), FileMode::OpenRead);
  *answerBytes = (uint64_t)FileSize(f);
  FileClose(f);
  if (!ok) printf("command %u failed\n", command);
  return t;
}

// The row with the best of each side, then every round's time.
void PrintRounds(const char *what, const Rounds &ours, const Rounds &ref) {
  PrintBenchRow(what, ours.Best(), ref.Best());
  printf("    rounds (ms):");
  for (double t : ours.t) printf(" %.1f", t * 1e3);
  printf("  |");
  for (double t : ref.t) printf(" %.1f", t * 1e3);
  printf("\n");
}

// The notes that go before optimisation round `round` (1 in 50, a
// different 1 in 50 each round; round -1 is the deletion before repair).
std::vector<uint32_t> NotesToDelete(const BenchDbShape &shape, int round) {
  std::vector<uint32_t> gone;
  BenchItemSource src(shape);
  BenchItem it;
  for (uint32_t i = 0; src.Next(&it); i++)
    if (!it.bFolder && i % 50 == (uint32_t)(25 + round + 1)) gone.push_back(it.dwID);
  return gone;
}

void DeleteBoth(NoteDatabase *db, sqlite3 *sql, const std::vector<uint32_t> &gone) {
  for (uint32_t id : gone)
    if (FindRecord(db, IDX_SLOTS, FindOp::ById, id) == id) DeleteRecord(db, IDX_SLOTS, false);
  SaveIndexes(db);
  SqliteExec(sql, "BEGIN");
  for (uint32_t id : gone) SqliteExec(sql, ("DELETE FROM items WHERE id=" + std::to_string(id)).c_str());
  SqliteExec(sql, "COMMIT");
}

void RunSize(uint32_t n) {
  BenchDbShape shape;
  shape.dwRecords = n;
  WideString folder = BenchFolder("maintenance");
  NoteDatabase db;
  if (!BuildOurDatabase(&db, folder, shape)) {
    printf("cannot build the database\n");
    return;
  }
  std::string sqlPath = WideToUtf8(folder) + "bench.sqlite";
  sqlite3 *sql = BuildSqliteDatabase(sqlPath, shape, "OFF");
  // Free space inside both: every 50th note goes.
  std::vector<uint32_t> gone = NotesToDelete(shape, -1);
  DeleteBoth(&db, sql, gone);

  printf("\n== %u records, %zu deleted first (bodies 64 B .. 16 KB; best of %d rounds each)\n", n, gone.size(),
         kRounds);
  PrintBenchHeader("ours", "SQLite");
  auto none = [](int) {};
  Rounds reindex = TimeRounds(none, [&] {
    Stopwatch sw;
    SqliteExec(sql, "REINDEX");
    return sw.Seconds();
  });
  bool repaired = true;
  Rounds repair = TimeRounds(none, [&] {
    Stopwatch sw;
    repaired = RepairDatabase(&db, folder.c_str()) && repaired;
    return sw.Seconds();
  });
  PrintRounds(repaired ? "repair / REINDEX" : "repair (FAILED) / REINDEX", repair, reindex);
  bool optimized = true;
  Rounds optimize, vacuum;
  for (int round = 0; round < kRounds; round++) {
    DeleteBoth(&db, sql, NotesToDelete(shape, round));
    sync();
    Stopwatch sw;
    SqliteExec(sql, "VACUUM");
    vacuum.t[round] = sw.Seconds();
    sync();
    sw.Restart();
    optimized = OptimizeDatabase(&db, folder.c_str()) && optimized;
    optimize.t[round] = sw.Seconds();
  }
  PrintRounds(optimized ? "optimise with rebuild / VACUUM" : "optimise (FAILED) / VACUUM", optimize, vacuum);

  Partners.dwCurPartner = 1;
  SyncHost host;
  host.pDb = &db;
  host.szDataPath = folder + WSTR("vrsp_data.snc");
  host.szWorkPath = folder + WSTR("vrsp_work.snc");
  host.bSetSyncProc = false;
  uint64_t listBytes = 0, sendBytes = 0;
  Rounds list = TimeRounds(none, [&] { return Request(&host, SYNC_CMD_LIST, "", &listBytes); });
  Rounds scanIds = TimeRounds(none, [&] { return Scan(sql, "SELECT id, parent, folder FROM items ORDER BY parent"); });
  PrintRounds("list, command 2 / scan of ids by parent", list, scanIds);
  // Send every listed record, as a desktop that holds none of them asks.
  std::string entries;
  {
    FileHandle f = FileOpen(host.szDataPath.c_str(), FileMode::OpenRead);
    std::string answer((size_t)listBytes, '\0');
    FileReadExact(f, 0, &answer[0], (uint32_t)listBytes);
    FileClose(f);
    entries = answer.substr(sizeof(SyncAnswerHeader));
  }
  uint64_t ignored = 0;
  Rounds send = TimeRounds([&](int) { Request(&host, SYNC_CMD_MARK_NEW, "", &ignored); },
                     [&] { return Request(&host, SYNC_CMD_SEND, entries, &sendBytes); });
  Rounds scanAll = TimeRounds(none, [&] { return Scan(sql, "SELECT * FROM items"); });
  PrintRounds("send all, command 3 / scan of whole rows", send, scanAll);
  printf("(list answer %.1f MB, send answer %.1f MB, %zu records)\n", listBytes / 1e6, sendBytes / 1e6,
         entries.size() / sizeof(ShortInfoRec));
  sqlite3_close(sql);
  CloseDatabase(&db);
}

}  // namespace

int main(int argc, char **argv) {
  g_StoreHost.bWriteRegistry = false;
  g_StoreHost.bShowProgress = false;
  ReportHooks hooks{};
  hooks.Error = Quiet;
  SetReportHooks(&hooks);
  std::vector<uint32_t> sizes;
  for (int i = 1; i < argc; i++) sizes.push_back((uint32_t)atoi(argv[i]));
  if (sizes.empty()) sizes = {100000};
  for (uint32_t n : sizes) RunSize(n);
  return 0;
}
