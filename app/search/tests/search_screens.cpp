// search_screens OUTDIR: saves the global search dialog's two pages (the
// options with attribute buttons pressed, the results of a search with a
// hit selected and its path) and the history dialog with a visit selected,
// in portrait and in landscape, as PNG files in OUTDIR, so that a person
// can look at them.
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>

#include "app/search/search_views.h"
#include "app/shell/shell_state.h"
#include "app/shell/tests/gui_support.h"
#include "app/tree/item_list.h"
#include "app/tree/tests/tree_gui_support.h"
#include "res/resource.h"

static uint32_t g_Work, g_Garden, g_Trips;

static void Populate() {
  const double kDay = 46360.0;  // 2026-12-03
  g_Work = PutFolder(kRootFolderID, "Work");
  g_Garden = PutFolder(kRootFolderID, "Garden");
  g_Trips = PutFolder(g_Work, "Business trips");
  struct {
    uint32_t *parent;
    const char *title, *body;
    uint32_t attrs, font;
    double age;
  } notes[] = {
      {&g_Work, "Meeting notes", "Meeting notes\r\nThe garden party budget.", ATTR_RED, 0, 0.2},
      {&g_Work, "Budget 2027", "Budget 2027\r\nGarden tools 300", ATTR_ANCHOR | ATTR_GREEN, 1u << 16 | 0xF800, 1},
      {&g_Trips, "Lisbon", "Lisbon\r\nVisit the botanical garden", ATTR_EVENT | ATTR_REMINDER, 0, 3},
      {&g_Trips, "Oslo", "Oslo\r\nNo garden this time", 0, 2u << 16 | 0x001F, 9},
      {&g_Garden, "Roses", "Roses\r\nPrune in March; the garden wall", ATTR_YELLOW, 0, 20},
      {&g_Garden, "Vegetable garden", "Vegetable garden\r\nBeans, peas, garden kale", ATTR_RED | ATTR_GREEN,
       4u << 16 | 0x07E0, 40},
      {&g_Garden, "Tools", "Tools\r\nA new spade", 0, 0, 60},
  };
  for (auto &n : notes) {
    TestItem t;
    t.parent = *n.parent;
    t.title = n.title;
    t.body = n.body;
    t.attrs = n.attrs;
    t.titleFont = n.font;
    t.modified = kDay - n.age;
    PutItem(t);
  }
  // Visits for the history: two folders opened, some notes selected.
  FillItemsList(g_Garden);
  for (uint32_t id : RowIds()) SelectItem(&MainList, id, true);
  FillItemsList(g_Trips);
  SelectItem(&MainList, RowIds()[0], true);
  FillItemsList(g_Work);
  SelectItem(&MainList, RowIds()[1], true);
}

// Runs `shoot` on the dialog that `command` opens, then cancels it.
static void OnDialog(HWND main, UINT command, std::function<void(HWND dlg)> shoot) {
  ScriptDialogs({[shoot](HWND dlg) {
    Pump(150);
    shoot(dlg);
    PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
  }});
  SendMessageW(main, WM_COMMAND, command, 0);
  ClearDialogScript();
}

static void Screens(ScreenFolder &screens, HWND main, const std::wstring &turn) {
  OnDialog(main, IDM_GLOBAL_SEARCH, [&](HWND dlg) {
    // The options: red flag and event pressed, modified from a day, below Work.
    HWND tabs = GetDlgItem(dlg, IDC_SEARCH_TABS);
    SendMessageW(tabs, TCM_SETCURSEL, 0, 0);
    NMHDR nm = {tabs, IDC_SEARCH_TABS, (UINT)TCN_SELCHANGE};
    SendMessageW(dlg, WM_NOTIFY, IDC_SEARCH_TABS, (LPARAM)&nm);
    SetDlgItemTextW(dlg, IDC_SEARCH_TEXT, L"garden");
    if (turn == L"portrait") {
      SendDlgItemMessageW(dlg, IDC_SEARCH_ATTR_RED, BM_CLICK, 0, 0);
      SendDlgItemMessageW(dlg, IDC_SEARCH_ATTR_EVENT, BM_CLICK, 0, 0);
    }
    screens.Save(dlg, L"search_options_" + turn);
    // Back to the defaults, then the search and a hit.
    CheckDlgButton(dlg, IDC_SEARCH_DEFAULTS, BST_CHECKED);
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDC_SEARCH_DEFAULTS, BN_CLICKED), 0);
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDC_SEARCH_START, BN_CLICKED), 0);
    HWND list = GetDlgItem(dlg, IDC_SEARCH_RESULTS);
    ListView_SetItemState(list, 2, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    SetFocus(list);
    screens.Save(dlg, L"search_results_" + turn);
  });
  OnDialog(main, IDM_HISTORY, [&](HWND dlg) {
    HWND list = GetDlgItem(dlg, IDC_HISTORY_LIST);
    ListView_SetItemState(list, 1, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    screens.Save(dlg, L"history_" + turn);
  });
}

int wmain(int argc, wchar_t **argv) {
  ScreenScript script;
  script.setUp = [](HWND) { Populate(); };
  script.shoot = Screens;
  return RunScreenScript(argc, argv, script);
}
