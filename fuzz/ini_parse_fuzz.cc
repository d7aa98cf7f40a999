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
  // The read-only snapshot must agree with the document on the same text.
  platform::IniSnapshot snap = platform::IniSnapshot::FromText(out);
  const std::string_view* sv = snap.Find("CONFIG", "type");
  if (sv == nullptr || *sv != "TEST") __builtin_trap();
  snap.GetInt("CONFIG", "TYPE", 0);
  platform::IniSnapshot::FromText(text).GetString("a", "b", "c", 5);
  return 0;
}
