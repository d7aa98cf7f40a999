#ifndef TERMINAL_SETUP_AUTOSTART_H_
#define TERMINAL_SETUP_AUTOSTART_H_

// Starting the terminal program with the desktop session, and its watchdog: the two things
// the general settings switch that live outside the configuration file. The settings window
// only needs these small seams; the deployment supplies the real ones.

#include <sys/types.h>

#include <string>

namespace ordovan {

// The program's entry for the start of the desktop session.
class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual bool Enabled() = 0;
  // Starts `program` (a full path) with the session. False when it could not be written.
  virtual bool Enable(const std::string& program) = 0;
  virtual bool Disable() = 0;
};

// The freedesktop form: <config home>/autostart/<name>.desktop, where the config home is
// $XDG_CONFIG_HOME, else $HOME/.config.
class XdgAutostart : public Autostart {
 public:
  explicit XdgAutostart(std::string config_home = DefaultConfigHome(),
                        std::string name = "Ordovan");
  bool Enabled() override;
  bool Enable(const std::string& program) override;
  bool Disable() override;

  std::string entry_path() const;
  static std::string DefaultConfigHome();
  // The Exec line's program: in double quotes, with the characters the desktop entry format
  // reserves inside quotes escaped, so a path with blanks or quotes starts that program.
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

// The watchdog program beside the terminal program, started as a child of its own session.
class ProgramWatchdog : public Watchdog {
 public:
  explicit ProgramWatchdog(std::string program_path) : program_(std::move(program_path)) {}
  bool ProgramPresent() override;
  bool Start() override;
  void Stop() override;

 private:
  std::string program_;
  pid_t pid_ = -1;
};

inline constexpr char kWatchdogProgramName[] = "Ordowatch";

}  // namespace ordovan

#endif  // TERMINAL_SETUP_AUTOSTART_H_
