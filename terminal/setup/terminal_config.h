#ifndef TERMINAL_SETUP_TERMINAL_CONFIG_H_
#define TERMINAL_SETUP_TERMINAL_CONFIG_H_

#include <string>

#include "terminal/setup/kiosk_design.h"

namespace ordovan {

// The terminal program's own view of the shared configuration file.
struct TerminalSettings {
  std::string type;  // CONFIG/TYPE
  bool log_on = true;
  bool auto_run = false;
  bool start_hide = false;
  int server_port = 19011;
  std::string server_bind = "127.0.0.1";
  std::string sign_path;
  std::string no_cvm = "0";
  int no_cvm_limit = 0;  // NO_CVM as a number (0 for "0", empty or not digits)
  bool watch_dog = false;
  bool rf_credit_use = false;  // RF_CREDIT_USE "Y" or "y"
  bool integral_type = false;  // INTEGRAL_TYPE, INTEGRAL_TYPE2: pad and reader in one device
  bool integral_type2 = false;
  int server_open_retry = 0;
  int server_open_delay_ms = 500;
  std::string msg_van_comm;  // CP949, with real line breaks
  std::string tid, biz_num, biz_name;
  KioskDesign kiosk;  // the entry windows' kiosk look, held until the next load
};

// Creates the file with the terminal program's start-up defaults when it is missing.
// True when it created it.
bool CreateTerminalConfigIfMissing(const std::string& path);

// Reads the terminal program's keys (one parse of the file).
TerminalSettings LoadTerminalSettings(const std::string& path);

}  // namespace ordovan

#endif  // TERMINAL_SETUP_TERMINAL_CONFIG_H_
