// Arbitrary host answers through the verified exchange's response handling: the six-digit
// length header, the decryption and the shape test. Half of each input is also sealed under
// the exchange key first, so the shape test sees arbitrary plaintext, not only padding errors.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "module/core/message_security.h"
#include "module/core/secure_buffer.h"
#include "module/core/van_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  static const std::string key = "1234567890123456";
  if (in.size() >= 6) {
    int n = cardelm::ParseResponseLength(in.substr(0, 6));
    if (n > 0) {
      cardelm::SecureBytes plain;
      std::string_view body = in.substr(6, static_cast<size_t>(n));
      int r = cardelm::OpenResponse(body, key, true, &plain);
      if (r > 0 && cardelm::ResponseShapeFault(cardelm::View(plain)) != 0) __builtin_trap();
    }
  }
  std::string sealed;
  if (cardelm::SealResponse(key, in, &sealed) == 1) {
    cardelm::SecureBytes plain;
    int r = cardelm::OpenResponse(std::string_view(sealed).substr(6), key, true, &plain);
    bool good_shape = cardelm::ResponseShapeFault(in) == 0;
    if ((r > 0) != good_shape) __builtin_trap();
    if (r > 0 && cardelm::View(plain) != in) __builtin_trap();
  }
  return 0;
}
