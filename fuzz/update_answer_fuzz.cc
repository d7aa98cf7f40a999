// Arbitrary text as the update web service's answer: no crash, no read past the input, paths
// within their agreed length, and no local name that could leave the target folder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "module/update/update_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  cardelm::update::UpdateAnswer a = cardelm::update::ParseUpdateAnswer(text);
  for (const auto& entry : a.files) {
    if (entry.path.size() > cardelm::update::kMaxServerPath) __builtin_trap();
    std::string name = cardelm::update::LocalNameFor(entry.path);
    if (name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos) {
      __builtin_trap();
    }
  }
  std::string name = cardelm::update::LocalNameFor(text);
  if (name == "." || name == ".." || name.find('/') != std::string::npos) __builtin_trap();
  return 0;
}
