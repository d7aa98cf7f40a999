#ifndef MODULE_CORE_SIGN_DATA_H_
#define MODULE_CORE_SIGN_DATA_H_

#include <string_view>

#include "module/core/secure_buffer.h"

namespace cardelm {

// Sign data conversion: the POS side carries the signature as Base64 text in the request's
// sign field, the VAN host wants the raw bytes behind a two-byte big-endian length. Finds the
// field by transaction code and layout, decodes it strictly and rebuilds the request in
// place, rewriting its four length digits.
//
// Returns 1, or (each logged with its "base64_proc Error..." text):
//   -30 no sign field position for this code/layout
//   -31 request shorter than the field start   -32 no final CR   -33 no ETX before the CR
//   -34 secured layout without FS before the expected GS
//   -35 no Base64 text, or text not strict Base64, or 32768 bytes or more once decoded
// On failure the request is unchanged. Any input is safe: positions are checked, never
// assumed.
int ConvertSignData(SecureBytes* request, bool secured, std::string_view code);

}  // namespace cardelm

#endif  // MODULE_CORE_SIGN_DATA_H_
