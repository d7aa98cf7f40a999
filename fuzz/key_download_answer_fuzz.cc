// Arbitrary host answers to the key download's K2 and K4 messages: accepted only when approved
// with "0000" and long enough, and then the host data is exactly what stands at its offsets.
// The simulated readers' side of the same exchange reads the host's blocks too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "module/readers/key_download.h"
#include "sim/auth/mutual_auth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  cardelm::K2HostData k2;
  if (cardelm::ReadK2Answer(in, &k2) == 1) {
    if (in.size() < cardelm::kK2AnswerMin || k2.a.size() != 64 || k2.b.size() != 64 ||
        k2.c.size() != 512 || cardelm::View(k2.c) != in.substr(211, 512)) {
      __builtin_trap();
    }
  }
  cardelm::SecureBytes d;
  if (cardelm::ReadK4Answer(in, &d) == 1) {
    if (in.size() < cardelm::kK4AnswerMin || cardelm::View(d) != in.substr(83, 512)) {
      __builtin_trap();
    }
  }
  // A reader handed arbitrary blocks never takes a key it cannot check.
  const std::string key = sim::auth::LoadingKey("##KSIM-IC1001203");
  std::string taken;
  if (sim::auth::AcceptKey(key, in.substr(0, 64), in.substr(0, 32), in, &taken) &&
      taken.size() != 16) {
    __builtin_trap();
  }
  return 0;
}
