#include "module/input/pad_entry.h"

#include <algorithm>
#include <cstdio>

#include "module/core/des_cipher.h"
#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/display/customer_display.h"
#include "module/transport/busy_flags.h"
#include "module/transport/card_listeners.h"
#include "module/transport/device_codes.h"
#include "module/transport/device_frame.h"
#include "module/transport/frame_log_copy.h"
#include "module/transport/ic_commands.h"
#include "platform/ascii.h"
#include "platform/serial/serial_port.h"
#include "platform/text.h"
#include "platform/wipe.h"

namespace cardelm {
namespace {

namespace ascii = platform::ascii;

constexpr uint8_t kCmdNumberEntry = 0xA3;
constexpr uint8_t kCmdPinEntry = 0xA4;
constexpr uint8_t kCmdControl = 0xE1;
constexpr uint8_t kAnsNumberDone = 0xB3;
constexpr uint8_t kAnsPinDone = 0xB4;
constexpr uint8_t kAnsDone = 0xF1;
constexpr uint8_t kAnsGaveUp = 0xBC;
constexpr int kStepBytes = 6;
// A reader port polls in 200 ms steps where the pad's own polls in 500 ms: a borrowed port
// needs two and a half times the steps for the same time.
constexpr int kBorrowedStepsNum = 5;
constexpr int kBorrowedStepsDen = 2;
// PIN answer: the block sits at frame bytes 8..23.
constexpr size_t kPinBlockAt = 8;
constexpr size_t kPinBlockLength = 16;
// Number answer: two count digits, then the digits, from the payload's start.
constexpr size_t kPayloadAt = 4;

// A pad line or text field travels between FS separators: a control byte in it would cut
// the field short or start a new one, so it goes out as a space.
std::string PadText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return out;
}

std::string TwoDigits(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", std::clamp(n, 0, 99));
  return buf;
}

std::string LinesField(const PadEntryRequest& r, std::string_view line1_default) {
  std::string out;
  for (size_t i = 0; i < r.lines.size(); ++i) {
    std::string_view line = r.lines[i];
    if (i == 0 && line.empty()) line = line1_default;
    out += PadText(line);
    out += ascii::kFs;
  }
  out += "00";
  return out;
}

std::string PinPayloadWith(const PadEntryRequest& r, std::string_view input) {
  std::string out = PadText(input);
  out += ascii::kFs;
  out += "83";
  out += kSignKeyString;
  out += TwoDigits(r.min_length);
  out += TwoDigits(ClampEntryLength(r.max_length));
  out += LinesField(r, KO("비밀번호 입력"));
  return out;
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The entry ends because someone asked it to: the customer's cancel on the entry window or
// the stop command (which cancels the port and clears the busy flag).
bool StopAsked(const PadEntryRequest& r, const SerialCommCls& port) {
  if (r.hold != nullptr && !HoldsBusy(*r.hold, r.hold_token)) return true;
  return port.port() != nullptr && port.port()->cancelled();
}

int ReadLoop(const PadEntryRequest& r, const std::shared_ptr<SerialCommCls>& port, int idle_limit,
             SecureBytes* answer) {
  PadAnswerReader reader([&](uint8_t* dst, int n) { return port->Read(dst, n); });
  int idle = 0;
  for (;;) {
    if (StopAsked(r, *port)) return kErrPadCancelled;
    int rc = reader.Step();
    if (rc < 0 || rc == PadAnswerReader::kIdle) {
      if (StopAsked(r, *port)) return kErrPadCancelled;
      if (rc < 0) return rc;
      if (++idle > idle_limit) return kErrPadEntryTimeout;
      continue;
    }
    if (rc == PadAnswerReader::kSkipped) continue;
    std::string_view frame = View(reader.frame());
    LogDeviceFrame(FrameLog::kSignPad, FrameDirection::kReceived, 0, frame);
    switch (static_cast<uint8_t>(frame[3])) {
      case kAnsNumberDone:
      case kAnsDone:
      case kAnsPinDone:
        *answer = reader.frame();
        return 1;
      case static_cast<uint8_t>(ascii::kNak):
      case static_cast<uint8_t>(ascii::kEsc):
        return kErrPadRefused;
      case kAnsGaveUp:
        return kErrPadGaveUp;
      default:
        break;  // an answer this window does not wait for: keep waiting
    }
  }
}

// The read loop runs on the calling thread: nothing else waits for it, and the window's
// cancel and the stop command reach it through the port and the busy flag. A thread of its
// own per entry cost more than the pad's whole answer on a loaded machine (creating it,
// waiting for the scheduler to run it, joining it).
int RunReader(const PadEntryRequest& r, const std::shared_ptr<SerialCommCls>& port, int idle_limit,
              SecureBytes* answer) {
  try {
    return ReadLoop(r, port, idle_limit, answer);
  } catch (...) {
    return kErrPadRead;
  }
}

}  // namespace

int ClampEntryLength(int max_length) { return std::clamp(max_length, 1, kEntryMaxLength); }

std::string NumberEntryPayload(const PadEntryRequest& r) {
  std::string out(1, r.mode == PadEntryMode::kNumber ? '0' : '1');
  out += TwoDigits(ClampEntryLength(r.max_length));
  out += LinesField(r, "");
  return out;
}

std::string PinEntryPayload(const PadEntryRequest& r) { return PinPayloadWith(r, r.input_text); }

int PinBlockOfAnswer(std::string_view frame, SecureBytes* hex16) {
  platform::SecureWipe(hex16);
  if (frame.size() < kPinBlockAt + kPinBlockLength + 2 ||
      static_cast<uint8_t>(frame[3]) != kAnsPinDone) {
    return kErrSignParseEtx;
  }
  std::string_view block = frame.substr(kPinBlockAt, kPinBlockLength);
  if (!std::all_of(block.begin(), block.end(), IsHex)) return kErrSignParseEtx;
  hex16->reserve(kPinBlockLength);
  for (char c : block) hex16->push_back(c >= 'a' && c <= 'f' ? static_cast<char>(c - 32) : c);
  return static_cast<int>(kPinBlockLength);
}

int DigitsOfAnswer(std::string_view frame, int max_length, SecureBytes* digits) {
  platform::SecureWipe(digits);
  const uint8_t cmd = frame.size() > 3 ? static_cast<uint8_t>(frame[3]) : 0;
  if (frame.size() < kPayloadAt + 2 + 2 || (cmd != kAnsNumberDone && cmd != kAnsDone)) {
    return kErrSignParseEtx;
  }
  const char c0 = frame[kPayloadAt];
  const char c1 = frame[kPayloadAt + 1];
  if (c0 < '0' || c0 > '9' || c1 < '0' || c1 > '9') return kErrSignParseEtx;
  const size_t count = static_cast<size_t>((c0 - '0') * 10 + (c1 - '0'));
  const size_t room = frame.size() - 2 - (kPayloadAt + 2);  // up to ETX
  // The pad was told the maximum; more digits than that would not fit the caller's buffer.
  if (count > room || count > static_cast<size_t>(ClampEntryLength(max_length))) {
    return kErrSignParseEtx;
  }
  digits->reserve(count);
  Append(*digits, frame.substr(kPayloadAt + 2, count));
  return static_cast<int>(count);
}

int PadAnswerReader::Fill(size_t size) {
  uint8_t buf[256];
  while (frame_.size() < size) {
    const int want = static_cast<int>(std::min(size - frame_.size(), sizeof buf));
    const int got = read_(buf, want);
    if (got <= 0) {
      platform::SecureWipe(buf, sizeof buf);
      return got < 0 ? -1 : 0;
    }
    frame_.insert(frame_.end(), buf, buf + got);
  }
  platform::SecureWipe(buf, sizeof buf);
  return 1;
}

int PadAnswerReader::Step() {
  platform::SecureWipe(&frame_);
  uint8_t step[kStepBytes];
  const int got = read_(step, kStepBytes);
  if (got < 0) return kErrPadRead;
  if (got == 0) return kIdle;
  // Noise before a frame (a pad waking up, a line glitch) is dropped up to the STX, and the
  // frame that follows it in the same step is kept.
  const uint8_t* stx = std::find(step, step + got, static_cast<uint8_t>(ascii::kStx));
  if (stx == step + got) {
    platform::SecureWipe(step, sizeof step);
    return kSkipped;
  }
  frame_.assign(reinterpret_cast<const char*>(stx), reinterpret_cast<const char*>(step + got));
  platform::SecureWipe(step, sizeof step);
  int rc = Fill(3);
  if (rc < 0) return kErrPadRead;
  if (rc == 0) return kErrSignParseEtx;
  const auto* f = reinterpret_cast<const uint8_t*>(frame_.data());
  const size_t body = static_cast<size_t>(f[1]) * 256 + f[2];
  // At least the command byte and ETX, and no more than a frame buffer holds.
  if (body < 2 || body + 4 > static_cast<size_t>(kFrameBufferSize)) return kErrSignParseEtx;
  const size_t size = body + 4;
  if (frame_.size() > size) frame_.resize(size);
  rc = Fill(size);
  if (rc < 0) return kErrPadRead;
  if (rc == 0) return kErrSignParseEtx;
  f = reinterpret_cast<const uint8_t*>(frame_.data());
  if (f[size - 2] != static_cast<uint8_t>(ascii::kEtx)) return kErrSignParseEtx;
  if (f[size - 1] != FrameBcc(f, 1, static_cast<int>(size) - 2)) return kErrSignParseBcc;
  return kFrame;
}

int RunPadEntry(DevicePorts& ports, const Settings& s, const PadEntryRequest& r,
                SecureBytes* answer) {
  platform::SecureWipe(answer);
  const DeviceTimings& t = Context().devices;
  int idle_limit = r.idle_limit > 0 ? r.idle_limit : s.sign_timeout_ticks;

  // 1. The port: a reader's that a card-reading window holds open, or the pad's own.
  bool borrowed = false;
  const int in_window = ReadersInCardWindow().load();
  if ((in_window & 1) != 0 && s.sign_port == s.reader_port && ports.IsOpen(PortRole::kReader)) {
    borrowed = ports.ShareReaderWithSignPad(PortRole::kReader);
  } else if ((in_window & 2) != 0 && s.sign_port == s.reader_port2 &&
             ports.IsOpen(PortRole::kReader2)) {
    std::shared_ptr<SerialCommCls> second = ports.Get(PortRole::kReader2);
    IcReader(second).T1('F');
    second->Pause(t.shared_reset_settle_ms);
    borrowed = ports.ShareReaderWithSignPad(PortRole::kReader2);
  }
  if (borrowed) {
    idle_limit = idle_limit * kBorrowedStepsNum / kBorrowedStepsDen;
  } else {
    const int rc = ports.OpenSignPadMs(s.sign_port, platform::BaudForName(s.sign_baudrate),
                                       t.pad_read_ms, t.pad_inter_byte_ms);
    if (rc == -2) return kErrPadOpen;
    if (rc != 1) return kErrPadHandshake;
  }
  std::shared_ptr<SerialCommCls> port = ports.Get(PortRole::kSignPad);
  CustomerDisplay& display = *Context().display;
  const bool shown = s.disp_pin_tran != 0;

  int rc = 1;
  {
    ScopedUserCancel cancel(display, port ? port->port() : nullptr);
    // 2. The start command of the mode.
    std::string title = r.title;
    std::string prompt = r.lines[0];
    int sent = 0;
    switch (r.mode) {
      case PadEntryMode::kNumber:
      case PadEntryMode::kMaskedNumber:
        sent = SendFrame(port.get(), FrameLog::kSignPad, kCmdNumberEntry, NumberEntryPayload(r));
        break;
      case PadEntryMode::kPin: {
        if (title.empty()) title = KO("비밀번호를 입력해 주세요");
        if (prompt.empty()) prompt = KO("비밀번호 입력");
        std::string payload = PinEntryPayload(r);
        sent = SendFrame(port.get(), FrameLog::kSignPad, kCmdPinEntry, payload);
        platform::SecureWipe(&payload);
        break;
      }
      case PadEntryMode::kControl:
        // Built with its separators by the caller; sent as it is.
        sent = SendFrame(port.get(), FrameLog::kSignPad, kCmdControl, r.control_text);
        break;
    }
    if (shown) display.ShowPadEntry(title, prompt);
    if (sent != 1) {
      rc = kErrPadSend;
    } else if (r.mode == PadEntryMode::kControl && !r.control_text.empty() &&
               r.control_text[0] == '0') {
      rc = kErrPadEntryTimeout;  // a question without buttons waits for nobody
    } else {
      // 3. The pad is polled until it answers, falls silent too long or is cancelled.
      rc = RunReader(r, port, idle_limit, answer);
    }
    if (shown) display.ClosePadEntry();
  }

  // 4. Closing: the presence command takes the pad back to idle, then the port goes. A
  // borrowed port stays with its reader.
  if (!borrowed) PresenceHandshake(ports);
  ports.Close(PortRole::kSignPad);
  if (rc != 1) platform::SecureWipe(answer);
  return rc;
}

}  // namespace cardelm
