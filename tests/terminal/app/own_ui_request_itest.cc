// The own-UI request belongs to the window's action that set it: while a settings action's
// request runs on the user interface thread, a POS program's request on another thread is
// not taken for one (its sign data would otherwise become the manual receipt's).
#include <future>
#include <string>

#include "gtest/gtest.h"
#include "terminal/app/terminal.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/fake_operator_ui.h"

namespace ordovan {
namespace {

TEST(OwnUiRequestTest, OnlyTheThreadOfTheActionSeesIt) {
  testing_support::TempHome home;
  FakeOperatorUi ui;
  Terminal terminal(ui, {.port_override = 0, .say = nullptr, .warn = nullptr});
  EXPECT_FALSE(terminal.OwnUiRequestActive());
  bool here = false, elsewhere = true;
  terminal.setup_procedures().SetSubmit([&](const std::string&, std::string*) {
    here = terminal.OwnUiRequestActive();
    elsewhere = std::async(std::launch::async, [&] { return terminal.OwnUiRequestActive(); }).get();
    return -1;
  });
  terminal.setup_procedures().Opening("1234567890", "1018123456");
  EXPECT_TRUE(here);
  EXPECT_FALSE(elsewhere);
  EXPECT_FALSE(terminal.OwnUiRequestActive());
}

}  // namespace
}  // namespace ordovan
