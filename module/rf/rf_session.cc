/*
 * Holds RfSession, the frame around every RF export. It loads the settings with section RF, logs
 * the call line, takes the sign-pad busy flag, builds window requests and logs the final result.
 * RfExchange is the single command-and-answer exchange on the sign-pad port. It opens the port,
 * sends one frame, reads one frame, closes the port and hands the parsed frame back whole.
 */
#include "module/rf/rf_session.h"

#include <algorithm>

#include "module/core/module_log.h"
#include "module/core/module_state.h"
#include "module/rf/rf_text.h"
#include "module/transport/device_codes.h"
#include "module/transport/device_frame.h"
#include "module/transport/frame_log_copy.h"
#include "module/transport/serial_comm.h"
#include "platform/serial/serial_port.h"
#include "platform/wipe.h"

namespace cardelm {

namespace {
constexpr int kExchangeSeconds = 3;
}  // namespace

// rf_ is declared before call_, so it is constructed first and the loader can fill it while call_
// loads the settings.
RfSession::RfSession(std::string name, const std::string& call_line)
    : call_(std::move(name), DeviceCall::IniLine::kNamed,
            [this](std::shared_ptr<const Settings>* settings) {
              return LoadRfSettings(settings, &rf_);
            }) {
  // When loading fails, nothing is logged or held here; result() carries the code.
  if (!call_.ok()) return;
  call_.LogCall(call_line);
  call_.Hold(SignPadDevice());
}

// hold_token lets the window notice when the stop command has taken the busy flag away.
RfWindowRequest RfSession::Window(int mode, std::string payload) const {
  RfWindowRequest r;
  r.mode = mode;
  r.payload = std::move(payload);
  r.port = settings().sign_port;
  r.baud = platform::BaudForName(settings().sign_baudrate);
  r.hidden = settings().disp_rf_tran == 0;
  r.timeout_ticks = rf_.ticks();
  r.hold_token = token();
  return r;
}

int RfSession::Finish(int rc) {
  return call_.Finish(rc, rf::Printf("%s [result : %d]", call_.name().c_str(), rc));
}

int RfExchange(DevicePorts& ports, const Settings& s, uint8_t command, std::string_view payload,
               std::string* answer) {
  answer->clear();
  // Codes other than -2 from the open collapse to -1, and the port is closed either way.
  int rc = ports.OpenSignPad(s.sign_port, platform::BaudForName(s.sign_baudrate), kExchangeSeconds);
  if (rc != 1) {
    ports.Close(PortRole::kSignPad);
    rc = rc == -2 ? -2 : -1;
    Log().Error(rf::Printf("Request%02XReader Error [%d]", command, rc), rc);
    return rc;
  }
  std::shared_ptr<SerialCommCls> port = ports.Get(PortRole::kSignPad);
  if (!port) return -1;
  SendFrame(port.get(), FrameLog::kSignPad, command, payload);
  uint8_t buf[kFrameBufferSize];
  const int n = ReadSignPadFrame(port.get(), buf, sizeof buf);
  // The port is closed before parsing, so it is closed on every read outcome.
  ports.Close(PortRole::kSignPad);
  if (n <= 0) {
    Log().Error(rf::Printf("Request%02XReader Error [%d]", command, n), n);
    return n < 0 ? n : kSignReadBody;
  }
  DeviceResponse parsed;
  const int parsed_rc = ParseSignPadFrame(buf, n, &parsed);
  // A frame that does not parse is wiped and its code returned; `answer` stays empty.
  if (parsed_rc < 0) {
    platform::SecureWipe(buf, sizeof buf);
    return parsed_rc;
  }
  // The whole frame, header included, is handed back, which is why callers read the command byte
  // at index 3.
  answer->assign(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
  platform::SecureWipe(buf, sizeof buf);
  LogDeviceFrame(FrameLog::kSignPad, FrameDirection::kReceived, n, *answer);
  return n;
}

void LogRfError(const char* step, int code) { Log().Error(rf::Printf("Error (%s)", step), code); }

}  // namespace cardelm
