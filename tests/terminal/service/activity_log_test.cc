/*
 * Writes each call as one line in a per-day file under KaloLog, named by the clock's date. A line
 * holds the time to the millisecond, the number left-aligned in a four-wide field (wider numbers
 * widen it) and the text in brackets with control bytes kept. A Holding defers that log's lines
 * from the holding thread until Flush or until the Holding ends, while other threads and other
 * logs write at once. Each deferred line goes to the file of the day it was written. A KaloLog
 * path that is not a directory makes writes vanish silently.
 */
#include "terminal/service/activity_log.h"

#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "tests/support/temp_home.h"

namespace ordovan {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

TEST(ActivityLogTest, LinesAndDailyFiles) {
  TempDir home;
  platform::ManualClock clock;
  clock.SetLocal(2024, 12, 31, 23, 59, 59, 999);
  ActivityLog log(home.path(), clock);
  log.Write("\x05\x05\x05\x05\x05", 5);  // control bytes go in as they are
  clock.Advance(1);
  log.Write("Result OrdovanS", -1010);  // wider numbers widen the field
  EXPECT_EQ(ReadFile(home.File("KaloLog/kalo_vp_LOG.20241231")),
            "23:59:59.999 >               [5   ] [\x05\x05\x05\x05\x05]\n");
  EXPECT_EQ(ReadFile(home.File("KaloLog/kalo_vp_LOG.20250101")),
            "00:00:00.000 >               [-1010] [Result OrdovanS]\n");
}

TEST(ActivityLogTest, HeldLinesWaitForTheFlushAndKeepTheirDays) {
  TempDir home;
  platform::ManualClock clock;
  clock.SetLocal(2024, 12, 31, 23, 59, 59, 998);
  ActivityLog log(home.path(), clock), other(home.File("other"), clock);
  const std::string day1 = home.File("KaloLog/kalo_vp_LOG.20241231");
  const std::string day2 = home.File("KaloLog/kalo_vp_LOG.20250101");
  {
    ActivityLog::Holding held(log);
    log.Write("first", 1);
    other.Write("another log", 0);  // only the held log's lines wait
    std::thread([&] { log.Write("other thread", 2); }).join();
    EXPECT_EQ(ReadFile(day1), "23:59:59.998 >               [2   ] [other thread]\n");
    EXPECT_EQ(ReadFile(home.File("other/KaloLog/kalo_vp_LOG.20241231")),
              "23:59:59.998 >               [0   ] [another log]\n");
    held.Flush();
    log.Write("second", 3);
    // Holding continues after Flush: "next day" reaches its file only when the Holding ends.
    clock.Advance(2);  // past midnight: the held line of the old day goes to its own file
    log.Write("next day", 4);
    EXPECT_EQ(ReadFile(day1),
              "23:59:59.998 >               [2   ] [other thread]\n"
              "23:59:59.998 >               [1   ] [first]\n"
              "23:59:59.998 >               [3   ] [second]\n");
    EXPECT_EQ(ReadFile(day2), "");
  }
  EXPECT_EQ(ReadFile(day2), "00:00:00.000 >               [4   ] [next day]\n");
  log.Write("as it comes", 5);  // no holding any more
  EXPECT_NE(ReadFile(day2).find("[as it comes]"), std::string::npos);
}

TEST(ActivityLogTest, UncreatableDirectoryWritesNothing) {
  TempDir home;
  // The existing file is left untouched.
  testing_support::WriteFile(home.File("KaloLog"), "not a directory");
  ActivityLog log(home.path(), platform::DefaultClock());
  log.Write("lost", 0);
  EXPECT_EQ(ReadFile(home.File("KaloLog")), "not a directory");
}

}  // namespace
}  // namespace ordovan
