// properties_screens OUTDIR: saves the item page of a folder, of a note
// with flags and an event, and of a selection of several items, and the
// database page, in portrait and in landscape, as PNG files in OUTDIR, so
// that a person can look at them.
#include <windows.h>

#include <functional>
#include <string>

#include "app/shell/shell_state.h"
#include "app/shell/tests/gui_support.h"
#include "app/tree/item_list.h"
#include "app/tree/tests/tree_gui_support.h"
#include "res/resource.h"
#include "sync/partner.h"

static uint32_t g_Projects, g_Note;
static std::vector<uint32_t> g_Several;

static void Populate() {
  g_Projects = PutFolder(kRootFolderID, "Projects");
  uint32_t sub = PutFolder(g_Projects, "Archive");
  for (const char *t : {"Plan", "Budget", "Contacts"}) PutNote(g_Projects, t);
  for (const char *t : {"Old plan", "Old budget"}) PutNote(sub, t);
  TestItem n;
  n.parent = kRootFolderID;
  n.title = "Dentist on Thursday";
  n.body = "Dentist on Thursday\r\nBring the forms";
  n.attrs = ATTR_RED | ATTR_ANCHOR | ATTR_EVENT | ATTR_REMINDER;
  n.state = 0x0102;  // partner 1 Sync, partner 2 Changed
  g_Note = PutItem(n);
  g_Several = {g_Projects, g_Note, PutNote(kRootFolderID, "Shopping", "milk", ATTR_RED)};
  // Partner 1 synchronised once; partner 2 never.
  Partners.szPartner1Name = L"OFFICE-PC";
  RecordPartnerSync(&WorkDb, 1, 0x5EED);
}

static void OnDialog(HWND main, UINT command, std::function<void(HWND dlg)> shoot) {
  ScriptDialogs({[shoot](HWND dlg) {
    Pump(150);
    shoot(dlg);
    PostMessageW(dlg, WM_COMMAND, IDOK, 0);
  }});
  SendMessageW(main, WM_COMMAND, command, 0);
  ClearDialogScript();
}

static void Screens(ScreenFolder &screens, HWND main, const std::wstring &turn) {
  FillItemsList(kRootFolderID);
  SelectRows({g_Projects});
  OnDialog(main, IDM_ITEM_PROPERTIES, [&](HWND dlg) { screens.Save(dlg, L"properties_folder_" + turn); });
  SelectRows({g_Note});
  OnDialog(main, IDM_ITEM_PROPERTIES, [&](HWND dlg) { screens.Save(dlg, L"properties_note_" + turn); });
  SelectRows(g_Several);
  OnDialog(main, IDM_ITEM_PROPERTIES, [&](HWND dlg) { screens.Save(dlg, L"properties_several_" + turn); });
  OnDialog(main, IDM_DB_PROPERTIES, [&](HWND dlg) { screens.Save(dlg, L"properties_database_" + turn); });
}

int wmain(int argc, wchar_t **argv) {
  ScreenScript script;
  script.setUp = [](HWND) { Populate(); };
  script.shoot = Screens;
  return RunScreenScript(argc, argv, script);
}
