#ifndef LINK_TMS_WIRE_H_
#define LINK_TMS_WIRE_H_

// The TMS link, described once for the terminal's client and the TMS simulator: frames,
// check value, control runs, the P0/P1 requests and where the answers keep their fields.
//
//   server                           client
//   ENQ x3                 ---->
//                          <----     P0 (release check) or P1 (block n)
//   P0 / P1 answer         ---->
//                          <----     P1 (block n+1) ... or ACK x3 (NAK x3 for a bad answer)
//   EOT x3                 ---->
//                          <----     DLE x3, close
//
// A frame: STX, "%04d" length L, L characters of body (frame code first), ETX, and the
// check value (high byte first) over the length field, the body and the ETX.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii.h"

namespace tms::wire {

using platform::ascii::kAck;
using platform::ascii::kEnq;
using platform::ascii::kEot;
using platform::ascii::kEtx;
using platform::ascii::kFs;
using platform::ascii::kNak;
using platform::ascii::kRs;
using platform::ascii::kStx;
inline constexpr char kDle = 0x10;

// Every control travels as three equal bytes.
inline constexpr size_t kRunLength = 3;
std::string Run(char c);

inline constexpr size_t kHeaderSize = 5;  // STX and the length field
inline constexpr size_t kLengthDigits = 4;
inline constexpr size_t kMaxBody = 9999;
// Header, body, ETX and the two check bytes: a frame is L + 8 bytes.
inline constexpr size_t kFrameOverhead = 8;
inline constexpr size_t kMaxFrame = kMaxBody + kFrameOverhead;

// Fixed identification of this terminal towards the TMS.
inline constexpr char kTerminalField[] = "0000000000";
inline constexpr char kProgramCode[] = "1VT";
inline constexpr char kProgramKind[] = "VT";
inline constexpr char kRequestRelease[] = "122A";
// The release this program is; a server release whose first four characters differ is newer.
inline constexpr char kOwnRelease[] = "122C";

// The check value: the CRC-16/ARC table driven by a left-shifting update.
uint16_t Crc(std::string_view bytes);
// The same, one byte per step as the description gives it (tests check Crc against it).
uint16_t CrcBytewise(std::string_view bytes);

// STX, length, body, ETX, check value.
std::string Frame(std::string_view body);

// The requests as the client sends them.
std::string CheckRequest();
// `blocks` 0 while the number of blocks is not known yet (seven blanks go out then).
std::string DownloadRequest(int blocks, int block);

// Offsets in the whole frame.
inline constexpr size_t kCodeAt = 5;
inline constexpr size_t kBlocksAt = 30;
inline constexpr size_t kBlockAt = 37;
inline constexpr size_t kNumberWidth = 7;
inline constexpr size_t kCheckResultAt = 45;
inline constexpr size_t kCheckDataAt = 48;
inline constexpr size_t kHasBlockAt = 45;
inline constexpr size_t kDownloadResultAt = 47;
inline constexpr size_t kDownloadDataAt = 50;
// A P1 answer's data area: three header fields, then the block's file data.
inline constexpr int kDownloadHeaderFields = 3;

// A frame taken apart. Valid only when Parse answered kOk.
struct Parsed {
  std::string code;     // two characters
  std::string frame;    // the whole frame as received
  size_t body_end = 0;  // offset of the ETX
};
enum class ParseResult { kOk, kRefused, kBadLength, kWrongSize, kBadCheck };
// Judges a complete frame: a first byte NAK is a refusal, a length field that is not four
// digits or zero is bad, a frame that is not L + 8 bytes with its ETX in place has the
// wrong size, a check value that does not match is bad.
ParseResult Parse(std::string_view frame, Parsed* out);
// The length field of a frame's first five bytes, -1 when it is not four digits or zero.
int LengthOf(std::string_view header);

// Answers as the server builds them (the simulator, tests). `data` is the data area.
std::string CheckAnswer(std::string_view result, std::string_view data);
std::string DownloadAnswer(int blocks, int block, bool has_block, std::string_view result,
                           std::string_view data);

// The fields of a P0 answer's data area: separated by FS, groups by RS.
struct CheckFields {
  std::vector<std::string> fields;  // all fields, in order, across groups
  std::string release;              // field 2 of the first group
  size_t last_field_size = 0;       // characters of the data area's last field
};
CheckFields SplitCheckData(std::string_view data);

// A P1 answer's data area: the first three FS or RS separators split the header fields
// off; everything after the third, separators included, is file data. False when the area
// has fewer than three separators.
bool SplitDownloadData(std::string_view data, std::vector<std::string>* headers,
                       std::string_view* file_part);

// A seven-digit number field; -1 when it is not all digits.
int NumberAt(std::string_view frame, size_t at);

}  // namespace tms::wire

#endif  // LINK_TMS_WIRE_H_
