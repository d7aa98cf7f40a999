#include "platform/append_file.h"

#include <unistd.h>

#include "gtest/gtest.h"
#include "tests/support/temp_home.h"

namespace platform {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

TEST(AppendLogTest, FollowsThePathAndRecreatesRemovedFiles) {
  TempDir dir;
  AppendLog log;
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

}  // namespace
}  // namespace platform
