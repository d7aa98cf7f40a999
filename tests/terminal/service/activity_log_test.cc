#include "terminal/service/activity_log.h"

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

TEST(ActivityLogTest, UncreatableDirectoryWritesNothing) {
  TempDir home;
  testing_support::WriteFile(home.File("KaloLog"), "not a directory");
  ActivityLog log(home.path(), platform::DefaultClock());
  log.Write("lost", 0);
  EXPECT_EQ(ReadFile(home.File("KaloLog")), "not a directory");
}

}  // namespace
}  // namespace ordovan
