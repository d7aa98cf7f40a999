// The kalo-devsim program as an integrator runs it: paths printed, configuration written,
// a reader answering on its pseudo-terminal, control lines on stdin.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "gtest/gtest.h"
#include "platform/ini/ini_file.h"
#include "sim/devices/sim_frame.h"
#include "tests/support/temp_home.h"

namespace {

// Reads from fd until `marker` shows up or the time runs out.
std::string ReadUntil(int fd, const std::string& marker, int ms) {
  // The deadline is fixed once and the time left recomputed every round, so the total wait stays
  // within ms; a poll timeout or error, end of file or a read error ends the loop early and
  // whatever arrived is returned, so callers check for the marker themselves.
  std::string out;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (out.find(marker) == std::string::npos) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    end - std::chrono::steady_clock::now())
                                    .count());
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) break;
    char buf[1024];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

TEST(KaloDevsimProgramTest, ServesTheConfiguredPorts) {
  if (access("./kalo-devsim", X_OK) != 0) GTEST_SKIP() << "kalo-devsim not built here";
  testing_support::TempDir dir;
  const std::string ini = dir.File("CardelmCfg.ini");
  int to_child[2], from_child[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(from_child), 0);
  pid_t pid = fork();
  // In the child, stdin and stdout become the pipe ends, the unused ends are closed, and
  // _exit(127) ends it if execl fails, so no copy of the test process runs on.
  if (pid == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    close(to_child[1]);
    close(from_child[0]);
    execl("./kalo-devsim", "kalo-devsim", "--config", ini.c_str(), "--reader-com", "21",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(to_child[0]);
  // The parent closes the child's ends; keeping from_child[1] open here would stop reads from ever
  // seeing end of file once the child exits.
  close(from_child[1]);
  std::string out = ReadUntil(from_child[0], "ready", 5000);
  ASSERT_NE(out.find("ready"), std::string::npos) << out;

  // The configuration is read only after "ready" was printed.
  platform::IniSnapshot snap = platform::IniSnapshot::Load(ini);
  const std::string reader = snap.GetString("SERIAL", "COM21", "", 256);
  ASSERT_FALSE(reader.empty());
  EXPECT_NE(out.find("reader  COM21 " + reader), std::string::npos);
  EXPECT_EQ(snap.GetString("CONFIG", "READER_PORT", "", 16), "21");
  EXPECT_EQ(snap.GetString("CONFIG", "SIGN_PORT", "", 16), "13");

  // The reader answers a status request on its device.
  int fd = open(reader.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios tio;
  tcgetattr(fd, &tio);
  // Raw mode lets the frame bytes cross the pseudo-terminal unchanged, without echo or line
  // handling.
  cfmakeraw(&tio);
  tcsetattr(fd, TCSANOW, &tio);
  const std::string req = sim::SimFrame(0xEF, "T2030030");
  ASSERT_EQ(write(fd, req.data(), req.size()), static_cast<ssize_t>(req.size()));
  std::string answer = ReadUntil(fd, "KSIM-IC100", 3000);
  EXPECT_NE(answer.find("KSIM-IC100"), std::string::npos);
  close(fd);

  // The three lines go in one write; quit must end the program so that waitpid below returns and
  // reports a normal exit with status 0.
  const std::string lines = "insert visa\ntrace\nquit\n";
  ASSERT_EQ(write(to_child[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  out = ReadUntil(from_child[0], "|.", 3000);
  EXPECT_NE(out.find("ok"), std::string::npos);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(to_child[1]);
  close(from_child[0]);
}

}  // namespace
