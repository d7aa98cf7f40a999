// The test runners' main: every test starts without a screen, whatever the shell that ran
// the suite has (a developer's desktop sets DISPLAY, some set QT_QPA_PLATFORM). The module
// and the terminal program pick their display from these, so a test that wants windows
// names its platform itself, and one that wants none is not handed a screen by accident.
#include <cstdlib>

#include "gtest/gtest.h"

int main(int argc, char** argv) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(name);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
