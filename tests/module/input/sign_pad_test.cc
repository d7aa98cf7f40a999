// The sign pad flows over scripted in-memory ports: what the pad is sent, how its reports
// are read, what the signature window shows, and how each fault of the line ends.
#include "module/input/sign_pad.h"

#include <algorithm>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "module/core/codecs.h"
#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/input/sign_codec.h"
#include "module/transport/busy_flags.h"
#include "module/transport/device_codes.h"
#include "module/transport/device_frame.h"
#include "module/transport/serial_comm.h"
#include "platform/ascii.h"
#include "platform/text.h"
#include "tests/support/scripted_display.h"
#include "tests/support/scripted_port.h"
#include "tests/support/temp_home.h"

namespace cardelm {
namespace {

namespace ascii = platform::ascii;
using testing_support::FailAfterBytesPort;
using testing_support::ScriptedDisplay;
using testing_support::ScriptedPort;
using testing_support::ScriptedPortOpener;

// The ACK frame with an empty payload is the pad's answer to each 0xA0 command, which the tests
// use both as the presence handshake and as the return to idle.
const std::string kAck = BuildFrame(ascii::kAck, "");

// Builds one six-byte point report. x and y take one byte each, so values from 0x80 up, like 0xEE,
// are stored in a char as negative numbers.
std::string Point(int x, int y) {
  return std::string{ascii::kStx, '\xB1', static_cast<char>(x), static_cast<char>(y), 1, 0};
}
// Points(n) gives n points along row 20 at columns 10, 11 and so on. For example, Points(3) gives
// (10,20), (11,20) and (12,20), the three points drawn in PointsOffTheArea.
std::string Points(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += Point(10 + i, 20);
  return s;
}

// A small drawing and its sign data as the pad encrypts it.
SignImage TestImage() {
  // Fills thirty bytes, at index 128 * 2 + x for x from 10 to 39, with 0x18. This gives a known
  // BMP to compare against after the signature is written.
  SignImage image{};
  for (int x = 10; x < 40; ++x) image[static_cast<size_t>(128 * 2 + x)] = 0x18;
  return image;
}
// The image is encoded to text and strictly Base64-decoded back, which gives the raw bytes the pad
// sends. A successful Sign must return the Base64 of exactly these bytes.
std::string SignBytes() {
  std::string text;
  EncodeSignData(TestImage(), &text);
  SecureBytes raw;
  Base64DecodeStrict(text, &raw);
  return std::string(raw.begin(), raw.end());
}
// The four-line layout puts sixteen '0' before the length and the one-line layout puts four. The
// length follows as two big-endian bytes and then the data, all under command 0xB2. For example, 8
// bytes of data give "0000", 0x00, 0x08 and then the bytes.
std::string SignFrame(bool four_line, const std::string& data = SignBytes()) {
  std::string p = four_line ? std::string(16, '0') : std::string("0000");
  p += static_cast<char>(data.size() >> 8);
  p += static_cast<char>(data.size() & 0xFF);
  return BuildFrame(0xB2, p + data);
}

class SignPadTest : public ::testing::Test {
 protected:
  // The settle and retry waits are set to 1 ms so that handshakes and retries don't slow the
  // tests. The context fields are filled before the override is made from them, and port 7 is
  // bound to pad_, which matches the default SIGN_PORT.
  void SetUp() override {
    Configure("");
    context_.port_opener = &opener_;
    context_.display = &screen_;
    context_.devices.close_settle_ms = 1;
    context_.devices.handshake_retry_ms = 1;
    context_.devices.handshake_settle_ms = 1;
    use_ = std::make_unique<ScopedModuleContextOverride>(context_);
    opener_.Add(7, &pad_);
  }
  // Every test, failures included, must leave the pad port closed and the busy flag back at 0.
  void TearDown() override {
    EXPECT_FALSE(ports_.IsOpen(PortRole::kSignPad));
    EXPECT_EQ(SignPadBusyFlag().load(), 0);
    use_.reset();
  }
  // Rewrites the whole config, so each call replaces the one before. Extra lines go before
  // SIGN_PORT, and SIGN_TIMEOUT=5 drives SilenceTimesOut.
  void Configure(const std::string& extra, int port = 7) {
    testing_support::WriteFile(home_.Config(), "[CONFIG]\nTYPE=TEST\nLOG=Y\nSIGN_TIMEOUT=5\n" +
                                                   extra + "SIGN_PORT=" + std::to_string(port) +
                                                   "\n");
  }
  std::string LogText() {
    return testing_support::ReadFile(Log().FilePathFor(platform::DefaultClock().Now()));
  }
  // Commands written to the pad, as command bytes.
  std::vector<int> Commands() {
    std::vector<int> c;
    for (const std::string& w : pad_.writes()) c.push_back(w.size() > 3 ? (w[3] & 0xFF) : -1);
    return c;
  }
  // Returns what GetPadSignature returns, which is the length of the text on success and a
  // negative error code otherwise. ex selects the Ex variant, which the log names KaloGetSignEx.
  int Sign(bool ex, std::string* text) {
    PadSignRequest r;
    r.ex = ex;
    r.amount = 15000;
    r.lines = {"line one", "line two", "", ""};
    r.folder = home_.path();
    r.file = "sign.bmp";
    return GetPadSignature(ports_, r, text);
  }
  // rfind(prefix, 0) == 0 is a starts-with test, so "sigwin buttons 1 0" doesn't match "sigwin
  // buttons 1 1".
  int CountEvents(const std::string& prefix) {
    int n = 0;
    for (const std::string& e : screen_.events()) n += e.rfind(prefix, 0) == 0;
    return n;
  }

  testing_support::TempHome home_;
  ScriptedPort pad_;
  ScriptedPortOpener opener_;
  ScriptedDisplay screen_;
  ModuleContext context_;
  std::unique_ptr<ScopedModuleContextOverride> use_;
  DevicePorts ports_{nullptr};
};

// Each scripted answer is given for the next write, so the three answers pair with the presence
// (0xA0), start (0xA1) and finish (0xA2) commands in that order.
TEST_F(SignPadTest, SignatureEndsWithTheFrameAndWritesTheBmp) {
  pad_.AnswerNextWrite(kAck);                    // presence
  // The two bytes before the points are not a point report and must be skipped, as only four point
  // events are expected.
  pad_.AnswerNextWrite("\x01\x7F" + Points(4));  // start: noise, then points
  pad_.AnswerNextWrite(SignFrame(false));        // finish
  std::string text;
  int rc = Sign(false, &text);
  ASSERT_EQ(rc, static_cast<int>(text.size()));
  EXPECT_EQ(text, Base64Encode(SignBytes()));
  EXPECT_EQ(Commands(), (std::vector<int>{0xA0, 0xA1, 0xA2}));
  // The start command: key string, the amount line, three empty lines.
  const std::string start = pad_.writes()[1];
  // The 18 bytes after the command byte at offset 3.
  EXPECT_EQ(start.substr(4, 18), "007D21E06A93C45F1B");
  // The last two bytes of the frame are dropped. The request's own lines are not expected here,
  // only the amount line and three empty lines.
  EXPECT_EQ(start.substr(22, start.size() - 24),
            "15000" + KO("원 거래") + ascii::kFs + ascii::kFs + ascii::kFs);
  SignImage written{};
  // ReadSignBmp returns 1 on success, and the BMP written under folder and file must decode back
  // to TestImage.
  ASSERT_EQ(ReadSignBmp(home_.File("sign.bmp"), &written), 1);
  EXPECT_EQ(written, TestImage());
  EXPECT_EQ(CountEvents("sigwin point"), 4);
  EXPECT_EQ(CountEvents("sigwin buttons 1 0"), 1);  // OK once the third point came
  std::string log = LogText();
  EXPECT_NE(log.find("KaloGetSign [com_port : 7, baud_rate : 38400, input_amt : 15000, "
                     "timeout : 5, input_sign_path : " +
                     home_.path() + ", input_sign_name : sign.bmp]"),
            std::string::npos);
  // The log records the same return code the caller got.
  EXPECT_NE(log.find("[POS Send    ] [" + std::to_string(rc)), std::string::npos);
}

// The Ex call asks for the four-line layout but gets a one-line frame, and still returns the same
// data. SignDataOffsets checks both layouts with both requests.
TEST_F(SignPadTest, FrameLaidOutTheOtherWayStillGivesTheSignData) {
  pad_.AnswerNextWrite(kAck);
  pad_.AnswerNextWrite(Points(3));
  pad_.AnswerNextWrite(SignFrame(/*four_line=*/false));  // KaloGetSignEx expects four-line
  std::string text;
  ASSERT_GT(Sign(true, &text), 0);
  EXPECT_EQ(text, Base64Encode(SignBytes()));
  EXPECT_NE(LogText().find("KaloGetSignEx [com_port : 7"), std::string::npos);
}

TEST_F(SignPadTest, PadFaultsEndWithTheirCodes) {
  const std::string frame = SignFrame(false);
  std::string bad_bcc = frame;
  // XOR with 0x55 changes the last byte, the check byte, so only the BCC check can fail.
  bad_bcc.back() ^= 0x55;
  struct Case {
    const char* name;
    std::string after_start;
    std::string after_finish;
    int rc;
    bool window_failed = true;  // the pad is then sent back to idle
  } cases[] = {
      {"half a signature frame", Points(3), frame.substr(0, frame.size() / 2), kErrSignParseEtx},
      {"check byte wrong", Points(3), bad_bcc, kErrSignParseBcc},
      {"length past the frame", Points(3), SignFrame(false, std::string(5000, 'x')),
       kErrSignParseEtx, false},
      {"nak", Points(2) + BuildFrame(0x15, ""), "", kErrPadRefused},
      {"esc", BuildFrame(0x1B, ""), "", kErrPadRefused},
      {"gives up", Points(1) + BuildFrame(0xBC, ""), "", kErrPadTimeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case binds a fresh port to 7, so its writes are checked apart from pad_ and from the
    // other cases.
    ScriptedPort pad;
    opener_.Add(7, &pad);
    pad.AnswerNextWrite(kAck);
    pad.AnswerNextWrite(c.after_start);
    pad.AnswerNextWrite(c.after_finish);
    std::string text;
    EXPECT_EQ(Sign(false, &text), c.rc);
    EXPECT_EQ(text, "");
    EXPECT_FALSE(ports_.IsOpen(PortRole::kSignPad));
    EXPECT_EQ(SignPadBusyFlag().load(), 0);
    // The pad is sent back to idle after every failure of the window.
    EXPECT_EQ(pad.writes().back()[3] == '\xA0', c.window_failed);
  }
  EXPECT_NE(LogText().find("Error (Proc_GetSignpad_Sign)"), std::string::npos);
}

TEST_F(SignPadTest, LineFaultsBeforeAndDuringTheSignature) {
  std::string text;
  // Nothing answers the presence handshake (twice).
  EXPECT_EQ(Sign(false, &text), kErrPadHandshake);
  EXPECT_EQ(Commands(), (std::vector<int>{0xA0, 0xA0}));
  // No such port.
  Configure("", 9);
  // Port 9 is never bound in the opener, so opening fails.
  EXPECT_EQ(Sign(false, &text), kErrPadOpen);
  Configure("", 0);
  // Port 0 is refused as unset before any open, and the port is named in the log.
  EXPECT_EQ(Sign(false, &text), kErrSignPortNotSet);
  EXPECT_NE(LogText().find("KaloGetSign Fail [Port : 0]"), std::string::npos);
  // The line dies after two points.
  Configure("");
  ScriptedPort pad;
  // Reads fail after the ACK and twelve more bytes, which are two six-byte points. Of the five
  // points, only two arrive before the read error.
  FailAfterBytesPort cut(&pad, FailAfterBytesPort::Direction::kRead,
                         static_cast<int>(kAck.size()) + 12);
  opener_.Add(7, &pad, &cut);
  pad.AnswerNextWrite(kAck);
  pad.AnswerNextWrite(Points(5));
  EXPECT_EQ(Sign(false, &text), kErrPadRead);
  EXPECT_TRUE(screen_.WaitForEvent("sigwin status " + KO("전자서명 통신 오류 [재입력 요망]")));
  // Busy: refused at once, the pad untouched.
  ScriptedPort untouched;
  opener_.Add(7, &untouched);
  // With the flag preset, the call returns before the pad is opened. The flag is cleared again so
  // that TearDown's check holds.
  SignPadBusyFlag().store(1);
  EXPECT_EQ(Sign(false, &text), kErrSignPadBusy);
  SignPadBusyFlag().store(0);
  EXPECT_TRUE(untouched.writes().empty());
  EXPECT_NE(LogText().find("SIGNPAD IS RUNNING [1]"), std::string::npos);
}

TEST_F(SignPadTest, PointsOffTheAreaAreCountedNotDrawnAndClearStartsOver) {
  pad_.AnswerNextWrite(kAck);
  // The first three reports count toward OK though only (3,3) of them is drawn. One clear and two
  // OK enables place the clear between them and the last three points.
  pad_.AnswerNextWrite(Point(125, 10) + Point(10, 0) + Point(3, 3) + Point(0xEE, 0xEE) + Points(3));
  pad_.AnswerNextWrite(SignFrame(false));
  std::string text;
  ASSERT_GT(Sign(false, &text), 0);
  std::vector<std::string> points;
  for (const std::string& e : screen_.events()) {
    if (e.rfind("sigwin point", 0) == 0) points.push_back(e);
  }
  EXPECT_EQ(points, (std::vector<std::string>{"sigwin point 3 3", "sigwin point 10 20",
                                              "sigwin point 11 20", "sigwin point 12 20"}));
  // Three points before the clear enabled OK; after it OK comes back with the third new one.
  EXPECT_EQ(CountEvents("sigwin buttons 1 0"), 2);
  EXPECT_EQ(CountEvents("sigwin clear"), 1);
  EXPECT_TRUE(screen_.WaitForEvent("sigwin status " + KO("싸인패드 싸인 정정 [재입력 대기]")));
}

TEST_F(SignPadTest, TooSmallSignatureWaitsForMorePoints) {
  // SIGN_AUTO_FLAG 1 and SIGN_MIN_CNT 3: two points and a pause ask for more; the window
  // stays open and the third point finishes it.
  pad_.AnswerNextWrite(kAck);
  // Two points meet neither the minimum of three nor the window's end, and the script holds no
  // more points.
  pad_.AnswerNextWrite(Points(2));
  pad_.AnswerNextWrite(SignFrame(false));
  std::string text;
  // Sign blocks until more points arrive, so it runs on its own thread while the test drives the
  // pad.
  auto signing = std::async(std::launch::async, [&] { return Sign(false, &text); });
  ASSERT_TRUE(
      screen_.WaitForEvent("sigwin status " + KO("전자서명 최소 크기 오류 [지속입력 요망] ")));
  // 700 ms later the call is still waiting, and no finish command has been sent.
  EXPECT_EQ(signing.wait_for(std::chrono::milliseconds(700)), std::future_status::timeout);
  EXPECT_EQ(Commands(), (std::vector<int>{0xA0, 0xA1}));  // no finish asked yet
  // Feed delivers the third point without a write. That point triggers 0xA2, which the scripted
  // frame answers.
  pad_.Feed(Point(50, 30));
  EXPECT_GT(signing.get(), 0);
  EXPECT_EQ(Commands(), (std::vector<int>{0xA0, 0xA1, 0xA2}));
}

TEST_F(SignPadTest, SilenceTimesOut) {
  // SIGN_TIMEOUT 5: ten idle reads of 500 ms without a point.
  pad_.AnswerNextWrite(kAck);
  std::string text;
  // Only the ACK is scripted, so the start command gets no reports.
  EXPECT_EQ(Sign(false, &text), kErrPadTimeout);
  EXPECT_TRUE(screen_.WaitForEvent("sigwin status " + KO("전자서명 입력시간 초과 [재입력 요망]")));
  // The timeout closes the signature window as its last event.
  EXPECT_EQ(screen_.events().back(), "sigwin close");
}

TEST_F(SignPadTest, OperatorConfirmsReentersOrCancels) {
  // With auto finish off, the signature waits for the operator's button once it is complete.
  Configure("SIGN_AUTO_FLAG=0\n");
  // First round: signature complete, the operator asks for it again; second round: OK.
  pad_.AnswerNextWrite(kAck);
  pad_.AnswerNextWrite(Points(3));
  pad_.AnswerNextWrite(SignFrame(false));
  // Re-entering starts a new round with two 0xA0 commands, both answered by ACK, before 0xA1. The
  // final command list shows this.
  pad_.AnswerNextWrite(kAck);  // re-enter: the pad is found again
  pad_.AnswerNextWrite(kAck);  // and greeted for the new round
  pad_.AnswerNextWrite(Points(4));
  pad_.AnswerNextWrite(SignFrame(false));
  std::string text;
  auto signing = std::async(std::launch::async, [&] { return Sign(false, &text); });
  const std::string complete = "sigwin status blue " + KO("싸인패드 전자서명 입력 완료");
  ASSERT_TRUE(screen_.WaitForEvent(complete));
  EXPECT_TRUE(screen_.WaitForEvent("sigwin buttons 1 1"));
  EXPECT_TRUE(screen_.PressSignatureButton(SignatureButton::kReenter));
  ASSERT_TRUE(screen_.WaitForEvent("sigwin clear"));
  // Wait for the second complete signature.
  for (int i = 0; i < 100 && CountEvents(complete) < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(CountEvents(complete), 2);
  EXPECT_TRUE(screen_.PressSignatureButton(SignatureButton::kOk));
  EXPECT_GT(signing.get(), 0);
  EXPECT_EQ(Commands(), (std::vector<int>{0xA0, 0xA1, 0xA2, 0xA0, 0xA0, 0xA1, 0xA2}));

  // Cancel while the customer is still signing.
  ScriptedPort pad;
  opener_.Add(7, &pad);
  pad.AnswerNextWrite(kAck);
  pad.AnswerNextWrite(Point(77, 7));
  auto cancelled = std::async(std::launch::async, [&] { return Sign(false, &text); });
  ASSERT_TRUE(screen_.WaitForEvent("sigwin point 77 7"));
  // Cancel is pressed after a point has been drawn but before any finish command, and ends the
  // call with kErrPadCancelled.
  screen_.PressSignatureButton(SignatureButton::kCancel);
  EXPECT_EQ(cancelled.get(), kErrPadCancelled);
}

TEST_F(SignPadTest, StopCommandEndsTheWindow) {
  pad_.AnswerNextWrite(kAck);
  std::string text;
  auto signing = std::async(std::launch::async, [&] { return Sign(false, &text); });
  // Waiting for the first status makes sure the window is open before the flag is cleared.
  ASSERT_TRUE(screen_.WaitForEvent("sigwin status"));
  SignPadBusyFlag().store(0);  // what KaloStopProcess(2) does
  EXPECT_EQ(signing.get(), kErrPadCancelled);
}

TEST_F(SignPadTest, ShowMessageIdentityAndCurrency) {
  pad_.AnswerNextWrite(kAck);
  // The first line is cut to 16 bytes, and a timeout of 0 is sent as "01".
  ASSERT_EQ(SignPadShowMsg(ports_, {"0123456789ABCDEFGH", "b", "c", "d"}, 0), 1);
  std::string shown = pad_.writes().back();
  // The three header bytes and the last two bytes are dropped, which leaves command 0xA5, the
  // lines each followed by FS, and the timeout.
  EXPECT_EQ(shown.substr(3, shown.size() - 5), std::string("\xA5") + "0123456789ABCDEF" +
                                                   ascii::kFs + "b" + ascii::kFs + "c" +
                                                   ascii::kFs + "d" + ascii::kFs + "01");
  pad_.AnswerNextWrite(kAck);
  ASSERT_EQ(SignPadShowMsg(ports_, {"a", "b", "c", "d"}, 150), 1);
  shown = pad_.writes().back();
  // A timeout of 150 is sent as "99", the two characters before the final two bytes.
  EXPECT_EQ(shown.substr(shown.size() - 4, 2), "99");
  EXPECT_NE(LogText().find("KaloShowMsg [msg1: a, msg2: b, msg3: c, msg4: d, timeout: 150"),
            std::string::npos);

  // Only a 0xBB answer carrying the full 121 bytes succeeds. A wrong command, a short payload or a
  // frame cut before ETX each give their own error.
  const std::string identity(121, 'I');
  struct Case {
    std::string answer;
    int rc;
  } info[] = {
      {BuildFrame(0xBB, identity), 121},
      {"", kErrPadNoAnswer},
      {BuildFrame(0xBC, identity), kErrPadWrongAnswer},
      {BuildFrame(0xBB, "short"), kErrPadWrongAnswer},
      {std::string("\x02\x00\x7B\xBB", 4) + identity,
       kErrSignParseEtx},  // cut before ETX and check byte
  };
  for (const Case& c : info) {
    pad_.AnswerNextWrite(kAck);
    pad_.AnswerNextWrite(c.answer);
    std::string got;
    EXPECT_EQ(GetSignPadInfo(ports_, &got), c.rc) << c.rc;
    // The output is filled only on success.
    EXPECT_EQ(got, c.rc > 0 ? identity : "");
  }

  DccRequest dcc{{"pay in", "USD?", ""}, "12.5", "KRW", 10};
  pad_.AnswerNextWrite(kAck);
  // The choice comes back as the single payload byte of a 0xB8 frame.
  pad_.AnswerNextWrite(BuildFrame(0xB8, "2"));
  char choice = 0;
  ASSERT_EQ(GetSignPadDcc(ports_, dcc, &choice), 1);
  EXPECT_EQ(choice, '2');
  // The currency is padded with a blank to four characters, and an empty third line still gets its
  // FS.
  EXPECT_EQ(pad_.writes().back().substr(4, pad_.writes().back().size() - 6),
            std::string("pay in") + ascii::kFs + "USD?" + ascii::kFs + ascii::kFs + "12.5" +
                ascii::kFs + "KRW " + ascii::kFs + "10");
  pad_.AnswerNextWrite(kAck);
  // The same payload under command 0xB3 is refused.
  pad_.AnswerNextWrite(BuildFrame(0xB3, "2"));
  EXPECT_EQ(GetSignPadDcc(ports_, dcc, &choice), kErrPadWrongAnswer);
}

TEST(SignPadTextTest, CutKeepsDoubleByteCharactersWhole) {
  const std::string won = KO("원");  // two bytes in CP949
  EXPECT_EQ(CutCp949("123456789012345" + won, 16), "123456789012345");
  EXPECT_EQ(CutCp949("12345678901234" + won + "x", 16), "12345678901234" + won);
  EXPECT_EQ(CutCp949("short", 16), "short");
}

TEST(SignPadFrameTest, SignDataOffsets) {
  const std::string data = "ABCDEFGH";
  SecureBytes out;
  for (bool four : {false, true}) {
    // Each frame gives its 8 bytes whichever layout is asked for.
    std::string f = SignFrame(four, data);
    for (SignFrameLayout asked : {SignFrameLayout::kOneLine, SignFrameLayout::kFourLine}) {
      EXPECT_EQ(SignDataFromFrame(reinterpret_cast<const uint8_t*>(f.data()),
                                  static_cast<int>(f.size()), asked, &out),
                8);
      EXPECT_EQ(View(out), data);
    }
  }
  // A frame whose length field is zero gives an ETX error rather than empty data.
  std::string empty = SignFrame(false, "");
  EXPECT_EQ(SignDataFromFrame(reinterpret_cast<const uint8_t*>(empty.data()),
                              static_cast<int>(empty.size()), SignFrameLayout::kOneLine, &out),
            kErrSignParseEtx);
}

TEST(SignPadKioskTest, RenderJoinsStrokes) {
  std::array<uint8_t, 1024> image{};
  RenderSignaturePoints({{0, 0, true}, {3, 0, true}, {10, 9, false}, {200, 200, true}}, &image);
  // Row 0: columns 0..3 (one stroke); (10, 9) alone; the point off the image is left out
  // but its line is drawn down to the bottom edge.
  for (int x = 0; x < 4; ++x) EXPECT_EQ(image[static_cast<size_t>(x)] & 1, 1) << x;
  EXPECT_EQ(image[4], 0);
  // The point (10, 9) shows up at byte 128 + 10, bit 0x02. This fits eight rows per byte across
  // 128 columns, with row 9 = 8 × 1 + 1.
  EXPECT_EQ(image[128 + 10] & 0x02, 0x02);
  // The last 128 bytes, the bottom band, must hold part of the line toward (200, 200).
  EXPECT_TRUE(std::any_of(image.begin() + 128 * 7, image.end(), [](uint8_t b) { return b != 0; }));
}

}  // namespace
}  // namespace cardelm
