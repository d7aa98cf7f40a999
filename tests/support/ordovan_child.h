#ifndef TESTS_SUPPORT_ORDOVAN_CHILD_H_
#define TESTS_SUPPORT_ORDOVAN_CHILD_H_

#include <sys/types.h>

#include <string>

namespace testing_support {

// A loopback port nobody listens on at the moment of asking.
int FreeTcpPort();

// The shipped terminal program as a child process: headless, serving on a given port, its
// control channel inside the program home so parallel tests never meet. The tests run in
// the build's program folder, where `ordovan` lies.
class OrdovanChild {
 public:
  OrdovanChild() = default;
  ~OrdovanChild() { Stop(); }
  OrdovanChild(const OrdovanChild&) = delete;
  OrdovanChild& operator=(const OrdovanChild&) = delete;

  // Starts it and waits (up to five seconds) until it accepts connections on `port`.
  bool Start(const std::string& home, int port);
  // SIGTERM and wait for it; nothing when it is not running.
  void Stop();
  // `signal` (SIGKILL: no chance to tidy up) and wait for it; true when that signal ended it.
  bool Kill(int signal);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// The activity log of the terminal program in `home`, yesterday's and today's (empty when there
// is none).
std::string RecentActivityLog(const std::string& home);

}  // namespace testing_support

#endif  // TESTS_SUPPORT_ORDOVAN_CHILD_H_
