/*
 * Each original is recorded in the SAVED_DEVICE_KEYS section of the record file under
 * "section.key", its value prefixed with "v"; an empty entry means nothing is kept. Override
 * writes the record first and the configuration only after that succeeds. Restore copies originals
 * back and then blanks their entries. RecoverAtStart scans the listed keys for entries still
 * filled and hands them to Restore.
 */
#include "terminal/service/readers/saved_device_keys.h"

#include <vector>

#include "platform/ini/ini_file.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/module_access.h"

namespace ordovan {
namespace {

// Every key the terminal program ever rewrites for a call: what a start-up recovery looks at.
constexpr DeviceKey kRewritable[] = {
    kSignPortKey,    kSignBaudKey, kReaderPortKey,  kReaderBaudKey, kReaderPort2Key,
    kReaderBaud2Key, kMsgCardKey,  kMsgFallbackKey, kDispTranKey,   kDispPinTranKey};

constexpr char kRecordSection[] = "SAVED_DEVICE_KEYS";

// For example, kSignPortKey is recorded as "CONFIG.SIGN_PORT".
std::string RecordKey(const DeviceKey& k) { return std::string(k.section) + "." + k.key; }

}  // namespace

SavedDeviceKeys::SavedDeviceKeys(ModuleAccess& config, std::string record_path, ActivityLog* log)
    : config_(config), path_(std::move(record_path)), log_(log) {}

bool SavedDeviceKeys::Override(std::span<const std::pair<DeviceKey, std::string>> values) {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::pair<std::string, std::string>> record;
  platform::IniSnapshot now = platform::IniSnapshot::Load(path_);
  for (const auto& [key, value] : values) {
    (void)value;
    std::string name = RecordKey(key);
    const std::string_view* kept = now.Find(kRecordSection, name);
    // A key overridden again before it is restored keeps its first original, so the second
    // override does not record its own temporary value as the original.
    if (kept != nullptr && !kept->empty()) continue;  // the first original stays
    // "v" in front: an empty original is still an original.
    record.emplace_back(name, "v" + config_.GetFlag(key.section, key.key, 256));
  }
  // When every key is already recorded, nothing is written and the configuration is changed
  // directly.
  if (!record.empty() && !platform::WriteProfileStrings(path_, kRecordSection, record)) {
    if (log_ != nullptr) log_->Write("Device keys not recorded, configuration left as it is", -1);
    return false;
  }
  // Every value is written, including those for keys that were already recorded.
  for (const auto& [key, value] : values) config_.SetFlag(key.section, key.key, value);
  return true;
}

void SavedDeviceKeys::Restore(std::span<const DeviceKey> keys) {
  if (keys.empty()) return;  // every card read asks, mostly with nothing hidden
  std::lock_guard<std::mutex> lock(mu_);
  platform::IniSnapshot now = platform::IniSnapshot::Load(path_);
  std::vector<std::pair<std::string, std::string>> cleared;
  for (const DeviceKey& key : keys) {
    std::string name = RecordKey(key);
    const std::string_view* kept = now.Find(kRecordSection, name);
    if (kept == nullptr || kept->empty()) continue;
    // substr(1) drops the "v", so an original "COM3" kept as "vCOM3" comes back as "COM3".
    config_.SetFlag(key.section, key.key, std::string(kept->substr(1)));
    // Blanking the entry matches the empty checks in Override and RecoverAtStart, which treat it
    // as nothing kept.
    cleared.emplace_back(name, "");
  }
  // Only once the configuration holds the originals again is the record let go.
  if (!cleared.empty()) platform::WriteProfileStrings(path_, kRecordSection, cleared);
}

int SavedDeviceKeys::RecoverAtStart() {
  std::vector<DeviceKey> left;
  {
    // The snapshot lives only in this block, before Restore loads the file again under the lock.
    platform::IniSnapshot now = platform::IniSnapshot::Load(path_);
    for (const DeviceKey& key : kRewritable) {
      const std::string_view* kept = now.Find(kRecordSection, RecordKey(key));
      if (kept != nullptr && !kept->empty()) left.push_back(key);
    }
  }
  if (left.empty()) return 0;
  Restore(left);
  if (log_ != nullptr) {
    log_->Write("Device keys restored after an interrupted call", static_cast<int>(left.size()));
  }
  return static_cast<int>(left.size());
}

}  // namespace ordovan
