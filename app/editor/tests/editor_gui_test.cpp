// The note editor and the find bar in-process under Wine: the main window is
// started from the program's code with the recording reporter, the Edit and
// find commands open the editor and the floating bar, the tests work the
// dialogs like a user (typing, buttons, keys) and check the windows and the
// records as the database files hold them afterwards.
//
// The item list's current item is set directly (the list stays empty), and a
// read-only text box with hooks that record what the editor asked of the
// panes takes the preview's place in NotePanes.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "app/crypto/encrypted_note.h"
#include "app/editor/find_bar.h"
#include "app/editor/find_text.h"
#include "app/editor/note_editor.h"
#include "app/shell/drawing.h"
#include "app/shell/shell_state.h"
#include "app/shell/tests/gui_support.h"
#include "app/tree/item_commands.h"
#include "app/tree/item_list.h"
#include "app/tree/item_model.h"
#include "app/tree/item_ops.h"
#include "platform/platform.h"
#include "res/resource.h"
#include "store/checker.h"
#include "tests/support/dbops.h"

namespace {

constexpr double kNow = 46400.5;  // the fake clock during the tests

// What the editor asked of the list and the preview.
struct PaneCalls {
  std::vector<bool> placeholder;   // ShowPlaceholder arguments
  std::vector<bool> eventPanel;    // SetEventPanelShown arguments
  std::vector<std::wstring> savedTitles;
  std::vector<double> savedTimes;
};
PaneCalls g_Calls;

// The records as the database files hold them: the three files are copied
// and the copy opened, without registry writes.
struct StoredItem {
  ItemRecord rec;
  std::string body;  // without its NUL
  bool found;
};
std::vector<StoredItem> ReadFromFiles(const ProgramHome &home, const std::vector<uint32_t> &ids,
                                      std::string *problems) {
  WideString copy = home.Home() + L"filecheck\\";
  CreateDirectoryW(copy.c_str(), nullptr);
  for (const wchar_t *f : {L"vr_tab.dat", L"vr_blb.dat", L"vr_ind.dat"})
    CopyFileW((home.Home() + f).c_str(), (copy + f).c_str(), FALSE);
  StoreHost saved = g_StoreHost;
  WideString folder = CurrentDbFolder;
  g_StoreHost.bWriteRegistry = false;
  g_StoreHost.bShowProgress = false;
  std::vector<StoredItem> out;
  {
    NoteDatabase db;
    bool open = OpenDatabase(&db, copy.c_str(), false);
    for (uint32_t id : ids) {
      StoredItem s = {};
      s.found = open && ReadItemRec(&db, id, &s.rec, true);
      if (s.found && s.rec.pcNoteBuf) s.body.assign(s.rec.pcNoteBuf, s.rec.dwNoteLen ? s.rec.dwNoteLen - 1 : 0);
      FreeRecordBody(&s.rec);
      out.push_back(s);
    }
    CloseDatabase(&db);
  }
  g_StoreHost = saved;
  CurrentDbFolder = folder;
  CheckReport report;
  CheckDatabase(copy.c_str(), &report);
  problems->clear();
  for (const std::string &p : report.problems) *problems += p + "\n";
  return out;
}

std::string FileBytes(const WideString &path) {
  std::string s;
  ReadAll(path, &s);
  return s;
}

std::wstring Text(HWND w) {
  int n = GetWindowTextLengthW(w);
  std::wstring s(n + 1, L'\0');
  n = GetWindowTextW(w, s.data(), n + 1);
  s.resize(n);
  return s;
}

std::pair<int, int> Selection(HWND edit) {
  DWORD a = 0, b = 0;
  SendMessageW(edit, EM_GETSEL, (WPARAM)&a, (LPARAM)&b);
  return {(int)a, (int)b};
}

void Type(HWND w, const std::wstring &keys) {
  for (wchar_t c : keys) SendMessageW(w, WM_CHAR, c, 1);
}

void Command(HWND w, int id) { SendMessageW(w, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

class Editor : public ::testing::Test {
 protected:
  void SetUp() override {
    home.rec.defaultAnswer = kAnswerNo;
    hwnd = StartMainWindow();
    ASSERT_TRUE(hwnd) << home.rec.Errors();
    ClockSetFake(kNow - 10, 0);
    // A folder with a note, both in Sync with the desktop.
    SetCurrentFolder(&Tree, kRootFolderID);
    folder = AddNote(&Tree, ADD_FOLDER, nullptr);
    ASSERT_TRUE(folder);
    SetCurrentFolder(&Tree, folder);
    note = WriteNewItem(&Tree, false, L"old", "old text");
    ASSERT_TRUE(note);
    for (uint32_t id : {kRootFolderID, folder, note}) SetState(id, 0x0202);
    ClockSetFake(kNow, 0);

    preview = CreateWindowExW(0, WC_EDITW, L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY, 0,
                              150, 240, 100, hwnd, (HMENU)(INT_PTR)1015, MainWnd.hInst, nullptr);
    g_Calls = PaneCalls();
    cur = note;
    NotePanes.pCurID = &cur;
    NotePanes.hPreview = preview;
    NotePanes.ShowPlaceholder = [](bool b) { g_Calls.placeholder.push_back(b); };
    NotePanes.SetEventPanelShown = [](bool b) { g_Calls.eventPanel.push_back(b); };
    NotePanes.NoteSaved = [](uint32_t, const WideChar *title, double t) {
      g_Calls.savedTitles.push_back(title);
      g_Calls.savedTimes.push_back(t);
    };
    home.rec.errors.clear();
  }
  void TearDown() override {
    ClearDialogScript();
    CloseFindBar();
    NotePanes = NotePaneLinks{};
    FindSearch.szText.clear();
    ForgetRememberedPassword();
  }
  void SetState(uint32_t id, uint16_t state) { ASSERT_TRUE(SetItemState(&WorkDb, id, state)); }
  // Runs the Edit command with `step` on the editor; returns whether the
  // editor came up (the step ran).
  bool Edit(DialogStep step) {
    ScriptDialogs({std::move(step)});
    Command(hwnd, IDC_EDIT);
    bool ran = PendingDialogSteps() == 0;
    ClearDialogScript();
    return ran;
  }
  std::string AllFiles() {
    return FileBytes(home.File("vr_tab.dat")) + FileBytes(home.File("vr_blb.dat")) +
           FileBytes(home.File("vr_ind.dat"));
  }

  ProgramHome home;
  HWND hwnd = nullptr;
  HWND preview = nullptr;
  uint32_t folder = 0, note = 0;
  // The list's current item, which Edit opens; the list itself stays empty.
  uint32_t &cur = MainList.dwCurID;
};

HWND EditBox(HWND dlg) { return GetDlgItem(dlg, IDC_EDITOR_TEXT); }

// ---------------------------------------------------------------------------
// The editor

// A user's session: open the note, replace its text with a first line and
// more, save; the record, its folder and the list's copy follow.
TEST_F(Editor, TypedTextIsSavedWithTitleTimeAndChangeMarks) {
  bool ran = Edit([&](HWND dlg) {
    wchar_t caption[64];
    GetWindowTextW(dlg, caption, 64);
    EXPECT_STREQ(caption, L"Edit Note");
    SIZE size = WindowSize(dlg);
    EXPECT_EQ(size.cx, 240);
    EXPECT_EQ(size.cy, 320);
    HWND edit = EditBox(dlg);
    ASSERT_TRUE(edit);
    EXPECT_EQ(Text(edit), L"old text");
    EXPECT_EQ((HFONT)SendMessageW(edit, WM_GETFONT, 0, 0), EditorFont.hFont);
    EXPECT_EQ(GetFocus(), edit);
    EXPECT_EQ(CurNoteInfo.dwID, note);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    Type(edit, L"Shopping list\rmilk");
    Command(dlg, IDC_ED_SAVE);
  });
  ASSERT_TRUE(ran);
  EXPECT_TRUE(home.rec.errors.empty()) << home.rec.Errors();

  std::string problems;
  auto items = ReadFromFiles(home, {note, folder, kRootFolderID}, &problems);
  EXPECT_EQ(problems, "");
  ASSERT_TRUE(items[0].found);
  EXPECT_EQ(items[0].body, "Shopping list\r\nmilk");
  EXPECT_EQ(items[0].rec.dwNoteLen, 20u);
  EXPECT_STREQ(items[0].rec.szTitle, L"Shopping list");
  EXPECT_EQ(items[0].rec.dtModified, kNow);
  EXPECT_EQ(items[0].rec.wSyncState, 0x0101);  // Changed for both partners
  EXPECT_EQ(items[1].rec.wSyncState, 0x0303);  // its folder holds a change
  EXPECT_EQ(items[2].rec.wSyncState, 0x0202);  // the root is never marked
  // The preview shows the new text, the list's copy has the title and time,
  // and the loaded note is none, so that it is read again.
  EXPECT_EQ(Text(preview), L"Shopping list\r\nmilk");
  ASSERT_EQ(g_Calls.savedTitles.size(), 1u);
  EXPECT_EQ(g_Calls.savedTitles[0], L"Shopping list");
  EXPECT_EQ(g_Calls.savedTimes[0], kNow);
  EXPECT_EQ(CurNoteInfo.dwID, 0u);
}

TEST_F(Editor, MenuBarAndLayout) {
  Edit([&](HWND dlg) {
    HWND bar = EditorState.hMenuBar;
    ASSERT_TRUE(bar);
    EXPECT_EQ(GetParent(bar), dlg);
    // The hidden "Menu" button of the table, then the eleven.
    ASSERT_EQ(SendMessageW(bar, TB_BUTTONCOUNT, 0, 0), 12);
    EXPECT_TRUE(SendMessageW(bar, TB_ISBUTTONHIDDEN, IDC_EDITOR_MENU, 0));
    const struct {
      int image, command;
    } want[] = {{0, IDC_ED_SAVE}, {1, IDC_ED_CLOSE},  {-1, 0},           {2, IDC_ED_CUT},
                {3, IDC_ED_COPY}, {4, IDC_ED_PASTE},  {-1, 0},           {5, IDC_ED_UNDO},
                {-1, 0},          {6, IDC_ED_FORMULA}, {7, IDC_ED_FIND}};
    for (int i = 0; i < 11; i++) {
      TBBUTTON b = {};
      SendMessageW(bar, TB_GETBUTTON, i + 1, (LPARAM)&b);
      if (want[i].image < 0) {
        EXPECT_TRUE(b.fsStyle & BTNS_SEP) << i;
        continue;
      }
      EXPECT_EQ(b.idCommand, want[i].command) << i;
      EXPECT_EQ(b.iBitmap, want[i].image) << i;
      EXPECT_TRUE(b.fsState & TBSTATE_ENABLED) << i;
    }
    EXPECT_EQ(ImageList_GetImageCount((HIMAGELIST)SendMessageW(bar, TB_GETIMAGELIST, 0, 0)), 8);
    // The text box fills the visible screen above the menu bar.
    SIZE client = ClientSize(dlg);
    RECT mb = ChildRect(bar), tb = ChildRect(EditBox(dlg));
    EXPECT_EQ(mb.bottom, client.cy);
    EXPECT_EQ(mb.top, client.cy - kMenuBarHeight);
    EXPECT_EQ(tb.left, 0);
    EXPECT_EQ(tb.top, 0);
    EXPECT_EQ(tb.right, 240);
    EXPECT_EQ(tb.bottom, 320 - kMenuBarHeight - kMenuBarHeight + 1);
    EXPECT_LE(tb.bottom, mb.top);
    EXPECT_TRUE(IsWindowVisible(EditBox(dlg)));
    // The input-panel hint window.
    HWND hint = GetDlgItem(dlg, -1);
    ASSERT_TRUE(hint);
    wchar_t cls[32];
    GetClassNameW(hint, cls, 32);
    EXPECT_STREQ(cls, L"SIPPREF");
    Command(dlg, IDC_ED_CLOSE);
  });
}

// How the editor ends: the done button saves exactly as 2015 does; 2020
// leaves the files untouched; Escape does not close it.
TEST_F(Editor, DoneButtonSavesAndCloseWithoutSavingChangesNothing) {
  std::string before = AllFiles();
  EXPECT_TRUE(Edit([&](HWND dlg) {
    Type(EditBox(dlg), L"typed ");
    Command(dlg, IDCANCEL);  // Escape: the text stays, the editor too
    EXPECT_TRUE(IsWindowVisible(dlg));
    Command(dlg, IDC_ED_CLOSE);
  }));
  EXPECT_EQ(AllFiles(), before);
  EXPECT_TRUE(g_Calls.savedTitles.empty());

  EXPECT_TRUE(Edit([&](HWND dlg) {
    SendMessageW(EditBox(dlg), EM_SETSEL, 0, 0);
    Type(EditBox(dlg), L"Done ");
    SendMessageW(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);  // the caption's done button
  }));
  std::string problems;
  auto items = ReadFromFiles(home, {note}, &problems);
  EXPECT_EQ(items[0].body, "Done old text");
  EXPECT_STREQ(items[0].rec.szTitle, L"Done old text");
  EXPECT_EQ(items[0].rec.wSyncState, 0x0101);
}

// A save whose writes fail on the disk: "Cannot save record!", the editor
// stays open with the typed text, the list and the preview keep what the
// files hold and nothing is marked for the desktop. The user may try again
// (saved, result 1) or close without saving (result 2, nothing written).
TEST_F(Editor, FailedSaveKeepsTheEditorOpenWithTheText) {
  SetWindowTextW(preview, L"old text");
  const std::string filesBefore = AllFiles();
  auto failWrites = [](void *, FsOp op, uint64_t, uint32_t len) -> uint32_t { return op == FsOp::Write ? 0 : len; };
  for (bool retry : {false, true}) {
    SCOPED_TRACE(retry ? "saved on the second try" : "closed without saving");
    home.rec.errors.clear();
    ScriptDialogs({[&](HWND dlg) {
      HWND edit = EditBox(dlg);
      SendMessageW(edit, EM_SETSEL, 0, -1);
      Type(edit, L"New title\rbody");
      SetFsFaultHook(failWrites, nullptr);
      Command(dlg, IDC_ED_SAVE);
      SetFsFaultHook(nullptr, nullptr);
      EXPECT_TRUE(IsWindowVisible(dlg));
      EXPECT_EQ(Text(edit), L"New title\r\nbody");
      EXPECT_EQ(GetFocus(), edit);
      EXPECT_TRUE(home.rec.HasError("Cannot save record!")) << home.rec.Errors();
      EXPECT_TRUE(g_Calls.savedTitles.empty());
      EXPECT_EQ(Text(preview), L"old text");
      EXPECT_EQ(CurNoteInfo.wSyncState, 0x0202);
      Command(dlg, retry ? IDC_ED_SAVE : IDC_ED_CLOSE);
    }});
    int result = EditNoteDialog(hwnd, note);
    EXPECT_EQ(PendingDialogSteps(), 0u);
    ClearDialogScript();
    EXPECT_EQ(result, retry ? 1 : 2);
    if (!retry) {
      EXPECT_EQ(AllFiles(), filesBefore);
    }
  }
  std::string problems;
  auto items = ReadFromFiles(home, {note, folder}, &problems);
  EXPECT_EQ(problems, "");
  EXPECT_EQ(items[0].body, "New title\r\nbody");
  EXPECT_STREQ(items[0].rec.szTitle, L"New title");
  EXPECT_EQ(items[0].rec.wSyncState, 0x0101);
  EXPECT_EQ(items[1].rec.wSyncState, 0x0303);
  ASSERT_EQ(g_Calls.savedTitles.size(), 1u);
  EXPECT_EQ(g_Calls.savedTitles[0], L"New title");
  EXPECT_EQ(Text(preview), L"New title\r\nbody");
}

// An emptied note is stored as its NUL alone, titled "???".
TEST_F(Editor, EmptiedNoteIsStoredAsItsNulAlone) {
  EXPECT_TRUE(Edit([&](HWND dlg) {
    SetWindowTextW(EditBox(dlg), L"");
    Command(dlg, IDC_ED_SAVE);
  }));
  std::string problems;
  auto items = ReadFromFiles(home, {note}, &problems);
  EXPECT_EQ(items[0].rec.dwNoteLen, 1u);
  EXPECT_EQ(items[0].body, "");
  EXPECT_STREQ(items[0].rec.szTitle, L"???");
}

// New notes open with their text selected, so that typing replaces "???";
// the flag is used once.
TEST_F(Editor, SelectAllOnOpenIsUsedOnce) {
  ScriptDialogs({[&](HWND dlg) {
    EXPECT_EQ(Selection(EditBox(dlg)), std::make_pair(0, 8));
    EXPECT_FALSE(EditorState.bSelectAllOnOpen);
    Command(dlg, IDC_ED_CLOSE);
  }});
  EditCurrentItem(hwnd, true);  // as the new-item commands open it
  EXPECT_EQ(PendingDialogSteps(), 0u);
  ClearDialogScript();
  EXPECT_TRUE(Edit([&](HWND dlg) {
    EXPECT_EQ(Selection(EditBox(dlg)), std::make_pair(0, 0));
    Command(dlg, IDC_ED_CLOSE);
  }));
}

std::wstring ClipboardText() {
  std::wstring s;
  if (!OpenClipboard(nullptr)) return L"<cannot open>";
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (const wchar_t *p = data ? (const wchar_t *)GlobalLock(data) : nullptr) {
    s = p;
    GlobalUnlock(data);
  }
  CloseClipboard();
  return s;
}

TEST_F(Editor, ClipboardButtonsWorkOnTheText) {
  EXPECT_TRUE(Edit([&](HWND dlg) {
    HWND edit = EditBox(dlg);
    SendMessageW(edit, EM_SETSEL, 0, 4);  // "old "
    Command(dlg, IDC_ED_CUT);
    EXPECT_EQ(Text(edit), L"text");
    EXPECT_EQ(ClipboardText(), L"old ");
    SendMessageW(edit, EM_SETSEL, 0, 4);
    Command(dlg, IDC_ED_COPY);
    EXPECT_EQ(ClipboardText(), L"text");
    SendMessageW(edit, EM_SETSEL, 4, 4);
    Command(dlg, IDC_ED_PASTE);
    EXPECT_EQ(Text(edit), L"texttext");
    Command(dlg, IDC_ED_UNDO);
    EXPECT_EQ(Text(edit), L"text");
    Command(dlg, IDC_ED_CLOSE);
  }));
}

// The formula button inserts its result as one undoable step.
TEST_F(Editor, FormulaInsertsAnUndoableResult) {
  const struct {
    const wchar_t *text;
    int selStart, selEnd;
    const wchar_t *after;  // nullptr: nothing changes
  } rows[] = {
      {L"12*3", 4, 4, L"12*3 = 36"},
      {L"12*3=", 5, 5, L"12*3= 36"},                               // "=" typed: one space
      {L"Total: 2+3\r\nnext", 10, 10, L"Total: 2+3 = 5\r\nnext"},  // the caret's line only; a label is skipped
      {L"2*(3+4)", 7, 7, L"2*(3+4) = 14"},
      {L"7/0", 3, 3, L"7/0 = Error"},
      {L"1\r\n2\r\n3", 0, 7, L"1\r\n2\r\n3\r\n= 6\r\n"},            // a selected column gets its sum below
      {L"1\r\nword", 0, 7, nullptr},                               // not a column: nothing inserted
      {L"12*3", 0, 0, nullptr},                                    // the caret at the start
  };
  EXPECT_TRUE(Edit([&](HWND dlg) {
    HWND edit = EditBox(dlg);
    for (const auto &r : rows) {
      SCOPED_TRACE(testing::Message() << std::string(r.text, r.text + wcslen(r.text)));
      SetWindowTextW(edit, r.text);
      SendMessageW(edit, EM_SETSEL, r.selStart, r.selEnd);
      Command(dlg, IDC_ED_FORMULA);
      EXPECT_EQ(Text(edit), r.after ? r.after : r.text);
      if (!r.after) continue;
      Command(dlg, IDC_ED_UNDO);
      EXPECT_EQ(Text(edit), r.text);
    }
    Command(dlg, IDC_ED_CLOSE);
  }));
}

TEST_F(Editor, EditNeedsACurrentItemThatCanBeLoaded) {
  // No current item: a message and no editor.
  cur = 0;
  EXPECT_FALSE(Edit([](HWND dlg) { EndDialog(dlg, 2); }));
  EXPECT_EQ(home.rec.Errors(), "No item was selected!");

  // The current item is gone: the editor does not stay, nothing is written.
  home.rec.errors.clear();
  std::string before = AllFiles();
  cur = 0x7ABCDEF;
  EXPECT_FALSE(Edit([](HWND dlg) { EndDialog(dlg, 2); }));
  EXPECT_EQ(home.rec.Errors(), "LoadNoteToEditor: cannot find MainList.dwCurID = 7ABCDEF");
  EXPECT_EQ(AllFiles(), before);
}

// The password dialog's read mode, answered with `tries`: a wrong password
// keeps it open, the right one is remembered.
void AnswerReadDialog(HWND dlg, const std::vector<PasswordTry> &tries) {
  EXPECT_EQ(ControlText(dlg), L"Read crypted note");
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg, IDC_PW_TEXT2)));
  // Both boxes mask what is typed, and letters still count in lower case.
  for (int box : {IDC_PW_TEXT, IDC_PW_TEXT2}) {
    HWND edit = GetDlgItem(dlg, box);
    EXPECT_NE(SendMessageW(edit, EM_GETPASSWORDCHAR, 0, 0), 0) << box;
    for (wchar_t c : {L'P', L'w', L'1'}) SendMessageW(edit, WM_CHAR, c, 0);
    EXPECT_EQ(ControlText(edit), L"pw1") << box;
    SetWindowTextW(edit, L"");
  }
  AnswerPasswordDialog(dlg, tries);
}

TEST_F(Editor, EncryptedNoteOpensOnlyWithItsPassword) {
  char *hex = nullptr;
  uint32_t len = 0;
  ASSERT_TRUE(EncryptNoteBody("pw", "secret\nline", 11, &hex, &len));
  uint32_t crypt = WriteNewItem(&Tree, false, L"secret", std::string(hex, len - 1));
  free(hex);
  ItemRecord r;
  ClearRecord(&r);
  r.dwID = crypt;
  r.dwAttributes = ATTR_ENCRYPTED;
  MakePasswordCheck("pw", r.szPasswordHash);
  ASSERT_TRUE(WriteRecordInfo(&WorkDb, IDX_SLOTS, &r, MakeFieldMask({F_ATTRIBUTES, F_PASSWORD_HASH}), 0));
  std::string before = AllFiles();

  // In the preview without asking: the placeholder, no text.
  cur = crypt;
  SetWindowTextW(preview, L"previous note");
  EXPECT_FALSE(LoadNoteToEditor(preview, &cur, true, false));
  EXPECT_EQ(Text(preview), L"");
  ASSERT_EQ(g_Calls.placeholder.size(), 1u);
  EXPECT_TRUE(g_Calls.placeholder[0]);
  EXPECT_EQ(CurNoteInfo.dwID, crypt);

  // Edit asks first; cancelled, no editor and nothing written.
  ScriptDialogs({[](HWND dlg) { SendMessageW(dlg, WM_COMMAND, IDC_PW_CANCEL, 0); },
                 [](HWND dlg) { ADD_FAILURE() << "the editor came up"; EndDialog(dlg, 2); }});
  Command(hwnd, IDC_EDIT);
  EXPECT_EQ(PendingDialogSteps(), 1u);
  ClearDialogScript();
  EXPECT_FALSE(HasRememberedPassword());
  EXPECT_EQ(AllFiles(), before);

  // A wrong password, then the right one: the editor shows the text with
  // its line break as CR LF; saved, it is stored encrypted again.
  ScriptDialogs({[](HWND dlg) { AnswerReadDialog(dlg, {{L"nope"}, {L"  pw "}}); },
                 [&](HWND dlg) {
                   HWND edit = EditBox(dlg);
                   EXPECT_EQ(Text(edit), L"secret\r\nline");
                   int end = GetWindowTextLengthW(edit);
                   SendMessageW(edit, EM_SETSEL, end, end);
                   Type(edit, L" two");
                   Command(dlg, IDC_ED_SAVE);
                 }});
  Command(hwnd, IDC_EDIT);
  EXPECT_EQ(PendingDialogSteps(), 0u);
  ClearDialogScript();
  EXPECT_EQ(home.rec.Errors(), "Invalid password!");
  EXPECT_TRUE(HasRememberedPassword());  // "pw", the spaces trimmed
  EXPECT_EQ(Text(preview), L"secret\r\nline two");
  std::string problems;
  auto items = ReadFromFiles(home, {crypt}, &problems);
  EXPECT_EQ(problems, "");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].rec.dwAttributes & ATTR_ENCRYPTED);
  WideChar check[kPasswordCheckChars];
  MakePasswordCheck("pw", check);
  EXPECT_STREQ(items[0].rec.szPasswordHash, check);
  EXPECT_EQ(items[0].rec.dwNoteLen, 2u * 16 + 1);
  char *plain = nullptr;
  uint32_t plainLen = 0;
  ASSERT_TRUE(DecryptNoteBody("pw", items[0].body.c_str(), (uint32_t)items[0].body.size() + 1, &plain, &plainLen));
  EXPECT_EQ(std::string(plain), "secret\r\nline two");
  FreeNoteText(plain, plainLen);

  // Remembered: the preview opens it without a question; after "Forget
  // Password" the placeholder stands in again.
  home.rec.Clear();
  EXPECT_TRUE(LoadNoteToEditor(preview, &cur, true, false));
  EXPECT_EQ(Text(preview), L"secret\r\nline two");
  EXPECT_FALSE(g_Calls.placeholder.back());
  Command(hwnd, IDM_FORGET_PASSWORD);
  EXPECT_FALSE(HasRememberedPassword());
  EXPECT_TRUE(g_Calls.placeholder.back());
  EXPECT_EQ(Text(preview), L"");
  EXPECT_TRUE(home.rec.errors.empty()) << home.rec.Errors();
}

// LoadNoteToEditor on the preview: the pane instead of the placeholder, the
// event panel following the note.
TEST_F(Editor, PreviewLoadShowsThePaneAndFollowsTheEventAttribute) {
  SetCurrentFolder(&Tree, folder);
  uint32_t event = WriteNewItem(&Tree, false, L"meeting", "Meeting at ten");
  ItemRecord r;
  ClearRecord(&r);
  r.dwID = event;
  r.dwAttributes = ATTR_EVENT | ATTR_RED;
  ASSERT_TRUE(WriteRecordInfo(&WorkDb, IDX_SLOTS, &r, MakeFieldMask({F_ATTRIBUTES}), 0));
  const struct {
    uint32_t id;
    const wchar_t *text;
    bool eventShown;
  } rows[] = {{event, L"Meeting at ten", true}, {note, L"old text", false}};
  for (const auto &row : rows) {
    g_Calls = PaneCalls();
    cur = row.id;
    ASSERT_TRUE(LoadNoteToEditor(preview, &cur, true, false));
    EXPECT_EQ(Text(preview), row.text);
    EXPECT_EQ(g_Calls.placeholder, std::vector<bool>{false});
    EXPECT_EQ(g_Calls.eventPanel, std::vector<bool>{row.eventShown});
    EXPECT_EQ(CurNoteInfo.dwID, row.id);
  }
  // The editor's own loads leave the panes alone.
  g_Calls = PaneCalls();
  HWND box = CreateWindowExW(0, WC_EDITW, L"", WS_CHILD | ES_MULTILINE, 0, 0, 10, 10, hwnd, nullptr,
                             MainWnd.hInst, nullptr);
  cur = event;
  EXPECT_TRUE(LoadNoteToEditor(box, &cur, false, false));
  EXPECT_TRUE(g_Calls.placeholder.empty());
  EXPECT_TRUE(g_Calls.eventPanel.empty());
  DestroyWindow(box);
  EXPECT_TRUE(home.rec.errors.empty()) << home.rec.Errors();
}

// ---------------------------------------------------------------------------
// The find bar

const wchar_t kFindText[] = L"concatenate cat\r\nThe Cat's note\r\nnote";

// Types into the bar's search box, sets the two boxes, presses Find.
void FindWith(const wchar_t *search, bool wholeWord, bool matchCase, bool byEnter = false) {
  HWND bar = FindBar.hWnd;
  ASSERT_TRUE(bar);
  HWND box = GetDlgItem(bar, IDC_FIND_TEXT);
  SetWindowTextW(box, L"");
  Type(box, search);
  CheckDlgButton(bar, IDC_FIND_WHOLE_WORD, wholeWord ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(bar, IDC_FIND_MATCH_CASE, matchCase ? BST_CHECKED : BST_UNCHECKED);
  if (byEnter)
    SendMessageW(box, WM_KEYDOWN, VK_RETURN, 1);
  else
    SendMessageW(bar, WM_COMMAND, MAKEWPARAM(IDC_FIND_NEXT, BN_CLICKED), (LPARAM)GetDlgItem(bar, IDC_FIND_NEXT));
}

// One search after another from where the last left the selection.
struct FindStep {
  const wchar_t *search;
  bool wholeWord, matchCase;
  int selStart, selEnd;  // the selection afterwards
  bool finished;         // "Search finished!"
};
const FindStep kFindSteps[] = {
    {L"cat", true, false, 12, 15, false},   // not inside "concatenate"
    {L"cat", true, false, 21, 24, false},   // "Cat's": case ignored, the apostrophe ends the word
    {L"cat", true, false, 24, 24, true},    // none left: the caret stays after the last
    {L" Note ", false, false, 27, 31, false},  // blanks trimmed, case ignored
    {L"note", false, true, 33, 37, false},     // the next one, from the end of the selection
    {L"note", false, true, 37, 37, true},      // nothing after the end; no wrapping
};

void RunFindSteps(HWND target) {
  SetWindowTextW(target, kFindText);
  SendMessageW(target, EM_SETSEL, 0, 0);
  for (const FindStep &s : kFindSteps) {
    SCOPED_TRACE(testing::Message() << std::wstring(s.search).size() << " " << s.selStart);
    FindWith(s.search, s.wholeWord, s.matchCase);
    EXPECT_EQ(Selection(target), std::make_pair(s.selStart, s.selEnd));
    EXPECT_EQ(ControlText(FindBar.hWnd), s.finished ? L"Search finished!" : L"Find in Note");
    EXPECT_EQ(GetFocus(), target);
  }
}

TEST_F(Editor, FindStripInsideTheEditor) {
  EXPECT_TRUE(Edit([&](HWND dlg) {
    HWND edit = EditBox(dlg);
    HWND bar = EditorState.hMenuBar;
    Command(dlg, IDC_ED_FIND);
    ASSERT_TRUE(FindBar.hWnd);
    HWND strip = FindBar.hWnd;
    EXPECT_EQ(FindBar.hOwner, dlg);
    EXPECT_EQ(FindBar.hTarget, edit);
    EXPECT_TRUE(SendMessageW(bar, TB_ISBUTTONPRESSED, IDC_ED_FIND, 0));
    // A strip without a caption along the top of the editor, as wide as it.
    EXPECT_FALSE(GetWindowLongPtrW(strip, GWL_STYLE) & WS_CAPTION);
    EXPECT_EQ(GetParent(strip), dlg);
    POINT origin = {0, 0};
    ClientToScreen(dlg, &origin);
    RECT rc;
    GetWindowRect(strip, &rc);
    RECT box = ChildRect(GetDlgItem(strip, IDC_FIND_TEXT));
    int h = box.bottom - box.top, W = ClientSize(dlg).cx;
    EXPECT_EQ(rc.left, origin.x);
    EXPECT_EQ(rc.top, origin.y - 1);
    EXPECT_EQ(rc.right - rc.left, W);
    EXPECT_EQ(rc.bottom - rc.top, h + 24);
    EXPECT_EQ(FindBar.Rect.height, h + 24);
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.top, 3);
    EXPECT_EQ(box.right, W - 54);
    RECT find = ChildRect(GetDlgItem(strip, IDC_FIND_NEXT));
    EXPECT_EQ(find.left, W - 52);
    EXPECT_EQ(find.right - find.left, 50);
    EXPECT_EQ(find.bottom - find.top, h);
    EXPECT_EQ(ControlText(GetDlgItem(strip, IDC_FIND_NEXT)), L"Find");
    EXPECT_EQ(ChildRect(GetDlgItem(strip, IDC_FIND_WHOLE_WORD)).top, h + 6);
    EXPECT_EQ(ChildRect(GetDlgItem(strip, IDC_FIND_MATCH_CASE)).left, 107);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(strip, IDC_FIND_CLOSE)));
    EXPECT_EQ(GetFocus(), GetDlgItem(strip, IDC_FIND_TEXT));
    // The text box starts at the strip's bottom edge.
    EXPECT_EQ(ChildRect(edit).top, h + 24 - 1);

    RunFindSteps(edit);
    EXPECT_EQ(FindSearch.szText, L"note");  // the last text searched is remembered
    // Enter in the search box finds too.
    SendMessageW(edit, EM_SETSEL, 0, 0);
    FindWith(L"The", true, true, true);
    EXPECT_EQ(Selection(edit), std::make_pair(17, 20));

    // The button closes it again.
    Command(dlg, IDC_ED_FIND);
    EXPECT_FALSE(FindBar.hWnd);
    EXPECT_FALSE(IsWindow(strip));
    EXPECT_FALSE(SendMessageW(bar, TB_ISBUTTONPRESSED, IDC_ED_FIND, 0));
    EXPECT_EQ(ChildRect(edit).top, 0);
    // Escape in the strip's search box closes it from there.
    Command(dlg, IDC_ED_FIND);
    ASSERT_TRUE(FindBar.hWnd);
    EXPECT_EQ(ControlText(GetDlgItem(FindBar.hWnd, IDC_FIND_TEXT)), L"The");
    SendMessageW(GetDlgItem(FindBar.hWnd, IDC_FIND_TEXT), WM_KEYDOWN, VK_ESCAPE, 1);
    EXPECT_FALSE(FindBar.hWnd);
    EXPECT_FALSE(SendMessageW(bar, TB_ISBUTTONPRESSED, IDC_ED_FIND, 0));
    EXPECT_EQ(ChildRect(edit).top, 0);
    EXPECT_EQ(GetFocus(), edit);
    // An open strip goes with the editor.
    Command(dlg, IDC_ED_FIND);
    Command(dlg, IDC_ED_CLOSE);
  }));
  EXPECT_FALSE(FindBar.hWnd);
}

TEST_F(Editor, FloatingFindBarOverThePreview) {
  RememberFindText(L"typed in the strip");
  Command(hwnd, IDC_FIND);
  HWND bar = FindBar.hWnd;
  ASSERT_TRUE(bar);
  EXPECT_EQ(FindBar.hOwner, hwnd);
  EXPECT_EQ(FindBar.hTarget, preview);
  EXPECT_EQ(ControlText(bar), L"Find in Note");
  EXPECT_EQ(ControlText(GetDlgItem(bar, IDC_FIND_TEXT)), L"typed in the strip");
  // Centred over the main window, below its command bar, over its other
  // windows.
  EXPECT_EQ(GetParent(bar), hwnd);
  EXPECT_TRUE(GetWindowLongPtrW(bar, GWL_STYLE) & WS_CAPTION);
  EXPECT_EQ(GetWindow(hwnd, GW_CHILD), bar);
  RECT rc = ChildRect(bar);
  EXPECT_EQ(rc.left, (ClientSize(hwnd).cx - 200) / 2);
  EXPECT_EQ(rc.top, 24);
  EXPECT_EQ(rc.right - rc.left, 200);
  EXPECT_EQ(rc.bottom - rc.top, 110);
  RECT box = ChildRect(GetDlgItem(bar, IDC_FIND_TEXT));
  int h = box.bottom - box.top;
  EXPECT_EQ(box.left, 8);
  EXPECT_EQ(box.top, 5);
  EXPECT_EQ(box.right - box.left, 200 - 16);
  RECT whole = ChildRect(GetDlgItem(bar, IDC_FIND_WHOLE_WORD)), match = ChildRect(GetDlgItem(bar, IDC_FIND_MATCH_CASE));
  RECT next = ChildRect(GetDlgItem(bar, IDC_FIND_NEXT)), close = ChildRect(GetDlgItem(bar, IDC_FIND_CLOSE));
  EXPECT_EQ(whole.top, 5 + h + 5);
  EXPECT_EQ(match.top, whole.bottom + 5);
  EXPECT_EQ(next.top, whole.top);
  EXPECT_EQ(close.top, match.top);
  EXPECT_EQ(next.right, box.right);
  EXPECT_EQ(close.right - close.left, 70);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(bar, IDC_FIND_CLOSE)));
  EXPECT_EQ(ControlText(GetDlgItem(bar, IDC_FIND_NEXT)), L"Find Next");

  RunFindSteps(preview);

  // Close gives the preview the focus; the text comes back in the strip.
  SendMessageW(bar, WM_COMMAND, MAKEWPARAM(IDC_FIND_CLOSE, BN_CLICKED), 0);
  EXPECT_FALSE(FindBar.hWnd);
  EXPECT_FALSE(IsWindow(bar));
  EXPECT_EQ(GetFocus(), preview);
  EXPECT_TRUE(Edit([&](HWND dlg) {
    Command(dlg, IDC_ED_FIND);
    EXPECT_EQ(ControlText(GetDlgItem(FindBar.hWnd, IDC_FIND_TEXT)), L"note");
    Command(dlg, IDC_ED_CLOSE);
  }));
}

// A turned screen: the editor, its menu bar and its strip take the new
// width; the floating bar is placed again over the main window.
TEST_F(Editor, RotationLaysOutEditorAndFindBar) {
  EXPECT_TRUE(Edit([&](HWND dlg) {
    Command(dlg, IDC_ED_FIND);
    SetDeviceOrientation(true);
    Pump(50);
    SIZE size = WindowSize(dlg), client = ClientSize(dlg);
    EXPECT_EQ(size.cx, 320);
    EXPECT_EQ(size.cy, 240);
    HWND edit = EditBox(dlg);
    EXPECT_TRUE(IsWindowVisible(edit));
    RECT tb = ChildRect(edit), mb = ChildRect(EditorState.hMenuBar);
    EXPECT_EQ(tb.right - tb.left, 320);
    EXPECT_EQ(tb.top, FindBar.Rect.height - 1);
    EXPECT_EQ(tb.bottom, 240 - kMenuBarHeight - kMenuBarHeight + 1);
    EXPECT_EQ(mb.top, client.cy - kMenuBarHeight);
    EXPECT_EQ(mb.right, client.cx);
    RECT rc;
    GetWindowRect(FindBar.hWnd, &rc);
    EXPECT_EQ(rc.right - rc.left, client.cx);
    SetDeviceOrientation(false);
    Pump(50);
    EXPECT_EQ(ChildRect(edit).right, 240);
    GetWindowRect(FindBar.hWnd, &rc);
    EXPECT_EQ(rc.right - rc.left, ClientSize(dlg).cx);
    Command(dlg, IDC_ED_CLOSE);
  }));

  Command(hwnd, IDC_FIND);
  SetDeviceOrientation(true);
  Pump(50);
  RECT rc = ChildRect(FindBar.hWnd);
  EXPECT_EQ(rc.left, (ClientSize(hwnd).cx - 200) / 2);
  EXPECT_GT(rc.left, (240 - 200) / 2);
  EXPECT_EQ(rc.right - rc.left, 200);
  SetDeviceOrientation(false);
}

}  // namespace
