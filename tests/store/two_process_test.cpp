// Two programs on one database: separate processes (tests/store/store_peer)
// run seeded workloads of creates, bodies that grow and shrink, deletes,
// index saves and reads on the same files at the same time. Afterwards the
// checker finds the database sound, and every change a program was told
// had succeeded is there: each item with its exact last body and folder,
// each deleted item gone, nothing that nobody made.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include "platform/report_recorder.h"
#include "store/checker.h"
#include "tests/support/dbops.h"
#include "tests/support/peer_workload.h"
#include "tests/support/testdir.h"

extern char **environ;

namespace {

std::string Problems(const WideString &folder) {
  CheckReport report;
  if (CheckDatabase(folder.c_str(), &report)) return "";
  std::string all;
  for (auto &p : report.problems) all += p + "\n";
  return all;
}

pid_t StartPeer(const std::string &folder, uint64_t seed, int ops, const std::string &log) {
  std::string s = std::to_string(seed), o = std::to_string(ops);
  char *argv[] = {(char *)STORE_PEER_PATH, (char *)folder.c_str(), (char *)s.c_str(), (char *)o.c_str(),
                  (char *)log.c_str(), nullptr};
  pid_t pid = 0;
  return posix_spawn(&pid, STORE_PEER_PATH, nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

TEST(TwoPrograms, SeededWorkloadsAtOnceLoseNothing) {
  struct Round {
    uint64_t seeds[2];
    int ops;
  } rounds[] = {{{11, 12}, 1500}, {{21, 22}, 1500}, {{31, 32}, 2500}};
  for (const Round &round : rounds) {
    TestDir dir;
    {
      ReportRecorder rec;
      g_StoreHost.bWriteRegistry = false;
      NoteDatabase db;
      ASSERT_TRUE(OpenDatabase(&db, dir.Path().c_str(), false));
      ASSERT_EQ(AddItem(&db, kRootFolderID, "shared", true, kSharedFolderID), kSharedFolderID);
      CloseDatabase(&db);
    }
    std::string folder = WideToUtf8(dir.Path());
    pid_t pids[2];
    std::string logs[2];
    for (int i = 0; i < 2; i++) {
      logs[i] = folder + "peer" + std::to_string(i) + ".log";
      pids[i] = StartPeer(folder, round.seeds[i], round.ops, logs[i]);
      ASSERT_GT(pids[i], 0);
    }
    PeerModel models[2];
    for (int i = 0; i < 2; i++) {
      int status = 0;
      ASSERT_EQ(waitpid(pids[i], &status, 0), pids[i]);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "peer " << round.seeds[i] << " failed";
      std::string log;
      ASSERT_TRUE(ReadAll(Utf8ToWide(logs[i]), &log));
      ASSERT_TRUE(ReplayPeerLog(log, &models[i]));
      EXPECT_GT(models[i].items.size() + models[i].gone.size(), (size_t)round.ops / 4);
    }
    EXPECT_EQ(Problems(dir.Path()), "") << "seeds " << round.seeds[0] << "/" << round.seeds[1];
    ReportRecorder rec;
    NoteDatabase db;
    ASSERT_TRUE(OpenDatabase(&db, dir.Path().c_str(), false));
    EXPECT_EQ(CompareWithPeers(&db, models, 2), "") << "seeds " << round.seeds[0] << "/" << round.seeds[1];
    EXPECT_TRUE(rec.errors.empty()) << rec.Errors();
    CloseDatabase(&db);
    EXPECT_EQ(Problems(dir.Path()), "");
  }
}

}  // namespace
