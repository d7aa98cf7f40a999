// The waiting-message exports through the shared library: without a screen adapter the
// module's display writes what it would show to the module log.
#include <time.h>

#include <string>

#include "gtest/gtest.h"
#include "include/cardelm.h"
#include "tests/support/temp_home.h"

namespace {

std::string TodayLog(const testing_support::TempHome& home) {
  return testing_support::ReadDailyFiles(home.path() + "/KaloLog/", "kalo_LOG.%Y%m%d");
}

TEST(MessageExportsTest, ShowChangeCloseReachTheDisplayOnlyWhileShown) {
  testing_support::TempHome home;
  testing_support::WriteFile(home.Config(), "[CONFIG]\nTYPE=TEST\nLOG=Y\nDISPLAY_MODE=HEADLESS\n");
  KaloMessageSetMsg("before any window");
  KaloMessageShow("first");
  KaloMessageSetMsg("second");
  KaloMessageClose();
  KaloMessageSetMsg("after the close");
  KaloMessageClose();
  KaloMessageShow(nullptr);  // an empty window, not a crash
  KaloMessageClose();

  const std::string log = TodayLog(home);
  const char* in_order[] = {"KaloMessageShow [first]",    "[Display] message [first]",
                            "[Display] message [second]", "[Display] message closed",
                            "KaloMessageShow []",         "[Display] message []",
                            "[Display] message closed"};
  size_t at = 0;
  for (const char* line : in_order) {
    size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << log;
    at = found + 1;
  }
  EXPECT_EQ(log.find("before any window"), std::string::npos);
  EXPECT_EQ(log.find("after the close"), std::string::npos);
}

}  // namespace
