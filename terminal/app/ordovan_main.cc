// ordovan: the terminal program. For now the headless service: it finds its program home,
// creates the configuration file on first start, loads its settings and logs its start.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "include/cardelm.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "terminal/service/activity_log.h"
#include "terminal/setup/terminal_config.h"

namespace {

void Usage() {
  std::printf(
      "usage: ordovan [--home DIR] [--headless] [--check]\n"
      "  --home DIR   program home (configuration, logs, records); also ORDOVAN_HOME\n"
      "  --headless   run as a service without windows\n"
      "  --check      load the settings, print them and exit\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string home_arg;
  bool check = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--home") == 0 && i + 1 < argc) {
      home_arg = argv[++i];
    } else if (std::strcmp(argv[i], "--headless") == 0) {
      // The only mode of this build.
    } else if (std::strcmp(argv[i], "--check") == 0) {
      check = true;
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
  log.Write("Program Start", 0);
  ordovan::TerminalSettings s = ordovan::LoadTerminalSettings(config);

  // The module's view of the same file, through its exports.
  char type[8] = {0};
  KaloGetFlag("CONFIG", "TYPE", type, sizeof type);

  std::printf("ordovan: program home %s\n", home.c_str());
  std::printf("ordovan: configuration %s%s\n", config.c_str(), created ? " (created)" : "");
  std::printf("ordovan: TYPE=%s SERVER_PORT=%d AUTO_RUN=%s LOG=%s TID=%s\n", type, s.server_port,
              s.auto_run ? "Y" : "N", s.log_on ? "Y" : "N",
              s.tid.empty() ? "(not opened)" : s.tid.c_str());
  std::printf("ordovan: VAN message: %s\n", platform::Cp949ToUtf8(s.msg_van_comm).c_str());
  log.Write("Settings loaded", s.server_port);
  if (check) return 0;
  std::printf("ordovan: nothing more to serve in this build\n");
  return 0;
}
