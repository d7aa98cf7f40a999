/*
 * Builds and cuts the device frames used on the simulated serial links. SimFrame wraps a command
 * and payload as STX, two-byte big-endian length, command, payload, ETX and an XOR check byte.
 * FrameSplitter keeps fed bytes in a buffer, and Next hands out one whole frame per call, passing
 * any bytes it skips to the caller as noise. The other helpers split FS-separated fields and
 * render bytes for traces.
 */
#include "sim/devices/sim_frame.h"

namespace sim {

std::string SimFrame(uint8_t command, std::string_view payload) {
  // The length counts the command byte and ETX, so a 3-byte payload gives 5, sent as 0x00 0x05;
  // the whole frame is then len + 4 bytes.
  const size_t len = payload.size() + 2;
  std::string f;
  f += kStx;
  f += static_cast<char>((len >> 8) & 0xFF);
  f += static_cast<char>(len & 0xFF);
  f += static_cast<char>(command);
  f.append(payload);
  f += kEtx;
  uint8_t bcc = 0;
  // The check starts after STX, so it covers the length bytes, command, payload and ETX.
  for (size_t i = 1; i < f.size(); ++i) bcc ^= static_cast<uint8_t>(f[i]);
  f += static_cast<char>(bcc);
  return f;
}

bool FrameSplitter::Next(SimFrameIn* out, std::string* noise) {
  size_t stx = buf_.find(kStx);
  if (stx == std::string::npos) {
    if (noise) noise->append(buf_);
    buf_.clear();
    return false;
  }
  if (stx > 0) {
    if (noise) noise->append(buf_, 0, stx);
    buf_.erase(0, stx);
  }
  // Both length bytes must be present before the frame size can be judged; until then the STX
  // stays buffered.
  if (buf_.size() < 3) return false;
  size_t len = static_cast<uint8_t>(buf_[1]) * 256u + static_cast<uint8_t>(buf_[2]);
  size_t total = len + 4;
  // A length under 2 cannot hold command and ETX. Only the STX byte is dropped before rescanning,
  // so a stray 0x02 in noise does not swallow a real frame just behind it.
  if (len < 2 || total > kMaxFrame) {
    if (noise) noise->append(buf_, 0, 1);
    buf_.erase(0, 1);
    return Next(out, noise);
  }
  if (buf_.size() < total) return false;
  out->bytes = buf_.substr(0, total);
  buf_.erase(0, total);
  uint8_t bcc = 0;
  for (size_t i = 1; i + 1 < total; ++i) bcc ^= static_cast<uint8_t>(out->bytes[i]);
  // A bad check or a misplaced ETX still returns the frame, with bcc_ok false, for the caller to
  // judge.
  out->bcc_ok = bcc == static_cast<uint8_t>(out->bytes[total - 1]) && out->bytes[total - 2] == kEtx;
  return true;
}

// Text with no separator gives one field, and a trailing separator gives a final empty field:
// "a<FS>b<FS>" yields "a", "b", "".
std::vector<std::string> SplitFields(std::string_view text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      return out;
    }
    out.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
}

std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (unsigned char c : bytes) {
    s += kDigits[c >> 4];
    s += kDigits[c & 15];
  }
  return s;
}

std::string Printable(std::string_view bytes) {
  std::string s;
  for (unsigned char c : bytes) s += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
  return s;
}

}  // namespace sim
