/*
 * Runs the sign pad operations: capturing a signature in the pad's window, taking a signature on
 * the customer display, the pad's identity, a DCC currency choice and message display. Each opens
 * a DeviceCall, which returns at once when refused, logs its call line, and holds the sign pad
 * device with its port set. Single commands go through PadExchange, which opens the pad port,
 * sends one frame, reads at most one answer and always closes the port. A captured signature is
 * returned as Base64 sign data, which is also decoded and saved as a BMP at SignBmpPath.
 */
#include "module/input/sign_pad.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "module/core/codecs.h"
#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/display/customer_display.h"
#include "module/input/sign_codec.h"
#include "module/transport/device_call.h"
#include "module/transport/device_codes.h"
#include "module/transport/device_frame.h"
#include "module/transport/frame_log_copy.h"
#include "module/transport/serial_comm.h"
#include "platform/ascii.h"
#include "platform/serial/serial_port.h"
#include "platform/text.h"

namespace cardelm {
namespace {

namespace ascii = platform::ascii;

// Command bytes sent to the pad; the currency and identity answers carry their own command bytes,
// which CheckAnswer compares.
constexpr uint8_t kShowMessage = 0xA5;
constexpr uint8_t kCurrency = 0xA8;
constexpr uint8_t kIdentity = 0xAA;
constexpr uint8_t kCurrencyAnswer = 0xB8;
constexpr uint8_t kIdentityAnswer = 0xBB;
constexpr int kIdentitySize = 121;
// Command exchanges on the pad port read with 3 s overall and 1.5 s between bytes.
constexpr int kCommandSeconds = 3;

// The attribute lets the compiler check the arguments against the format; a line longer than 2047
// characters is cut.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char line[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

// Opens the sign-pad role with its handshake; the pad codes of the signature window.
int OpenPad(DevicePorts& ports, const Settings& s, int seconds) {
  int rc = ports.OpenSignPad(s.sign_port, platform::BaudForName(s.sign_baudrate), seconds);
  // OpenSignPad's -2 maps to kErrPadOpen, and every other failure to kErrPadHandshake.
  if (rc == 1) return 1;
  return rc == -2 ? kErrPadOpen : kErrPadHandshake;
}

// One command and, when `answer` is given, one answer frame on a freshly opened pad port;
// the role is closed on every path. `answer_seconds` lengthens the wait for the answer.
int PadExchange(DevicePorts& ports, const Settings& s, uint8_t command, const std::string& payload,
                int answer_seconds, std::string* answer) {
  int rc = OpenPad(ports, s, kCommandSeconds);
  if (rc != 1) {
    ports.Close(PortRole::kSignPad);
    return rc;
  }
  std::shared_ptr<SerialCommCls> port = ports.Get(PortRole::kSignPad);
  // Only a longer wait changes the timeouts: for DCC with 30 s, 33000 ms overall and 1500 ms
  // between bytes.
  if (answer != nullptr && answer_seconds > kCommandSeconds) {
    port->Configure(answer_seconds * 1000, kCommandSeconds * 500);
  }
  rc = SendFrame(port.get(), FrameLog::kSignPad, command, payload) == 1 ? 1 : kErrPadSend;
  // Without an answer to read, the port is given time for the frame to go out (the payload plus
  // six bytes) before it is closed.
  if (rc == 1 && answer == nullptr) LetFrameLeave(port.get(), static_cast<int>(payload.size()) + 6);
  if (rc == 1 && answer != nullptr) {
    uint8_t buf[kFrameBufferSize];
    int n = ReadSignPadFrame(port.get(), buf, sizeof buf);
    if (n > 0) {
      LogDeviceFrame(FrameLog::kSignPad, FrameDirection::kReceived, 0,
                     std::string_view(reinterpret_cast<char*>(buf), n));
      answer->assign(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
    }
    // Zero or a negative read result is returned as it is, and `answer` is left untouched then.
    rc = n;
  }
  ports.Close(PortRole::kSignPad);
  return rc;
}

// Checks an answer frame: well formed (-167..-169), then the command byte (-100).
int CheckAnswer(const std::string& frame, uint8_t command) {
  DeviceResponse parsed;
  int rc = ParseSignPadFrame(reinterpret_cast<const uint8_t*>(frame.data()),
                             static_cast<int>(frame.size()), &parsed);
  if (rc < 0) return rc;
  // Byte 3 is the command byte; frames shorter than 6 bytes are refused here as well.
  if (frame.size() < 6 || static_cast<uint8_t>(frame[3]) != command) return kErrPadWrongAnswer;
  return 1;
}

// Capped at 99 because the seconds go to the pad as two digits.
int ClampSeconds(int seconds, int low) { return std::clamp(seconds, low, 99); }

}  // namespace

// A byte of 0x81 or more starts a two-byte character, so a pair is never split. Example: max 5
// with "AB" and two double-byte characters keeps 4 bytes. A lead byte as the last byte counts as
// one byte.
std::string CutCp949(std::string_view text, size_t max) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t width = static_cast<uint8_t>(text[at]) >= 0x81 && at + 1 < text.size() ? 2 : 1;
    if (at + width > max) break;
    at += width;
  }
  return std::string(text.substr(0, at));
}

int GetPadSignature(DevicePorts& ports, const PadSignRequest& request, std::string* text) {
  text->clear();
  DeviceCall call(request.ex ? "KaloGetSignEx" : "KaloGetSign");
  if (!call.ok()) return call.result();
  const Settings* s = &call.settings();
  if (request.ex) {
    call.LogCall(
        Format("KaloGetSignEx [com_port : %d, baud_rate : %s, timeout : %d, input_sign_path : "
               "%s, input_sign_name : %s]",
               s->sign_port, s->sign_baudrate.c_str(), s->sign_timeout_ticks / 2,
               request.folder.c_str(), request.file.c_str()));
  } else {
    call.LogCall(
        Format("KaloGetSign [com_port : %d, baud_rate : %s, input_amt : %d, timeout : %d, "
               "input_sign_path : %s, input_sign_name : %s]",
               s->sign_port, s->sign_baudrate.c_str(), request.amount, s->sign_timeout_ticks / 2,
               request.folder.c_str(), request.file.c_str()));
  }
  if (!call.Hold(SignPadDevice()) || !call.PortSet(s->sign_port, kErrSignPortNotSet)) {
    return call.result();
  }

  const std::string path = SignBmpPath(request.folder, request.file);
  std::array<std::string, 4> lines;
  if (request.ex) {
    for (size_t i = 0; i < lines.size(); ++i) lines[i] = CutCp949(request.lines[i], kPadLineMax);
  } else {
    // The plain variant shows one line: the amount followed by a fixed Korean label, cut like the
    // Ex lines.
    lines[0] = CutCp949(std::to_string(request.amount) + KO("원 거래"), kPadLineMax);
  }

  SecureBytes frame;
  SignatureWindow window(ports, *s, *Context().display, call.hold());
  int rc = window.Run(lines, &frame);
  // Zero passes back without a log line, leaving `text` empty.
  if (rc <= 0) {
    if (rc < 0) {
      Log().Error(request.ex ? "Error (Proc_GetSignpad_SignEx)" : "Error (Proc_GetSignpad_Sign)",
                  rc);
    }
    return rc;
  }
  SecureBytes data;
  rc = SignDataFromFrame(
      reinterpret_cast<const uint8_t*>(frame.data()), static_cast<int>(frame.size()),
      request.ex ? SignFrameLayout::kFourLine : SignFrameLayout::kOneLine, &data);
  if (rc < 0) {
    Log().Error("Signpad CommonData Parsing Error", rc);
    return rc;
  }
  *text = Base64Encode(View(data));
  // The pad's data is decoded back only to make the BMP; any failure there is logged and the
  // length is still returned.
  SignImage image{};
  int decoded = DecodeSignData(*text, &image);
  if (decoded == 1) decoded = WriteSignBmp(path, image);
  // The sign data goes to the VAN host as the pad made it; a BMP that could not be made
  // is the receipt's loss only, and said so here.
  if (decoded != 1) Log().Error("Sign BMP not written [" + path + "]", decoded);
  const int length = static_cast<int>(text->size());
  Log().Write(kLogPosSend, length, *text, length, 1);
  return length;
}

// Draws the points in pad order. The first point, and each pen-up point, is a single dot that
// starts a new stroke. Pen-down points are joined to the previous one by a Bresenham line. Pixels
// outside 128 by 64 are skipped one by one, so a line that leaves the area is clipped. Example:
// (0,0) to (3,1) sets (0,0), (1,0), (2,1), (3,1).
void RenderSignaturePoints(const std::vector<SignaturePoint>& points,
                           std::array<uint8_t, 1024>* image) {
  image->fill(0);
  auto set = [&](int x, int y) {
    if (x < 0 || x > 127 || y < 0 || y > 63) return;
    (*image)[static_cast<size_t>(128 * (y / 8) + x)] |= static_cast<uint8_t>(1u << (y % 8));
  };
  const SignaturePoint* prev = nullptr;
  for (const SignaturePoint& p : points) {
    if (prev == nullptr || !p.pen_down) {
      set(p.x, p.y);
    } else {
      // A straight line from the previous point of the stroke.
      int x0 = prev->x, y0 = prev->y;
      const int dx = std::abs(p.x - x0), sx = x0 < p.x ? 1 : -1;
      const int dy = -std::abs(p.y - y0), sy = y0 < p.y ? 1 : -1;
      int err = dx + dy;
      while (true) {
        set(x0, y0);
        if (x0 == p.x && y0 == p.y) break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
          err += dy;
          x0 += sx;
        }
        if (e2 <= dx) {
          err += dx;
          y0 += sy;
        }
      }
    }
    prev = &p;
  }
}

int GetKioskSignature(const std::string& folder, const std::string& file, std::string* text) {
  text->clear();
  DeviceCall call("KaloGetKioskSign");
  if (!call.ok()) return call.result();
  const Settings* s = &call.settings();
  call.LogCall(Format("KaloGetKioskSign [timeout : %d, input_sign_path : %s, input_sign_name : %s]",
                      s->sign_timeout_ticks / 2, folder.c_str(), file.c_str()));
  int rc = 1;
  const std::string path = SignBmpPath(folder, file);
  SignatureRequest request;
  request.message = KO("전자서명 입력");
  request.timeout_seconds = s->sign_timeout_ticks / 2;
  request.min_points = s->sign_min_cnt;
  SignatureAnswer answer = Context().display->AskSignature(request);
  switch (answer.outcome) {
    case DisplayOutcome::kDone:
      // A finished signature with fewer points than sign_min_cnt is reported as a timeout.
      rc = static_cast<int>(answer.points.size()) >= s->sign_min_cnt ? 1 : kErrKioskTimeout;
      break;
    case DisplayOutcome::kTimedOut:
      rc = kErrKioskTimeout;
      break;
    // Any other outcome counts as cancelled.
    default:
      rc = kErrPadCancelled;
      break;
  }
  SignImage image{};
  // The BMP is written before the encoding; if the write fails, no sign data is returned.
  if (rc == 1) {
    RenderSignaturePoints(answer.points, &image);
    rc = WriteSignBmp(path, image);
  }
  if (rc != 1) {
    Log().Error("Error (Proc_GetKiosk_Sign)", rc);
    return rc;
  }
  // Returns the text length, or kSignDataCrypto with `text` cleared.
  rc = EncodeSignData(image, text);
  if (rc <= 0) {
    Log().Error("Error (Proc_GetKiosk_Sign)", rc);
    text->clear();
    return rc;
  }
  const int length = static_cast<int>(text->size());
  Log().Write(kLogKioskRecv, length, *text, length);
  return length;
}

int GetSignPadInfo(DevicePorts& ports, std::string* identity) {
  identity->clear();
  DeviceCall call("KaloGetSignPadInfo");
  if (!call.ok()) return call.result();
  const Settings* s = &call.settings();
  call.LogCall(Format("KaloGetSignPadInfo [com_port : %d, baud_rate : %s]", s->sign_port,
                      s->sign_baudrate.c_str()));
  if (!call.Hold(SignPadDevice()) || !call.PortSet(s->sign_port, kErrSignPortNotSet)) {
    return call.result();
  }
  std::string answer;
  // An answer wait of 0 keeps the default three-second timeouts.
  int rc = PadExchange(ports, *s, kIdentity, "", 0, &answer);
  if (rc == kErrPadOpen || rc == kErrPadHandshake || rc == kErrPadSend) return rc;
  // Any other non-positive read result, nothing received or a failed read, becomes
  // kErrPadNoAnswer.
  if (rc <= 0) return kErrPadNoAnswer;
  rc = CheckAnswer(answer, kIdentityAnswer);
  if (rc != 1) return rc;
  // STX, length, command, 121 bytes, ETX, check byte: a shorter answer is not the identity.
  if (answer.size() < static_cast<size_t>(4 + kIdentitySize + 2)) return kErrPadWrongAnswer;
  // The identity is the 121 bytes after the 4-byte head, up to ETX.
  identity->assign(answer, 4, kIdentitySize);
  return kIdentitySize;
}

int GetSignPadDcc(DevicePorts& ports, const DccRequest& request, char* choice) {
  DeviceCall call("KaloGetSignPadDcc");
  if (!call.ok()) return call.result();
  const Settings* s = &call.settings();
  call.LogCall(Format(
      "KaloGetSignPadDcc [com_port : %d, baud_rate : %s, msg1: %s, msg2: %s, msg3: %s, "
      "amt1: %s, amt2: %s, timeout: %d]",
      s->sign_port, s->sign_baudrate.c_str(), request.lines[0].c_str(), request.lines[1].c_str(),
      request.lines[2].c_str(), request.amount1.c_str(), request.amount2.c_str(), request.seconds));
  if (!call.Hold(SignPadDevice()) || !call.PortSet(s->sign_port, kErrSignPortNotSet)) {
    return call.result();
  }
  // Clamped to 0..99 for the two-digit field at the end of the payload.
  const int seconds = std::clamp(request.seconds, 0, 99);
  std::string payload;
  // Each line is cut and ends in FS. Each amount is left-aligned and padded to at least 4
  // characters, so "12" becomes "12  " while longer amounts are not cut.
  for (const std::string& line : request.lines) payload += CutCp949(line, kPadLineMax) + ascii::kFs;
  payload += Format("%-4s", request.amount1.c_str()) + ascii::kFs;
  payload += Format("%-4s", request.amount2.c_str()) + ascii::kFs;
  payload += Format("%02d", seconds);
  std::string answer;
  // The customer has the display time to choose; the answer is waited for that long and
  // the usual three seconds more.
  int rc = PadExchange(ports, *s, kCurrency, payload, seconds + kCommandSeconds, &answer);
  if (rc < 1) return rc;
  rc = CheckAnswer(answer, kCurrencyAnswer);
  if (rc != 1) return rc;
  // The choice byte sits at index 4, after the 4-byte head and before ETX and the check byte;
  // `choice` is written only on success.
  if (answer.size() < 7) return kErrPadWrongAnswer;  // no choice byte before ETX
  *choice = answer[4];
  return 1;
}

int SignPadShowMsg(DevicePorts& ports, const std::array<std::string, 4>& lines, int seconds) {
  DeviceCall call("KaloSignPadShowMsg");
  if (!call.ok()) return call.result();
  const Settings* s = &call.settings();
  call.LogCall(Format("KaloShowMsg [msg1: %s, msg2: %s, msg3: %s, msg4: %s, timeout: %d",
                      lines[0].c_str(), lines[1].c_str(), lines[2].c_str(), lines[3].c_str(),
                      seconds));
  if (!call.Hold(SignPadDevice()) || !call.PortSet(s->sign_port, kErrSignPortNotSet)) {
    return call.result();
  }
  std::string payload;
  for (const std::string& line : lines) payload += CutCp949(line, kPadLineMax) + ascii::kFs;
  // Clamped to 1..99, unlike the DCC timeout, which allows 0.
  payload += Format("%02d", ClampSeconds(seconds, 1));
  // No answer is read: 1 means the frame was sent, otherwise an open, handshake or send code is
  // returned.
  return PadExchange(ports, *s, kShowMessage, payload, 0, nullptr);
}

}  // namespace cardelm
