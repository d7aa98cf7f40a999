// ordoupdate: puts a staged release of the terminal program in place once the program has
// ended, starts it, and goes back to the previous set when it does not start. The terminal
// program starts it with an argument list (see terminal/tms/hand_over.h).
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "terminal/service/activity_log.h"
#include "terminal/tms/hand_over.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  ordovan::HandOverOptions options;
  if (!ordovan::ParseHandOverArgs(args, &options)) {
    std::fprintf(stderr,
                 "usage: ordoupdate --root DIR --set DIR --release R --installed DIR "
                 "[--home DIR] [--wait-pid PID] [--wait-ms MS] [--grace-ms MS] [-- ARGS]\n");
    return 2;
  }
  std::unique_ptr<ordovan::ActivityLog> log;
  if (!options.home.empty())
    log = std::make_unique<ordovan::ActivityLog>(options.home, platform::DefaultClock());
  pid_t started = -1;
  int r = ordovan::RunHandOver(options, log.get(), &started);
  std::printf("%d %d\n", r, static_cast<int>(started));
  // 0: the new release runs; 3: it did not start and the previous one runs; 1: failure.
  if (r == ordovan::hand_over_result::kStarted) return 0;
  return r == ordovan::hand_over_result::kRolledBack ? 3 : 1;
}
