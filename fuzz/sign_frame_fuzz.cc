// The sign pad's signature frame as the module takes it apart: the frame checks, the sign
// data at either offset, and the codec on what comes out.
#include <cstddef>
#include <cstdint>

#include "module/core/codecs.h"
#include "module/input/sign_codec.h"
#include "module/input/signature_window.h"
#include "module/transport/device_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > cardelm::kFrameBufferSize) return 0;
  const int n = static_cast<int>(size);
  cardelm::DeviceResponse parsed;
  if (cardelm::ParseSignPadFrame(data, n, &parsed) < 0) return 0;
  for (auto layout : {cardelm::SignFrameLayout::kOneLine, cardelm::SignFrameLayout::kFourLine}) {
    cardelm::SecureBytes sign;
    if (cardelm::SignDataFromFrame(data, n, layout, &sign) <= 0) continue;
    cardelm::SignImage image{};
    cardelm::DecodeSignData(cardelm::Base64Encode(cardelm::View(sign)), &image);
  }
  return 0;
}
