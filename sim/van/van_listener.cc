/*
 * Runs the host's accept loop: it closes the listening socket while the fault plan refuses and
 * reopens it afterwards. Each accepted connection is served on the loop's own thread before the
 * next accept.
 */
#include "sim/van/van_listener.h"

#include <chrono>
#include <thread>

#include "sim/van/van_faults.h"

namespace sim {

bool VanListener::Open(const std::string& address, int port) {
  platform::net::Fd fd;
  if (!platform::net::ListenTcp(address, port, &fd)) return false;
  address_ = address;
  // With port 0 the port actually bound is stored, so a reopen after a refusal takes the same
  // port.
  port_.store(platform::net::LocalPort(fd.get()));
  fd_ = std::move(fd);
  return true;
}

void VanListener::Run(const std::atomic<bool>& running, const VanFaultPlan& faults,
                      const ServeFn& serve, const LogFn& log) {
  using std::chrono::milliseconds;
  while (running.load()) {
    bool refuse = faults.refusing();
    if (refuse && fd_.valid()) {
      fd_.reset();
      log("listener closed (fault refuse)");
    } else if (!refuse && !fd_.valid()) {
      if (!Open(address_, port_.load())) {
        // A failed reopen, such as one where the port is still held, is tried again after 50 ms.
        std::this_thread::sleep_for(milliseconds(50));
        continue;
      }
      log("listener open again");
    }
    if (!fd_.valid()) {
      std::this_thread::sleep_for(milliseconds(20));
      continue;
    }
    platform::net::Fd conn;
    // The 50 ms accept timeout makes `running` and the refusal be checked at least that often
    // while no terminal connects.
    if (platform::net::AcceptWithTimeout(fd_.get(), 50, &conn) == 1) serve(conn.get());
  }
}

}  // namespace sim
