// The sign pad exports through the shared library, against the simulated pad on a real
// pseudo-terminal. The library's display is the headless one: it confirms a complete
// signature by itself and refuses on-screen signatures.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "include/cardelm.h"
#include "module/core/codecs.h"
#include "module/input/sign_codec.h"
#include "platform/text.h"
#include "sim/devices/device_sim.h"
#include "tests/support/temp_home.h"

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

// Each test starts the device simulator on a pseudo-terminal and writes a config with a 5-second
// signature timeout before the simulator adds its own device settings.
class SignPadExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.Start());
    WriteFile(home_.Config(), "[CONFIG]\nTYPE=TEST\nLOG=Y\nSIGN_TIMEOUT=5\n");
    ASSERT_TRUE(sim_.WriteConfig(home_.Config(), 11, 12, 13, true));
  }
  std::string LogText() const {
    return testing_support::ReadDailyFiles(home_.path() + "/KaloLog/", "kalo_LOG.%Y%m%d");
  }
  // The BMP the export wrote holds the image the pad sent.
  void ExpectBmpIsPadImage(const std::string& path) {
    cardelm::SignImage written{};
    ASSERT_EQ(cardelm::ReadSignBmp(path, &written), 1);
    std::array<uint8_t, 1024> sent = sim_.pad().last_image();
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), written.begin()));
  }
  // Every signature asks for amount 1004, uses the home as the folder and passes an empty name, so
  // the BMP lands at kalosign.bmp.
  int Sign(char* out) { return KaloGetSign(1004, home_.path().c_str(), "", out); }

  testing_support::TempHome home_;
  sim::DeviceSim sim_;
};

TEST_F(SignPadExportsTest, SignOnThePad) {
  char out[8192] = {};
  int rc = Sign(out);
  ASSERT_GT(rc, 0);
  EXPECT_EQ(static_cast<int>(std::strlen(out)), rc);
  ExpectBmpIsPadImage(home_.path() + "/kalosign.bmp");
  // The text is the pad's sign data: it decodes to the same image.
  cardelm::SignImage decoded{};
  ASSERT_EQ(cardelm::DecodeSignData(out, &decoded), 1);
  std::array<uint8_t, 1024> sent = sim_.pad().last_image();
  EXPECT_TRUE(std::equal(sent.begin(), sent.end(), decoded.begin()));
  // Exactly one finish request reached the pad, so the module ended the signature itself.
  EXPECT_EQ(sim_.pad().finish_requests(), 1);  // SIGN_AUTO_FLAG 1: the module asked for it
  // The pad's first line is the amount followed by the Korean suffix.
  EXPECT_EQ(sim_.pad().last_sign_lines()[0], "1004" + platform::Ko("원 거래"));
  std::string log = LogText();
  EXPECT_NE(log.find("KaloGetSign [com_port : 13, baud_rate : 38400, input_amt : 1004, "
                     "timeout : 5, input_sign_path : " +
                     home_.path() + ", input_sign_name : ]"),
            std::string::npos);
  // The reply logged to the POS starts with the same return code.
  EXPECT_NE(log.find("[POS Send    ] [" + std::to_string(rc)), std::string::npos);
}

TEST_F(SignPadExportsTest, SignExWithFourLinesAndAClearedPad) {
  sim::SignatureScript s;
  // The script clears the pad midway and then has the pad send the signature without being asked.
  // The log must record the clear.
  s.clear_midway = true;
  s.end = sim::SignEnd::kSendByItself;
  sim_.pad().SetSignature(s);
  char out[8192] = {};
  ASSERT_GT(KaloGetSignEx("line one", "0123456789ABCDEFXYZ", "", "four", home_.path().c_str(),
                          "ex.bmp", out),
            0);
  ExpectBmpIsPadImage(home_.path() + "/ex.bmp");
  std::array<std::string, 4> lines = sim_.pad().last_sign_lines();
  // The second line is 19 characters, and only the first 16 reach the pad.
  EXPECT_EQ(lines[1], "0123456789ABCDEF");  // cut to 16
  EXPECT_EQ(lines[3], "four");
  EXPECT_NE(LogText().find("[Display] signature cleared"), std::string::npos);
}

TEST_F(SignPadExportsTest, PadMisbehaviourGivesTheCodeAndFreesThePad) {
  struct Case {
    const char* name;
    std::function<void()> steer;
    int rc;
  } cases[] = {
      {"refuses with NAK", [&] { sim_.Control("sign nak"); }, KALO_ERR_PAD_REFUSED},
      {"refuses with ESC", [&] { sim_.Control("sign esc"); }, KALO_ERR_PAD_REFUSED},
      {"gives up", [&] { sim_.Control("sign giveup"); }, KALO_ERR_PAD_TIMEOUT},
      {"not there", [&] { sim_.pad().SetPresent(false); }, KALO_ERR_PAD_HANDSHAKE},
      {"answers nothing", [&] { sim_.Control("silent on pad"); }, KALO_ERR_PAD_HANDSHAKE},
      {"half a signature frame",
       [&] {
         // The pad answers the 0xA2 request with only the first 30 bytes of a 70-byte-payload
         // frame, so the reply never reaches its ETX.
         sim_.pad().SetHandler(0xA2, [&](const sim::SimFrameIn&) {
           std::string f =
               sim::SimFrame(0xB2, std::string("S001\x00\x40", 6) + std::string(64, 'z'));
           sim_.device("pad")->Answer(f.substr(0, 30));
         });
       },
       KALO_ERR_PAD_PARSE_ETX},
      {"garbage before the reports",
       [&] {
         sim_.pad().SetHandler(0xA1, [&](const sim::SimFrameIn&) {
           // Two stray bytes come before a 0x1B frame. The export still finds that frame and
           // reports a refusal, as in the ESC case.
           sim_.device("pad")->Answer(std::string("\xFF\x13", 2) + sim::SimFrame(0x1B, ""), 50);
         });
       },
       KALO_ERR_PAD_REFUSED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.steer();
    char out[8192] = {};
    EXPECT_EQ(Sign(out), c.rc);
    // No failure leaves any text in the output.
    EXPECT_EQ(out[0], '\0');
    // Back to a well pad: the next signature works, so the port and the busy flag are free.
    sim_.Control("silent off pad");
    sim_.Control("sign wait");
    sim_.pad().SetPresent(true);
    sim_.pad().SetHandler(0xA1, nullptr);
    sim_.pad().SetHandler(0xA2, nullptr);
  }
  EXPECT_NE(LogText().find("Error (Proc_GetSignpad_Sign)"), std::string::npos);
}

TEST_F(SignPadExportsTest, MessagesIdentityCurrencyAndBusy) {
  ASSERT_EQ(KaloSignPadShowMsg("hello", "b", "c", "d", 0), 1);
  // A timeout of 0 reaches the pad as "01" and 150 as "99", as the shown entries below confirm.
  ASSERT_EQ(KaloSignPadShowMsg("a", "b", "c", "d", 150), 1);
  // Waiting for a trace entry with "99" before ETX (0x03) ensures the second message reached the
  // pad before shown() is read.
  ASSERT_TRUE(sim_.trace().WaitFor(
      [](const sim::TraceEntry& e) {
        return e.dir == '<' && e.bytes.find("99\x03") != e.bytes.npos;
      },
      2000));
  std::vector<sim::PadShown> shown = sim_.pad().shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].lines[0], "hello");
  EXPECT_EQ(shown[0].time, "01");
  EXPECT_EQ(shown[1].time, "99");

  sim_.Control("padinfo KSIM-PAD-7");
  char info[121] = {};
  // The identity comes back in a fixed 121-byte field: 10 characters followed by 111 spaces.
  ASSERT_EQ(KaloGetSignPadInfo(info), 121);
  EXPECT_EQ(std::string(info, 10), "KSIM-PAD-7");
  EXPECT_EQ(std::string(info + 10, 111), std::string(111, ' '));

  sim_.Control("dcc 2");
  char choice[2] = {};
  ASSERT_EQ(KaloGetSignPadDcc("pay in", "your currency?", "", "USD", "KRW", 5, choice), 1);
  EXPECT_STREQ(choice, "2");
  // Fields are separated by FS (0x1C), each currency is padded to four characters, and the timeout
  // is sent as two digits.
  EXPECT_EQ(sim_.pad().last_dcc_request(),
            std::string("pay in\x1Cyour currency?\x1C\x1CUSD \x1CKRW \x1C") + "05");
  // A 0xB3 frame in reply to the 0xA8 request is not the expected answer.
  sim_.pad().SetHandler(
      0xA8, [&](const sim::SimFrameIn&) { sim_.device("pad")->Answer(sim::SimFrame(0xB3, "2")); });
  EXPECT_EQ(KaloGetSignPadDcc("a", "b", "c", "1", "2", 5, choice), KALO_ERR_PAD_WRONG_ANSWER);

  // A signature holds the pad: other pad exports are refused until it ends.
  sim_.Control("sign silent");
  char out[8192] = {};
  auto signing = std::async(std::launch::async, [&] { return Sign(out); });
  // The wait lasts until a frame carrying 0xA1 at byte 3, the signature request, reaches the pad.
  // Only then is the busy state certain.
  ASSERT_TRUE(sim_.trace().WaitFor(
      [](const sim::TraceEntry& e) {
        return e.dir == '<' && e.bytes.size() > 3 && e.bytes[3] == '\xA1';
      },
      3000));
  EXPECT_EQ(KaloSignPadShowMsg("a", "b", "c", "d", 3), KALO_ERR_SIGNPAD_BUSY);
  EXPECT_EQ(KaloGetSignPadInfo(info), KALO_ERR_SIGNPAD_BUSY);
  // The silent pad lets the held signature run out its 5-second timeout.
  EXPECT_EQ(signing.get(), KALO_ERR_PAD_TIMEOUT);
  EXPECT_NE(LogText().find("SIGNPAD IS RUNNING [1]"), std::string::npos);
  EXPECT_NE(LogText().find("KaloShowMsg [msg1: a, msg2: b, msg3: c, msg4: d, timeout: 150"),
            std::string::npos);
}

TEST_F(SignPadExportsTest, NoPortAndNoScreen) {
  // Rewriting the config sets the signature port to 0 and the display to headless for this test
  // only.
  WriteFile(home_.Config(), "[CONFIG]\nTYPE=TEST\nLOG=Y\nSIGN_PORT=0\nDISPLAY_MODE=HEADLESS\n");
  char out[8192] = {};
  EXPECT_EQ(Sign(out), KALO_ERR_SIGN_PORT_NOT_SET);
  EXPECT_EQ(KaloGetSignEx("", "", "", "", "", "", out), KALO_ERR_SIGN_PORT_NOT_SET);
  EXPECT_NE(LogText().find("KaloGetSignEx Fail [Port : 0]"), std::string::npos);
  // The headless display (chosen above, whatever screen the shell has) has none to sign on.
  EXPECT_EQ(KaloGetKioskSign(home_.path().c_str(), "", out), KALO_ERR_PAD_CANCELLED);
  EXPECT_NE(LogText().find("Error (Proc_GetKiosk_Sign)"), std::string::npos);
}

}  // namespace
