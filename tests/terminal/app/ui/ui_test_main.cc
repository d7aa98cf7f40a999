// The windows' tests run inside one QApplication on Qt's offscreen platform, whatever
// screen the shell has (a test that wants another platform names it for its child).
#include <QApplication>
#include <cstdlib>

#include "gtest/gtest.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  unsetenv("WAYLAND_DISPLAY");
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
