// The file layer (native and in memory), the fault hook, the registry, the
// fake clock and the seeded random source.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/report_recorder.h"
#include "tests/support/testdir.h"

namespace {

// Runs each file test once over the native file system and once in memory.
class FileLayer : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      MemFsReset();
      SetFileSystem(MemoryFileSystem());
      root_ = TempFolder() + WSTR("memroot");
      root_.push_back(kPathSep);
    } else {
      dir_ = std::make_unique<TestDir>();
      root_ = dir_->Path();
    }
  }
  void TearDown() override {
    SetFsFaultHook(nullptr, nullptr);
    SetFileSystem(nullptr);
    dir_.reset();
  }
  WideString P(const char *name) { return root_ + Utf8ToWide(name); }
  WideString root_;
  std::unique_ptr<TestDir> dir_;
};

TEST_P(FileLayer, ReadWriteAtOffsetsSizeAndTruncate) {
  FileHandle f = FileOpen(P("a.dat").c_str(), FileMode::CreateAlways);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(FileWriteAt(f, 10, "hello", 5));
  EXPECT_EQ(FileSize(f), 15);
  char buf[16] = {};
  EXPECT_EQ(FileRead(f, 8, buf, 16), 7);  // short read at the end
  EXPECT_EQ(std::string(buf + 2, 5), "hello");
  EXPECT_EQ(buf[0], 0);  // the gap reads as zeros
  EXPECT_FALSE(FileReadExact(f, 12, buf, 5));
  EXPECT_EQ(FileRead(f, 15, buf, 4), 0);  // at the end, and past it: nothing, no fault
  EXPECT_EQ(FileRead(f, 1 << 20, buf, 4), 0);
  EXPECT_TRUE(FileTruncate(f, 12));
  EXPECT_EQ(FileSize(f), 12);
  FileClose(f);
  EXPECT_EQ(FileOpen(P("missing.dat").c_str(), FileMode::OpenExisting), nullptr);
}

TEST_P(FileLayer, TwoHandlesShareOneFile) {
  FileHandle a = FileOpen(P("s.dat").c_str(), FileMode::CreateAlways);
  FileHandle b = FileOpen(P("s.dat").c_str(), FileMode::OpenExisting);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(FileWriteAt(a, 0, "abcd", 4));
  char buf[4];
  EXPECT_TRUE(FileReadExact(b, 0, buf, 4));
  EXPECT_EQ(std::string(buf, 4), "abcd");
  FileClose(a);
  FileClose(b);
}

TEST_P(FileLayer, MoveCopyDeleteAndList) {
  ASSERT_TRUE(WriteAll(P("x.dat"), "12345"));
  ASSERT_TRUE(WriteAll(P("y.dat"), "y"));
  EXPECT_FALSE(FileMove(P("x.dat").c_str(), P("y.dat").c_str()));  // target exists
  EXPECT_TRUE(FileCopy(P("x.dat").c_str(), P("z.dat").c_str(), true));
  EXPECT_FALSE(FileCopy(P("x.dat").c_str(), P("z.dat").c_str(), true));
  EXPECT_TRUE(FileDelete(P("y.dat").c_str()));
  EXPECT_TRUE(FileMove(P("x.dat").c_str(), P("y.dat").c_str()));
  EXPECT_FALSE(PathExists(P("x.dat").c_str()));
  std::string s;
  EXPECT_TRUE(ReadAll(P("z.dat"), &s));
  EXPECT_EQ(s, "12345");
  std::vector<FolderEntry> list;
  WideString dir = root_;
  dir.pop_back();
  ASSERT_TRUE(FolderList(dir.c_str(), &list));
  std::vector<std::string> names;
  for (auto &e : list) names.push_back(WideToUtf8(e.szName));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"y.dat", "z.dat"}));
}

struct FaultPlan {
  uint64_t failAt;
  uint32_t keep;
};
uint32_t FaultHook(void *ctx, FsOp, uint64_t seq, uint32_t len) {
  FaultPlan *p = (FaultPlan *)ctx;
  return seq == p->failAt ? p->keep : len;
}

TEST_P(FileLayer, FaultHookCutsTheNthWriteShort) {
  FileHandle f = FileOpen(P("f.dat").c_str(), FileMode::CreateAlways);
  ASSERT_NE(f, nullptr);
  uint64_t base = FsMutationCount();
  FaultPlan plan{base + 2, 3};
  SetFsFaultHook(FaultHook, &plan);
  EXPECT_TRUE(FileWriteAt(f, 0, "aaaaaa", 6));
  EXPECT_FALSE(FileWriteAt(f, 6, "bbbbbb", 6));  // only 3 bytes reach the file
  EXPECT_EQ(FileSize(f), 9);
  plan.failAt = base + 3;
  plan.keep = 0;
  EXPECT_FALSE(FileTruncate(f, 0));  // a failed truncate leaves the file alone
  EXPECT_EQ(FileSize(f), 9);
  FileClose(f);
}

INSTANTIATE_TEST_SUITE_P(NativeAndMemory, FileLayer, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Memory" : "Native"; });

TEST(Registry, ValuesOfEachTypeAndKeys) {
  const WideChar *key = WSTR("SOFTWARE\\VelmorinTest\\Sub");
  RegistryDeleteKey(WSTR("SOFTWARE\\VelmorinTest"));
  WideString s;
  uint32_t d = 0;
  EXPECT_FALSE(RegistryGetString(key, WSTR("Name"), &s));
  EXPECT_TRUE(RegistrySetString(key, WSTR("Name"), WSTR("Hello")));
  EXPECT_TRUE(RegistrySetDword(key, WSTR("Count"), 42));
  uint8_t bin[3] = {1, 2, 3};
  EXPECT_TRUE(RegistrySetBinary(key, WSTR("Blob"), bin, 3));
  EXPECT_TRUE(RegistryGetString(WSTR("software\\velmorintest\\sub"), WSTR("NAME"), &s));  // no case
  EXPECT_EQ(WideToUtf8(s), "Hello");
  EXPECT_TRUE(RegistryGetDword(key, WSTR("Count"), &d));
  EXPECT_EQ(d, 42u);
  EXPECT_FALSE(RegistryGetDword(key, WSTR("Name"), &d));  // wrong type
  std::vector<uint8_t> out;
  EXPECT_TRUE(RegistryGetBinary(key, WSTR("Blob"), &out));
  EXPECT_EQ(out, std::vector<uint8_t>({1, 2, 3}));
  std::vector<WideString> subs;
  EXPECT_TRUE(RegistryListSubkeys(WSTR("SOFTWARE\\VelmorinTest"), &subs));
  ASSERT_EQ(subs.size(), 1u);
  EXPECT_EQ(WideToUtf8(subs[0]), "Sub");
  EXPECT_TRUE(RegistryDeleteValue(key, WSTR("Count")));
  EXPECT_FALSE(RegistryGetDword(key, WSTR("Count"), &d));
  EXPECT_TRUE(RegistryDeleteKey(WSTR("SOFTWARE\\VelmorinTest")));
  EXPECT_FALSE(RegistryGetString(key, WSTR("Name"), &s));
}

TEST(Clock, FakeClockMovesWithSleep) {
  ClockSetFake(46369.5, 1000);  // 13 December 2026, noon
  EXPECT_DOUBLE_EQ(ClockNow(), 46369.5);
  SleepMs(90 * 60 * 1000);
  EXPECT_EQ(ClockTicks(), 1000u + 90 * 60 * 1000);
  LocalTime t;
  ClockLocalNow(&t);
  EXPECT_EQ(t.wHour, 13);
  EXPECT_EQ(t.wMinute, 30);
  ClockClearFake();
  EXPECT_GT(ClockNow(), 45000.0);  // the real clock again
}

TEST(Random, SeededSourceRepeats) {
  RandomSeed(7);
  uint32_t a = RandomU32(), b = RandomU32();
  RandomSeed(7);
  EXPECT_EQ(RandomU32(), a);
  EXPECT_EQ(RandomU32(), b);
  RandomUnseed();
}

TEST(Reporter, RecorderCapturesAndAnswersFromScript) {
  ReportRecorder rec;
  rec.answers = {kAnswerNo};
  ReportErrorF("Cannot open database file %s!", WSTR("x"));
  EXPECT_FALSE(AskYesNo(WSTR("Optimize database?")));
  EXPECT_TRUE(AskYesNo(WSTR("Again?")));  // the default answer
  EXPECT_EQ(rec.Errors(), "Cannot open database file x!");
  ASSERT_EQ(rec.questions.size(), 2u);
  EXPECT_EQ(rec.questions[0].style, (uint32_t)(kAskYesNo | kAskIconQuestion));
}

}  // namespace
