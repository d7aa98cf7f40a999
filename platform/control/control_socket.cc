#include "platform/control/control_socket.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/paths.h"

namespace platform::control {
namespace {

bool MakeAddress(const std::string& path, sockaddr_un* addr) {
  *addr = sockaddr_un{};
  addr->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// A connected datagram socket towards the endpoint; invalid when nobody listens there.
net::Fd ConnectTo(const std::string& path) {
  sockaddr_un addr;
  if (!MakeAddress(path, &addr)) return net::Fd();
  net::Fd s(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) return s;
  if (connect(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return net::Fd();
  return s;
}

bool ParseInt(const char*& p, const char* end, int* out) {
  auto [next, ec] = std::from_chars(p, end, *out);
  if (ec != std::errc() || next == p) return false;
  p = next;
  return true;
}

}  // namespace

bool TrustedEndpointDir(const std::string& dir, std::string* why) {
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) {
    *why = "control directory " + dir + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *why = "control directory " + dir + " is not a directory (a link or a file put there)";
    return false;
  }
  if (st.st_uid != 0 && st.st_uid != getuid()) {
    *why = "control directory " + dir + " belongs to user " + std::to_string(st.st_uid) +
           ", neither root nor us; not trusted";
    return false;
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
    *why =
        "control directory " + dir + " is writable by others without the sticky bit; not trusted";
    return false;
  }
  return true;
}

EndpointChoice ChooseEndpointIn(const std::vector<std::string>& dirs, const std::string& name) {
  EndpointChoice choice;
  for (const std::string& dir : dirs) {
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) {
      if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        choice.error = "control directory " + dir + ": " + std::strerror(errno);
        continue;  // not ours to make (/run without root): the next one
      }
      // Made here: open to every local user, sticky like /tmp. Set outright, whatever the
      // umask; a directory someone else made meanwhile is judged below like any other.
      if (lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) {
        chmod(dir.c_str(), 01777);
      }
    }
    std::string why;
    if (!TrustedEndpointDir(dir, &why)) {
      choice.error = why;
      return choice;
    }
    choice.path = JoinPath(dir, name);
    choice.error.clear();
    return choice;
  }
  return choice;
}

EndpointChoice EnsureEndpointFolder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return EndpointChoice{path, ""};
  const std::string folder = path.substr(0, slash);
  struct stat st {};
  if (lstat(folder.c_str(), &st) == 0) return EndpointChoice{path, ""};
  // The folders still to make, deepest last, and the nearest one that is there: it must be
  // trustworthy, or someone else could swap what we make inside it.
  std::vector<std::string> missing;
  std::string at = folder;
  while (lstat(at.c_str(), &st) != 0) {
    // A file in the way is judged below with the folder it stands for.
    if (errno != ENOENT && errno != ENOTDIR) {
      return EndpointChoice{"", "control directory " + at + ": " + std::strerror(errno)};
    }
    missing.push_back(at);
    const size_t up = at.find_last_of('/');
    if (up == std::string::npos) {
      at = ".";
      break;
    }
    at = up == 0 ? "/" : at.substr(0, up);
  }
  std::string why;
  if (!TrustedEndpointDir(at, &why)) return EndpointChoice{"", why};
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      return EndpointChoice{"", "control directory " + *it + ": " + std::strerror(errno)};
    }
    // Made here, or by someone else meanwhile: judged like any other.
    if (!TrustedEndpointDir(*it, &why)) return EndpointChoice{"", why};
  }
  return EndpointChoice{path, ""};
}

EndpointChoice ChooseEndpoint(const std::string& name) {
  const char* env = std::getenv(kEndpointEnv);
  if (env != nullptr && *env != '\0') return EnsureEndpointFolder(env);
  return ChooseEndpointIn(SystemEndpointDirs(), name);
}

std::string DefaultEndpointPath(const std::string& name) { return ChooseEndpoint(name).path; }

ControlEndpoint::~ControlEndpoint() { Close(); }

ControlEndpoint::OpenResult ControlEndpoint::Open(const std::string& path) {
  Close();
  sockaddr_un addr;
  if (!MakeAddress(path, &addr)) return OpenResult::kFailed;
  // Read-only is enough for the lock, and lets a second program of another user see that
  // the endpoint is owned rather than fail on the owner's file.
  net::Fd lock(open((path + ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644));
  if (!lock.valid()) return OpenResult::kFailed;
  if (flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK ? OpenResult::kOwnedElsewhere : OpenResult::kFailed;
  }
  // We hold the lock, so a socket file still there belongs to an owner that is gone.
  unlink(path.c_str());
  net::Fd s(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s.valid()) return OpenResult::kFailed;
  // Bound private, then opened to every local user: a POS program may run as anyone.
  mode_t old = umask(077);
  int r = bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  umask(old);
  if (r != 0 || chmod(path.c_str(), 0666) != 0) return OpenResult::kFailed;
  sock_ = std::move(s);
  lock_ = std::move(lock);
  path_ = path;
  return OpenResult::kOpened;
}

void ControlEndpoint::Close() {
  if (!sock_.valid()) return;
  unlink(path_.c_str());
  sock_.reset();
  lock_.reset();  // releases the lock; the lock file itself stays for the next owner
  path_.clear();
}

int ControlEndpoint::Receive(int timeout_ms, Command* out) {
  if (!sock_.valid()) return -1;
  net::Wait w = net::WaitReadable(sock_.get(), timeout_ms);
  if (w == net::Wait::kFailed) return -1;
  if (w == net::Wait::kTimeout) return 0;
  char buf[64];
  ssize_t n = recv(sock_.get(), buf, sizeof buf, MSG_DONTWAIT);
  if (n <= 0) return 0;
  const char* p = buf;
  const char* end = buf + n;
  Command c;
  if (!ParseInt(p, end, &c.group) || p == end || *p++ != ' ' || !ParseInt(p, end, &c.type) ||
      p != end) {
    return 0;
  }
  *out = c;
  return 1;
}

bool EndpointAlive(const std::string& path) { return ConnectTo(path).valid(); }

bool PostCommand(const std::string& path, const Command& command) {
  net::Fd s = ConnectTo(path);
  if (!s.valid()) return false;
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "%d %d", command.group, command.type);
  return send(s.get(), buf, static_cast<size_t>(n), MSG_NOSIGNAL) == n;
}

}  // namespace platform::control
