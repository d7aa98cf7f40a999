#ifndef TERMINAL_SETUP_GENERAL_SETTINGS_H_
#define TERMINAL_SETUP_GENERAL_SETTINGS_H_

// The rules of the general and RF tabs: what they show when they open and what each change
// and the window's "닫기" do. The tabs only move values between these and their controls.

#include <functional>
#include <string>
#include <vector>

#include "terminal/setup/setting_lists.h"

namespace ordovan {

class Autostart;
class ModuleAccess;
class OperatorUi;
class SettingSaver;
class Watchdog;

// What the general tab shows when it opens.
struct GeneralView {
  bool autostart = false;
  bool auto_run = false;
  bool start_hide = false;
  bool log = false;
  bool integral = false;
  bool integral2 = false;
  bool watch_dog = false;
  std::string server_port;  // empty when SERVER_PORT is not a positive number
  std::vector<PortEntry> sign_ports, reader_ports;
  int sign_port = 0, sign_baud = 0;
  int reader_port = 0, reader_baud = 0;
  int reader_port2 = 0, reader_baud2 = 0;
  int no_cvm = 0;
  std::string log_folder;  // <home>/KaloLog, created here
  std::string sign_path;   // SIGN_PATH, or <home>/kalo.bmp when shorter than 2 characters
};

GeneralView LoadGeneralView(ModuleAccess& module, const std::string& config_path,
                            const std::string& home, Autostart& autostart,
                            const std::string& dev_dir = "/dev");

// What the RF tab shows when it opens.
struct RfView {
  bool in_use = false;
  std::vector<PortEntry> ports;
  int port = 0, baud = 0;
};
RfView LoadRfView(ModuleAccess& module, const std::string& config_path,
                  const std::string& dev_dir = "/dev");

// The server port box after the operator typed: a leading "0" empties it.
std::string ServerPortTyped(const std::string& text);

// "닫기" of the settings window. `port_edited`/`path_edited` say whether the boxes were
// touched. Saves what is right, shows what is not; true when the window may close. A server
// port outside 1-65535 (an emptied box included) is refused and keeps the window open: the
// server could never start on it.
bool CloseSettings(SettingSaver& saver, OperatorUi& ui, bool port_edited,
                   const std::string& port_text, bool path_edited, const std::string& path_text);

// Port and speed lists: the values they save (a device not yet named gets its SERIAL name
// written first). False when the configuration could not be written.
bool SavePort(SettingSaver& saver, const char* section, const char* key, const PortEntry& entry);

// "프로그램이 종료된 경우 자동 재실행". Returns whether the box stays ticked: ticking needs
// the watchdog program, else the box is cleared, "N" saved and the operator told.
bool WatchdogBoxChanged(SettingSaver& saver, Watchdog& watchdog, OperatorUi& ui, bool ticked);

// "WINDOWS와 함께 시작": the session's autostart entry for `program`. Failures are not shown.
void AutostartBoxChanged(Autostart& autostart, bool ticked, const std::string& program);

// The RF use box. Returns whether it stays ticked: ticking needs the RF reader's ports,
// else "N" is saved and the operator told. `query_status` runs the silent RF status query
// once "Y" is saved; `clear_identity` forgets the RF reader when it is switched off.
bool RfUseBoxChanged(SettingSaver& saver, OperatorUi& ui, bool ticked,
                     const std::function<void()>& query_status,
                     const std::function<void()>& clear_identity);

// Texts of the general tab (CP949).
std::string PortMissingText();
std::string PortRangeText();
std::string SignPathWrongText();
std::string SaveFailedText();

}  // namespace ordovan

#endif  // TERMINAL_SETUP_GENERAL_SETTINGS_H_
