// Arbitrary bytes as configuration text: parsing, lookups and a rewrite must hold up.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ini/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  platform::IniDocument doc = platform::IniDocument::Parse(text);
  doc.Find("CONFIG", "TYPE");
  doc.Set("CONFIG", "TYPE", "TEST");
  std::string out = doc.Serialize();
  platform::IniDocument again = platform::IniDocument::Parse(out);
  const std::string* v = again.Find("config", "type");
  if (v == nullptr || *v != "TEST") __builtin_trap();
  return 0;
}
