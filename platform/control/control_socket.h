#ifndef PLATFORM_CONTROL_CONTROL_SOCKET_H_
#define PLATFORM_CONTROL_CONTROL_SOCKET_H_

#include <string>
#include <vector>

#include "platform/net/tcp.h"

namespace platform::control {

// Environment variable naming the control endpoint outright (tests, several installs).
inline constexpr char kEndpointEnv[] = "ORDOVAN_CONTROL";

// The directories the endpoint may live in, tried in order: one for the whole machine, so
// a POS program finds the terminal program whatever user either runs as. The first that
// exists or can be made is used; /run/ordovan needs root (or the installer) to exist.
inline const std::vector<std::string>& SystemEndpointDirs() {
  static const std::vector<std::string> dirs = {"/run/ordovan", "/tmp/ordovan"};
  return dirs;
}

// Where an endpoint named `name` is, or why there is none.
struct EndpointChoice {
  std::string path;   // "" when no trustworthy place exists
  std::string error;  // why not, for the log
};

// $ORDOVAN_CONTROL when set (see EnsureEndpointFolder), else
// ChooseEndpointIn(SystemEndpointDirs(), name).
EndpointChoice ChooseEndpoint(const std::string& name);
// `path` as it is when its folder exists. A missing folder is made (private, 0700, with any
// missing folders above it) when the nearest folder that exists can be trusted (see
// TrustedEndpointDir), and what was made is judged the same way; otherwise no path and the
// reason. Without this both ends would quietly go without a channel.
EndpointChoice EnsureEndpointFolder(const std::string& path);
// The first of `dirs` that exists (or is made, sticky and open to all like /tmp), provided
// it can be trusted (see TrustedEndpointDir). A directory that exists but cannot be trusted
// ends the search: both ends must meet in the same place or not at all.
EndpointChoice ChooseEndpointIn(const std::vector<std::string>& dirs, const std::string& name);
// True when `dir` is a real directory (no link) owned by root or by this user and, when
// others may write in it, sticky so that nobody can replace another user's files. Else false
// with the reason in `*why`.
bool TrustedEndpointDir(const std::string& dir, std::string* why);
// ChooseEndpoint(name).path.
std::string DefaultEndpointPath(const std::string& name);

// One command: a group and a type, the two numbers a posted window message carries.
struct Command {
  int group = 0;
  int type = 0;
};

// A local datagram endpoint owned by one process. Other local processes, of any user, post
// commands to it and can tell whether somebody owns it (the socket is writable by all; the
// commands only start, stop or end the program, as its operator could). Ownership is held
// with a lock on "<path>.lock", so a socket file left behind by a crashed owner is simply
// replaced.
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
