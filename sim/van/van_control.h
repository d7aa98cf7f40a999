#ifndef SIM_VAN_VAN_CONTROL_H_
#define SIM_VAN_VAN_CONTROL_H_

#include <atomic>
#include <functional>
#include <string>

#include "platform/net/tcp.h"

namespace sim {

class VanHostSim;

// One control command (see README) against `host`: the reply lines, the last one "OK",
// "END" or "ERR ...".
std::string RunVanControlCommand(VanHostSim& host, const std::string& line);

// The control port: line-oriented connections, one at a time, each line answered by
// `handle`. "quit" closes the connection it came on; the host goes on.
class VanControlPort {
 public:
  using HandleFn = std::function<std::string(const std::string& line)>;

  // Listens on `address`:`port` (0: any free port). False on failure.
  bool Open(const std::string& address, int port);
  int port() const { return port_; }
  // Serves connections until `running` is cleared. Runs on one thread.
  void Run(const std::atomic<bool>& running, const HandleFn& handle);
  void Close() { fd_.reset(); }

 private:
  // Serves one connection; returns when the peer closes, says quit, or `running` clears.
  void Serve(int fd, const std::atomic<bool>& running, const HandleFn& handle);

  platform::net::Fd fd_;
  int port_ = -1;
};

}  // namespace sim

#endif  // SIM_VAN_VAN_CONTROL_H_
