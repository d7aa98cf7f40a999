/*
 * Builds the reader's request frames and sends them over one serial port. BuildIcRequest puts the
 * 8-byte request header (code, version, transaction and media characters) in front of a payload
 * from ic_payload and frames it with command 0xEF. That makes the 12-byte header that
 * ParseReaderFrame and the log masks count from. IcReader::SendOnly checks the port and the frame
 * size, then writes through WriteFrame, which also logs the masked frame. Exchange adds one read,
 * a masked log of the answer, a parse into the caller's DeviceResponse and a wipe of the read
 * buffer. Requests carrying PIN blocks, keys or card text keep the built frame in a local that
 * WipeOnExit clears when the command returns.
 */
#include "module/transport/ic_commands.h"

#include <cstdio>
#include <cstdlib>

#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/transport/device_codes.h"
#include "module/transport/frame_log_copy.h"
#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "platform/wipe.h"

namespace cardelm {

namespace ascii = platform::ascii;

namespace {

// Wipes a frame that carried card data or keys once it has been written and logged.
struct WipeOnExit {
  std::string& s;
  // Holds a reference, so the string must outlive this guard. The destructor runs after the return
  // expression, so the frame is wiped only once it has been sent and, for exchanges, answered.
  ~WipeOnExit() { platform::SecureWipe(&s); }
};

}  // namespace

// Only the first character is taken: 3 gives '3', 12 gives '1', and a negative number gives '-'.
char TranChar(int tran_type) { return std::to_string(tran_type)[0]; }

// Example: "12" is all digits and gives n = 12, so 'A' + 2 = 'C'. "1234" gives 1234, outside
// 10..35, so '0'. Longer texts are judged by their first four characters only.
char MediaChar(std::string_view text) {
  if (text.size() > 1) {
    std::string_view head = text.substr(0, 4);
    if (!platform::AllDigits(head)) return '0';
    int n = std::atoi(std::string(head).c_str());
    return (n >= 10 && n <= 35) ? static_cast<char>('A' + (n - 10)) : '0';
  }
  // A one-character text is a digit or a letter: "b" becomes 'B'. Empty text and any other single
  // character fall through to '0'.
  if (text.size() == 1) {
    char c = text[0];
    if (c >= 'A' && c <= 'Z') return c;
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    if (c >= '0' && c <= '9') return c;
  }
  return '0';
}

std::string PadRight(std::string_view text, size_t width) {
  std::string s(text);
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// Never truncates: ZeroLeft("7", 4) gives "0007", but "12345" stays five characters, which widens
// a fixed field.
std::string ZeroLeft(std::string_view text, size_t width) {
  std::string s(text);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

std::string SpaceLeft(std::string_view text, size_t width) {
  std::string s(text);
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

std::string BuildIcRequest(std::string_view code, char tran, char media, std::string_view payload,
                           std::string_view version) {
  std::string body;
  // The header part is 2 + 4 + 1 + 1 = 8 bytes when code and version have their usual lengths. The
  // 4 frame bytes before it (STX, two length bytes, command) bring it to 12.
  body.reserve(payload.size() + 8);
  body.append(code);
  body.append(version);
  body += tran;
  body += media;
  body.append(payload);
  std::string frame = BuildFrame(0xEF, body);
  // The body may hold a PIN block or key, so it is wiped here. The returned frame is the caller's
  // to wipe.
  platform::SecureWipe(&body);
  return frame;
}

namespace ic_payload {

std::string T1() {
  // Four reserved sub-fields, always empty, and the "00" field.
  return std::string(1, ascii::kFs) + ascii::kRs + ascii::kRs + ascii::kRs + ascii::kFs + "00";
}
std::string P1(std::string_view time14) { return ascii::kFs + PadRight(time14, 14); }
std::string S2(std::string_view field) { return ascii::kFs + std::string(field); }
std::string S5(std::string_view terminal_id, int amount, std::string_view time14,
               std::string_view seq4) {
  char amt[16];
  // 1500 becomes "000001500". The 16-byte buffer holds any int, so a value wider than nine digits
  // is written in full rather than cut.
  std::snprintf(amt, sizeof amt, "%09d", amount);
  return ascii::kFs + PadRight(terminal_id, 10) + ascii::kFs + amt + ascii::kFs +
         PadRight(time14, 14) + ascii::kFs + ZeroLeft(seq4, 4);
}
std::string U3(int selected) {
  // The explicit string is needed because a char plus "00" would be pointer arithmetic, not
  // concatenation.
  return std::string(1, ascii::kFs) + "00" + ascii::kFs + std::to_string(selected);
}
std::string U4(std::string_view card_field, std::string_view key_index, std::string_view key,
               std::string_view pin_block, char pin_status) {
  return std::string(1, ascii::kFs) + "00" + ascii::kFs + PadRight(card_field, 16) + ascii::kFs +
         PadRight(key_index, 2) + PadRight(key, 16) + ascii::kFs + PadRight(pin_block, 16) +
         ascii::kFs + pin_status;
}
std::string U6(const std::vector<std::string>& fields) {
  std::string s;
  for (const std::string& f : fields) s += ascii::kFs + f;
  return s;
}
std::string U7(std::string_view card_text) { return ascii::kFs + std::string(card_text); }
std::string U8(int wait_seconds) { return ascii::kFs + std::to_string(wait_seconds); }
std::string L2(std::string_view a, std::string_view b, std::string_view c) {
  return ascii::kFs + PadRight(a, 64) + ascii::kFs + PadRight(b, 64) + ascii::kFs +
         PadRight(c, 512);
}
std::string L3(std::string_view d) { return ascii::kFs + PadRight(d, 512); }
std::string T5(std::string_view type, std::string_view value) {
  return ascii::kFs + PadRight(type, 2) + ascii::kFs + std::string(value);
}
std::string T6(char maintain_type, std::string_view back_feeding, std::string_view extra) {
  return std::string(1, ascii::kFs) + maintain_type + ascii::kFs + PadRight(back_feeding, 2) +
         ascii::kFs + PadRight(extra, 10);
}
std::string T7(int time_ms, char set_value, std::string_view extra) {
  return ascii::kFs + ZeroLeft(std::to_string(time_ms), 4) + ascii::kFs + set_value + ascii::kFs +
         PadRight(extra, 10);
}
std::string S7(std::string_view time14) { return ascii::kFs + PadRight(time14, 14); }
std::string S8(std::string_view stamp, std::string_view key, std::string_view pin_block) {
  return ascii::kFs + PadRight(stamp, 16) + ascii::kFs + "83" + PadRight(key, 16) + ascii::kFs +
         std::string(pin_block);
}
std::string S9(std::string_view host_field, std::string_view stamp, std::string_view key,
               std::string_view pin_block, int account_index) {
  char idx[16];
  // "%1d" sets only a minimum width, so 12 is written as "12" and the field grows.
  std::snprintf(idx, sizeof idx, "%1d", account_index);
  return ascii::kFs + std::string(host_field) + ascii::kFs + PadRight(stamp, 16) + ascii::kFs +
         "83" + PadRight(key, 16) + ascii::kFs + std::string(pin_block) + ascii::kFs + idx;
}

}  // namespace ic_payload

// Writes 14 digits when every clock field fits its width. The 32-byte buffer leaves room for wider
// values without overflow.
std::string ReaderClockText() {
  platform::LocalTime t = Context().clock->Now();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

// Examples: 3 gives 5, 60 stays 60, and 1000 or more gives 999.
int ClampU8Wait(int wait_seconds) {
  if (wait_seconds < 5) return 5;
  if (wait_seconds >= 1000) return 999;
  return wait_seconds;
}

int T6TimeoutSeconds(std::string_view back_feeding) {
  // "07" gives 7. Non-numeric text such as "ab" and the literal "00" and blank forms give 5.
  if (back_feeding == "00" || back_feeding == "  " || !platform::AllDigits(back_feeding)) return 5;
  int n = std::atoi(std::string(back_feeding).c_str());
  return n == 0 ? 5 : n;
}

int IcReader::SendOnly(const std::string& frame) {
  // The port is checked before anything else, so a reader without a port reports the class error
  // and writes nothing.
  if (port_ == nullptr) {
    Log().Error(cash_ ? "Cash IC Class Error" : "IC Class Error", kErrIcClass);
    return kErrIcClass;
  }
  // A caller's text long enough to overflow the device's frame buffer is refused rather
  // than sent cut.
  if (frame.size() > static_cast<size_t>(kFrameBufferSize)) {
    Log().Error("IC Parameter Error [frame too long]", kErrIcParameter);
    return kErrIcParameter;
  }
  // WriteFrame writes once and logs the frame through the mask of its command, so logging happens
  // here for every request.
  const int rc = WriteFrame(port_.get(), FrameLog::kIc, frame);
  if (rc != 1) {
    Log().Error(cash_ ? "Cash IC Send Error" : "IC Send Error", kErrIcSend);
    return kErrIcSend;
  }
  return 1;
}

int IcReader::Exchange(const std::string& frame, DeviceResponse* out) {
  int rc = SendOnly(frame);
  if (rc != 1) return rc;
  // The answer is cleared only after a successful send. When the send fails, `out` keeps whatever
  // it held before.
  out->Clear();
  uint8_t buf[kFrameBufferSize];
  int n = ReadReaderFrame(port_.get(), buf, sizeof buf);
  // Read failures (-110 to -113) pass back unchanged and nothing is logged.
  if (n < 0) return n;
  // The answer is logged before parsing, so a frame the parser rejects still appears in the log,
  // masked by its code.
  LogDeviceFrame(FrameLog::kIc, FrameDirection::kReceived, port_->port_number(),
                 std::string_view(reinterpret_cast<const char*>(buf), static_cast<size_t>(n)));
  rc = ParseReaderFrame(buf, n, out);
  platform::SecureWipe(buf, static_cast<size_t>(n));
  // The parser returns the byte count on success. That count is mapped to 1, and the parser's
  // negative codes pass through.
  return rc < 0 ? rc : 1;
}

int IcReader::T1(char media) {
  // Send-only: no answer is read here, so the caller must read any answer itself.
  return SendOnly(BuildIcRequest("T1", '3', media, ic_payload::T1()));
}
int IcReader::T2(DeviceResponse* out) { return Exchange(BuildIcRequest("T2", '3', '0', ""), out); }
int IcReader::T3(DeviceResponse* out) { return Exchange(BuildIcRequest("T3", '3', '0', ""), out); }

int IcReader::P1(std::string_view time14, DeviceResponse* out) {
  if (!platform::AllDigits(time14)) {
    // The rejected text is put into the error message as given.
    std::string text = "IC Parameter Error [" + std::string(time14) + "]";
    Log().Error(text, kErrIcParameter);
    return kErrIcParameter;
  }
  return Exchange(BuildIcRequest("P1", '3', '0', ic_payload::P1(time14)), out);
}

int IcReader::S2(char tran, char media, std::string_view field) {
  return SendOnly(BuildIcRequest("S2", tran, media, ic_payload::S2(field)));
}

int IcReader::S5(char tran, char media, std::string_view terminal_id, int amount,
                 std::string_view time14, std::string_view seq4) {
  return SendOnly(
      BuildIcRequest("S5", tran, media, ic_payload::S5(terminal_id, amount, time14, seq4)));
}

int IcReader::U3(int selected) {
  // U3 and U4 use header version "0210" instead of the default "0300".
  return SendOnly(BuildIcRequest("U3", '0', '2', ic_payload::U3(selected), "0210"));
}

int IcReader::U4(std::string_view card_field, std::string_view key_index, std::string_view key,
                 std::string_view pin_block, char pin_status) {
  std::string frame = BuildIcRequest(
      "U4", '0', '2', ic_payload::U4(card_field, key_index, key, pin_block, pin_status), "0210");
  // The U4 frame carries the PIN block and key, so it is wiped when SendOnly returns, whether or
  // not the send succeeded.
  WipeOnExit wipe{frame};
  return SendOnly(frame);
}

int IcReader::U6(const std::vector<std::string>& fields, DeviceResponse* out) {
  return Exchange(BuildIcRequest("U6", '0', '2', ic_payload::U6(fields)), out);
}

int IcReader::U7(std::string_view card_text, DeviceResponse* out) {
  std::string frame = BuildIcRequest("U7", '0', '0', ic_payload::U7(card_text));
  WipeOnExit wipe{frame};
  return Exchange(frame, out);
}

int IcReader::U8(int wait_seconds, DeviceResponse* out) {
  // The payload carries the clamped wait, so an out-of-range request still sends a value between 5
  // and 999.
  return Exchange(BuildIcRequest("U8", '0', '0', ic_payload::U8(ClampU8Wait(wait_seconds))), out);
}

int IcReader::L1(DeviceResponse* out) { return Exchange(BuildIcRequest("L1", '3', '0', ""), out); }

int IcReader::L2(std::string_view a, std::string_view b, std::string_view c, DeviceResponse* out) {
  std::string frame = BuildIcRequest("L2", '3', '0', ic_payload::L2(a, b, c));
  WipeOnExit wipe{frame};
  return Exchange(frame, out);
}

int IcReader::L3(std::string_view d, DeviceResponse* out) {
  std::string frame = BuildIcRequest("L3", '3', '0', ic_payload::L3(d));
  WipeOnExit wipe{frame};
  return Exchange(frame, out);
}

int IcReader::T5(std::string_view type, std::string_view value, DeviceResponse* out) {
  return Exchange(BuildIcRequest("T5", '3', '0', ic_payload::T5(type, value)), out);
}

int IcReader::T6(char tran, char media, char maintain_type, std::string_view back_feeding,
                 std::string_view extra, DeviceResponse* out) {
  return Exchange(
      BuildIcRequest("T6", tran, media, ic_payload::T6(maintain_type, back_feeding, extra)), out);
}

int IcReader::T7(char tran, char media, int time_ms, char set_value, std::string_view extra,
                 DeviceResponse* out) {
  return Exchange(BuildIcRequest("T7", tran, media, ic_payload::T7(time_ms, set_value, extra)),
                  out);
}

int IcReader::S7(char tran, char media, std::string_view time14) {
  return SendOnly(BuildIcRequest("S7", tran, media, ic_payload::S7(time14)));
}

int IcReader::S8(std::string_view stamp, std::string_view key, std::string_view pin_block) {
  // S8 and S9 fix the transaction character '4' and media character '2'. Their payloads insert
  // "83" in front of the key.
  std::string frame = BuildIcRequest("S8", '4', '2', ic_payload::S8(stamp, key, pin_block));
  WipeOnExit wipe{frame};
  return SendOnly(frame);
}

int IcReader::S9(std::string_view host_field, std::string_view stamp, std::string_view key,
                 std::string_view pin_block, int account_index) {
  std::string frame = BuildIcRequest(
      "S9", '4', '2', ic_payload::S9(host_field, stamp, key, pin_block, account_index));
  WipeOnExit wipe{frame};
  return SendOnly(frame);
}

}  // namespace cardelm
