/*
 * Checks SerialPortPath: port n maps to /dev/ttyS(n-1) for 1 to 256, a [SERIAL] entry overrides
 * this whatever the key's case, an empty entry keeps the default, and numbers out of range give an
 * empty path.
 */
#include "platform/serial/port_names.h"

#include "gtest/gtest.h"

namespace platform {
namespace {

TEST(SerialPortPathTest, DefaultsAndOverrides) {
  IniSnapshot ini = IniSnapshot::FromText("[SERIAL]\ncom3=/dev/pts/7\nCOM5=\n");
  struct Case {
    int port;
    const char* want;
  } cases[] = {{1, "/dev/ttyS0"}, {3, "/dev/pts/7"}, {5, "/dev/ttyS4"}, {256, "/dev/ttyS255"},
               {0, ""},           {-1, ""},          {257, ""}};
  for (const auto& c : cases) EXPECT_EQ(SerialPortPath(ini, c.port), c.want) << c.port;
}

}  // namespace
}  // namespace platform
