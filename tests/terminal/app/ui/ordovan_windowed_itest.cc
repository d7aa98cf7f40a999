// The terminal program with its windows, started as a child process on Qt's offscreen
// platform with its readers on the device simulator: one copy per machine, it checks its
// readers at start, serves a STATUS request on the local link, its window answers control
// commands, and it quits on the quit command. A reader that fails its integrity check keeps
// the server from starting.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "include/ordolink.h"
#include "platform/clock.h"
#include "platform/control/control_socket.h"
#include "platform/net/tcp.h"
#include "sim/devices/device_sim.h"
#include "terminal/app/server_control.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/readers/reader_checks.h"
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

// The exit status, or -1 when it did not end in time (it is left running).
int PollExit(pid_t pid, int timeout_ms) {
  auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < until) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

// The exit status, or -1 when it did not end in time (then it is killed).
int WaitExit(pid_t pid, int timeout_ms) {
  int status = PollExit(pid, timeout_ms);
  if (status != -1) return status;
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

// A program home whose main reader is the simulated one.
void WriteReaderConfig(const testing_support::TempHome& home, const sim::DeviceSim& sim) {
  testing_support::WriteFile(home.Config(),
                             "[CONFIG]\nTYPE=TEST\nLOG=Y\nREADER_BAUDRATE=115200\n"
                             "[VIRTUAL_POS]\nLOG=Y\n");
  ASSERT_TRUE(sim.WriteConfig(home.Config(), 11, 0, 0, true));
}

std::string Today(const char* format) {
  platform::LocalTime t = platform::DefaultClock().Now();
  char name[64];
  std::snprintf(name, sizeof name, format, t.year, t.month, t.day);
  return name;
}

std::string ActivityText(const testing_support::TempHome& home) {
  return testing_support::ReadDailyFiles(home.path(), "/KaloLog/kalo_vp_LOG.%Y%m%d");
}

// Quits the program through its control channel and waits for its exit status (-1 when it
// did not end in time, then it is killed). A command that arrives while the server thread
// is still finishing the connection just answered is refused and only logged, as an
// operator's click would be then; like the operator, the test tries again, and a quit sent
// again must have been refused for that reason, not lost.
int QuitAndWaitExit(const std::string& control, pid_t pid, const testing_support::TempHome& home) {
  auto until = Clock::now() + std::chrono::milliseconds(20000);
  int posts = 0;
  int status = -1;
  while (status == -1 && Clock::now() < until) {
    if (platform::control::PostCommand(control, {kCommandOperate, kOperateQuit})) ++posts;
    status = PollExit(pid, 500);
  }
  if (posts > 1) {
    EXPECT_NE(ActivityText(home).find("[Error] Ordovan is running"), std::string::npos);
  }
  return status == -1 ? WaitExit(pid, 0) : status;
}

bool LogShows(const testing_support::TempHome& home, const std::string& text, int timeout_ms) {
  auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < until) {
    if (ActivityText(home).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(OrdovanWindowedTest, ServesStatusAndQuitsOnCommand) {
  testing_support::TempHome home;
  sim::DeviceSim sim;
  ASSERT_TRUE(sim.Start());
  WriteReaderConfig(home, sim);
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
  // The reader was checked before the server started, and the check is on record.
  std::string integrity =
      testing_support::ReadFile(IntegrityLog::Path(home.path(), false, Today("%04d%02d%02d")));
  ASSERT_GE(integrity.size(), 11u);
  EXPECT_EQ(integrity.substr(9, 2), "SA");

  // Minimise, then quit: the window is gone and so is the program, without a question.
  ASSERT_TRUE(platform::control::PostCommand(control, {kCommandOperate, kOperateMinimise}));
  EXPECT_EQ(QuitAndWaitExit(control, first, home), 0);
  EXPECT_FALSE(platform::control::EndpointAlive(control));
}

TEST(OrdovanWindowedTest, ReaderFailingIntegrityHoldsTheAutoStartAtItsQuestion) {
  testing_support::TempHome home;
  sim::DeviceSim sim;
  ASSERT_TRUE(sim.Start());
  sim.reader(1).SetIntegrityOk(false);
  WriteReaderConfig(home, sim);
  const std::string control = home.File("ctl");
  testing_support::ScopedEnv control_env(platform::control::kEndpointEnv, control);
  testing_support::ScopedEnv platform_env("QT_QPA_PLATFORM", "offscreen");
  int port = FreePort();
  pid_t pid = Spawn({ORDOVAN_PROGRAM, "--home", home.path(), "--serve", "--port",
                     std::to_string(port), "--quiet"});
  ASSERT_GT(pid, 0);
  // The question is up (it waits 10 s for the operator); nothing listens meanwhile.
  ASSERT_TRUE(LogShows(home, "Show Integrity Msg", 20000));
  EXPECT_FALSE(Listening(port, 300));
  EXPECT_EQ(ActivityText(home).find("Success Server Open"), std::string::npos);
  ASSERT_TRUE(platform::control::PostCommand(control, {kCommandOperate, kOperateQuit}));
  EXPECT_EQ(WaitExit(pid, 30000), 0);
  EXPECT_EQ(ActivityText(home).find("Success Server Open"), std::string::npos);
}

// The program's path when it is on PATH, else "".
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// A virtual X server on a display number of its own choosing, ended with the object.
class VirtualDisplay {
 public:
  bool Start(const std::string& xvfb) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {xvfb, "-displayfd",  "3",         "-screen",
                                     "0",  "1024x768x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    bool spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (spawned && poll(&p, 1, 15000) == 1) {
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (number.empty()) return false;
    display_ = ":" + number;
    return true;
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// As a person would run it: a real X display (Xvfb), the program's own windows on it.
TEST(OrdovanWindowedTest, RunsUnderAVirtualXServer) {
  std::string xvfb = FindProgram("Xvfb");
  if (xvfb.empty()) {
    GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb); the windowed program ran "
                    "on the offscreen platform only";
  }
  VirtualDisplay x;
  ASSERT_TRUE(x.Start(xvfb));
  testing_support::TempHome home;
  sim::DeviceSim sim;
  ASSERT_TRUE(sim.Start());
  WriteReaderConfig(home, sim);
  const std::string control = home.File("ctl");
  testing_support::ScopedEnv control_env(platform::control::kEndpointEnv, control);
  testing_support::ScopedEnv display_env("DISPLAY", x.display());
  testing_support::ScopedEnv platform_env("QT_QPA_PLATFORM", "xcb");
  // On a real X display Qt brings in the desktop bus and font libraries, which keep memory
  // until the process ends; a sanitizer build of the program must not count those as ours.
  testing_support::WriteFile(home.File("lsan.supp"), "leak:libdbus-1.so\nleak:libfontconfig.so\n");
  testing_support::ScopedEnv lsan_env("LSAN_OPTIONS", "suppressions=" + home.File("lsan.supp"));
  int port = FreePort();
  pid_t pid = Spawn({ORDOVAN_PROGRAM, "--home", home.path(), "--serve", "--port",
                     std::to_string(port), "--quiet"});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(Listening(port, 30000));
  EXPECT_EQ(OrdovanGetStatus("127.0.0.1", port), 1);
  ASSERT_TRUE(platform::control::PostCommand(control, {kCommandOperate, kOperateMinimise}));
  EXPECT_EQ(QuitAndWaitExit(control, pid, home), 0);
}

}  // namespace
}  // namespace ordovan
