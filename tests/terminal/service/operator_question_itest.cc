// An operator question on the server's path never holds the server: a box that counted no
// time would stay open on an unattended kiosk, and every later POS request would find the
// server thread waiting for a click.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/device_access.h"
#include "terminal/service/dispatcher.h"
#include "terminal/service/link_server.h"
#include "terminal/service/link_wire.h"
#include "terminal/service/pending_approval.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/fake_operator_ui.h"
#include "tests/terminal/service/fake_module.h"
#include "tests/terminal/service/raw_client.h"
#include "tests/terminal/service/scripted_devices.h"

namespace ordovan {
namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// A message box as the windows have it: open for its countdown, then closed with its
// default; a countdown of no seconds is a box nobody closes (released only by the test's
// end). Countdown seconds run as 20 ms here.
class BoxLikeUi : public FakeOperatorUi {
 public:
  BoxLikeUi() : FakeOperatorUi(nullptr, 0) {}
  ~BoxLikeUi() override { Release(); }
  MessageAnswer ShowMessage(const std::string& text, MessageButtons buttons, int countdown_s,
                            MessageAnswer default_answer) override {
    FakeOperatorUi::ShowMessage(text, buttons, countdown_s, default_answer);
    std::unique_lock<std::mutex> lock(mu_);
    countdowns_.push_back(countdown_s);
    if (countdown_s <= 0) {
      cv_.wait(lock, [this] { return released_; });
    } else {
      cv_.wait_for(lock, Ms(20 * countdown_s), [this] { return released_; });
    }
    return default_answer;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  std::vector<int> countdowns() {
    std::lock_guard<std::mutex> lock(mu_);
    return countdowns_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
  std::vector<int> countdowns_;
};

class OperatorQuestionTest : public ::testing::Test {
 protected:
  OperatorQuestionTest()
      : access_(config_, devices_, &log_, &ui_, waits_, home_.File("saved_device_keys")),
        dispatcher_(config_, &log_),
        server_(dispatcher_, ui_, log_, pending_, Timings()) {
    config_.flags["CONFIG/SIGN_PORT"] = "5";
    config_.flags["CONFIG/READER_PORT"] = "11";
    config_.flags["VIRTUAL_POS/NO_CVM"] = "0";
    // A card transaction whose reader does not open, then asks for a signature on a pad
    // that does not open either: both operator questions on the server thread.
    devices_.card_info = [](std::string*) { return kIcReaderOpenError; };
    devices_.sign = [](std::string*) { return kSignPadOpenError; };
    dispatcher_.SetHandler(HandlerGroup::kS, [this](const ParsedRequest&, std::string* out) {
      std::string answer, sign;
      bool captured = false;
      int rc = access_.CardRead(0, 0, "1234567890", 1000, &answer);
      if (rc >= 0) return rc;
      rc = access_.Signature(false, 1000, &sign, &captured);
      *out = "";
      return rc < 0 ? rc : -21;
    });
    EXPECT_TRUE(server_.Open("127.0.0.1", 0));
    EXPECT_TRUE(server_.Start());
  }
  ~OperatorQuestionTest() override {
    ui_.Release();
    server_.RequestStop();
    server_.Join();
  }
  static LinkTimings Timings() {
    LinkTimings t;
    t.length_timeout_ms = 2000;
    t.frame_timeout_ms = 2000;
    t.eot_timeout_ms = 200;
    return t;
  }

  testing_support::TempHome home_;
  FakeModule config_;
  ScriptedDevices devices_;
  ActivityLog log_{home_.path(), platform::DefaultClock()};
  BoxLikeUi ui_;
  EntryWaits waits_;
  DeviceAccess access_;
  Dispatcher dispatcher_;
  PendingApproval pending_;
  LinkServer server_;
};

TEST_F(OperatorQuestionTest, AfterAReaderOpenErrorTheNextRequestIsServed) {
  {
    RawClient first(server_.port());
    ASSERT_EQ(first.Recv(5), link::ControlRun(link::kEnq));
    first.Send(Wire(RequestFrame("S0" + std::string(1205, ' '))));
    // The error answer once the questions closed by themselves.
    EXPECT_EQ(first.RecvWire(5000), Wire(link::ErrorResponse(kSignPadOpenError)));
  }
  const auto start = Clock::now();
  RawClient next(server_.port());
  EXPECT_EQ(next.Recv(5, 5000), link::ControlRun(link::kEnq));
  next.Send(Wire(RequestFrame("STATUS")));
  EXPECT_EQ(next.RecvWire(5000), "0017ST          00001");
  EXPECT_LT(Clock::now() - start, Ms(5000));
  // Every question counted its time: the reader's notice and the sign pad's question.
  const std::vector<int> countdowns = ui_.countdowns();
  ASSERT_EQ(countdowns.size(), 2u);
  for (int s : countdowns) EXPECT_GE(s, 1);
}

}  // namespace
}  // namespace ordovan
