/*
 * Adapts the security module's C calls to ModuleAccess by turning a caller's size into an owned
 * buffer and the filled buffer into std::string. Getters taking a size return empty when it is
 * zero or negative. GetFlags falls back to the base class's one-key-at-a-time reads when the key
 * list is empty or the batch call does not return 1.
 */
#include "terminal/service/module_access.h"

#include <algorithm>
#include <vector>

#include "include/cardelm.h"

namespace ordovan {

std::string CardelmModule::GetFlag(const char* section, const char* key, int size) {
  if (size <= 0) return std::string();
  std::vector<char> buf(static_cast<size_t>(size), '\0');
  KaloGetFlag(section, key, buf.data(), size);
  // The last byte is forced to NUL so the string stops inside the buffer even when the module
  // filled all of it; a value is therefore at most size - 1 characters.
  buf.back() = '\0';
  return std::string(buf.data());
}

std::vector<std::string> CardelmModule::GetFlags(const char* section,
                                                 std::span<const char* const> keys, int size) {
  // One look at the file, through the module: its reading rules, its defaults for a missing
  // file, and its kept copy of the file, which knows the module's own writes (the sequence
  // number of every card read) without reading the file again.
  if (size <= 0) return std::vector<std::string>(keys.size());
  std::vector<std::vector<char>> buffers(keys.size(), std::vector<char>(static_cast<size_t>(size)));
  std::vector<char*> out;
  out.reserve(keys.size());
  for (auto& b : buffers) out.push_back(b.data());
  if (keys.empty() ||
      KaloGetFlags(section, static_cast<int>(keys.size()), keys.data(), out.data(), size) != 1) {
    // The buffers filled so far are dropped; every key is read again through GetFlag.
    return ModuleAccess::GetFlags(section, keys, size);
  }
  std::vector<std::string> values;
  values.reserve(keys.size());
  for (const auto& b : buffers) values.emplace_back(b.data());
  return values;
}

void CardelmModule::SetFlag(const char* section, const char* key, const std::string& value) {
  KaloSetFlag(section, key, value.c_str());
}

int CardelmModule::GetSignData(const std::string& dir, const std::string& file, std::string* out) {
  out->clear();
  // The module's answer buffer as the link's response buffer: 4096 bytes.
  std::vector<char> buf(4096, '\0');
  int n = KaloGetSignData(dir.c_str(), file.c_str(), buf.data());
  // The copy is capped at the buffer's 4096 bytes, while the returned count is the module's own n;
  // for n <= 0, out stays empty.
  if (n > 0) out->assign(buf.data(), static_cast<size_t>(std::min<int>(n, 4096)));
  return n;
}

int CardelmModule::StopProcess(int type) { return KaloStopProcess(type); }

std::string CardelmModule::GetFlagEx(const char* section, const char* key, int size,
                                     const std::string& path, bool protect) {
  if (size <= 0) return std::string();
  // One byte more than size is allocated and announced, so a value of exactly size bytes still
  // fits next to a terminating NUL.
  std::vector<char> buf(static_cast<size_t>(size) + 1, '\0');
  int n = KaloGetFlagEx(section, key, buf.data(), size + 1, path.c_str(), protect ? 1 : 0);
  std::string value;
  if (protect) {
    // A protected value's length comes from the count n, capped at size, not from the first NUL;
    // with n <= 0 the value stays empty.
    if (n > 0) value.assign(buf.data(), static_cast<size_t>(std::min(n, size)));
  } else {
    buf.back() = '\0';
    value = buf.data();
  }
  // The buffer that held the read value is zeroed before it is freed.
  std::fill(buf.begin(), buf.end(), '\0');
  return value;
}

bool CardelmModule::SetFlagEx(const char* section, const char* key, const std::string& value,
                              const std::string& path, bool protect) {
  // The value's length is passed explicitly beside its text; only a module result of exactly 1
  // counts as success.
  return KaloSetFlagEx(section, key, value.c_str(), static_cast<int>(value.size()), path.c_str(),
                       protect ? 1 : 0) == 1;
}

bool CardelmModule::SetFlagsEx(const char* section, const std::vector<FlagValue>& values,
                               const std::string& path) {
  // Four parallel arrays, where index i of each describes values[i]; the key and text pointers
  // point into values and stay valid only for this call.
  std::vector<const char*> keys, texts;
  std::vector<int> lengths, protect;
  for (const FlagValue& v : values) {
    keys.push_back(v.key.c_str());
    texts.push_back(v.value.c_str());
    lengths.push_back(static_cast<int>(v.value.size()));
    protect.push_back(v.protect ? 1 : 0);
  }
  return KaloSetFlagsEx(section, static_cast<int>(values.size()), keys.data(), texts.data(),
                        lengths.data(), protect.data(), path.c_str()) == 1;
}

}  // namespace ordovan
