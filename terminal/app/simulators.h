#ifndef TERMINAL_APP_SIMULATORS_H_
#define TERMINAL_APP_SIMULATORS_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <thread>

namespace ordovan {

// The simulated VAN host and devices beside the terminal program, for trying it out and for
// testing a POS program without a card reader, sign pad or VAN line: kalo-vansim and
// kalo-devsim from the program's own folder, started as child processes (they end with it,
// even when it is killed) and written into the configuration file as the module's host and
// devices. The device simulator reads its control lines ("insert visa", "help") from the
// terminal program's standard input and its answers are shown prefixed with "devsim: ".
class Simulators {
 public:
  using Say = std::function<void(const std::string&)>;
  Simulators(std::string bin_dir, std::string home, std::string config_path, Say say);
  ~Simulators();
  Simulators(const Simulators&) = delete;
  Simulators& operator=(const Simulators&) = delete;

  // Starts both and waits until they serve (at most a few seconds). False with the reason
  // said when either cannot start; what did start is stopped again.
  bool Start();
  void Stop();

  int van_port() const { return van_port_; }
  int van_control_port() const { return van_control_port_; }

 private:
  bool StartVan();
  bool StartDevices();

  std::string bin_dir_, home_, config_;
  Say say_;
  pid_t van_pid_ = -1;
  pid_t dev_pid_ = -1;
  int van_port_ = 0;
  int van_control_port_ = 0;
  std::thread relay_;
};

}  // namespace ordovan

#endif  // TERMINAL_APP_SIMULATORS_H_
