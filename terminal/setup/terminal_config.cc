/*
 * Writes the terminal program's default configuration file on first run and reads it back into a
 * TerminalSettings. CreateTerminalConfigIfMissing fills the CONFIG and VIRTUAL_POS sections only
 * when no file exists. LoadTerminalSettings parses the file once into an IniSnapshot and takes
 * every key from that snapshot, with a default for each absent key.
 */
#include "terminal/setup/terminal_config.h"

#include "platform/ini/ini_file.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace ordovan {

bool CreateTerminalConfigIfMissing(const std::string& path) {
  // An existing file is never touched, so operator edits survive; false here means nothing was
  // written, not a failure.
  if (platform::FileExists(path)) return false;
  bool ok = platform::WriteProfileStrings(path, "CONFIG",
                                          {{"TYPE", "TEST"},
                                           {"LOG", "Y"},
                                           {"SIGN_PORT", "0"},
                                           {"SIGN_BAUDRATE", "0"},
                                           {"READER_PORT", "0"},
                                           {"READER_BAUDRATE", "0"},
                                           {"SIGN_AUTO_FLAG", "1"},
                                           {"SIGN_MIN_CNT", "3"},
                                           {"SIGN_TIMEOUT", "30"},
                                           {"IC_TIMEOUT", "30"},
                                           {"IC_FALLBACK_TIMEOUT", "30"},
                                           {"IC_ERR_AUTO", "1"},
                                           {"IC_SEQ_NUM", "0001"}});
  // The write comes before `&& ok`, so VIRTUAL_POS is still written when CONFIG failed; the result
  // is true only when both writes succeeded.
  ok = platform::WriteProfileStrings(path, "VIRTUAL_POS",
                                     {{"LOG", "Y"},
                                      {"AUTO_RUN", "N"},
                                      {"START_HIDE", "N"},
                                      {"SERVER_PORT", "19011"},
                                      {"SIGN_PATH", ""},
                                      {"NO_CVM", "0"},
                                      {"WATCH_DOG", "N"}}) &&
       ok;
  return ok;
}

TerminalSettings LoadTerminalSettings(const std::string& path) {
  platform::IniSnapshot ini = platform::IniSnapshot::Load(path);
  TerminalSettings s;
  s.kiosk = LoadKioskDesign(ini);
  s.type = ini.GetString("CONFIG", "TYPE", "", 5);
  // Only an exact "Y" switches these flags on; "y", "1" or "yes" read as off.
  s.log_on = ini.GetString("VIRTUAL_POS", "LOG", "Y", 1024) == "Y";
  s.auto_run = ini.GetString("VIRTUAL_POS", "AUTO_RUN", "N", 1024) == "Y";
  s.start_hide = ini.GetString("VIRTUAL_POS", "START_HIDE", "N", 1024) == "Y";
  s.server_port = ini.GetInt("VIRTUAL_POS", "SERVER_PORT", 19011);
  // Loopback unless the operator deliberately opens the server to the shop's network.
  s.server_bind = ini.GetString("VIRTUAL_POS", "SERVER_BIND", "127.0.0.1", 64);
  // A SERVER_BIND key that is present but blank would otherwise give an empty address; it falls
  // back to loopback like a missing key.
  if (s.server_bind.empty()) s.server_bind = "127.0.0.1";
  s.sign_path = ini.GetString("VIRTUAL_POS", "SIGN_PATH", "", 1024);
  s.no_cvm = ini.GetString("VIRTUAL_POS", "NO_CVM", "0", 1024);
  s.no_cvm_limit = ini.GetInt("VIRTUAL_POS", "NO_CVM", 0);
  s.watch_dog = ini.GetString("VIRTUAL_POS", "WATCH_DOG", "N", 1024) == "Y";
  const std::string rf = ini.GetString("VIRTUAL_POS", "RF_CREDIT_USE", "", 2);
  s.rf_credit_use = rf == "Y" || rf == "y";
  s.integral_type = ini.GetString("VIRTUAL_POS", "INTEGRAL_TYPE", "N", 2) == "Y";
  s.integral_type2 = ini.GetString("VIRTUAL_POS", "INTEGRAL_TYPE2", "N", 2) == "Y";
  s.server_open_retry = ini.GetInt("VIRTUAL_POS", "SERVER_OPEN_RETRY", 0);
  s.server_open_delay_ms = ini.GetInt("VIRTUAL_POS", "SERVER_OPEN_DELAY", 500);
  // Trailing spaces and tabs are trimmed first, so a value of only blanks counts as unset and the
  // built-in message passed through platform::Ko is used instead.
  std::string msg = platform::TrimRight(ini.GetString("CONFIG", "MSG_VAN_COMM", "", 1024), " \t");
  s.msg_van_comm =
      msg.empty() ? platform::Ko("VAN 서버 통신 진행 중입니다.\n잠시만 기다려 주세요.") : msg;
  s.tid = ini.GetString("VIRTUAL_TRAN_INFO", "TID", "", 1024);
  s.biz_num = ini.GetString("VIRTUAL_TRAN_INFO", "BIZ_NUM", "", 1024);
  s.biz_name = ini.GetString("VIRTUAL_TRAN_INFO", "BIZ_NAME", "", 1024);
  return s;
}

}  // namespace ordovan
