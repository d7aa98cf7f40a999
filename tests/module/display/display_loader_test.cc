// Which display the module's windows go to: the screen library only with a screen and no
// HEADLESS in the configuration; a window's updates and close follow it to where it opened;
// a library that does not load leaves the module headless.
#include "module/display/display_loader.h"

#include <fstream>
#include <string>

#include "gtest/gtest.h"
#include "module/core/module_state.h"
#include "tests/support/scripted_display.h"
#include "tests/support/temp_home.h"

namespace cardelm {
namespace {

using testing_support::ScopedEnv;
using testing_support::ScriptedDisplay;
using testing_support::TempDir;

void LoadConfig(const TempDir& dir, const std::string& mode) {
  const std::string path = dir.File("CardelmCfg.ini");
  std::ofstream(path) << "[CONFIG]\nTYPE=TEST\n"
                      << (mode.empty() ? "" : "DISPLAY_MODE=" + mode + "\n");
  ASSERT_EQ(LoadModuleSettingsFrom(path), 1);
}

TEST(DisplayLoader, ScreenOnlyWithADisplayAndWithoutHeadlessConfigured) {
  TempDir dir;
  ScriptedDisplay screen;
  int loads = 0;
  LoadedDisplay display([&](const DisplayHost& host) {
    ++loads;
    EXPECT_EQ(host.version, kDisplayPluginVersion);
    return &screen;
  });
  ScopedEnv no_x("DISPLAY", "");
  ScopedEnv no_wayland("WAYLAND_DISPLAY", "");
  ScopedEnv no_qpa("QT_QPA_PLATFORM", "");
  LoadConfig(dir, "");
  EXPECT_NE(display.Choose(), &screen);  // no screen at all
  EXPECT_EQ(loads, 0);
  {
    ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
    EXPECT_EQ(display.Choose(), &screen);
    LoadConfig(dir, "HEADLESS");
    EXPECT_NE(display.Choose(), &screen);
    LoadConfig(dir, "AUTO");
    EXPECT_EQ(display.Choose(), &screen);
  }
  {
    ScopedEnv x("DISPLAY", ":0");
    EXPECT_EQ(display.Choose(), &screen);
  }
  EXPECT_EQ(loads, 1);  // opened once
}

TEST(DisplayLoader, WindowFollowsWhereItOpenedAndCancelReachesTheModule) {
  TempDir dir;
  ScriptedDisplay screen;
  DisplayHost seen;
  LoadedDisplay display([&](const DisplayHost& host) {
    seen = host;
    return &screen;
  });
  ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
  LoadConfig(dir, "");
  display.ShowMessage("one");
  LoadConfig(dir, "HEADLESS");  // changed while the window is up
  display.UpdateMessage("two");
  display.CloseMessage();
  EXPECT_EQ(screen.events(),
            (std::vector<std::string>{"message show one", "message update two", "message close"}));
  // The screen's cancel ends the wait registered with the module's display.
  EXPECT_FALSE(display.UserCancel());
  ASSERT_TRUE(seen.user_cancel);
  seen.user_cancel();
  ASSERT_TRUE(seen.settings);
  EXPECT_NE(seen.settings(), nullptr);
}

TEST(DisplayLoader, MissingLibraryLeavesTheModuleHeadless) {
  TempDir dir;
  DisplayHost host;
  host.version = kDisplayPluginVersion;
  EXPECT_EQ(LoadScreenDisplay(host, dir.File("libnothing.so")), nullptr);
  std::ofstream(dir.File("libbroken.so")) << "not a library";
  EXPECT_EQ(LoadScreenDisplay(host, dir.File("libbroken.so")), nullptr);
}

}  // namespace
}  // namespace cardelm
