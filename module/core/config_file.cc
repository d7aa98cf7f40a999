#include "module/core/config_file.h"

#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ini/ini_file.h"
#include "platform/paths.h"

#ifndef ORDO_VAN_TEST_HOST
#define ORDO_VAN_TEST_HOST "127.0.0.1"
#endif
#ifndef ORDO_VAN_LIVE_HOST
#define ORDO_VAN_LIVE_HOST "127.0.0.1"
#endif

namespace cardelm {
namespace {

using KeyValues = std::vector<std::pair<std::string, std::string>>;

const KeyValues& ModuleDefaults() {
  static const KeyValues kDefaults = {
      {"TYPE", "TEST"},           {"LOG", "Y"},          {"SIGN_PORT", "0"},
      {"SIGN_BAUDRATE", "38400"}, {"READER_PORT", "0"},  {"READER_BAUDRATE", "115200"},
      {"SIGN_AUTO_FLAG", "1"},    {"SIGN_MIN_CNT", "3"}, {"SIGN_TIMEOUT", "30"},
      {"IC_TIMEOUT", "30"},       {"DISP_STATUS", "0"},  {"DISP_TRAN", "1"},
      {"IC_ERR_AUTO", "1"},
  };
  return kDefaults;
}

bool WriteIfMissing(const std::string& path, const char* section, const KeyValues& values,
                    platform::FileSystem* fs) {
  if (fs->FileExists(path)) return false;
  // Checked again under the writer lock: another process may have created the file, and
  // had its own keys written, since the look above.
  bool wrote = false;
  bool ok = platform::ModifyProfile(
      path,
      [&](platform::IniDocument& doc) {
        if (!doc.empty()) return false;
        for (const auto& [key, value] : values) doc.Set(section, key, value);
        wrote = true;
        return true;
      },
      fs);
  return ok && wrote;
}

// The module sits beside the terminal program; its address finds its own directory.
void Anchor() {}

}  // namespace

std::string ModuleHome() {
  // The module's own directory does not move while it is loaded; looking it up walks the
  // loader's tables, and every export asks for the configuration path.
  static const std::string own_dir = platform::DirOfAddress(reinterpret_cast<const void*>(&Anchor));
  return platform::ProgramHome(own_dir);
}

std::string ConfigPath() { return platform::JoinPath(ModuleHome(), platform::kConfigFileName); }

bool WriteModuleDefaultsIfMissing(const std::string& path, platform::FileSystem* fs) {
  return WriteIfMissing(path, "CONFIG", ModuleDefaults(), fs);
}

bool WriteFlagDefaultsIfMissing(const std::string& path, platform::FileSystem* fs) {
  KeyValues values;
  for (const auto& kv : ModuleDefaults()) {
    if (kv.first != "DISP_TRAN") values.push_back(kv);
  }
  return WriteIfMissing(path, "CONFIG", values, fs);
}

bool WriteCPosDefaultsIfMissing(const std::string& path, platform::FileSystem* fs) {
  return WriteIfMissing(path, "CONFIG",
                        {{"LOG", "Y"},
                         {"KALO_IP", ""},
                         {"KALO_PORT", ""},
                         {"CUSTOM_LOG_PATH", "C:\\ZPOS\\BIN\\Direct_Log\\"}},
                        fs);
}

bool WriteRfDefaultsIfMissing(const std::string& path, platform::FileSystem* fs) {
  return WriteIfMissing(path, "RF", {{"RF_TIMEOUT", "30"}, {"RF_BEEP", "Y"}}, fs);
}

const char* BuiltInVanHost(bool live) { return live ? ORDO_VAN_LIVE_HOST : ORDO_VAN_TEST_HOST; }

namespace {

constexpr std::string_view kSeqSection = "CONFIG";
constexpr std::string_view kSeqKey = "IC_SEQ_NUM";
constexpr size_t kSeqDigits = 4;
std::string NextSeqNum(const std::string* stored) {
  int value = stored ? platform::ProfileIntFromText(*stored, 1) : 1;
  // A stored value outside 0..9998 (hand-edited, negative) restarts the count instead of
  // handing out "-004" or a five-digit number.
  int next = (value >= 0 && value < 9999) ? value + 1 : 1;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04d", next);
  return buf;
}

// The cheap way: under the writer lock, the four digits of a plain "IC_SEQ_NUM=dddd" line
// overwritten where they stand and synced, without replacing the file. Empty when the file
// is not in that form (the caller then rewrites it whole) or the overwrite failed.
std::string TakeInPlace(const std::string& path, platform::FileSystem* fs) {
  std::string taken;
  const bool written = platform::OverwriteProfileValue(
      path, kSeqSection, kSeqKey, kSeqDigits,
      [&](std::string_view stored, std::string* next) {
        for (char c : stored) {
          if (c < '0' || c > '9') return false;
        }
        const std::string digits(stored);
        *next = NextSeqNum(&digits);
        taken = *next;
        return true;
      },
      fs);
  // A refused form leaves `taken` empty; a failed overwrite must not hand out its number.
  return written ? taken : std::string();
}

}  // namespace

std::string TakeIcSeqNum(const std::string& path, platform::FileSystem* fs) {
  std::string handed_out = "0001";
  std::string quick = TakeInPlace(path, fs);
  if (!quick.empty()) return quick;
  // A missing file is not made for the count.
  if (!fs->FileExists(path)) return handed_out;
  // Any other form (missing key, quotes, blanks, another width) is rewritten whole. The
  // value is read again under this writer lock: an overwrite that failed after its bytes
  // reached the file only skips a number.
  platform::ModifyProfile(
      path,
      [&](platform::IniDocument& doc) {
        handed_out = NextSeqNum(doc.Find(kSeqSection, kSeqKey));
        doc.Set(kSeqSection, kSeqKey, handed_out);
        return true;
      },
      fs);
  return handed_out;
}

}  // namespace cardelm
