#ifndef PLATFORM_CONTROL_CONTROL_SOCKET_H_
#define PLATFORM_CONTROL_CONTROL_SOCKET_H_

#include <string>

#include "platform/net/tcp.h"

namespace platform::control {

// Environment variable naming the control endpoint outright (tests, several installs).
inline constexpr char kEndpointEnv[] = "ORDOVAN_CONTROL";

// Where the program that owns the session's control endpoint listens: $ORDOVAN_CONTROL,
// else "$XDG_RUNTIME_DIR/ordovan/<name>", else "/tmp/ordovan-<uid>/<name>". The directory
// is private to the user (0700); "" when that directory exists but belongs to someone
// else or is open to others (no endpoint then).
std::string DefaultEndpointPath(const std::string& name);

// One command: a group and a type, the two numbers a posted window message carries.
struct Command {
  int group = 0;
  int type = 0;
};

// A local datagram endpoint owned by one process. Other processes of the same user post
// commands to it and can tell whether somebody owns it. Ownership is held with a lock on
// "<path>.lock", so a socket file left behind by a crashed owner is simply replaced.
class ControlEndpoint {
 public:
  enum class OpenResult { kOpened, kOwnedElsewhere, kFailed };

  ControlEndpoint() = default;
  ~ControlEndpoint();
  ControlEndpoint(const ControlEndpoint&) = delete;
  ControlEndpoint& operator=(const ControlEndpoint&) = delete;

  OpenResult Open(const std::string& path);
  void Close();
  bool is_open() const { return sock_.valid(); }
  int fd() const { return sock_.get(); }
  const std::string& path() const { return path_; }

  // Waits at most `timeout_ms` for a command. 1 received, 0 none, -1 failure. Malformed
  // datagrams are dropped and count as none.
  int Receive(int timeout_ms, Command* out);

 private:
  net::Fd sock_;
  net::Fd lock_;
  std::string path_;
};

// True when a live process owns the endpoint at `path`.
bool EndpointAlive(const std::string& path);

// Posts a command without waiting for it to be handled. False when nobody owns the endpoint.
bool PostCommand(const std::string& path, const Command& command);

}  // namespace platform::control

#endif  // PLATFORM_CONTROL_CONTROL_SOCKET_H_
