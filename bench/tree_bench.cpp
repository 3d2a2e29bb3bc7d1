// Item operations on a large database against SQLite doing the same work
// in the same run: a folder of 10 000 notes in a database of 100 000
// records is moved (every item gets a new id), copied, exported with its
// contents, moved into the basket and deleted for good. SQLite (journal off
// and WAL, synchronous off, prepared statements, one transaction per
// operation) changes, copies, reads and deletes the same rows one by one.
// Prints each time, the time per 10 000 items and the ratio ours/SQLite,
// then checks the files with the integrity checker. Beside the first copy
// and the export, which write new file data, it prints the same work on a
// database of 1 000 records at the same moment. Our database puts off
// its index saves as the program's working database does; the one save
// owed at the end (the program's next quiet moment) is timed on its own.
//
// usage: tree_bench [RECORDS [NOTES]]   (default: 100000 10000)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/exchange/export_text.h"
#include "app/tree/item_ops.h"
#include "bench/bench_db.h"
#include "platform/report.h"
#include "store/checker.h"
#include "store/notedb.h"

namespace {

// Installed as report hooks in main, since no user is there to read or answer: errors go to stderr
// and every question is answered with yes.
void BenchError(void *, const WideChar *text) { fprintf(stderr, "error: %s\n", WideToUtf8(text, WideLen(text)).c_str()); }
int BenchAsk(void *, const WideChar *, uint32_t) { return kAnswerYes; }

// The ids AddBigFolder hands out first: 3000000000 for the big folder and 3000000001 for the
// target of the move. The notes follow from 3000000002.
struct Fixture {
  uint32_t dwBigID = 0, dwTargetID = 0;
};

// The big folder: a folder under the root with `notes` notes, added to our
// database and to SQLite with the same ids and bodies.
void AddBigFolder(NoteDatabase *db, sqlite3 *const *sq, int sqCount, uint32_t notes, Fixture *fx) {
  uint32_t nextId = 3000000000u;
  fx->dwBigID = nextId++;
  fx->dwTargetID = nextId++;
  struct Row {
    uint32_t id, parent;
    bool folder;
    int32_t position;
    std::string body;
  };
  // The folders stand before the notes, so a parent is written before its children. All rows are
  // built up front and then written to each database, which gives them the same bodies, ids and
  // positions.
  std::vector<Row> rows{{fx->dwBigID, kRootFolderID, true, 1 << 30, "Big"},
                        {fx->dwTargetID, kRootFolderID, true, (1 << 30) + 100, "Target"}};
  for (uint32_t i = 0; i < notes; i++) {
    uint64_t seed = 777 + i;
    rows.push_back({nextId++, fx->dwBigID, false, (int32_t)(i * 100), BenchText(seed, BenchBodyLength(seed, 64, 16384))});
  }
  for (const Row &r : rows) {
    ItemRecord rec;
    ClearRecord(&rec);
    rec.dwID = r.id;
    rec.dwParentID = r.parent;
    rec.bFolder = r.folder;
    WideCopy(rec.szTitle, kTitleChars, Utf8ToWide(r.body.substr(0, 40)));
    rec.dwPosition = (uint32_t)r.position;
    // 0x0202 is 514, the number written out in the INSERT below. The two have to stay equal for
    // the databases to match.
    rec.wSyncState = 0x0202;
    rec.dwIcon = r.folder ? ICON_FOLDER : ICON_NOTE;
    rec.dwNoteLen = (uint32_t)r.body.size() + 1;
    rec.pcNoteBuf = (char *)malloc(rec.dwNoteLen);
    memcpy(rec.pcNoteBuf, r.body.c_str(), rec.dwNoteLen);
    WriteRecordInfo(db, IDX_SLOTS, &rec, FieldMaskAll(), WRF_NEW | WRF_FREE_BODY);
    FreeRecordBody(&rec);
  }
  // Done before main switches on the putting off of index saves, so the cost of adding these rows
  // does not fall into the save timed at the end.
  SaveIndexes(db);
  for (int k = 0; k < sqCount; k++) {
    sqlite3_stmt *ins;
    sqlite3_prepare_v2(sq[k], "INSERT INTO items VALUES(?1,?2,?3,?4,0,0,0,?5,514,0,0,0,?6,?7)", -1, &ins, nullptr);
    SqliteExec(sq[k], "BEGIN");
    for (const Row &r : rows) {
      std::string title = r.body.substr(0, 40);
      sqlite3_bind_int64(ins, 1, r.id);
      sqlite3_bind_int64(ins, 2, r.parent);
      sqlite3_bind_int(ins, 3, r.folder);
      sqlite3_bind_text(ins, 4, title.c_str(), (int)title.size(), SQLITE_TRANSIENT);
      sqlite3_bind_int(ins, 5, r.position);
      sqlite3_bind_int(ins, 6, r.folder ? ICON_FOLDER : ICON_NOTE);
      // The blob includes the terminating zero. SqExport relies on it when it prints a body with
      // %s.
      sqlite3_bind_blob(ins, 7, r.body.c_str(), (int)r.body.size() + 1, SQLITE_STATIC);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    SqliteExec(sq[k], "COMMIT");
    sqlite3_finalize(ins);
  }
}

// ---- our side -------------------------------------------------------------------

// The list as the program would hold it: the folder's children, one selected.
struct OneRow {
  ItemSummary item;
  ListRows rows;
  OneRow(NoteDatabase *db, uint32_t id) {
    ReadItemSummary(db, id, &item);
    rows.Items = {&item};
    rows.Selected = {1};
    rows.iFocused = 0;
  }
};

// Goes through the calls behind a user's cut or copy and paste: the selection is put on the
// clipboard, the current folder changes to the target, then the clipboard is pasted. The return
// value is the id main goes on with as the new folder, or 0 if the paste failed.
uint32_t OurPaste(NoteDatabase *db, uint32_t id, uint32_t target, bool cut) {
  ItemTree tree;
  InitItemTree(&tree, db);
  SetCurrentFolder(&tree, kRootFolderID);
  OneRow sel(db, id);
  ItemClipboard clip;
  CopySelectedItems(sel.rows, cut, &clip);
  SetCurrentFolder(&tree, target);
  ItemOpResult res;
  return PasteClipboard(&tree, &clip, &res) ? res.dwSelectID : 0;
}

// The tree is first set to the folder that holds the item, so that the selection is one of the
// current folder, as it would be in the program. With toBasket the item is moved into the basket,
// otherwise it is removed.
bool OurDelete(NoteDatabase *db, uint32_t id, bool toBasket) {
  ItemTree tree;
  InitItemTree(&tree, db);
  ItemSummary s;
  ReadItemSummary(db, id, &s);
  SetCurrentFolder(&tree, s.dwParentID);
  OneRow sel(db, id);
  ItemOpResult res;
  return DeleteSelection(&tree, sel.rows, toBasket, &res);
}

// Sets up the tree and selection as OurDelete does. Reading the whole file path from the caller,
// it leaves the file in the benchmark folder beside the ones SqExport writes.
bool OurExport(NoteDatabase *db, uint32_t id, const WideString &path) {
  ItemTree tree;
  InitItemTree(&tree, db);
  ItemSummary s;
  ReadItemSummary(db, id, &s);
  SetCurrentFolder(&tree, s.dwParentID);
  OneRow sel(db, id);
  return ExportItemsToFile(&tree, sel.rows, path.c_str(), true);
}

// ---- SQLite -----------------------------------------------------------------------

struct Sq {
  sqlite3 *db;
  // Next id for moved and copied rows, kept per connection. With 10000 notes a move takes
  // 3500000000 to 3500010000, and the copy after it starts at 3500010001. The start lies far above
  // the ids of AddBigFolder, so the two ranges stay apart.
  uint32_t nextId = 3500000000u;
};

// Reads all ids and finalizes the query before returning. The callers then change or delete these
// very rows without a SELECT still walking over them.
std::vector<uint32_t> SqChildren(sqlite3 *db, uint32_t parent) {
  sqlite3_stmt *st;
  sqlite3_prepare_v2(db, "SELECT id FROM items WHERE parent=?1", -1, &st, nullptr);
  sqlite3_bind_int64(st, 1, parent);
  std::vector<uint32_t> ids;
  while (sqlite3_step(st) == SQLITE_ROW) ids.push_back((uint32_t)sqlite3_column_int64(st, 0));
  sqlite3_finalize(st);
  return ids;
}

// The folder and its contents in pre-order (a folder of notes: one level).
std::vector<uint32_t> SqSubtree(sqlite3 *db, uint32_t id) {
  std::vector<uint32_t> all{id};
  for (uint32_t c : SqChildren(db, id)) all.push_back(c);
  return all;
}

// A move: every row gets a new id and folder, the top one a new position.
uint32_t SqMove(Sq *s, uint32_t id, uint32_t target) {
  SqliteExec(s->db, "BEGIN");
  sqlite3_stmt *up;
  sqlite3_prepare_v2(s->db, "UPDATE items SET id=?1, parent=?2, sync=0 WHERE id=?3", -1, &up, nullptr);
  std::vector<uint32_t> all = SqSubtree(s->db, id);
  // The id the top row is about to get, noted before the loop counts on. Row 0 goes under target,
  // and every later row under top, which is right because the contents are one level deep.
  uint32_t top = s->nextId;
  for (size_t i = 0; i < all.size(); i++) {
    sqlite3_bind_int64(up, 1, s->nextId++);
    sqlite3_bind_int64(up, 2, i == 0 ? target : top);
    sqlite3_bind_int64(up, 3, all[i]);
    sqlite3_step(up);
    sqlite3_reset(up);
  }
  sqlite3_finalize(up);
  SqliteExec(s->db, "COMMIT");
  return top;
}

uint32_t SqCopy(Sq *s, uint32_t id, uint32_t target) {
  SqliteExec(s->db, "BEGIN");
  sqlite3_stmt *sel, *ins;
  sqlite3_prepare_v2(s->db, "SELECT folder,title,created,modified,attrs,position,event_date,remind_time,"
                            "title_font,icon,body FROM items WHERE id=?1", -1, &sel, nullptr);
  // The 0 between ?8 and ?9 is the sync column, which the SELECT leaves out, so a copy starts with
  // a cleared sync state as a moved row does.
  sqlite3_prepare_v2(s->db, "INSERT INTO items VALUES(?1,?2,?3,?4,?5,?6,?7,?8,0,?9,?10,?11,?12,?13)", -1, &ins, nullptr);
  std::vector<uint32_t> all = SqSubtree(s->db, id);
  uint32_t top = s->nextId;
  for (size_t i = 0; i < all.size(); i++) {
    sqlite3_bind_int64(sel, 1, all[i]);
    if (sqlite3_step(sel) == SQLITE_ROW) {
      sqlite3_bind_int64(ins, 1, s->nextId++);
      sqlite3_bind_int64(ins, 2, i == 0 ? target : top);
      // Result column c goes to parameter c + 3, as 1 and 2 are the new id and parent: folder (0)
      // to ?3, position (5) to ?8, event_date (6) to ?9, body (10) to ?13. The order of the SELECT
      // list must follow the table for this to hold.
      for (int c = 0; c < 11; c++) sqlite3_bind_value(ins, 3 + c, sqlite3_column_value(sel, c));
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_reset(sel);
  }
  sqlite3_finalize(sel);
  sqlite3_finalize(ins);
  SqliteExec(s->db, "COMMIT");
  return top;
}

void SqExport(Sq *s, uint32_t id, const std::string &path) {
  FILE *f = fopen(path.c_str(), "wb");
  sqlite3_stmt *sel;
  sqlite3_prepare_v2(s->db, "SELECT folder,title,body FROM items WHERE id=?1", -1, &sel, nullptr);
  for (uint32_t x : SqSubtree(s->db, id)) {
    sqlite3_bind_int64(sel, 1, x);
    if (sqlite3_step(sel) == SQLITE_ROW) {
      const char *title = (const char *)sqlite3_column_text(sel, 1);
      const char *body = (const char *)sqlite3_column_blob(sel, 2);
      bool folder = sqlite3_column_int(sel, 0);
      // A folder row gets the text for an empty note whatever its body holds. The title and body
      // pointers belong to the statement, so the line is written before the reset.
      fprintf(f, "[%s]\n\n%s\n\n************\n\n\n\n", title ? title : "", folder || !body ? "Note is empty..." : body);
    }
    sqlite3_reset(sel);
  }
  sqlite3_finalize(sel);
  fclose(f);
}

void SqDelete(Sq *s, uint32_t id) {
  SqliteExec(s->db, "BEGIN");
  sqlite3_stmt *del;
  sqlite3_prepare_v2(s->db, "DELETE FROM items WHERE id=?1", -1, &del, nullptr);
  std::vector<uint32_t> all = SqSubtree(s->db, id);
  // The test comes before the decrement, so three rows are visited as 2, 1, 0, and the unsigned
  // index never has to go below zero for the loop to end.
  for (size_t i = all.size(); i-- > 0;) {  // contents first, as ours
    sqlite3_bind_int64(del, 1, all[i]);
    sqlite3_step(del);
    sqlite3_reset(del);
  }
  sqlite3_finalize(del);
  SqliteExec(s->db, "COMMIT");
}

// The big folder holds notes only: its children are its contents.
size_t CountBelow(NoteDatabase *db, uint32_t folder) {
  std::vector<uint32_t> kids;
  ListChildIDs(db, folder, &kids);
  return kids.size();
}

}  // namespace

int main(int argc, char **argv) {
  BenchDbShape shape;
  shape.dwRecords = argc > 1 ? (uint32_t)atoi(argv[1]) : 100000;
  const uint32_t notes = argc > 2 ? (uint32_t)atoi(argv[2]) : 10000;
  g_StoreHost.bWriteRegistry = false;
  g_StoreHost.bShowProgress = false;
  ReportHooks hooks{};
  hooks.Error = BenchError;
  hooks.Ask = BenchAsk;
  SetReportHooks(&hooks);
  RandomSeed(20261213);

  WideString dir = BenchFolder("tree");
  std::string dirUtf8 = WideToUtf8(dir);
  printf("building: %u records and a folder of %u notes, in our store and in SQLite (journal off, WAL)\n",
         shape.dwRecords, notes);
  fflush(stdout);
  NoteDatabase db;
  if (!BuildOurDatabase(&db, dir, shape)) return 1;
  Sq sq[2];
  sq[0].db = BuildSqliteDatabase(dirUtf8 + "ref_off.sqlite", shape, "OFF");
  sq[1].db = BuildSqliteDatabase(dirUtf8 + "ref_wal.sqlite", shape, "WAL");
  sqlite3 *sqs[2] = {sq[0].db, sq[1].db};
  Fixture fx;
  AddBigFolder(&db, sqs, 2, notes, &fx);
  // The first copy and the export write some 80 MB of new file data, whose
  // pages cost what the machine asks at that moment (on a VM, several times
  // more late in a run than early in it): each is also done right before and
  // right after on a database of 1 000 records with the same folder, which
  // has no size in it.
  NoteDatabase small;
  BenchDbShape tiny = shape;
  tiny.dwRecords = 1000;
  WideString smallDir = BenchFolder("tree-small");
  if (!BuildOurDatabase(&small, smallDir, tiny)) return 1;
  Fixture fxSmall;
  AddBigFolder(&small, nullptr, 0, notes, &fxSmall);
  printf("database: %u records (beside it one of %u for the copy and export)\n\n", db.dwRecNum, small.dwRecNum);
  db.bDeferIndexSaves = 1;
  small.bDeferIndexSaves = 1;
  double smallCopy = 0, smallExport = 0, ourCopy = 0, ourExport = 0;  // the controls and ours beside them

  const double items = notes + 1.0;
  auto per10k = [&](double s) { return s * 10000.0 / items; };
  struct Result {
    const char *what;
    double ours, off, wal;
  };
  std::vector<Result> results;
  auto time = [](auto fn) {
    Stopwatch w;
    fn();
    return w.Seconds();
  };

  uint32_t moved = 0, copy = 0, copy2 = 0, sqMoved[2], sqCopy[2], sqCopy2[2];
  bool ok = true;
  Result r{"move the folder into another (new ids)", 0, 0, 0};
  r.ours = time([&] { moved = OurPaste(&db, fx.dwBigID, fx.dwTargetID, true); });
  const uint32_t smallMoved = OurPaste(&small, fxSmall.dwBigID, fxSmall.dwTargetID, true);  // the same steps
  ok = ok && smallMoved;
  ok = ok && moved && CountBelow(&db, moved) == notes;
  r.off = time([&] { sqMoved[0] = SqMove(&sq[0], fx.dwBigID, fx.dwTargetID); });
  r.wal = time([&] { sqMoved[1] = SqMove(&sq[1], fx.dwBigID, fx.dwTargetID); });
  results.push_back(r);

  r = {"copy the folder with its notes", 0, 0, 0};
  auto copySmall = [&] { return time([&] { ok = OurPaste(&small, smallMoved, kRootFolderID, false) && ok; }); };
  smallCopy = copySmall();
  r.ours = ourCopy = time([&] { copy = OurPaste(&db, moved, kRootFolderID, false); });
  ok = ok && copy && CountBelow(&db, copy) == notes;
  smallCopy += copySmall();
  r.off = time([&] { sqCopy[0] = SqCopy(&sq[0], sqMoved[0], kRootFolderID); });
  r.wal = time([&] { sqCopy[1] = SqCopy(&sq[1], sqMoved[1], kRootFolderID); });
  results.push_back(r);

  r = {"export the folder with its contents", 0, 0, 0};
  // An export changes nothing, so each engine exports twice, in the order
  // ours, journal off, WAL, WAL, journal off, ours, and the row shows the
  // means: the price of a new file's pages drifts during a run, and this
  // order gives every engine the same share of the drift.
  auto exportSmall = [&](const WideChar *name) {
    return time([&] { ok = OurExport(&small, smallMoved, smallDir + name) && ok; });
  };
  auto exportOurs = [&](const WideChar *name) { return time([&] { ok = OurExport(&db, moved, dir + name) && ok; }); };
  auto exportSq = [&](int k, const char *name) { return time([&] { SqExport(&sq[k], sqMoved[k], dirUtf8 + name); }); };
  smallExport = exportSmall(WSTR("export1.txt"));
  r.ours = exportOurs(WSTR("export1.txt"));
  r.off = exportSq(0, "export_off1.txt");
  r.wal = exportSq(1, "export_wal1.txt");
  r.wal = (r.wal + exportSq(1, "export_wal2.txt")) / 2;
  r.off = (r.off + exportSq(0, "export_off2.txt")) / 2;
  r.ours = ourExport = (r.ours + exportOurs(WSTR("export2.txt"))) / 2;
  smallExport += exportSmall(WSTR("export2.txt"));
  results.push_back(r);

  r = {"delete the copy into the basket (a move)", 0, 0, 0};
  uint32_t inBasket = 0, sqInBasket[2];
  r.ours = time([&] { ok = OurDelete(&db, copy, true) && ok; });
  std::vector<uint32_t> basket;
  ListChildIDs(&db, kBasketID, &basket);
  inBasket = basket.empty() ? 0 : basket[0];
  ok = ok && inBasket && CountBelow(&db, inBasket) == notes;
  r.off = time([&] { sqInBasket[0] = SqMove(&sq[0], sqCopy[0], kBasketID); });
  r.wal = time([&] { sqInBasket[1] = SqMove(&sq[1], sqCopy[1], kBasketID); });
  results.push_back(r);

  r = {"delete it from the basket for good", 0, 0, 0};
  r.ours = time([&] { ok = OurDelete(&db, inBasket, false) && ok; });
  r.off = time([&] { SqDelete(&sq[0], sqInBasket[0]); });
  r.wal = time([&] { SqDelete(&sq[1], sqInBasket[1]); });
  results.push_back(r);

  // The freed slots and blob blocks are taken again.
  r = {"copy again after the deletions", 0, 0, 0};
  r.ours = time([&] { copy2 = OurPaste(&db, moved, kRootFolderID, false); });
  ok = ok && copy2 && CountBelow(&db, copy2) == notes;
  r.off = time([&] { sqCopy2[0] = SqCopy(&sq[0], sqMoved[0], kRootFolderID); });
  r.wal = time([&] { sqCopy2[1] = SqCopy(&sq[1], sqMoved[1], kRootFolderID); });
  results.push_back(r);

  r = {"delete a folder for good outside the basket", 0, 0, 0};
  r.ours = time([&] { ok = OurDelete(&db, copy2, false) && ok; });
  r.off = time([&] { SqDelete(&sq[0], sqCopy2[0]); });
  r.wal = time([&] { SqDelete(&sq[1], sqCopy2[1]); });
  results.push_back(r);

  PrintBenchHeader("ours", "sqlite-off", "sqlite-wal");
  for (const Result &x : results) PrintBenchRow(x.what, x.ours, x.off, x.wal);
  printf("\nours per 10 000 items:");
  for (const Result &x : results) printf(" %.0f ms", per10k(x.ours) * 1000);
  printf(" (in the order above)\n");
  smallCopy /= 2;
  smallExport /= 2;
  printf("ours in 1 000 records, mean of right before and right after: copy %.1f ms (%u records over 1 000: %.2f),"
         " export %.1f ms (%.2f)\n",
         smallCopy * 1e3, shape.dwRecords, ourCopy / smallCopy, smallExport * 1e3, ourExport / smallExport);
  SaveOwedIndexes(&small);
  CloseDatabase(&small);

  Stopwatch owed;
  bool wasOwed = db.bIndexesOwed;
  ok = SaveOwedIndexes(&db) && ok;
  printf("the index save put off to the end: %s%.0f ms\n", wasOwed ? "" : "(none owed) ", owed.Seconds() * 1000);
  CloseDatabase(&db);
  CheckReport report;
  bool sound = CheckDatabase(dir.c_str(), &report);
  printf("results %s; integrity check: %s (%u records)\n", ok ? "as expected" : "WRONG", sound ? "sound" : "DAMAGED",
         report.dwRecords);
  for (Sq &s : sq) sqlite3_close(s.db);
  return ok && sound ? 0 : 1;
}
