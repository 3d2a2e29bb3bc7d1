// The file work of moving, copying and opening the database on a device,
// on real files: the messages, the folders afterwards, the device table, and
// a failing or short write or delete at each file call of a move and of a
// copy (the platform's fault hook), after which the open database sits in a
// folder that holds it whole: sound by the checker and with every note.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unistd.h>

#include "app/placement/placement_model.h"
#include "platform/report_recorder.h"
#include "store/checker.h"
#include "tests/support/dbops.h"
#include "tests/support/testdir.h"

namespace {

const WideChar *const kFiles[] = {DB_TABLE_FILE, DB_BLOB_FILE, DB_INDEX_FILE};

class Placement : public ::testing::Test {
 protected:
  void SetUp() override {
    g_StoreHost = StoreHost();
    g_StoreHost.bShowProgress = false;
    RandomSeed(99);
    home = dir.Sub("home");
    card = dir.Sub("card");
    target = card + WSTR("Velmorin") + kPathSep;
    ASSERT_TRUE(OpenDatabase(&db, home.c_str(), false)) << rec.Errors();
    // Bodies from a few bytes to several kilobytes: the blob file takes
    // more than one copy buffer.
    for (int i = 0; i < 40; i++) {
      std::string body = "note " + std::to_string(i) + " " + std::string((size_t)(i * 97 % 9000), (char)('a' + i % 26));
      uint32_t id = AddItem(&db, kRootFolderID, body);
      ASSERT_NE(id, 0u);
      notes[id] = body;
    }
    ASSERT_TRUE(SaveIndexes(&db));
    ASSERT_GT(FileSize(db.Files[DB_FILE_BLOB].hFile), 70000);
    rec.Clear();
  }
  void TearDown() override {
    SetFsFaultHook(nullptr, nullptr);
    CloseDatabase(&db);
    RandomUnseed();
  }

  // "" when `folder` holds a complete database that the checker finds sound
  // and that holds every note with its body.
  std::string Whole(const WideString &folder) {
    if (!HoldsCompleteDatabase(folder)) return "incomplete";
    CheckReport report;
    if (!CheckDatabase(folder.c_str(), &report)) return "unsound: " + report.problems[0];
    NoteDatabase other;
    StoreHost saved = g_StoreHost;
    g_StoreHost.bRememberFolder = false;
    g_StoreHost.bWriteRegistry = false;
    bool opened = OpenDatabase(&other, folder.c_str(), false);
    g_StoreHost = saved;
    if (!opened) return "cannot open";
    std::string missing;
    for (auto &n : notes)
      if (BodyOf(&other, n.first) != n.second) missing += std::to_string(n.first) + " ";
    if (other.dwRecNum != notes.size() + 2) missing += "record count";
    return missing;
  }
  WideString Folder() const { return db.szFolder; }

  TestDir dir;
  ReportRecorder rec;
  NoteDatabase db;
  WideString home, card, target;
  std::map<uint32_t, std::string> notes;
};

TEST_F(Placement, MoveToACardAndBack) {
  ASSERT_TRUE(RunPlacement(&db, PLACE_MOVE, target));
  EXPECT_EQ(rec.Errors(), "Database was moved to\n" + WideToUtf8(target) + ".");
  EXPECT_TRUE(IsDatabaseOpen(&db));
  EXPECT_EQ(Folder(), target);
  EXPECT_EQ(CurrentDbFolder, target);
  EXPECT_EQ(Whole(target), "");
  for (const WideChar *f : kFiles) EXPECT_FALSE(PathExists((home + f).c_str()));
  // The probe that looked for a second name of the folder is gone again.
  std::vector<FolderEntry> left;
  ASSERT_TRUE(FolderList(target.c_str(), &left));
  for (const FolderEntry &e : left) EXPECT_NE(WideToUtf8(e.szName).rfind("vr_place_", 0), 0u) << WideToUtf8(e.szName);
  EXPECT_EQ(rec.progress.front(), "start 9 Moving database");

  rec.Clear();
  ASSERT_TRUE(RunPlacement(&db, PLACE_MOVE, home));
  EXPECT_EQ(Folder(), home);
  EXPECT_EQ(Whole(home), "");
  EXPECT_FALSE(HoldsCompleteDatabase(target));
  EXPECT_EQ(rec.progress.back(), "end after 9");
}

TEST_F(Placement, CopyKeepsTheWorkingDatabaseOpenWhereItIs) {
  ASSERT_TRUE(RunPlacement(&db, PLACE_COPY, target));
  EXPECT_EQ(rec.Errors(), "Database was copied to\n" + WideToUtf8(target) + ".\nWorking database is still on\n" +
                              WideToUtf8(home) + ".");
  EXPECT_TRUE(IsDatabaseOpen(&db));
  EXPECT_EQ(Folder(), home);
  EXPECT_EQ(Whole(home), "");
  EXPECT_EQ(Whole(target), "");
  // The working database goes on working.
  EXPECT_NE(AddItem(&db, kRootFolderID, "after the copy"), 0u);
  EXPECT_EQ(rec.progress.front(), "start 4 Copying database");
  EXPECT_EQ(rec.progress.back(), "end after 4");
}

TEST_F(Placement, OpenOnADeviceAndAFailedOpenTakesTheOldOneUp) {
  ASSERT_TRUE(RunPlacement(&db, PLACE_COPY, target));
  ASSERT_NE(AddItem(&db, kRootFolderID, "only at home"), 0u);
  ASSERT_TRUE(SaveIndexes(&db));
  rec.Clear();
  ASSERT_TRUE(RunPlacement(&db, PLACE_OPEN, target));
  EXPECT_EQ(rec.Errors(), "Database was opened on\n" + WideToUtf8(target) + ".");
  EXPECT_EQ(rec.progress.back(), "end after 2");
  EXPECT_EQ(Folder(), target);
  EXPECT_EQ(db.dwRecNum, notes.size() + 2);
  EXPECT_TRUE(HoldsCompleteDatabase(home));  // opening moves nothing

  // A device whose table file is not a database: the open fails with the
  // store's own message and the database that was open is open again.
  WriteAll(home + DB_TABLE_FILE, std::string(200, 'x'));
  rec.Clear();
  EXPECT_FALSE(RunPlacement(&db, PLACE_OPEN, home));
  EXPECT_NE(rec.Errors().find("Invalid version of database file"), std::string::npos) << rec.Errors();
  EXPECT_TRUE(IsDatabaseOpen(&db));
  EXPECT_EQ(Folder(), target);
}

TEST_F(Placement, AlreadyOnThisDevice) {
  // The same folder in other letters: refused before any file call.
  WideString upper = home;
  WideUpperInPlace(upper.data(), upper.size());
  uint64_t calls = FsMutationCount();
  EXPECT_FALSE(RunPlacement(&db, PLACE_MOVE, upper));
  EXPECT_EQ(rec.Errors(), "Database is already on this device!");
  EXPECT_EQ(FsMutationCount(), calls);
  EXPECT_TRUE(IsDatabaseOpen(&db));

  // The same folder under another name (a link): the probe finds it, and
  // the copy does not overwrite its own source.
  rec.Clear();
  WideString alias = dir.Path() + WSTR("alias");
  ASSERT_EQ(symlink(WideToUtf8(home).c_str(), WideToUtf8(alias).c_str()), 0);
  for (int action : {PLACE_MOVE, PLACE_COPY}) {
    EXPECT_FALSE(RunPlacement(&db, action, alias + kPathSep));
    EXPECT_TRUE(IsDatabaseOpen(&db));
    EXPECT_EQ(Whole(home), "");
  }
  EXPECT_EQ(rec.Errors(), "Database is already on this device!|Database is already on this device!");
}

TEST_F(Placement, FolderThatCannotBeMade) {
  // A file named like the folder stands in the way.
  WriteAll(card + WSTR("Velmorin"), "not a folder");
  for (int action : {PLACE_MOVE, PLACE_COPY}) {
    rec.Clear();
    EXPECT_FALSE(RunPlacement(&db, action, target));
    EXPECT_EQ(rec.Errors(), "Could not create directory '" + WideToUtf8(target) + "'!");
    EXPECT_TRUE(IsDatabaseOpen(&db));
    EXPECT_EQ(Folder(), home);
    EXPECT_EQ(rec.progress.back(), "end after 1");
  }
}

// The fault sweep: call k of the operation fails (or, for a write, writes
// half of its bytes), for every k.
struct Fault {
  uint64_t at;  // the sequence number to hit
  bool bShort;
  bool bHit;
};
uint32_t HitOnce(void *ctx, FsOp op, uint64_t seq, uint32_t len) {
  Fault *f = (Fault *)ctx;
  if (seq != f->at) return len;
  f->bHit = true;
  return op == FsOp::Write && f->bShort ? len / 2 : 0;
}

TEST_F(Placement, NoFaultOfAMoveOrCopyLosesTheDatabase) {
  // The pristine files, to start every run from.
  WideString pristine = dir.Sub("pristine");
  std::string bytes;
  CloseDatabase(&db);
  for (const WideChar *f : kFiles) {
    ASSERT_TRUE(ReadAll(home + f, &bytes));
    ASSERT_TRUE(WriteAll(pristine + f, bytes));
  }
  auto reset = [&]() {
    CloseDatabase(&db);
    RemoveTree(card);
    FolderCreate(card.c_str());
    for (const WideChar *f : kFiles) {
      ReadAll(pristine + f, &bytes);
      WriteAll(home + f, bytes);
    }
    ASSERT_TRUE(OpenDatabase(&db, home.c_str(), false)) << rec.Errors();
    rec.Clear();
  };
  int runs = 0;
  for (int action : {PLACE_MOVE, PLACE_COPY}) {
    reset();
    uint64_t before = FsMutationCount();
    ASSERT_TRUE(RunPlacement(&db, action, target));
    uint64_t calls = FsMutationCount() - before;
    ASSERT_GE(calls, 10u);
    for (uint64_t k = 1; k <= calls; k++) {
      for (bool bShort : {false, true}) {
        reset();
        Fault fault{FsMutationCount() + k, bShort, false};
        SetFsFaultHook(HitOnce, &fault);
        bool done = RunPlacement(&db, action, target);
        SetFsFaultHook(nullptr, nullptr);
        runs++;
        SCOPED_TRACE("action " + std::to_string(action) + " call " + std::to_string(k) + (bShort ? " short" : "") +
                     ": " + rec.Errors());
        ASSERT_TRUE(fault.bHit);
        ASSERT_TRUE(IsDatabaseOpen(&db));
        EXPECT_EQ(Whole(Folder()), "");
        if (action == PLACE_COPY || !done) {
          EXPECT_EQ(Folder(), home);
        }
        if (done && action == PLACE_MOVE) {
          EXPECT_EQ(Folder(), target);
        }
        if (done && action == PLACE_COPY) {
          EXPECT_EQ(Whole(target), "");
        }
        if (!done) {
          EXPECT_EQ(Whole(home), "");
        }
      }
    }
  }
  EXPECT_GT(runs, 40);
}

TEST(DeviceTable, TenDevicesAtMost) {
  DeviceTableBlock t;
  ResetDeviceTable(&t);
  EXPECT_TRUE(AddDevice(&t, WSTR("\\"), WSTR("Pocket PC"), WSTR("/home/"), 1536));
  for (int i = 1; i < 12; i++)
    EXPECT_EQ(AddDevice(&t, FormatText("\\Card%d\\", i), FormatText("Card%d", i), FormatText("/c%d", i), 0), i < 10);
  EXPECT_EQ(t.nCount, 10);
  EXPECT_EQ(t.iChosen, -1);
  EXPECT_EQ(WideToUtf8(t.Entries[0].szFree), "1.50 Kb");
  EXPECT_EQ(WideToUtf8(t.Entries[9].szName), "Card9");
  EXPECT_EQ(WideToUtf8(t.Entries[9].szRoot), "/c9/");
  // A root path is cut to 49 units.
  ResetDeviceTable(&t);
  AddDevice(&t, WideString(80, 'x'), WSTR("long"), WSTR("/x/"), 0);
  EXPECT_EQ(WideLen(t.Entries[0].szPath), 49u);
}

TEST(DeviceTable, FreeSpaceAndFolders) {
  EXPECT_EQ(WideToUtf8(FreeSpaceText(1610612736)), "1.50 Gb");
  EXPECT_EQ(WideToUtf8(FreeSpaceText(0xFFFFFFFFull)), "3.99 Gb");
  EXPECT_EQ(WideToUtf8(FreeSpaceText(5ull << 30)), "5.00 Gb");  // beyond 32 bits
  DeviceEntry mainMemory, cardEntry;
  WideCopy(mainMemory.szPath, kDevicePathChars, WSTR("\\"));
  WideCopy(cardEntry.szPath, kDevicePathChars, WSTR("\\Storage Card\\"));
  cardEntry.szRoot = Utf8ToWide("/cards/Storage Card/");
  EXPECT_EQ(WideToUtf8(DeviceDatabaseFolder(mainMemory, WSTR("/home/"))), "/home/");
  EXPECT_EQ(WideToUtf8(DeviceDatabaseFolder(cardEntry, WSTR("/home/"))), "/cards/Storage Card/Velmorin/");
  EXPECT_TRUE(SameFolderName(WSTR("/A/b"), WSTR("/a/B/")));
  EXPECT_FALSE(SameFolderName(WSTR("/a/b/"), WSTR("/a/bc/")));
}

TEST(DeviceTable, CompleteDatabases) {
  TestDir dir;
  EXPECT_FALSE(HoldsCompleteDatabase(dir.Path()));
  EXPECT_TRUE(DeviceListed(PLACE_MOVE, dir.Path()));
  EXPECT_FALSE(DeviceListed(PLACE_OPEN, dir.Path()));
  WriteAll(dir.File("vr_tab.dat"), "x");
  WriteAll(dir.File("vr_blb.dat"), "x");
  WriteAll(dir.File("vr_ind.dat.lock"), "x");
  EXPECT_FALSE(HoldsCompleteDatabase(dir.Path()));
  WriteAll(dir.File("vr_ind.dat"), "x");
  EXPECT_TRUE(HoldsCompleteDatabase(dir.Path()));
  EXPECT_TRUE(DeviceListed(PLACE_OPEN, dir.Path()));
}

}  // namespace
