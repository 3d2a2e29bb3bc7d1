// tree_screens OUTDIR: saves the main window with a populated tree (the
// root with folders and the basket, a folder of notes with flags, styled
// and coloured titles and a note in the preview), the item list's context
// menu and the delete dialog, in portrait and in landscape, as PNG files in
// OUTDIR, so that a person can look at them.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>

#include "app/shell/shell_state.h"
#include "app/shell/tests/gui_support.h"
#include "app/tree/item_list.h"
#include "app/tree/tests/tree_gui_support.h"
#include "platform/platform.h"
#include "res/resource.h"

static ScreenFolder *g_Screens;

static uint32_t g_Work, g_Notes;

static void Populate() {
  // Dates spread over a few months so that the date column shows variety.
  const double kDay = 46360.0;  // 2026-12-03
  g_Work = PutFolder(kRootFolderID, "Work");
  PutFolder(kRootFolderID, "Recipes");
  PutFolder(kRootFolderID, "Travel plans");
  TestItem t;
  t.parent = kRootFolderID;
  t.title = "Read me first";
  t.body = "Read me first\r\nVelmorin keeps folders and notes.";
  t.modified = kDay - 40;
  PutItem(t);
  struct {
    const char *title, *body;
    uint32_t attrs, font;
    double age;
  } notes[] = {
      {"Meeting notes", "Meeting notes\r\nAgenda: budget, hiring, the new office.\r\n- Budget approved\r\n- Two hires",
       ATTR_RED, 0, 0.2},
      {"Budget 2027", "Budget 2027\r\nRent 1200\r\nTravel 300", ATTR_ANCHOR | ATTR_GREEN, 1u << 16 | 0xF800, 1},
      {"Call the printer", "Call the printer about the cards", ATTR_YELLOW | ATTR_EVENT | ATTR_REMINDER,
       2u << 16 | 0x001F, 3},
      {"Ideas", "Ideas\r\nA quieter office", 0, 4u << 16 | 0x07E0, 12},
      {"Old project", "Old project\r\nArchived", ATTR_GREEN, 8u << 16 | 0x8410, 90},
      {"Passwords", "", ATTR_ENCRYPTED, 0, 30},
  };
  g_Notes = PutFolder(g_Work, "Clients");
  for (auto &n : notes) {
    TestItem item;
    item.parent = g_Work;
    item.title = n.title;
    item.body = n.body[0] ? n.body : "00";
    item.attrs = n.attrs;
    item.titleFont = n.font;
    item.modified = kDay - n.age;
    PutItem(item);
  }
  // Something in the basket, so that it shows its full icon.
  TestItem gone;
  gone.parent = kBasketID;
  gone.title = "Deleted draft";
  PutItem(gone);
  UpdateBasketIcon(&WorkDb);
}

static void Screens(HWND main, const std::wstring &turn) {
  FillItemsList(kRootFolderID);
  SelectItem(&MainList, RowIds()[0], true);
  g_Screens->Save(main, L"tree_root_" + turn);
  FillItemsList(g_Work);
  std::vector<uint32_t> ids = RowIds();
  SelectItem(&MainList, ids[1], true);
  SetFocus(MainList.hList);
  g_Screens->Save(main, L"tree_folder_" + turn);

  // The context menu on the selected note.
  ScriptMenus({[&](HWND menu) {
    Pump(100);
    g_Screens->SaveWithPopup(main, menu, L"tree_context_menu_" + turn);
    EndMenu();
  }});
  TapAndHoldRow(1);
  ClearMenuScript();

  // The delete dialog over two selected notes.
  SelectRows({ids[2], ids[3]});
  ScriptDialogs({[&](HWND dlg) {
    Pump(150);
    g_Screens->SaveWithPopup(main, dlg, L"tree_delete_dialog_" + turn);
    SendMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
  }});
  SendMessageW(main, WM_COMMAND, IDM_DELETE, 0);
  ClearDialogScript();

  // The placeholder of an encrypted note.
  SelectItem(&MainList, ids.back(), true);
  g_Screens->Save(main, L"tree_encrypted_" + turn);
}

int wmain(int argc, wchar_t **argv) {
  ScreenScript script;
  script.setUp = [](HWND) { Populate(); };
  script.shoot = [](ScreenFolder &screens, HWND main, const std::wstring &turn) {
    g_Screens = &screens;
    Screens(main, turn);
  };
  return RunScreenScript(argc, argv, script);
}
