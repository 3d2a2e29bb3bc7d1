// The item tree in the main window, in-process under Wine: the program's
// own main window with the recording reporter; the tests send it commands,
// list notifications, header taps and splitter drags, answer its dialogs
// and questions from scripts, and check the list, the preview, the path box
// and the records (with the partner states of the items and the folders
// above them) in the database files.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <map>
#include <set>

#include "app/crypto/encrypted_note.h"
#include "app/search/history_model.h"
#include "app/shell/drawing.h"
#include "app/shell/file_locations.h"
#include "app/shell/shell_state.h"
#include "app/shell/tests/gui_support.h"
#include "app/tree/item_commands.h"
#include "app/tree/item_list.h"
#include "app/tree/item_ops.h"
#include "app/tree/pane_layout.h"
#include "app/tree/preview_pane.h"
#include "app/tree/tests/tree_gui_support.h"
#include "platform/platform.h"
#include "res/resource.h"
#include "store/checker.h"
#include "sync/sync_files.h"
#include "tests/support/dbops.h"

namespace {

constexpr uint16_t kSync = 0x0202;      // both partners Sync
constexpr uint16_t kNew = 0x0000;       // both partners New
constexpr uint16_t kChanged = 0x0101;   // both partners Changed
constexpr uint16_t kChildren = 0x0303;  // both partners Children Changed

using Strings = std::vector<std::string>;
using Ids = std::vector<uint32_t>;

class TreeGui : public ::testing::Test {
 protected:
  void SetUp() override {
    main = StartMainWindow();
    ASSERT_TRUE(main) << home.rec.Errors();
    ASSERT_TRUE(IsDatabaseOpen(&WorkDb));
    home.rec.Clear();
  }
  void Command(UINT id, UINT code = 0, HWND control = nullptr) {
    SendMessageW(main, WM_COMMAND, MAKEWPARAM(id, code), (LPARAM)control);
  }
  uint16_t State(uint32_t id) { return ReadRec(id).wSyncState; }
  void SetState(uint32_t id, uint16_t state) { ASSERT_TRUE(SetItemState(&WorkDb, id, state)); }
  // Activates row `row` of the main list (a double tap).
  void Activate(int row) {
    NMITEMACTIVATE ia = {};
    ia.hdr.hwndFrom = MainList.hList;
    ia.hdr.idFrom = IDC_ITEM_LIST;
    ia.hdr.code = LVN_ITEMACTIVATE;
    ia.iItem = row;
    SendMessageW(main, WM_NOTIFY, IDC_ITEM_LIST, (LPARAM)&ia);
  }
  // The delete dialog answered with the check box as given (or cancelled).
  void ScriptDelete(bool toBasket, bool ok = true) {
    ScriptDialogs({[toBasket, ok](HWND dlg) {
      CheckDlgButton(dlg, IDC_DELETE_TO_BASKET, toBasket ? BST_CHECKED : BST_UNCHECKED);
      SendMessageW(dlg, WM_COMMAND, ok ? IDOK : IDCANCEL, 0);
    }});
  }
  // Saves the indexes and checks the files: "" when sound.
  std::string Problems() {
    if (!SaveIndexes(&WorkDb)) return "cannot save indexes";
    CheckReport report;
    CheckDatabase(CurrentDbFolder.c_str(), &report);
    std::string all;
    for (const std::string &p : report.problems) all += p + "\n";
    return all;
  }
  Strings Titles(const Ids &ids) {
    Strings out;
    for (uint32_t id : ids) out.push_back(RecTitle(id));
    return out;
  }

  ProgramHome home;
  HWND main = nullptr;
};

// ---------------------------------------------------------------------------
// A user's session

TEST_F(TreeGui, SessionNewFolderNoteCutPasteCopyDelete) {
  // Root > Projects (Sync) is where the user starts.
  uint32_t projects = PutFolder(kRootFolderID, "Projects");
  uint32_t archive = PutFolder(kRootFolderID, "Archive");
  FillItemsList(projects);
  EXPECT_EQ(PathBoxEntries(), (Strings{"Root Folder", "Projects"}));
  EXPECT_EQ(PathBoxSelection(), "Projects");

  // A new folder: "New Folder", New for both partners, selected; its
  // folders turn Children Changed. The editor comes up on it with its text
  // selected; closed without saving, it changes nothing.
  ScriptDialogs({[](HWND dlg) {
    HWND edit = GetDlgItem(dlg, IDC_EDITOR_TEXT);
    DWORD from = 1, to = 0;
    SendMessageW(edit, EM_GETSEL, (WPARAM)&from, (LPARAM)&to);
    EXPECT_EQ(from, 0u);
    EXPECT_EQ(to, 10u);
    SendMessageW(dlg, WM_COMMAND, IDC_ED_CLOSE, 0);
  }});
  Command(IDC_NEW_FOLDER);
  EXPECT_EQ(PendingDialogSteps(), 0u);
  ASSERT_EQ(RowTitles(), Strings{"New Folder"}) << home.rec.Errors();
  uint32_t folder = RowIds()[0];
  ItemRecord f = ReadRec(folder);
  EXPECT_EQ(f.bFolder, 1);
  EXPECT_EQ(f.dwParentID, projects);
  EXPECT_EQ(f.wSyncState, kNew);
  EXPECT_EQ(f.dwIcon, (uint32_t)ICON_FOLDER);
  EXPECT_EQ(RecBody(folder), "New Folder");
  EXPECT_EQ(SelectedIds(), Ids{folder});
  EXPECT_EQ(MainList.dwCurID, folder);
  EXPECT_EQ(PreviewText(), "New Folder");
  EXPECT_EQ(State(projects), kChildren);

  // Into it (activation) and a new note: "???", shown in the preview.
  Activate(0);
  EXPECT_EQ(Tree.dwCurFolder, folder);
  EXPECT_EQ(PathBoxEntries(), (Strings{"Root Folder", "Projects", "New Folder"}));
  // A new note: "???" in the editor, selected, so typing replaces it; the
  // first line becomes the title in the record and the row, the preview
  // shows the text. Projects was marked when the note was made.
  SetState(projects, kSync);
  ScriptDialogs({[](HWND dlg) {
    HWND edit = GetDlgItem(dlg, IDC_EDITOR_TEXT);
    for (wchar_t c : std::wstring(L"Shopping list\rmilk")) SendMessageW(edit, WM_CHAR, c, 1);
    SendMessageW(dlg, WM_COMMAND, IDC_ED_SAVE, 0);
  }});
  Command(IDC_NEW_NOTE);
  EXPECT_EQ(PendingDialogSteps(), 0u);
  ASSERT_EQ(RowTitles(), Strings{"Shopping list"}) << home.rec.Errors();
  uint32_t note = RowIds()[0];
  EXPECT_EQ(ReadRec(note).wSyncState, kNew);
  EXPECT_EQ(ReadRec(note).dwPosition, 0u);
  EXPECT_EQ(RecTitle(note), "Shopping list");
  EXPECT_EQ(RecBody(note), "Shopping list\r\nmilk");
  EXPECT_EQ(PreviewText(), "Shopping list\r\nmilk");
  EXPECT_EQ(SelectedIds(), Ids{note});
  EXPECT_EQ(CurNoteInfo.dwID, note);
  EXPECT_EQ(State(folder), kNew);
  EXPECT_EQ(State(projects), kChildren);

  // Edit it again from the list: the old text in the editor, nothing
  // selected; the saved text follows into the row and the preview.
  ScriptDialogs({[](HWND dlg) {
    HWND edit = GetDlgItem(dlg, IDC_EDITOR_TEXT);
    DWORD from = 1, to = 1;
    SendMessageW(edit, EM_GETSEL, (WPARAM)&from, (LPARAM)&to);
    EXPECT_EQ(to - from, 0u);
    SendMessageW(edit, EM_SETSEL, 0, 0);
    for (wchar_t c : std::wstring(L"Weekly ")) SendMessageW(edit, WM_CHAR, c, 1);
    SendMessageW(dlg, WM_COMMAND, IDC_ED_SAVE, 0);
  }});
  Command(IDC_EDIT);
  EXPECT_EQ(PendingDialogSteps(), 0u);
  EXPECT_EQ(RowTitles(), Strings{"Weekly Shopping list"});
  EXPECT_EQ(PreviewText(), "Weekly Shopping list\r\nmilk");
  EXPECT_EQ(SelectedIds(), Ids{note});

  // Cut it and paste it into Archive: a new id, New, appended; gone here.
  Command(IDM_CUT);
  EXPECT_TRUE(ItemClip.bCut);
  FillItemsList(archive);
  Command(IDM_PASTE);
  ASSERT_EQ(RowTitles(), Strings{"Weekly Shopping list"}) << home.rec.Errors();
  uint32_t moved = RowIds()[0];
  EXPECT_NE(moved, note);
  EXPECT_FALSE(RecExists(note));
  EXPECT_EQ(ReadRec(moved).dwParentID, archive);
  EXPECT_EQ(State(moved), kNew);
  EXPECT_EQ(State(archive), kChildren);
  EXPECT_EQ(SelectedIds(), Ids{moved});
  EXPECT_FALSE(ItemClip.bCut);
  // A second paste finds the old id gone and does nothing.
  Command(IDM_PASTE);
  EXPECT_EQ(RowIds(), Ids{moved});

  // Copy the Projects folder (with New Folder inside) into Archive.
  FillItemsList(kRootFolderID);
  SelectRows({projects});
  Command(IDM_COPY);
  FillItemsList(archive);
  Command(IDM_PASTE);
  ASSERT_EQ(RowTitles(), (Strings{"Weekly Shopping list", "Projects"})) << home.rec.Errors();
  uint32_t copy = RowIds()[1];
  EXPECT_NE(copy, projects);
  EXPECT_EQ(ReadRec(copy).dwPosition, 100u);
  EXPECT_EQ(State(copy), kNew);
  Ids inner = ChildrenByPosition(copy);
  ASSERT_EQ(Titles(inner), Strings{"New Folder"});
  EXPECT_NE(inner[0], folder);
  EXPECT_EQ(State(inner[0]), kNew);
  EXPECT_TRUE(RecExists(projects));
  EXPECT_TRUE(RecExists(folder));
  EXPECT_TRUE(home.rec.progress.size() >= 2 && home.rec.progress.front().find("Pasting notes") != std::string::npos)
      << (home.rec.progress.empty() ? "" : home.rec.progress.front());

  // Delete the copy into the basket: the basket's icon turns full.
  home.rec.Clear();
  ScriptDelete(true);
  SelectRows({copy});
  Command(IDM_DELETE);
  EXPECT_EQ(PendingDialogSteps(), 0u);
  EXPECT_EQ(RowTitles(), Strings{"Weekly Shopping list"});
  EXPECT_EQ(SelectedIds(), Ids{moved});  // the row before the deleted one
  EXPECT_EQ(ChildrenByPosition(kBasketID).size(), 1u);
  EXPECT_EQ(ReadRec(kBasketID).dwIcon, (uint32_t)ICON_BASKET_FULL);
  FillItemsList(kRootFolderID);
  EXPECT_EQ(FindItem(&MainList, kBasketID)->dwIcon, (uint32_t)ICON_BASKET_FULL);

  // And for good from the basket: the question, then an empty basket.
  FillItemsList(kBasketID);
  SelectRows({RowIds()[0]});
  home.rec.answers = {kAnswerYes};
  Command(IDM_DELETE);
  ASSERT_EQ(home.rec.questions.size(), 1u);
  EXPECT_EQ(home.rec.questions[0].text, "Delete selected item(s) from the Basket?");
  EXPECT_TRUE(RowIds().empty());
  EXPECT_EQ(MainList.dwCurID, 0u);
  EXPECT_EQ(PreviewText(), "");
  EXPECT_EQ(ReadRec(kBasketID).dwIcon, (uint32_t)ICON_BASKET_EMPTY);
  EXPECT_EQ(Problems(), "");

  // What the files hold once the program has closed them.
  ASSERT_EQ(StopMainWindow(), 0);
  NoteDatabase db;
  ASSERT_TRUE(OpenDatabase(&db, home.Home().c_str(), false));
  std::map<uint32_t, ItemRecord> records;
  for (uint32_t id : {projects, archive, folder, moved, copy, inner[0]}) {
    ItemRecord r;
    if (LookUpItem(&db, id, &r)) records[id] = r;
  }
  CloseDatabase(&db);
  EXPECT_EQ(records.size(), 4u);  // the copy and its content are gone for good
  EXPECT_EQ(records[projects].wSyncState, kChildren);
  EXPECT_EQ(records[archive].wSyncState, kChildren);
  EXPECT_EQ(records[folder].wSyncState, kNew);
  EXPECT_EQ(records[moved].dwParentID, archive);
  EXPECT_EQ(records[moved].wSyncState, kNew);
}

TEST_F(TreeGui, NoteFromTheClipboardTakesItsFirstLine) {
  ASSERT_TRUE(OpenClipboard(main));
  EmptyClipboard();
  const wchar_t text[] = L"\r\n  Shopping list\nmilk\r\nbread";
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, sizeof text);
  memcpy(GlobalLock(mem), text, sizeof text);
  GlobalUnlock(mem);
  SetClipboardData(CF_UNICODETEXT, mem);
  CloseClipboard();
  Command(IDC_NEW_NOTE_CLIPBOARD);
  uint32_t id = MainList.dwCurID;
  ASSERT_NE(id, 0u) << home.rec.Errors();
  EXPECT_EQ(RecTitle(id), "Shopping list");
  EXPECT_EQ(RecBody(id), "  Shopping list\r\nmilk\r\nbread");
  EXPECT_EQ(PreviewText(), "  Shopping list\r\nmilk\r\nbread");
  // An empty clipboard says so and still makes a note.
  ASSERT_TRUE(OpenClipboard(main));
  EmptyClipboard();
  CloseClipboard();
  Command(IDC_NEW_NOTE_CLIPBOARD);
  EXPECT_EQ(home.rec.Errors(), "Clipboard contains no data!");
  EXPECT_EQ(RecTitle(MainList.dwCurID), "???");
}

// ---------------------------------------------------------------------------
// Navigation, preview and the remembered selection

TEST_F(TreeGui, UpPathBoxEnterAndTheRememberedSelection) {
  uint32_t a = PutFolder(kRootFolderID, "A");
  uint32_t b = PutFolder(a, "B");
  uint32_t n1 = PutNote(b, "first", "first body");
  uint32_t n2 = PutNote(b, "second", "second body");
  FillItemsList(b);
  EXPECT_EQ(MainList.dwCurID, 0u);  // nothing remembered yet
  SelectRows({n2});
  EXPECT_EQ(PreviewText(), "second body");
  EXPECT_EQ(ReadRec(b).dwLastSelID, n2);
  EXPECT_EQ(ReadRec(b).wSyncState, kSync);  // remembering is no change for the desktop

  // Up: A with B selected; again: the root with A selected.
  Command(IDC_TB_UP);
  EXPECT_EQ(Tree.dwCurFolder, a);
  EXPECT_EQ(SelectedIds(), Ids{b});
  EXPECT_EQ(PreviewText(), "B");
  Command(IDC_TB_UP);
  EXPECT_EQ(Tree.dwCurFolder, kRootFolderID);
  EXPECT_EQ(MainList.dwCurID, a);
  Command(IDC_TB_UP);  // the root has no way up
  EXPECT_EQ(Tree.dwCurFolder, kRootFolderID);

  // Enter opens the loaded folder; the remembered child comes back.
  Command(IDM_ENTER);
  EXPECT_EQ(Tree.dwCurFolder, a);
  Activate(0);
  EXPECT_EQ(Tree.dwCurFolder, b);
  EXPECT_EQ(SelectedIds(), Ids{n2});
  EXPECT_EQ(PreviewText(), "second body");
  // Enter on a note does nothing.
  Command(IDM_ENTER);
  EXPECT_EQ(Tree.dwCurFolder, b);

  // The path box opens the folder of the chosen entry.
  SendMessageW(MainWnd.hFolderPath, CB_SETCURSEL, 0, 0);
  Command(IDC_FOLDER_PATH, CBN_SELCHANGE, MainWnd.hFolderPath);
  EXPECT_EQ(Tree.dwCurFolder, kRootFolderID);
  EXPECT_EQ(PathBoxEntries(), Strings{"Root Folder"});

  // A remembered child deleted meanwhile: nothing focused.
  ASSERT_TRUE(FindRecord(&WorkDb, IDX_SLOTS, FindOp::ById, n2) == n2 && DeleteRecord(&WorkDb, IDX_SLOTS, true));
  FillItemsList(b);
  EXPECT_EQ(MainList.dwCurID, 0u);
  EXPECT_EQ(RowIds(), Ids{n1});
  EXPECT_TRUE(home.rec.errors.empty()) << home.rec.Errors();
}

TEST_F(TreeGui, HotKeysMoveTheFocusAndGoUp) {
  uint32_t a = PutFolder(kRootFolderID, "A");
  PutNote(a, "n");
  FillItemsList(a);
  SelectRows({RowIds()[0]});
  SetFocus(MainList.hList);
  SendMessageW(main, WM_HOTKEY, IDH_RIGHT, 0);
  EXPECT_EQ(GetFocus(), Panes.hPreview);
  SendMessageW(main, WM_HOTKEY, IDH_LEFT, 0);
  EXPECT_EQ(GetFocus(), MainList.hList);
  SendMessageW(main, WM_HOTKEY, IDH_LEFT, 0);
  EXPECT_EQ(Tree.dwCurFolder, kRootFolderID);
  EXPECT_EQ(MainList.dwCurID, a);
}

TEST_F(TreeGui, PreviewShowsBodiesAndThePlaceholder) {
  uint32_t plain = PutNote(kRootFolderID, "plain", "line one\r\nline two");
  uint32_t secret = PutNote(kRootFolderID, "secret", "A1B2", ATTR_ENCRYPTED);
  TestItem latin;
  latin.parent = kRootFolderID;
  latin.title = "latin";
  latin.body = "caf\xE9 \x80";  // Windows-1252: e acute and the euro sign
  uint32_t cafe = PutItem(latin);
  FillItemsList(kRootFolderID);
  SelectRows({plain});
  EXPECT_EQ(PreviewText(), "line one\r\nline two");
  EXPECT_TRUE(IsWindowVisible(Panes.hPreview));
  EXPECT_FALSE(IsWindowVisible(Panes.hPlaceholder));
  SelectRows({secret});
  EXPECT_TRUE(IsWindowVisible(Panes.hPlaceholder));
  EXPECT_FALSE(IsWindowVisible(Panes.hPreview));
  EXPECT_EQ(ControlText(Panes.hPlaceholder), L"Note is crypted. Click to read");
  EXPECT_EQ(GetDlgCtrlID(Panes.hPlaceholder), IDC_PREVIEW_PLACEHOLDER);
  SelectRows({cafe});
  EXPECT_TRUE(IsWindowVisible(Panes.hPreview));
  EXPECT_EQ(PreviewText(), "caf\xC3\xA9 \xE2\x82\xAC");
  // The preview uses the editor font and is read-only.
  EXPECT_EQ((HFONT)SendMessageW(Panes.hPreview, WM_GETFONT, 0, 0), EditorFont.hFont);
  EXPECT_TRUE(GetWindowLongW(Panes.hPreview, GWL_STYLE) & ES_READONLY);
  EXPECT_TRUE(home.rec.errors.empty()) << home.rec.Errors();
}

TEST_F(TreeGui, SecurityEncryptsAndDecryptsTheSelectedNote) {
  uint32_t f = PutFolder(kRootFolderID, "F");
  uint32_t diary = PutNote(f, "diary", "dear diary");
  uint32_t other = PutNote(f, "other", "plain text");
  FillItemsList(f);
  SelectRows({diary});

  // Encrypt: a new password typed twice; a mismatch keeps the dialog open.
  ScriptDialogs({[](HWND dlg) {
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(dlg, IDC_PW_TEXT2)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, IDC_PW_USE_CURRENT)));  // none remembered
    EXPECT_EQ(ControlText(dlg), L"Encrypt note");
    AnswerPasswordDialog(dlg, {{L"abc", L"abd"}, {L"abc", L" abc"}});
  }});
  Command(IDM_ATTR_SECURITY);
  EXPECT_EQ(PendingDialogSteps(), 0u);
  EXPECT_EQ(home.rec.Errors(), "Second password is not the same!");
  ItemRecord r = ReadRec(diary);
  WideChar check[kPasswordCheckChars];
  MakePasswordCheck("abc", check);
  EXPECT_TRUE(r.dwAttributes & ATTR_ENCRYPTED);
  EXPECT_STREQ(r.szPasswordHash, check);
  EXPECT_EQ(r.dwNoteLen, 21u);
  EXPECT_EQ(RecBody(diary).size(), 20u);
  EXPECT_EQ(r.wSyncState, kChanged);
  EXPECT_EQ(State(f), kChildren);
  EXPECT_TRUE(FindItem(&MainList, diary)->dwAttributes & ATTR_ENCRYPTED);
  EXPECT_TRUE(IsWindowVisible(Panes.hPlaceholder));

  // A tap on the placeholder: the remembered password opens it, no question.
  home.rec.Clear();
  ScriptDialogs({[](HWND dlg) { ADD_FAILURE() << "asked"; EndDialog(dlg, 0); }});
  Command(IDC_PREVIEW_PLACEHOLDER, STN_CLICKED, Panes.hPlaceholder);
  EXPECT_EQ(PendingDialogSteps(), 1u);
  ClearDialogScript();
  EXPECT_EQ(PreviewText(), "dear diary");
  EXPECT_TRUE(IsWindowVisible(Panes.hPreview));

  // Forgotten, away and back: the placeholder; the tap asks for it.
  Command(IDM_FORGET_PASSWORD);
  EXPECT_TRUE(IsWindowVisible(Panes.hPlaceholder));
  SelectRows({other});
  SelectRows({diary});
  EXPECT_TRUE(IsWindowVisible(Panes.hPlaceholder));
  ScriptDialogs({[](HWND dlg) {
    EXPECT_EQ(ControlText(dlg), L"Read crypted note");
    AnswerPasswordDialog(dlg, {{L"abc"}});
  }});
  Command(IDC_PREVIEW_PLACEHOLDER, STN_CLICKED, Panes.hPlaceholder);
  EXPECT_EQ(PendingDialogSteps(), 0u);
  EXPECT_EQ(PreviewText(), "dear diary");

  // Decrypt: the note's password, a wrong one first.
  ScriptDialogs({[](HWND dlg) {
    EXPECT_EQ(ControlText(dlg), L"Cancel encryption");
    AnswerPasswordDialog(dlg, {{L"zzz"}, {L"abc"}});
  }});
  Command(IDM_ATTR_SECURITY);
  EXPECT_EQ(PendingDialogSteps(), 0u);
  EXPECT_EQ(home.rec.Errors(), "Invalid password!");
  r = ReadRec(diary);
  EXPECT_FALSE(r.dwAttributes & ATTR_ENCRYPTED);
  EXPECT_STREQ(r.szPasswordHash, L"");
  EXPECT_EQ(RecBody(diary), "dear diary");
  EXPECT_FALSE(FindItem(&MainList, diary)->dwAttributes & ATTR_ENCRYPTED);
  EXPECT_EQ(PreviewText(), "dear diary");

  // Folders are refused before any question.
  home.rec.Clear();
  FillItemsList(kRootFolderID);
  SelectRows({f});
  Command(IDM_ATTR_SECURITY);
  EXPECT_EQ(home.rec.Errors(), "Cannot encrypt folders!");
  EXPECT_EQ(Problems(), "");
  ForgetRememberedPassword();
}

TEST_F(TreeGui, VisitsAreRecordedAndTheLastPlaceComesBack) {
  uint32_t a = PutFolder(kRootFolderID, "A");
  uint32_t b = PutFolder(a, "B");
  uint32_t n = PutNote(b, "n");
  FillItemsList(a);   // a folder with children: a visit
  SelectRows({b});    // a selected row: a visit
  FillItemsList(b);
  SelectRows({n});
  FillItemsList(kRootFolderID);
  SelectRows({a});
  std::map<uint32_t, ItemSummary> byId;
  for (const ItemSummary &e : History.Entries) byId[e.dwID] = e;
  ASSERT_TRUE(byId.count(a) && byId.count(b) && byId.count(n));
  EXPECT_EQ(byId[n].dwAttributes, (uint32_t)HISTORY_SELECTED);
  EXPECT_EQ(byId[a].dwPosition, (int32_t)History.Entries.size() - 1);  // the latest
  // An empty folder opened is no visit.
  uint32_t empty = PutFolder(kRootFolderID, "Empty");
  size_t before = History.Entries.size();
  FillItemsList(empty);
  EXPECT_EQ(History.Entries.size(), before);

  // At exit the history is saved; the next start opens the parent of the
  // latest folder with that folder selected.
  FillItemsList(a);
  SelectRows({b});
  ASSERT_EQ(StopMainWindow(), 0);
  EXPECT_TRUE(PathExists(FileLocations.szHistoryFile.c_str()));
  ASSERT_TRUE(StartMainWindow());
  EXPECT_EQ(Tree.dwCurFolder, a);
  EXPECT_EQ(MainList.dwCurID, b);
  EXPECT_EQ(GetFocus(), MainList.hList);
}

// ---------------------------------------------------------------------------
// Folders that went away

// Everything below folder (not counting it), outermost first.
Ids Below(uint32_t folder) {
  Ids out;
  for (uint32_t id : ChildrenByPosition(folder)) {
    out.push_back(id);
    Ids inner = Below(id);
    out.insert(out.end(), inner.begin(), inner.end());
  }
  return out;
}

// The desktop companion deletes a folder with its contents through the
// service provider: the program processes the request on its open database
// and is told nothing else.
void DeleteByDesktop(HWND main, uint32_t folder) {
  SyncRequestHeader req = {kSyncRequestMagic, SYNC_CMD_DELETE, 0.0};
  std::string file((const char *)&req, sizeof req);
  Ids doomed = Below(folder);
  doomed.insert(doomed.begin(), folder);
  for (uint32_t id : doomed) {
    ShortInfoRec r = {0, id, 0xFFFF, 0, 0, 0};
    file.append((const char *)&r, sizeof r);
  }
  ASSERT_TRUE(WriteAll(FileLocations.szSyncDataFile, file));
  RegistrySetDword(REG_KEY_VELMORIN, REG_SYNC_PROC, SYNCPROC_REQUEST);
  SendMessageW(main, WM_APP_SYNCFILE, 0, 0);
  for (uint32_t id : doomed) ASSERT_FALSE(RecExists(id)) << id;
}

// Another program on the same files (as vrdb rm --purge, or the
// remote-access library) deletes a folder with its contents through its own
// NoteDatabase, then asks the running program to reopen the files, as the
// library does when it is done.
void DeleteInAnotherProcess(HWND main, const ProgramHome &home, uint32_t folder, bool tell = true) {
  StoreHost saved = g_StoreHost;
  WideString current = CurrentDbFolder;
  g_StoreHost.bWriteRegistry = false;
  g_StoreHost.bShowProgress = false;
  {
    NoteDatabase other;
    ASSERT_TRUE(OpenDatabase(&other, home.Home().c_str(), false));
    ItemRecord rec;
    ASSERT_TRUE(LookUpItem(&other, folder, &rec));
    uint32_t refused = 0;
    EXPECT_TRUE(DeleteItems(&other, {ClipEntry{folder, 0, rec.dwParentID, 0, rec.bFolder, 0}}, &refused));
    CloseDatabase(&other);
  }
  g_StoreHost = saved;
  CurrentDbFolder = current;
  if (tell) SendMessageW(main, WM_APP_SYNC, 0, 0);
}

// The loaded item was a folder that another program deleted: after the
// reopen nothing is loaded, Enter opens nothing and a new note goes into a
// folder that exists.
TEST_F(TreeGui, AFolderAnotherProgramDeletedIsNotEntered) {
  uint32_t a = PutFolder(kRootFolderID, "A");
  uint32_t b = PutFolder(a, "B");
  uint32_t inside = PutNote(b, "inside");
  uint32_t n = PutNote(a, "n");
  FillItemsList(a);
  SelectRows({b});
  ASSERT_EQ(CurNoteInfo.dwID, b);
  DeleteInAnotherProcess(main, home, b);
  EXPECT_FALSE(RecExists(b));
  EXPECT_FALSE(RecExists(inside));
  EXPECT_EQ(Tree.dwCurFolder, a);
  EXPECT_EQ(RowIds(), Ids{n});
  EXPECT_EQ(MainList.dwCurID, 0u);
  EXPECT_EQ(CurNoteInfo.dwID, 0u);
  EXPECT_EQ(PreviewText(), "");
  ListMenuState menu;
  ListRows rows;
  GetListRows(&MainList, &rows);
  ComputeListMenuState(&Tree, rows, ItemClip, MainList.iSortKind, CurNoteInfo, &menu);
  EXPECT_FALSE(menu.bEnterEnabled);
  Command(IDM_ENTER);
  EXPECT_EQ(Tree.dwCurFolder, a);

  ScriptDialogs({[](HWND dlg) { SendMessageW(dlg, WM_COMMAND, IDC_ED_CLOSE, 0); }});
  Command(IDC_NEW_NOTE);
  EXPECT_EQ(PendingDialogSteps(), 0u);
  ASSERT_EQ(RowIds().size(), 2u);
  EXPECT_EQ(ReadRec(MainList.dwCurID).dwParentID, a);
  EXPECT_TRUE(home.rec.errors.empty()) << home.rec.Errors();
  EXPECT_EQ(Problems(), "");
}

// A folder the list still shows was deleted by the desktop companion: every
// way of opening it or acting in it says so, shows the nearest folder that
// exists and writes nothing (the files stay sound: no item under a missing
// folder), before any dialog of the command.
TEST_F(TreeGui, AFolderTheDesktopDeletedIsNeitherOpenedNorWrittenInto) {
  enum Step {
    ENTER, ACTIVATE, PATH_BOX, UP, NEW_NOTE, NEW_FOLDER, CLIP_NOTE, PASTE_COPY, PASTE_CUT, MOVE_BELOW, DELETE_ITEMS, RED_FLAG
  };
  const struct {
    Step step;
    char current;   // the folder shown when it goes away: 'B' or 'C' (Root > A > B > C)
    char gone;      // the folder the desktop deletes
    char shown;     // the folder shown afterwards
    const char *message;
  } cases[] = {
      {ENTER, 'B', 'C', 'B', "Folder 'C' no longer exists!"},        // the loaded folder
      {ACTIVATE, 'B', 'C', 'B', "Folder 'C' no longer exists!"},     // a double tap on its row
      {PATH_BOX, 'C', 'B', 'A', "Folder 'B' no longer exists!"},     // an entry of the path box
      {UP, 'C', 'B', 'A', "Folder 'B' no longer exists!"},           // the parent, gone with the current one
      {NEW_NOTE, 'B', 'B', 'A', "Folder 'B' no longer exists!"},
      {NEW_FOLDER, 'B', 'B', 'A', "Folder 'B' no longer exists!"},
      {CLIP_NOTE, 'B', 'B', 'A', "Folder 'B' no longer exists!"},
      {PASTE_COPY, 'B', 'B', 'A', "Folder 'B' no longer exists!"},
      {PASTE_CUT, 'B', 'B', 'A', "Folder 'B' no longer exists!"},
      {MOVE_BELOW, 'B', 'B', 'A', "Folder 'B' no longer exists!"},
      {DELETE_ITEMS, 'B', 'B', 'A', "Folder 'B' no longer exists!"},  // before the delete dialog
      {RED_FLAG, 'B', 'B', 'A', "Folder 'B' no longer exists!"},
  };
  ASSERT_TRUE(OpenClipboard(main));
  EmptyClipboard();
  const wchar_t text[] = L"from the clipboard";
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, sizeof text);
  memcpy(GlobalLock(mem), text, sizeof text);
  GlobalUnlock(mem);
  SetClipboardData(CF_UNICODETEXT, mem);
  CloseClipboard();
  uint32_t other = PutFolder(kRootFolderID, "Other");
  uint32_t source = PutNote(other, "source");
  for (const auto &c : cases) {
    static const char *const kStepNames[] = {"Enter", "activation", "path box", "Up", "new note", "new folder",
                                             "note from the clipboard", "paste after Copy", "paste after Cut",
                                             "Below selected", "Delete", "Red Flag"};
    SCOPED_TRACE(kStepNames[c.step]);
    std::map<char, uint32_t> f;
    f['A'] = PutFolder(kRootFolderID, "A");
    f['B'] = PutFolder(f['A'], "B");
    f['C'] = PutFolder(f['B'], "C");
    uint32_t x = PutNote(f['B'], "x");
    uint32_t y = PutNote(f['B'], "y");
    if (c.step == PASTE_COPY || c.step == PASTE_CUT) {
      FillItemsList(other);
      SelectRows({source});
      Command(c.step == PASTE_CUT ? IDM_CUT : IDM_COPY);
    }
    FillItemsList(f[c.current]);
    if (c.step == ENTER || c.step == ACTIVATE) SelectRows({f['C']});  // a tap before the double tap
    if (c.step == MOVE_BELOW) {
      SelectRows({x});
      Command(IDM_CUT);
    }
    if (c.step == MOVE_BELOW || c.step == DELETE_ITEMS || c.step == RED_FLAG) SelectRows({y});
    // Another program deletes the folder and says nothing: the program
    // sees it at its next look at the files.
    DeleteInAnotherProcess(main, home, f[c.gone], false);
    RefreshIfChanged(&WorkDb);
    const uint32_t records = WorkDb.dwRecNum;
    home.rec.Clear();
    ScriptDialogs({[](HWND dlg) {
      ADD_FAILURE() << "a dialog opened";
      EndDialog(dlg, IDCANCEL);
    }});
    switch (c.step) {
      case ENTER: Command(IDM_ENTER); break;
      case ACTIVATE: {
        Ids rowIds = RowIds();
        int row = (int)(std::find(rowIds.begin(), rowIds.end(), f['C']) - rowIds.begin());
        ASSERT_LT(row, (int)rowIds.size());
        Activate(row);
        break;
      }
      case PATH_BOX:
        SendMessageW(MainWnd.hFolderPath, CB_SETCURSEL, 2, 0);  // Root Folder, A, B, C
        Command(IDC_FOLDER_PATH, CBN_SELCHANGE, MainWnd.hFolderPath);
        break;
      case UP: Command(IDC_TB_UP); break;
      case NEW_NOTE: Command(IDC_NEW_NOTE); break;
      case NEW_FOLDER: Command(IDC_NEW_FOLDER); break;
      case CLIP_NOTE: Command(IDC_NEW_NOTE_CLIPBOARD); break;
      case PASTE_COPY:
      case PASTE_CUT: Command(IDM_PASTE); break;
      case MOVE_BELOW: Command(IDM_MOVE_BELOW); break;
      case DELETE_ITEMS: Command(IDM_DELETE); break;
      case RED_FLAG: Command(IDM_ATTR_RED_FLAG); break;
    }
    EXPECT_EQ(PendingDialogSteps(), 1u);
    ClearDialogScript();
    EXPECT_EQ(home.rec.Errors(), c.message);
    EXPECT_EQ(Tree.dwCurFolder, f[c.shown]);
    EXPECT_EQ(PathBoxSelection(), std::string(1, c.shown));
    EXPECT_EQ(RowIds(), ChildrenByPosition(f[c.shown]));
    EXPECT_EQ(WorkDb.dwRecNum, records);
    EXPECT_EQ(ReadRec(source).dwParentID, other);
    EXPECT_EQ(Problems(), "");
    ItemClip.Items.clear();
    ItemClip.bCut = false;
    if (RecExists(f['A'])) DeleteByDesktop(main, f['A']);
  }
}

// ---------------------------------------------------------------------------
// Refusals

TEST_F(TreeGui, RefusalsShowTheirTextsAndTheRefusedItem) {
  uint32_t f = PutFolder(kRootFolderID, "F");
  uint32_t sub = PutFolder(f, "Sub");
  uint32_t note = PutNote(f, "Note");
  uint32_t keep = PutNote(f, "Keep", "x", ATTR_ANCHOR);

  // Nothing on the clipboard.
  FillItemsList(f);
  Command(IDM_PASTE);
  EXPECT_EQ(home.rec.Errors(), "No notes to paste!");

  // Cut and paste into the same folder.
  home.rec.Clear();
  SelectRows({note});
  Command(IDM_CUT);
  Command(IDM_PASTE);
  EXPECT_EQ(home.rec.Errors(), "Cannot cut and paste notes to the same folder!");

  // A folder into its own sub-folder: its folder opens with it selected.
  home.rec.Clear();
  FillItemsList(kRootFolderID);
  SelectRows({f});
  Command(IDM_CUT);
  FillItemsList(sub);
  Command(IDM_PASTE);
  EXPECT_EQ(home.rec.Errors(), "Folder 'F' cannot be moved to itself!");
  EXPECT_EQ(Tree.dwCurFolder, kRootFolderID);
  EXPECT_EQ(SelectedIds(), Ids{f});
  EXPECT_EQ(ReadRec(f).dwParentID, kRootFolderID);

  // An anchored note into the basket: the question; No cancels it all and
  // leaves the anchored note selected.
  home.rec.Clear();
  FillItemsList(f);
  SelectRows({note, keep});
  ScriptDelete(true);
  home.rec.answers = {kAnswerNo};
  Command(IDM_DELETE);
  ASSERT_EQ(home.rec.questions.size(), 1u);
  EXPECT_EQ(home.rec.questions[0].text, "Move anchored item 'Keep'?");
  EXPECT_TRUE(RecExists(note));
  EXPECT_EQ(ReadRec(note).dwParentID, f);
  EXPECT_EQ(SelectedIds(), Ids{keep});
  // Deleting it for good is refused outright.
  home.rec.Clear();
  SelectRows({keep});
  ScriptDelete(false);
  Command(IDM_DELETE);
  ASSERT_EQ(home.rec.questions.size(), 1u);
  EXPECT_EQ(home.rec.questions[0].text, "Item 'Keep' is anchored and cannot be deleted!");
  EXPECT_EQ(SelectedIds(), Ids{keep});
  EXPECT_TRUE(RecExists(keep));

  // The basket can be neither deleted nor moved.
  FillItemsList(kRootFolderID);
  for (bool toBasket : {false, true}) {
    home.rec.Clear();
    SelectRows({kBasketID});
    ScriptDelete(toBasket);
    Command(IDM_DELETE);
    ASSERT_EQ(home.rec.questions.size(), 1u);
    EXPECT_EQ(home.rec.questions[0].text,
              toBasket ? "Folder 'Basket' cannot be moved!" : "Folder 'Basket' cannot be deleted!");
    EXPECT_EQ(SelectedIds(), Ids{kBasketID});
  }
  // Cancel in the delete dialog changes nothing.
  home.rec.Clear();
  FillItemsList(f);
  SelectRows({note});
  ScriptDelete(true, false);
  Command(IDM_DELETE);
  EXPECT_TRUE(RecExists(note));
  EXPECT_EQ(SelectedIds(), Ids{note});
  EXPECT_EQ(Problems(), "");
}

TEST_F(TreeGui, DeleteDialogIsCentredOnTheMainWindow) {
  uint32_t n = PutNote(kRootFolderID, "n");
  FillItemsList(kRootFolderID);
  SelectRows({n});
  RECT dlgRect = {};
  std::wstring text, check;
  bool checked = true;
  ScriptDialogs({[&](HWND dlg) {
    GetWindowRect(dlg, &dlgRect);
    text = ControlText(GetDlgItem(dlg, IDC_DELETE_PROMPT));
    check = ControlText(GetDlgItem(dlg, IDC_DELETE_TO_BASKET));
    checked = IsDlgButtonChecked(dlg, IDC_DELETE_TO_BASKET) == BST_CHECKED;
    wchar_t caption[64];
    GetWindowTextW(dlg, caption, 64);
    EXPECT_STREQ(caption, L"Deleting");
    SendMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
  }});
  Command(IDM_DELETE);
  EXPECT_EQ(text, L"Delete selected item(s) ?");
  EXPECT_EQ(check, L"Move to Basket");
  EXPECT_FALSE(checked);
  RECT m;
  GetWindowRect(main, &m);
  EXPECT_NEAR((dlgRect.left + dlgRect.right) / 2, (m.left + m.right) / 2, 1);
  EXPECT_NEAR((dlgRect.top + dlgRect.bottom) / 2, (m.top + m.bottom) / 2, 1);
}

// ---------------------------------------------------------------------------
// Reorder and flags

TEST_F(TreeGui, AboveAndBelowSelected) {
  uint32_t f = PutFolder(kRootFolderID, "F");
  Ids ids;
  for (const char *t : {"a", "b", "c", "d", "e"}) ids.push_back(PutNote(f, t));
  FillItemsList(f);
  // Cut d and e, then "Above selected" on b.
  SelectRows({ids[3], ids[4]});
  Command(IDM_CUT);
  SelectRows({ids[1]});
  Command(IDM_MOVE_ABOVE);
  EXPECT_EQ(RowTitles(), (Strings{"a", "d", "e", "b", "c"})) << home.rec.Errors();
  EXPECT_EQ(Titles(ChildrenByPosition(f)), (Strings{"a", "d", "e", "b", "c"}));
  EXPECT_EQ(ReadRec(ids[4]).dwPosition, 200u);
  EXPECT_EQ(SelectedIds(), Ids{ids[4]});  // the last cut item
  for (uint32_t id : ids) EXPECT_EQ(State(id), kChanged) << RecTitle(id);
  EXPECT_EQ(State(f), kChildren);
  EXPECT_FALSE(ItemClip.bCut);
  // Cut a, "Below selected" on c (now the last row).
  SelectRows({ids[0]});
  Command(IDM_CUT);
  SelectRows({ids[2]});
  Command(IDM_MOVE_BELOW);
  EXPECT_EQ(RowTitles(), (Strings{"d", "e", "b", "c", "a"}));
  EXPECT_EQ(ReadRec(ids[0]).dwPosition, 400u);
  // At the top: the cut item goes first.
  SelectRows({ids[1]});
  Command(IDM_CUT);
  SelectRows({ids[3]});
  Command(IDM_MOVE_ABOVE);
  EXPECT_EQ(RowTitles(), (Strings{"b", "d", "e", "c", "a"}));
  EXPECT_EQ(ReadRec(ids[1]).dwPosition, 0u);
  // Without cut items there is nothing to move.
  home.rec.Clear();
  ItemClip.Items.clear();
  Command(IDM_MOVE_BELOW);
  EXPECT_EQ(home.rec.Errors(), "No notes to move!");
  EXPECT_EQ(Problems(), "");
}

TEST_F(TreeGui, FlagsOnAMixedSelection) {
  uint32_t f = PutFolder(kRootFolderID, "F");
  uint32_t a = PutNote(f, "a"), b = PutNote(f, "b", "x", ATTR_RED), c = PutNote(f, "c");
  FillItemsList(f);
  SelectRows({a, b, c});
  Command(IDM_ATTR_RED_FLAG);
  for (uint32_t id : {a, b, c}) {
    EXPECT_TRUE(ReadRec(id).dwAttributes & ATTR_RED) << RecTitle(id);
    EXPECT_TRUE(FindItem(&MainList, id)->dwAttributes & ATTR_RED);
    EXPECT_EQ(State(id), kChanged);
  }
  EXPECT_EQ(State(f), kChildren);
  Command(IDM_ATTR_RED_FLAG);
  for (uint32_t id : {a, b, c}) EXPECT_FALSE(ReadRec(id).dwAttributes & ATTR_RED) << RecTitle(id);
  // One item: the focused one toggles; the others of the table too.
  SelectRows({b});
  for (UINT cmd : {IDM_ATTR_ANCHOR, IDM_ATTR_YELLOW_FLAG, IDM_ATTR_GREEN_FLAG}) Command(cmd);
  EXPECT_EQ(ReadRec(b).dwAttributes, (uint32_t)(ATTR_ANCHOR | ATTR_YELLOW | ATTR_GREEN));
  EXPECT_EQ(CurNoteInfo.dwAttributes, (uint32_t)(ATTR_ANCHOR | ATTR_YELLOW | ATTR_GREEN));
  EXPECT_TRUE(home.rec.errors.empty()) << home.rec.Errors();
  // Security and Event work on one item only: refused for several, and
  // nothing is written.
  ItemRecord before = ReadRec(a);
  SelectRows({a, c});
  for (UINT cmd : {IDM_ATTR_SECURITY, IDM_ATTR_EVENT}) {
    home.rec.Clear();
    Command(cmd);
    EXPECT_EQ(home.rec.Errors(), "Please select only one note in the list!") << cmd;
  }
  EXPECT_EQ(ReadRec(a).dwAttributes, before.dwAttributes);
  EXPECT_EQ(ReadRec(a).wSyncState, before.wSyncState);
}

// ---------------------------------------------------------------------------
// The context menu

TEST_F(TreeGui, TapAndHoldOpensTheContextMenuWithItsStates) {
  uint32_t f = PutFolder(kRootFolderID, "F");
  uint32_t a = PutNote(f, "a", "x", ATTR_RED | ATTR_GREEN), b = PutNote(f, "b", "x", ATTR_RED);
  FillItemsList(f);
  SelectRows({a, b});
  auto state = [](UINT id) { return GetMenuState(MainWnd.hListMenu, id, MF_BYCOMMAND); };
  UINT red = 0, green = 0, paste = 0, above = 0, enter = 0;
  ScriptMenus({[&](HWND) {
    red = state(IDM_ATTR_RED_FLAG);
    green = state(IDM_ATTR_GREEN_FLAG);
    paste = state(IDM_PASTE);
    above = state(IDM_MOVE_ABOVE);
    enter = state(IDM_ENTER);
    EndMenu();
  }});
  MainWnd.bPowerOffPending = true;
  TapAndHoldRow(0);
  EXPECT_EQ(PendingMenuSteps(), 0u);
  EXPECT_FALSE(MainWnd.bPowerOffPending);  // the user is here
  EXPECT_EQ(GetFocus(), MainList.hList);
  EXPECT_TRUE(red & MF_CHECKED);
  EXPECT_FALSE(green & MF_CHECKED);  // only one of the two has it
  EXPECT_TRUE(paste & MF_GRAYED);
  EXPECT_TRUE(above & MF_GRAYED);
  EXPECT_TRUE(enter & MF_GRAYED);  // the loaded item is a note

  // Cut items of this folder while sorted by position: moving is offered.
  Command(IDM_CUT);
  ScriptMenus({[&](HWND) {
    paste = state(IDM_PASTE);
    above = state(IDM_MOVE_ABOVE);
    EndMenu();
  }});
  TapAndHoldRow(1);
  EXPECT_FALSE(paste & MF_GRAYED);
  EXPECT_FALSE(above & MF_GRAYED);
  // Sorted by title it is not.
  TapHeader(1);
  ScriptMenus({[&](HWND) {
    above = state(IDM_MOVE_ABOVE);
    EndMenu();
  }});
  TapAndHoldRow(0);
  EXPECT_TRUE(above & MF_GRAYED);
  // A folder loaded: Enter is offered. On the desktop the right button is
  // the gesture.
  FillItemsList(kRootFolderID);
  SelectRows({f});
  ScriptMenus({[&](HWND) {
    enter = state(IDM_ENTER);
    EndMenu();
  }});
  NMITEMACTIVATE rclick = {};
  rclick.hdr.hwndFrom = MainList.hList;
  rclick.hdr.idFrom = IDC_ITEM_LIST;
  rclick.hdr.code = (UINT)NM_RCLICK;
  rclick.iItem = 0;
  SendMessageW(main, WM_NOTIFY, IDC_ITEM_LIST, (LPARAM)&rclick);
  EXPECT_EQ(PendingMenuSteps(), 0u);
  EXPECT_FALSE(enter & MF_GRAYED);
}

TEST_F(TreeGui, TheEnterKeyOpensAFolder) {
  uint32_t f = PutFolder(kRootFolderID, "F");
  PutNote(f, "inside");
  FillItemsList(kRootFolderID);
  SelectRows({f});
  SetFocus(MainList.hList);
  SendMessageW(MainList.hList, WM_KEYDOWN, VK_RETURN, 1);
  EXPECT_EQ(Tree.dwCurFolder, f);
  EXPECT_EQ(RowTitles(), Strings{"inside"});
}

// ---------------------------------------------------------------------------
// Sorting, columns and drawing

TEST_F(TreeGui, SortingByEachHeaderTwice) {
  uint32_t f = PutFolder(kRootFolderID, "F");
  struct {
    const char *title;
    bool folder;
    uint32_t attrs, icon;
    double modified;
  } items[] = {{"delta", false, ATTR_RED, 0, 46003}, {"Bravo", true, 0, 1, 46001},
               {"alpha", false, 0, 5, 46005},        {"charlie", true, ATTR_ANCHOR, 7, 46000},
               {"echo", false, ATTR_GREEN, 2, 46002}};
  for (auto &s : items) {
    TestItem t;
    t.parent = f;
    t.folder = s.folder;
    t.title = s.title;
    t.attrs = s.attrs;
    t.icon = s.icon;
    t.modified = s.modified;
    PutItem(t);
  }
  FillItemsList(f);
  EXPECT_EQ(RowTitles(), (Strings{"delta", "Bravo", "alpha", "charlie", "echo"}));  // by position
  SelectRows({RowIds()[2]});  // alpha stays the current item through the sorts
  uint32_t alpha = MainList.dwCurID;
  struct Case {
    int column;
    int kind;
    bool descending;
    Strings rows;
  } cases[] = {
      {1, LIST_KIND_TITLE, false, {"Bravo", "charlie", "alpha", "delta", "echo"}},
      {1, LIST_KIND_TITLE, true, {"charlie", "Bravo", "echo", "delta", "alpha"}},
      {3, LIST_KIND_DATE, false, {"charlie", "Bravo", "echo", "delta", "alpha"}},
      {3, LIST_KIND_DATE, true, {"Bravo", "charlie", "alpha", "delta", "echo"}},
      {2, LIST_KIND_ATTRIBUTES, false, {"Bravo", "charlie", "alpha", "echo", "delta"}},
      {2, LIST_KIND_ATTRIBUTES, true, {"charlie", "Bravo", "delta", "echo", "alpha"}},
      {0, LIST_KIND_ICON, false, {"Bravo", "charlie", "delta", "echo", "alpha"}},
      {0, LIST_KIND_ICON, true, {"charlie", "Bravo", "alpha", "echo", "delta"}},
      {4, LIST_KIND_POSITION, false, {"delta", "Bravo", "alpha", "charlie", "echo"}},
      {4, LIST_KIND_POSITION, false, {"delta", "Bravo", "alpha", "charlie", "echo"}},
  };
  for (const Case &c : cases) {
    TapHeader(c.column);
    EXPECT_EQ(MainList.iSortKind, c.kind) << c.column;
    EXPECT_EQ(MainList.bDescending, c.descending) << c.column;
    EXPECT_EQ(RowTitles(), c.rows) << c.column << (c.descending ? " descending" : " ascending");
    EXPECT_EQ(SelectedIds(), Ids{alpha});
    int row = -1;
    FindRow(&MainList, alpha, &row);
    EXPECT_EQ(ListView_GetNextItem(MainList.hList, -1, LVNI_FOCUSED), row);
  }
}

TEST_F(TreeGui, ColumnWidthsInBothOrientations) {
  for (int i = 0; i < 30; i++) PutNote(kRootFolderID, "note " + std::to_string(i));  // a scroll bar
  FillItemsList(kRootFolderID);
  int sb = GetSystemMetrics(SM_CXVSCROLL);
  for (bool landscape : {false, true}) {
    SetDeviceOrientation(landscape);
    Pump(50);
    SIZE screen = WindowSize(main);
    EXPECT_EQ(screen.cx, landscape ? 320 : 240);
    SIZE client = ClientSize(main);
    int widths[5];
    for (int k = 0; k < 5; k++) widths[k] = ListView_GetColumnWidth(MainList.hList, k);
    int date = landscape ? 75 : 41;
    EXPECT_EQ(widths[0], 22);
    EXPECT_EQ(widths[1], client.cx - 15 - (sb - 13) - 71 - date);
    EXPECT_EQ(widths[2], 27);
    EXPECT_EQ(widths[3], date);
    EXPECT_EQ(widths[4], 22);
    // They fit beside the scroll bar: no horizontal scrolling.
    RECT lc;
    GetClientRect(MainList.hList, &lc);
    EXPECT_LE(widths[0] + widths[1] + widths[2] + widths[3] + widths[4], lc.right);
    EXPECT_FALSE(GetWindowLongW(MainList.hList, GWL_STYLE) & WS_HSCROLL);
    // The header rectangles are read back.
    EXPECT_EQ(MainList.Columns[3].left, widths[0] + widths[1] + widths[2]);
    EXPECT_EQ(MainList.iListWidth, client.cx);
  }
  SetDeviceOrientation(false);
  // A width dragged out of the limits goes back to them.
  ListView_SetColumnWidth(MainList.hList, 0, 60);
  EXPECT_EQ(ListView_GetColumnWidth(MainList.hList, 0), 22);
  ListView_SetColumnWidth(MainList.hList, 1, 5);
  EXPECT_EQ(ListView_GetColumnWidth(MainList.hList, 1), 22);
  ListView_SetColumnWidth(MainList.hList, 1, 90);
  EXPECT_EQ(ListView_GetColumnWidth(MainList.hList, 1), 90);
  EXPECT_EQ(MainList.Columns[1].width, 90);
}

TEST_F(TreeGui, RowsDrawColoursStylesAndSprites) {
  TestItem t;
  t.parent = kRootFolderID;
  t.title = "Red";
  t.attrs = ATTR_RED | ATTR_EVENT | ATTR_REMINDER;
  t.titleFont = 1u << 16 | 0xF800;  // bold red
  uint32_t id = PutItem(t);
  FillItemsList(kRootFolderID);
  int row = -1;
  OrderNode *node = FindRow(&MainList, id, &row);
  ASSERT_TRUE(node);
  Canvas24 c;
  ASSERT_TRUE(CreateCanvas(&c, 240, kListRowHeight));
  DRAWITEMSTRUCT dis = {};
  dis.CtlType = ODT_LISTVIEW;
  dis.hwndItem = MainList.hList;
  dis.itemID = row;
  dis.hDC = c.hDC;
  dis.rcItem = {0, 0, 240, kListRowHeight};
  dis.itemData = (ULONG_PTR)node;
  ASSERT_TRUE(ItemListDrawItem(&MainList, &dis));
  GdiFlush();
  const ListColumn &title = MainList.Columns[1], &attr = MainList.Columns[2];
  // The title in its 5-6-5 colour.
  int red = 0;
  for (int x = title.left; x < title.right; x++)
    for (int y = 0; y < kListRowHeight; y++) {
      COLORREF p = CanvasPixel(&c, x, y);
      red += GetRValue(p) > 200 && GetGValue(p) < 80 && GetBValue(p) < 80;  // smoothed edges count too
    }
  EXPECT_GT(red, 10);
  // The red flag's sprite at left + 5, then the event-with-reminder sprite
  // 14 pixels on, both drawn through their masks (clipped to the column).
  struct Sprite {
    int row, at;
  } sprites[] = {{ATTR_ROW_RED, attr.left + 5}, {ATTR_ROW_REMINDER, attr.left + 5 + 14}};
  int y0 = (kListRowHeight - 16) / 2;
  for (const Sprite &s : sprites) {
    const AttributeRow &r = AttributeTable[s.row];
    for (int dx = 0; dx <= r.iSpriteTo - r.iSpriteFrom && s.at + dx < attr.right; dx++)
      for (int y = 0; y < 16; y++) {
        bool opaque = CanvasPixel(&AttributeStrip, r.iSpriteFrom + dx, 16 + y) == RGB(0, 0, 0);
        COLORREF want = opaque ? CanvasPixel(&AttributeStrip, r.iSpriteFrom + dx, y) : RGB(255, 255, 255);
        ASSERT_EQ(CanvasPixel(&c, s.at + dx, y0 + y), want) << "sprite " << s.row << " at " << dx << "," << y;
      }
  }
  FreeCanvas(&c);
}

// The machinery the search, calendar, reminders and history dialogs use:
// a list of their own in a window of their own, here the history's form
// (icon, title and a filler position column, latest visit first).
ItemList OtherList;

LRESULT CALLBACK OtherHostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_MEASUREITEM:
      ((MEASUREITEMSTRUCT *)lParam)->itemHeight = kListRowHeight;
      return TRUE;
    case WM_DRAWITEM:
      if (ItemListDrawItem(&OtherList, (const DRAWITEMSTRUCT *)lParam)) return TRUE;
      break;
    case WM_NOTIFY: {
      LRESULT result = 0;
      if (ItemListNotify(&OtherList, hwnd, (const NMHDR *)lParam, &result)) return result;
      break;
    }
    case WM_INITMENUPOPUP:
      ItemListInitMenu(&OtherList, (HMENU)wParam);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST_F(TreeGui, TheSameListServesTheOtherDialogs) {
  uint32_t a = PutFolder(kRootFolderID, "A");
  uint32_t b = PutFolder(a, "B");
  uint32_t n = PutNote(b, "deep");
  WNDCLASSW wc = {};
  wc.lpfnWndProc = OtherHostProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"OtherListHost";
  RegisterClassW(&wc);
  HWND host = CreateWindowExW(0, L"OtherListHost", L"History", WS_POPUP | WS_VISIBLE, 0, 0, 240, 200, main, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  ASSERT_TRUE(host);
  InitItemList(&OtherList);
  OtherList.bReversePositions = true;
  OtherList.iSortKind = LIST_KIND_POSITION;
  HWND list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDRAWFIXED, 0, 0,
                              240, 150, host, (HMENU)(INT_PTR)2077, GetModuleHandleW(nullptr), nullptr);
  static const ListColumnSpec kColumns[] = {
      {L"Icon", LIST_KIND_ICON}, {L"Title", LIST_KIND_TITLE}, {L"Z", LIST_KIND_POSITION}};
  ASSERT_TRUE(SetUpItemList(&OtherList, list, MainWnd.hOtherListMenu, kColumns, 3));
  EXPECT_EQ(OtherList.iControlID, 2077);
  EXPECT_EQ(OtherList.Columns[2].iGlyph, GLYPH_POSITION);
  int order = 0;
  for (uint32_t id : {a, n, b}) {
    ItemSummary *item = AddItem(&OtherList, false);
    ASSERT_TRUE(item);
    ItemSummary s;
    ASSERT_TRUE(ReadItemSummary(&WorkDb, id, &s));
    item->dwID = s.dwID;
    item->dwParentID = s.dwParentID;
    item->bFolder = s.bFolder;
    memcpy(item->szTitle, s.szTitle, sizeof s.szTitle);
    item->dwPosition = order++;  // the visit order
  }
  ASSERT_TRUE(InsertAllRows(&OtherList));
  Strings rows;
  for (int i = 0; i < 3; i++) {
    const ItemSummary *item = ItemAtRow(&OtherList, i);
    rows.push_back(WideToUtf8(item->szTitle, WideLen(item->szTitle)));
  }
  EXPECT_EQ(rows, (Strings{"B", "deep", "A"}));  // the latest visit first
  // Activation is the dialog's: answered, no folder opens in the main list.
  uint32_t shown = Tree.dwCurFolder;
  NMITEMACTIVATE ia = {};
  ia.hdr.hwndFrom = list;
  ia.hdr.idFrom = 2077;
  ia.hdr.code = LVN_ITEMACTIVATE;
  EXPECT_EQ(SendMessageW(host, WM_NOTIFY, 2077, (LPARAM)&ia), TRUE);
  EXPECT_EQ(Tree.dwCurFolder, shown);
  // Selecting a row makes it current without touching the preview; the
  // path label shows where it is.
  std::string preview = PreviewText();
  SelectItem(&OtherList, n, true);
  EXPECT_EQ(OtherList.dwCurID, n);
  EXPECT_EQ(PreviewText(), preview);
  HWND label = CreateWindowExW(0, WC_STATICW, L"", WS_CHILD, 0, 160, 240, 20, host, nullptr, nullptr, nullptr);
  ShowItemPath(&OtherList, label);
  EXPECT_EQ(ControlText(label), L"\\A\\B");
  ASSERT_TRUE(FindRecord(&WorkDb, IDX_SLOTS, FindOp::ById, n) == n && DeleteRecord(&WorkDb, IDX_SLOTS, true));
  ShowItemPath(&OtherList, label);
  EXPECT_EQ(ControlText(label), L"Deleted");
  // "Jump" only with a current row.
  UINT jump = 0;
  ScriptMenus({[&](HWND) {
    jump = GetMenuState(MainWnd.hOtherListMenu, IDM_JUMP, MF_BYCOMMAND);
    EndMenu();
  }});
  NMRGINFO rg = {};
  rg.hdr = {list, 2077, GN_CONTEXTMENU};
  SendMessageW(host, WM_NOTIFY, 2077, (LPARAM)&rg);
  EXPECT_EQ(PendingMenuSteps(), 0u);
  EXPECT_FALSE(jump & MF_GRAYED);
  EmptyList(&OtherList);
  ScriptMenus({[&](HWND) {
    jump = GetMenuState(MainWnd.hOtherListMenu, IDM_JUMP, MF_BYCOMMAND);
    EndMenu();
  }});
  SendMessageW(host, WM_NOTIFY, 2077, (LPARAM)&rg);
  EXPECT_TRUE(jump & MF_GRAYED);
  DestroyWindow(host);
  ReleaseItemList(&OtherList);
}

// ---------------------------------------------------------------------------
// The panes

TEST_F(TreeGui, PanesAndTheSplitterEdgeRules) {
  SIZE client = ClientSize(main);
  int paneBottom = client.cy - 27;
  int paneHeight = paneBottom - 24 + 1;
  RECT split = ChildRect(Panes.hSplitter);
  EXPECT_EQ(split.top, 24 + paneHeight / 2);
  EXPECT_EQ(split.bottom - split.top, 7);
  RECT list = ChildRect(MainList.hList), preview = ChildRect(Panes.hPreview);
  EXPECT_EQ(list.top, 24);
  EXPECT_EQ(list.bottom, split.top + 1);
  EXPECT_EQ(preview.top, split.bottom);
  EXPECT_EQ(preview.bottom, paneBottom + 1);
  EXPECT_EQ(ChildRect(Panes.hPlaceholder).top, preview.top);
  EXPECT_EQ(GetDlgCtrlID(Panes.hPreview), IDC_PREVIEW);

  auto drag = [&](int dy) {
    SendMessageW(Panes.hSplitter, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 3));
    EXPECT_TRUE(PaneLayout.bDragging);
    SendMessageW(Panes.hSplitter, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(10, (WORD)(short)(3 + dy / 2)));
    SendMessageW(Panes.hSplitter, WM_LBUTTONUP, 0, MAKELPARAM(10, (WORD)(short)(3 + dy - dy / 2)));
    EXPECT_FALSE(PaneLayout.bDragging);
  };
  drag(-1000);  // to the very top: the list keeps 17 pixels
  EXPECT_EQ(ChildRect(MainList.hList).bottom - ChildRect(MainList.hList).top, 17);
  drag(2000);  // below the pane bottom: lifted to 16 pixels of preview
  EXPECT_EQ(ChildRect(Panes.hSplitter).top, paneBottom - 23);
  EXPECT_EQ(ChildRect(Panes.hPreview).bottom - ChildRect(Panes.hPreview).top, 17);
  drag(-40);
  int top = ChildRect(Panes.hSplitter).top;
  EXPECT_EQ(top, paneBottom - 23 - 40);
  // The ratio the drag left is kept through a rotation and back.
  SetDeviceOrientation(true);
  Pump(50);
  SetDeviceOrientation(false);
  Pump(50);
  EXPECT_EQ(ChildRect(Panes.hSplitter).top, top);
}

// ---------------------------------------------------------------------------
// Synchronisation and maintenance hooks

TEST_F(TreeGui, AReopenedDatabaseShowsTheSameFolderAndItem) {
  uint32_t a = PutFolder(kRootFolderID, "A");
  uint32_t n = PutNote(a, "n");
  FillItemsList(a);
  SelectRows({n});
  SendMessageW(main, WM_APP_SYNC, 0, 0);
  EXPECT_TRUE(IsDatabaseOpen(&WorkDb));
  EXPECT_EQ(Tree.dwCurFolder, a);
  EXPECT_EQ(MainList.dwCurID, n);
  EXPECT_EQ(SelectedIds(), Ids{n});
  // Optimize opens the root folder afterwards.
  home.rec.answers = {kAnswerYes};
  Command(IDM_DB_OPTIMIZE);
  EXPECT_EQ(Tree.dwCurFolder, kRootFolderID);
}

TEST_F(TreeGui, WithoutADatabaseTheListAndPreviewAreDisabled) {
  EXPECT_TRUE(IsWindowEnabled(MainList.hList));
  EnableDatabaseUi(false);
  EXPECT_FALSE(IsWindowEnabled(MainList.hList));
  EXPECT_FALSE(IsWindowEnabled(Panes.hPreview));
  EnableDatabaseUi(true);
  EXPECT_TRUE(IsWindowEnabled(Panes.hPreview));
}

}  // namespace
