// The serial layer over real pseudo-terminals, with the test playing the device.
#include <termios.h>

#include <chrono>
#include <thread>

#include "gtest/gtest.h"
#include "module/core/module_state.h"
#include "module/transport/busy_flags.h"
#include "module/transport/device_codes.h"
#include "module/transport/device_frame.h"
#include "module/transport/ic_commands.h"
#include "module/transport/serial_comm.h"
#include "platform/ascii.h"
#include "platform/serial/serial_port.h"
#include "tests/support/pty_pair.h"
#include "tests/support/temp_home.h"

namespace cardelm {

namespace ascii = platform::ascii;
namespace {

using testing_support::PtyPair;

// Each test gets a scratch home, a pseudo-terminal pair whose far end the test drives as the
// device, and its own DevicePorts; every open of logical port 7 in these tests lands on that pair.
class SerialCommTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The config maps COM7 to the pseudo-terminal's path, so port 7 reaches dev_; settings must
    // load, or no open below means anything.
    testing_support::WriteFile(home_.Config(),
                               "[CONFIG]\nTYPE=TEST\nLOG=Y\nREADER_PORT=7\n"
                               "[SERIAL]\nCOM7=" +
                                   dev_.path() + "\n");
    ASSERT_EQ(LoadModuleSettings(), 1);
  }
  void TearDown() override {
    // Both roles are closed whether or not the test opened them, so a failed assertion never
    // leaves port 7 held for the next test.
    ports_.Close(PortRole::kReader);
    ports_.Close(PortRole::kSignPad);
  }
  std::string LogText() {
    std::string all;
    // The log file is picked by the current local time, so this reads the file the layer is
    // writing to now.
    platform::LocalTime t = platform::DefaultClock().Now();
    all = testing_support::ReadFile(Log().FilePathFor(t));
    return all;
  }
  // Builds a device reply: the code, then "0300" and "00", then each field preceded by FS, all
  // framed with 0xEF; for example, Answer("T2", {"00"}) frames "T2030000" followed by FS and "00".
  static std::string Answer(const std::string& code, std::vector<std::string> fields) {
    std::string body = code + "0300" + "00";
    for (const std::string& f : fields) body += ascii::kFs + f;
    return BuildFrame(0xEF, body);
  }

  int LineFd() {
    // The cast presumes the reader role holds a platform::SerialPort, which lets the test query
    // termios on the real descriptor.
    return static_cast<platform::SerialPort*>(ports_.Get(PortRole::kReader)->port())->fd();
  }

  testing_support::TempHome home_;
  PtyPair dev_;
  DevicePorts ports_;
};

TEST_F(SerialCommTest, SpeedTableAppliesToTheLine) {
  struct Case {
    const char* name;
    speed_t want;
  } cases[] = {{"33600", B38400}, {"115200", B115200}, {"PCI_9600", B9600}, {"56000", B57600}};
  for (const Case& c : cases) {
    ASSERT_EQ(ports_.OpenReader(PortRole::kReader, 7, platform::BaudForName(c.name), 1), 1)
        << c.name;
    termios tio;
    ASSERT_EQ(tcgetattr(LineFd(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), c.want) << c.name;
    // Closed each round, since port 7 cannot be opened twice at once.
    ports_.Close(PortRole::kReader);
  }
  // An unknown name leaves the line at the rate it had.
  ASSERT_EQ(ports_.OpenReader(PortRole::kReader, 7, 9600, 1), 1);
  // The line was last set to 9600 here, so the unknown name "12345" passes only if the open leaves
  // that rate alone.
  ports_.Close(PortRole::kReader);
  ASSERT_EQ(ports_.OpenReader(PortRole::kReader, 7, platform::BaudForName("12345"), 1), 1);
  termios tio;
  tcgetattr(LineFd(), &tio);
  EXPECT_EQ(cfgetospeed(&tio), B9600);
}

TEST_F(SerialCommTest, PortIsExclusiveAndFreedOnClose) {
  ASSERT_EQ(ports_.OpenReader(PortRole::kReader, 7, 115200, 1), 1);
  // The second role on the same device is refused and left empty.
  EXPECT_EQ(ports_.OpenReader(PortRole::kReader2, 7, 115200, 1), kErrPortOpen);
  // A refused open must not leave a half-made port in the role.
  EXPECT_FALSE(ports_.IsOpen(PortRole::kReader2));
  ports_.Close(PortRole::kReader);
  EXPECT_FALSE(ports_.IsOpen(PortRole::kReader));
  // Once the first role closes, the device is free for another role.
  EXPECT_EQ(ports_.OpenReader(PortRole::kReader2, 7, 115200, 1), 1);
  ports_.Close(PortRole::kReader2);
  // Unmapped or missing devices do not open.
  EXPECT_EQ(ports_.OpenReader(PortRole::kReader, 200, 115200, 1), kErrPortOpen);
}

TEST_F(SerialCommTest, ClosingAnEmptyRoleDoesNothing) {
  std::string before = LogText();
  ports_.Close(PortRole::kReader2);
  ports_.Close(PortRole::kReader2);
  // Closing an empty role, even twice, writes nothing to the log.
  EXPECT_EQ(LogText(), before);
}

TEST_F(SerialCommTest, StatusExchange) {
  ASSERT_EQ(ports_.OpenReader(PortRole::kReader, 7, 115200, 3), 1);
  std::thread device([&] {
    // The device side waits for the 14-byte request before it answers, so the reply never arrives
    // before the request is written.
    std::string req = dev_.Receive(2000, 14);
    EXPECT_EQ(req, BuildIcRequest("T2", '3', '0', ""));
    dev_.Send(Answer("T2", {"00", " ", "A", "B", "KSIM-R100", "1203", "M1"}));
  });
  DeviceResponse r;
  IcReader reader(ports_.Get(PortRole::kReader));
  EXPECT_EQ(reader.T2(&r), 1);
  // Joined before checking r, so the device thread's expectations have run.
  device.join();
  EXPECT_EQ(r.Code(), "T2");
  // Text(5) returns the fifth field sent, so the seven fields fill indices 1 to 7, and index 8 is
  // absent.
  EXPECT_EQ(r.Text(5), "KSIM-R100");
  EXPECT_TRUE(r.Absent(8));
  EXPECT_NE(LogText().find("[Ic Send     ] [7   ]"), std::string::npos);
}

TEST_F(SerialCommTest, BrokenAnswersEndWithinTheTimeout) {
  const std::string good = Answer("T2", {"00"});
  std::string bad_bcc = good;
  bad_bcc.back() ^= 1;
  std::string long_len = good;
  long_len[2] = static_cast<char>(0x40);  // promises more bytes than ever come
  struct Case {
    std::string bytes;
    int code;
  } cases[] = {
      {"", kErrReadHeader},          // silent device
      {"\x02\x00", kErrReadHeader},  // stops inside the header
      {std::string("X\x00\x05"
                   "abcdef",
                   9),
       kErrReadStx},                      // garbage
      {good.substr(0, 3), kErrReadBody},  // header and nothing else
      {good.substr(0, 9), kErrParseEtx},  // half a frame
      {long_len, kErrParseBcc},           // length larger than the data
      {bad_bcc, kErrParseBcc},
  };
  for (const Case& c : cases) {
    // The short timeouts, 300 and 150, keep every case well inside the 1500 ms bound checked
    // below.
    ASSERT_EQ(ports_.OpenReaderMs(PortRole::kReader, 7, 115200, 300, 150), 1);
    dev_.Send(c.bytes);
    DeviceResponse r;
    IcReader reader(ports_.Get(PortRole::kReader));
    auto start = std::chrono::steady_clock::now();
    // The request goes out after the purge of the open, so the canned answer is there.
    uint8_t buf[kFrameBufferSize];
    int n = ReadReaderFrame(ports_.Get(PortRole::kReader).get(), buf, sizeof buf);
    // A negative read is already the error; otherwise, the bytes read are parsed, even when there
    // are none.
    int rc = n < 0 ? n : ParseReaderFrame(buf, n, &r);
    EXPECT_EQ(rc, c.code) << testing::PrintToString(c.bytes);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    ports_.Close(PortRole::kReader);
    // Drains what is left on the line, so the next case starts clean.
    dev_.Receive(50);
  }
}

TEST_F(SerialCommTest, OversizeLengthNeverWritesPastTheBuffer) {
  ASSERT_EQ(ports_.OpenReaderMs(PortRole::kReader, 7, 115200, 300, 150), 1);
  std::string frame = Answer("T2", {"00", std::string(200, 'x')});
  dev_.Send(frame);
  uint8_t buf[64];
  int n = ReadReaderFrame(ports_.Get(PortRole::kReader).get(), buf, sizeof buf);
  // The read stops at the 64-byte buffer, even though the frame's length promises more.
  EXPECT_EQ(n, 64);
  DeviceResponse r;
  // The cut-off frame has no ETX inside the buffer, so parsing fails there.
  EXPECT_EQ(ParseReaderFrame(buf, n, &r), kErrParseEtx);
}

TEST_F(SerialCommTest, BlockedReadEndsOnCancel) {
  // The timeouts, 10000 and 5000, are far longer than the 2-second bound, so only the cancel can
  // end this read in time.
  ASSERT_EQ(ports_.OpenReaderMs(PortRole::kReader, 7, 115200, 10000, 5000), 1);
  auto start = std::chrono::steady_clock::now();
  std::thread stopper([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ports_.Cancel(PortRole::kReader);
  });
  uint8_t buf[16];
  int n = ports_.Get(PortRole::kReader)->Read(buf, 3);
  stopper.join();
  // A cancelled read returns 0 bytes.
  EXPECT_EQ(n, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(SerialCommTest, SignPadHandshake) {
  testing_support::WriteFile(home_.Config(),
                             "[CONFIG]\nTYPE=TEST\nLOG=Y\nSIGN_PORT=7\n"
                             "[SERIAL]\nCOM7=" +
                                 dev_.path() + "\n");
  // Reloaded so that port 7 serves as the sign pad instead of the reader.
  ASSERT_EQ(LoadModuleSettings(), 1);
  // First attempt ("27") is answered with a NAK-ish frame, the second ("10") with ACK.
  std::thread device([&] {
    std::string a = dev_.Receive(3000, BuildFrame(0xA0, "27").size());
    EXPECT_EQ(a, BuildFrame(0xA0, "27"));
    // The NAK (0x15) makes the open retry with "10"; the ACK (0x06) that follows completes it.
    dev_.Send(BuildFrame(0x15, ""));
    std::string b = dev_.Receive(3000, BuildFrame(0xA0, "10").size());
    EXPECT_EQ(b, BuildFrame(0xA0, "10"));
    dev_.Send(BuildFrame(0x06, ""));
  });
  EXPECT_EQ(ports_.OpenSignPad(7, 38400, 1), 1);
  device.join();
  EXPECT_TRUE(ports_.IsOpen(PortRole::kSignPad));
  ports_.Close(PortRole::kSignPad);
  // A silent pad: both attempts fail, the role is closed, the open answers -1.
  EXPECT_EQ(ports_.OpenSignPad(7, 38400, 1), -1);
  EXPECT_FALSE(ports_.IsOpen(PortRole::kSignPad));
  // A port that does not exist: -2.
  EXPECT_EQ(ports_.OpenSignPad(99, 38400, 1), -2);
}

TEST(BusyFlagTest, SecondHolderIsRefused) {
  BusyHold first(ReaderBusyFlag());
  ASSERT_TRUE(first.ok());
  {
    BusyHold second(ReaderBusyFlag());
    EXPECT_FALSE(second.ok());
    // seen() is the value the refused holder found in the flag.
    EXPECT_EQ(second.seen(), 1);
  }
  // The refused holder did not clear it: the flag still carries the first holder's token.
  EXPECT_TRUE(first.held());
  EXPECT_EQ(ReaderBusyFlag().load(), first.token());
}

}  // namespace
}  // namespace cardelm

namespace cardelm {
namespace {

TEST_F(SerialCommTest, PinPadBorrowsTheReaderPort) {
  ASSERT_EQ(ports_.OpenReader(PortRole::kReader, 7, 115200, 1), 1);
  ASSERT_TRUE(ports_.ShareReaderWithSignPad(PortRole::kReader));
  // The sign pad gets the same port object, not a second open of the device.
  EXPECT_EQ(ports_.Get(PortRole::kSignPad), ports_.Get(PortRole::kReader));
  // Letting go of the borrowed object leaves the reader's port open and usable.
  ports_.Close(PortRole::kSignPad);
  EXPECT_FALSE(ports_.IsOpen(PortRole::kSignPad));
  ASSERT_TRUE(ports_.IsOpen(PortRole::kReader));
  // The request written through the reader must reach the device byte for byte, which proves the
  // line still works after the borrowed role is let go.
  EXPECT_EQ(IcReader(ports_.Get(PortRole::kReader)).T1('F'), 1);
  EXPECT_EQ(dev_.Receive(1000, BuildIcRequest("T1", '3', 'F', ic_payload::T1()).size()),
            BuildIcRequest("T1", '3', 'F', ic_payload::T1()));
  // kReader2 has no open port, so there is nothing to share.
  EXPECT_FALSE(ports_.ShareReaderWithSignPad(PortRole::kReader2));  // nothing to borrow
}

}  // namespace
}  // namespace cardelm
