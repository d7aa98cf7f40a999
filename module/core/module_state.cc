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
// What the configuration file says, and what the module goes by: the same object unless
// card prompts of a ScopedCardPrompts apply.
std::shared_ptr<const Settings>& LoadedSettings() {
  static std::shared_ptr<const Settings> settings = std::make_shared<const Settings>();
  return settings;
}
std::shared_ptr<const Settings>& StoredSettings() {
  static std::shared_ptr<const Settings> settings = LoadedSettings();
  return settings;
}
struct CallPrompts {
  bool set = false;
  std::string card, fallback;  // expanded
};
CallPrompts g_prompts;  // guarded by g_settings_mu

// Under g_settings_mu.
void PublishLocked() {
  if (!g_prompts.set) {
    StoredSettings() = LoadedSettings();
    return;
  }
  auto s = std::make_shared<Settings>(*LoadedSettings());
  s->ic_msg_card = g_prompts.card;
  s->ic_msg_fallback = g_prompts.fallback;
  StoredSettings() = std::move(s);
}

}  // namespace

ModuleLog& Log() {
  static ContextClock clock;
  static ModuleLog log(clock, ModuleFiles());
  return log;
}

int LoadModuleSettingsFrom(const std::string& config_path) {
  // Every export loads the settings, and between two of them the file rarely changes: when
  // the snapshot cache hands out the very parse the settings in force were built from, they
  // stand as they are.
  platform::IniSnapshot ini = platform::IniSnapshot::Load(config_path, ModuleFiles());
  {
    std::unique_lock<std::mutex> lock(g_settings_mu);
    std::shared_ptr<const Settings> current = LoadedSettings();
    lock.unlock();
    if (current->config_path == config_path && current->ini.SameParse(ini)) {
      Log().Configure(current->log_on, current->home, current->custom_log_path);
      return 1;
    }
  }
  auto loaded = std::make_shared<Settings>();
  int rc = LoadSettingsFrom(config_path, std::move(ini), loaded.get());
  Log().Configure(loaded->log_on, loaded->home, loaded->custom_log_path);
  if (rc != 1) {
    Log().Error("Read_IniFile Error (SYS_TYPE)", rc);
    return rc;
  }
  std::lock_guard<std::mutex> lock(g_settings_mu);
  LoadedSettings() = std::move(loaded);
  PublishLocked();
  return 1;
}

int LoadModuleSettings() { return LoadModuleSettingsFrom(ConfigPath()); }

std::shared_ptr<const Settings> CurrentSettings() {
  std::lock_guard<std::mutex> lock(g_settings_mu);
  return StoredSettings();
}

ScopedCardPrompts::ScopedCardPrompts(const std::string& card, const std::string& fallback) {
  std::lock_guard<std::mutex> lock(g_settings_mu);
  previous_ = {g_prompts.set, g_prompts.card, g_prompts.fallback};
  g_prompts = {true, ExpandPrompt(card), ExpandPrompt(fallback)};
  PublishLocked();
}

ScopedCardPrompts::~ScopedCardPrompts() {
  std::lock_guard<std::mutex> lock(g_settings_mu);
  g_prompts = {previous_.set, std::move(previous_.card), std::move(previous_.fallback)};
  PublishLocked();
}

}  // namespace cardelm
