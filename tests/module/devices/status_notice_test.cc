/*
 * Checks the status notice: the show hook runs only when disp_status is 1 rather than 0, Update
 * goes through the same hook, close runs once when the scope ends, and cleared hooks make it do
 * nothing.
 */
#include "module/devices/status_notice.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace cardelm {
namespace {

TEST(StatusNoticeTest, ShownOnlyWhenAskedAndClosedAtTheEnd) {
  std::vector<std::string> seen;
  SetStatusNoticeHooks({[&](const std::string& t) { seen.push_back("show " + t); },
                        [&] { seen.push_back("close"); }});
  Settings s;
  s.disp_status = 0;
  { ScopedStatusNotice n(s, "a"); }
  EXPECT_TRUE(seen.empty());
  s.disp_status = 1;
  {
    ScopedStatusNotice n(s, "a");
    n.Update("b");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"show a", "show b", "close"}));
  SetStatusNoticeHooks({});
  { ScopedStatusNotice n(s, "c"); }  // no window registered: nothing happens
  EXPECT_EQ(seen.size(), 3u);
}

}  // namespace
}  // namespace cardelm
