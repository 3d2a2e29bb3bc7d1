// Reading a note's text for the text boxes and saving edited text: what
// reaches the record (body, title, time, partner states) and the folders
// above it, and what is refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "app/crypto/encrypted_note.h"
#include "app/editor/note_store.h"
#include "app/tree/tests/tree_fixture.h"
#include "store/checker.h"
#include "tests/support/dbops.h"

namespace {

class NoteStore : public TreeDb {
 protected:
  void SetUp() override {
    TreeDb::SetUp();
    ForgetRememberedPassword();
    ClearRecord(&info);
  }
  void TearDown() override {
    ForgetRememberedPassword();
    FreeRecordBody(&info);
    TreeDb::TearDown();
  }
  // Loads id as the editor does before a save.
  NoteLoad Load(uint32_t id, WideString *text = nullptr) {
    WideString scratch;
    uint32_t cur = id;
    return ReadNoteText(&db, &cur, &info, text ? text : &scratch);
  }
  bool Save(uint32_t id, const std::string &utf8) {
    WideString w = Utf8ToWide(utf8);
    return SaveNoteText(&tree, id, &info, w.c_str(), w.size(), &saved);
  }
  void SetState(uint32_t id, uint16_t state) { ASSERT_TRUE(SetItemState(&db, id, state)); }
  // An encrypted note whose body holds `plain` under `password`.
  uint32_t CryptNote(uint32_t parent, const std::string &plain, const char *password) {
    char *hex = nullptr;
    uint32_t len = 0;
    EXPECT_TRUE(EncryptNoteBody(password, plain.data(), plain.size(), &hex, &len));
    uint32_t id = Item(parent, false, "secret", std::string(hex, len - 1), ATTR_ENCRYPTED, kSync,
                       AppendPosition(&db, parent));
    free(hex);
    ItemRecord r;
    ClearRecord(&r);
    r.dwID = id;
    MakePasswordCheck(password, r.szPasswordHash);
    EXPECT_TRUE(WriteRecordInfo(&db, IDX_SLOTS, &r, MakeFieldMask({F_PASSWORD_HASH}), 0));
    return id;
  }
  void Remember(const char *password) {
    WideString w = Utf8ToWide(password);
    ASSERT_TRUE(ValidatePassword(PASSWORD_MODE_ENCRYPT, w.c_str(), w.c_str(), nullptr));
  }
  std::string Plain(uint32_t id, const char *password) {
    ItemRecord r;
    if (!LookUpItem(&db, id, &r, true)) return "<missing>";
    char *text = nullptr;
    uint32_t len = 0;
    std::string s = "<undecryptable>";
    if (DecryptNoteBody(password, r.pcNoteBuf, r.dwNoteLen, &text, &len)) s.assign(text, len - 1);
    FreeNoteText(text, len);
    FreeRecordBody(&r);
    return s;
  }

  ItemRecord info;
  NoteSaved saved;
};

// ---------------------------------------------------------------------------
// Reading

TEST_F(NoteStore, ReadGivesTheStoredTextAndTheWholeRecord) {
  uint32_t folder = Folder(kRootFolderID, "F");
  struct {
    const char *body;     // stored bytes (Windows-1252)
    const char *text;     // what the text box gets (UTF-8 here)
    size_t stored;        // how many bytes of body are stored, without the NUL
  } rows[] = {
      {"Shopping\r\nmilk", "Shopping\r\nmilk", 14},
      {"lone\nbreaks\rstay", "lone\nbreaks\rstay", 16},  // a plain note is shown as stored
      {"caf\xe9 \x80", "café €", 6},                    // the 8-bit code page
      {"cut\0hidden", "cut", 10},                        // the text ends at a NUL inside the body
      {"", "", 0},                                       // a body that is only its NUL
  };
  for (auto &r : rows) {
    SCOPED_TRACE(r.text);
    uint32_t id = Item(folder, false, "t", std::string(r.body, r.stored), ATTR_RED | ATTR_EVENT, kSync, 0);
    WideString text;
    EXPECT_EQ(Load(id, &text), NoteLoad::Plain);
    EXPECT_EQ(WideToUtf8(text), r.text);
    EXPECT_EQ(info.dwID, id);
    EXPECT_EQ(info.dwParentID, folder);
    EXPECT_EQ(info.dwAttributes, (uint32_t)(ATTR_RED | ATTR_EVENT));
    EXPECT_EQ(info.wSyncState, kSync);
    EXPECT_EQ(info.dwNoteLen, r.stored + 1);
    EXPECT_EQ(info.pcNoteBuf, nullptr);  // released
  }
  EXPECT_TRUE(rec.errors.empty()) << rec.Errors();
}

TEST_F(NoteStore, ReadFailuresAreReportedAndLeaveNoNoteLoaded) {
  uint32_t note = Note(kRootFolderID, "n", "text");
  ASSERT_EQ(Load(note), NoteLoad::Plain);  // something loaded before

  uint32_t cur = 0;
  WideString text = WSTR("old");
  EXPECT_EQ(ReadNoteText(&db, &cur, &info, &text), NoteLoad::NoSelection);
  EXPECT_EQ(info.dwID, 0u);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(rec.Errors(), "No note was selected!");

  rec.errors.clear();
  cur = 0xABC123;  // the list's current item vanished (a sync removed it)
  EXPECT_EQ(ReadNoteText(&db, &cur, &info, &text), NoteLoad::Missing);
  EXPECT_EQ(cur, 0u);
  EXPECT_EQ(info.dwID, 0u);
  EXPECT_EQ(rec.Errors(), "LoadNoteToEditor: cannot find MainList.dwCurID = ABC123");

  // A record without a body (dwNoteLen 0) is loaded, with its message.
  rec.errors.clear();
  ItemRecord r;
  ClearRecord(&r);
  r.dwID = 20000;
  r.dwParentID = kRootFolderID;
  FieldMask noBody = FieldMaskAll();
  noBody.abField[F_NOTE_BUF] = 0;
  ASSERT_TRUE(WriteRecordInfo(&db, IDX_SLOTS, &r, noBody, WRF_NEW));
  ASSERT_EQ(Rec(20000).dwNoteLen, 0u);
  uint32_t bare = 20000;
  cur = bare;
  EXPECT_EQ(ReadNoteText(&db, &cur, &info, &text), NoteLoad::Empty);
  EXPECT_EQ(info.dwID, bare);
  EXPECT_EQ(cur, bare);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(rec.Errors(), "!!! CurNoteInfo.dwNoteLen = 0");
}

TEST_F(NoteStore, EncryptedNoteKeepsItsStoredBodyForTheCaller) {
  uint32_t id = CryptNote(kRootFolderID, "plain words", "pw");
  WideString text;
  ASSERT_EQ(Load(id, &text), NoteLoad::Encrypted);
  EXPECT_TRUE(text.empty());  // nothing shown: not the hexadecimal text either
  ASSERT_NE(info.pcNoteBuf, nullptr);
  EXPECT_EQ(info.dwNoteLen, 2u * 11 + 1);
  EXPECT_TRUE(rec.errors.empty()) << rec.Errors();
}

// ---------------------------------------------------------------------------
// Saving

TEST_F(NoteStore, SaveWritesTextTitleTimeAndMarksTheNoteAndItsFolders) {
  std::vector<uint32_t> chain = Chain(kRootFolderID, 3);
  uint32_t sibling = Note(chain[1], "sibling");
  uint32_t note = Note(chain[2], "old title", "old text", ATTR_GREEN);
  ItemRecord before = Rec(note);
  Open(chain[2]);
  ASSERT_EQ(Load(note), NoteLoad::Plain);

  ClockSetFake(46400.25, 0);
  ASSERT_TRUE(Save(note, "  \r\n\r\nShopping list  \r\nmilk\r\nbread"));
  EXPECT_EQ(WideToUtf8(saved.szTitle), "Shopping list");
  EXPECT_EQ(saved.dtModified, 46400.25);

  ItemRecord after = Rec(note);
  EXPECT_EQ(Body(note), "  \r\n\r\nShopping list  \r\nmilk\r\nbread");
  EXPECT_EQ(after.dwNoteLen, 35u);
  EXPECT_EQ(Title(note), "Shopping list");
  EXPECT_EQ(after.dtModified, 46400.25);
  EXPECT_EQ(after.wSyncState, 0x0101);  // Sync became Changed for both partners
  EXPECT_EQ(info.wSyncState, 0x0101);   // and so in the loaded note
  // Nothing else of the note changed.
  EXPECT_EQ(after.dtCreated, before.dtCreated);
  EXPECT_EQ(after.dwAttributes, (uint32_t)ATTR_GREEN);
  EXPECT_EQ(after.dwPosition, before.dwPosition);
  EXPECT_EQ(after.dwParentID, chain[2]);
  // The folders of the path hold a change; others keep their state.
  for (uint32_t f : chain) EXPECT_EQ(State(f), kChildren) << f;
  EXPECT_EQ(State(sibling), kSync);
  EXPECT_EQ(Problems(), "");
  EXPECT_TRUE(rec.errors.empty()) << rec.Errors();
}

TEST_F(NoteStore, SaveMarksOnlyWhatWasInSync) {
  struct {
    uint16_t note, folder;            // before
    uint16_t noteAfter, folderAfter;  // after
  } rows[] = {
      {0x0202, 0x0202, 0x0101, 0x0303},  // both partners in Sync
      {0x0000, 0x0000, 0x0000, 0x0000},  // New stays New
      {0x0102, 0x0201, 0x0101, 0x0301},  // one partner changed already
      {0x0203, 0x0302, 0x0103, 0x0303},  // Children Changed is no Sync
  };
  for (auto &r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.note << " " << r.folder);
    uint32_t folder = Folder(kRootFolderID, "F");
    uint32_t note = Note(folder, "n");
    SetState(note, r.note);
    SetState(folder, r.folder);
    Open(folder);
    ASSERT_EQ(Load(note), NoteLoad::Plain);
    ASSERT_TRUE(Save(note, "x"));
    EXPECT_EQ(State(note), r.noteAfter);
    EXPECT_EQ(State(folder), r.folderAfter);
  }
}

TEST_F(NoteStore, TitlesAndBodiesOfEdgeTexts) {
  uint32_t note = Note(kRootFolderID, "n", std::string(600, 'z'));  // a body that needs three blocks
  struct {
    std::string text;
    std::string title;
  } rows[] = {
      {"", "???"},                                   // an empty editor: the NUL alone
      {"   \r\n\t\r\n  ", "???"},                    // blanks and breaks only
      {std::string(150, 'a'), std::string(100, 'a')},
      {"short", "short"},                            // the body shrinks into a smaller block
      {"café", "café"},
      {std::string(2000, 'q'), std::string(100, 'q')},  // and grows into a new one
  };
  for (auto &r : rows) {
    SCOPED_TRACE(r.title);
    ASSERT_EQ(Load(note), NoteLoad::Plain);
    ASSERT_TRUE(Save(note, r.text));
    EXPECT_EQ(Title(note), r.title);
    std::string stored = WideToCp1252(Utf8ToWide(r.text));
    EXPECT_EQ(Body(note), stored);
    EXPECT_EQ(Rec(note).dwNoteLen, stored.size() + 1);
    EXPECT_EQ(Problems(), "");
  }
}

TEST_F(NoteStore, SaveUsesTheRecordsOwnStateWhenAnotherNoteWasLoaded) {
  uint32_t other = Note(kRootFolderID, "other");
  SetState(other, 0x0000);
  uint32_t note = Note(kRootFolderID, "note");  // Sync
  ASSERT_EQ(Load(other), NoteLoad::Plain);      // the loaded note is not the one saved
  ASSERT_TRUE(Save(note, "new"));
  EXPECT_EQ(State(note), 0x0101);  // its own Sync state, marked; not other's New
  EXPECT_EQ(State(other), 0x0000);
  EXPECT_EQ(info.dwID, note);
}

TEST_F(NoteStore, RefusedSavesWriteNothing) {
  uint32_t note = Note(kRootFolderID, "note", "kept");
  ItemRecord before = Rec(note);

  EXPECT_FALSE(Save(0, "x"));
  EXPECT_EQ(rec.Errors(), "! DbP.dwCurID");

  rec.errors.clear();
  EXPECT_FALSE(Save(0xDEAD00, "x"));  // deleted meanwhile
  EXPECT_EQ(rec.Errors(), "Cannot save record!");

  EXPECT_EQ(Body(note), "kept");
  EXPECT_EQ(Rec(note).dtModified, before.dtModified);
  EXPECT_EQ(State(note), kSync);
}

TEST_F(NoteStore, EncryptedNoteIsSavedUnderItsPasswordOrNotAtAll) {
  uint32_t note = CryptNote(kRootFolderID, "old secret", "right");
  ItemRecord before = Rec(note);

  // No password known, or another one: the text is not stored at all.
  for (const char *known : {(const char *)nullptr, "wrong"}) {
    SCOPED_TRACE(known ? known : "none");
    ForgetRememberedPassword();
    if (known) Remember(known);
    rec.errors.clear();
    ASSERT_EQ(Load(note), NoteLoad::Encrypted);
    FreeRecordBody(&info);
    EXPECT_FALSE(Save(note, "new secret"));
    EXPECT_EQ(rec.Errors(), "Cannot save record!");
    EXPECT_EQ(Plain(note, "right"), "old secret");
    EXPECT_EQ(Rec(note).wSyncState, kSync);
    EXPECT_EQ(Rec(note).dtModified, before.dtModified);
  }

  ForgetRememberedPassword();
  Remember("right");
  rec.errors.clear();
  ASSERT_EQ(Load(note), NoteLoad::Encrypted);
  FreeRecordBody(&info);
  ASSERT_TRUE(Save(note, "new secret\r\nline"));
  EXPECT_TRUE(rec.errors.empty()) << rec.Errors();
  ItemRecord after = Rec(note);
  EXPECT_EQ(after.dwNoteLen, 2u * 16 + 1);  // hexadecimal text and its NUL
  EXPECT_EQ(Body(note).find("secret"), std::string::npos);
  EXPECT_EQ(Plain(note, "right"), "new secret\r\nline");
  EXPECT_EQ(Title(note), "new secret");
  EXPECT_EQ(after.dwAttributes, (uint32_t)ATTR_ENCRYPTED);
  EXPECT_TRUE(PasswordCheckEquals(after.szPasswordHash, before.szPasswordHash));
  EXPECT_EQ(after.wSyncState, 0x0101);
  EXPECT_EQ(Problems(), "");
}

// A write that fails on the disk is reported and the save fails: nothing is
// marked, neither the note as loaded nor its folders, so that the editor can
// keep the text and the list the stored title; a second try goes through.
TEST_F(NoteStore, FailedWriteIsReportedAndMarksNothing) {
  uint32_t folder = Folder(kRootFolderID, "F");
  uint32_t note = Note(folder, "note", "kept");
  ItemRecord before = Rec(note);
  Open(folder);
  static int writes, failFrom, failTo;
  const struct {
    int from, to;  // the writes of the save that fail, counted from 0
    const char *what;
  } rows[] = {
      {0, 0, "the first write alone"},
      {0, 1 << 30, "every write"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(Load(note), NoteLoad::Plain);
    rec.errors.clear();
    writes = 0;
    failFrom = r.from;
    failTo = r.to;
    SetFsFaultHook([](void *, FsOp op, uint64_t, uint32_t len) -> uint32_t {
      if (op != FsOp::Write) return len;
      int k = writes++;
      return k >= failFrom && k <= failTo ? 0 : len;
    }, nullptr);
    bool ok = Save(note, "lost title\r\nbody");
    SetFsFaultHook(nullptr, nullptr);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(rec.HasError("Cannot save record!")) << rec.Errors();
    EXPECT_EQ(info.wSyncState, kSync);
    EXPECT_EQ(State(folder), kSync);
    EXPECT_EQ(Title(note), "note");
    EXPECT_EQ(Body(note), "kept");
    EXPECT_EQ(Rec(note).dtModified, before.dtModified);
    EXPECT_EQ(State(note), kSync);
  }
  rec.errors.clear();
  ASSERT_TRUE(Save(note, "saved title\r\nbody"));
  EXPECT_TRUE(rec.errors.empty()) << rec.Errors();
  EXPECT_EQ(Title(note), "saved title");
  EXPECT_EQ(Body(note), "saved title\r\nbody");
  EXPECT_EQ(State(note), 0x0101);
  EXPECT_EQ(State(folder), kChildren);
  EXPECT_EQ(Problems(), "");
}

}  // namespace
