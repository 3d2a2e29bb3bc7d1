// placement_screens OUTDIR: saves the device dialog of Move To, Copy To and
// Open On with two storage cards (one holding a copy of the database), in
// portrait and in landscape, as PNG files in OUTDIR.
#include <windows.h>

#include <string>

#include "app/placement/device_dialog.h"
#include "app/shell/shell_state.h"
#include "app/shell/tests/gui_support.h"
#include "app/tree/tests/tree_gui_support.h"
#include "platform/ce/ce_storage.h"
#include "res/resource.h"

static ScreenFolder *g_Screens;

static void Shoot(HWND main, const std::wstring &turn) {
  static const struct {
    UINT command;
    const wchar_t *name;
  } kActions[] = {{IDM_DB_MOVE, L"move"}, {IDM_DB_COPY, L"copy"}, {IDM_DB_OPEN_ON, L"open"}};
  for (auto &a : kActions) {
    ScriptDialogs({[&](HWND dlg) {
      Pump(150);
      g_Screens->Save(dlg, std::wstring(L"devices_") + a.name + L"_" + turn);
      SendMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
    }});
    SendMessageW(main, WM_COMMAND, a.command, 0);
    ClearDialogScript();
  }
}

int wmain(int argc, wchar_t **argv) {
  static TestDir cards;
  ScreenScript script;
  script.setUp = [](HWND) {
    WideString a = cards.Sub("Storage Card"), b = cards.Sub("Storage Card2");
    SetStorageCardFolders({std::wstring(a.c_str(), a.size() - 1), std::wstring(b.c_str(), b.size() - 1)});
    PutNote(kRootFolderID, "Shopping", "milk, bread");
    SaveIndexes(&WorkDb);
    // A copy on the first card, so that Open On lists it.
    RunPlacement(&WorkDb, PLACE_COPY, a + L"Velmorin\\");
  };
  script.shoot = [](ScreenFolder &screens, HWND main, const std::wstring &turn) {
    g_Screens = &screens;
    Shoot(main, turn);
  };
  return RunScreenScript(argc, argv, script);
}
