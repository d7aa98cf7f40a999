/*
 * Runs the start-up steps in a fixed order around the watchdog: stop it when WATCH_DOG is on,
 * deploy the companion files, refresh the client library, run the TMS update, then start the
 * watchdog again. The update step alone is exposed for on-demand use; only its result 1 makes the
 * start-up report that the program must end.
 */
#include "terminal/app/startup_steps.h"

#include "platform/paths.h"
#include "terminal/setup/deploy.h"
#include "terminal/setup/watchdog.h"
#include "terminal/tms/tms_update.h"

namespace ordovan {

bool RunStartupSteps(const StartupStepsSetup& setup, const TerminalSettings& settings,
                     ActivityLog& log) {
  const std::string program = platform::JoinPath(setup.exe_dir, "ordovan");
  WatchdogControl watchdog(setup.home, program, &log);
  if (settings.watch_dog) watchdog.Stop();

  CompanionDeploy deploy(setup.home, &log);
  CompanionDeploy::Report report = deploy.DeployAll(DefaultCompanionFiles(setup.exe_dir));
  // The failure count goes to the log negated, e.g. 2 failed files give -2, and the start goes on.
  if (report.failed > 0) log.Write("Companion files not all written", -report.failed);
  RefreshClientLibrary(setup.config, deploy, &log);

  if (RunTmsUpdateStep(setup, log) == 1) {
    log.Write("Program ends for the TMS update", 1);
    // Leaves the watchdog stopped, so it does not start this program again beside the new release.
    return true;
  }
  if (settings.watch_dog) watchdog.Start(setup.program_args);
  return false;
}

int RunTmsUpdateStep(const StartupStepsSetup& setup, ActivityLog& log, TmsCheck* check) {
  TmsUpdate update(LoadTmsSettings(setup.config), &log,
                   {.home = setup.home,
                    .installed_dir = setup.exe_dir,
                    .helper = platform::JoinPath(setup.home, kUpdateHelperName),
                    .sha256 = setup.release_sha256,
                    .timeouts = {},
                    .grace_ms = 3000,
                    .wait_pid = 0,
                    .program_args = setup.program_args});
  // check is filled whatever the result; a null check skips it.
  const int r = update.RunAtStart(setup.no_update, setup.download);
  if (check != nullptr) *check = update.last_check();
  return r;
}

}  // namespace ordovan
