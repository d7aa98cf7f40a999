#ifndef TERMINAL_APP_STARTUP_STEPS_H_
#define TERMINAL_APP_STARTUP_STEPS_H_

#include <string>
#include <vector>

#include "terminal/service/activity_log.h"
#include "terminal/setup/terminal_config.h"
#include "terminal/tms/tms_update.h"

namespace ordovan {

// What the start-up does between the single-instance check and the server: the watchdog
// stopped when it is on (it is started again below, fresh), the companion files deployed,
// the POS program's client library refreshed, the TMS update (unless "noupdate2"), then the
// watchdog started when WATCH_DOG says so. Each step logs its failure and the start goes on.
struct StartupStepsSetup {
  std::string home;                       // program home: companion files, program sets, logs
  std::string config;                     // configuration file
  std::string exe_dir;                    // folder of the running program
  bool no_update = false;                 // "noupdate2" on the command line
  std::vector<std::string> program_args;  // this run's arguments, for restarts
  std::string release_sha256;      // the release's SHA-256 the configuration protects ("": none)
  TmsUpdate::Downloader download;  // the update window, or null for none
};

// True when the program must end now: a downloaded release takes over.
bool RunStartupSteps(const StartupStepsSetup& setup, const TerminalSettings& settings,
                     ActivityLog& log);

// The TMS update step alone, as the start-up runs it (the settings' "V-TMS 실행" runs it
// too): unless `setup.no_update`, the release check, the download and the hand-over. 1 when
// the program must end now for the new release; `check` gets what the release check found.
int RunTmsUpdateStep(const StartupStepsSetup& setup, ActivityLog& log, TmsCheck* check = nullptr);

}  // namespace ordovan

#endif  // TERMINAL_APP_STARTUP_STEPS_H_
