#ifndef TERMINAL_APP_UI_WINDOWED_MAIN_H_
#define TERMINAL_APP_UI_WINDOWED_MAIN_H_

#include <functional>
#include <string>
#include <vector>

// The windowed start, free of Qt headers so the program's main can choose its mode.
namespace ordovan::ui {

struct WindowedOptions {
  int port_override = 0;
  bool serve_now = false;
  std::function<void(const std::string&)> say;
  std::function<void(const std::string&)> warn;
  bool no_update = false;                 // "noupdate2": no TMS check at this start
  std::vector<std::string> program_args;  // for the watchdog's and the update's restarts
};

// The terminal program with its windows: main window, tray, control channel and signals
// (SIGTERM, SIGINT, SIGHUP) on the Qt event loop. Returns the exit code.
int RunWindowed(int argc, char** argv, const WindowedOptions& options);

}  // namespace ordovan::ui

#endif  // TERMINAL_APP_UI_WINDOWED_MAIN_H_
