#ifndef MODULE_CORE_MODULE_STATE_H_
#define MODULE_CORE_MODULE_STATE_H_

#include <memory>
#include <string>

#include "module/core/module_log.h"
#include "module/core/settings.h"

namespace cardelm {

// Module-wide state: the settings of the last load and the log. Exports load the settings
// at their start and read them through CurrentSettings(); nothing else survives between
// calls.

// Loads the settings from the configuration file of the program home and configures the
// log with them. Returns 1 or kErrSysType (logged as "Read_IniFile Error (SYS_TYPE)").
int LoadModuleSettings();
// The same from a given file (tests, and callers that already know the path).
int LoadModuleSettingsFrom(const std::string& config_path);

// The settings of the last successful load (defaults before the first one). Shared and
// immutable: a later load replaces the pointer, never the object a caller holds.
std::shared_ptr<const Settings> CurrentSettings();

// The module log.
ModuleLog& Log();

// Card prompts for this process's card readings, in place of IC_MSG_CARD and IC_MSG_FALLBACK
// while the scope lasts (texts as the configuration holds them: CP949, a backslash and "n"
// for a line break; empty is the built-in text). A caller that wants its own prompt for one
// reading says so here instead of writing it into the shared configuration file: that
// rewrote the file twice per reading, showed the text to every other program using the
// file meanwhile, and stayed behind when the caller died before putting it back. Every
// settings load within the scope applies them; scopes nest.
class ScopedCardPrompts {
 public:
  ScopedCardPrompts(const std::string& card, const std::string& fallback);
  ~ScopedCardPrompts();
  ScopedCardPrompts(const ScopedCardPrompts&) = delete;
  ScopedCardPrompts& operator=(const ScopedCardPrompts&) = delete;

 private:
  struct Prompts {
    bool set = false;
    std::string card, fallback;
  };
  Prompts previous_;
};

}  // namespace cardelm

#endif  // MODULE_CORE_MODULE_STATE_H_
