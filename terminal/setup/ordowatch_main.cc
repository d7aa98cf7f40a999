// ordowatch: the terminal program's watchdog. It reads Ordowatch.ini and, while
// CONFIG/WATCH_DOG is "1", starts the program named by ZIDU_PATH (with the arguments after
// "--") whenever no process of it with those arguments runs. It ends when WATCH_DOG turns
// "0" or on SIGTERM.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/ini/ini_file.h"
#include "platform/spawn.h"
#include "terminal/setup/watchdog.h"

namespace {

std::atomic<int> g_stop{0};
void OnSignal(int) { g_stop.store(1); }

// Not twice within this time: a program that dies at once is not started in a tight loop.
constexpr int kRestartSpacingMs = 2000;

}  // namespace

int main(int argc, char** argv) {
  std::string ini;
  int period_ms = 1000;
  std::vector<std::string> program_args;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") {
      program_args.assign(argv + i + 1, argv + argc);
      break;
    } else if (a == "--ini" && i + 1 < argc) {
      ini = argv[++i];
    } else if (a == "--period-ms" && i + 1 < argc) {
      period_ms = std::max(50, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: ordowatch --ini PATH [--period-ms MS] [-- PROGRAM ARGS]\n");
      return 2;
    }
  }
  if (ini.empty()) return 2;
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  auto last_start = std::chrono::steady_clock::now() - std::chrono::hours(1);
  while (!g_stop.load()) {
    // The programs it started and that ended are reaped, so they do not count as running.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    platform::IniSnapshot config = platform::IniSnapshot::Load(ini);
    if (config.GetString("CONFIG", "WATCH_DOG", "0", 8) != "1") break;
    const std::string program = config.GetString("CONFIG", "ZIDU_PATH", "", 4096);
    const auto now = std::chrono::steady_clock::now();
    if (!program.empty() && now - last_start > std::chrono::milliseconds(kRestartSpacingMs) &&
        ordovan::FindProgramProcesses(program, program_args).empty()) {
      const pid_t pid = platform::StartProgram(program, program_args);
      std::fprintf(stderr, "ordowatch: started %s [PID=%d]\n", program.c_str(),
                   static_cast<int>(pid));
      last_start = now;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(period_ms));
  }
  return 0;
}
