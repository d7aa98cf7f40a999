/*
 * Drives the single MessageWindow instance against a scripted display. A second Show is recorded
 * as a new show, and SetText reaches the display only while a window is shown; a repeated Close or
 * a later SetText adds no event.
 */
#include "module/display/message_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/core/module_context.h"
#include "tests/support/scripted_display.h"

namespace {

TEST(MessageWindow, OneWindowWhoseTextChangesOnlyWhileShown) {
  testing_support::ScriptedDisplay screen;
  cardelm::ModuleContext context;
  context.display = &screen;
  cardelm::ScopedModuleContextOverride use(context);

  cardelm::MessageWindow& w = cardelm::MessageWindow::Instance();
  // Closing first starts the shared instance hidden, whatever an earlier test left open.
  w.Close();
  w.SetText("nothing to change");
  EXPECT_FALSE(w.shown());
  w.Show("first");
  w.Show("second");  // replaces the shown window
  w.SetText("third");
  EXPECT_EQ(w.text(), "third");
  w.Close();
  w.Close();
  w.SetText("after the close");
  EXPECT_FALSE(w.shown());
  EXPECT_EQ(screen.events(), (std::vector<std::string>{"message show first", "message show second",
                                                       "message update third", "message close"}));
}

}  // namespace
