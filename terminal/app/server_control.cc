/*
 * Starts, stops and commands the link server. Start refuses while the settings are open, runs the
 * optional integrity gate hook and chooses the port. It then tries to open the server with the
 * configured retries, switches the operator display to running and starts serving. HandleCommand
 * sends control-channel commands to the module's StopProcess or to start, stop, settings, tray or
 * quit.
 */
#include "terminal/app/server_control.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/ini/ini_file.h"
#include "platform/text.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/link_server.h"
#include "terminal/service/module_access.h"
#include "terminal/service/operator_ui.h"
#include "terminal/setup/terminal_config.h"

namespace ordovan {
namespace {

void SleepMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string Format(const char* format, int value) {
  char buf[128];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

}  // namespace

// A missing key gives the default. An empty value, a non-digit or more than 9 characters gives 0:
// "3" is 3, "3a" is 0. Nine digits always fit in an int.
int DigitsValue(const std::string_view* text, int default_value) {
  if (text == nullptr) return default_value;
  if (text->empty() || text->size() > 9) return 0;
  int value = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

ServerControl::ServerControl(std::string config_path, LinkServer& server, OperatorUi& ui,
                             ActivityLog& log, ModuleAccess& module, Hooks hooks)
    : config_path_(std::move(config_path)),
      server_(server),
      ui_(ui),
      log_(log),
      module_(module),
      hooks_(std::move(hooks)) {}

bool ServerControl::Start() {
  // The click is logged before any check, so every attempt leaves a line even when the server is
  // already running.
  log_.Write("Click Server Start Button", 0);
  if (server_.running()) return true;
  if (settings_open()) {
    log_.Write("Server Start Refused [Settings Open]", 0);
    return false;
  }
  TerminalSettings settings = LoadTerminalSettings(config_path_);
  if (hooks_.integrity_gate && !hooks_.integrity_gate()) return false;

  // A positive override takes the place of the file's port. A port of 0 or less brings the notice,
  // and no open is tried.
  int port = port_override_ > 0 ? port_override_ : settings.server_port;
  if (port <= 0) {
    ui_.ShowMessage(KO("서버 실행에 실패하였습니다.\r\n서버 정보를 설정해 주시기 바랍니다."),
                    MessageButtons::kOk, kServerNoticeSeconds, MessageAnswer::kOk);
    log_.Write("Fail Server Port", port);
    return false;
  }

  platform::IniSnapshot ini = platform::IniSnapshot::Load(config_path_);
  int retries = DigitsValue(ini.Find("VIRTUAL_POS", "SERVER_OPEN_RETRY"), 0);
  int delay_ms = DigitsValue(ini.Find("VIRTUAL_POS", "SERVER_OPEN_DELAY"), 500);
  bool opened = false;
  // Retries count the extra tries. With 2 retries and a delay of 500 there are at most three opens
  // with 500 ms sleeps between them. A missing delay key means 500 ms; an empty one means none.
  for (int left = retries;; --left) {
    log_.Write(Format("Open Server [%d]", port), port);
    if (server_.Open(settings.server_bind, port)) {
      log_.Write("Success Server Open", port);
      opened = true;
      break;
    }
    if (left <= 0) {
      log_.Write("Fail Server Open", port);
      break;
    }
    log_.Write("Retry Server Open", port);
    SleepMs(delay_ms);
  }
  if (!opened) {
    ui_.ShowMessage(KO("서버 실행에 실패하였습니다."), MessageButtons::kOk, kServerNoticeSeconds,
                    MessageAnswer::kOk);
    return false;
  }

  // The display is switched to running before server_.Start, and the result of server_.Start is
  // returned.
  ui_.SetServerRunning(true);
  ui_.ShowStatus(1, KO("서버 대기중"), status_style::kAlert);
  ui_.ShowStatus(2, "", status_style::kAlert);
  if (settings.start_hide) ui_.HideToTray();
  return server_.Start();
}

void ServerControl::Stop() {
  // Stop asks the server to stop and then waits stop_wait_ms_. StopForExit skips the wait.
  StopForExit();
  SleepMs(stop_wait_ms_);
}

void ServerControl::StopForExit() {
  log_.Write("Click Server Stop Button", 0);
  server_.RequestStop();
}

void ServerControl::HandleCommand(int group, int type) {
  if (group == kCommandStopProcess) {
    log_.Write(Format("Call Window Proc StopProcess [%d]", type), type);
    // Types 1 and 2 go to the module as given; any other type is sent as 0. The hook then clears
    // the device waits.
    module_.StopProcess(type == 1 || type == 2 ? type : 0);
    if (hooks_.clear_device_waits) hooks_.clear_device_waits();
    return;
  }
  if (group != kCommandOperate) return;
  log_.Write(Format("Call Window Proc Operate System [%d]", type), type);
  // The window is disabled during a transaction; commands wait for the operator's turn.
  if (server_.in_transaction()) {
    log_.Write(Format("[Error] Ordovan is running (%d)", 1), 1);
    return;
  }
  switch (type) {
    case kOperateStartServer:
      if (server_.running()) {
        log_.Write("Server is running", type);
      } else {
        log_.Write("Call Server Start", type);
        Start();
      }
      break;
    case kOperateStopServer:
      if (server_.running()) {
        log_.Write("Call Server Stop", type);
        Stop();
      } else {
        log_.Write("Server is down", type);
      }
      break;
    case kOperateSettings:
      log_.Write("Call Show Setting Panel", type);
      ui_.ShowSettings();
      break;
    case kOperateMinimise:
      log_.Write("Call Minimize Program", type);
      ui_.HideToTray();
      break;
    case kOperateQuit:
      log_.Write("Call Quit Program", type);
      RequestQuit();
      break;
    default:
      break;
  }
}

}  // namespace ordovan
