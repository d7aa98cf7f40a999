#ifndef SIM_VAN_VAN_LISTENER_H_
#define SIM_VAN_VAN_LISTENER_H_

#include <atomic>
#include <functional>
#include <string>

#include "platform/net/tcp.h"

namespace sim {

class VanFaultPlan;

// The host's listening socket and its accept loop: one connection at a time. While the
// fault plan refuses, the socket is closed outright, so a terminal's connect fails as
// against a host that is down; the same port is taken again once the fault is cleared.
class VanListener {
 public:
  using ServeFn = std::function<void(int fd)>;
  using LogFn = std::function<void(const std::string& line)>;

  // Listens on `address`:`port` (0: any free port, kept for reopening). False on failure.
  bool Open(const std::string& address, int port);
  int port() const { return port_.load(); }
  // Accepts and serves until `running` is cleared. Runs on one thread.
  void Run(const std::atomic<bool>& running, const VanFaultPlan& faults, const ServeFn& serve,
           const LogFn& log);
  void Close() { fd_.reset(); }

 private:
  std::string address_;
  std::atomic<int> port_{0};
  platform::net::Fd fd_;
};

}  // namespace sim

#endif  // SIM_VAN_VAN_LISTENER_H_
