/*
 * Two screens are served here. The Load functions read one snapshot of the configuration, plus the
 * module's own flags for device ports and speeds, and turn them into the values a tab shows when
 * it opens. The change handlers save through SettingSaver, tell the operator about problems
 * through OperatorUi, and return whether a box stays ticked or the window may close. Most refusals
 * go through Notify, which always returns false, so a handler can show a message and refuse in one
 * statement.
 */
#include "terminal/setup/general_settings.h"

#include "platform/ini/ini_file.h"
#include "platform/paths.h"
#include "platform/serial/port_names.h"
#include "platform/text.h"
#include "terminal/service/module_access.h"
#include "terminal/service/operator_ui.h"
#include "terminal/service/readers/reader_checks.h"
#include "terminal/setup/autostart.h"
#include "terminal/setup/setting_save.h"

namespace ordovan {
namespace {

// Only the first character counts: "Y", "yes" and "y" all tick a box, and an empty value never
// does.
bool Yes(const std::string& v) { return !v.empty() && (v[0] == 'Y' || v[0] == 'y'); }

// This always returns false, so callers can write "return Notify(...)" to refuse and show the
// message at the same time.
bool Notify(OperatorUi& ui, const std::string& text, int seconds) {
  ui.ShowMessage(text, MessageButtons::kClose, seconds, MessageAnswer::kClose);
  return false;
}

// 1-65535 written as digits only, or -1.
int PortNumber(const std::string& text) {
  // The five-digit limit keeps n within 99999, so the sum can never overflow an int. For example,
  // "08080" gives 8080, while "0" and "70000" both give -1.
  if (text.empty() || text.size() > 5) return -1;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= 65535 ? n : -1;
}

}  // namespace

std::string PortMissingText() { return KO("서버 포트를 입력해 주세요."); }
std::string PortRangeText() { return KO("서버 포트는 1 ~ 65535 사이의 번호로 입력해 주세요."); }
std::string SignPathWrongText() { return KO("전자서명 저장 경로가 잘못되어 저장되지 않았습니다."); }
std::string SaveFailedText() { return KO("설정 파일에 저장하지 못했습니다."); }

GeneralView LoadGeneralView(ModuleAccess& module, const std::string& config_path,
                            const std::string& home, Autostart& autostart,
                            const std::string& dev_dir) {
  // One snapshot serves every VIRTUAL_POS read below, so the view reflects a single read of the
  // file.
  platform::IniSnapshot ini = platform::IniSnapshot::Load(config_path);
  GeneralView v;
  v.autostart = autostart.Enabled();
  auto vp = [&](const char* key) { return ini.GetString("VIRTUAL_POS", key, "", 1024); };
  v.auto_run = Yes(vp("AUTO_RUN"));
  v.start_hide = Yes(vp("START_HIDE"));
  v.log = Yes(vp("LOG"));
  v.integral = Yes(vp("INTEGRAL_TYPE"));
  v.integral2 = Yes(vp("INTEGRAL_TYPE2"));
  // Unlike the other boxes, which use Yes, only an upper-case "Y" ticks this one.
  v.watch_dog = vp("WATCH_DOG").substr(0, 1) == "Y";
  // A missing key reads as the default 0, and any value of zero or less leaves the box empty.
  const int port = ini.GetInt("VIRTUAL_POS", "SERVER_PORT", 0);
  if (port > 0) v.server_port = std::to_string(port);

  v.sign_ports = PortList(ini, true, dev_dir);
  v.reader_ports = PortList(ini, false, dev_dir);
  // The device keys as the module reads them.
  auto flag = [&](const char* key) { return module.GetFlag("CONFIG", key, 1024); };
  v.sign_port = PortIndexOf(v.sign_ports, flag("SIGN_PORT"));
  v.sign_baud = BaudIndexOf(flag("SIGN_BAUDRATE"));
  v.reader_port = PortIndexOf(v.reader_ports, flag("READER_PORT"));
  v.reader_baud = BaudIndexOf(flag("READER_BAUDRATE"));
  v.reader_port2 = PortIndexOf(v.reader_ports, flag("READER_PORT2"));
  v.reader_baud2 = BaudIndexOf(flag("READER_BAUDRATE2"));
  v.no_cvm = NoCvmIndexOf(vp("NO_CVM"));

  v.log_folder = platform::JoinPath(home, "KaloLog");
  // The log folder is created each time the tab opens, and a failure to create it is ignored.
  platform::MakeDirs(v.log_folder);
  v.sign_path = vp("SIGN_PATH");
  // An empty or one-character SIGN_PATH falls back to kalo.bmp in the home folder.
  if (v.sign_path.size() < 2) v.sign_path = platform::JoinPath(home, "kalo.bmp");
  return v;
}

RfView LoadRfView(ModuleAccess& module, const std::string& config_path,
                  const std::string& dev_dir) {
  platform::IniSnapshot ini = platform::IniSnapshot::Load(config_path);
  RfView v;
  v.in_use = Yes(ini.GetString("VIRTUAL_POS", "RF_CREDIT_USE", "", 1024));
  v.ports = PortList(ini, false, dev_dir);
  v.port = PortIndexOf(v.ports, module.GetFlag("VIRTUAL_POS", "RF_READER_PORT", 1024));
  v.baud = BaudIndexOf(module.GetFlag("VIRTUAL_POS", "RF_READER_BAUDRATE", 1024));
  return v;
}

std::string ServerPortTyped(const std::string& text) {
  // Both "0" and "080" become empty, so a port can never start with a zero.
  return !text.empty() && text[0] == '0' ? std::string() : text;
}

bool CloseSettings(SettingSaver& saver, OperatorUi& ui, bool port_edited,
                   const std::string& port_text, bool path_edited, const std::string& path_text) {
  // Any of the three refusals in this branch keeps the window open. So does an untouched box that
  // is empty, which means the window never closes without a server port.
  if (port_edited) {
    if (port_text.empty()) return Notify(ui, PortMissingText(), 5);
    if (PortNumber(port_text) < 0) return Notify(ui, PortRangeText(), 5);
    if (!saver.Save("VIRTUAL_POS", "SERVER_PORT", port_text)) {
      return Notify(ui, SaveFailedText(), 3);
    }
  } else if (port_text.empty()) {
    return Notify(ui, PortMissingText(), 5);
  }
  // Problems with the signature path are shown but never block closing, since the function still
  // returns true. The ".bmp" check matches anywhere in the text, so "sign.bmp.old" passes.
  if (path_edited) {
    // Matched with case, as the sign pad's writer names the file.
    if (path_text.find(".bmp") == std::string::npos) {
      Notify(ui, SignPathWrongText(), 3);
    } else if (!saver.Save("VIRTUAL_POS", "SIGN_PATH", path_text)) {
      Notify(ui, SaveFailedText(), 3);
    }
  }
  return true;
}

bool SavePort(SettingSaver& saver, const char* section, const char* key, const PortEntry& entry) {
  // A device without a COM name first gets one, written as COM<number> in the serial section. If
  // that write fails, the port value itself is not saved.
  if (!entry.unmapped_device.empty() &&
      !saver.Save(platform::kSerialSection, ("COM" + std::to_string(entry.number)).c_str(),
                  entry.unmapped_device)) {
    return false;
  }
  return saver.Save(section, key, PortValueOf(entry));
}

bool WatchdogBoxChanged(SettingSaver& saver, Watchdog& watchdog, OperatorUi& ui, bool ticked) {
  // Unticking saves "N" and stops the watchdog; the result of the save is ignored.
  if (!ticked) {
    saver.Save("VIRTUAL_POS", "WATCH_DOG", "N");
    watchdog.Stop();
    return false;
  }
  if (!watchdog.ProgramPresent()) {
    saver.Save("VIRTUAL_POS", "WATCH_DOG", "N");
    return Notify(ui, KO("가상단말기 자동재시작 파일이 없습니다."), 3);
  }
  // The watchdog starts only after "Y" is saved, so a failed save leaves it stopped.
  if (!saver.Save("VIRTUAL_POS", "WATCH_DOG", "Y")) return Notify(ui, SaveFailedText(), 3);
  watchdog.Start();
  return true;
}

void AutostartBoxChanged(Autostart& autostart, bool ticked, const std::string& program) {
  if (ticked) {
    autostart.Enable(program);
  } else {
    autostart.Disable();
  }
}

bool RfUseBoxChanged(SettingSaver& saver, OperatorUi& ui, bool ticked,
                     const std::function<void()>& query_status,
                     const std::function<void()>& clear_identity) {
  if (ticked) {
    // The file is read afresh here, not taken from the view loaded when the tab opened.
    platform::IniSnapshot ini = platform::IniSnapshot::Load(saver.config_path());
    if (ReaderConfigured(ini, ReaderKind::kRf)) {
      if (!saver.Save("VIRTUAL_POS", "RF_CREDIT_USE", "Y")) {
        Notify(ui, SaveFailedText(), 3);
      } else {
        if (query_status) query_status();
        return true;
      }
    } else {
      Notify(ui, KO("RF리더기 포트 설정 후 사용하시기 바랍니다."), 5);
    }
  }
  // Every path that does not return true ends here, including a failed save of "Y". The save
  // result is ignored.
  saver.Save("VIRTUAL_POS", "RF_CREDIT_USE", "N");
  if (clear_identity) clear_identity();
  return false;
}

}  // namespace ordovan
