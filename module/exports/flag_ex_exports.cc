// Values in any INI file by path, in clear or protected (the terminal program keeps its
// reversed-transaction store this way).
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "include/cardelm.h"
#include "module/core/module_context.h"
#include "module/core/protected_value.h"
#include "module/core/secure_buffer.h"
#include "module/exports/c_edge.h"
#include "module/exports/export_guard.h"
#include "platform/ini/ini_file.h"
#include "platform/wipe.h"

namespace {

constexpr int kStoredTextSize = 8192 + 1;  // up to 8192 characters of stored text

}  // namespace

extern "C" {

KALO_API int KALO_CALL KaloGetFlagEx(const char* section, const char* key, char* out, int size,
                                     const char* path, int protect) {
  return cardelm::GuardExport("KaloGetFlagEx", [&] {
    if (out == nullptr || size <= 0) return 0;
    out[0] = '\0';
    if (section == nullptr || key == nullptr || path == nullptr) return 0;
    if (protect == 0) {
      std::string value = platform::GetProfileString(path, section, key, "", size);
      cardelm::CopyOut(&value, out, static_cast<size_t>(size), cardelm::Nul::kAlways);
      return KALO_OK;
    }
    std::string stored = platform::GetProfileString(path, section, key, "", kStoredTextSize);
    cardelm::SecureBytes plain;
    int n = cardelm::DecodeProtectedValue(stored, &plain);
    platform::SecureWipe(&stored);
    // A value that does not fit is refused rather than cut: a clipped secret would pass for
    // the real one.
    if (n <= 0 || n > size) return 0;
    cardelm::CopyOut(&plain, out, static_cast<size_t>(size), cardelm::Nul::kIfRoom);
    return n;
  });
}

KALO_API int KALO_CALL KaloSetFlagEx(const char* section, const char* key, const char* value,
                                     int length, const char* path, int protect) {
  return cardelm::GuardExport("KaloSetFlagEx", [&] {
    if (section == nullptr || key == nullptr || path == nullptr) return 0;
    if (value == nullptr) value = "";
    std::string text;
    if (protect != 0 && length > 0) {
      text = cardelm::EncodeProtectedValue(std::string_view(value, static_cast<size_t>(length)));
    } else {
      text = value;
    }
    // A value in clear that keeps its length (a mark flipping from one state to another) is
    // overwritten where it stands; anything else replaces the file.
    bool ok = protect == 0 && !text.empty() &&
              platform::OverwriteProfileValue(
                  path, section, key, text.size(),
                  [&](std::string_view stored, std::string* next) {
                    if (stored == text) return false;
                    *next = text;
                    return true;
                  },
                  cardelm::ModuleFiles());
    if (!ok) ok = platform::WriteProfileString(path, section, key, text, cardelm::ModuleFiles());
    platform::SecureWipe(&text);
    return ok ? KALO_OK : 0;
  });
}

KALO_API int KALO_CALL KaloSetFlagsEx(const char* section, int count, const char* const* keys,
                                      const char* const* values, const int* lengths,
                                      const int* protect, const char* path) {
  return cardelm::GuardExport("KaloSetFlagsEx", [&] {
    if (section == nullptr || path == nullptr || count <= 0 || count > 64 || keys == nullptr ||
        values == nullptr || lengths == nullptr || protect == nullptr) {
      return 0;
    }
    std::vector<std::pair<std::string, std::string>> entries;
    entries.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      if (keys[i] == nullptr) return 0;
      const char* value = values[i] == nullptr ? "" : values[i];
      std::string text;
      if (protect[i] != 0 && lengths[i] > 0) {
        text =
            cardelm::EncodeProtectedValue(std::string_view(value, static_cast<size_t>(lengths[i])));
      } else {
        text = value;
      }
      entries.emplace_back(keys[i], std::move(text));
    }
    // One replacement of the file: a crash leaves all of the values or none of them.
    bool ok = platform::WriteProfileStrings(path, section, entries, cardelm::ModuleFiles());
    for (auto& e : entries) platform::SecureWipe(&e.second);
    return ok ? KALO_OK : 0;
  });
}

}  // extern "C"
