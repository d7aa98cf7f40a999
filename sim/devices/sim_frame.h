#ifndef SIM_DEVICES_SIM_FRAME_H_
#define SIM_DEVICES_SIM_FRAME_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

inline constexpr char kStx = 0x02;
inline constexpr char kEtx = 0x03;
inline constexpr char kFs = 0x1C;
inline constexpr char kRs = 0x1E;

// The device frame as the devices build it: STX, length (command through ETX), command,
// payload, ETX, exclusive-or of length through ETX. The simulator keeps its own copy of
// the framing so that it checks the module rather than agreeing with it by construction.
std::string SimFrame(uint8_t command, std::string_view payload);

// A complete frame cut from the byte stream.
struct SimFrameIn {
  std::string bytes;
  bool bcc_ok = true;
  uint8_t command() const { return bytes.size() > 3 ? static_cast<uint8_t>(bytes[3]) : 0; }
  // Text after the command byte up to (not including) ETX.
  std::string payload() const {
    return bytes.size() >= 6 ? bytes.substr(4, bytes.size() - 6) : std::string();
  }
};

// Gathers bytes and hands out whole frames. Bytes before an STX are skipped (and
// reported as noise); a frame whose length runs past kMaxFrame is dropped.
class FrameSplitter {
 public:
  static constexpr size_t kMaxFrame = 8192;
  void Feed(std::string_view bytes) { buf_.append(bytes); }
  // Next frame if one is complete; `noise` receives skipped bytes.
  bool Next(SimFrameIn* out, std::string* noise);
  void Reset() { buf_.clear(); }

 private:
  std::string buf_;
};

// Splits an FS-separated payload (after the command header) into fields.
std::vector<std::string> SplitFields(std::string_view text, char sep = kFs);

std::string Hex(std::string_view bytes);
std::string Printable(std::string_view bytes);

}  // namespace sim

#endif  // SIM_DEVICES_SIM_FRAME_H_
