#ifndef MODULE_QR_QR_BASE64_H_
#define MODULE_QR_QR_BASE64_H_

#include <string_view>

#include "module/core/secure_buffer.h"

namespace cardelm::qr {

// Decodes the Base64 text of a QR payload (RFC 4648 alphabet) with the tolerance scanners
// need: line breaks (LF or CR LF) are skipped, blanks may stand only directly before a line
// break, at most two '=' and no data character after one. Anything else (a byte outside the
// alphabet, 0x80 and up, a dangling single character) refuses the text. The decoded length
// is worked out before `out` is sized once. Returns that length, or -1 (out left empty).
int DecodeQrBase64(std::string_view text, SecureBytes* out);

}  // namespace cardelm::qr

#endif  // MODULE_QR_QR_BASE64_H_
