// The global search and history dialogs in-process under Wine: the
// program's own main window with the recording reporter; the tests open the
// dialogs through the main window's commands (or directly, for their
// result), work their controls from a dialog script and check the boxes,
// the result list, the options, the jump in the main list and the start-up
// place.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <functional>

#include "app/editor/find_text.h"
#include "app/search/history_model.h"
#include "app/search/search_model.h"
#include "app/search/search_views.h"
#include "app/shell/settings_state.h"
#include "app/shell/shell_state.h"
#include "app/shell/tests/gui_support.h"
#include "app/tree/item_list.h"
#include "app/tree/tests/tree_gui_support.h"
#include "platform/oledate.h"
#include "platform/platform.h"
#include "res/resource.h"
#include "store/busy_state.h"
#include "tests/support/dbops.h"

namespace {

using Strings = std::vector<std::string>;
using Ids = std::vector<uint32_t>;

std::string U(const std::wstring &s) { return WideToUtf8(WideString(s.begin(), s.end())); }

class SearchGui : public ::testing::Test {
 protected:
  void SetUp() override {
    main = StartMainWindow();
    ASSERT_TRUE(main) << home.rec.Errors();
    ASSERT_TRUE(IsDatabaseOpen(&WorkDb));
    home.rec.Clear();
  }
  void Command(UINT id) { SendMessageW(main, WM_COMMAND, id, 0); }
  // Runs `step` on the search dialog, which the step must end; returns the
  // dialog's result.
  int WithSearch(std::function<void(HWND)> step) {
    ScriptDialogs({step});
    int r = SearchDialog(main);
    SearchHitObserver = nullptr;
    EXPECT_EQ(PendingDialogSteps(), 0u);
    ClearDialogScript();
    return r;
  }
  int WithHistory(std::function<void(HWND)> step) {
    ScriptDialogs({step});
    int r = HistoryDialog(main);
    EXPECT_EQ(PendingDialogSteps(), 0u);
    ClearDialogScript();
    return r;
  }

  ProgramHome home;
  HWND main = nullptr;
};

void Click(HWND dlg, int id) { SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dlg, id)); }
void Start(HWND dlg) { Click(dlg, IDC_SEARCH_START); }
void Search(HWND dlg, const wchar_t *text) {
  SetDlgItemTextW(dlg, IDC_SEARCH_TEXT, text);
  Start(dlg);
}
void ChooseIn(HWND dlg, int id, int index) {
  SendDlgItemMessageW(dlg, id, CB_SETCURSEL, index, 0);
  SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), (LPARAM)GetDlgItem(dlg, id));
}
bool IsChecked(HWND dlg, int id) { return IsDlgButtonChecked(dlg, id) == BST_CHECKED; }
std::string Text(HWND dlg, int id) { return U(ControlText(GetDlgItem(dlg, id))); }

// The ids of the result list's rows (or the history's), in row order.
Ids RowsOf(const ItemList &l) {
  Ids out;
  int n = l.hList ? ListView_GetItemCount(l.hList) : 0;
  for (int i = 0; i < n; i++) {
    const ItemSummary *item = ItemAtRow(&l, i);
    out.push_back(item ? item->dwID : 0);
  }
  return out;
}
Strings TitlesOf(const ItemList &l) {
  Strings out;
  for (uint32_t id : RowsOf(l)) {
    const ItemSummary *item = FindItem(&l, id);
    out.push_back(item ? WideToUtf8(item->szTitle, WideLen(item->szTitle)) : "?");
  }
  return out;
}
// Makes the row of id the list's focused and selected row, as a tap does.
void TapRow(const ItemList &l, uint32_t id) {
  int row = -1;
  ASSERT_TRUE(FindRow(&l, id, &row)) << id;
  ListView_SetItemState(l.hList, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  ListView_SetItemState(l.hList, row, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
}
std::vector<std::string> BoxList(HWND dlg) {
  HWND box = GetDlgItem(dlg, IDC_SEARCH_TEXT);
  std::vector<std::string> out;
  int n = (int)SendMessageW(box, CB_GETCOUNT, 0, 0);
  for (int i = 0; i < n; i++) {
    wchar_t buf[128] = L"";
    SendMessageW(box, CB_GETLBTEXT, i, (LPARAM)buf);
    out.push_back(U(buf));
  }
  return out;
}

// ---------------------------------------------------------------------------
// The search text

TEST_F(SearchGui, TextIsTrimmedAndTheHistoryKeepsTheTenLatest) {
  uint32_t pie = PutNote(kRootFolderID, "Pie", "red apple pie");
  PutNote(kRootFolderID, "Other", "green pear");
  WithSearch([&](HWND dlg) {
    // Blanks around and between the words go; the box shows what was
    // searched, the first word goes to find in note.
    Search(dlg, L"  red   apple  ");
    EXPECT_EQ(Text(dlg, IDC_SEARCH_TEXT), "red apple");
    EXPECT_EQ(RowsOf(SearchResults), Ids{pie});
    EXPECT_EQ(Text(dlg, IDC_SEARCH_STATUS), "Found 1");
    EXPECT_EQ(Text(dlg, IDC_SEARCH_START), "Start");
    EXPECT_EQ(U(Settings.szLastSearchText), "red apple");
    EXPECT_EQ(U(FindSearch.szText), "red");
    // Seven words: five are searched and kept; no hit, so find in note
    // keeps its text.
    Search(dlg, L"one two three four five six seven");
    EXPECT_EQ(Text(dlg, IDC_SEARCH_TEXT), "one two three four five");
    EXPECT_EQ(U(Settings.szLastSearchText), "one two three four five");
    EXPECT_EQ(home.rec.Errors(), "No topics found!");
    EXPECT_EQ(U(FindSearch.szText), "red");
    EXPECT_EQ(BoxList(dlg), (Strings{"one two three four five", "red apple"}));
    // Eleven distinct texts: the oldest falls out, the latest is first.
    for (int i = 1; i <= 11; i++) Search(dlg, (L"w" + std::to_wstring(i)).c_str());
    EXPECT_EQ(BoxList(dlg), (Strings{"w11", "w10", "w9", "w8", "w7", "w6", "w5", "w4", "w3", "w2"}));
    // The same text again moves to the front, once.
    Search(dlg, L"w5");
    EXPECT_EQ(BoxList(dlg), (Strings{"w5", "w11", "w10", "w9", "w8", "w7", "w6", "w4", "w3", "w2"}));
    EXPECT_EQ(Text(dlg, IDC_SEARCH_TEXT), "w5");
    // A search without words (the date and attribute filters alone) keeps
    // the empty box and the history.
    Search(dlg, L"   ");
    EXPECT_EQ(Text(dlg, IDC_SEARCH_TEXT), "");
    EXPECT_EQ(RowsOf(SearchResults).size(), 3u);  // the basket and the two notes
    EXPECT_EQ(BoxList(dlg)[0], "w5");
    Click(dlg, IDCANCEL);
  });
  EXPECT_EQ(Settings.SearchHistory.size(), 10u);
  // The next opening shows the history with the last text.
  WithSearch([&](HWND dlg) {
    EXPECT_EQ(Text(dlg, IDC_SEARCH_TEXT), "w5");
    EXPECT_EQ(BoxList(dlg).size(), 10u);
    Click(dlg, IDCANCEL);
  });
}

// ---------------------------------------------------------------------------
// Stop and closing while the walk runs

// Every hit the walk adds to the result list moves the fake clock on by
// 200 ms, so that the dialog's messages are dispatched after every third hit.
void TickOnHits(HWND) {
  SearchHitObserver = [] { ClockAdvance(200); };
}

TEST_F(SearchGui, StopAndClosingWhileTheWalkRuns) {
  ClockSetFake(46360.5, 1000);
  for (int i = 0; i < 30; i++) PutNote(kRootFolderID, "n" + std::to_string(i), "x marks the spot");
  // Stop tapped while the walk runs: it ends at the next dispatch, after
  // the third hit, with those hits shown.
  WithSearch([&](HWND dlg) {
    TickOnHits(dlg);
    SetDlgItemTextW(dlg, IDC_SEARCH_TEXT, L"spot");
    PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDC_SEARCH_START, BN_CLICKED), (LPARAM)GetDlgItem(dlg, IDC_SEARCH_START));
    Start(dlg);
    EXPECT_EQ(RowsOf(SearchResults).size(), 3u);
    EXPECT_EQ(Text(dlg, IDC_SEARCH_STATUS), "Found 3");
    EXPECT_EQ(Text(dlg, IDC_SEARCH_START), "Start");
    EXPECT_FALSE(DatabaseBusy);
    EXPECT_TRUE(home.rec.errors.empty()) << home.rec.Errors();
    // Unhindered, the same search finds all thirty.
    Start(dlg);
    EXPECT_EQ(RowsOf(SearchResults).size(), 30u);
    Click(dlg, IDCANCEL);
  });
  // Cancel while the walk runs: the walk stops, then the dialog ends with 2.
  int r = WithSearch([&](HWND dlg) {
    TickOnHits(dlg);
    PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
    Start(dlg);
  });
  EXPECT_EQ(r, 2);
  EXPECT_EQ(SearchResults.Chain.dwCount, 3u);
  EXPECT_FALSE(DatabaseBusy);
  // OK on the results page while the walk runs: 1 (and no hit is current,
  // so the command's jump would do nothing).
  r = WithSearch([&](HWND dlg) {
    TickOnHits(dlg);
    PostMessageW(dlg, WM_COMMAND, IDOK, 0);
    Start(dlg);
  });
  EXPECT_EQ(r, 1);
  EXPECT_TRUE(home.rec.errors.empty()) << home.rec.Errors();
}

// ---------------------------------------------------------------------------
// Options

TEST_F(SearchGui, AttributeButtonsAndDefaultOptions) {
  uint32_t both = PutNote(kRootFolderID, "both", "t", ATTR_RED | ATTR_EVENT);
  PutNote(kRootFolderID, "red", "t", ATTR_RED);
  PutNote(kRootFolderID, "event", "t", ATTR_EVENT);
  uint32_t more = PutNote(kRootFolderID, "more", "t", ATTR_RED | ATTR_EVENT | ATTR_GREEN);
  WithSearch([&](HWND dlg) {
    EXPECT_TRUE(IsChecked(dlg, IDC_SEARCH_DEFAULTS));
    SetDlgItemTextW(dlg, IDC_SEARCH_TEXT, L"");
    // Red flag and event pressed: only the items with both.
    Click(dlg, IDC_SEARCH_ATTR_RED);
    EXPECT_FALSE(IsChecked(dlg, IDC_SEARCH_DEFAULTS));
    Click(dlg, IDC_SEARCH_ATTR_EVENT);
    EXPECT_EQ(SearchOptions.dwAttrMask, (uint32_t)(ATTR_RED | ATTR_EVENT));
    Start(dlg);
    EXPECT_EQ(TitlesOf(SearchResults), (Strings{"both", "more"}));
    // Released again, the options are the defaults once more.
    Click(dlg, IDC_SEARCH_ATTR_RED);
    Click(dlg, IDC_SEARCH_ATTR_EVENT);
    EXPECT_TRUE(IsChecked(dlg, IDC_SEARCH_DEFAULTS));
    // Each option takes the box off; "Default Options" puts them all back.
    struct {
      int id;
      bool isList;
    } changes[] = {{IDC_SEARCH_CASE, false},      {IDC_SEARCH_WHOLE_WORD, false}, {IDC_SEARCH_ANY_WORD, false},
                   {IDC_SEARCH_ATTR_GREEN, false}, {IDC_SEARCH_DATE_MODE, true}};
    for (auto &c : changes) {
      if (c.isList)
        ChooseIn(dlg, c.id, SEARCH_MODIFIED_FROM);
      else
        SendDlgItemMessageW(dlg, c.id, BM_CLICK, 0, 0);
      EXPECT_FALSE(IsChecked(dlg, IDC_SEARCH_DEFAULTS)) << c.id;
    }
    SendDlgItemMessageW(dlg, IDC_SEARCH_DEFAULTS, BM_CLICK, 0, 0);
    EXPECT_TRUE(IsChecked(dlg, IDC_SEARCH_DEFAULTS));
    EXPECT_TRUE(IsDefaultSearchOptions(SearchOptions));
    EXPECT_FALSE(IsChecked(dlg, IDC_SEARCH_CASE));
    EXPECT_FALSE(IsChecked(dlg, IDC_SEARCH_WHOLE_WORD));
    EXPECT_TRUE(IsChecked(dlg, IDC_SEARCH_ALL_WORDS));
    EXPECT_EQ(SendDlgItemMessageW(dlg, IDC_SEARCH_DATE_MODE, CB_GETCURSEL, 0, 0), 0);
    Start(dlg);
    EXPECT_EQ(RowsOf(SearchResults).size(), 5u);  // the basket and the four notes
    Click(dlg, IDCANCEL);
  });
  (void)both;
  (void)more;
}

TEST_F(SearchGui, DateModesTakeTheWholePickedDay) {
  const double kDay = OleDateFromLocal(LocalTime{2026, 5, 14, 0, 0, 0, 0});
  const double kSecond = 1.0 / 86400;
  struct {
    const char *title;
    double when;
  } items[] = {{"day before", kDay - 0.5}, {"at midnight", kDay}, {"last second", kDay + 1 - kSecond},
               {"next day", kDay + 1}};
  for (auto &it : items) {
    TestItem t;
    t.parent = kRootFolderID;
    t.title = it.title;
    t.body = "dated";
    t.modified = it.when;
    PutItem(t);
  }
  struct {
    int mode;
    Strings hits;
  } cases[] = {
      {SEARCH_CREATED_UP_TO, {"at midnight", "day before", "last second"}},
      {SEARCH_CREATED_FROM, {"at midnight", "last second", "next day"}},
      {SEARCH_MODIFIED_UP_TO, {"at midnight", "day before", "last second"}},
      {SEARCH_MODIFIED_FROM, {"at midnight", "last second", "next day"}},
  };
  WithSearch([&](HWND dlg) {
    SYSTEMTIME st = {2026, 5, 0, 14};
    SendDlgItemMessageW(dlg, IDC_SEARCH_DATE, DTM_SETSYSTEMTIME, GDT_VALID, (LPARAM)&st);
    for (auto &c : cases) {
      ChooseIn(dlg, IDC_SEARCH_DATE_MODE, c.mode);
      Search(dlg, L"dated");
      EXPECT_EQ(TitlesOf(SearchResults), c.hits) << c.mode;
    }
    EXPECT_EQ(SearchOptions.Date.wDay, 14);
    Click(dlg, IDCANCEL);
  });
  // The options last for the program run: the next opening shows them.
  WithSearch([&](HWND dlg) {
    EXPECT_EQ(SendDlgItemMessageW(dlg, IDC_SEARCH_DATE_MODE, CB_GETCURSEL, 0, 0), SEARCH_MODIFIED_FROM);
    SYSTEMTIME st = {};
    SendDlgItemMessageW(dlg, IDC_SEARCH_DATE, DTM_GETSYSTEMTIME, 0, (LPARAM)&st);
    EXPECT_EQ(st.wDay, 14);
    EXPECT_FALSE(IsChecked(dlg, IDC_SEARCH_DEFAULTS));
    Click(dlg, IDCANCEL);
  });
}

// ---------------------------------------------------------------------------
// Results and the jump

TEST_F(SearchGui, AHitChosenShowsInTheMainListAndTheResultsStay) {
  uint32_t work = PutFolder(kRootFolderID, "Work");
  uint32_t trips = PutFolder(work, "Trips");
  PutNote(work, "Plan", "a garden plan");
  uint32_t lisbon = PutNote(trips, "Lisbon", "the botanical garden");
  uint32_t secret = PutNote(trips, "Garden code", "0011AA", ATTR_ENCRYPTED);
  PutNote(trips, "Hidden", "garden in the encrypted text", ATTR_ENCRYPTED);
  FillItemsList(trips);
  std::string path;
  int r = WithSearch([&](HWND dlg) {
    // The folder list holds the path to the current folder; the whole tree
    // is searched from its first entry.
    HWND folders = GetDlgItem(dlg, IDC_SEARCH_FOLDERS);
    EXPECT_EQ(SendMessageW(folders, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(folders, CB_GETCURSEL, 0, 0), 0);
    Search(dlg, L"garden");
    // By title; the encrypted note by its title only.
    EXPECT_EQ(TitlesOf(SearchResults), (Strings{"Garden code", "Lisbon", "Plan"}));
    EXPECT_EQ(Text(dlg, IDC_LIST_PATH), "");
    TapRow(SearchResults, lisbon);
    EXPECT_EQ(Text(dlg, IDC_LIST_PATH), "\\Work\\Trips");
    path = Text(dlg, IDC_LIST_PATH);
    Click(dlg, IDOK);
  });
  EXPECT_EQ(r, 1);
  // The command's jump: its folder opens with the hit selected.
  FillItemsList(kRootFolderID);
  ScriptDialogs({[&](HWND dlg) {
    // The results page again, its rows and current row as they were.
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(dlg, IDC_SEARCH_RESULTS)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg, IDC_SEARCH_FOLDERS)));
    EXPECT_EQ(TitlesOf(SearchResults), (Strings{"Garden code", "Lisbon", "Plan"}));
    EXPECT_EQ(SearchResults.dwCurID, lisbon);
    EXPECT_EQ(Text(dlg, IDC_LIST_PATH), path);
    EXPECT_EQ(Text(dlg, IDC_SEARCH_STATUS), "Found 3");
    // Activating the row chooses it.
    NMITEMACTIVATE ia = {};
    ia.hdr.hwndFrom = SearchResults.hList;
    ia.hdr.idFrom = IDC_SEARCH_RESULTS;
    ia.hdr.code = LVN_ITEMACTIVATE;
    int row = -1;
    FindRow(&SearchResults, lisbon, &row);
    ia.iItem = row;
    SendMessageW(dlg, WM_NOTIFY, IDC_SEARCH_RESULTS, (LPARAM)&ia);
  }});
  Command(IDM_GLOBAL_SEARCH);
  EXPECT_EQ(PendingDialogSteps(), 0u);
  EXPECT_EQ(Tree.dwCurFolder, trips);
  EXPECT_EQ(MainList.dwCurID, lisbon);
  EXPECT_EQ(SelectedIds(), Ids{lisbon});
  // Searching below a folder of the path; OK on the options page is no choice.
  FillItemsList(trips);
  r = WithSearch([&](HWND dlg) {
    ChooseIn(dlg, IDC_SEARCH_FOLDERS, 1);  // Work
    Search(dlg, L"plan");
    EXPECT_EQ(TitlesOf(SearchResults), Strings{"Plan"});
    ChooseIn(dlg, IDC_SEARCH_FOLDERS, 2);  // Trips
    Search(dlg, L"plan");
    EXPECT_TRUE(RowsOf(SearchResults).empty());
    HWND tabs = GetDlgItem(dlg, IDC_SEARCH_TABS);
    SendMessageW(tabs, TCM_SETCURSEL, 0, 0);
    NMHDR nm = {tabs, IDC_SEARCH_TABS, (UINT)TCN_SELCHANGE};
    SendMessageW(dlg, WM_NOTIFY, IDC_SEARCH_TABS, (LPARAM)&nm);
    Click(dlg, IDOK);
  });
  EXPECT_EQ(r, 2);
  (void)secret;
}

// ---------------------------------------------------------------------------
// History

TEST_F(SearchGui, HistoryListsVisitsLatestFirstAndJumps) {
  uint32_t folder = PutFolder(kRootFolderID, "Folder");
  uint32_t gone = PutNote(folder, "Gone");
  uint32_t kept = PutNote(folder, "Kept");
  History.Entries.clear();
  FillItemsList(folder);  // a folder opened
  SelectItem(&MainList, gone, true);
  SelectItem(&MainList, kept, true);
  FillItemsList(kRootFolderID);
  ASSERT_TRUE(DeleteItem(&WorkDb, gone, true));
  int r = WithHistory([&](HWND dlg) {
    EXPECT_EQ(TitlesOf(HistoryView), (Strings{"Root Folder", "Kept", "Gone", "Folder"}));
    EXPECT_EQ(HistoryView.dwCurID, 0u);
    EXPECT_EQ(Text(dlg, IDC_LIST_PATH), "");
    TapRow(HistoryView, gone);
    EXPECT_EQ(Text(dlg, IDC_LIST_PATH), "Deleted");
    TapRow(HistoryView, kept);
    EXPECT_EQ(Text(dlg, IDC_LIST_PATH), "\\Folder");
    Click(dlg, IDOK);
  });
  EXPECT_EQ(r, 1);
  // The command: the chosen note selected in its folder.
  ScriptDialogs({[&](HWND dlg) {
    TapRow(HistoryView, kept);
    Click(dlg, IDOK);
  }});
  Command(IDM_HISTORY);
  EXPECT_EQ(Tree.dwCurFolder, folder);
  EXPECT_EQ(MainList.dwCurID, kept);
  // A folder that was opened opens again (through the list's "Jump").
  FillItemsList(kRootFolderID);
  ScriptDialogs({[&](HWND dlg) {
    TapRow(HistoryView, folder);
    SendMessageW(dlg, WM_COMMAND, IDM_JUMP, 0);
  }});
  Command(IDM_HISTORY);
  EXPECT_EQ(Tree.dwCurFolder, folder);
  // A deleted item's folder opens, with nothing selected.
  FillItemsList(kRootFolderID);
  ScriptDialogs({[&](HWND dlg) {
    TapRow(HistoryView, gone);
    Click(dlg, IDOK);
  }});
  Command(IDM_HISTORY);
  EXPECT_EQ(Tree.dwCurFolder, folder);
  // Cancel and an OK without a chosen entry change nothing.
  FillItemsList(kRootFolderID);
  EXPECT_EQ(WithHistory([](HWND dlg) { Click(dlg, IDCANCEL); }), 2);
  ScriptDialogs({[](HWND dlg) { Click(dlg, IDOK); }});
  Command(IDM_HISTORY);
  EXPECT_EQ(Tree.dwCurFolder, (uint32_t)kRootFolderID);
  EXPECT_TRUE(home.rec.errors.empty()) << home.rec.Errors();
}

TEST_F(SearchGui, StartUpOpensTheLastVisitedPlace) {
  uint32_t outer = PutFolder(kRootFolderID, "Outer");
  uint32_t inner = PutFolder(outer, "Inner");
  uint32_t note = PutNote(inner, "Note");
  // The latest visit a folder selected in its parent: the program starts in
  // the parent with the folder selected, and the history shows it first.
  FillItemsList(outer);
  SelectItem(&MainList, inner, true);
  EXPECT_EQ(StopMainWindow(), 0);
  main = StartMainWindow();
  ASSERT_TRUE(main);
  EXPECT_EQ(Tree.dwCurFolder, outer);
  EXPECT_EQ(MainList.dwCurID, inner);
  WithHistory([&](HWND dlg) {
    ASSERT_FALSE(RowsOf(HistoryView).empty());
    EXPECT_EQ(RowsOf(HistoryView)[0], inner);
    Click(dlg, IDCANCEL);
  });
  // The latest visit a note: the root.
  FillItemsList(inner);
  SelectItem(&MainList, note, true);
  EXPECT_EQ(StopMainWindow(), 0);
  main = StartMainWindow();
  ASSERT_TRUE(main);
  EXPECT_EQ(Tree.dwCurFolder, (uint32_t)kRootFolderID);
  WithHistory([&](HWND dlg) {
    // Opening the root was a visit too.
    EXPECT_EQ(RowsOf(HistoryView), (Ids{kRootFolderID, note, inner, outer}));
    Click(dlg, IDCANCEL);
  });
}

}  // namespace
