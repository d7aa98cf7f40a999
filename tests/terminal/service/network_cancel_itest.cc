// The network cancel on the real link: the server's delivery hooks keep the reversed store's
// mark, an undelivered approval is taken back once, a declined one is not, a device request
// leaves the approval in the store, and Q0 finds what the store keeps.
#include <chrono>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/dispatcher.h"
#include "terminal/service/link_server.h"
#include "terminal/service/network_cancel.h"
#include "terminal/service/pending_approval.h"
#include "terminal/service/response_frames.h"
#include "terminal/service/reversed_store.h"
#include "tests/sim/van/van_messages.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/fake_operator_ui.h"
#include "tests/terminal/service/fake_module.h"
#include "tests/terminal/service/fake_reversal.h"
#include "tests/terminal/service/raw_client.h"

namespace ordovan {
namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

constexpr char kAuth[] = "AUTHINFO0123456789ABCDEF01234567";

// A credit answer of the host: approved ('O') or declined, approval number 70000001.
std::string CreditAnswer(char status) {
  std::string a(200, ' ');
  a.replace(0, 5, "0195\x02");
  a.replace(5, 2, "NB");
  a.replace(7, 10, "1234567890");
  a[35] = status;
  a.replace(36, 10, "2612131530");
  a.replace(78, 8, "70000001");
  return a;
}

class NetworkCancelLinkTest : public ::testing::Test {
 protected:
  NetworkCancelLinkTest()
      : log_(home_.path(), platform::DefaultClock()),
        dispatcher_(module_, &log_),
        store_(module_, home_.File("reversed")),
        cancel_(module_, approval_, reversal_, store_, ui_, &log_),
        server_(dispatcher_, ui_, log_, pending_, Timings()) {
    // Wired as the terminal program wires them.
    server_.SetReversal([this](const std::string& response) {
      return cancel_.DoReversalProcess(pending_, response);
    });
    server_.SetDeliveryHooks({.began = [this] { store_.BeginLinkRequest(); },
                              .confirmed = [this] { store_.MarkDelivered(); },
                              .ended = [this] { store_.EndLinkRequest(); }});
    cancel_.Register(dispatcher_);
    // What a credit handler does with the store and the pending record around its answer.
    dispatcher_.SetHandler(HandlerGroup::kS, [this](const ParsedRequest& r, std::string* out) {
      store_.Clear();
      const std::string request = van_test::CreditRequest("NA");
      pending_.SetRequest(request);
      pending_.SetAuthInfo(kAuth);
      const std::string answer =
          CreditAnswer(r.message.size() > 12 && r.message[12] == 'X' ? 'X' : 'O');
      pending_.SetAnswer(answer);
      *out = CreditFrame(answer, false, "SW", "9410123412341234=2512");
      ReversedEntry e;
      e.tran_key = ReversedTranKey("1234567890", 50000, out->substr(48, 12), out->substr(38, 6));
      e.request = request;
      e.answer = answer;
      e.auth_info = kAuth;
      store_.Save(e);
      return static_cast<int>(out->size());
    });
    dispatcher_.SetHandler(HandlerGroup::kI, [](const ParsedRequest& r, std::string* out) {
      *out = DeviceFrame(r.message, 1, "");
      return static_cast<int>(out->size());
    });
    reversal_.cancel_answer = CreditAnswer('O').replace(5, 2, "ND");
    EXPECT_TRUE(server_.Open("127.0.0.1", 0));
    EXPECT_TRUE(server_.Start());
  }
  ~NetworkCancelLinkTest() override {
    server_.RequestStop();
    server_.Join();
  }
  static LinkTimings Timings() {
    LinkTimings t;
    t.eot_timeout_ms = 200;
    return t;
  }
  void AwaitIdle() {
    auto until = Clock::now() + Ms(5000);
    while (Clock::now() < until) {
      if (!server_.in_transaction() && ui_.status(1) == KO("서버 대기중")) return;
      std::this_thread::sleep_for(Ms(2));
    }
    ADD_FAILURE() << "server did not become idle";
  }
  // One request; the client confirms with an EOT run or closes without one. The response.
  std::string Request(const std::string& message, bool confirm) {
    RawClient c(server_.port());
    EXPECT_EQ(c.Recv(5), link::ControlRun(link::kEnq));
    c.Send(Wire(RequestFrame(message)));
    std::string response = c.RecvWire();
    // An error response is sent once, without the EOT and ACK runs.
    if (confirm && response.substr(4, 2) != "XX") {
      c.Send(link::ControlRun(link::kEot));
      EXPECT_EQ(c.Recv(5), link::ControlRun(link::kAck));
    }
    c.Close();
    AwaitIdle();
    return response.size() > 4 ? response.substr(4) : response;
  }
  std::string LogText() {
    return testing_support::ReadFile(log_.FilePathFor(platform::DefaultClock().Now()));
  }

  testing_support::TempDir home_;
  FakeOperatorUi ui_;
  ActivityLog log_;
  FakeModule module_;
  Dispatcher dispatcher_;
  FakeApproval approval_;
  FakeReversal reversal_;
  PendingApproval pending_;
  ReversedStore store_;
  NetworkCancel cancel_;
  LinkServer server_;
};

const std::string kS0 = "S01234567890";
const std::string kQ0 = std::string("Q0") + "1234567890" + "000050000" + "70000001     " + "261213";

TEST_F(NetworkCancelLinkTest, ConfirmedApprovalOutlivesDeviceRequestsAndQ0TakesItBack) {
  std::string sa = Request(kS0, true);
  ASSERT_EQ(sa.size(), kCreditFrameLength);
  EXPECT_EQ(store_.LoadDelivery(), Delivery::kConfirmed);
  EXPECT_TRUE(reversal_.calls().empty());

  // A device maintenance request keeps nothing and leaves the approval where it is.
  EXPECT_EQ(Request("I01234567890", true).substr(0, 2), "IA");
  EXPECT_EQ(store_.Load().answer, CreditAnswer('O'));
  EXPECT_EQ(store_.LoadDelivery(), Delivery::kConfirmed);

  std::string qa = Request(kQ0, true);
  ASSERT_EQ(qa.size(), kNetworkCancelFrameLength) << qa;
  EXPECT_EQ(qa.substr(0, 16), "QA12345678900000");
  ASSERT_EQ(reversal_.calls().size(), 1u);
  EXPECT_EQ(reversal_.calls()[0].earlier_answer, CreditAnswer('O'));
  EXPECT_EQ(Request(kQ0, true), "XX0061");
}

TEST_F(NetworkCancelLinkTest, UndeliveredApprovalIsTakenBackOnce) {
  Request(kS0, false);
  ASSERT_EQ(reversal_.calls().size(), 1u);
  EXPECT_EQ(reversal_.calls()[0].request, van_test::CreditRequest("NA"));
  EXPECT_EQ(reversal_.calls()[0].auth_info, kAuth);
  EXPECT_NE(LogText().find("[1   ] [DoReversalProcess End]"), std::string::npos);
  // Gone from the store: no Q0 and no later start sends a second cancel.
  EXPECT_EQ(store_.LoadDelivery(), Delivery::kNone);
  EXPECT_EQ(Request(kQ0, true), "XX0061");
  EXPECT_EQ(reversal_.calls().size(), 1u);
  EXPECT_TRUE(ui_.messages().empty());
}

TEST_F(NetworkCancelLinkTest, UndeliveredDeclineSendsNoCancel) {
  std::string sa = Request("S01234567890X", false);
  ASSERT_EQ(sa.size(), kCreditFrameLength);
  EXPECT_EQ(sa.substr(48, 12), std::string(12, ' '));
  EXPECT_TRUE(reversal_.calls().empty());
  EXPECT_NE(LogText().find("[-1  ] [DoReversalProcess End]"), std::string::npos);
}

TEST_F(NetworkCancelLinkTest, FailedCancelTellsTheOperatorAndStaysForTheNextStart) {
  reversal_.result = -133;
  Request(kS0, false);
  ASSERT_EQ(ui_.messages().size(), 1u);
  EXPECT_EQ(ui_.messages()[0], CancelFailedNotice(CreditAnswer('O')));
  EXPECT_NE(LogText().find(CancelFailedNotice(CreditAnswer('O'))), std::string::npos);
  EXPECT_EQ(store_.LoadDelivery(), Delivery::kAwaiting);

  // The next client's confirmation is of its own answer, not of the approval.
  Request("I31234567890", true);
  EXPECT_EQ(store_.LoadDelivery(), Delivery::kAwaiting);
  EXPECT_EQ(store_.Load().answer, CreditAnswer('O'));
}

}  // namespace
}  // namespace ordovan
