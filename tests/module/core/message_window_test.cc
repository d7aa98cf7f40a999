/*
 * Checks the one shared window: text changes are drawn only while it is shown, Show replaces the
 * shown text, and a second Close draws nothing.
 */
#include "module/core/message_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MessageWindow, OneWindowWhoseTextChangesOnlyWhileShown) {
  cardelm::MessageWindow& w = cardelm::MessageWindow::Instance();
  std::vector<std::string> drawn;
  w.SetObserver(
      [&](bool shown, const std::string& text) { drawn.push_back(shown ? text : "(closed)"); });
  w.Close();
  w.SetText("nothing to change");
  EXPECT_FALSE(w.shown());
  w.Show("first");
  w.Show("second");  // replaces the shown window
  w.SetText("third");
  EXPECT_EQ(w.text(), "third");
  w.Close();
  w.Close();
  EXPECT_EQ(drawn, (std::vector<std::string>{"first", "second", "third", "(closed)"}));
  // Cleared so that no later call reaches the vector captured here.
  w.SetObserver(nullptr);
}

}  // namespace
