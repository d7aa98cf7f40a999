#ifndef TERMINAL_TMS_HAND_OVER_H_
#define TERMINAL_TMS_HAND_OVER_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "terminal/service/activity_log.h"

namespace ordovan {

// The hand-over from a running terminal program to a staged release, carried out by the
// helper program `ordoupdate` (started with an argument list, no shell, no script file):
//  1. wait until the program that handed over has ended;
//  2. make the staged set current, keeping the one before as previous;
//  3. start the new program with "noupdate2" and give it a grace time;
//  4. when it has ended by then, make the previous set current again, note the release as
//     failed (it is not fetched again) and start the previous program.
struct HandOverOptions {
  std::string root;           // the ReleaseSets root
  std::string set_dir;        // the staged set
  std::string release;        // its release name
  std::string installed_dir;  // the install folder, previous for the first update
  std::string home;           // program home (the activity log); may be empty
  pid_t wait_pid = 0;         // the handing-over program; 0: none to wait for
  int wait_ms = 30000;
  int grace_ms = 3000;
  std::vector<std::string> program_args;  // after "noupdate2"
};

namespace hand_over_result {
inline constexpr int kStarted = 1;         // the new release runs
inline constexpr int kRolledBack = 2;      // it did not start; the previous one runs
inline constexpr int kStillRunning = -91;  // the old program did not end in time
inline constexpr int kSwapFailed = -92;
inline constexpr int kNothingStarts = -93;  // neither the new nor the previous program
}  // namespace hand_over_result

// The argument "noupdate2" that keeps a program started by the hand-over from checking again.
inline constexpr char kNoUpdateArg[] = "noupdate2";

// Carries the hand-over out; `started` gets the pid of the program that runs afterwards.
int RunHandOver(const HandOverOptions& options, ActivityLog* log, pid_t* started);

// The helper's command line for `options`, and back.
std::vector<std::string> HandOverArgs(const HandOverOptions& options);
bool ParseHandOverArgs(const std::vector<std::string>& args, HandOverOptions* options);

}  // namespace ordovan

#endif  // TERMINAL_TMS_HAND_OVER_H_
