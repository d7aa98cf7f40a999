#ifndef TERMINAL_SETUP_WATCHDOG_H_
#define TERMINAL_SETUP_WATCHDOG_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "terminal/service/activity_log.h"

namespace ordovan {

// The watchdog `ordowatch` from the terminal program's side: switching it on writes
// CONFIG/WATCH_DOG "1" and ZIDU_PATH (the program) into Ordowatch.ini and starts it;
// switching it off writes "0" and an empty ZIDU_PATH and stops it. Only the watchdog this
// program started (or the one a previous run of it noted in the companion folder, after
// checking that process is a watchdog) is stopped, by its process ID: never every process
// of a name.
class WatchdogControl {
 public:
  WatchdogControl(std::string companion_dir, std::string program_path, ActivityLog* log)
      : dir_(std::move(companion_dir)), program_(std::move(program_path)), log_(log) {}

  // Starts the watchdog, which starts the program with `program_args` whenever it is not
  // running. Logs "Start Ordovan WatchDog [PID=%d]". The pid, or -1.
  pid_t Start(const std::vector<std::string>& program_args, int period_ms = 1000);
  // Switches it off and stops the one started. True when none runs afterwards.
  bool Stop();
  // The watchdog running now as far as this program knows, or -1.
  pid_t Running() const;

  std::string IniPath() const;
  std::string PidPath() const;

 private:
  void Log(const std::string& text, int number) {
    if (log_ != nullptr) log_->Write(text, number);
  }

  std::string dir_;
  std::string program_;
  ActivityLog* log_;
};

// Whether `pid` runs the executable `exe` (compared after resolving links).
bool ProcessRunsExecutable(pid_t pid, const std::string& exe);
// The command line arguments (after argv[0]) of `pid`; empty when unknown.
std::vector<std::string> ProcessArguments(pid_t pid);
// Running processes of `exe` whose arguments are exactly `args`.
std::vector<pid_t> FindProgramProcesses(const std::string& exe,
                                        const std::vector<std::string>& args);

}  // namespace ordovan

#endif  // TERMINAL_SETUP_WATCHDOG_H_
