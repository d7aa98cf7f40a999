// The windows' tests run inside one QApplication on Qt's offscreen platform. CTest sets the
// platform in the tests' environment; listing the tests (at build time) gets it here.
#include <QApplication>
#include <cstdlib>

#include "gtest/gtest.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
