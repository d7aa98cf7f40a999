#ifndef TERMINAL_SETUP_SETTING_SAVE_H_
#define TERMINAL_SETUP_SETTING_SAVE_H_

// The one way the settings window writes a setting: the value goes into the shared
// configuration through the module's flag export (so the module reads it on its next call),
// and the program's loaded settings follow at once. Every tab saves through this.

#include <string>
#include <string_view>

#include "terminal/setup/terminal_config.h"

namespace ordovan {

class ModuleAccess;

// What a saved key changes besides the file.
enum class SettingEffect {
  kNone,
  kSignDevice,    // SIGN_PORT, SIGN_BAUDRATE
  kReaderDevice,  // a reader's port or speed: the start-up checks must run again
  kAutoRun,
  kStartHide,
  kLog,  // also CONFIG/LOG, the module's own log switch
  kSignPath,
  kNoCvm,
  kRfCreditUse,
  kIntegral,
  kIntegral2,
  kWatchDog,
  kServerPort,
};

struct SettingRow {
  const char* section;
  const char* key;
  SettingEffect effect;
};

// Every key the settings window writes, with what it changes.
inline constexpr SettingRow kSettingRows[] = {
    {"VIRTUAL_POS", "AUTO_RUN", SettingEffect::kAutoRun},
    {"VIRTUAL_POS", "START_HIDE", SettingEffect::kStartHide},
    {"VIRTUAL_POS", "SERVER_PORT", SettingEffect::kServerPort},
    {"CONFIG", "SIGN_PORT", SettingEffect::kSignDevice},
    {"CONFIG", "SIGN_BAUDRATE", SettingEffect::kSignDevice},
    {"CONFIG", "READER_PORT", SettingEffect::kReaderDevice},
    {"CONFIG", "READER_BAUDRATE", SettingEffect::kReaderDevice},
    {"CONFIG", "READER_PORT2", SettingEffect::kReaderDevice},
    {"CONFIG", "READER_BAUDRATE2", SettingEffect::kReaderDevice},
    {"VIRTUAL_POS", "RF_READER_PORT", SettingEffect::kReaderDevice},
    {"VIRTUAL_POS", "RF_READER_BAUDRATE", SettingEffect::kReaderDevice},
    {"VIRTUAL_POS", "NO_CVM", SettingEffect::kNoCvm},
    {"VIRTUAL_POS", "LOG", SettingEffect::kLog},
    {"VIRTUAL_POS", "SIGN_PATH", SettingEffect::kSignPath},
    {"VIRTUAL_POS", "INTEGRAL_TYPE", SettingEffect::kIntegral},
    {"VIRTUAL_POS", "INTEGRAL_TYPE2", SettingEffect::kIntegral2},
    {"VIRTUAL_POS", "WATCH_DOG", SettingEffect::kWatchDog},
    {"VIRTUAL_POS", "RF_CREDIT_USE", SettingEffect::kRfCreditUse},
};

// The row of a key, or null for a key the window does not write.
const SettingRow* FindSettingRow(std::string_view section, std::string_view key);

// The save operation of the settings window, for one run of it.
class SettingSaver {
 public:
  // `loaded` is the program's loaded settings as the window was opened with them.
  SettingSaver(ModuleAccess& module, std::string config_path, TerminalSettings& loaded);

  // Writes the value and applies its effect. False when the file could not be written: the
  // loaded settings then stay as they were, so the program never runs on a value that is
  // not on disk.
  bool Save(const char* section, const char* key, const std::string& value);

  // A reader's port or speed was saved since the window opened (or since the last manual
  // integrity check): the start-up checks run again when the window closes.
  bool readers_changed() const { return readers_changed_; }
  void ClearReadersChanged() { readers_changed_ = false; }
  // Anything at all was written.
  bool saved_any() const { return saved_any_; }

  const TerminalSettings& loaded() const { return loaded_; }
  const std::string& config_path() const { return config_path_; }

 private:
  void Apply(SettingEffect effect, const std::string& value);

  ModuleAccess& module_;
  std::string config_path_;
  TerminalSettings& loaded_;
  bool readers_changed_ = false;
  bool saved_any_ = false;
};

}  // namespace ordovan

#endif  // TERMINAL_SETUP_SETTING_SAVE_H_
