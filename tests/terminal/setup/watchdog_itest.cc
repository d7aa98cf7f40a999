// The watchdog with the terminal program as it ships: a SIGKILLed program comes back, and
// switching the watchdog off stops exactly the one this program started.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "platform/ini/ini_file.h"
#include "platform/net/tcp.h"
#include "platform/paths.h"
#include "platform/spawn.h"
#include "terminal/setup/autostart.h"
#include "terminal/setup/deploy.h"
#include "terminal/setup/watchdog.h"
#include "tests/support/ordovan_child.h"
#include "tests/support/temp_home.h"

namespace ordovan {
namespace {

using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// A port counts as served only if ConnectTcp reports kNone within 100 ms in its kReadable mode.
bool Serving(int port) {
  platform::net::Fd probe;
  return platform::net::ConnectTcp("127.0.0.1", port, 100, platform::net::ConnectUntil::kReadable,
                                   &probe) == platform::net::ConnectError::kNone;
}

// The one terminal program with exactly these arguments, once it serves; -1 after 10 s.
pid_t WaitForProgram(const std::string& program, const std::vector<std::string>& args, int port,
                     pid_t not_this) {
  // 500 rounds with a 20 ms pause give the roughly 10 s limit, plus whatever the connection probes
  // take.
  for (int i = 0; i < 500; ++i) {
    std::vector<pid_t> found = FindProgramProcesses(program, args);
    // Exactly one match is required, so an old and a new copy both listed do not pass. `not_this`
    // keeps the killed pid from counting while it is still being reaped.
    if (found.size() == 1 && found[0] != not_this && Serving(port)) return found[0];
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

TEST(Watchdog, BringsBackAKilledTerminalAndStopsWhenSwitchedOff) {
  TempDir top;
  const std::string home = top.File("home");
  ASSERT_TRUE(platform::MakeDirs(home));
  // The control socket lives inside this test's home for the length of the test, so the started
  // program does not use a shared one.
  ScopedEnv control("ORDOVAN_CONTROL", home + "/control.sock");
  ActivityLog log(home, platform::DefaultClock());
  const std::string bin = platform::ExecutableDir();
  CompanionDeploy deploy(home, &log);
  // The companion files must be in place before the terminal program starts; any failed file ends
  // the test.
  ASSERT_EQ(deploy.DeployAll(DefaultCompanionFiles(bin)).failed, 0);

  const std::string program = platform::JoinPath(bin, "ordovan");
  const int port = testing_support::FreeTcpPort();
  const std::vector<std::string> args = {
      "--home", home, "--headless", "--serve", "--port", std::to_string(port), "--quiet"};
  WatchdogControl watchdog(home, program, &log);
  const pid_t dog = watchdog.Start(args, 100);
  ASSERT_GT(dog, 0);
  EXPECT_EQ(watchdog.Running(), dog);
  // Start records in the settings file at IniPath that the watchdog is on (WATCH_DOG=1) and the
  // program it runs (ZIDU_PATH).
  EXPECT_EQ(platform::GetProfileString(watchdog.IniPath(), "CONFIG", "WATCH_DOG", "", 8), "1");
  EXPECT_EQ(platform::GetProfileString(watchdog.IniPath(), "CONFIG", "ZIDU_PATH", "", 4096),
            program);

  const pid_t first = WaitForProgram(program, args, port, -1);
  ASSERT_GT(first, 0) << "the watchdog did not start the terminal program";
  // SIGKILL cannot be caught, so the program gets no chance to exit in an orderly way; only the
  // watchdog can bring it back.
  ASSERT_TRUE(platform::SignalProcess(first, SIGKILL));
  // Passing `first` makes only a different pid count as the program having come back.
  const pid_t second = WaitForProgram(program, args, port, first);
  EXPECT_GT(second, 0) << "the killed terminal program did not come back";

  // Off: the keys say so, the watchdog ends, and the terminal program stays as it is.
  EXPECT_TRUE(watchdog.Stop());
  EXPECT_FALSE(platform::ProcessRunning(dog));
  EXPECT_EQ(watchdog.Running(), -1);
  EXPECT_EQ(platform::GetProfileString(watchdog.IniPath(), "CONFIG", "WATCH_DOG", "", 8), "0");
  // The default "x" would show if the key were missing, so an empty result means Stop wrote the
  // key with an empty value.
  EXPECT_EQ(platform::GetProfileString(watchdog.IniPath(), "CONFIG", "ZIDU_PATH", "x", 4096), "");
  const std::string text =
      testing_support::ReadDailyFiles(home + "/KaloLog", "/kalo_vp_LOG.%Y%m%d");
  // The log check reads every daily file, so it passes even if the test crosses midnight.
  EXPECT_NE(text.find("Start Ordovan WatchDog [PID=" + std::to_string(dog) + "]"),
            std::string::npos);
  // Stop leaves the terminal program running, so the test ends the restarted copy itself with
  // SIGTERM.
  if (second > 0) {
    EXPECT_TRUE(platform::ProcessRunning(second));
    platform::SignalProcess(second, SIGTERM);
    platform::WaitProcessEnd(second, 10000);
  }
}

// A pid file that names a live process which is not a watchdog: Running must not claim it, and
// Stop must succeed without signalling it.
TEST(Watchdog, AStalePidFileNeverStopsAStranger) {
  TempDir home;
  WatchdogControl watchdog(home.path(), "/bin/true", nullptr);
  // A process that is no watchdog, under the number the file names.
  const pid_t stranger = platform::StartProgram("/bin/sleep", {"5"});
  testing_support::WriteFile(watchdog.PidPath(), std::to_string(stranger) + "\n");
  EXPECT_EQ(watchdog.Running(), -1);
  EXPECT_TRUE(watchdog.Stop());
  EXPECT_TRUE(platform::ProcessRunning(stranger));
  // The sleeper would otherwise outlive the test by up to 5 s.
  platform::SignalProcess(stranger, SIGKILL);
  platform::WaitProcessEnd(stranger, 2000);
}

// With XDG_CONFIG_HOME set, the desktop entry goes under that folder's autostart directory.
TEST(Autostart, TheSessionsConfigFolderComesFromTheEnvironment) {
  TempDir config;
  ScopedEnv xdg("XDG_CONFIG_HOME", config.path());
  XdgAutostart autostart;
  EXPECT_EQ(autostart.entry_path(), config.path() + "/autostart/ordovan.desktop");
  EXPECT_FALSE(autostart.Enabled());
  // The path holds a space, double quotes and a percent sign, each of which needs escaping in the
  // Exec line.
  ASSERT_TRUE(autostart.Enable("/opt/my \"pos\"/100%/ordovan"));
  EXPECT_TRUE(autostart.Enabled());
  const std::string text = ReadFile(autostart.entry_path());
  EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
  // "%" would start a field code: doubled.
  EXPECT_NE(text.find("Exec=\"/opt/my \\\\\"pos\\\\\"/100%%/ordovan\"\n"), std::string::npos);
  EXPECT_TRUE(autostart.Disable());
  EXPECT_FALSE(autostart.Enabled());
}

}  // namespace
}  // namespace ordovan
