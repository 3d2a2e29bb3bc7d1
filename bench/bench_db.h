// The benchmark database: a seeded, reproducible tree of N records (about 1%
// folders, bodies log-uniform 64 B .. 16 KB, some events and reminders),
// built into our store or into SQLite with the same content, plus timing
// helpers. Every benchmark program uses this builder. The Windows build has
// no SQLite: there only our store is built (the program's own benchmarks).
#pragma once

#ifndef _WIN32
#include <sqlite3.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/text.h"

struct NoteDatabase;

struct BenchDbShape {
  uint32_t dwRecords = 100000;  // besides the root folder and the basket
  uint64_t qwSeed = 20261213;
  double folderShare = 0.01;
  uint32_t dwMinBody = 64, dwMaxBody = 16384;
};

struct BenchItem {
  uint32_t dwID, dwParentID;
  bool bFolder;
  std::string title;  // ASCII
  std::string body;   // without the terminator
  double dtCreated, dtEventDate, dtRemindTime;
  int32_t dwPosition;
};

// Produces the items in creation order: folders come before their contents.
class BenchItemSource {
 public:
  explicit BenchItemSource(const BenchDbShape &shape);
  bool Next(BenchItem *item);  // false after the last
  const std::vector<uint32_t> &Folders() const { return folders_; }

 private:
  BenchDbShape shape_;
  uint64_t state_;
  uint32_t made_ = 0;
  uint32_t folderCount_;
  std::vector<uint32_t> folders_;  // ids of the folders made so far (root first)
  uint64_t Rand();
  double Uniform() { return (Rand() >> 11) * (1.0 / 9007199254740992.0); }
};

// Text of a seeded length, for bodies made during a benchmark run.
std::string BenchText(uint64_t seed, uint32_t len);
uint32_t BenchBodyLength(uint64_t seed, uint32_t minLen, uint32_t maxLen);

// Builds our database in `folder` (created if needed; existing files are
// replaced) and leaves it open in db. *pStoreSeconds, when given, receives
// the time spent in the store alone (making up the content is not counted).
bool BuildOurDatabase(NoteDatabase *db, const WideString &folder, const BenchDbShape &shape,
                      double *pStoreSeconds = nullptr);
#ifndef _WIN32
// Builds the same content into SQLite at `path` (replaced) and leaves it open.
// journalMode is "OFF" or "WAL"; synchronous is OFF either way.
sqlite3 *BuildSqliteDatabase(const std::string &path, const BenchDbShape &shape, const char *journalMode,
                             double *pSqliteSeconds = nullptr);
sqlite3 *OpenSqlite(const std::string &path, const char *journalMode);
// Private (anonymous) resident memory of this process in bytes, from
// /proc/self/status; -1 when it cannot be read.
int64_t RssAnonBytes();
// What the machine takes to give this process a page of memory it never
// had (microseconds per 4 KB page, over 64 MB touched once and given
// back): what every append to a file pays per new page of its cache too.
double NewPageMicros();
void SqliteExec(sqlite3 *db, const char *sql);
#endif

// A benchmark database kept between runs in build/bench-data/<name>/: built
// once, then reused while its marker file (written after a complete build)
// names the same shape and an open finds the record count the build left.
// The database is left closed.
struct KeptDatabase {
  WideString folder;      // ends with the separator
  bool bReused = false;
  double buildSeconds = 0;
  uint64_t qwBytes = 0;   // the three files together
};
bool KeepBenchDatabase(const char *name, const BenchDbShape &shape, KeptDatabase *out);

// A scratch folder for benchmark files (under build/ when it exists).
WideString BenchFolder(const char *name);

class Stopwatch {
 public:
  Stopwatch() : t0_(std::chrono::steady_clock::now()) {}
  void Restart() { t0_ = std::chrono::steady_clock::now(); }
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count();
  }

 private:
  std::chrono::steady_clock::time_point t0_;
};

#ifndef _WIN32
// Timing in rounds: on a machine whose fresh memory is dear (a VM that gives
// freed pages back to its host) one write-heavy round can take twice as
// long as the next, so a figure is the best of kRounds, each started with
// the disk settled (sync): what came before is not still being written
// back while it runs.
constexpr int kRounds = 5;
struct Rounds {
  double t[kRounds];
  double Best() const { return *std::min_element(t, t + kRounds); }
};
// The times `run` returns in kRounds rounds, after `prepare(round)` (not
// timed) each time.
template <typename Prepare, typename Run>
Rounds TimeRounds(Prepare prepare, Run run) {
  Rounds r;
  for (int round = 0; round < kRounds; round++) {
    prepare(round);
    sync();
    r.t[round] = run();
  }
  return r;
}
#endif

// Prints one row of a result table: name, our time, the reference's time
// and the ratio ours/reference, plus an optional second reference.
void PrintBenchHeader(const char *oursName, const char *refName, const char *ref2Name = nullptr);
void PrintBenchRow(const char *what, double ours, double ref, double ref2 = -1);
