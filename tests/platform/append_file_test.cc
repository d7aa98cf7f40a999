#include "platform/append_file.h"

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/temp_home.h"

namespace platform {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

TEST(AppendLogTest, FollowsThePathAndRecreatesRemovedFiles) {
  TempDir dir;
  // Asked before every entry, so the removal below is seen by the very next one.
  AppendLog log(DefaultFileSystem(), std::chrono::milliseconds(0));
  const std::string day1 = dir.File("logs/a/day1");  // directories made on the way
  EXPECT_TRUE(log.Append(day1, "one\n"));
  EXPECT_TRUE(log.Append(day1, "two\n"));
  EXPECT_EQ(ReadFile(day1), "one\ntwo\n");

  const std::string day2 = dir.File("logs/a/day2");
  EXPECT_TRUE(log.Append(day2, "three\n"));
  EXPECT_EQ(ReadFile(day2), "three\n");
  EXPECT_EQ(ReadFile(day1), "one\ntwo\n");

  unlink(day2.c_str());  // a clean-up removed the file while it was open
  EXPECT_TRUE(log.Append(day2, "four\n"));
  EXPECT_EQ(ReadFile(day2), "four\n");

  // Another writer appending to the same file in between is not overwritten.
  EXPECT_TRUE(AppendToFile(day2, "other\n"));
  EXPECT_TRUE(log.Append(day2, "five\n"));
  EXPECT_EQ(ReadFile(day2), "four\nother\nfive\n");

  testing_support::WriteFile(dir.File("blocked"), "a file, not a directory");
  EXPECT_FALSE(log.Append(dir.File("blocked/day"), "lost\n"));
}

// With the usual interval a removed file is not asked about on every entry, yet it is
// noticed soon after and the entries from then on go to a fresh file; a new day's path
// opens its file at once.
TEST(AppendLogTest, RemovedFileIsNoticedWithinTheCheckInterval) {
  TempDir dir;
  AppendLog log(DefaultFileSystem(), std::chrono::milliseconds(20));
  const std::string path = dir.File("log");
  ASSERT_TRUE(log.Append(path, "one\n"));
  ASSERT_EQ(unlink(path.c_str()), 0);
  std::string last;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int i = 0; access(path.c_str(), F_OK) != 0; ++i) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "removal never noticed";
    last = "entry " + std::to_string(i) + "\n";
    ASSERT_TRUE(log.Append(path, last));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(log.Append(path, "after\n"));
  EXPECT_EQ(ReadFile(path), last + "after\n");

  const std::string next_day = dir.File("log.next");
  ASSERT_TRUE(log.Append(next_day, "new day\n"));
  EXPECT_EQ(ReadFile(next_day), "new day\n");
}

// One failed write (full disk, a file system that went away) costs no entry: it is written
// again on a fresh descriptor, once. Two failures in a row drop that entry only.
TEST(AppendLogTest, FailedWriteIsRetriedOnceOnAFreshFile) {
  using Op = testing_support::FaultFileSystem::Op;
  TempDir dir;
  testing_support::FaultFileSystem fs;
  AppendLog log(&fs);
  const std::string path = dir.File("log");
  ASSERT_TRUE(log.Append(path, "one\n"));
  fs.FailNth(Op::kWrite, 1);
  EXPECT_TRUE(log.Append(path, "two\n"));
  EXPECT_EQ(fs.Calls(Op::kOpen), 2);
  fs.FailNth(Op::kWrite, 1);
  fs.FailNth(Op::kWrite, 2);
  EXPECT_FALSE(log.Append(path, "lost\n"));
  EXPECT_TRUE(log.Append(path, "three\n"));
  EXPECT_EQ(ReadFile(path), "one\ntwo\nthree\n");
  // A directory that cannot be made drops the entry.
  fs.FailPath(Op::kMkdir, "nowhere");
  EXPECT_FALSE(log.Append(dir.File("nowhere/log"), "x\n"));
}

}  // namespace
}  // namespace platform
