// The global search from the search dialog at N records, for comparison
// with grep over the same bytes: the benchmark database kept for the
// start-up benchmark (build/bench-data/startup-N/, built when missing)
// becomes the working database of a started main window, and the time from
// Start to the filled and repainted result list is taken (best of 3) for
//
//  - a word no body holds, so that every body is read;
//  - a word of the bodies' vocabulary: every body of more than a few words
//    holds it (this vocabulary has no word that only about half hold).
//
// Every body is written to one file (a newline after each, as search_bench
// does), whose path is printed with the figures in lines that
// bench/search_scale.sh reads: it runs this program under Wine and then
// `grep -c -F -i WORD FILE` natively (the dialog ignores case by default)
// and prints the ratio. The registry keys the program writes are put back.
//
//   cmake/wine-run.sh build/win64/bench/search_scale_bench.exe [N]
// (default N = 100000; a display is needed).
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "app/search/search_model.h"
#include "app/search/search_views.h"
#include "app/shell/shell_state.h"
#include "app/shell/tests/gui_support.h"
#include "app/tree/item_list.h"
#include "bench/bench_db.h"
#include "bench/registry_snapshot.h"
#include "res/resource.h"
#include "sync/partner.h"

namespace {

// Runs `work` on the open search dialog, then closes it.
void InSearchDialog(std::function<void(HWND)> work) {
  ScriptDialogs({[work](HWND dlg) {
    work(dlg);
    PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
  }});
  SearchDialog(MainWnd.hWnd);
  ClearDialogScript();
}

// Start to the filled, repainted result list, for `word` with the default
// options (any date, case ignored, parts of words found).
double DialogSearch(const wchar_t *word, uint32_t *pHits) {
  double seconds = 0;
  InSearchDialog([&](HWND dlg) {
    SendDlgItemMessageW(dlg, IDC_SEARCH_DATE_MODE, CB_SETCURSEL, 0, 0);
    SetDlgItemTextW(dlg, IDC_SEARCH_TEXT, word);
    Stopwatch sw;
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDC_SEARCH_START, BN_CLICKED), (LPARAM)GetDlgItem(dlg, IDC_SEARCH_START));
    UpdateWindow(dlg);
    seconds = sw.Seconds();
    *pHits = SearchResults.Chain.dwCount;
  });
  return seconds;
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
  BenchDbShape shape;
  if (argc > 1) shape.dwRecords = (uint32_t)_wtoi(argv[1]);
  RegistrySnapshot registry({L"SOFTWARE\\Orlenvik", REG_KEY_PARTNERS});
  g_StoreHost.bWriteRegistry = false;
  g_StoreHost.bShowProgress = false;
  KeptDatabase kept;
  if (!KeepBenchDatabase(("startup-" + std::to_string(shape.dwRecords)).c_str(), shape, &kept)) {
    fprintf(stderr, "cannot build the database\n");
    return 1;
  }
  // The same bodies, in the same order, for grep.
  std::string file = WideToUtf8(kept.folder) + "bodies.txt";
  FILE *out = fopen(file.c_str(), "wb");
  if (!out) {
    fprintf(stderr, "cannot write %s\n", file.c_str());
    return 1;
  }
  BenchItemSource src(shape);
  BenchItem it;
  uint64_t bytes = 0;
  while (src.Next(&it)) {
    fwrite(it.body.data(), 1, it.body.size(), out);
    fputc('\n', out);
    bytes += it.body.size();
  }
  fclose(out);
  std::replace(file.begin(), file.end(), '\\', '/');
  printf("global search from the dialog, %u records, %.1f MB of body text (database %.1f MB, %s)\n",
         shape.dwRecords, bytes / 1e6, kept.qwBytes / 1e6, kept.bReused ? "kept from an earlier run" : "built now");

  {
    ProgramHome home;
    home.rec.defaultAnswer = kAnswerNo;
    if (!StartMainWindow()) {
      fprintf(stderr, "the main window did not start\n");
      return 1;
    }
    CloseDatabase(&WorkDb);
    if (!OpenDatabase(&WorkDb, kept.folder.c_str(), false)) {
      fprintf(stderr, "cannot open the database: %s\n", home.rec.Errors().c_str());
      return 1;
    }
    FillItemsList(kRootFolderID);
    printf("%-10s %8s %7s %12s %8s   (Start to the filled list, best of 3)\n", "word", "hits", "share", "dialog",
           "MB/s");
    for (const wchar_t *word : {L"zebra", L"garden"}) {
      double best = 1e30;
      uint32_t hits = 0;
      for (int run = 0; run < 3; run++) best = std::min(best, DialogSearch(word, &hits));
      std::string w = WideToUtf8(word, wcslen(word));
      printf("%-10s %8u %6.1f%% %9.1f ms %8.0f\n", w.c_str(), hits, 100.0 * hits / shape.dwRecords, best * 1e3,
             bytes / 1e6 / best);
      printf("dialog-result %s %.6f %u\n", w.c_str(), best, hits);
      fflush(stdout);
    }
    printf("bodies-file %s\n", file.c_str());
  }
  return 0;
}
