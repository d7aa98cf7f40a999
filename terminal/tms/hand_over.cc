/*
 * Carries out the hand-over steps inside the helper and converts the options to and from its
 * argument list. RunHandOver waits for the old program, has ReleaseSets swap the links and starts
 * the new program through StartAndWatch. When the new program survives its grace time, the release
 * is recorded as applied and old sets are pruned. Otherwise the release is recorded as failed, the
 * sets are rolled back and the previous program is started. ParseHandOverArgs reads back what
 * HandOverArgs writes.
 */
#include "terminal/tms/hand_over.h"

#include <cstdlib>

#include "platform/paths.h"
#include "platform/spawn.h"
#include "terminal/tms/release_sets.h"

namespace ordovan {
namespace {

void Log(ActivityLog* log, const std::string& text, int number) {
  if (log != nullptr) log->Write(text, number);
}

pid_t StartAndWatch(const std::string& program, const HandOverOptions& o) {
  std::vector<std::string> args = {kNoUpdateArg};
  args.insert(args.end(), o.program_args.begin(), o.program_args.end());
  pid_t pid = platform::StartProgram(program, args);
  if (pid < 0) return -1;
  // A program that is still there after the grace time has started.
  if (platform::WaitProcessEnd(pid, o.grace_ms)) return -1;
  return pid;
}

}  // namespace

int RunHandOver(const HandOverOptions& o, ActivityLog* log, pid_t* started) {
  *started = -1;
  // A wait_pid of 0 or less skips the wait; otherwise nothing is swapped while the old program may
  // still run from the current set.
  if (o.wait_pid > 0 && !platform::WaitProcessEnd(o.wait_pid, o.wait_ms)) {
    Log(log, "TMS hand-over: the program did not end", hand_over_result::kStillRunning);
    return hand_over_result::kStillRunning;
  }
  ReleaseSets sets(o.root);
  if (!sets.Activate(o.set_dir, o.installed_dir)) {
    Log(log, "TMS hand-over: swap failed", hand_over_result::kSwapFailed);
    return hand_over_result::kSwapFailed;
  }
  Log(log, "TMS hand-over: release " + o.release + " in place", 0);
  pid_t pid = StartAndWatch(sets.CurrentProgram(), o);
  if (pid > 0) {
    sets.SetApplied(o.release);
    // Pruning only follows a successful start and keeps current and previous, so the old set stays
    // as previous for a later rollback.
    sets.Prune();
    Log(log, "TMS hand-over: release " + o.release + " started", static_cast<int>(pid));
    *started = pid;
    return hand_over_result::kStarted;
  }
  Log(log, "TMS hand-over: release " + o.release + " did not start, back to the previous set", -1);
  // The release is marked failed before the rollback, so it is not fetched again even when the
  // rollback itself fails.
  sets.SetFailed(o.release);
  if (!sets.RollBack()) {
    Log(log, "TMS hand-over: swap back failed", hand_over_result::kSwapFailed);
    return hand_over_result::kSwapFailed;
  }
  // After a first update previous is the install folder, so this starts the installed program.
  pid = StartAndWatch(sets.CurrentProgram(), o);
  if (pid < 0) {
    Log(log, "TMS hand-over: the previous program did not start either",
        hand_over_result::kNothingStarts);
    return hand_over_result::kNothingStarts;
  }
  *started = pid;
  return hand_over_result::kRolledBack;
}

std::vector<std::string> HandOverArgs(const HandOverOptions& o) {
  std::vector<std::string> a = {"--root",      o.root,
                                "--set",       o.set_dir,
                                "--release",   o.release,
                                "--installed", o.installed_dir,
                                "--home",      o.home,
                                "--wait-pid",  std::to_string(o.wait_pid),
                                "--wait-ms",   std::to_string(o.wait_ms),
                                "--grace-ms",  std::to_string(o.grace_ms)};
  if (!o.program_args.empty()) {
    a.push_back("--");
    a.insert(a.end(), o.program_args.begin(), o.program_args.end());
  }
  return a;
}

bool ParseHandOverArgs(const std::vector<std::string>& args, HandOverOptions* o) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      // Everything after "--" is taken verbatim as program arguments, even words that look like
      // options.
      o->program_args.assign(args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    }
    // Every option needs a value; a final option without one fails the parse.
    if (i + 1 >= args.size()) return false;
    const std::string& v = args[++i];
    if (a == "--root") {
      o->root = v;
    } else if (a == "--set") {
      o->set_dir = v;
    } else if (a == "--release") {
      o->release = v;
    } else if (a == "--installed") {
      o->installed_dir = v;
    } else if (a == "--home") {
      o->home = v;
    } else if (a == "--wait-pid") {
      // atol and atoi give 0 for text that is not a number, so a bad --wait-pid means no wait at
      // all.
      o->wait_pid = static_cast<pid_t>(std::atol(v.c_str()));
    } else if (a == "--wait-ms") {
      o->wait_ms = std::atoi(v.c_str());
    } else if (a == "--grace-ms") {
      o->grace_ms = std::atoi(v.c_str());
    } else {
      return false;
    }
  }
  // Options not given keep the values already in *o; only root and set_dir are required.
  return !o->root.empty() && !o->set_dir.empty();
}

}  // namespace ordovan
