#include "terminal/setup/autostart.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

extern char** environ;

namespace ordovan {

XdgAutostart::XdgAutostart(std::string config_home, std::string name)
    : config_home_(std::move(config_home)), name_(std::move(name)) {}

std::string XdgAutostart::DefaultConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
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
    // A line break would end the entry's line and forge keys.
    if (c == '\n' || c == '\r') continue;
    out += c;
  }
  return out + "\"";
}

bool XdgAutostart::Enabled() {
  struct stat st;
  return ::stat(entry_path().c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool XdgAutostart::Enable(const std::string& program) {
  const std::string dir = config_home_ + "/autostart";
  ::mkdir(config_home_.c_str(), 0700);
  ::mkdir(dir.c_str(), 0700);
  const std::string text = "[Desktop Entry]\nType=Application\nName=" + name_ +
                           "\nExec=" + QuotedExec(program) +
                           "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  // Written aside and renamed over: the session never finds half an entry.
  const std::string tmp = entry_path() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
      ::unlink(tmp.c_str());
      return false;
    }
  }
  if (::rename(tmp.c_str(), entry_path().c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

bool XdgAutostart::Disable() { return ::unlink(entry_path().c_str()) == 0 || errno == ENOENT; }

bool ProgramWatchdog::ProgramPresent() { return ::access(program_.c_str(), X_OK) == 0; }

bool ProgramWatchdog::Start() {
  if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0) return true;
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own session: it outlives the terminal program, which is what it is for.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  char* argv[] = {const_cast<char*>(program_.c_str()), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program_.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return false;
  pid_ = pid;
  return true;
}

void ProgramWatchdog::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace ordovan
