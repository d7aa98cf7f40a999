#include "module/core/module_state.h"

#include <mutex>

#include "module/core/config_file.h"
#include "module/core/module_context.h"

namespace cardelm {
namespace {

// The log reads the time of whatever context is current, so a test's clock moves the log
// across midnight as well.
class ContextClock : public platform::Clock {
 public:
  int64_t NowMillis() const override { return Context().clock->NowMillis(); }
};

std::mutex g_settings_mu;
std::shared_ptr<const Settings>& StoredSettings() {
  static std::shared_ptr<const Settings> settings = std::make_shared<const Settings>();
  return settings;
}

}  // namespace

ModuleLog& Log() {
  static ContextClock clock;
  static ModuleLog log(clock, ModuleFiles());
  return log;
}

int LoadModuleSettingsFrom(const std::string& config_path) {
  auto loaded = std::make_shared<Settings>();
  int rc = LoadSettingsFrom(config_path, loaded.get());
  Log().Configure(loaded->log_on, loaded->home, loaded->custom_log_path);
  if (rc != 1) {
    Log().Error("Read_IniFile Error (SYS_TYPE)", rc);
    return rc;
  }
  std::lock_guard<std::mutex> lock(g_settings_mu);
  StoredSettings() = std::move(loaded);
  return 1;
}

int LoadModuleSettings() { return LoadModuleSettingsFrom(ConfigPath()); }

std::shared_ptr<const Settings> CurrentSettings() {
  std::lock_guard<std::mutex> lock(g_settings_mu);
  return StoredSettings();
}

}  // namespace cardelm
