// The benchmark database builder (see bench_db.h).
#include "bench/bench_db.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#ifndef _WIN32
#include <sys/mman.h>
#endif

#include "platform/platform.h"
#include "store/notedb.h"

static uint64_t SplitMix(uint64_t *s) {
  uint64_t z = (*s += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

BenchItemSource::BenchItemSource(const BenchDbShape &shape) : shape_(shape), state_(shape.qwSeed) {
  folderCount_ = (uint32_t)std::lround(shape.dwRecords * shape.folderShare);
  folders_.push_back(kRootFolderID);
}

uint64_t BenchItemSource::Rand() { return SplitMix(&state_); }

uint32_t BenchBodyLength(uint64_t seed, uint32_t minLen, uint32_t maxLen) {
  double u = (SplitMix(&seed) >> 11) * (1.0 / 9007199254740992.0);
  return (uint32_t)std::exp(std::log((double)minLen) + u * (std::log((double)maxLen) - std::log((double)minLen)));
}

std::string BenchText(uint64_t seed, uint32_t len) {
  static const char *const kWords[] = {
      "meeting", "project", "notes",  "call",    "shopping", "list",    "idea",   "travel", "budget",
      "report",  "garden",  "recipe", "book",    "music",    "doctor",  "school", "car",    "repair",
      "birthday", "gift",   "plan",   "weekend", "office",   "invoice", "friend", "family", "holiday",
      "the",     "and",     "with",   "for",     "to",       "of",      "a",      "in",     "on"};
  static const size_t kCount = sizeof kWords / sizeof kWords[0];
  static size_t lengths[kCount];
  if (!lengths[0])
    for (size_t i = 0; i < kCount; i++) lengths[i] = strlen(kWords[i]);
  std::string s;
  s.resize(len + 16);
  size_t at = 0;
  uint64_t st = seed;
  while (at < len) {
    uint64_t r = SplitMix(&st);
    size_t w = r % kCount;
    memcpy(&s[at], kWords[w], lengths[w] < len + 16 - at ? lengths[w] : len + 16 - at);
    at += lengths[w];
    if (at >= len) break;
    if ((r >> 32) % 12 == 0) {
      s[at++] = '\r';
      if (at < len) s[at++] = '\n';
    } else {
      s[at++] = ' ';
    }
  }
  s.resize(len);
  return s;
}

bool BenchItemSource::Next(BenchItem *it) {
  if (made_ >= shape_.dwRecords) return false;
  made_++;
  it->bFolder = made_ <= folderCount_;
  it->dwID = kFirstUserID + made_ * 7919u % 2000000000u;  // distinct, not in creation order
  it->dwParentID = folders_[Rand() % folders_.size()];
  uint32_t len = BenchBodyLength(Rand(), shape_.dwMinBody, shape_.dwMaxBody);
  it->body = BenchText(Rand(), len);
  it->title = it->body.substr(0, std::min<size_t>(40, it->body.find('\r') == std::string::npos ? 40 : it->body.find('\r')));
  it->dtCreated = 45000.0 + Uniform() * 1300.0;
  it->dtEventDate = 0;
  it->dtRemindTime = 0;
  if (Rand() % 20 == 0) {  // one in twenty carries an event, most of those a reminder
    it->dtEventDate = std::floor(46000.0 + Uniform() * 730.0);
    if (Rand() % 4) it->dtRemindTime = it->dtEventDate + 0.375;
  }
  it->dwPosition = (int32_t)(made_ * 100);
  if (it->bFolder) folders_.push_back(it->dwID);
  return true;
}

static void ItemToRecord(const BenchItem &it, ItemRecord *r) {
  ClearRecord(r);
  r->dwID = it.dwID;
  r->dwParentID = it.dwParentID;
  r->bFolder = it.bFolder;
  WideCopy(r->szTitle, kTitleChars, Utf8ToWide(it.title));
  r->dtCreated = r->dtModified = it.dtCreated;
  r->dwPosition = (uint32_t)it.dwPosition;
  r->dtEventDate = it.dtEventDate;
  r->dtRemindTime = it.dtRemindTime;
  if (it.dtEventDate) r->dwAttributes |= ATTR_EVENT;
  if (it.dtRemindTime) r->dwAttributes |= ATTR_REMINDER;
  r->dwIcon = it.bFolder ? ICON_FOLDER : ICON_NOTE;
  r->dwNoteLen = (uint32_t)it.body.size() + 1;
  r->pcNoteBuf = (char *)malloc(r->dwNoteLen);
  memcpy(r->pcNoteBuf, it.body.c_str(), r->dwNoteLen);
}

bool BuildOurDatabase(NoteDatabase *db, const WideString &folder, const BenchDbShape &shape, double *pStoreSeconds) {
  CloseDatabase(db);
  WideString bare = folder.substr(0, folder.size() - 1);
  FolderCreate(bare.c_str());
  for (const WideChar *n : {DB_TABLE_FILE, DB_BLOB_FILE, DB_INDEX_FILE}) FileDelete((folder + n).c_str());
  double storeSeconds = 0;
  Stopwatch sw;
  if (!OpenDatabase(db, folder.c_str(), false)) return false;
  storeSeconds += sw.Seconds();
  BenchItemSource src(shape);
  BenchItem it;
  const FieldMask all = FieldMaskAll();
  // One batch for the whole import, as SQLite's side runs in one transaction.
  DbAppendBatch batch(db);
  while (src.Next(&it)) {
    ItemRecord r;
    ItemToRecord(it, &r);
    sw.Restart();
    bool ok = WriteRecordInfo(db, IDX_SLOTS, &r, all, WRF_NEW | WRF_FREE_BODY);
    storeSeconds += sw.Seconds();
    FreeRecordBody(&r);
    if (!ok) return false;
  }
  sw.Restart();
  bool ok = batch.Flush() && SaveIndexes(db);
  storeSeconds += sw.Seconds();
  if (pStoreSeconds) *pStoreSeconds = storeSeconds;
  return ok;
}

#ifndef _WIN32
void SqliteExec(sqlite3 *db, const char *sql) {
  char *err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    fprintf(stderr, "sqlite: %s: %s\n", sql, err ? err : "?");
    sqlite3_free(err);
    exit(1);
  }
}

int64_t RssAnonBytes() {
  FILE *f = fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  int64_t kb = -1;
  while (fgets(line, sizeof line, f))
    if (strncmp(line, "RssAnon:", 8) == 0) kb = strtoll(line + 8, nullptr, 10);
  fclose(f);
  return kb < 0 ? -1 : kb * 1024;
}

double NewPageMicros() {
  const size_t bytes = 64u << 20, page = 4096;
  void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return -1;
  Stopwatch sw;
  for (size_t at = 0; at < bytes; at += page) ((volatile char *)p)[at] = 1;
  const double seconds = sw.Seconds();
  munmap(p, bytes);
  return seconds / (bytes / page) * 1e6;
}

sqlite3 *OpenSqlite(const std::string &path, const char *journalMode) {
  sqlite3 *db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    fprintf(stderr, "sqlite: cannot open %s\n", path.c_str());
    exit(1);
  }
  SqliteExec(db, (std::string("PRAGMA journal_mode=") + journalMode).c_str());
  SqliteExec(db, "PRAGMA synchronous=OFF");
  return db;
}

sqlite3 *BuildSqliteDatabase(const std::string &path, const BenchDbShape &shape, const char *journalMode,
                             double *pSqliteSeconds) {
  double sqliteSeconds = 0;
  Stopwatch sw;
  for (const char *suffix : {"", "-wal", "-shm", "-journal"}) remove((path + suffix).c_str());
  sqlite3 *db = OpenSqlite(path, journalMode);
  SqliteExec(db,
             "CREATE TABLE items(id INTEGER PRIMARY KEY, parent INTEGER, folder INTEGER, title TEXT,"
             " created REAL, modified REAL, attrs INTEGER, position INTEGER, sync INTEGER,"
             " event_date REAL, remind_time REAL, title_font INTEGER, icon INTEGER, body BLOB)");
  SqliteExec(db, "CREATE INDEX by_parent ON items(parent)");
  SqliteExec(db, "CREATE INDEX by_event ON items(event_date)");
  SqliteExec(db, "CREATE INDEX by_remind ON items(remind_time)");
  sqlite3_stmt *ins;
  sqlite3_prepare_v2(db,
                     "INSERT INTO items VALUES(?1,?2,?3,?4,?5,?5,?6,?7,514,?8,?9,0,?10,?11)", -1, &ins, nullptr);
  SqliteExec(db, "BEGIN");
  sqliteSeconds += sw.Seconds();
  auto add = [&](const BenchItem &it) {
    sw.Restart();
    sqlite3_bind_int64(ins, 1, it.dwID);
    sqlite3_bind_int64(ins, 2, it.dwParentID);
    sqlite3_bind_int(ins, 3, it.bFolder);
    sqlite3_bind_text(ins, 4, it.title.c_str(), (int)it.title.size(), SQLITE_STATIC);
    sqlite3_bind_double(ins, 5, it.dtCreated);
    sqlite3_bind_int(ins, 6, (int)((it.dtEventDate ? ATTR_EVENT : 0u) | (it.dtRemindTime ? ATTR_REMINDER : 0u)));
    sqlite3_bind_int(ins, 7, it.dwPosition);
    sqlite3_bind_double(ins, 8, it.dtEventDate);
    sqlite3_bind_double(ins, 9, it.dtRemindTime);
    sqlite3_bind_int(ins, 10, it.bFolder ? ICON_FOLDER : ICON_NOTE);
    sqlite3_bind_blob(ins, 11, it.body.c_str(), (int)it.body.size() + 1, SQLITE_STATIC);
    sqlite3_step(ins);
    sqlite3_reset(ins);
    sqliteSeconds += sw.Seconds();
  };
  BenchItem root{kRootFolderID, kNoParentID, true, "Root Folder", "Root Folder", 45000, 0, 0, 0};
  BenchItem basket{kBasketID, kRootFolderID, true, "Basket", "Basket", 45000, 0, 0, 0};
  add(root);
  add(basket);
  BenchItemSource src(shape);
  BenchItem it;
  while (src.Next(&it)) add(it);
  sw.Restart();
  SqliteExec(db, "COMMIT");
  sqlite3_finalize(ins);
  sqliteSeconds += sw.Seconds();
  if (pSqliteSeconds) *pSqliteSeconds = sqliteSeconds;
  return db;
}

#endif

WideString BenchFolder(const char *name) {
  std::string base = PathExists(WSTR("build")) ? "build/bench-data/" : "/tmp/velmorin-bench/";
  FolderCreate(Utf8ToWide(base.substr(0, base.size() - 1)).c_str());
  WideString dir = Utf8ToWide(base + name);
  FolderCreate(dir.c_str());
  return dir + kPathSep;
}

static const WideChar kKeptMarker[] = WSTR("complete.txt");

static std::string ShapeLine(const BenchDbShape &shape) {
  char buf[160];
  snprintf(buf, sizeof buf, "records %u seed %llu folders %.6f bodies %u..%u", shape.dwRecords,
           (unsigned long long)shape.qwSeed, shape.folderShare, shape.dwMinBody, shape.dwMaxBody);
  return buf;
}

static bool ReadSmallFile(const WideString &path, std::string *out) {
  FileHandle f = FileOpen(path.c_str(), FileMode::OpenRead);
  if (!f) return false;
  int64_t size = FileSize(f);
  out->assign(size > 0 && size < 4096 ? (size_t)size : 0, '\0');
  bool ok = size > 0 && size < 4096 && FileReadExact(f, 0, &(*out)[0], (uint32_t)size);
  FileClose(f);
  return ok;
}

// The record count the marker vouches for, or 0 when it names another shape.
static uint32_t MarkedRecordCount(const WideString &folder, const BenchDbShape &shape) {
  std::string text;
  if (!ReadSmallFile(folder + kKeptMarker, &text)) return 0;
  std::string expect = ShapeLine(shape) + " count ";
  if (text.compare(0, expect.size(), expect) != 0) return 0;
  return (uint32_t)strtoul(text.c_str() + expect.size(), nullptr, 10);
}

bool KeepBenchDatabase(const char *name, const BenchDbShape &shape, KeptDatabase *out) {
  out->folder = BenchFolder(name);
  out->bReused = false;
  out->buildSeconds = 0;
  uint32_t marked = MarkedRecordCount(out->folder, shape);
  NoteDatabase db;
  if (marked && OpenDatabase(&db, out->folder.c_str(), false) && db.dwRecNum == marked) {
    out->bReused = true;
  } else {
    CloseDatabase(&db);
    FileDelete((out->folder + kKeptMarker).c_str());
    Stopwatch sw;
    if (!BuildOurDatabase(&db, out->folder, shape)) return false;
    uint32_t count = db.dwRecNum;
    CloseDatabase(&db);
    out->buildSeconds = sw.Seconds();
    std::string line = ShapeLine(shape) + " count " + std::to_string(count) + "\n";
    FileHandle f = FileOpen((out->folder + kKeptMarker).c_str(), FileMode::CreateAlways);
    bool ok = f && FileWriteAt(f, 0, line.data(), (uint32_t)line.size());
    FileClose(f);
    if (!ok) return false;
  }
  CloseDatabase(&db);
  out->qwBytes = 0;
  for (const WideChar *n : {DB_TABLE_FILE, DB_BLOB_FILE, DB_INDEX_FILE}) {
    FileHandle f = FileOpen((out->folder + n).c_str(), FileMode::OpenRead);
    int64_t size = f ? FileSize(f) : -1;
    FileClose(f);
    if (size < 0) return false;
    out->qwBytes += (uint64_t)size;
  }
  return true;
}

static bool g_HasRef2 = false;

void PrintBenchHeader(const char *oursName, const char *refName, const char *ref2Name) {
  g_HasRef2 = ref2Name != nullptr;
  printf("%-44s %12s %12s %8s", "operation", oursName, refName, "ratio");
  if (ref2Name) printf(" %12s %8s", ref2Name, "ratio");
  printf("\n");
}

static std::string Time(double s) {
  char buf[32];
  if (s < 1e-3)
    snprintf(buf, sizeof buf, "%.2f us", s * 1e6);
  else if (s < 1)
    snprintf(buf, sizeof buf, "%.2f ms", s * 1e3);
  else
    snprintf(buf, sizeof buf, "%.2f s", s);
  return buf;
}

void PrintBenchRow(const char *what, double ours, double ref, double ref2) {
  printf("%-44s %12s %12s %8.2f", what, Time(ours).c_str(), Time(ref).c_str(), ours / ref);
  if (g_HasRef2) printf(" %12s %8.2f", Time(ref2).c_str(), ours / ref2);
  printf("\n");
  fflush(stdout);
}
