// The signature window against the simulated pad on a real pseudo-terminal, with the
// operator played through the scripted display; and the on-screen signature.
#include <algorithm>
#include <future>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/input/sign_codec.h"
#include "module/input/sign_pad.h"
#include "module/transport/busy_flags.h"
#include "module/transport/serial_comm.h"
#include "platform/text.h"
#include "sim/devices/device_sim.h"
#include "tests/support/scripted_display.h"
#include "tests/support/temp_home.h"

namespace cardelm {
namespace {

using testing_support::ScriptedDisplay;

// Each test runs the window against the simulator, with its own config home and a scripted display
// installed through a module context override.
class SignPadWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The simulator starts before the config is written, because Configure then asks it to add its
    // settings to that config.
    ASSERT_TRUE(sim_.Start());
    Configure("");
    context_.display = &screen_;
    // The override is made last, after the display pointer is set, so the module sees the scripted
    // screen.
    use_ = std::make_unique<ScopedModuleContextOverride>(context_);
  }
  // Every test must leave the pad port closed and the pad busy flag at zero, whatever its outcome.
  void TearDown() override {
    EXPECT_FALSE(ModulePorts().IsOpen(PortRole::kSignPad));
    EXPECT_EQ(SignPadBusyFlag().load(), 0);
    use_.reset();
  }
  // The whole file is rewritten on each call, so a later call drops the extra lines of an earlier
  // one.
  void Configure(const std::string& extra) {
    testing_support::WriteFile(home_.Config(),
                               "[CONFIG]\nTYPE=TEST\nLOG=Y\nSIGN_TIMEOUT=5\n" + extra);
    ASSERT_TRUE(sim_.WriteConfig(home_.Config(), 11, 12, 13, true));
  }
  int Sign(std::string* text) {
    PadSignRequest r;
    r.amount = 5000;
    r.folder = home_.path();
    // Blocks until the signature ends, so the tests run it through std::async and drive the screen
    // meanwhile.
    return GetPadSignature(ModulePorts(), r, text);
  }
  int Count(const std::string& prefix) {
    std::vector<std::string> e = screen_.events();
    // rfind(prefix, 0) == 0 is a starts-with test, so events that carry text after the prefix are
    // still counted.
    return static_cast<int>(std::count_if(
        e.begin(), e.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
  }
  bool WaitForCount(const std::string& prefix, int n) {
    // Polls at most 200 times 25 ms, about five seconds, before giving up.
    for (int i = 0; i < 200 && Count(prefix) < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return Count(prefix) >= n;
  }
  void ExpectBmpIsPadImage() {
    SignImage written{};
    ASSERT_EQ(ReadSignBmp(home_.path() + "/kalosign.bmp", &written), 1);
    // The BMP must hold exactly the image the simulated pad last sent.
    std::array<uint8_t, 1024> sent = sim_.pad().last_image();
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), written.begin()));
  }

  testing_support::TempHome home_;
  sim::DeviceSim sim_;
  ScriptedDisplay screen_;
  ModuleContext context_;
  std::unique_ptr<ScopedModuleContextOverride> use_;
};

TEST_F(SignPadWindowTest, LivePointsAndTheOperatorConfirming) {
  // SIGN_AUTO_FLAG 0: the signature waits for the operator's OK, after a re-enter.
  Configure("SIGN_AUTO_FLAG=0\n");
  std::string text;
  auto signing = std::async(std::launch::async, [&] { return Sign(&text); });
  const std::string complete = "sigwin status blue " + KO("싸인패드 전자서명 입력 완료");
  ASSERT_TRUE(WaitForCount(complete, 1));
  EXPECT_EQ(Count("sigwin point"), static_cast<int>(sim::TestSignaturePoints().size()));
  EXPECT_EQ(screen_.events().front(), "sigwin open 5000" + KO("원 거래"));
  // Re-enter restarts the signature on the pad, which is why a second completion and two signature
  // starts are expected.
  ASSERT_TRUE(screen_.PressSignatureButton(SignatureButton::kReenter));
  ASSERT_TRUE(WaitForCount(complete, 2));
  EXPECT_EQ(sim_.pad().signature_starts(), 2);
  ASSERT_TRUE(screen_.PressSignatureButton(SignatureButton::kOk));
  EXPECT_GT(signing.get(), 0);
  EXPECT_EQ(screen_.events().back(), "sigwin close");
  ExpectBmpIsPadImage();
}

TEST_F(SignPadWindowTest, TooSmallThenTheCustomerGoesOn) {
  // SIGN_AUTO_FLAG 1 (default), SIGN_MIN_CNT 3: two points keep the window waiting.
  sim_.Control("sign-points 2");
  std::string text;
  auto signing = std::async(std::launch::async, [&] { return Sign(&text); });
  ASSERT_TRUE(
      screen_.WaitForEvent("sigwin status " + KO("전자서명 최소 크기 오류 [지속입력 요망] ")));
  // After 800 ms the call is still waiting and no finish has been requested from the pad, since
  // two points are below the minimum.
  EXPECT_EQ(signing.wait_for(std::chrono::milliseconds(800)), std::future_status::timeout);
  EXPECT_EQ(sim_.pad().finish_requests(), 0);
  // OK below the minimum only repeats the message.
  ASSERT_TRUE(screen_.PressSignatureButton(SignatureButton::kOk));
  // The simulated customer adds more points, which passes the minimum, and with automatic
  // finishing the call then returns.
  sim_.Control("sign-more");
  EXPECT_GT(signing.get(), 0);
  ExpectBmpIsPadImage();
}

TEST_F(SignPadWindowTest, OnScreenSignature) {
  SignatureAnswer drawn{DisplayOutcome::kDone, {{10, 10, true}, {60, 40, true}, {90, 12, true}}};
  screen_.QueueSignature(drawn);
  std::string text;
  int rc = GetKioskSignature(home_.path(), "kiosk.bmp", &text);
  ASSERT_EQ(rc, static_cast<int>(text.size()));
  std::array<uint8_t, 1024> expected{};
  // The expected image is rendered from the same points, so the sign text and the BMP are both
  // checked against it.
  RenderSignaturePoints(drawn.points, &expected);
  SignImage decoded{}, written{};
  ASSERT_EQ(DecodeSignData(text, &decoded), 1);
  ASSERT_EQ(ReadSignBmp(home_.path() + "/kiosk.bmp", &written), 1);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), decoded.begin()));
  EXPECT_EQ(decoded, written);
  EXPECT_TRUE(screen_.WaitForEvent("signature " + KO("전자서명 입력")));

  struct Case {
    SignatureAnswer answer;
    int rc;
  } cases[] = {
      {{DisplayOutcome::kTimedOut, {}}, kErrKioskTimeout},
      {{DisplayOutcome::kCancelled, {}}, kErrPadCancelled},
      {{DisplayOutcome::kDone, {{1, 1, true}}}, kErrKioskTimeout},  // fewer than SIGN_MIN_CNT
  };
  // Each failing case must leave text empty even though it still holds the previous signature, so
  // the call clears its output on failure.
  for (const Case& c : cases) {
    screen_.QueueSignature(c.answer);
    EXPECT_EQ(GetKioskSignature(home_.path(), "kiosk.bmp", &text), c.rc);
    EXPECT_EQ(text, "");
  }
}

}  // namespace
}  // namespace cardelm
