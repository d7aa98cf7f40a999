// The terminal program with its simulators beside it (--simulators): a POS request goes
// through the simulated VAN host that the program started and wrote into its configuration,
// and the simulators do not outlive the program, even when it is killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "include/ordolink.h"
#include "platform/ini/ini_file.h"
#include "platform/net/tcp.h"
#include "tests/support/temp_home.h"

namespace {

using Clock = std::chrono::steady_clock;

int FreePort() {
  platform::net::Fd fd;
  platform::net::ListenTcp("127.0.0.1", 0, &fd);
  return platform::net::LocalPort(fd.get());
}

bool Alive(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

bool Serving(int port) {
  platform::net::Fd probe;
  return platform::net::ConnectTcp("127.0.0.1", port, 100, platform::net::ConnectUntil::kReadable,
                                   &probe) == platform::net::ConnectError::kNone;
}

TEST(SimulatorsE2eTest, TerminalRunsWithItsSimulatorsAndTakesThemAlong) {
  testing_support::TempHome home;
  const int port = FreePort();
  // A fresh home: the configuration comes from the creation defaults and the simulators.
  const std::string control = home.File("control.sock");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("ORDOVAN_CONTROL", control.c_str(), 1);
    const std::string p = std::to_string(port);
    execl("./ordovan", "ordovan", "--home", home.path().c_str(), "--headless", "--serve", "--port",
          p.c_str(), "--quiet", "--simulators", static_cast<char*>(nullptr));
    _exit(127);
  }
  // A failed check below must not leave the program (and its simulators) running.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    }
  } reaper{pid};
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (!Serving(port) && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(Serving(port));

  // The module talks to the simulated host and the simulated devices.
  const std::string van_port =
      platform::GetProfileString(home.Config(), "CONFIG", "KALO_PORT", "", 16);
  EXPECT_NE(van_port, "");
  EXPECT_EQ(platform::GetProfileString(home.Config(), "CONFIG", "READER_PORT", "", 16), "11");
  EXPECT_NE(platform::GetProfileString(home.Config(), "SERIAL", "COM11", "", 64), "");
  char response[ORDOLINK_RESPONSE_SIZE] = {0};
  const int n = OrdovanS("127.0.0.1", port, "DN12345678901018123456", response);
  ASSERT_EQ(n, 112) << response;
  EXPECT_EQ(std::string(response + 12, 4), "0000");

  // Killed outright, the program leaves no simulator behind.
  const std::string van_pid_text = [&] {
    std::string out;
    FILE* p = popen(("pgrep -P " + std::to_string(pid)).c_str(), "r");
    char line[64];
    while (p != nullptr && fgets(line, sizeof line, p) != nullptr) out += line;
    if (p != nullptr) pclose(p);
    return out;
  }();
  std::vector<pid_t> children;
  for (size_t at = 0; at < van_pid_text.size();) {
    size_t nl = van_pid_text.find('\n', at);
    if (nl == std::string::npos) nl = van_pid_text.size();
    if (nl > at)
      children.push_back(static_cast<pid_t>(std::stol(van_pid_text.substr(at, nl - at))));
    at = nl + 1;
  }
  EXPECT_EQ(children.size(), 2u);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  reaper.pid = -1;
  const auto gone_until = Clock::now() + std::chrono::seconds(5);
  auto any_alive = [&] {
    for (pid_t c : children) {
      if (Alive(c)) return true;
    }
    return false;
  };
  while (any_alive() && Clock::now() < gone_until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(any_alive());
}

}  // namespace
