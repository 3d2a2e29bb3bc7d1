// The search dialog and the item page at the benchmark size, in the
// program's own window under Wine: the benchmark database (bench_db) of N
// records becomes the working database of a started main window, and
//
//  - a search from the dialog whose date filter ("Created Up To") lets
//    about 1/8, 1/4 and 1/2 of the records through: the time from Start to
//    the filled, sorted and repainted result list, beside the portable walk
//    alone with the same options (the reference, same run), and the time
//    per hit, which must stay flat as the hits grow (no quadratic insertion);
//  - drawing one page of the full result list, at its top and in its middle;
//  - how long Stop takes to end a running search (a word no body holds, so
//    that every body is read): Stop is posted from another thread at
//    several moments, and the time from the post to the end of the search
//    is taken; it must stay within one pump interval (500 ms) plus an item;
//  - CountSubtree of the root folder, beside a plain read of every record's
//    folder flag in slot order (the reference).
//
// Figures are printed; nothing fails on a time. Run it from the repository
// root with the tests' Wine runner and a display, e.g.
//   cmake/wine-run.sh build/win64/bench/search_dialog_bench.exe [N]
// (default N = 100000; the database is built under build/bench-data/).
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "app/properties/properties_model.h"
#include "app/search/search_model.h"
#include "app/search/search_views.h"
#include "app/shell/shell_state.h"
#include "app/shell/tests/gui_support.h"
#include "app/tree/item_list.h"
#include "bench/bench_db.h"
#include "platform/oledate.h"
#include "res/resource.h"

namespace {

void Click(HWND dlg, int id) { SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dlg, id)); }

// Runs `work` on the open search dialog, then closes it.
void InSearchDialog(std::function<void(HWND)> work) {
  ScriptDialogs({[work](HWND dlg) {
    work(dlg);
    PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
  }});
  SearchDialog(MainWnd.hWnd);
  ClearDialogScript();
}

// The options of a search for the items created up to `day` (no words).
void SetUpToDay(HWND dlg, const LocalTime &day) {
  SetDlgItemTextW(dlg, IDC_SEARCH_TEXT, L"");
  SendDlgItemMessageW(dlg, IDC_SEARCH_DATE_MODE, CB_SETCURSEL, SEARCH_CREATED_UP_TO, 0);
  SYSTEMTIME st = {};
  st.wYear = (WORD)day.wYear;
  st.wMonth = (WORD)day.wMonth;
  st.wDay = (WORD)day.wDay;
  SendDlgItemMessageW(dlg, IDC_SEARCH_DATE, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&st);
}

// The day up to which `share` of the records were created.
LocalTime DayForShare(NoteDatabase *db, double share) {
  std::vector<double> created;
  const FieldMask mask = MakeFieldMask({F_CREATED});
  uint32_t id = FindRecord(db, IDX_SLOTS, FindOp::First, 0);
  if (!id && db->Indexes[IDX_SLOTS].lCursor >= 0) id = FindRecord(db, IDX_SLOTS, FindOp::Next, 0);
  for (; id; id = FindRecord(db, IDX_SLOTS, FindOp::Next, 0)) {
    ItemRecord r;
    ClearRecord(&r);
    if (ReadRecordInfo(db, IDX_SLOTS, &r, mask)) created.push_back(r.dtCreated);
  }
  std::sort(created.begin(), created.end());
  LocalTime day{};
  if (created.empty()) return day;
  OleDateToLocal(created[(size_t)(share * (created.size() - 1))], &day);
  return day;
}

double PaintSeconds(HWND list) {
  Stopwatch sw;
  RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  return sw.Seconds();
}

struct StopPost {
  HWND dlg;
  DWORD delayMs;
  LARGE_INTEGER posted;
};

DWORD WINAPI PostStopLater(void *p) {
  StopPost *s = (StopPost *)p;
  Sleep(s->delayMs);
  QueryPerformanceCounter(&s->posted);
  PostMessageW(s->dlg, WM_COMMAND, MAKEWPARAM(IDC_SEARCH_START, BN_CLICKED), (LPARAM)GetDlgItem(s->dlg, IDC_SEARCH_START));
  return 0;
}

double Since(const LARGE_INTEGER &t0) {
  LARGE_INTEGER now, freq;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&freq);
  return (double)(now.QuadPart - t0.QuadPart) / (double)freq.QuadPart;
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
  BenchDbShape shape;
  if (argc > 1) shape.dwRecords = (uint32_t)_wtoi(argv[1]);
  WideString folder = BenchFolder("search-dialog");
  printf("search dialog and item page, %u records (database in %ls)\n", shape.dwRecords, folder.c_str());
  {
    NoteDatabase built;
    Stopwatch sw;
    g_StoreHost.bShowProgress = false;
    if (!BuildOurDatabase(&built, folder, shape)) {
      fprintf(stderr, "cannot build the database\n");
      return 1;
    }
    CloseDatabase(&built);
    printf("built in %.1f s\n\n", sw.Seconds());
  }

  ProgramHome home;
  home.rec.defaultAnswer = kAnswerNo;
  if (!StartMainWindow()) {
    fprintf(stderr, "the main window did not start\n");
    return 1;
  }
  CloseDatabase(&WorkDb);
  if (!OpenDatabase(&WorkDb, folder.c_str(), false)) {
    fprintf(stderr, "cannot open the database: %s\n", home.rec.Errors().c_str());
    return 1;
  }
  FillItemsList(kRootFolderID);

  // Filling the result list, against the portable walk with the same options.
  PrintBenchHeader("dialog", "walk alone");
  uint32_t fullHits = 0;
  for (double share : {0.125, 0.25, 0.5}) {
    LocalTime day = DayForShare(&WorkDb, share);
    double dialog = 0, sort = 0, top = 0, middle = 0;
    uint32_t hits = 0;
    InSearchDialog([&](HWND dlg) {
      SetUpToDay(dlg, day);
      Stopwatch sw;
      Click(dlg, IDC_SEARCH_START);
      UpdateWindow(dlg);
      dialog = sw.Seconds();
      hits = SearchResults.Chain.dwCount;
      sw.Restart();
      SortItems(&SearchResults, LIST_KIND_TITLE, false);
      sort = sw.Seconds();
      HWND list = GetDlgItem(dlg, IDC_SEARCH_RESULTS);
      top = PaintSeconds(list);
      ListView_EnsureVisible(list, (int)hits / 2, FALSE);
      middle = PaintSeconds(list);
    });
    SearchRun run;
    WideString shown;
    Stopwatch sw;
    RunGlobalSearch(&WorkDb, &run, WideString(), SearchOptions, kRootFolderID, &shown);
    double walk = sw.Seconds();
    char what[96];
    snprintf(what, sizeof what, "search, %u hits: Start to the list shown", hits);
    PrintBenchRow(what, dialog, walk);
    printf("  %-42s %12.2f us  (walk alone: %.2f us)\n", "per hit", dialog / hits * 1e6, walk / run.dwHits * 1e6);
    printf("  %-42s %12.2f ms\n", "sorting the hits by title again", sort * 1e3);
    printf("  %-42s %12.2f ms\n", "one page drawn, top of the list", top * 1e3);
    printf("  %-42s %12.2f ms\n\n", "one page drawn, middle of the list", middle * 1e3);
    if (run.dwHits != hits) printf("  (the walk alone found %u)\n", run.dwHits);
    fullHits = hits;
  }

  // Stop: the time from the tap to the end of a search that reads every body.
  printf("Stop during a search for a word no body holds (pump interval 500 ms)\n");
  double worst = 0;
  for (DWORD delay : {300u, 650u, 1000u, 1400u}) {
    double latency = 0, total = 0;
    uint32_t hits = 1;
    InSearchDialog([&](HWND dlg) {
      SendDlgItemMessageW(dlg, IDC_SEARCH_DATE_MODE, CB_SETCURSEL, 0, 0);
      SetDlgItemTextW(dlg, IDC_SEARCH_TEXT, L"zebra");
      StopPost post{dlg, delay, {}};
      HANDLE thread = CreateThread(nullptr, 0, PostStopLater, &post, 0, nullptr);
      Stopwatch sw;
      Click(dlg, IDC_SEARCH_START);
      total = sw.Seconds();
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
      latency = post.posted.QuadPart ? Since(post.posted) : 0;
      hits = SearchResults.Chain.dwCount;
    });
    worst = std::max(worst, latency);
    printf("  %-42s %12.2f ms  (search ran %.2f s, %u hits)\n",
           (std::string("Stop posted after ") + std::to_string(delay) + " ms: ended within").c_str(), latency * 1e3,
           total, hits);
  }
  printf("  %-42s %12.2f ms\n\n", "worst", worst * 1e3);

  // CountSubtree of the root, against reading every record's folder flag.
  PrintBenchHeader("CountSubtree", "slot scan");
  SubtreeCounts counts{};
  Stopwatch sw;
  CountSubtree(&WorkDb, kRootFolderID, &counts);
  double count = sw.Seconds();
  sw.Restart();
  DatabaseFigures fig;
  MeasureDatabase(&WorkDb, &fig);
  double scan = sw.Seconds();
  char what[96];
  snprintf(what, sizeof what, "root: %u folders, %u notes", counts.dwFolders, counts.dwNotes);
  PrintBenchRow(what, count, scan);
  printf("\n(the full result list held %u hits)\n", fullHits);
  if (!home.rec.errors.empty()) printf("reported: %s\n", home.rec.Errors().c_str());
  StopMainWindow();
  return 0;
}
