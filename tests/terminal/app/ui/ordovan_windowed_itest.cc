// The terminal program with its windows, started as a child process on Qt's offscreen
// platform: one copy per machine, it serves a STATUS request on the local link, its window
// answers control commands, and it quits on the quit command.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "include/ordolink.h"
#include "platform/control/control_socket.h"
#include "platform/net/tcp.h"
#include "terminal/app/server_control.h"
#include "tests/support/temp_home.h"

extern char** environ;

namespace ordovan {
namespace {

using Clock = std::chrono::steady_clock;

int FreePort() {
  platform::net::Fd s;
  EXPECT_TRUE(platform::net::ListenTcp("127.0.0.1", 0, &s));
  return platform::net::LocalPort(s.get());
}

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// The exit status, or -1 when it did not end in time (then it is killed).
int WaitExit(pid_t pid, int timeout_ms) {
  auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < until) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

bool Listening(int port, int timeout_ms) {
  auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < until) {
    platform::net::Fd c;
    // Readable once the server thread took the connection and sent its ENQ run.
    if (platform::net::ConnectTcp("127.0.0.1", port, 500, platform::net::ConnectUntil::kReadable,
                                  &c) == platform::net::ConnectError::kNone) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(OrdovanWindowedTest, ServesStatusAndQuitsOnCommand) {
  testing_support::TempHome home;
  const std::string control = home.File("ctl");
  testing_support::ScopedEnv control_env(platform::control::kEndpointEnv, control);
  testing_support::ScopedEnv platform_env("QT_QPA_PLATFORM", "offscreen");
  int port = FreePort();
  pid_t first = Spawn({ORDOVAN_PROGRAM, "--home", home.path(), "--serve", "--port",
                       std::to_string(port), "--quiet"});
  ASSERT_GT(first, 0);
  ASSERT_TRUE(Listening(port, 20000));

  // A second copy leaves quietly; the first keeps serving.
  pid_t second = Spawn({ORDOVAN_PROGRAM, "--home", home.path(), "--quiet"});
  EXPECT_EQ(WaitExit(second, 20000), 0);

  EXPECT_EQ(OrdovanGetStatus("127.0.0.1", port), 1);

  // Minimise, then quit: the window is gone and so is the program, without a question.
  ASSERT_TRUE(platform::control::PostCommand(control, {kCommandOperate, kOperateMinimise}));
  ASSERT_TRUE(platform::control::PostCommand(control, {kCommandOperate, kOperateQuit}));
  EXPECT_EQ(WaitExit(first, 20000), 0);
  EXPECT_FALSE(platform::control::EndpointAlive(control));
}

}  // namespace
}  // namespace ordovan
