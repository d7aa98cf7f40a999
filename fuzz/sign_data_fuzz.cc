// Arbitrary messages through the sign data conversion under every code and layout it knows.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "module/core/sign_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* kCodes[] = {"NA", "na", "NC", "nc", "IA", "ia", "IC", "ic", "IY", "iy", "BQ"};
  if (size < 1) return 0;
  // The first byte picks the code and the layout; the rest is the message.
  const char* code = kCodes[(data[0] >> 1) % (sizeof kCodes / sizeof kCodes[0])];
  bool secured = data[0] & 1;
  std::string_view message(reinterpret_cast<const char*>(data + 1), size - 1);
  cardelm::SecureBytes r = cardelm::ToSecure(message);
  int rc = cardelm::ConvertSignData(&r, secured, code);
  if (rc != 1 && cardelm::View(r) != message) __builtin_trap();  // failures change nothing
  if (rc == 1 && r.size() > message.size()) __builtin_trap();    // never grows
  return 0;
}
