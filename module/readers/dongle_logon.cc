/*
 * Runs the reader log-on exchange over the sign-pad channel. DongleLogon picks the port and speed
 * by request index, logs the call, takes the sign pad's busy flag and opens the port. It then
 * sends the 0xE2 frame with its fixed-width payload and turns an 0xF2 answer into the 96-character
 * record through LogonRecord. LogonChannel is created only after the skip mark is set, so its
 * destructor closes the port and clears the mark on every return that follows it.
 */
#include "module/readers/dongle_logon.h"

#include <cstdio>
#include <cstring>

#include "module/core/module_state.h"
#include "module/transport/busy_flags.h"
#include "module/transport/device_call.h"
#include "module/transport/device_codes.h"
#include "module/transport/device_frame.h"
#include "module/transport/frame_log_copy.h"
#include "platform/ascii.h"
#include "platform/layout.h"
#include "platform/serial/serial_port.h"
#include "platform/wipe.h"

namespace cardelm {
namespace {

namespace ascii = platform::ascii;
namespace layout = platform::layout;
using namespace platform::layout::rows;

constexpr uint8_t kCmdLogon = 0xE2;
constexpr uint8_t kAnsLogon = 0xF2;
constexpr int kLogonSeconds = 3;

// Widths 2+20+16+10+6+2+40 sum to 96, which the static_assert checks against kLogonRecordLength;
// the third argument of each row indexes the values that LogonRecord supplies.
constexpr layout::Field kLogonRecord[] = {
    Val(0, 2, 0),  Val(2, 20, 1), Val(22, 16, 2), Val(38, 10, 3),
    Val(48, 6, 4), Val(54, 2, 5), Val(56, 40, 6),
};
static_assert(layout::Contiguous(kLogonRecord, 0, kLogonRecordLength));

// Cuts to the width and pads with blanks on the right: "A" at width 2 gives "A ", "ABC" gives
// "AB", and an empty text gives two blanks.
std::string LeftIn(const std::string& text, size_t width) {
  std::string out = text.substr(0, std::min(text.size(), width));
  out.append(width - out.size(), ' ');
  return out;
}

// Clears the skip mark and lets the port go whatever way the exchange ends.
class LogonChannel {
 public:
  explicit LogonChannel(DevicePorts& ports) : ports_(ports) {}
  ~LogonChannel() {
    ports_.Close(PortRole::kSignPad);
    ports_.skip_handshake().store(0);
  }
  LogonChannel(const LogonChannel&) = delete;
  LogonChannel& operator=(const LogonChannel&) = delete;

 private:
  DevicePorts& ports_;
};

}  // namespace

std::string LogonRecord(const DeviceResponse& a) {
  // fields owns copies of the answer fields, so the string_views in values stay valid while Append
  // reads them.
  std::string fields[7];
  std::string_view values[7];
  for (int i = 0; i < 7; ++i) {
    fields[i] = a.Field(i + 1);
    values[i] = fields[i];
  }
  layout::Sources src;
  src.values = values;
  std::string out;
  layout::Append(&out, kLogonRecord, src, kLogonRecordLength);
  return out;
}

int DongleLogon(DevicePorts& ports, const DongleLogonRequest& r, std::string* record) {
  record->clear();
  DeviceCall call("KaloDongleLogon");
  if (!call.ok()) return call.result();
  const Settings* s = &call.settings();
  int port = s->sign_port;
  std::string speed = s->sign_baudrate;
  // Any index other than 1 or 2 keeps the sign-pad port and speed.
  if (r.index == 1) {
    port = s->reader_port;
    speed = s->reader_baudrate;
  } else if (r.index == 2) {
    port = s->reader_port2;
    speed = s->reader_baudrate2;
  }
  char line[512];
  std::snprintf(line, sizeof line,
                "KaloDongleLogon (PORT : %d, BAUDRATE : %s, CMD : %s, BIZNUM : %s, TRMLID : %s, "
                "FILLER : %s)",
                port, speed.c_str(), r.command.c_str(), r.business_number.c_str(),
                r.terminal_id.c_str(), r.filler.c_str());
  call.LogCall(line);
  if (!call.Hold(SignPadDevice()) || !call.PortSet(port, kErrPortNotSet)) return call.result();
  // The mark is set just before the channel exists, and nothing between the two lines can return,
  // so the destructor always clears it.
  if (r.index == 1 || r.index == 2) ports.skip_handshake().store(1);
  LogonChannel channel(ports);
  // A port that does not open or a pad that does not greet is a log-on without an answer.
  if (ports.OpenSignPad(port, platform::BaudForName(speed), kLogonSeconds) != 1) {
    Log().Error("KaloDongleLogon Fail (Open)", kErrLogonNoAnswer);
    return kErrLogonNoAnswer;
  }
  // Payload: command (2), FS, business number (10), FS, terminal ID (10), FS, then the filler as
  // given, without a width.
  std::string payload = LeftIn(r.command, 2);
  payload += ascii::kFs;
  payload += LeftIn(r.business_number, 10);
  payload += ascii::kFs;
  payload += LeftIn(r.terminal_id, 10);
  payload += ascii::kFs;
  payload += r.filler;
  std::shared_ptr<SerialCommCls> pad = ports.Get(PortRole::kSignPad);
  uint8_t buf[kFrameBufferSize];
  int n = -1;
  if (SendFrame(pad.get(), FrameLog::kSignPad, kCmdLogon, payload) == 1) {
    n = ReadSignPadFrame(pad.get(), buf, sizeof buf);
  }
  int rc = kErrLogonNoAnswer;
  // Covers a failed send, where n stays -1, and a frame too short to hold the command byte read at
  // index 3.
  if (n < 5) {
    rc = kErrLogonNoAnswer;
  } else {
    LogDeviceFrame(FrameLog::kSignPad, FrameDirection::kReceived, 0,
                   std::string_view(reinterpret_cast<char*>(buf), n));
    // A well-formed frame with any command byte other than 0xF2 is kErrLogonAnswer.
    if (buf[3] != kAnsLogon) {
      rc = kErrLogonAnswer;
    } else {
      DeviceResponse answer;
      rc = ParseSignPadFrame(buf, n, &answer);
      if (rc > 0) {
        *record = LogonRecord(answer);
        rc = kLogonRecordLength;
      }
    }
  }
  // The buffer held the answer frame; it is wiped before the result is logged and returned.
  platform::SecureWipe(buf, sizeof buf);
  return call.Finish(rc, rc > 0 ? "KaloDongleLogon OK" : "KaloDongleLogon Fail");
}

}  // namespace cardelm
