// The contactless card window over a scripted sign-pad port: prompts on the customer
// display, the customer's cancel, the stop command, the time-out with and without the
// handshake command, and an answer the window cannot use.
#include <future>
#include <string>

#include "gtest/gtest.h"
#include "module/rf/rf_codes.h"
#include "module/rf/rf_window.h"
#include "module/transport/busy_flags.h"
#include "module/transport/serial_comm.h"
#include "platform/text.h"
#include "tests/support/clear_text_search.h"
#include "tests/support/pad_test_context.h"

namespace cardelm {
namespace {

using testing_support::PadTestContext;

class RfWindowFlowTest : public ::testing::Test {
 protected:
  explicit RfWindowFlowTest(const std::string& config = "SIGN_PORT=7\n") : ctx_(config) {
    ctx_.opener().Add(7, &pad_);
    token_ = TakeBusy(SignPadBusyFlag());
  }
  ~RfWindowFlowTest() override { ReleaseBusy(SignPadBusyFlag(), token_); }

  RfWindowRequest Request(int mode) {
    RfWindowRequest r;
    r.mode = mode;
    r.payload =
        "10 \x1C"
        "1";
    r.port = 7;
    r.timeout_ticks = 4;
    r.hold_token = token_;
    return r;
  }
  // Handshake answers, then what the reader does after the command.
  void ScriptHandshake() { pad_.AnswerNextWrite(PadTestContext::Ack()); }
  bool SentHandshakeCommandAfter(size_t from) {
    const auto writes = pad_.writes();
    for (size_t i = from; i < writes.size(); ++i) {
      if (writes[i].size() > 5 && static_cast<uint8_t>(writes[i][3]) == 0xA0 &&
          writes[i].substr(4, 2) == "27") {
        return true;
      }
    }
    return false;
  }

  PadTestContext ctx_;
  testing_support::ScriptedPort pad_;
  DevicePorts ports_;
  int token_ = 0;
};

TEST_F(RfWindowFlowTest, CardAnswerWithThePromptShownAndClosed) {
  ScriptHandshake();
  pad_.AnswerNextWrite(BuildFrame(0x90, std::string(1, '\0') + "T1234"));
  std::string frame;
  ASSERT_EQ(RunRfWindow(ports_, *CurrentSettings(), Request(0), &frame), 12);
  EXPECT_EQ(frame.substr(5, 5), "T1234");
  const auto events = ctx_.screen().events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_NE(events[0].find(platform::Utf8ToCp949("RF카드를 대주세요.")), std::string::npos);
  EXPECT_NE(events.back().find("close"), std::string::npos);
  EXPECT_FALSE(ports_.IsOpen(PortRole::kSignPad));
}

// The prepaid payments' and refunds' extended forms send the card identity to the reader;
// neither it nor the card's answer reaches the module log (the home's teardown searches
// every file as well).
TEST_F(RfWindowFlowTest, CardIdentityAndCardAnswerStayOutOfTheLog) {
  for (int mode : {7, 8, 9, 10, 12}) {
    SCOPED_TRACE(mode);
    ScriptHandshake();
    pad_.AnswerNextWrite(BuildFrame(0x90, std::string(1, '\0') + "4111111111111111=2912101"));
    RfWindowRequest r = Request(mode);
    r.payload =
        "000001000\x1c"
        "0000050000"
        "9410000000000001";
    std::string frame;
    EXPECT_GT(RunRfWindow(ports_, *CurrentSettings(), r, &frame), 0);
    const std::string log = ctx_.LogText();
    EXPECT_NE(log.find("[SignPad Send]"), std::string::npos);
    EXPECT_EQ(testing_support::TestCardSecretFindings(ctx_.home().path()), "");
  }
}

TEST_F(RfWindowFlowTest, TimeoutSendsTheHandshakeCommandExceptForPayments) {
  for (int mode : {0, 7}) {
    SCOPED_TRACE(mode);
    ScriptHandshake();
    std::string frame;
    const size_t before = pad_.writes().size() + 2;  // after the handshake and the command
    EXPECT_EQ(RunRfWindow(ports_, *CurrentSettings(), Request(mode), &frame), kErrRfTimeout);
    EXPECT_EQ(SentHandshakeCommandAfter(before), mode == 0);
  }
}

TEST_F(RfWindowFlowTest, CustomerCancelAndStopCommand) {
  ScriptHandshake();
  std::string frame;
  RfWindowRequest r = Request(1);
  r.timeout_ticks = 1000;
  auto run = std::async(std::launch::async,
                        [&] { return RunRfWindow(ports_, *CurrentSettings(), r, &frame); });
  ASSERT_TRUE(ctx_.screen().WaitForEvent("contactless show"));
  ASSERT_TRUE(PadTestContext::WaitForWrites(pad_, 2));
  ctx_.screen().PressCancel();
  EXPECT_EQ(run.get(), kErrRfCancelled);

  pad_.Reopen();
  ScriptHandshake();
  auto stopped = std::async(std::launch::async,
                            [&] { return RunRfWindow(ports_, *CurrentSettings(), r, &frame); });
  ASSERT_TRUE(PadTestContext::WaitForWrites(pad_, 4));
  SignPadBusyFlag().store(0);  // what KaloStopProcess does
  ports_.Cancel(PortRole::kSignPad);
  EXPECT_EQ(stopped.get(), kErrRfCancelled);
}

TEST_F(RfWindowFlowTest, UnusableAnswerStillEndsAtTheTimeout) {
  ScriptHandshake();
  pad_.AnswerNextWrite(BuildFrame(0x55, "garbage"));
  std::string frame;
  EXPECT_EQ(RunRfWindow(ports_, *CurrentSettings(), Request(0), &frame), kErrRfTimeout);
}

TEST_F(RfWindowFlowTest, RefusedAndUnknownModes) {
  ScriptHandshake();
  RfWindowRequest r = Request(2);
  r.refused = true;
  std::string frame;
  EXPECT_EQ(RunRfWindow(ports_, *CurrentSettings(), r, &frame), kErrRfNotStarted);
  EXPECT_EQ(pad_.writes().size(), 1u);  // the handshake, never the command
  EXPECT_EQ(RunRfWindow(ports_, *CurrentSettings(), Request(15), &frame), kErrRfNotStarted);
  // No answer to the handshake: the window does not start.
  pad_.Reopen();
  EXPECT_EQ(RunRfWindow(ports_, *CurrentSettings(), Request(0), &frame), kErrRfNotStarted);
}

}  // namespace
}  // namespace cardelm
