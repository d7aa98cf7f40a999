#ifndef MODULE_TRANSPORT_DEVICE_FRAME_H_
#define MODULE_TRANSPORT_DEVICE_FRAME_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ascii.h"

namespace cardelm {

class DevicePorts;
class SerialCommCls;

// Every frame buffer and device queue is this large.
inline constexpr int kFrameBufferSize = 8192;

// The frame every device speaks: STX, length (command byte through ETX, high byte first),
// command byte, payload, ETX, and the exclusive-or of everything from the first length
// byte through ETX.
std::string BuildFrame(uint8_t command, std::string_view payload);
uint8_t FrameBcc(const uint8_t* frame, int from, int to_inclusive);

// One parsed answer: sixteen slots of fixed capacity. A field too long for its slot is not
// stored; the slot after the last field holds the single byte ETX ("absent"), which is
// how callers see that an answer had fewer fields. Card data passes through here, so the
// record is wiped when cleared and when destroyed.
class DeviceResponse {
 public:
  static constexpr int kSlots = 16;
  static constexpr int kCapacity[kSlots] = {13,   129,  513, 513, 513, 1025, 513, 513,
                                            4097, 4097, 2,   17,  89,  2,    6,   2};

  DeviceResponse();
  ~DeviceResponse();
  DeviceResponse(const DeviceResponse&) = delete;
  DeviceResponse& operator=(const DeviceResponse&) = delete;

  void Clear();
  // Stores `n` bytes in slot k when they fit (at most capacity - 1, keeping the zero after
  // them). Returns false and leaves the slot empty otherwise.
  bool Store(int k, const char* bytes, int n);

  std::string_view Slot(int k) const;
  std::string Text(int k) const { return std::string(Slot(k)); }
  int Length(int k) const { return (k >= 0 && k < kSlots) ? len_[k] : 0; }
  // The slot holds exactly the ETX marker: the answer had fewer fields.
  bool Absent(int k) const { return Length(k) == 1 && Slot(k)[0] == platform::ascii::kEtx; }
  // Slot k as data: empty when absent.
  std::string Field(int k) const { return Absent(k) ? std::string() : Text(k); }

  // Header characters of a reader answer (slot 0).
  std::string Code() const;  // bytes 4-5, the answer's command code
  char State() const;        // byte 10
  char Kind() const;         // byte 11
  std::string Result() const { return Field(1); }

 private:
  static int Offset(int k);
  static constexpr int kTotal =
      13 + 129 + 513 * 3 + 1025 + 513 * 2 + 4097 * 2 + 2 + 17 + 89 + 2 + 6 + 2;
  char data_[kTotal];
  int len_[kSlots];
  int used_[kSlots];  // the longest field each slot held since the last wipe
};

// Parses a reader-style frame of `p` bytes (header 12 bytes, FS, fields). Returns p, or
// -114 (no STX), -115 (no ETX before the check byte), -116 (check byte wrong), each logged
// "IC CommonData Parsing Error". `out` is cleared first.
int ParseReaderFrame(const uint8_t* frame, int p, DeviceResponse* out);
// The same for the sign pad (header 4 bytes, one byte skipped, fields from byte 5):
// p, -167, -168, -169, logged "Signpad CommonData Parsing Error".
int ParseSignPadFrame(const uint8_t* frame, int p, DeviceResponse* out);

// Reads one frame: 3 header bytes (one retry for missing ones), then length + 1 bytes.
// Returns the bytes read (a short body is left for the parser to reject) or
// -110 no port / -111 header short / -112 no STX / -113 nothing after the header, logged
// "IC CommonData Read Error". Never writes more than `capacity` bytes: a length that does
// not fit is read as far as it fits, the rest is purged, and the parser rejects it.
int ReadReaderFrame(SerialCommCls* port, uint8_t* buffer, int capacity);
// Sign-pad style: -1 no port, -2 header, -3 no STX, -4 nothing after the header; no log.
int ReadSignPadFrame(SerialCommCls* port, uint8_t* buffer, int capacity);

// Frames a payload, logs it ("[Ic Send     ]" with the port number, or "[SignPad Send]")
// through the mask of its command (frame_log_copy.h) and writes it once. Returns the write
// result (1 or 0).
enum class FrameLog { kIc, kSignPad };
int SendFrame(SerialCommCls* port, FrameLog log, uint8_t command, std::string_view payload);
int WriteFrame(SerialCommCls* port, FrameLog log, const std::string& frame);

// The sign pad's presence handshake on the sign-pad role of `ports`: 0xA0 "27", then 0xA0
// "10"; an ACK frame to either answers 1. -1 no port, -3 short answer, -2 no ACK.
int PresenceHandshake(DevicePorts& ports);

}  // namespace cardelm

#endif  // MODULE_TRANSPORT_DEVICE_FRAME_H_
