#ifndef PLATFORM_ASCII_H_
#define PLATFORM_ASCII_H_

// The ASCII control characters every wire of this system uses: the local link, the VAN
// messages, the device frames and the fixed texts. One spelling for all of them.
#include <string_view>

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

// The separators and frame marks as one-character texts, for a layout row or a frame joined
// from texts.
inline constexpr std::string_view kStxText(&kStx, 1);
inline constexpr std::string_view kFsText(&kFs, 1);
inline constexpr std::string_view kGsText(&kGs, 1);
inline constexpr std::string_view kRsText(&kRs, 1);
// ETX then CR: how every VAN message and device record ends.
inline constexpr char kEtxCrChars[] = {kEtx, kCr};
inline constexpr std::string_view kEtxCr(kEtxCrChars, 2);

}  // namespace platform::ascii

#endif  // PLATFORM_ASCII_H_
