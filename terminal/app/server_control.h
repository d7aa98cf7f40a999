#ifndef TERMINAL_APP_SERVER_CONTROL_H_
#define TERMINAL_APP_SERVER_CONTROL_H_

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

namespace ordovan {

class ActivityLog;
class LinkServer;
class ModuleAccess;
class OperatorUi;

// Command groups and types of the control channel (the posted window message).
inline constexpr int kCommandStopProcess = 0;
inline constexpr int kCommandOperate = 1;
inline constexpr int kOperateStartServer = 1;
inline constexpr int kOperateStopServer = 2;
inline constexpr int kOperateSettings = 3;
inline constexpr int kOperateMinimise = 4;
inline constexpr int kOperateQuit = 5;

// The server's start and stop buttons and the control commands. Runs on the user
// interface thread (the main loop of the service mode).
class ServerControl {
 public:
  struct Hooks {
    // The reader integrity gate every start passes first; true lets the start go on.
    std::function<bool()> integrity_gate;
    // Clears the number and keypad waits of a stopped device operation.
    std::function<void()> clear_device_waits;
  };

  ServerControl(std::string config_path, LinkServer& server, OperatorUi& ui, ActivityLog& log,
                ModuleAccess& module, Hooks hooks = {});

  // "서버 시작": settings, gate, port, opening with retries, thread. True when it runs.
  bool Start();
  // "서버 중지": clears the running flag and gives the thread 300 ms.
  void Stop();
  // The same stop at the program's end, without the pause: the caller joins the server
  // thread next, which waits exactly as long as the thread needs (a fixed pause there only
  // delayed every exit, and restarts by a supervisor with it).
  void StopForExit();
  // A command of the control channel.
  void HandleCommand(int group, int type);

  // While the settings window is open no server starts, from a button or a command: the
  // device keys and the port are being changed under it.
  void SetSettingsOpen(bool open) { settings_open_.store(open ? 1 : 0); }
  bool settings_open() const { return settings_open_.load() != 0; }

  // Set by the quit command; the main loop ends the program.
  bool quit_requested() const { return quit_.load() != 0; }
  void RequestQuit() { quit_.store(1); }

  // Port used instead of SERVER_PORT (0: none). For a demo or service run on a chosen port.
  void set_port_override(int port) { port_override_ = port; }
  int port_override() const { return port_override_; }
  // The wait after a stop (300 ms); tests shorten it.
  void set_stop_wait_ms(int ms) { stop_wait_ms_ = ms; }

 private:
  std::string config_path_;
  LinkServer& server_;
  OperatorUi& ui_;
  ActivityLog& log_;
  ModuleAccess& module_;
  Hooks hooks_;
  std::atomic<int> quit_{0};
  std::atomic<int> settings_open_{0};
  int port_override_ = 0;
  int stop_wait_ms_ = 300;
};

// Value of a key that must be all digits (SERVER_OPEN_RETRY, SERVER_OPEN_DELAY): the
// default when missing, 0 when it holds anything but digits.
int DigitsValue(const std::string_view* text, int default_value);

}  // namespace ordovan

#endif  // TERMINAL_APP_SERVER_CONTROL_H_
