#ifndef TERMINAL_SERVICE_READERS_AUTH_INFO_H_
#define TERMINAL_SERVICE_READERS_AUTH_INFO_H_

#include <string>
#include <string_view>

namespace ordovan {

// The software identity the readers' authentication information carries.
inline constexpr char kPosIdentification[] = "KALORNDPOS1";
inline constexpr char kPosVersion[] = "122C";

// The 32 characters of authentication information from a reader's identity, in the layout
// the reader itself gives (and the host checks): "%12s%04s" of the identification (cut to
// 12) and the version (cut to 4), its first 16 - (their lengths) characters overwritten with
// '#', then the same of the POS identity. Blanks in front would not match the reader's own
// block.
std::string AuthInfoFromIdentity(std::string_view name, std::string_view version);

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_READERS_AUTH_INFO_H_
