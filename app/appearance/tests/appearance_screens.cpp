// appearance_screens OUTDIR: saves the item list with user icons and styled,
// coloured titles, the icon and font dialog (its grid scrolled to the user
// icons) and the same dialog with its palette open, in portrait and in
// landscape, as PNG files in OUTDIR.
#include <windows.h>

#include <string>

#include "app/appearance/icon_font_dialog.h"
#include "app/appearance/item_icons.h"
#include "app/shell/shell_state.h"
#include "app/shell/tests/gui_support.h"
#include "app/tree/item_list.h"
#include "app/tree/tests/tree_gui_support.h"
#include "res/resource.h"

static ScreenFolder *g_Screens;
static uint32_t g_Garden;

static void PutIcon(ProgramHome &home, const char *source, const char *name) {
  std::string bytes;
  if (ReadAll(WideString(VELMORIN_TEST_ICONS) + L"\\" + Utf8ToWide(source), &bytes))
    WriteAll(home.File("icons") + L"\\" + Utf8ToWide(name), bytes);
}

static void Populate() {
  g_Garden = PutFolder(kRootFolderID, "Garden");
  struct {
    const char *title;
    uint32_t icon, font;
  } items[] = {
      {"Roses", 1012, 1u << 16 | 0xF800},          // bold red
      {"Seeds to order", 1003, 2u << 16 | 0x001F},  // italic blue
      {"Greenhouse", 1024, 4u << 16 | 0x0400},      // underlined dark green
      {"Old plans", 1031, 8u << 16 | 0x8410},       // struck out grey
      {"Tools", 40, 0},
      {"Harvest log", 1040, 3u << 16 | 0x7800},     // bold italic dark red
  };
  for (auto &i : items) {
    TestItem t;
    t.parent = g_Garden;
    t.folder = false;
    t.title = i.title;
    t.icon = i.icon;
    t.titleFont = i.font;
    PutItem(t);
  }
}

static void Shoot(HWND main, const std::wstring &turn) {
  FillItemsList(g_Garden);
  std::vector<uint32_t> ids = RowIds();
  SelectItem(&MainList, ids[0], true);
  SetFocus(MainList.hList);
  g_Screens->Save(main, L"appearance_list_" + turn);

  ListRows rows;
  SelectRows({ids[0]});
  GetListRows(&MainList, &rows);
  ScriptDialogs({[&](HWND dlg) {
    Pump(150);
    g_Screens->Save(dlg, L"appearance_dialog_" + turn);
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDC_AP_COLOUR, BN_CLICKED), 0);
    Pump(150);
    g_Screens->Save(dlg, L"appearance_palette_" + turn);
    SendMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
  }});
  IconFontDialog(main, &Tree, &rows);
  ClearDialogScript();

  // Two items, one bold and one not: the mixed button.
  SelectRows({ids[0], ids[4]});
  GetListRows(&MainList, &rows);
  ScriptDialogs({[&](HWND dlg) {
    Pump(150);
    g_Screens->Save(dlg, L"appearance_mixed_" + turn);
    SendMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
  }});
  IconFontDialog(main, &Tree, &rows);
  ClearDialogScript();
}

int wmain(int argc, wchar_t **argv) {
  ScreenScript script;
  script.beforeStart = [](ProgramHome &home) {
    PutIcon(home, "disc_4bit.ico", "0012flower.ico");
    PutIcon(home, "disc_8bit.ico", "0003ramp.ico");
    PutIcon(home, "disc_24bit.ico", "0024true.ico");
    PutIcon(home, "debian_bugcatcher.ico", "0031bug.ico");
    PutIcon(home, "three_sizes.ico", "0040three.ico");
  };
  script.setUp = [](HWND) { Populate(); };
  script.shoot = [](ScreenFolder &screens, HWND main, const std::wstring &turn) {
    g_Screens = &screens;
    Shoot(main, turn);
  };
  return RunScreenScript(argc, argv, script);
}
