/*
 * Tests ServerControl, which reads the VIRTUAL_POS section of CardelmCfg.ini to open the
 * LinkServer, retries a busy port, and handles operate and stop-process commands. The fixture
 * builds the real chain: an ActivityLog in a TempDir, a Dispatcher over a FakeModule, the
 * LinkServer and the ServerControl. Results are checked by counting lines in today's activity log
 * and by the messages the fake UI was shown.
 */
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "platform/net/tcp.h"
#include "platform/text.h"
#include "terminal/app/server_control.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/dispatcher.h"
#include "terminal/service/link_server.h"
#include "terminal/service/link_wire.h"
#include "terminal/service/pending_approval.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/fake_operator_ui.h"
#include "tests/terminal/service/fake_module.h"
#include "tests/terminal/service/held_transaction.h"

namespace ordovan {
namespace {

namespace net = platform::net;
using testing_support::ReadFile;
using testing_support::WriteFile;

// Listening on port 0 lets the system choose a free port; the listener closes when s leaves scope,
// so the port is free again for the test to configure.
int FreePort() {
  net::Fd s;
  EXPECT_TRUE(net::ListenTcp("127.0.0.1", 0, &s));
  return net::LocalPort(s.get());
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Searching again from at + 1 also counts overlapping matches; for example, "aaa" holds "aa"
  // twice.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ServerControlTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so home_, ui_ and log_ exist before the dispatcher_,
  // server_ and control_ that take them.
  ServerControlTest()
      : ui_(nullptr, 0),
        log_(home_.path(), platform::DefaultClock()),
        dispatcher_(module_, &log_),
        server_(dispatcher_, ui_, log_, pending_),
        control_(home_.File("CardelmCfg.ini"), server_, ui_, log_, module_) {
    // Sets the stop wait of the control to zero so that stopping does not pause the tests.
    control_.set_stop_wait_ms(0);
  }
  // Stops and joins the server thread before the members it uses are destroyed.
  ~ServerControlTest() override {
    server_.RequestStop();
    server_.Join();
  }
  void Config(const std::string& virtual_pos) {
    WriteFile(home_.File("CardelmCfg.ini"), "[VIRTUAL_POS]\n" + virtual_pos);
  }
  // The log file is chosen from the current time, so this reads today's file.
  std::string Log() { return ReadFile(log_.FilePathFor(platform::DefaultClock().Now())); }

  testing_support::TempDir home_;
  FakeOperatorUi ui_;
  ActivityLog log_;
  FakeModule module_;
  Dispatcher dispatcher_;
  PendingApproval pending_;
  LinkServer server_;
  ServerControl control_;
};

TEST(DigitsValueTest, OnlyDigitsCount) {
  const std::string_view three = "3", mixed = "3x", negative = "-1", empty = "";
  // A null pointer means the key is absent and yields the default; any text that is not all
  // digits, empty text included, yields 0.
  EXPECT_EQ(DigitsValue(nullptr, 500), 500);
  EXPECT_EQ(DigitsValue(&three, 0), 3);
  EXPECT_EQ(DigitsValue(&mixed, 500), 0);
  EXPECT_EQ(DigitsValue(&negative, 500), 0);
  EXPECT_EQ(DigitsValue(&empty, 500), 0);
}

TEST_F(ServerControlTest, BusyPortIsTriedRetryPlusOneTimes) {
  net::Fd busy;
  ASSERT_TRUE(net::ListenTcp("127.0.0.1", 0, &busy));
  int port = net::LocalPort(busy.get());
  // With a retry count of 3 and a delay of 20 ms there are four attempts with three delays between
  // them, hence at least 60 ms.
  Config("SERVER_PORT=" + std::to_string(port) + "\nSERVER_OPEN_RETRY=3\nSERVER_OPEN_DELAY=20\n");
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(control_.Start());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
  std::string log = Log();
  // There is one "Open Server" line per attempt: the first and its three retries.
  EXPECT_EQ(Count(log, "[Open Server [" + std::to_string(port) + "]]"), 4u);
  EXPECT_EQ(Count(log, "Retry Server Open"), 3u);
  EXPECT_EQ(Count(log, "Fail Server Open"), 1u);
  EXPECT_EQ(ui_.messages(), std::vector<std::string>{KO("서버 실행에 실패하였습니다.")});
  EXPECT_FALSE(server_.running());

  // A retry count that is not all digits means no retry.
  Config("SERVER_PORT=" + std::to_string(port) + "\nSERVER_OPEN_RETRY=3x\n");
  // With "3x" the retry count is 0, so only one more attempt is logged, bringing the total to 5.
  control_.Start();
  EXPECT_EQ(Count(Log(), "[Open Server [" + std::to_string(port) + "]]"), 5u);
}

TEST_F(ServerControlTest, NoPortConfigured) {
  Config("SERVER_PORT=0\n");
  EXPECT_FALSE(control_.Start());
  // A port of 0 fails before any open is attempted, with its own log line and a two-line message.
  EXPECT_NE(Log().find("Fail Server Port"), std::string::npos);
  ASSERT_EQ(ui_.messages().size(), 1u);
  EXPECT_EQ(ui_.messages()[0],
            KO("서버 실행에 실패하였습니다.\r\n서버 정보를 설정해 주시기 바랍니다."));
}

TEST_F(ServerControlTest, ListensOnLoopbackUnlessWidened) {
  int port = FreePort();
  Config("SERVER_PORT=" + std::to_string(port) + "\n");
  ASSERT_TRUE(control_.Start());
  EXPECT_TRUE(ui_.server_running());
  EXPECT_EQ(ui_.status(1), KO("서버 대기중"));
  // Another address of this machine reaches nothing.
  net::Fd any;
  ASSERT_TRUE(net::ListenTcp("127.0.0.2", port, &any)) << "the port must not be taken on all "
                                                          "interfaces";
}

TEST_F(ServerControlTest, OperateCommands) {
  Config("SERVER_PORT=" + std::to_string(FreePort()) + "\n");
  control_.HandleCommand(kCommandOperate, kOperateStartServer);
  EXPECT_TRUE(server_.running());
  // A start while already running and a stop after stopping are issued to show they do no harm;
  // only running() and the log are checked.
  control_.HandleCommand(kCommandOperate, kOperateStartServer);
  control_.HandleCommand(kCommandOperate, kOperateStopServer);
  server_.Join();
  EXPECT_FALSE(server_.running());
  control_.HandleCommand(kCommandOperate, kOperateStopServer);
  control_.HandleCommand(kCommandOperate, kOperateSettings);
  control_.HandleCommand(kCommandOperate, kOperateMinimise);
  // 7 is not one of the operate codes and must leave quit_requested false.
  control_.HandleCommand(kCommandOperate, 7);
  EXPECT_FALSE(control_.quit_requested());
  control_.HandleCommand(kCommandOperate, kOperateQuit);
  EXPECT_TRUE(control_.quit_requested());
  control_.HandleCommand(kCommandStopProcess, 7);
  control_.HandleCommand(kCommandStopProcess, 2);
  // The module records 0 for stop-process 7 and 2 for stop-process 2.
  EXPECT_EQ(module_.stops, (std::vector<int>{0, 2}));

  std::string log = Log();
  for (const char* line :
       {"[Call Window Proc Operate System [1]]", "[Call Server Start]", "[Server is running]",
        "[Call Server Stop]", "[Click Server Stop Button]", "[Server is down]",
        "[Call Show Setting Panel]", "[Call Minimize Program]", "[Call Quit Program]",
        "[Call Window Proc StopProcess [7]]", "[Call Window Proc StopProcess [2]]"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

TEST_F(ServerControlTest, OperateRefusedDuringTransaction) {
  HeldTransaction held;
  dispatcher_.SetHandler(HandlerGroup::kS, held.handler());
  Config("SERVER_PORT=" + std::to_string(FreePort()) + "\n");
  ASSERT_TRUE(control_.Start());
  net::Fd pos;
  ASSERT_EQ(net::ConnectTcp("127.0.0.1", server_.port(), 2000, net::ConnectUntil::kReadable, &pos),
            net::ConnectError::kNone);
  const std::string frame = "\x02\x1c\x1c\x1c\x1cS01234567890\x03";
  // The frame goes out with its length field in front.
  const std::string wire = link::LengthField(frame.size()) + frame;
  char enq[5];
  // The server sends five bytes on connect; they are read before the request is written.
  ASSERT_EQ(net::RecvExact(pos.get(), enq, 5, 1000, 100, 1), net::RecvStatus::kOk);
  net::SendAll(pos.get(), wire.data(), wire.size());
  // Waits until the held handler is inside the transaction, so the commands below arrive while it
  // runs.
  ASSERT_TRUE(held.AwaitEntered());
  control_.HandleCommand(kCommandOperate, kOperateStopServer);
  control_.HandleCommand(kCommandOperate, kOperateQuit);
  control_.HandleCommand(kCommandStopProcess, 1);  // ending a device wait is always allowed
  EXPECT_TRUE(server_.running());
  EXPECT_FALSE(control_.quit_requested());
  EXPECT_EQ(module_.stops, std::vector<int>{1});
  // The stop and the quit are each refused with one error line, while stop-process 1 still reaches
  // the module.
  EXPECT_EQ(Count(Log(), "[1   ] [[Error] Ordovan is running (1)]"), 2u);
}

}  // namespace
}  // namespace ordovan
