// ordovan: the terminal program. This build is the headless service: it finds its program
// home, loads its settings, serves POS programs on the local link and takes commands on
// its control channel until a quit command, SIGTERM or SIGINT.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "include/cardelm.h"
#include "platform/clock.h"
#include "platform/control/control_socket.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "terminal/app/headless_operator_ui.h"
#include "terminal/app/server_control.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/approval_access.h"
#include "terminal/service/dispatcher.h"
#include "terminal/service/link_server.h"
#include "terminal/service/module_access.h"
#include "terminal/service/opening_handlers.h"
#include "terminal/service/pending_approval.h"
#include "terminal/setup/terminal_config.h"

namespace {

void Usage() {
  std::printf(
      "usage: ordovan [--home DIR] [--headless] [--check] [--serve] [--port N] [--quiet]\n"
      "  --home DIR   program home (configuration, logs, records); also ORDOVAN_HOME\n"
      "  --headless   run as a service without windows (the only mode of this build)\n"
      "  --check      load the settings, print them and exit\n"
      "  --serve      start the server now, whatever AUTO_RUN says\n"
      "  --port N     serve on port N instead of SERVER_PORT (not written to the file)\n"
      "  --quiet      do not print what the operator would see\n"
      "The control channel (start/stop server, quit) is the socket named by\n"
      "ORDOVAN_CONTROL, else NimZIDUMsg in $XDG_RUNTIME_DIR/ordovan.\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string home_arg;
  bool check = false, serve = false, quiet = false;
  int port_override = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--home") == 0 && i + 1 < argc) {
      home_arg = argv[++i];
    } else if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port_override = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--headless") == 0) {
    } else if (std::strcmp(argv[i], "--check") == 0) {
      check = true;
    } else if (std::strcmp(argv[i], "--serve") == 0) {
      serve = true;
    } else if (std::strcmp(argv[i], "--quiet") == 0) {
      quiet = true;
    } else {
      Usage();
      return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
    }
  }
  // The module loaded into this process finds the same home through the environment.
  if (!home_arg.empty()) setenv(platform::kHomeEnv, home_arg.c_str(), 1);
  const std::string home = platform::ProgramHome(platform::ExecutableDir());
  const std::string config = platform::JoinPath(home, platform::kConfigFileName);
  bool created = ordovan::CreateTerminalConfigIfMissing(config);

  ordovan::ActivityLog log(home, platform::DefaultClock());
  ordovan::TerminalSettings s = ordovan::LoadTerminalSettings(config);
  if (check) {
    char type[8] = {0};
    KaloGetFlag("CONFIG", "TYPE", type, sizeof type);
    std::printf("ordovan: program home %s\n", home.c_str());
    std::printf("ordovan: configuration %s%s\n", config.c_str(), created ? " (created)" : "");
    std::printf("ordovan: TYPE=%s SERVER_PORT=%d SERVER_BIND=%s AUTO_RUN=%s LOG=%s TID=%s\n", type,
                s.server_port, s.server_bind.c_str(), s.auto_run ? "Y" : "N", s.log_on ? "Y" : "N",
                s.tid.empty() ? "(not opened)" : s.tid.c_str());
    std::printf("ordovan: VAN message: %s\n", platform::Cp949ToUtf8(s.msg_van_comm).c_str());
    return 0;
  }

  // One terminal program per session: the control endpoint is the program's identity.
  platform::control::ControlEndpoint endpoint;
  const std::string control_path = platform::control::DefaultEndpointPath("NimZIDUMsg");
  switch (endpoint.Open(control_path)) {
    case platform::control::ControlEndpoint::OpenResult::kOwnedElsewhere:
      return 0;
    case platform::control::ControlEndpoint::OpenResult::kFailed:
      std::fprintf(stderr, "ordovan: control channel %s unavailable\n", control_path.c_str());
      break;
    case platform::control::ControlEndpoint::OpenResult::kOpened:
      break;
  }

  // Signals arrive through the main loop, never in the middle of a server step.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  int signal_fd = signalfd(-1, &signals, SFD_CLOEXEC);

  log.Write("Program Start", 0);
  ordovan::HeadlessOperatorUi ui(quiet ? ordovan::HeadlessOperatorUi::Sink()
                                       : [](const std::string& line) {
                                           std::printf("ordovan: ui: %s\n", line.c_str());
                                           std::fflush(stdout);
                                         });
  ordovan::CardelmModule module;
  ordovan::Dispatcher dispatcher(module, &log);
  dispatcher.LoadClientLibraryData();
  ordovan::CardelmApproval approval;
  ordovan::OpeningHandlers opening(module, approval, &log, platform::DefaultClock());
  opening.Register(dispatcher);
  ordovan::PendingApproval pending;
  ordovan::LinkServer server(dispatcher, ui, log, pending);
  ordovan::ServerControl control(config, server, ui, log, module);
  control.set_port_override(port_override);

  std::printf("ordovan: program home %s, control channel %s\n", home.c_str(), control_path.c_str());
  ui.ShowStatus(1, KO("서버를 시작해 주세요."), ordovan::status_style::kStopped);
  if (s.auto_run || serve) {
    if (control.Start()) {
      std::printf("ordovan: serving on %s:%d\n", s.server_bind.c_str(), server.port());
    }
  }
  std::fflush(stdout);

  while (!control.quit_requested()) {
    pollfd fds[2] = {{endpoint.fd(), POLLIN, 0}, {signal_fd, POLLIN, 0}};
    int r = poll(fds, 2, 1000);
    if (r < 0) continue;
    if (fds[1].revents & POLLIN) {
      signalfd_siginfo info;
      if (read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        log.Write("Signal Quit", static_cast<int>(info.ssi_signo));
        control.RequestQuit();
      }
    }
    platform::control::Command command;
    if (endpoint.is_open() && (fds[0].revents & POLLIN) && endpoint.Receive(0, &command) == 1) {
      bool was_running = server.running();
      control.HandleCommand(command.group, command.type);
      if (!was_running && server.running()) {
        std::printf("ordovan: serving on %s:%d\n", s.server_bind.c_str(), server.port());
        std::fflush(stdout);
      }
    }
  }

  // A transaction in progress finishes before the server ends.
  ui.CancelCountdowns();
  if (server.running()) control.Stop();
  server.Join();
  endpoint.Close();
  log.Write("Kalo Virtual Pos Close", 0);
  std::printf("ordovan: closed\n");
  if (signal_fd >= 0) close(signal_fd);
  return 0;
}
