// A stand-in terminal program for the TMS hand-over tests: notes that it started (and with
// which arguments) beside itself, then runs until it is ended, unless a file "broken" lies
// beside it, when it ends at once as a release that cannot start would.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  std::string self = argv[0];
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) self.assign(buf, static_cast<size_t>(n));
  const std::string dir = self.substr(0, self.rfind('/'));
  {
    std::ofstream note(dir + "/started", std::ios::app);
    note << getpid();
    for (int i = 1; i < argc; ++i) note << ' ' << argv[i];
    note << '\n';
  }
  if (access((dir + "/broken").c_str(), F_OK) == 0) return 3;
  for (int i = 0; i < 600; ++i) usleep(100 * 1000);
  return 0;
}
