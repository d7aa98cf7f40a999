// Start-up of the terminal program to a serving local server, as whole processes: with its
// windows (Qt's offscreen platform) next to the headless service, in turns, each run on a
// fresh program home. A run ends when the server took a connection (its ENQ run is there to
// read); the program is then told to quit and waited for. The main reader is the device
// simulator's, so the windowed start includes its reader check (status, clock, integrity).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_util.h"
#include "platform/control/control_socket.h"
#include "platform/net/tcp.h"
#include "platform/paths.h"
#include "sim/devices/device_sim.h"
#include "terminal/app/server_control.h"
#include "tests/support/temp_home.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace net = platform::net;

int FreePort() {
  net::Fd s;
  net::ListenTcp("127.0.0.1", 0, &s);
  return net::LocalPort(s.get());
}

// Nanoseconds from spawn to a served connection, or -1.
double StartOnce(const std::string& program, bool windowed, const sim::DeviceSim& sim) {
  testing_support::TempHome home;
  testing_support::WriteFile(home.Config(), "[CONFIG]\nTYPE=TEST\nLOG=Y\nREADER_BAUDRATE=115200\n");
  sim.WriteConfig(home.Config(), 11, 0, 0, true);
  std::string control = home.File("ctl");
  setenv(platform::control::kEndpointEnv, control.c_str(), 1);
  if (windowed) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  } else {
    unsetenv("QT_QPA_PLATFORM");
  }
  int port = FreePort();
  std::vector<std::string> args = {
      program, "--home", home.path(), "--serve", "--port", std::to_string(port), "--quiet"};
  if (!windowed) args.push_back("--headless");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  auto start = Clock::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ) != 0) return -1;
  posix_spawn_file_actions_destroy(&quiet);
  double ns = -1;
  while (Clock::now() - start < std::chrono::seconds(20)) {
    net::Fd c;
    if (net::ConnectTcp("127.0.0.1", port, 200, net::ConnectUntil::kReadable, &c) ==
        net::ConnectError::kNone) {
      ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  platform::control::PostCommand(control, {ordovan::kCommandOperate, ordovan::kOperateQuit});
  int status = 0;
  for (int i = 0; i < 500 && waitpid(pid, &status, WNOHANG) != pid; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (i == 499) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  }
  return ns;
}

void Report(const char* what, const bench::Timing& t) {
  std::printf("%-34s median %8.1f ms  p90 %8.1f ms  (%zu runs)\n", what, t.Median() / 1e6,
              t.Quantile(0.9) / 1e6, t.ns.size());
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 10;
  std::string program = platform::JoinPath(platform::ExecutableDir(), "ordovan");
  bench::Timing windowed, headless;
  sim::DeviceSim sim;
  if (!sim.Start()) {
    std::printf("device simulator did not start\n");
    return 1;
  }
  StartOnce(program, true, sim);  // warm the page cache for both
  StartOnce(program, false, sim);
  for (int i = 0; i < runs; ++i) {
    double w = StartOnce(program, true, sim);
    double h = StartOnce(program, false, sim);
    if (w > 0) windowed.ns.push_back(w);
    if (h > 0) headless.ns.push_back(h);
  }
  std::printf("ordovan start-up to a serving local server (%s)\n", program.c_str());
  Report("headless (--headless)", headless);
  Report("windows (offscreen platform)", windowed);
  if (headless.Median() > 0) {
    std::printf("ratio windows / headless: %.2f\n", windowed.Median() / headless.Median());
  }
  return 0;
}
