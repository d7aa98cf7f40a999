#ifndef PLATFORM_ASCII_H_
#define PLATFORM_ASCII_H_

// The ASCII control characters every wire of this system uses: the local link, the VAN
// messages, the device frames and the fixed texts. One spelling for all of them.
namespace platform::ascii {

inline constexpr char kStx = 0x02;
inline constexpr char kEtx = 0x03;
inline constexpr char kEot = 0x04;
inline constexpr char kEnq = 0x05;
inline constexpr char kAck = 0x06;
inline constexpr char kCr = 0x0D;
inline constexpr char kLf = 0x0A;
inline constexpr char kNak = 0x15;
inline constexpr char kEsc = 0x1B;
inline constexpr char kFs = 0x1C;
inline constexpr char kGs = 0x1D;
inline constexpr char kRs = 0x1E;
inline constexpr char kUs = 0x1F;

}  // namespace platform::ascii

#endif  // PLATFORM_ASCII_H_
