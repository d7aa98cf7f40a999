#include "terminal/setup/autostart.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/paths.h"
#include "terminal/setup/deploy.h"

namespace ordovan {
namespace {

// An Exec argument in double quotes, with the characters the desktop entry format reserves
// escaped inside them, and "%" doubled (a field code otherwise).
std::string QuoteExec(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
    if (c == '%') out += '%';
    if (c == '\n' || c == '\r') continue;
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string AutostartEntryPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home != nullptr ? home : "") + "/.config";
  }
  return base + "/autostart/" + kAutostartFileName;
}

std::string AutostartEntryText(const std::string& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=KALO 가상단말기\n"
         "Exec=" +
         QuoteExec(program) +
         "\n"
         "Icon=ordovan\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool EnableAutostart(const std::string& program) {
  const std::string path = AutostartEntryPath();
  CompanionDeploy writer(platform::DirName(path), nullptr);
  return writer.WriteWhole(path, AutostartEntryText(program), 0644);
}

bool DisableAutostart() {
  const std::string path = AutostartEntryPath();
  return std::remove(path.c_str()) == 0 || errno == ENOENT;
}

bool AutostartEnabled() { return platform::FileExists(AutostartEntryPath()); }

}  // namespace ordovan
