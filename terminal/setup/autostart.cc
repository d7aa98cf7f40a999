/*
 * Implements the session autostart as a freedesktop entry file and the watchdog switch through
 * WatchdogControl. Enable writes the entry text, with the quoted program in Exec, via
 * CompanionDeploy; Enabled tests for that file and Disable removes it. ProgramWatchdog checks that
 * the watchdog is executable and forwards start and stop.
 */
#include "terminal/setup/autostart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/paths.h"
#include "terminal/setup/deploy.h"
#include "terminal/setup/watchdog.h"

namespace ordovan {

XdgAutostart::XdgAutostart(std::string config_home, std::string name)
    : config_home_(std::move(config_home)), name_(std::move(name)) {}

std::string XdgAutostart::DefaultConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, and with HOME unset as well the result is "/.config".
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config";
}

std::string XdgAutostart::entry_path() const {
  return config_home_ + "/autostart/" + name_ + ".desktop";
}

std::string XdgAutostart::QuotedExec(const std::string& program) {
  std::string out = "\"";
  for (char c : program) {
    // Inside quotes the format reserves ", `, $ and \ (each escaped by a backslash); the
    // backslash of that escape is itself written as \\ because the value is a string value.
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
    // A literal percent is doubled; for example, a"b%c is written as "a\\"b%%c".
    if (c == '%') out += '%';
    // A line break would end the entry's line and forge keys.
    if (c == '\n' || c == '\r') continue;
    out += c;
  }
  return out + "\"";
}

std::string XdgAutostart::EntryText(const std::string& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=KALO 가상단말기\n"
         "Exec=" +
         QuotedExec(program) +
         "\n"
         "Icon=ordovan\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool XdgAutostart::Enabled() {
  struct stat st;
  // A directory or other non-regular file at the path counts as switched off.
  return ::stat(entry_path().c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool XdgAutostart::Enable(const std::string& program) {
  ::mkdir(config_home_.c_str(), 0700);
  const std::string path = entry_path();
  CompanionDeploy writer(platform::DirName(path), nullptr);
  return writer.WriteWhole(path, EntryText(program), 0644);
}

// errno is read only when unlink failed; a missing entry counts as already off, so disabling twice
// returns true.
bool XdgAutostart::Disable() { return ::unlink(entry_path().c_str()) == 0 || errno == ENOENT; }

// control_ is built from home_ after home_ has been moved in, which relies on home_ being declared
// before control_.
ProgramWatchdog::ProgramWatchdog(std::string home, std::string program,
                                 std::vector<std::string> program_args, ActivityLog* log)
    : home_(std::move(home)),
      args_(std::move(program_args)),
      control_(std::make_unique<WatchdogControl>(home_, std::move(program), log)) {}

ProgramWatchdog::~ProgramWatchdog() = default;

bool ProgramWatchdog::ProgramPresent() {
  return ::access(platform::JoinPath(home_, kWatchdogName).c_str(), X_OK) == 0;
}

// Only a positive result from WatchdogControl counts as started.
bool ProgramWatchdog::Start() { return control_->Start(args_) > 0; }

void ProgramWatchdog::Stop() { control_->Stop(); }

}  // namespace ordovan
