// `vrdesk sync FOLDER` under Wine: the handheld's database reached through
// the real libraries (vrrapidev.dll in this process, vrspdev.dll with the
// stand-in main program in its own), the folder on Wine's file system, and
// the database files and the folder checked after every synchronisation.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>

#include "store/notedb.h"
#include "sync/partner.h"
#include "tests/support/dbops.h"
#include "tests/support/testdir.h"
#include "tools/vrdesk/desk.h"
#include "tools/vrdesk/folder_plan.h"
#include "tools/vrdesk/folder_sync.h"

namespace {

constexpr uint32_t P = 20001, A = 20002, B = 20003, C = 20004, E = 20005, X = 20006;

// A note or folder titled `title` (the helper titles by the body).
uint32_t Add(NoteDatabase *d, uint32_t parent, const std::string &title, const std::string &body, bool folder = false,
             uint32_t id = 0) {
  id = AddItem(d, parent, body, folder, id);
  ItemRecord r;
  ClearRecord(&r);
  r.dwID = id;
  WideCopy(r.szTitle, kTitleChars, Utf8ToWide(title));
  return id && WriteRecordInfo(d, IDX_SLOTS, &r, MakeFieldMask({F_TITLE}), 0) ? id : 0;
}

std::wstring W(const std::string &s) {
  WideString w = Utf8ToWide(s);
  return std::wstring(w.begin(), w.end());
}

class FolderSyncWindows : public ::testing::Test {
 public:
  void SetUp() override {
    wchar_t buf[MAX_PATH];
    GetTempPathW(MAX_PATH, buf);
    oldTemp = buf;
    static int n = 0;
    temp = oldTemp + L"vrfolder_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(n++) + L"\\";
    RemoveTree(temp);
    ASSERT_TRUE(CreateDirectoryW(temp.c_str(), nullptr));
    SetEnvironmentVariableW(L"TMP", temp.c_str());
    SetEnvironmentVariableW(L"TEMP", temp.c_str());
    Use(temp + L"db\\");
    folder = temp + L"notes\\";
    ASSERT_EQ(FindMainWindow(), nullptr) << "a main window of another program is running";
    saved = g_StoreHost;
    g_StoreHost.bWriteRegistry = false;
    g_StoreHost.bShowProgress = false;
  }
  void TearDown() override {
    if (standIn) StopMainWindow(standIn);
    g_StoreHost = saved;
    SetEnvironmentVariableW(L"TMP", oldTemp.c_str());
    SetEnvironmentVariableW(L"TEMP", oldTemp.c_str());
    RemoveTree(temp);
  }
  void Use(const std::wstring &dbFolder) {
    db = dbFolder;
    CreateDirectoryW(db.c_str(), nullptr);
    DeviceSetup setup;
    setup.szDbFolder = db;
    ASSERT_TRUE(WriteDeviceSetup(setup));
  }
  bool Open(NoteDatabase *d) { return OpenDatabase(d, db.c_str(), false); }
  void Sync(const char *via) {
    FolderSyncResult r = SyncFolder(folder, via);
    std::string all;
    for (const std::string &l : r.lines) all += l + "\n";
    ASSERT_TRUE(r.ok) << all;
    lines = r.lines;
  }
  std::string File(const std::string &rel) {
    std::string s;
    return ReadAll(folder + W(rel), &s) ? s : "<missing>";
  }
  bool Has(const std::string &rel) { return GetFileAttributesW((folder + W(rel)).c_str()) != INVALID_FILE_ATTRIBUTES; }
  void Put(const std::string &rel, const std::string &bytes) { ASSERT_TRUE(WriteAll(folder + W(rel), bytes)); }
  std::string Table(size_t from) {
    std::string s;
    ReadAll(db + DB_TABLE_FILE, &s);
    return s.substr(std::min(from, s.size()));
  }
  // Every record outside the basket is Sync for partner 1 and in the state
  // file, with its path and content; the basket's are not there.
  void ExpectMirrored() {
    std::string text;
    ASSERT_TRUE(ReadAll(folder + W(kDeskStateFileName), &text));
    DeskState s;
    ASSERT_TRUE(ParseDeskState(text, &s));
    EXPECT_TRUE(s.bComplete);
    NoteDatabase d;
    ASSERT_TRUE(Open(&d));
    const std::string table = Table(0);  // kept: the header below points into it
    const DbFileHeader *h = reinterpret_cast<const DbFileHeader *>(table.data());
    EXPECT_EQ(h->dwPartner1DbID, s.dwDesktopID);
    EXPECT_GT(h->dtPartner1LastSync, 0.0);
    for (const DeskBaseEntry &e : s.entries) {
      ItemRecord r;
      ASSERT_TRUE(ReadItemRec(&d, e.dwID, &r)) << e.path;
      EXPECT_EQ(GetPartnerState(1, r.wSyncState), SYNC_SYNC) << e.path;
      EXPECT_EQ(r.dwParentID, e.dwParentID) << e.path;
      EXPECT_TRUE(Has(e.path)) << e.path;
      if (!r.bFolder) {
        std::string body(r.pcNoteBuf, r.dwNoteLen ? r.dwNoteLen - 1 : 0);
        EXPECT_EQ(File(e.path), NoteFileBytes(body, (r.dwAttributes & ATTR_ENCRYPTED) != 0)) << e.path;
      }
      FreeRecordBody(&r);
    }
    CloseDatabase(&d);
  }
  uint32_t FindTitle(NoteDatabase *d, const std::string &title, uint32_t *parent = nullptr) {
    for (uint32_t id = FindRecord(d, IDX_SLOTS, FindOp::First, 0); id; id = FindRecord(d, IDX_SLOTS, FindOp::Next, 0)) {
      ItemRecord r;
      if (!ReadRecordInfo(d, IDX_SLOTS, &r, MakeFieldMask({F_ID, F_PARENT_ID, F_TITLE}))) continue;
      if (WideToUtf8(r.szTitle, WideLenBounded(r.szTitle, kTitleChars)) == title) {
        if (parent) *parent = r.dwParentID;
        return r.dwID;
      }
    }
    return 0;
  }

  std::wstring oldTemp, temp, db, folder;
  StoreHost saved;
  HANDLE standIn = nullptr;
  std::vector<std::string> lines;
};

TEST_F(FolderSyncWindows, ASessionOfThreeSyncsWithChangesOnBothSides) {
  {
    NoteDatabase d;
    ASSERT_TRUE(Open(&d));
    ASSERT_EQ(Add(&d, kRootFolderID, "Projects", "", true, P), P);
    ASSERT_EQ(Add(&d, P, "Garden plan", "Garden plan\r\nBeans", false, A), A);
    ASSERT_EQ(Add(&d, P, "Reading list", "Reading list\r\nthree books", false, B), B);
    ASSERT_EQ(Add(&d, kRootFolderID, "Shopping", "Shopping\r\nBread", false, C), C);
    ASSERT_EQ(AddItem(&d, kRootFolderID, "0A1B2C3D4E", false, E), E);
    ItemRecord r;
    ASSERT_TRUE(ReadItemRec(&d, E, &r, false));
    r.dwAttributes |= ATTR_ENCRYPTED;
    WideCopy(r.szTitle, kTitleChars, WSTR("Secret"));
    WideCopy(r.szPasswordHash, kTitleChars, WSTR("0123456789ABCDEF0123456789ABCDEF"));
    ASSERT_TRUE(WriteRecordInfo(&d, IDX_SLOTS, &r, MakeFieldMask({F_ATTRIBUTES, F_TITLE, F_PASSWORD_HASH}), 0));
    ASSERT_NE(AddItem(&d, kBasketID, "Old note in the basket"), 0u);
    ASSERT_TRUE(SaveIndexes(&d));
    CloseDatabase(&d);
  }
  // 1: everything to the new folder, through the remote-access library.
  Sync("rapi");
  EXPECT_EQ(File("Projects/Garden plan.txt"), "Garden plan\r\nBeans");
  EXPECT_EQ(File("Secret.txt"), std::string(kEncryptedFileLine) + "\r\n0A1B2C3D4E");
  EXPECT_FALSE(Has("Old note in the bas.txt"));
  ExpectMirrored();

  // Both sides change: the folder edits, adds, moves and deletes; the
  // handheld edits and adds (new items are New, edits Changed, as the
  // program leaves them).
  Put("Projects/Garden plan.txt", "Garden plan\r\nBeans, peas \xE2\x82\xAC 5");
  Put("Projects/Call Ann.txt", "Call Ann\ntomorrow\n");
  ASSERT_TRUE(CreateDirectoryW((folder + L"Archive").c_str(), nullptr));
  ASSERT_TRUE(MoveFileW((folder + L"Shopping.txt").c_str(), (folder + L"Archive\\Shopping May.txt").c_str()));
  ASSERT_TRUE(DeleteFileW((folder + L"Projects\\Reading list.txt").c_str()));
  {
    NoteDatabase d;
    ASSERT_TRUE(Open(&d));
    ASSERT_TRUE(SetItemBody(&d, C, "Shopping\r\nBread, milk"));
    ASSERT_TRUE(SetItemState(&d, C, 0x0101));
    ASSERT_EQ(Add(&d, kRootFolderID, "Handheld idea", "Handheld idea\r\nwrite it down", false, X), X);
    ASSERT_TRUE(SaveIndexes(&d));
    CloseDatabase(&d);
  }
  // 2: through the service provider and the stand-in main program.
  standIn = StartStandIn(L"--db \"" + db.substr(0, db.size() - 1) + L"\"");
  ASSERT_NE(standIn, nullptr);
  Sync("sp");
  StopMainWindow(standIn);
  standIn = nullptr;
  {
    NoteDatabase d;
    ASSERT_TRUE(Open(&d));
    EXPECT_EQ(BodyOf(&d, A), "Garden plan\r\nBeans, peas \x80 5");
    uint32_t parent = 0, archive = FindTitle(&d, "Archive"), call = FindTitle(&d, "Call Ann", &parent);
    ASSERT_NE(call, 0u);
    EXPECT_EQ(parent, P);
    EXPECT_EQ(BodyOf(&d, call), "Call Ann\ntomorrow\n");
    ItemRecord r;
    ASSERT_TRUE(ReadItemRec(&d, C, &r, false));
    EXPECT_EQ(r.dwParentID, archive);  // moved, renamed and edited on the other side: all three kept
    EXPECT_EQ(WideToUtf8(r.szTitle, WideLenBounded(r.szTitle, kTitleChars)), "Shopping May");
    EXPECT_EQ(BodyOf(&d, C), "Shopping\r\nBread, milk");
    ASSERT_TRUE(ReadItemRec(&d, B, &r, false));
    EXPECT_EQ(r.dwParentID, kBasketID);
    EXPECT_EQ(GetPartnerState(2, r.wSyncState), SYNC_NEW);  // the other partner's state untouched
    CloseDatabase(&d);
  }
  EXPECT_EQ(File("Archive/Shopping May.txt"), "Shopping\r\nBread, milk");
  EXPECT_EQ(File("Handheld idea.txt"), "Handheld idea\r\nwrite it down");
  ExpectMirrored();

  // Both edit the same note; the handheld deletes the Archive folder (into
  // the basket, under a new id, as the program does); the folder renames
  // Projects and edits the encrypted note's file.
  Put("Projects/Garden plan.txt", "Garden plan\r\ndesktop text");
  Put("Secret.txt", "I typed over it");
  ASSERT_TRUE(MoveFileW((folder + L"Projects").c_str(), (folder + L"Work").c_str()));
  {
    NoteDatabase d;
    ASSERT_TRUE(Open(&d));
    ASSERT_TRUE(SetItemBody(&d, A, "Garden plan\r\nhandheld text"));
    ASSERT_TRUE(SetItemState(&d, A, 0x0101));
    uint32_t archive = FindTitle(&d, "Archive");
    ASSERT_TRUE(DeleteItem(&d, C) && DeleteItem(&d, archive));
    ASSERT_NE(Add(&d, kBasketID, "Archive", "", true), 0u);
    ASSERT_TRUE(SaveIndexes(&d));
    CloseDatabase(&d);
  }
  // 3: through the remote-access library again.
  Sync("rapi");
  EXPECT_EQ(File("Work/Garden plan.txt"), "Garden plan\r\nhandheld text");
  EXPECT_EQ(File("Work/Garden plan (conflict).txt"), "Garden plan\r\ndesktop text");
  EXPECT_EQ(File("Secret.txt"), std::string(kEncryptedFileLine) + "\r\n0A1B2C3D4E");
  EXPECT_EQ(File("Secret (conflict).txt"), "I typed over it");
  EXPECT_FALSE(Has("Archive"));
  {
    NoteDatabase d;
    ASSERT_TRUE(Open(&d));
    uint32_t parent = 0;
    EXPECT_EQ(FindTitle(&d, "Work"), P);
    EXPECT_NE(FindTitle(&d, "Garden plan (conflict)", &parent), 0u);
    EXPECT_EQ(parent, P);
    EXPECT_EQ(BodyOf(&d, E), "0A1B2C3D4E");
    CloseDatabase(&d);
  }
  ExpectMirrored();

  // A second synchronisation right after changes nothing on either side
  // but the time of the last synchronisation in the header.
  std::string table = Table(80), blobs, state;
  ReadAll(db + DB_BLOB_FILE, &blobs);
  ReadAll(folder + W(kDeskStateFileName), &state);
  Sync("rapi");
  EXPECT_EQ(Table(80), table);
  std::string blobsAfter, stateAfter;
  ReadAll(db + DB_BLOB_FILE, &blobsAfter);
  ReadAll(folder + W(kDeskStateFileName), &stateAfter);
  EXPECT_EQ(blobsAfter, blobs);
  EXPECT_EQ(stateAfter, state);
  EXPECT_NE(lines[0].find("0 new, 0 changed, 0 deleted"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("0 new, 0 changed, 0 moved or renamed, 0 deleted"), std::string::npos) << lines[1];
}

// 1000 notes with every Windows-1252 character and every line-break style
// go to the folder and, into an empty database, back, byte for byte.
TEST_F(FolderSyncWindows, AThousandNotesRoundTripByteForByte) {
  const char *const breaks[] = {"\r\n", "\n", "\r", "\r\r\n"};
  std::map<std::string, std::string> bodies;  // title -> body
  {
    NoteDatabase d;
    ASSERT_TRUE(Open(&d));
    uint32_t folders[10];
    for (int f = 0; f < 10; f++) ASSERT_NE(folders[f] = Add(&d, kRootFolderID, "Folder " + std::to_string(f), "", true), 0u);
    for (int i = 0; i < 1000; i++) {
      std::string title = "Note " + std::to_string(i);
      std::string body = title + breaks[i % 4];
      for (int k = 0; k < 255; k++) {
        body += (char)(1 + (k * 7 + i) % 255);
        if (k % 50 == 49) body += breaks[(i + k) % 4];
      }
      bodies[title] = body;
      ASSERT_NE(Add(&d, folders[i % 10], title, body), 0u);
    }
    ASSERT_TRUE(SaveIndexes(&d));
    CloseDatabase(&d);
  }
  Sync("rapi");
  int files = 0;
  for (int f = 0; f < 10; f++) {
    WIN32_FIND_DATAW fd;
    std::wstring dir = folder + L"Folder " + std::to_wstring(f) + L"\\";
    HANDLE h = FindFirstFileW((dir + L"*.txt").c_str(), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    do {
      std::string bytes;
      ASSERT_TRUE(ReadAll(dir + fd.cFileName, &bytes));
      bool intact, lossy;
      std::string body = NoteBodyOfFile(bytes, false, &intact, &lossy);
      std::string title = body.substr(0, body.find_first_of("\r\n"));
      ASSERT_TRUE(bodies.count(title)) << title;
      EXPECT_EQ(body, bodies[title]);
      EXPECT_EQ(bytes, WideToUtf8(Cp1252ToWide(bodies[title])));
      files++;
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  EXPECT_EQ(files, 1000);

  // Another database: the folder's notes go to it as new.
  Use(temp + L"db2\\");
  Sync("rapi");
  NoteDatabase d;
  ASSERT_TRUE(Open(&d));
  EXPECT_EQ(d.dwRecNum, 2u + 10 + 1000);
  int same = 0;
  for (uint32_t id = FindRecord(&d, IDX_SLOTS, FindOp::First, 0); id; id = FindRecord(&d, IDX_SLOTS, FindOp::Next, 0)) {
    ItemRecord r;
    if (!ReadRecordInfo(&d, IDX_SLOTS, &r, FieldMaskAll()) || r.bFolder) {
      FreeRecordBody(&r);
      continue;
    }
    std::string body(r.pcNoteBuf, r.dwNoteLen - 1);
    std::string title = body.substr(0, body.find_first_of("\r\n"));
    EXPECT_EQ(WideToUtf8(r.szTitle, WideLenBounded(r.szTitle, kTitleChars)), title);
    EXPECT_EQ(body, bodies[title]) << title;
    same += body == bodies[title];
    FreeRecordBody(&r);
  }
  CloseDatabase(&d);
  EXPECT_EQ(same, 1000);
  ExpectMirrored();
}

}  // namespace
