#ifndef TERMINAL_SETUP_AUTOSTART_H_
#define TERMINAL_SETUP_AUTOSTART_H_

#include <string>

namespace ordovan {

// Starting with the desktop session: a freedesktop autostart entry
// ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart) for the windowed program. Written
// by temporary file and rename; removing it is switching it off.
std::string AutostartEntryPath();
// The entry's text for `program` (quoted as desktop entries quote their Exec key).
std::string AutostartEntryText(const std::string& program);
bool EnableAutostart(const std::string& program);
bool DisableAutostart();
bool AutostartEnabled();

inline constexpr char kAutostartFileName[] = "ordovan.desktop";

}  // namespace ordovan

#endif  // TERMINAL_SETUP_AUTOSTART_H_
