// editor_screens OUTDIR: saves the note editor (plain, with its find strip
// after a search), the floating find bar over the main window and the
// password dialog, in
// portrait and in landscape, as PNG files in OUTDIR, so that a person can
// look at them.
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/editor/find_bar.h"
#include "app/crypto/encrypted_note.h"
#include "app/editor/note_editor.h"
#include "app/editor/password_dialog.h"
#include "app/shell/shell_state.h"
#include "app/shell/tests/gui_support.h"
#include "app/tree/item_list.h"
#include "app/tree/item_model.h"
#include "app/tree/preview_pane.h"
#include "app/tree/item_ops.h"
#include "platform/platform.h"
#include "res/resource.h"

static ScreenFolder *g_Screens;

static void Click(HWND w, int id) { SendMessageW(w, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

static void Search(const wchar_t *text, bool wholeWord) {
  HWND bar = FindBar.hWnd;
  if (!bar) return;
  SetDlgItemTextW(bar, IDC_FIND_TEXT, text);
  CheckDlgButton(bar, IDC_FIND_WHOLE_WORD, wholeWord ? BST_CHECKED : BST_UNCHECKED);
  Click(bar, IDC_FIND_NEXT);
}

static void Screens(HWND main, HWND preview, const std::wstring &turn) {
  ScriptDialogs({[&](HWND dlg) {
    HWND edit = GetDlgItem(dlg, IDC_EDITOR_TEXT);
    SendMessageW(edit, EM_SETSEL, 0, 0);
    Pump(150);
    g_Screens->Save(dlg, L"editor_" + turn);
    Click(dlg, IDC_ED_FIND);
    Search(L"milk", true);
    Pump(300);
    g_Screens->Save(dlg, L"editor_find_" + turn);
    Click(dlg, IDC_ED_CLOSE);
  }});
  Click(main, IDC_EDIT);
  ClearDialogScript();

  SendMessageW(preview, EM_SETSEL, 0, 0);
  Click(main, IDC_FIND);
  Search(L"bread", false);
  Pump(300);
  g_Screens->Save(main, L"find_floating_" + turn);
  for (int i = 0; i < 5 && ControlText(FindBar.hWnd) != L"Search finished!"; i++) Search(L"bread", false);
  Pump(300);
  g_Screens->Save(main, L"find_finished_" + turn);
  SetFocus(preview);
  SendMessageW(preview, EM_SETSEL, 0, 5);
  Pump(300);
  g_Screens->Save(main, L"find_kept_" + turn);
  CloseFindBar();

  // The password dialog as "Security" shows it to encrypt a note.
  ScriptDialogs({[&](HWND dlg) {
    SetDlgItemTextW(dlg, IDC_PW_TEXT, L"walnut");
    Pump(150);
    g_Screens->SaveWithPopup(main, dlg, L"password_" + turn);
    SendMessageW(dlg, WM_COMMAND, IDC_PW_CANCEL, 0);
  }});
  AskPassword(PASSWORD_MODE_ENCRYPT, nullptr);
  ClearDialogScript();
}

// A folder of two notes, the second current, its text in the preview.
static void Populate() {
  SetCurrentFolder(&Tree, kRootFolderID);
  uint32_t folder = WriteNewItem(&Tree, true, L"Errands", "Errands");
  SetCurrentFolder(&Tree, folder);
  static const char kText[] =
      "Shopping list\r\n"
      "milk 2*0,89 = 1.78\r\n"
      "bread 2.40\r\n"
      "cheese 4.15\r\n"
      "\r\n"
      "Ask at the market whether they still have the buttermilk from the farm; the bread "
      "should be the dark one.\r\n"
      "Then the bakery: bread for Sunday.";
  WriteNewItem(&Tree, false, L"Call the plumber", "Call the plumber\r\nabout the kitchen tap");
  uint32_t note = WriteNewItem(&Tree, false, L"Shopping list", kText);
  FillItemsList(folder);
  SelectItem(&MainList, note, true);
}

int wmain(int argc, wchar_t **argv) {
  ScreenScript script;
  script.setUp = [](HWND) { Populate(); };
  script.shoot = [](ScreenFolder &screens, HWND main, const std::wstring &turn) {
    g_Screens = &screens;
    Screens(main, Panes.hPreview, turn);
  };
  return RunScreenScript(argc, argv, script);
}
