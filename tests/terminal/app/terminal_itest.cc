// The terminal program's composition as both mains use it: one copy per control endpoint,
// commands taken when the endpoint turns readable, quit ending the loop.
#include <poll.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/clock.h"
#include "platform/control/control_socket.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "terminal/app/terminal.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/fake_operator_ui.h"

namespace ordovan {
namespace {

bool Readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) == 1 && (p.revents & POLLIN) != 0;
}

TEST(TerminalTest, OneCopyPerEndpointAndCommandsDriveIt) {
  testing_support::TempHome home;
  testing_support::ScopedEnv control_env(platform::control::kEndpointEnv, home.File("ctl"));
  std::vector<std::string> said;
  FakeOperatorUi ui;
  Terminal first(ui, {.port_override = 0,
                      .say = [&](const std::string& l) { said.push_back(l); },
                      .warn = nullptr});
  EXPECT_EQ(first.home(), home.path());
  EXPECT_TRUE(first.config_created());
  ASSERT_EQ(first.OpenControl(), Terminal::Control::kOpened);
  EXPECT_EQ(first.control_path(), home.File("ctl"));
  ASSERT_GE(first.control_fd(), 0);

  FakeOperatorUi other_ui;
  Terminal second(other_ui, {});
  EXPECT_EQ(second.OpenControl(), Terminal::Control::kOwnedElsewhere);

  // The start clears record files past their 90 days, and nothing else.
  const std::string records = home.File("KaloSelfTran");
  const std::string today = platform::DefaultClock().Now().Date8();
  ASSERT_TRUE(platform::MakeDirs(records));
  for (const std::string& name :
       std::vector<std::string>{"1234567890.20000101", "1234567890." + today, "notes.txt"}) {
    testing_support::WriteFile(records + "/" + name, "x");
  }

  first.Begin(/*serve_now=*/false);
  EXPECT_FALSE(first.server().running());
  EXPECT_FALSE(platform::FileExists(records + "/1234567890.20000101"));
  EXPECT_TRUE(platform::FileExists(records + "/1234567890." + today));
  EXPECT_TRUE(platform::FileExists(records + "/notes.txt"));
  EXPECT_EQ(ui.status(1), KO("서버를 시작해 주세요."));

  // Nothing waiting: handling returns at once and changes nothing.
  first.HandleControlReadable();
  EXPECT_FALSE(first.quit_requested());

  // A quit posted by another program makes the descriptor readable; the loop hands it over.
  ASSERT_TRUE(platform::control::PostCommand(home.File("ctl"), {kCommandOperate, kOperateQuit}));
  ASSERT_TRUE(Readable(first.control_fd(), 2000));
  first.HandleControlReadable();
  EXPECT_TRUE(first.quit_requested());

  first.Finish();
  EXPECT_FALSE(platform::control::EndpointAlive(home.File("ctl")));
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.front(), "program home " + home.path() + ", control channel " + home.File("ctl"));
  EXPECT_EQ(said.back(), "closed");
}

}  // namespace
}  // namespace ordovan
