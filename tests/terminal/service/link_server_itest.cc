// The server end of the local link against raw sockets that misbehave in every way a POS
// program can.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "platform/net/tcp.h"
#include "platform/text.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/dispatcher.h"
#include "terminal/service/link_server.h"
#include "terminal/service/link_wire.h"
#include "terminal/service/pending_approval.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/fake_operator_ui.h"
#include "tests/terminal/service/fake_module.h"
#include "tests/terminal/service/held_transaction.h"
#include "tests/terminal/service/link_server_rig.h"
#include "tests/terminal/service/raw_client.h"

namespace ordovan {
namespace {

namespace net = platform::net;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

const std::string kStatusFrame =
    "\x02\x1c\x1c\x1c\x1cSTATUS\x1c/pos/libordolink.so\x1c"
    "1111\x03";

class LinkServerTest : public ::testing::Test {
 protected:
  LinkServerTest() {
    rig_.Start([this](const std::string& response) {
      last_reversal_response_ = response;
      ++reversals_;
      return -1;
    });
  }
  static LinkTimings Timings() {
    LinkTimings t;
    t.length_timeout_ms = 300;
    t.frame_timeout_ms = 300;
    t.eot_timeout_ms = 200;
    return t;
  }
  void AwaitIdle() { rig_.AwaitIdle(); }
  std::string ActivityLogText() { return rig_.ActivityLogText(); }
  bool Shown(const std::string& line) {
    std::vector<std::string> h = ui_.history();
    return std::find(h.begin(), h.end(), line) != h.end();
  }
  // A full, well-behaved STATUS exchange: proof the server serves the next client.
  void ExpectServesStatus() {
    RawClient c(port_);
    EXPECT_EQ(c.Recv(5), link::ControlRun(link::kEnq));
    c.Send(Wire(kStatusFrame));
    EXPECT_EQ(c.RecvWire(), "0017ST          00001");
    c.Send(link::ControlRun(link::kEot));
    EXPECT_EQ(c.Recv(5), link::ControlRun(link::kAck));
    AwaitIdle();
  }

  std::atomic<int> reversals_{0};
  std::string last_reversal_response_;
  LinkServerRig<testing_support::TempDir> rig_{Timings()};
  FakeOperatorUi& ui_ = rig_.ui;
  Dispatcher& dispatcher_ = rig_.dispatcher;
  PendingApproval& pending_ = rig_.pending;
  LinkServer& server_ = rig_.server;
  const int& port_ = rig_.port;
};

TEST_F(LinkServerTest, FullExchange) {
  pending_.SetAnswer("stale approval of an earlier connection");
  ExpectServesStatus();
  EXPECT_EQ(reversals_.load(), 0);
  EXPECT_EQ(pending_.answer(), "");
  EXPECT_EQ(ui_.status(1), KO("서버 대기중"));
  EXPECT_EQ(ui_.status(2), KO("거래 완료"));
  EXPECT_TRUE(ui_.controls_enabled());
  std::string log = ActivityLogText();
  for (const std::string& expected :
       {std::string("Kalo Virtual Pos Server Start"), KO("클라이언트 접속"),
        std::string("[5   ] [\x05\x05\x05\x05\x05]"),
        "[4   ] [" + link::LengthField(kStatusFrame.size()) + "]",
        std::string("[21  ] [0017ST          00001]"), std::string("[5   ] [\x06\x06\x06\x06\x06]"),
        KO("클라이언트 접속 해제")}) {
    EXPECT_NE(log.find(expected), std::string::npos) << platform::Cp949ToUtf8(expected);
  }
}

// The exchange's own lines are written together, but each is in the file by the time it
// matters: the request's before it is worked on, a handler's as it comes (a slow device or
// host wait follows), the response's and the EOT run's before the POS program has its ACK.
TEST_F(LinkServerTest, LogLinesAreInTheFileBeforeTheyAreNeeded) {
  bool request_logged = false, own_line_logged = false;
  dispatcher_.SetHandler(HandlerGroup::kS, [&](const ParsedRequest&, std::string* out) {
    request_logged = ActivityLogText().find("[4   ] [") != std::string::npos;
    rig_.log.Write("handler at work", 7);
    own_line_logged = ActivityLogText().find("[7   ] [handler at work]") != std::string::npos;
    *out = "SA12345678900000";
    return static_cast<int>(out->size());
  });
  RawClient c(port_);
  EXPECT_EQ(c.Recv(5), link::ControlRun(link::kEnq));
  c.Send(
      Wire("\x02\x1c\x1c\x1c\x1cS01234567890\x1c/pos/libordolink.so\x1c"
           "1111\x03"));
  EXPECT_EQ(c.RecvWire(), "0016SA12345678900000");
  c.Send(link::ControlRun(link::kEot));
  EXPECT_EQ(c.Recv(5), link::ControlRun(link::kAck));
  const std::string log = ActivityLogText();  // as the POS program's caller would look
  EXPECT_NE(log.find("[20  ] [0016SA12345678900000]"), std::string::npos);
  EXPECT_NE(log.find("[5   ] [\x04\x04\x04\x04\x04]"), std::string::npos);
  EXPECT_TRUE(request_logged);
  EXPECT_TRUE(own_line_logged);
  AwaitIdle();
  EXPECT_NE(ActivityLogText().find(KO("클라이언트 접속 해제")), std::string::npos);
}

// Every way of failing before a response exists: the error response, the status, no
// cancel, and the next client is served.
TEST_F(LinkServerTest, BadRequests) {
  struct Case {
    const char* name;
    std::string send;
    bool close_after;
    std::string answer;
    const char* status;
  };
  const Case cases[] = {
      {"nothing sent", "", false, "0006XX0023", "초기 수신 데이터 오류"},
      {"closes at once", "", true, "", "초기 수신 데이터 오류"},
      {"short length then close", "00", true, "", "초기 수신 데이터 오류"},
      {"length 0000", "0000", false, "0006XX0000", "수신 데이터 길이 오류"},
      {"length in letters", "abcd", false, "0006XX0000", "수신 데이터 길이 오류"},
      {"negative length", "-005", false, "0006XX0005", "수신 데이터 길이 오류"},
      {"more than the buffer", "5000" + std::string(100, 'x'), false, "0006XX5000",
       "수신 데이터 길이 오류"},
      {"promises more, sends none", "0010", false, "0006XX0023", "데이터 수신 에러"},
      {"promises more, stalls",
       "0010\x02"
       "ABC",
       false, "0006XX0025", "데이터 수신 에러"},
      {"promises more, closes",
       "0010\x02"
       "ABC",
       true, "", "데이터 수신 에러"},
      {"no STX", Wire("ABC\x03"), false, "0006XX0011", "송신 데이터 생성 에러"},
      {"no ETX",
       Wire("\x02"
            "ABC"),
       false, "0006XX0012", "송신 데이터 생성 에러"},
      {"unknown code", Wire("\x02\x1c\x1c\x1c\x1cS1234567890\x03"), false, "0006XX0013",
       "송신 데이터 생성 에러"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      RawClient client(port_);
      ASSERT_EQ(client.Recv(5), link::ControlRun(link::kEnq));
      client.Send(c.send);
      if (c.close_after) {
        client.Close();
      } else {
        EXPECT_EQ(client.RecvWire(), c.answer);
        // The error response is the last word: the server closes without waiting for EOT.
        EXPECT_EQ(client.Recv(1, 1000), "");
      }
      AwaitIdle();
    }
    EXPECT_TRUE(Shown(std::string("status1: ") + c.status));
    EXPECT_EQ(ui_.status(2), KO("거래 실패"));
    EXPECT_EQ(reversals_.load(), 0);
    ExpectServesStatus();
  }
}

// Failures after the response went out start the network cancel.
TEST_F(LinkServerTest, MissingConfirmationStartsCancel) {
  struct Case {
    const char* name;
    std::string after_response;  // what the client sends instead of a clean EOT run
    bool close;
    const char* status;
    const char* log_line;
  };
  const Case cases[] = {
      {"closes without EOT", "", true, "EOT 수신 오류", "CancelFlag 1-2"},
      {"stays silent", "", false, "EOT 수신 오류", "CancelFlag 1-2"},
      {"fewer than five bytes", "\x04\x04\x04", false, "EOT 수신 오류", "CancelFlag 1-2"},
      {"broken run", "\x04\x04x\x04\x04", false, "EOT 수신 데이터 오류", "CancelFlag 1-1"},
      {"NAK run", std::string(5, link::kNak), false, "EOT 수신 데이터 오류", "CancelFlag 1-1"},
  };
  int expected_reversals = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      RawClient client(port_);
      ASSERT_EQ(client.Recv(5), link::ControlRun(link::kEnq));
      client.Send(Wire(kStatusFrame));
      ASSERT_EQ(client.RecvWire(), "0017ST          00001");
      client.Send(c.after_response);
      auto start = Clock::now();
      if (c.close) client.Close();
      AwaitIdle();
      // A closed connection is noticed at once, not after the two EOT waits.
      if (c.close) {
        EXPECT_LT(Clock::now() - start, Ms(150));
      }
    }
    EXPECT_EQ(reversals_.load(), ++expected_reversals);
    EXPECT_EQ(last_reversal_response_, "ST          00001");
    EXPECT_TRUE(Shown(std::string("status1: ") + c.status));
    EXPECT_EQ(ui_.status(2), KO("거래 실패"));
    EXPECT_NE(ActivityLogText().find(c.log_line), std::string::npos);
    ExpectServesStatus();
  }
  std::string log = ActivityLogText();
  EXPECT_NE(log.find("DoReversalProcess Start"), std::string::npos);
  EXPECT_NE(log.find("[-1  ] [DoReversalProcess End]"), std::string::npos);
}

TEST_F(LinkServerTest, OneConnectionAtATimeAndStopWaitsForIt) {
  HeldTransaction held;
  dispatcher_.SetHandler(HandlerGroup::kS, held.handler());
  RawClient first(port_);
  ASSERT_EQ(first.Recv(5), link::ControlRun(link::kEnq));
  first.Send(Wire("\x02\x1c\x1c\x1c\x1cS01234567890\x03"));
  ASSERT_TRUE(held.AwaitEntered());
  EXPECT_TRUE(server_.in_transaction());
  EXPECT_FALSE(ui_.controls_enabled());

  // A second POS program gets no ENQ while the first one is served.
  RawClient second(port_);
  EXPECT_EQ(second.Recv(5, 300), "");
  second.Close();

  // Stop during the transaction: it finishes first.
  server_.RequestStop();
  held.Release();
  EXPECT_EQ(first.RecvWire(), "0016SA12345678900000");
  first.Send(link::ControlRun(link::kEot));
  EXPECT_EQ(first.Recv(5), link::ControlRun(link::kAck));
  server_.Join();
  EXPECT_FALSE(server_.running());
  EXPECT_EQ(ui_.status(1), KO("서버를 시작해 주세요."));
  EXPECT_EQ(reversals_.load(), 0);
  EXPECT_NE(ActivityLogText().find("Kalo Virtual Pos Server Close"), std::string::npos);
  net::Fd refused;
  EXPECT_NE(net::ConnectTcp("127.0.0.1", port_, 500, net::ConnectUntil::kReadable, &refused),
            net::ConnectError::kNone);
}

TEST_F(LinkServerTest, AcceptsAtOnceAndSeesStopWithinThePollPeriod) {
  // Warm up once, then time the greeting of a new connection.
  ExpectServesStatus();
  auto start = Clock::now();
  RawClient c(port_);
  ASSERT_EQ(c.Recv(5), link::ControlRun(link::kEnq));
  EXPECT_LT(Clock::now() - start, Ms(50));
  c.Close();
  AwaitIdle();

  EXPECT_FALSE(server_.Open("127.0.0.1", 0));  // the running thread keeps its socket
  start = Clock::now();
  server_.RequestStop();
  server_.Join();
  EXPECT_LT(Clock::now() - start, Ms(400));
}

}  // namespace
}  // namespace ordovan
