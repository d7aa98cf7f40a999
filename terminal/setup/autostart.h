#ifndef TERMINAL_SETUP_AUTOSTART_H_
#define TERMINAL_SETUP_AUTOSTART_H_

// Starting the terminal program with the desktop session, and its watchdog: the two things
// the general settings switch that live outside the configuration file. The settings window
// talks to the two seams; the real ones below write the freedesktop entry and drive the
// watchdog program the deployment puts in the program home.

#include <memory>
#include <string>
#include <vector>

#include "terminal/service/activity_log.h"

namespace ordovan {

class WatchdogControl;

// The program's entry for the start of the desktop session.
class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual bool Enabled() = 0;
  // Starts `program` (a full path) with the session. False when it could not be written.
  virtual bool Enable(const std::string& program) = 0;
  virtual bool Disable() = 0;
};

inline constexpr char kAutostartName[] = "ordovan";

// The freedesktop form: <config home>/autostart/<name>.desktop, where the config home is
// $XDG_CONFIG_HOME, else $HOME/.config. Written by temporary file and rename; removing it is
// switching it off.
class XdgAutostart : public Autostart {
 public:
  explicit XdgAutostart(std::string config_home = DefaultConfigHome(),
                        std::string name = kAutostartName);
  bool Enabled() override;
  bool Enable(const std::string& program) override;
  bool Disable() override;

  std::string entry_path() const;
  static std::string DefaultConfigHome();
  // The entry's whole text for `program`.
  static std::string EntryText(const std::string& program);
  // The Exec line's program: in double quotes, with the characters the desktop entry format
  // reserves inside quotes escaped and "%" doubled (a field code otherwise), so a path with
  // blanks or quotes starts that program.
  static std::string QuotedExec(const std::string& program);

 private:
  std::string config_home_;
  std::string name_;
};

// The watchdog that starts the terminal program again when it ends.
class Watchdog {
 public:
  virtual ~Watchdog() = default;
  // Its program is where the deployment puts it.
  virtual bool ProgramPresent() = 0;
  virtual bool Start() = 0;
  virtual void Stop() = 0;
};

// The watchdog program `ordowatch` in the program home, through `WatchdogControl`: it
// starts `program` with `program_args` whenever that is not running.
class ProgramWatchdog : public Watchdog {
 public:
  ProgramWatchdog(std::string home, std::string program, std::vector<std::string> program_args,
                  ActivityLog* log);
  ~ProgramWatchdog() override;
  bool ProgramPresent() override;
  bool Start() override;
  void Stop() override;

 private:
  std::string home_;
  std::vector<std::string> args_;
  std::unique_ptr<WatchdogControl> control_;
};

}  // namespace ordovan

#endif  // TERMINAL_SETUP_AUTOSTART_H_
