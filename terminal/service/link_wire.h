#ifndef TERMINAL_SERVICE_LINK_WIRE_H_
#define TERMINAL_SERVICE_LINK_WIRE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace ordovan::link {

// Control bytes of the local link.
inline constexpr char kStx = 0x02;
inline constexpr char kEtx = 0x03;
inline constexpr char kEot = 0x04;
inline constexpr char kEnq = 0x05;
inline constexpr char kAck = 0x06;
inline constexpr char kNak = 0x15;
inline constexpr char kFs = 0x1C;

// A control byte always travels as a run of five.
inline constexpr size_t kRunLength = 5;
// Largest wire message body either end accepts, and the size of the response buffer.
inline constexpr size_t kMaxMessage = 4096;

std::string ControlRun(char c);

// True when the first `c` in the five bytes is followed by at least two more.
bool IsControlRun(std::string_view bytes, char c);

// "%04d" of a body length.
std::string LengthField(size_t n);
// Decimal value of a length field the way the server reads it: leading blanks, an optional
// sign and the leading digits; anything else counts as 0.
int ParseLengthField(std::string_view four);

// "XX" and the absolute value of a negative result as at least four digits (-13 -> XX0013).
std::string ErrorResponse(int code);

}  // namespace ordovan::link

#endif  // TERMINAL_SERVICE_LINK_WIRE_H_
