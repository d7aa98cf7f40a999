// PIN and number entry on the sign pad over scripted ports: what the pad is sent, how each
// kind of answer ends the entry, the idle limit (on the pad's own port and on a reader's
// borrowed one), cancels from the screen and from the stop command, and what reaches the log.
#include "module/input/pad_entry.h"

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "module/core/des_cipher.h"
#include "module/input/customer_question.h"
#include "module/input/pin_entry.h"
#include "module/transport/busy_flags.h"
#include "module/transport/card_listeners.h"
#include "module/transport/device_codes.h"
#include "module/transport/frame_log_copy.h"
#include "module/transport/serial_comm.h"
#include "module/transport/stop_process.h"
#include "platform/ascii.h"
#include "platform/text.h"
#include "tests/support/pad_test_context.h"

namespace cardelm {
namespace {

namespace ascii = platform::ascii;
using testing_support::FailAfterBytesPort;
using testing_support::PadTestContext;
using testing_support::ScriptedPort;

constexpr char kCard[] = "9410123456789012";
constexpr char kBlock[] = "5A3C9E17B04D6F28";

// Counts the reads that brought nothing: one per idle step of the entry window.
class IdleCountingPort : public platform::ForwardingPort {
 public:
  using ForwardingPort::ForwardingPort;
  int Read(void* dst, int n) override {
    int got = ForwardingPort::Read(dst, n);
    if (got == 0) ++idle_reads;
    return got;
  }
  std::atomic<int> idle_reads{0};
};

class FakeListener : public CardListener {
 public:
  bool Stop() override {
    ++stops;
    return true;
  }
  bool CallbackRunning() const override { return running; }
  void DropCallback() override { ++drops; }
  int stops = 0;
  int drops = 0;
  bool running = false;
};

class PadEntryTest : public ::testing::Test {
 protected:
  PadEntryTest() : t_("SIGN_PORT=5\nSIGN_BAUDRATE=38400\nSIGN_TIMEOUT=5\n") {
    t_.opener().Add(5, &pad_);
  }
  // The pad greets, then answers the start command with `answer`, then greets the closing
  // presence command.
  void Script(const std::string& answer) {
    pad_.AnswerNextWrite(PadTestContext::Ack());
    pad_.AnswerNextWrite(answer);
    pad_.AnswerNextWrite(PadTestContext::Ack());
  }
  void ExpectReleased() {
    EXPECT_FALSE(pad_.IsOpen());
    EXPECT_FALSE(ModulePorts().IsOpen(PortRole::kSignPad));
    EXPECT_EQ(SignPadBusyFlag().load(), 0);
  }

  PadTestContext t_;
  ScriptedPort pad_;
};

TEST_F(PadEntryTest, PinEntrySendsTheStartCommandAndReturnsTheBlock) {
  Script(PadTestContext::PinAnswer(kBlock));
  SecureBytes block;
  ASSERT_EQ(RunPadPinEntry(ModulePorts(), kCard, 6, &block), 16);
  EXPECT_EQ(std::string(View(block)), kBlock);

  std::vector<std::string> sent = pad_.writes();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], BuildFrame(0xA0, "27"));
  const std::string fs(1, ascii::kFs);
  EXPECT_EQ(sent[1],
            BuildFrame(0xA4, std::string(kCard) + fs + "83" + std::string(kSignKeyString) +
                                 "01"
                                 "06" +
                                 platform::Ko("비밀번호 입력") + fs + fs + fs + fs + "00"));
  EXPECT_EQ(sent[2], BuildFrame(0xA0, "27"));  // the pad back to idle
  ExpectReleased();

  // The window showed the default title and prompt, and closed.
  std::vector<std::string> shown = t_.screen().events();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], "pad entry " + platform::Ko("비밀번호를 입력해 주세요") + "|" +
                          platform::Ko("비밀번호 입력"));
  EXPECT_EQ(shown[1], "pad entry close");

  // Neither the card number past its first six digits nor the block reach the log.
  std::string log = t_.LogText();
  EXPECT_NE(log.find("KaloGetPinEx [com_port : 5, baud_rate : 38400, timeout : 10, "
                     "input_pin_block : 941012**********, maxLen : 6]"),
            std::string::npos);
  EXPECT_EQ(log.find("123456789012"), std::string::npos);
  EXPECT_EQ(log.find(kBlock), std::string::npos);
  EXPECT_EQ(log.find("5A3C9E"), std::string::npos);
}

TEST_F(PadEntryTest, NumberEntryClampsTheMaximumAndMasksTheDigits) {
  struct Case {
    int masking, max;
    const char* head;  // mode digit and maximum
  } cases[] = {{0, 0, "001"}, {1, 20, "116"}, {7, 8, "108"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    pad_.Reopen();
    Script(PadTestContext::NumberAnswer("1"));
    SecureBytes digits;
    // The message is cut to 16 bytes without splitting a Korean character.
    const std::string message = platform::Ko("전화번호를 입력하세요");  // 20 bytes
    ASSERT_EQ(RunPadNumberEntry(ModulePorts(), c.masking, c.max, message, &digits), 1);
    EXPECT_EQ(std::string(View(digits)), "1");
    const std::string fs(1, ascii::kFs);
    EXPECT_EQ(pad_.writes().back(), BuildFrame(0xA0, "27"));
    const std::string cut(platform::CutWholeChars(message, 16));
    EXPECT_EQ(cut.size(), 15u);
    EXPECT_EQ(pad_.writes()[pad_.writes().size() - 2],
              BuildFrame(0xA3, c.head + cut + fs + fs + fs + fs + "00"));
    ExpectReleased();
  }
  pad_.Reopen();
  Script(PadTestContext::NumberAnswer("01012345678"));
  SecureBytes digits;
  ASSERT_EQ(RunPadNumberEntry(ModulePorts(), 1, 16, "", &digits), 11);
  EXPECT_EQ(std::string(View(digits)), "01012345678");
  EXPECT_EQ(t_.LogText().find("01012345678"), std::string::npos);
}

// Every way the pad can answer the PIN start command, and how the entry ends.
TEST_F(PadEntryTest, AnswersAndFaults) {
  const std::string good = PadTestContext::PinAnswer(kBlock);
  std::string bad_bcc = good;
  bad_bcc.back() = static_cast<char>(bad_bcc.back() ^ 0x55);
  struct Case {
    const char* name;
    std::string answer;  // what the pad sends after the start command
    int code;
  } cases[] = {
      {"done", good, 16},
      {"noise before the frame, in its own step", "xyzxyz" + good, 16},
      {"noise before the frame, in the same step", "xy" + good, 16},
      {"a leftover greeting first", PadTestContext::Ack() + good, 16},
      {"lower-case block", PadTestContext::PinAnswer("5a3c9e17b04d6f28"), 16},
      {"refused", BuildFrame(ascii::kNak, ""), kErrPadRefused},
      {"escaped", BuildFrame(ascii::kEsc, ""), kErrPadRefused},
      {"gave up", BuildFrame(0xBC, ""), kErrPadGaveUp},
      {"silence", "", kErrPadEntryTimeout},
      {"only noise", "garbage!", kErrPadEntryTimeout},
      {"half a frame", good.substr(0, 12), kErrSignParseEtx},
      {"a header alone", good.substr(0, 2), kErrSignParseEtx},
      {"check byte wrong", bad_bcc, kErrSignParseBcc},
      {"block not hexadecimal", PadTestContext::PinAnswer("5A3C9E17B04D6FZZ"), kErrSignParseEtx},
      {"block short", BuildFrame(0xB4, "0016ABCD"), kErrSignParseEtx},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pad_.Reopen();
    Script(c.answer);
    SecureBytes block;
    EXPECT_EQ(RunPadPinEntry(ModulePorts(), kCard, 4, &block), c.code);
    if (c.code == 16) {
      EXPECT_EQ(std::string(View(block)), kBlock);
    } else {
      EXPECT_TRUE(block.empty());
    }
    ExpectReleased();
  }
  EXPECT_EQ(t_.LogText().find("5A3C9E"), std::string::npos);
}

TEST_F(PadEntryTest, PortFaults) {
  // The pad stops answering half-way through its greeting: the read error of the port.
  FailAfterBytesPort cut(&pad_, FailAfterBytesPort::Direction::kRead,
                         static_cast<int>(PadTestContext::Ack().size()));
  t_.opener().Add(5, &pad_, &cut);
  Script(PadTestContext::PinAnswer(kBlock));
  SecureBytes block;
  EXPECT_EQ(RunPadPinEntry(ModulePorts(), kCard, 4, &block), kErrPadRead);
  ExpectReleased();

  // No greeting at all: the handshake fails twice and the port goes.
  t_.opener().Add(5, &pad_);
  pad_.Reopen();
  EXPECT_EQ(RunPadPinEntry(ModulePorts(), kCard, 4, &block), kErrPadHandshake);
  ExpectReleased();

  // A port that does not open.
  testing_support::WriteFile(t_.home().Config(),
                             "[CONFIG]\nTYPE=TEST\nLOG=Y\nSIGN_PORT=9\nSIGN_TIMEOUT=5\n");
  EXPECT_EQ(RunPadPinEntry(ModulePorts(), kCard, 4, &block), kErrPadOpen);
  testing_support::WriteFile(t_.home().Config(), "[CONFIG]\nTYPE=TEST\nLOG=Y\nSIGN_PORT=0\n");
  EXPECT_EQ(RunPadPinEntry(ModulePorts(), kCard, 4, &block), kErrPadPortNotSet);
  EXPECT_NE(t_.LogText().find("KaloGetPinEx Fail [Port : 0]"), std::string::npos);

  // Busy: refused at once, the holder's flag left alone.
  SignPadBusyFlag().store(1);
  EXPECT_EQ(RunPadPinEntry(ModulePorts(), kCard, 4, &block), kErrSignPadBusy);
  EXPECT_EQ(SignPadBusyFlag().load(), 1);
  SignPadBusyFlag().store(0);
}

// SIGN_TIMEOUT 5 s is 10 read steps on the pad's own port; a reader port borrowed from a
// card-reading window polls in shorter steps, so the limit is two and a half times the steps.
TEST_F(PadEntryTest, IdleLimitOnOwnAndBorrowedPorts) {
  IdleCountingPort counting(&pad_);
  t_.opener().Add(5, &pad_, &counting);
  Script("");
  SecureBytes block;
  EXPECT_EQ(RunPadPinEntry(ModulePorts(), kCard, 4, &block), kErrPadEntryTimeout);
  EXPECT_EQ(counting.idle_reads.load(), 11);  // beyond 10 steps

  // The pad on the main reader's port, which a card-reading window holds open.
  testing_support::WriteFile(t_.home().Config(),
                             "[CONFIG]\nTYPE=TEST\nLOG=Y\nSIGN_PORT=3\nREADER_PORT=3\n"
                             "READER_PORT2=4\nSIGN_TIMEOUT=5\n");
  ScriptedPort reader;
  IdleCountingPort reader_counting(&reader);
  t_.opener().Add(3, &reader, &reader_counting);
  ASSERT_EQ(ModulePorts().OpenReaderMs(PortRole::kReader, 3, 115200, 20, 10), 1);
  ReadersInCardWindow().store(1);
  EXPECT_EQ(RunPadPinEntry(ModulePorts(), kCard, 4, &block), kErrPadEntryTimeout);
  EXPECT_EQ(reader_counting.idle_reads.load(), 26);  // beyond 25 steps
  // No greeting on a borrowed port, only the start command; the reader keeps its port.
  ASSERT_EQ(reader.writes().size(), 1u);
  EXPECT_EQ(static_cast<uint8_t>(reader.writes()[0][3]), 0xA4);
  EXPECT_TRUE(ModulePorts().IsOpen(PortRole::kReader));
  EXPECT_TRUE(reader.IsOpen());
  EXPECT_FALSE(ModulePorts().IsOpen(PortRole::kSignPad));

  // A PIN answered over the borrowed port.
  reader.AnswerNextWrite(PadTestContext::PinAnswer(kBlock));
  EXPECT_EQ(RunPadPinEntry(ModulePorts(), kCard, 4, &block), 16);
  EXPECT_TRUE(ModulePorts().IsOpen(PortRole::kReader));
  ModulePorts().Close(PortRole::kReader);
}

TEST_F(PadEntryTest, SecondReaderIsResetBeforeItsPortIsBorrowed) {
  testing_support::WriteFile(t_.home().Config(),
                             "[CONFIG]\nTYPE=TEST\nLOG=Y\nSIGN_PORT=4\nREADER_PORT=3\n"
                             "READER_PORT2=4\nSIGN_TIMEOUT=5\n");
  ScriptedPort reader2;
  t_.opener().Add(4, &reader2);
  ASSERT_EQ(ModulePorts().OpenReaderMs(PortRole::kReader2, 4, 115200, 20, 10), 1);
  ReadersInCardWindow().store(2);
  reader2.AnswerNextWrite("");  // the reset is not answered here
  reader2.AnswerNextWrite(PadTestContext::PinAnswer(kBlock));
  SecureBytes block;
  EXPECT_EQ(RunPadPinEntry(ModulePorts(), kCard, 4, &block), 16);
  ASSERT_EQ(reader2.writes().size(), 2u);
  EXPECT_EQ(reader2.writes()[0].substr(4, 2), "T1");
  EXPECT_EQ(reader2.writes()[0][11], 'F');
  EXPECT_EQ(static_cast<uint8_t>(reader2.writes()[1][3]), 0xA4);
  EXPECT_TRUE(ModulePorts().IsOpen(PortRole::kReader2));
  ModulePorts().Close(PortRole::kReader2);
}

// The stop command from another thread while the customer has not typed anything yet: the
// entry ends at once with the cancel code, its port closed and the pad free again.
TEST_F(PadEntryTest, StopFromAnotherThreadEndsAWaitingEntry) {
  t_.context().devices.pad_read_ms = 500;  // a 5 s limit would take 5 s here
  t_.Apply();
  Script("");
  auto entry = std::async(std::launch::async, [&] {
    SecureBytes block;
    return RunPadPinEntry(ModulePorts(), kCard, 4, &block);
  });
  ASSERT_TRUE(PadTestContext::WaitForWrites(pad_, 2));  // the start command is out
  EXPECT_EQ(StopProcess(ModulePorts(), 2), 1);
  EXPECT_EQ(entry.get(), kErrPadCancelled);
  ExpectReleased();
}

// The stop command cleared the pad's flag and another call took it before the entry looked:
// the entry still knows it was stopped, and its exit leaves the newcomer's flag alone.
TEST_F(PadEntryTest, StoppedEntryEndsEvenWhenTheFlagWasTakenAgain) {
  t_.context().devices.pad_read_ms = 100;
  t_.Apply();
  Script("");
  auto entry = std::async(std::launch::async, [&] {
    SecureBytes block;
    return RunPadPinEntry(ModulePorts(), kCard, 4, &block);
  });
  ASSERT_TRUE(PadTestContext::WaitForWrites(pad_, 2));
  SignPadBusyFlag().store(0);
  const int newcomer = TakeBusy(SignPadBusyFlag());
  ASSERT_NE(newcomer, 0);
  EXPECT_EQ(entry.get(), kErrPadCancelled);
  EXPECT_TRUE(HoldsBusy(SignPadBusyFlag(), newcomer));
  EXPECT_TRUE(ReleaseBusy(SignPadBusyFlag(), newcomer));
}

TEST_F(PadEntryTest, CancelOnTheScreenEndsTheEntry) {
  t_.context().devices.pad_read_ms = 500;
  t_.Apply();
  Script("");
  auto entry = std::async(std::launch::async, [&] {
    SecureBytes digits;
    return RunPadNumberEntry(ModulePorts(), 0, 4, "", &digits);
  });
  ASSERT_TRUE(t_.screen().WaitForEvent("pad entry"));
  ASSERT_TRUE(PadTestContext::WaitForWrites(pad_, 2));
  EXPECT_TRUE(t_.screen().PressCancel());
  EXPECT_EQ(entry.get(), kErrPadCancelled);
  ExpectReleased();
}

TEST_F(PadEntryTest, HiddenWindowAndListenersStoppedFirst) {
  testing_support::WriteFile(t_.home().Config(),
                             "[CONFIG]\nTYPE=TEST\nLOG=Y\nSIGN_PORT=5\nDISP_PIN_TRAN=0\n");
  FakeListener listener;
  listener.running = true;
  SetCardListener(1, &listener);
  Script(PadTestContext::PinAnswer(kBlock));
  SecureBytes block;
  EXPECT_EQ(RunPadPinEntry(ModulePorts(), kCard, 4, &block), 16);
  SetCardListener(1, nullptr);
  EXPECT_EQ(listener.stops, 1);
  EXPECT_TRUE(t_.screen().events().empty());
  EXPECT_NE(t_.LogText().find("Callback IS RUNNING"), std::string::npos);
}

TEST(PadAnswerLogTest, SecretsAreStarred) {
  const std::string pin = PadTestContext::PinAnswer(kBlock);
  std::string shown = DeviceFrameLogCopy(FrameLog::kSignPad, FrameDirection::kReceived, pin);
  EXPECT_EQ(shown.substr(0, 8), pin.substr(0, 8));
  EXPECT_EQ(shown.substr(8, pin.size() - 10), std::string(pin.size() - 10, '*'));
  EXPECT_EQ(shown.substr(pin.size() - 2), pin.substr(pin.size() - 2));

  // A number answer shows its count; the pad cannot tell a question's button from a typed
  // number, so neither can the log.
  const std::string number = PadTestContext::NumberAnswer("4567");
  EXPECT_EQ(DeviceFrameLogCopy(FrameLog::kSignPad, FrameDirection::kReceived, number).substr(4, 6),
            "04****");
}

// ---- the customer question (mode 3 of the entry window)

class CustomerQuestionTest : public PadEntryTest {};

TEST(QuestionTextTest, FieldsClampsAndCuts) {
  CustomerQuestion q;
  q.buttons = 2;
  q.service_type = 1;
  q.title1 = platform::Ko("할부 개월을 선택해 주세요 일시불 또는");  // longer than 26 bytes
  q.title2 =
      "line\x1c"
      "two";
  q.button_text = {"ONE", "TWELVE-CHARS", "", ""};
  q.seconds = 150;
  q.beep = 5;
  q.extra = "X";
  const std::string fs(1, ascii::kFs), rs(1, ascii::kRs);
  const std::string title1(platform::CutWholeChars(q.title1, 26));
  EXPECT_LE(title1.size(), 26u);
  EXPECT_EQ(QuestionText(q), "2" + fs + "1" + fs + title1 + fs + "line two" + fs + "ONE" + rs +
                                 "TWELVE-CHA" + rs + rs + fs + "99" + fs + "1" + fs + "X");
  q.seconds = -3;
  q.buttons = 12;
  EXPECT_EQ(QuestionText(q).substr(0, 1), "4");
  EXPECT_NE(QuestionText(q).find(fs + "00" + fs), std::string::npos);
}

TEST_F(CustomerQuestionTest, ChosenButtonTimeOutAndNoButtons) {
  CustomerQuestion q;
  q.buttons = 3;
  q.title1 = "PAY?";
  q.button_text = {"A", "B", "C", ""};
  q.seconds = 30;
  Script(BuildFrame(0xF1,
                    "0000"
                    "2"
                    "00"));
  EXPECT_EQ(AskCustomerQuestion(ModulePorts(), q), 2);
  EXPECT_EQ(static_cast<uint8_t>(pad_.writes()[1][3]), 0xE1);
  EXPECT_EQ(pad_.writes()[1].substr(4, QuestionText(q).size()), QuestionText(q));
  ExpectReleased();

  struct Case {
    const char* name;
    std::string answer;
    int result;
  } cases[] = {
      {"short answer", BuildFrame(0xF1, "0"), 0},
      {"not a digit",
       BuildFrame(0xF1,
                  "0000"
                  "x"
                  "00"),
       0},
      {"refused", BuildFrame(ascii::kNak, ""), kErrPadRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pad_.Reopen();
    Script(c.answer);
    EXPECT_EQ(AskCustomerQuestion(ModulePorts(), q), c.result);
    ExpectReleased();
  }

  // Silence runs into the question's own five-minute limit, not SIGN_TIMEOUT: 600 steps.
  IdleCountingPort counting(&pad_);
  t_.opener().Add(5, &pad_, &counting);
  t_.context().devices.pad_read_ms = 1;
  t_.Apply();
  pad_.Reopen();
  Script("");
  EXPECT_EQ(AskCustomerQuestion(ModulePorts(), q), 0);
  EXPECT_EQ(counting.idle_reads.load(), 601);

  // No buttons: the text goes out and nobody is waited for.
  counting.idle_reads = 0;
  pad_.Reopen();
  Script("");
  q.buttons = 0;
  EXPECT_EQ(AskCustomerQuestion(ModulePorts(), q), 0);
  EXPECT_EQ(counting.idle_reads.load(), 0);
  ExpectReleased();
}

}  // namespace
}  // namespace cardelm
