/*
 * Finds and controls the watchdog process through Linux's /proc and a pid file in the companion
 * folder. The free functions identify a process by the executable its /proc/<pid>/exe link
 * resolves to and by its argument list. WatchdogControl writes the switch keys into the watchdog's
 * ini file, starts the watchdog and records its pid. Running re-checks that pid against the
 * watchdog executable before Start or Stop act on it.
 */
#include "terminal/setup/watchdog.h"

#include <dirent.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/ini/ini_file.h"
#include "platform/paths.h"
#include "platform/spawn.h"
#include "terminal/setup/deploy.h"

namespace ordovan {
namespace {

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) != nullptr ? std::string(buf) : path;
}

}  // namespace

bool ProcessRunsExecutable(pid_t pid, const std::string& exe) {
  char buf[PATH_MAX];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  // readlink does not terminate the text, so the string is built from the returned length; a
  // process that is gone or may not be inspected gives n <= 0 and counts as not matching.
  ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return false;
  return std::string(buf, static_cast<size_t>(n)) == RealPath(exe);
}

std::vector<std::string> ProcessArguments(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::string> args;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    args.push_back(text.substr(start, end - start));
    // The text ends with a NUL, so for "a\0b\0" start reaches the end after "b" and no empty
    // argument is added; dropping argv[0] then leaves {"b"}.
    start = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());
  return args;
}

std::vector<pid_t> FindProgramProcesses(const std::string& exe,
                                        const std::vector<std::string>& args) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    // Only all-digit names are process folders; "self" parses as 0 and a name like "12x" leaves
    // end on a letter, so both are skipped.
    if (pid <= 0 || *end != '\0') continue;
    if (ProcessRunsExecutable(static_cast<pid_t>(pid), exe) &&
        ProcessArguments(static_cast<pid_t>(pid)) == args)
      found.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return found;
}

std::string WatchdogControl::IniPath() const { return platform::JoinPath(dir_, kWatchIniName); }
std::string WatchdogControl::PidPath() const { return platform::JoinPath(dir_, "ordowatch.pid"); }

pid_t WatchdogControl::Running() const {
  std::string text;
  if (!platform::DefaultFileSystem()->ReadFile(PidPath(), &text)) return -1;
  const pid_t pid = static_cast<pid_t>(std::atol(text.c_str()));
  // A number in a file is only trusted while it still names a watchdog of ours.
  if (pid <= 0 || !platform::ProcessRunning(pid) ||
      !ProcessRunsExecutable(pid, platform::JoinPath(dir_, kWatchdogName)))
    return -1;
  return pid;
}

pid_t WatchdogControl::Start(const std::vector<std::string>& program_args, int period_ms) {
  if (!platform::WriteProfileStrings(IniPath(), "CONFIG",
                                     {{"WATCH_DOG", "1"}, {"ZIDU_PATH", program_}})) {
    Log("Start Ordovan WatchDog: " + IniPath() + " not written", -1);
    return -1;
  }
  // The keys are written even when a watchdog already runs, and that one is returned rather than a
  // second being started.
  if (Running() > 0) return Running();
  // With program_args {"-x"} and period 1000 this becomes --ini <ini> --period-ms 1000 -- -x.
  std::vector<std::string> args = {"--ini", IniPath(), "--period-ms", std::to_string(period_ms)};
  if (!program_args.empty()) {
    args.push_back("--");
    args.insert(args.end(), program_args.begin(), program_args.end());
  }
  const pid_t pid = platform::StartProgram(platform::JoinPath(dir_, kWatchdogName), args);
  char line[64];
  std::snprintf(line, sizeof line, "Start Ordovan WatchDog [PID=%d]", static_cast<int>(pid));
  Log(line, pid > 0 ? 1 : -1);
  if (pid > 0) {
    CompanionDeploy(dir_, log_).WriteWhole(PidPath(), std::to_string(pid) + "\n", 0644);
  }
  return pid;
}

bool WatchdogControl::Stop() {
  // The keys first: a watchdog that reads them stops by itself, even one we cannot signal.
  platform::WriteProfileStrings(IniPath(), "CONFIG", {{"WATCH_DOG", "0"}, {"ZIDU_PATH", ""}});
  const pid_t pid = Running();
  if (pid <= 0) return true;
  platform::SignalProcess(pid, SIGTERM);
  const bool ended = platform::WaitProcessEnd(pid, 3000);
  char line[64];
  std::snprintf(line, sizeof line, "Stop Ordovan WatchDog [PID=%d]", static_cast<int>(pid));
  Log(line, ended ? 1 : -1);
  // The pid file stays when the process did not end, so a later Stop or Running still finds and
  // verifies it.
  if (ended) platform::DefaultFileSystem()->RemoveFile(PidPath());
  return ended;
}

}  // namespace ordovan
