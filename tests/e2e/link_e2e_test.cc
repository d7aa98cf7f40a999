// The real client library against the real server: in process for the transaction cases,
// and the ordovan program as a child process for the control channel.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "include/cardelm.h"
#include "include/ordolink.h"
#include "platform/clock.h"
#include "platform/control/control_socket.h"
#include "platform/ini/ini_file.h"
#include "platform/net/tcp.h"
#include "platform/paths.h"
#include "terminal/app/server_control.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/dispatcher.h"
#include "terminal/service/link_server.h"
#include "terminal/service/module_access.h"
#include "terminal/service/pending_approval.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/fake_operator_ui.h"
#include "tests/terminal/service/held_transaction.h"

extern char** environ;

namespace ordovan {
namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

int FreePort() {
  platform::net::Fd s;
  EXPECT_TRUE(platform::net::ListenTcp("127.0.0.1", 0, &s));
  return platform::net::LocalPort(s.get());
}

// Polls `check` until it holds or the time is up.
bool Eventually(const std::function<bool()>& check, int timeout_ms = 5000) {
  auto until = Clock::now() + Ms(timeout_ms);
  while (Clock::now() < until) {
    if (check()) return true;
    std::this_thread::sleep_for(Ms(20));
  }
  return check();
}

// The terminal program's service in this process, with the real module behind it.
class InProcessTerminal : public ::testing::Test {
 protected:
  InProcessTerminal()
      : control_env_("ORDOVAN_CONTROL", home_.File("ctl")),
        ui_(nullptr, 0),
        log_(home_.path(), platform::DefaultClock()),
        dispatcher_(module_, &log_),
        server_(dispatcher_, ui_, log_, pending_),
        control_(home_.Config(), server_, ui_, log_, module_) {
    control_.set_stop_wait_ms(0);
    platform::WriteProfileString(home_.Config(), "VIRTUAL_POS", "SERVER_PORT",
                                 std::to_string(FreePort()));
    EXPECT_EQ(endpoint_.Open(home_.File("ctl")),
              platform::control::ControlEndpoint::OpenResult::kOpened);
    EXPECT_TRUE(control_.Start());
    port_ = server_.port();
  }
  ~InProcessTerminal() override {
    server_.RequestStop();
    server_.Join();
  }

  testing_support::TempHome home_;
  testing_support::ScopedEnv control_env_;
  platform::control::ControlEndpoint endpoint_;
  FakeOperatorUi ui_;
  ActivityLog log_;
  CardelmModule module_;
  Dispatcher dispatcher_;
  PendingApproval pending_;
  LinkServer server_;
  ServerControl control_;
  int port_ = 0;
  char response_[ORDOLINK_RESPONSE_SIZE] = {};
};

TEST_F(InProcessTerminal, ControlRequests) {
  EXPECT_EQ(OrdovanGetStatus("127.0.0.1", port_), 1);
  EXPECT_EQ(OrdovanSetPort("127.0.0.1", port_, "K", 0, "COM4", 115200), 1);
  EXPECT_EQ(platform::GetProfileString(home_.Config(), "CONFIG", "SIGN_PORT", "", 64), "K");
  EXPECT_EQ(platform::GetProfileString(home_.Config(), "CONFIG", "READER_PORT", "", 64), "COM4");
  EXPECT_EQ(platform::GetProfileString(home_.Config(), "CONFIG", "READER_BAUDRATE", "", 64),
            "115200");
  // The terminal program keeps the client library's whereabouts for its updates.
  std::string dll = platform::GetProfileString(home_.Config(), "VIRTUAL_POS", "DLL_PATH", "", 4096);
  EXPECT_NE(dll.find("libordolink.so"), std::string::npos) << dll;
  EXPECT_EQ(platform::GetProfileString(home_.Config(), "VIRTUAL_POS", "DLL_INFO", "", 64), "1111");

  char sign[2048];
  EXPECT_EQ(OrdovanGetSign("127.0.0.1", port_, sign), -1040);  // no signed transaction yet
  EXPECT_EQ(OrdovanS("127.0.0.1", port_, "S01234567890", response_), -13);  // no credit handler
  EXPECT_EQ(OrdovanS("127.0.0.1", port_, "S0123456789", response_), -1);
  EXPECT_EQ(OrdovanGetStatus("127.0.0.1", port_), 1);  // still serving
}

// GETSIGN over the real link: the module reads the kept BMP, the terminal program answers
// in hexadecimal, the client library hands back the bytes.
TEST_F(InProcessTerminal, GetSignReturnsTheKeptImageInRowOrder) {
  // A BMP with one ink pixel at row 0, column 0 and one at row 63, column 127.
  std::string bmp(1086, '\0');
  const unsigned char header[62] = {
      'B',  'M',  0x3E, 0x04, 0, 0, 0, 0, 0, 0, 0x3E, 0, 0, 0, 40,   0, 0,    0,    128,  0, 0,
      0,    64,   0,    0,    0, 1, 0, 1, 0, 0, 0,    0, 0, 0, 0x04, 0, 0,    0xC4, 0x0E, 0, 0,
      0xC4, 0x0E, 0,    0,    0, 0, 0, 0, 0, 0, 0,    0, 0, 0, 0,    0, 0xFF, 0xFF, 0xFF, 0};
  bmp.replace(0, 62, reinterpret_cast<const char*>(header), 62);
  std::string pixels(1024, '\xFF');
  pixels[63 * 16] = '\x7F';  // top row, leftmost pixel (stored last)
  pixels[15] = '\xFE';       // bottom row, rightmost pixel (stored first)
  bmp.replace(62, 1024, pixels);
  testing_support::WriteFile(home_.File("last.bmp"), bmp);
  dispatcher_.SetSignImageFromSetting(home_.File("last"));

  char sign[2048];
  std::memset(sign, 0x5A, sizeof sign);
  ASSERT_EQ(OrdovanGetSign("127.0.0.1", port_, sign), 1024);
  for (int i = 0; i < 1024; ++i) {
    const unsigned char want = i == 0 ? 0x80 : i == 1023 ? 0x01 : 0x00;
    ASSERT_EQ(static_cast<unsigned char>(sign[i]), want) << i;
  }
  EXPECT_EQ(sign[1024], 0x5A);  // nothing past the image

  // A file that is no sign image: the module's code reaches the POS side as a failure.
  bmp[28] = 8;
  testing_support::WriteFile(home_.File("last.bmp"), bmp);
  EXPECT_EQ(OrdovanGetSign("127.0.0.1", port_, sign), -1040);
  std::string rows;
  EXPECT_EQ(module_.GetSignData(home_.path(), "last.bmp", &rows), KALO_ERR_SIGN_IMAGE);
  EXPECT_TRUE(rows.empty());
}

TEST_F(InProcessTerminal, BusyTerminalAndStopDuringTransaction) {
  HeldTransaction held;
  dispatcher_.SetHandler(HandlerGroup::kS, held.handler());
  char first_response[ORDOLINK_RESPONSE_SIZE] = {};
  auto first = std::async(std::launch::async, [&] {
    return OrdovanS("127.0.0.1", port_, "S01234567890", first_response);
  });
  // Let the held transaction go before the future waits for it, whatever fails below.
  std::shared_ptr<void> release_first(nullptr, [&](void*) { held.Release(); });
  ASSERT_TRUE(held.AwaitEntered());
  // A second POS program finds the terminal busy and gives up after its connect wait.
  auto start = Clock::now();
  EXPECT_EQ(OrdovanGetStatus("127.0.0.1", port_), 0);
  EXPECT_GE(Clock::now() - start, Ms(1900));

  // The operator stops the server: the running transaction completes first.
  control_.Stop();
  EXPECT_TRUE(server_.in_transaction());
  held.Release();
  EXPECT_EQ(first.get(), 16);
  EXPECT_EQ(std::string(first_response), "SA12345678900000");
  server_.Join();
  EXPECT_FALSE(server_.running());
  EXPECT_EQ(OrdovanGetStatus("127.0.0.1", port_), 0);
}

// The ordovan program as a POS PC runs it.
class TerminalProcess {
 public:
  TerminalProcess(const std::string& home, const std::string& control,
                  std::vector<std::string> extra = {}) {
    std::string exe = platform::JoinPath(platform::ExecutableDir(), "ordovan");
    std::vector<std::string> args = {exe, "--home", home, "--headless", "--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    setenv("ORDOVAN_CONTROL", control.c_str(), 1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    EXPECT_EQ(posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TerminalProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Exit status, or -1 when it is still running after the wait.
  // The exit code once the program has ended, -1 while it still runs after `timeout_ms`.
  int WaitExit(int timeout_ms) {
    auto until = Clock::now() + Ms(timeout_ms);
    for (;;) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (Clock::now() >= until) return -1;
      std::this_thread::sleep_for(Ms(20));
    }
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

TEST(TerminalProcessTest, OperateSystemStartsAndStopsTheServer) {
  testing_support::TempHome home;
  testing_support::ScopedEnv control_env("ORDOVAN_CONTROL", home.File("ctl"));
  int port = FreePort();
  platform::WriteProfileString(home.Config(), "VIRTUAL_POS", "SERVER_PORT", std::to_string(port));

  EXPECT_EQ(OrdovanGetStatus("127.0.0.1", port), -1);  // no terminal program
  TerminalProcess terminal(home.path(), home.File("ctl"));
  ASSERT_TRUE(Eventually([&] { return platform::control::EndpointAlive(home.File("ctl")); }));
  EXPECT_EQ(OrdovanGetStatus("127.0.0.1", port), 0);  // running, server not started

  // The terminal program refuses commands while it finishes a connection, and the status
  // call that just returned may still be closing there. A refused command has no effect, so
  // send it again until the effect shows, leaving the server quiet around each try.
  auto operate_until = [](int type, const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 25; ++attempt) {
      std::this_thread::sleep_for(Ms(100));
      OrdovanOperateSystem(type);
      if (Eventually(done, 400)) return true;
    }
    return false;
  };
  auto status_is = [port](int want) {
    return [port, want] { return OrdovanGetStatus("127.0.0.1", port) == want; };
  };
  EXPECT_TRUE(operate_until(1, status_is(1)));
  EXPECT_TRUE(operate_until(2, status_is(0)));
  EXPECT_TRUE(operate_until(1, status_is(1)));

  // The command-line client sees the same and says so in its exit code.
  const std::string cli =
      platform::JoinPath(platform::ExecutableDir(), "ordolink") + " --port " + std::to_string(port);
  EXPECT_EQ(std::system((cli + " status >/dev/null").c_str()), 0);
  EXPECT_NE(std::system((cli + " request S0123456789012 >/dev/null").c_str()), 0);  // -13

  // A second copy leaves quietly; the first keeps serving.
  TerminalProcess second(home.path(), home.File("ctl"));
  EXPECT_EQ(second.WaitExit(5000), 0);
  EXPECT_EQ(OrdovanGetStatus("127.0.0.1", port), 1);

  int exit_code = -1;
  EXPECT_TRUE(operate_until(5, [&] { return (exit_code = terminal.WaitExit(0)) != -1; }));
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(OrdovanGetStatus("127.0.0.1", port), -1);

  std::string log = testing_support::ReadFile(ActivityLog(home.path(), platform::DefaultClock())
                                                  .FilePathFor(platform::DefaultClock().Now()));
  for (const char* line : {"[Call Server Start]", "[Call Server Stop]", "[Call Quit Program]",
                           "[Kalo Virtual Pos Server Close]", "[Kalo Virtual Pos Close]"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

// `ordolink status` tells a channel that cannot be had from a program that is not running.
TEST(TerminalProcessTest, StatusSaysWhenTheControlChannelCannotBeHad) {
  testing_support::TempHome home;
  const std::string open_dir = home.File("open");
  ASSERT_EQ(mkdir(open_dir.c_str(), 0700), 0);
  ASSERT_EQ(chmod(open_dir.c_str(), 0777), 0);  // writable by all, no sticky bit
  const std::string cli = platform::JoinPath(platform::ExecutableDir(), "ordolink") + " --port " +
                          std::to_string(FreePort()) + " status 2>&1";
  auto status_with = [&](const std::string& control) {
    testing_support::ScopedEnv env("ORDOVAN_CONTROL", control);
    std::string out;
    FILE* p = popen(cli.c_str(), "r");
    if (p == nullptr) return out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
  };
  EXPECT_NE(status_with(open_dir + "/run/ctl").find("control channel unavailable"),
            std::string::npos);
  // A folder still to be made in a trusted place is made; then nobody owns the channel.
  const std::string made = status_with(home.File("run/ctl"));
  EXPECT_NE(made.find("not running"), std::string::npos) << made;
  struct stat st {};
  ASSERT_EQ(stat(home.File("run").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(TerminalProcessTest, SigtermEndsTheService) {
  testing_support::TempHome home;
  testing_support::ScopedEnv control_env("ORDOVAN_CONTROL", home.File("ctl"));
  int port = FreePort();
  TerminalProcess terminal(home.path(), home.File("ctl"),
                           {"--serve", "--port", std::to_string(port)});
  ASSERT_TRUE(Eventually([&] { return OrdovanGetStatus("127.0.0.1", port) == 1; }));
  kill(terminal.pid(), SIGTERM);
  EXPECT_EQ(terminal.WaitExit(5000), 0);
  EXPECT_FALSE(platform::control::EndpointAlive(home.File("ctl")));
}

}  // namespace
}  // namespace ordovan
