/*
 * Runs the reader's card window. RunRfWindow looks up the mode in kModes, and an RfWindow then
 * opens the sign-pad port, with a presence handshake when the mode asks for one. It shows the
 * customer-display card window unless hidden, sends the mode's command with the request payload
 * and polls until an answer frame arrives. Polling also ends on cancel, on losing the busy flag,
 * on a read error or on time-out. ClassifyRfHeader decides from the six-byte header whether a
 * frame is data to read, an error to report or something to stop reading. LoadRfSettings supplies
 * RF_TIMEOUT and RF_BEEP.
 */
#include "module/rf/rf_window.h"

#include <algorithm>
#include <cstdint>

#include "module/core/config_file.h"
#include "module/core/module_context.h"
#include "module/core/module_log.h"
#include "module/core/module_state.h"
#include "module/display/customer_display.h"
#include "module/input/signature_window.h"
#include "module/rf/rf_codes.h"
#include "module/transport/busy_flags.h"
#include "module/transport/device_frame.h"
#include "module/transport/frame_log_copy.h"
#include "module/transport/serial_comm.h"
#include "platform/ascii.h"
#include "platform/ini/ini_file.h"
#include "platform/text.h"
#include "platform/wipe.h"

namespace cardelm {

namespace ascii = platform::ascii;

namespace {

// The wait polls in reads of one pad read step (500 ms): RF_TIMEOUT counts them in half
// seconds.
constexpr int kHandshakeAttempts = 2;
constexpr int kReadErrorPauseMs = 100;
constexpr uint8_t kPresence = 0xA0;
constexpr uint8_t kStatusFrame = 0x10;
constexpr uint8_t kDeviceFault = 0xF8;
constexpr uint8_t kNakAnswer = 0x15;
constexpr uint8_t kGiveUpAnswer = 0xBC;

// Each entry holds the mode number, the command byte sent, the prompt text and two flags, read as
// handshake and timeout_handshake. Modes 7 and 12 send the same command; mode 2 is the SAM ID
// query of the SAM exports.
const RfMode kModes[] = {
    {0, 0x20, "RF카드를 대주세요.", true, true},
    {1, 0x21, "RF카드를 대주세요.", true, true},
    {2, 0x80, "SAM ID 조회 중입니다.", true, true},
    {3, 0x30, "후불 결제 카드를 대주세요.", true, true},
    {4, 0x31, "모바일앱 카드를 대주세요.", true, true},
    {5, 0x28, "카드를 대주세요.", true, true},
    {6, 0x81, "카드를 대주세요.", true, true},
    {7, 0x22, "선불카드 지불 거래\r\n카드를 대주세요.", true, false},
    {8, 0x23, "선불카드 지불 재거래\r\n카드를 대주세요.", true, false},
    {9, 0x24, "선불카드 직전취소\r\n카드를 대주세요.", true, false},
    {10, 0x25, "선불카드 반품충전 거래\r\n카드를 대주세요.", true, true},
    {11, 0x26, "선불카드 반품충전 거래 완료\r\n카드를 대주세요.", false, true},
    {12, 0x22, "선불카드 현금반품 거래\r\n카드를 대주세요.", true, false},
    {13, 0x27, "선불카드 반품충전 거래 완료\r\n카드를 대주세요.", false, true},
    {14, 0x29, "카드를 대주세요.", true, true},
};

// The window's run: one object per call.
class RfWindow {
 public:
  // Holds references only; the request and mode must outlive the object, which RunRfWindow ensures
  // by keeping it on its own stack.
  RfWindow(DevicePorts& ports, const Settings& s, const RfWindowRequest& r, const RfMode& mode)
      : ports_(ports), s_(s), r_(r), mode_(mode), display_(*Context().display) {}
  // frame_ is swapped out to the caller on success; whatever it still holds is wiped here.
  ~RfWindow() { platform::SecureWipe(&frame_); }

  int Run(std::string* frame);

 private:
  int Open();
  int Wait();
  // One read of the wait: a result, or 0 to go on.
  int PollOnce(SerialCommCls* port);
  bool Stopped() const { return !HoldsBusy(SignPadBusyFlag(), r_.hold_token); }
  // Sent when the wait ends early (cancel, stop, read error, or time-out in some modes).
  void SendHandshakeCommand() {
    std::shared_ptr<SerialCommCls> port = ports_.Get(PortRole::kSignPad);
    if (!port) return;
    // The window closes the port right after: the frame must have left the line first.
    if (SendFrame(port.get(), FrameLog::kSignPad, kPresence, "27") == 1)
      LetFrameLeave(port.get(), 8);
  }

  DevicePorts& ports_;
  const Settings& s_;
  const RfWindowRequest& r_;
  const RfMode& mode_;
  CustomerDisplay& display_;
  // Points to Wait's local ScopedUserCancel; valid only while Wait runs, and PollOnce is called
  // only from there.
  ScopedUserCancel* cancel_ = nullptr;
  bool shown_ = false;
  bool reading_ = true;  // false once an answer left the wait with nothing to read
  int empty_reads_ = 0;
  std::string frame_;
};

// Any port left open is closed first. A port number below 1, a failed open or two failed handshake
// attempts all give kErrRfNotStarted.
int RfWindow::Open() {
  ports_.Close(PortRole::kSignPad);
  if (r_.port < 1 ||
      ports_.OpenRaw(PortRole::kSignPad, r_.port, r_.baud, Context().devices.pad_read_ms,
                     Context().devices.pad_inter_byte_ms) != 1) {
    return kErrRfNotStarted;
  }
  if (mode_.handshake) {
    bool ok = false;
    for (int i = 0; i < kHandshakeAttempts && !ok; ++i) {
      if (i > 0) ports_.Get(PortRole::kSignPad)->Pause(Context().devices.handshake_retry_ms);
      ok = PresenceHandshake(ports_) == 1;
    }
    if (!ok) return kErrRfNotStarted;
  }
  std::shared_ptr<SerialCommCls> port = ports_.Get(PortRole::kSignPad);
  if (!port) return kErrRfNotStarted;
  port->Pause(Context().devices.handshake_settle_ms);
  return 1;
}

// Display text: the configured rf_msg_card first, otherwise blank for mode 2, otherwise the mode's
// prompt converted to CP949.
int RfWindow::Run(std::string* frame) {
  frame->clear();
  int rc = Open();
  if (rc == 1) {
    if (!r_.hidden) {
      const std::string text = !s_.rf_msg_card.empty() ? s_.rf_msg_card
                               : mode_.mode == 2       ? std::string()
                                                       : platform::Utf8ToCp949(mode_.prompt);
      display_.ShowCardWindow(CardWindow::kContactless, text);
      shown_ = true;
    }
    // A refused request still opens the port and shows the window before failing, and the cleanup
    // below closes both.
    if (r_.refused) {
      rc = kErrRfNotStarted;
    } else {
      std::shared_ptr<SerialCommCls> port = ports_.Get(PortRole::kSignPad);
      if (!port) {
        rc = kErrRfNotStarted;
      } else {
        // Whether the command went out shows in the answer, or in its absence.
        SendFrame(port.get(), FrameLog::kSignPad, mode_.command, r_.payload);
        rc = Wait();
      }
    }
  }
  // The window and port are closed on every path; the frame is handed over only for a positive
  // result.
  if (shown_) display_.CloseCardWindow(CardWindow::kContactless);
  ports_.Close(PortRole::kSignPad);
  if (rc > 0) frame->swap(frame_);
  return rc;
}

int RfWindow::Wait() {
  std::shared_ptr<SerialCommCls> held = ports_.Get(PortRole::kSignPad);
  ScopedUserCancel cancel(display_, held ? held->port() : nullptr);
  cancel_ = &cancel;
  for (;;) {
    // Checked before every read, so a cancel or stop is noticed within one read step.
    if (cancel.fired() || Stopped()) {
      SendHandshakeCommand();
      return kErrRfCancelled;
    }
    std::shared_ptr<SerialCommCls> port = ports_.Get(PortRole::kSignPad);
    if (!port) return kErrRfNoPortObject;
    const int rc = PollOnce(port.get());
    if (rc != 0) return rc;
  }
}

int RfWindow::PollOnce(SerialCommCls* port) {
  // After unusable input, each pause counts toward the same time-out as an empty read.
  if (!reading_) {
    // The reader sent something the window cannot use: it stays up for the customer (or
    // the stop command), but no longer than RF_TIMEOUT.
    port->Pause(Context().devices.pad_read_ms);
    if (++empty_reads_ > r_.timeout_ticks) return kErrRfTimeout;
    return 0;
  }
  uint8_t head[6];
  int n = port->Read(head, 6);
  if (n < 0) {
    // When cancelled or stopped, returns 0 so that Wait reports kErrRfCancelled instead of a read
    // error.
    if (cancel_->fired() || Stopped()) return 0;
    port->Pause(kReadErrorPauseMs);
    SendHandshakeCommand();
    return kErrRfReadError;
  }
  if (n == 0) {
    if (cancel_->fired() || Stopped()) return 0;
    // Each empty read is one tick; more ticks than timeout_ticks ends the wait.
    if (++empty_reads_ > r_.timeout_ticks) {
      if (mode_.timeout_handshake) SendHandshakeCommand();
      return kErrRfTimeout;
    }
    return 0;
  }
  // A short header gets one more read; still short, it falls to kRfHeaderStop below.
  if (n < 6) {
    const int more = port->Read(head + n, 6 - n);
    if (more > 0) n += more;
  }
  int total = 0;
  const int verdict = ClassifyRfHeader(head, n, &total);
  if (verdict < 0) return verdict;
  if (verdict == kRfHeaderStop) {
    // Nothing more of it is read: the rest, if any, is dropped with the port.
    port->Purge();
    reading_ = false;
    return 0;
  }
  frame_.assign(reinterpret_cast<char*>(head), 6);
  frame_.resize(static_cast<size_t>(total));
  int got = 6;
  while (got < total) {
    const int r = port->Read(&frame_[static_cast<size_t>(got)], total - got);
    if (r <= 0) break;
    got += r;
  }
  platform::SecureWipe(head, sizeof head);
  // An incomplete frame is wiped and the window stops reading, as for unusable input.
  if (got < total) {
    platform::SecureWipe(&frame_);
    reading_ = false;
    return 0;
  }
  LogDeviceFrame(FrameLog::kSignPad, FrameDirection::kReceived, 0, frame_);
  return total;
}

}  // namespace

// The length is big-endian in bytes 1..2, and total adds 4 for the bytes outside it; a length of 5
// gives a 9-byte frame. A device fault is checked before NAK and give-up answers.
int ClassifyRfHeader(const unsigned char* head, int n, int* total) {
  *total = 0;
  if (n < 6 || head[0] != ascii::kStx) return kRfHeaderStop;
  const uint8_t command = head[3];
  if (command == kStatusFrame && head[4] == kDeviceFault) return kErrRfDeviceStatus;
  if (command == kNakAnswer) return kErrRfNak;
  if (command == kGiveUpAnswer) return kErrRfGiveUp;
  if (!IsRfDataAnswer(command)) return kRfHeaderStop;
  // Length counts the command byte through ETX: at least command, status and ETX.
  const int length = (head[1] << 8) | head[2];
  if (length < 3 || length + 4 > kFrameBufferSize) return kRfHeaderStop;
  *total = length + 4;
  return kRfHeaderData;
}

// Non-digits, empty text or more than 6 digits give 30; other values are clamped to 5..30, so "3"
// gives 5 and "45" gives 30. The 6-digit limit keeps stoi within range.
int RfTimeoutSeconds(std::string_view text) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != text.npos) {
    return 30;
  }
  return std::clamp(std::stoi(std::string(text)), 5, 30);
}

// Whether the file exists is checked before loading, so the RF defaults are written only when it
// was missing beforehand.
int LoadRfSettings(std::shared_ptr<const Settings>* settings, RfSettings* rf) {
  const std::string path = ConfigPath();
  const bool fresh = !ModuleFiles()->FileExists(path);
  int rc = LoadModuleSettings();
  if (rc != 1) return rc;
  if (fresh) {
    platform::WriteProfileStrings(path, "RF", {{"RF_TIMEOUT", "30"}, {"RF_BEEP", "Y"}},
                                  ModuleFiles());
  }
  *settings = CurrentSettings();
  // The settings hold the file as they read it: no second read of the disk per call. A file
  // just written with the defaults reads the same from the defaults here.
  const platform::IniSnapshot& ini = (*settings)->ini;
  rf->timeout_seconds = RfTimeoutSeconds(ini.GetString("RF", "RF_TIMEOUT", "30", 16));
  // Only exactly "Y" turns the beep on.
  rf->beep = ini.GetString("RF", "RF_BEEP", "Y", 16) == "Y" ? 1 : 0;
  return 1;
}

// Unknown modes give nullptr, which RunRfWindow turns into kErrRfNotStarted.
const RfMode* RfModeOf(int mode) {
  for (const RfMode& m : kModes) {
    if (m.mode == mode) return &m;
  }
  return nullptr;
}

// The command bytes of an answer frame whose body is read: digits, 0x40, 'A', 0x90 and 0x92.
bool IsRfDataAnswer(unsigned char c) {
  return (c >= '0' && c <= '9') || c == 0x40 || c == 'A' || c == 0x90 || c == 0x92;
}

int RunRfWindow(DevicePorts& ports, const Settings& s, const RfWindowRequest& request,
                std::string* frame) {
  frame->clear();
  const RfMode* mode = RfModeOf(request.mode);
  if (mode == nullptr) return kErrRfNotStarted;
  RfWindow window(ports, s, request, *mode);
  return window.Run(frame);
}

}  // namespace cardelm
