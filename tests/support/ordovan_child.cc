/*
 * Runs the terminal program as a child process in a test home and waits until its server port
 * accepts connections, with helpers to pick a free port, end the child and read its activity log.
 */
#include "tests/support/ordovan_child.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "platform/net/tcp.h"
#include "tests/support/temp_home.h"

namespace testing_support {

int FreeTcpPort() {
  platform::net::Fd fd;
  // Port 0 lets the kernel choose; the listening socket closes when fd goes out of scope, which
  // leaves the port free for the child to bind.
  platform::net::ListenTcp("127.0.0.1", 0, &fd);
  return platform::net::LocalPort(fd.get());
}

bool OrdovanChild::Start(const std::string& home, int port) {
  const std::string control = home + "/control.sock";
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    setenv("ORDOVAN_CONTROL", control.c_str(), 1);
    const std::string port_text = std::to_string(port);
    execl("./ordovan", "ordovan", "--home", home.c_str(), "--headless", "--serve", "--port",
          port_text.c_str(), "--quiet", static_cast<char*>(nullptr));
    // Reached only if exec failed; _exit keeps the forked copy from running the test process's
    // exit handlers.
    _exit(127);
  }
  // Up to 250 probes of at most 100 ms each plus a 20 ms pause, about 30 s in all; on timeout the
  // child is left running with pid_ set, so Stop still reaps it.
  for (int i = 0; i < 250; ++i) {
    platform::net::Fd probe;
    if (platform::net::ConnectTcp("127.0.0.1", port, 100, platform::net::ConnectUntil::kReadable,
                                  &probe) == platform::net::ConnectError::kNone) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void OrdovanChild::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

bool OrdovanChild::Kill(int signal) {
  if (pid_ <= 0) return false;
  kill(pid_, signal);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  // True only when the child died of that very signal, not when it caught the signal and exited.
  return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

std::string RecentActivityLog(const std::string& home) {
  return testing_support::ReadDailyFiles(home, "/KaloLog/kalo_vp_LOG.%Y%m%d");
}

}  // namespace testing_support
