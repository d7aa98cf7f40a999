/*
 * Builds, reads, parses and writes the STX-framed messages of the reader and the sign pad. A frame
 * is STX, a two-byte big-endian length, the command, the payload, ETX and an XOR check byte.
 * ReadFrame takes the three header bytes and then the length's worth. ParseFrame checks STX, ETX
 * and the check byte, then splits the frame into DeviceResponse slots: slot 0 is the header, then
 * one slot per FS-separated field, then an ETX marker. DeviceResponse keeps fixed-capacity slots
 * in one buffer and wipes every byte a slot ever used. PresenceHandshake asks the sign pad for an
 * ACK.
 */
#include "module/transport/device_frame.h"

#include <algorithm>
#include <cstring>

#include "module/core/module_state.h"
#include "module/transport/device_codes.h"
#include "module/transport/frame_log_copy.h"
#include "module/transport/serial_comm.h"
#include "platform/ascii.h"
#include "platform/wipe.h"

namespace cardelm {

namespace ascii = platform::ascii;

std::string BuildFrame(uint8_t command, std::string_view payload) {
  std::string f;
  f.reserve(payload.size() + 6);
  f += ascii::kStx;
  f += "00";
  f += static_cast<char>(command);
  f.append(payload);
  f += ascii::kEtx;
  const size_t n = f.size();
  // The length counts the command, the payload and the ETX. Example: payload "27" gives n = 7 and
  // len = 4, sent as 0x00 0x04.
  const size_t len = n + 1 - 4;
  f[1] = static_cast<char>((len >> 8) & 0xFF);
  f[2] = static_cast<char>(len & 0xFF);
  // The check byte XORs everything from the first length byte through the ETX; the STX is not
  // included.
  f += static_cast<char>(
      FrameBcc(reinterpret_cast<const uint8_t*>(f.data()), 1, static_cast<int>(n) - 1));
  return f;
}

uint8_t FrameBcc(const uint8_t* frame, int from, int to_inclusive) {
  uint8_t bcc = 0;
  // A range with from greater than to_inclusive gives 0.
  for (int i = from; i <= to_inclusive; ++i) bcc ^= frame[i];
  return bcc;
}

int DeviceResponse::Offset(int k) {
  int off = 0;
  // A slot starts where the capacities of all earlier slots end.
  for (int i = 0; i < k; ++i) off += kCapacity[i];
  return off;
}

DeviceResponse::DeviceResponse() {
  // Fresh: nothing of a card in it yet, only zeros so every slot reads as empty.
  std::memset(data_, 0, sizeof data_);
  std::fill(std::begin(len_), std::end(len_), 0);
  std::fill(std::begin(used_), std::end(used_), 0);
}

DeviceResponse::~DeviceResponse() { Clear(); }

void DeviceResponse::Clear() {
  // Every byte a field ever took is wiped (the wipe ends in zeros); the rest of the 12 kB
  // never held anything since the last wipe.
  for (int k = 0; k < kSlots; ++k) {
    if (used_[k] > 0) platform::SecureWipe(data_ + Offset(k), static_cast<size_t>(used_[k]));
    used_[k] = 0;
    len_[k] = 0;
  }
}

bool DeviceResponse::Store(int k, const char* bytes, int n) {
  // The terminating zero needs room, so a slot of capacity C takes at most C-1 bytes. A longer
  // field is refused with false and changes nothing.
  if (k < 0 || k >= kSlots || n < 0 || n > kCapacity[k] - 1) return false;
  char* slot = data_ + Offset(k);
  std::memcpy(slot, bytes, static_cast<size_t>(n));
  // A shorter field after a longer one keeps the zero after it; the longer one's reach stays
  // counted for the wipe.
  slot[n] = '\0';
  used_[k] = std::max(used_[k], n);
  len_[k] = n;
  return true;
}

std::string_view DeviceResponse::Slot(int k) const {
  if (k < 0 || k >= kSlots) return std::string_view();
  // The view points into this object's buffer; it goes stale after the next Store or Clear, or
  // when the object is destroyed.
  return std::string_view(data_ + Offset(k), static_cast<size_t>(len_[k]));
}

std::string DeviceResponse::Code() const {
  std::string_view h = Slot(0);
  // Header bytes 4 and 5, or empty when the header is shorter than 6.
  return h.size() >= 6 ? std::string(h.substr(4, 2)) : std::string();
}
char DeviceResponse::State() const {
  std::string_view h = Slot(0);
  // State is header byte 10 and Kind is header byte 11; each gives '\0' when the header is too
  // short.
  return h.size() >= 11 ? h[10] : '\0';
}
char DeviceResponse::Kind() const {
  std::string_view h = Slot(0);
  return h.size() >= 12 ? h[11] : '\0';
}

namespace {

// Shared body of both parsers: checks, header slot, then FS-separated fields from
// `fields_at` up to the ETX.
int ParseFrame(const uint8_t* f, int p, DeviceResponse* out, int header_len, int fields_at,
               const int codes[3], const char* error_text) {
  // Cleared first, so a failed parse leaves nothing of an earlier answer.
  out->Clear();
  int rc = 0;
  // The checks come in order: STX at index 0, then ETX at p-2, then the check byte at p-1 over
  // indices 1 to p-2.
  if (p < 1 || f[0] != static_cast<uint8_t>(ascii::kStx)) {
    rc = codes[0];
  } else if (p < 3 || f[p - 2] != static_cast<uint8_t>(ascii::kEtx)) {
    rc = codes[1];
  } else if (f[p - 1] != FrameBcc(f, 1, p - 2)) {
    rc = codes[2];
  }
  if (rc != 0) {
    Log().Error(error_text, rc);
    return rc;
  }
  const int etx_at = p - 2;
  // The header is 12 bytes for the reader and 4 for the sign pad, cut at the ETX when the frame is
  // shorter. The byte at index header_len, just before fields_at, is not stored.
  out->Store(0, reinterpret_cast<const char*>(f), std::min(header_len, etx_at));
  int slot = 1;
  int start = fields_at;
  // Example: a field area of "AB", FS, "C", ETX gives slot 1 "AB", slot 2 "C" and slot 3 a lone
  // ETX as the end marker. Fields beyond the last slot are dropped.
  for (int i = fields_at; i <= etx_at && slot < DeviceResponse::kSlots; ++i) {
    if (f[i] == static_cast<uint8_t>(ascii::kFs)) {
      out->Store(slot++, reinterpret_cast<const char*>(f + start), i - start);
      start = i + 1;
    } else if (f[i] == static_cast<uint8_t>(ascii::kEtx)) {
      out->Store(slot++, reinterpret_cast<const char*>(f + start), i - start);
      if (slot < DeviceResponse::kSlots) out->Store(slot, &ascii::kEtx, 1);
      return p;
    }
  }
  // An answer with no field area at all (header, ETX, check byte) has no fields.
  if (fields_at > etx_at) out->Store(1, &ascii::kEtx, 1);
  return p;
}

// Reads exactly the header, giving the port one more read for missing bytes.
int ReadHeader(SerialCommCls* port, uint8_t* buf) {
  // At most two reads. A negative first read returns its code as it is; a count short of 3 is
  // returned to the caller.
  int got = port->Read(buf, 3);
  if (got < 0) return got;
  if (got < 3) {
    int more = port->Read(buf + got, 3 - got);
    if (more > 0) got += more;
  }
  return got;
}

int ReadFrame(SerialCommCls* port, uint8_t* buf, int cap, const int codes[4]) {
  if (port == nullptr) return codes[0];
  if (cap < 4) return codes[1];
  if (ReadHeader(port, buf) != 3) return codes[1];
  if (buf[0] != static_cast<uint8_t>(ascii::kStx)) return codes[2];
  // One more byte than the length, for the check byte. Example: length 0x0004 means 5 bytes follow
  // the header.
  int want = buf[1] * 256 + buf[2] + 1;
  // When the body would not fit after the 3 header bytes, only what fits is read and the port is
  // purged, so the frame comes back cut.
  bool oversize = want > cap - 3;
  if (oversize) want = cap - 3;
  int got = port->Read(buf + 3, want);
  if (oversize) port->Purge();
  // An empty or failed read gives the body code; a short read is still returned as 3 plus the
  // bytes got.
  if (got <= 0) return codes[3];
  return 3 + got;
}

}  // namespace

int ParseReaderFrame(const uint8_t* frame, int p, DeviceResponse* out) {
  static const int kCodes[3] = {kErrParseStx, kErrParseEtx, kErrParseBcc};
  return ParseFrame(frame, p, out, 12, 13, kCodes, "IC CommonData Parsing Error");
}

int ParseSignPadFrame(const uint8_t* frame, int p, DeviceResponse* out) {
  static const int kCodes[3] = {kErrSignParseStx, kErrSignParseEtx, kErrSignParseBcc};
  return ParseFrame(frame, p, out, 4, 5, kCodes, "Signpad CommonData Parsing Error");
}

int ReadReaderFrame(SerialCommCls* port, uint8_t* buffer, int capacity) {
  static const int kCodes[4] = {kErrReadNoPort, kErrReadHeader, kErrReadStx, kErrReadBody};
  int rc = ReadFrame(port, buffer, capacity, kCodes);
  // Only the reader read logs its failure; the sign-pad read returns its code without a log line.
  if (rc < 0) Log().Error("IC CommonData Read Error", rc);
  return rc;
}

int ReadSignPadFrame(SerialCommCls* port, uint8_t* buffer, int capacity) {
  static const int kCodes[4] = {kSignReadNoPort, kSignReadHeader, kSignReadStx, kSignReadBody};
  return ReadFrame(port, buffer, capacity, kCodes);
}

int WriteFrame(SerialCommCls* port, FrameLog log, const std::string& frame) {
  if (port == nullptr) return 0;
  // Only IC frames log their port number; the others log 0.
  LogDeviceFrame(log, FrameDirection::kSent, log == FrameLog::kIc ? port->port_number() : 0, frame);
  return port->Write(frame.data(), static_cast<int>(frame.size()));
}

int SendFrame(SerialCommCls* port, FrameLog log, uint8_t command, std::string_view payload) {
  std::string frame = BuildFrame(command, payload);
  int rc = WriteFrame(port, log, frame);
  // The built frame is wiped after the write, whatever the write returned.
  platform::SecureWipe(&frame);
  return rc;
}

int PresenceHandshake(DevicePorts& ports) {
  std::shared_ptr<SerialCommCls> port = ports.Get(PortRole::kSignPad);
  if (port == nullptr) return -1;
  // With skip_handshake set, nothing is sent and the answer is 1.
  if (ports.skip_handshake().load() != 0) return 1;
  uint8_t buf[kFrameBufferSize];
  // Two tries at most: command 0xA0 with "27", then with "10". An answer shorter than 5 bytes ends
  // the handshake at once with -3. ACK at byte 3 gives 1. Two answers without an ACK give -2.
  for (const char* payload : {"27", "10"}) {
    SendFrame(port.get(), FrameLog::kSignPad, 0xA0, payload);
    int n = ReadSignPadFrame(port.get(), buf, sizeof buf);
    if (n < 5) return -3;
    if (buf[3] == static_cast<uint8_t>(ascii::kAck)) return 1;
  }
  return -2;
}

}  // namespace cardelm
