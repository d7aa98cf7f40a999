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
// Disks write a sector whole or not at all; digits that straddle two could tear.
constexpr size_t kSectorBytes = 512;
constexpr size_t npos = std::string_view::npos;

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
    char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 'a' + 'A') : b[i];
    if (x != y) return false;
  }
  return true;
}

std::string NextSeqNum(const std::string* stored) {
  int value = stored ? platform::ProfileIntFromText(*stored, 1) : 1;
  // A stored value outside 0..9998 (hand-edited, negative) restarts the count instead of
  // handing out "-004" or a five-digit number.
  int next = (value >= 0 && value < 9999) ? value + 1 : 1;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04d", next);
  return buf;
}

// Where the digits of the number every reader takes (the first IC_SEQ_NUM key of a CONFIG
// section) start, when its line is exactly "IC_SEQ_NUM=dddd" ended by LF, CRLF or the end
// of the file, and the digits share one sector. npos for anything else.
size_t PlainSeqNumAt(std::string_view text) {
  bool in_section = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view raw = text.substr(pos, end - pos);
    platform::IniLine line = platform::ClassifyIniLine(raw);
    if (line.kind == platform::IniLine::kSection) {
      in_section = SameNoCase(line.name, kSeqSection);
    } else if (line.kind == platform::IniLine::kKey && in_section &&
               SameNoCase(line.name, kSeqKey)) {
      const size_t at = static_cast<size_t>(line.value.data() - text.data());
      const size_t after = at + kSeqDigits;
      if (line.value.size() != kSeqDigits || at != pos + kSeqKey.size() + 1) return npos;
      if (!SameNoCase(raw.substr(0, kSeqKey.size()), kSeqKey) || text[at - 1] != '=') return npos;
      for (char c : line.value) {
        if (c < '0' || c > '9') return npos;
      }
      if (after < text.size() && text[after] != '\n' &&
          text.substr(after, 2) != std::string_view("\r\n")) {
        return npos;
      }
      if (at / kSectorBytes != (after - 1) / kSectorBytes) return npos;
      return at;
    }
    pos = end + 1;
  }
  return npos;
}

// The cheap way: under the writer lock, the four digits overwritten where they stand and
// synced, without replacing the file. Empty when the file is not in that plain form (the
// caller then rewrites it whole) or the overwrite failed.
std::string TakeInPlace(const std::string& path, platform::FileSystem* fs) {
  std::unique_ptr<platform::FileLock> lock = fs->LockFile(path + ".lock");
  if (lock == nullptr) return std::string();
  platform::FileInfo info;
  std::string text;
  if (!fs->Stat(path, &info) || !info.regular || !info.writable) return std::string();
  if (!platform::KeptProfileText(path, &text, fs) && !fs->ReadFile(path, &text)) {
    return std::string();
  }
  const size_t at = PlainSeqNumAt(text);
  if (at == npos) return std::string();
  const std::string stored = text.substr(at, kSeqDigits);
  std::string next = NextSeqNum(&stored);
  // True means the new digits are on the disk, so no crash can hand this number out again.
  if (!fs->OverwriteAt(path, at, next)) return std::string();
  // The file's new text is known: later reads of the configuration need not look again.
  text.replace(at, kSeqDigits, next);
  platform::RememberProfileText(path, std::move(text), fs);
  return next;
}

}  // namespace

std::string TakeIcSeqNum(const std::string& path, platform::FileSystem* fs) {
  std::string handed_out = "0001";
  if (!fs->FileExists(path)) return handed_out;
  std::string quick = TakeInPlace(path, fs);
  if (!quick.empty()) return quick;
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
