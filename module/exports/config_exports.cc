// Configuration access for the terminal program and POS programs.
#include <cstring>
#include <string>

#include "include/cardelm.h"
#include "module/core/config_file.h"
#include "module/core/module_context.h"
#include "module/exports/c_edge.h"
#include "module/exports/export_guard.h"
#include "platform/ini/ini_file.h"

namespace {

// The configuration as a reader sees it. A missing file gets the module's defaults first;
// the look that finds it there is the one the values are read from, so a read costs no
// separate existence check.
platform::IniSnapshot ConfigWithDefaults() {
  const std::string path = cardelm::ConfigPath();
  platform::IniSnapshot ini = platform::IniSnapshot::Load(path);
  if (ini.file_exists()) return ini;
  cardelm::WriteFlagDefaultsIfMissing(path, cardelm::ModuleFiles());
  return platform::IniSnapshot::Load(path);
}

}  // namespace

extern "C" {

KALO_API int KALO_CALL KaloGetFlag(const char* section, const char* key, char* out, int size) {
  return cardelm::GuardExport("KaloGetFlag", [&] {
    if (out == nullptr || size <= 0) return KALO_OK;
    out[0] = '\0';
    if (section == nullptr || key == nullptr) return KALO_OK;
    const platform::IniSnapshot ini = ConfigWithDefaults();
    std::string value = ini.GetString(section, key, "", size);
    cardelm::CopyOut(&value, out, static_cast<size_t>(size), cardelm::Nul::kAlways);
    return KALO_OK;
  });
}

KALO_API int KALO_CALL KaloGetFlags(const char* section, int count, const char* const* keys,
                                    char* const* out, int size) {
  return cardelm::GuardExport("KaloGetFlags", [&] {
    constexpr int kMaxKeys = 64;
    if (out == nullptr || count <= 0 || count > kMaxKeys || size <= 0) return 0;
    for (int i = 0; i < count; ++i) {
      if (out[i] != nullptr) out[i][0] = '\0';
    }
    if (section == nullptr || keys == nullptr) return 0;
    for (int i = 0; i < count; ++i) {
      if (keys[i] == nullptr || out[i] == nullptr) return 0;
    }
    const platform::IniSnapshot ini = ConfigWithDefaults();
    for (int i = 0; i < count; ++i) {
      std::string value = ini.GetString(section, keys[i], "", size);
      cardelm::CopyOut(&value, out[i], static_cast<size_t>(size), cardelm::Nul::kAlways);
    }
    return KALO_OK;
  });
}

KALO_API int KALO_CALL KaloSetFlag(const char* section, const char* key, const char* value) {
  return cardelm::GuardExport("KaloSetFlag", [&] {
    if (section == nullptr || key == nullptr) return KALO_OK;
    std::string path = cardelm::ConfigPath();
    cardelm::WriteFlagDefaultsIfMissing(path, cardelm::ModuleFiles());
    platform::WriteProfileString(path, section, key, value != nullptr ? value : "",
                                 cardelm::ModuleFiles());
    return KALO_OK;
  });
}

}  // extern "C"
