// Two programs on one database under Wine: the program's record store in
// one process (store_peer.exe, running a seeded workload of creates, bodies
// that grow and shrink, deletes, index saves and reads) and the
// remote-access library in another (this test, calling vrrapidev.dll's
// exports as the desktop companion does: records received with bodies of
// every block size, records rewritten and deleted), on the same files at
// the same time. Afterwards the checker finds the database sound and every
// change either side was told had succeeded is there exactly.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/platform.h"
#include "store/checker.h"
#include "sync/partner.h"
#include "sync/sync_files.h"
#include "tests/support/dbops.h"
#include "tests/support/peer_workload.h"
#include "tests/support/testdir.h"
#include "tools/vrdesk/desk.h"

namespace {

std::string Bytes(const void *p, size_t n) { return std::string((const char *)p, n); }

std::string Problems(const std::wstring &folder) {
  CheckReport report;
  if (CheckDatabase(folder.c_str(), &report)) return "";
  std::string all;
  for (auto &p : report.problems) all += p + "\n";
  return all;
}

class TwoProgramsWindows : public ::testing::Test {
 public:
  void SetUp() override {
    wchar_t buf[MAX_PATH];
    GetTempPathW(MAX_PATH, buf);
    oldTemp = buf;
    temp = oldTemp + L"vrtwoprog_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    RemoveTree(temp);
    ASSERT_TRUE(CreateDirectoryW(temp.c_str(), nullptr));
    SetEnvironmentVariableW(L"TMP", temp.c_str());
    SetEnvironmentVariableW(L"TEMP", temp.c_str());
    db = temp + L"db\\";
    ASSERT_TRUE(CreateDirectoryW(db.c_str(), nullptr));
    DeviceSetup setup;
    setup.szDbFolder = db;
    ASSERT_TRUE(WriteDeviceSetup(setup));
    ASSERT_EQ(FindMainWindow(), nullptr) << "a main window of another program is running";
    StoreHost saved = g_StoreHost;
    g_StoreHost.bWriteRegistry = false;
    NoteDatabase d;
    ASSERT_TRUE(OpenDatabase(&d, db.c_str(), false));
    ASSERT_EQ(AddItem(&d, kRootFolderID, "shared", true, kSharedFolderID), kSharedFolderID);
    CloseDatabase(&d);
    g_StoreHost = saved;
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"TMP", oldTemp.c_str());
    SetEnvironmentVariableW(L"TEMP", oldTemp.c_str());
    RemoveTree(temp);
  }
  std::wstring oldTemp, temp, db;
};

// The library's side: what the desktop sends, and the log of what it was
// told had gone in.
class LibrarySide {
 public:
  explicit LibrarySide(uint64_t seed) : rng_(seed) {}
  bool Load() { return r_.Load(); }

  // One call: a batch of new or rewritten records, or one deletion.
  // Returns false when the library failed.
  bool Step() {
    std::vector<uint32_t> mine;
    for (auto &kv : model_.items) mine.push_back(kv.first);
    if (!mine.empty() && Next() % 5 == 0) {
      uint32_t id = mine[Next() % mine.size()];
      ShortInfoRec e{0, id, kNoRecordState, SYNC_SYNC, 0, 0};
      if (r_.SendToDevice(Bytes(&e, sizeof e)) || r_.Call("DeleteDevRecords").rc) return false;
      model_.items.erase(id);
      model_.gone.insert(id);
      log_ += PeerDeleteLine(id);
      return true;
    }
    uint32_t count = 1 + (uint32_t)(Next() % 4);
    std::string upload = Bytes(&count, 4), lines;
    std::map<uint32_t, PeerModel::Item> batch;
    for (uint32_t i = 0; i < count; i++) {
      bool rewrite = !mine.empty() && Next() % 2 == 0;
      uint32_t id = rewrite ? mine[Next() % mine.size()] : 0x50000000u + (uint32_t)(Next() % 0x10000000u);
      if (batch.count(id)) continue;
      uint32_t parent = rewrite ? model_.items[id].dwParentID : (Next() % 2 ? kSharedFolderID : kRootFolderID);
      std::string body = PeerBody(&rng_);
      ItemRecord r;
      memset(&r, 0, sizeof r);
      r.dwID = id;
      r.dwParentID = parent;
      WideCopy(r.szTitle, kTitleChars, Utf8ToWide(body.substr(0, 20)));
      r.dtCreated = r.dtModified = ClockNow();
      r.dwNoteLen = (uint32_t)body.size() + 1;
      upload += Bytes(&r, kRecordSize) + body + std::string(1, '\0');
      batch[id] = {parent, body};
      lines += PeerSetLine(id, parent, body);
    }
    memcpy(&upload[0], &(count = (uint32_t)batch.size()), 4);
    if (r_.SendToDevice(upload) || r_.Call("ReadDevRecords").rc) return false;
    for (auto &kv : batch) {
      model_.items[kv.first] = kv.second;
      model_.gone.erase(kv.first);
    }
    log_ += lines;
    return true;
  }
  const std::string &Log() const { return log_; }

 private:
  uint64_t Next() {
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 7;
    rng_ ^= rng_ << 17;
    return rng_;
  }
  uint64_t rng_;
  RapiClient r_;
  PeerModel model_;
  std::string log_;
};

TEST_F(TwoProgramsWindows, ProgramStoreAndLibraryAtOnceLoseNothing) {
  const uint64_t kSeed = 41;
  const int kOps = 3000;
  std::wstring peerLog = temp + L"peer.log";
  std::wstring cmd = L"\"" + DeskProgramFolder() + L"store_peer.exe\" \"" + db.substr(0, db.size() - 1) + L"\" " +
                     std::to_wstring(kSeed) + L" " + std::to_wstring(kOps) + L" \"" + peerLog + L"\"";
  STARTUPINFOW si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  CloseHandle(pi.hThread);

  LibrarySide lib(kSeed * 7 + 3);
  ASSERT_TRUE(lib.Load());
  StartBoxWatcher();
  int calls = 0, failed = 0, meanwhile = 0;
  // The library works while the program does, and a little after.
  for (;;) {
    bool running = WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT;
    if (!running && calls >= 60) break;
    if (!lib.Step()) failed++;
    calls++;
    meanwhile += running;
    if (calls > 5000) break;
  }
  std::vector<ShownBox> boxes = StopBoxWatcher();
  // A program that hangs (or crashed and waits for a debugger) is ended:
  // it holds the test's output pipe, and the run would wait for it.
  if (WaitForSingleObject(pi.hProcess, 120000) != WAIT_OBJECT_0) {
    TerminateProcess(pi.hProcess, 98);
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hProcess);
    FAIL() << "the program's store did not end";
  }
  DWORD code = 99;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(code, 0u) << "the program's store reported a failure";
  EXPECT_EQ(failed, 0) << "library calls failed";
  for (const ShownBox &b : boxes) ADD_FAILURE() << "the library reported: " << WideToUtf8(b.text);

  PeerModel models[2];
  std::string log;
  ASSERT_TRUE(ReadAll(peerLog, &log));
  ASSERT_TRUE(ReplayPeerLog(log, &models[0]));
  ASSERT_TRUE(ReplayPeerLog(lib.Log(), &models[1]));
  EXPECT_GT(models[0].items.size(), 50u);
  EXPECT_GT(models[1].items.size(), 20u);
  printf("the program's store made %zu changes; the library made %d calls, %d of them while the program ran\n",
         (size_t)std::count(log.begin(), log.end(), '\n'), calls, meanwhile);
  EXPECT_GE(meanwhile, 40) << "the two programs hardly overlapped";
  EXPECT_EQ(Problems(db), "");
  StoreHost saved = g_StoreHost;
  g_StoreHost.bWriteRegistry = false;
  NoteDatabase d;
  ASSERT_TRUE(OpenDatabase(&d, db.c_str(), false));
  EXPECT_EQ(CompareWithPeers(&d, models, 2), "");
  CloseDatabase(&d);
  g_StoreHost = saved;
}

}  // namespace
