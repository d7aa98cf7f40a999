// ordovan: the terminal program. It finds its program home, loads its settings, serves POS
// programs on the local link and takes commands on its control channel until a quit
// command, SIGTERM or SIGINT. With a display it shows its main window and tray icon; with
// --headless, or where there is no display, it runs as a service without windows.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "include/cardelm.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "terminal/app/headless_operator_ui.h"
#include "terminal/app/simulators.h"
#include "terminal/app/terminal.h"
#include "terminal/app/ui/windowed_main.h"
#include "terminal/setup/terminal_config.h"

namespace {

void Usage() {
  std::printf(
      "usage: ordovan [--home DIR] [--headless] [--check] [--serve] [--port N] [--quiet]\n"
      "               [--simulators]\n"
      "  --home DIR   program home (configuration, logs, records); also ORDOVAN_HOME\n"
      "  --headless   run as a service without windows (also without a display)\n"
      "  --check      load the settings, print them and exit\n"
      "  --serve      start the server now, whatever AUTO_RUN says\n"
      "  --port N     serve on port N instead of SERVER_PORT (not written to the file)\n"
      "  --quiet      do not print what the operator would see\n"
      "  --simulators run the simulated VAN host and devices beside it and use them\n"
      "  noupdate2    no TMS release check at this start (a release just put in place)\n"
      "               (control lines for the devices on standard input: help)\n"
      "The control channel (start/stop server, quit) is the socket named by\n"
      "ORDOVAN_CONTROL, else NimZIDUMsg in /run/ordovan (or /tmp/ordovan without it).\n");
}

void Print(const std::string& line) {
  std::printf("ordovan: %s\n", line.c_str());
  std::fflush(stdout);
}

void PrintSettings(const ordovan::Terminal& t) {
  const ordovan::TerminalSettings& s = t.settings();
  char type[8] = {0};
  KaloGetFlag("CONFIG", "TYPE", type, sizeof type);
  std::printf("ordovan: program home %s\n", t.home().c_str());
  std::printf("ordovan: configuration %s%s\n", t.config_path().c_str(),
              t.config_created() ? " (created)" : "");
  std::printf("ordovan: TYPE=%s SERVER_PORT=%d SERVER_BIND=%s AUTO_RUN=%s LOG=%s TID=%s\n", type,
              s.server_port, s.server_bind.c_str(), s.auto_run ? "Y" : "N", s.log_on ? "Y" : "N",
              s.tid.empty() ? "(not opened)" : s.tid.c_str());
  std::printf("ordovan: VAN message: %s\n", platform::Cp949ToUtf8(s.msg_van_comm).c_str());
}

// Windows need somewhere to go: an X or Wayland display, or a Qt platform chosen on
// purpose (offscreen, vnc).
bool DisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string home_arg;
  bool check = false, serve = false, quiet = false, headless = false, simulators = false;
  int port_override = 0;
  // A release the TMS update put in place is started with "noupdate2": no second check.
  bool no_update = false;
  std::vector<std::string> program_args;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "noupdate2") != 0) program_args.push_back(argv[i]);
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "noupdate2") == 0) {
      no_update = true;
    } else if (std::strcmp(argv[i], "--home") == 0 && i + 1 < argc) {
      home_arg = argv[++i];
    } else if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port_override = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--headless") == 0) {
      headless = true;
    } else if (std::strcmp(argv[i], "--check") == 0) {
      check = true;
    } else if (std::strcmp(argv[i], "--serve") == 0) {
      serve = true;
    } else if (std::strcmp(argv[i], "--quiet") == 0) {
      quiet = true;
    } else if (std::strcmp(argv[i], "--simulators") == 0) {
      simulators = true;
    } else {
      Usage();
      return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
    }
  }
  // The module loaded into this process finds the same home through the environment.
  if (!home_arg.empty()) setenv(platform::kHomeEnv, home_arg.c_str(), 1);

  auto complain = [](const std::string& line) {
    std::fprintf(stderr, "ordovan: %s\n", line.c_str());
  };
  // The simulators write themselves into the configuration, which must hold its creation
  // defaults first; they run until this program ends.
  std::unique_ptr<ordovan::Simulators> sims;
  if (simulators && !check) {
    const std::string home = platform::ProgramHome(platform::ExecutableDir());
    const std::string config = platform::JoinPath(home, platform::kConfigFileName);
    ordovan::CreateTerminalConfigIfMissing(config);
    char type[8] = {0};
    KaloGetFlag("CONFIG", "TYPE", type, sizeof type);  // the module's defaults as well
    sims = std::make_unique<ordovan::Simulators>(platform::ExecutableDir(), home, config, Print);
    if (!sims->Start()) {
      complain("the simulators did not start");
      return 1;
    }
  }
  if (!check && !headless && DisplayAvailable()) {
    return ordovan::ui::RunWindowed(argc, argv,
                                    {.port_override = port_override,
                                     .serve_now = serve,
                                     .say = Print,
                                     .warn = complain,
                                     .no_update = no_update,
                                     .program_args = program_args});
  }

  ordovan::HeadlessOperatorUi ui(quiet ? ordovan::HeadlessOperatorUi::Sink()
                                       : [](const std::string& line) { Print("ui: " + line); });
  // The service runs the same start-up checks and integrity gate as the windows.
  ordovan::Terminal terminal(ui, {.port_override = port_override,
                                  .say = Print,
                                  .warn = complain,
                                  .reader_checks = true,
                                  .settings_question = false});
  if (check) {
    PrintSettings(terminal);
    return 0;
  }
  // One terminal program per machine: a second copy leaves quietly.
  if (terminal.OpenControl() == ordovan::Terminal::Control::kOwnedElsewhere) return 0;
  if (terminal.RunStartupSteps(no_update, program_args)) return 0;

  // Signals arrive through the main loop, never in the middle of a server step.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  int signal_fd = signalfd(-1, &signals, SFD_CLOEXEC);

  terminal.Begin(serve);
  while (!terminal.quit_requested()) {
    pollfd fds[2] = {{terminal.control_fd(), POLLIN, 0}, {signal_fd, POLLIN, 0}};
    if (poll(fds, 2, 1000) < 0) continue;
    if (fds[1].revents & POLLIN) {
      signalfd_siginfo info;
      if (read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        terminal.RequestQuit("Signal Quit", static_cast<int>(info.ssi_signo));
      }
    }
    if (fds[0].revents & POLLIN) terminal.HandleControlReadable();
  }

  ui.CancelCountdowns();
  terminal.Finish();
  if (signal_fd >= 0) close(signal_fd);
  return 0;
}
