// The stop command and the reader log-on over scripted ports.
#include "module/transport/stop_process.h"

#include <future>
#include <string>

#include "gtest/gtest.h"
#include "module/readers/dongle_logon.h"
#include "module/transport/busy_flags.h"
#include "module/transport/card_listeners.h"
#include "module/transport/device_codes.h"
#include "module/transport/serial_comm.h"
#include "platform/ascii.h"
#include "tests/support/pad_test_context.h"

namespace cardelm {
namespace {

namespace ascii = platform::ascii;
using testing_support::PadTestContext;
using testing_support::ScriptedPort;

class FakeListener : public CardListener {
 public:
  bool Stop() override {
    ++stops;
    return true;
  }
  bool CallbackRunning() const override { return false; }
  void DropCallback() override { ++drops; }
  int stops = 0;
  int drops = 0;
};

class StopProcessTest : public ::testing::Test {
 protected:
  StopProcessTest() : t_("SIGN_PORT=5\nREADER_PORT=3\nREADER_PORT2=4\n") {
    t_.opener().Add(3, &reader_);
    t_.opener().Add(4, &reader2_);
    t_.opener().Add(5, &pad_);
    SetCardListener(1, &listener_);
  }
  ~StopProcessTest() override { SetCardListener(1, nullptr); }

  PadTestContext t_;
  ScriptedPort reader_, reader2_, pad_;
  FakeListener listener_;
};

// What each type clears and stops when nothing is open.
TEST_F(StopProcessTest, TypesClearTheirFlags) {
  struct Case {
    int type;
    int result;
    int reader, reader2, pad;  // flags afterwards
    int listener_stops;
  } cases[] = {
      {0, 1, 0, 0, 0, 1},
      {1, 1, 0, 0, 1, 1},
      {2, 1, 1, 1, 0, 0},
      {7, 0, 1, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ReaderBusyFlag().store(1);
    SecondReaderBusyFlag().store(1);
    SignPadBusyFlag().store(1);
    listener_.stops = listener_.drops = 0;
    DevicePorts ports;
    EXPECT_EQ(StopProcess(ports, c.type), c.result);
    EXPECT_EQ(ReaderBusyFlag().load(), c.reader);
    EXPECT_EQ(SecondReaderBusyFlag().load(), c.reader2);
    EXPECT_EQ(SignPadBusyFlag().load(), c.pad);
    EXPECT_EQ(listener_.stops, c.listener_stops);
    EXPECT_EQ(listener_.drops, c.listener_stops);
  }
}

// A port that nobody closes (its holder is stuck elsewhere) is closed by force once the
// polls have run out; only the ports of the type are touched.
TEST_F(StopProcessTest, PortsLeftOpenAreClosedByForce) {
  DevicePorts ports;
  ASSERT_EQ(ports.OpenReaderMs(PortRole::kReader, 3, 115200, 20, 10), 1);
  ASSERT_EQ(ports.OpenReaderMs(PortRole::kReader2, 4, 115200, 20, 10), 1);
  ASSERT_EQ(ports.OpenRaw(PortRole::kSignPad, 5, 38400, 20, 10), 1);
  EXPECT_EQ(StopProcess(ports, 2), 1);
  EXPECT_FALSE(ports.IsOpen(PortRole::kSignPad));
  EXPECT_FALSE(pad_.IsOpen());
  EXPECT_TRUE(ports.IsOpen(PortRole::kReader));
  EXPECT_TRUE(ports.IsOpen(PortRole::kReader2));

  EXPECT_EQ(StopProcess(ports, 9), 1);  // another type: no flags, but every port closed
  EXPECT_FALSE(reader_.IsOpen());
  EXPECT_FALSE(reader2_.IsOpen());
}

// A reader read blocked on another thread ends at once: the stop cancels it.
TEST_F(StopProcessTest, BlockedReaderReadEndsAtOnce) {
  DevicePorts ports;
  ASSERT_EQ(ports.OpenReaderMs(PortRole::kReader, 3, 115200, 60000, 100), 1);
  std::shared_ptr<SerialCommCls> port = ports.Get(PortRole::kReader);
  auto read = std::async(std::launch::async, [&] {
    char buf[8];
    int got = port->Read(buf, sizeof buf);
    ports.Close(PortRole::kReader);  // the operation closes its port as it ends
    return got;
  });
  EXPECT_EQ(StopProcess(ports, 1), 1);
  EXPECT_EQ(read.get(), 0);
  EXPECT_FALSE(ports.IsOpen(PortRole::kReader));
}

// ---- reader log-on

std::string LogonAnswer() {
  const std::string fs(1, ascii::kFs);
  // The pad answers with a status byte before its fields.
  return BuildFrame(0xF2,
                    "0"
                    "00" +
                        fs + "LOGON-ID" + fs + "KEY0123456789ABC" + fs + "TERM000001" + fs +
                        "123456" + fs + "OK" + fs + std::string(45, 'M'));
}

TEST_F(StopProcessTest, LogonRecordAndFaults) {
  pad_.AnswerNextWrite(PadTestContext::Ack());
  pad_.AnswerNextWrite(LogonAnswer());
  DongleLogonRequest r;
  r.command = "01";
  r.business_number = "1234567890";
  r.terminal_id = "T1";
  r.filler = "F";
  std::string record;
  ASSERT_EQ(DongleLogon(ModulePorts(), r, &record), 96);
  EXPECT_EQ(record, std::string("00") + "LOGON-ID            " + "KEY0123456789ABC" + "TERM000001" +
                        "123456" + "OK" + std::string(40, 'M'));
  const std::string fs(1, ascii::kFs);
  EXPECT_EQ(pad_.writes()[1],
            BuildFrame(0xE2, "01" + fs + "1234567890" + fs + "T1        " + fs + "F"));
  EXPECT_FALSE(pad_.IsOpen());
  EXPECT_EQ(SignPadBusyFlag().load(), 0);

  struct Case {
    const char* name;
    std::string answer;
    int code;
  } cases[] = {
      {"silent", "", kErrLogonNoAnswer},
      {"another command", BuildFrame(0xF1, "00"), kErrLogonAnswer},
      {"check byte wrong", LogonAnswer().substr(0, LogonAnswer().size() - 1) + "x",
       kErrSignParseBcc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pad_.Reopen();
    pad_.AnswerNextWrite(PadTestContext::Ack());
    pad_.AnswerNextWrite(c.answer);
    EXPECT_EQ(DongleLogon(ModulePorts(), r, &record), c.code);
    EXPECT_FALSE(pad_.IsOpen());
    EXPECT_EQ(SignPadBusyFlag().load(), 0);
  }

  SignPadBusyFlag().store(1);
  EXPECT_EQ(DongleLogon(ModulePorts(), r, &record), kErrSignPadBusy);
  SignPadBusyFlag().store(0);
}

// On a reader's port there is no pad to greet: the exchange starts with the log-on itself,
// and the mark that skips the greeting is gone afterwards.
TEST_F(StopProcessTest, LogonOnReaderPortSkipsTheHandshake) {
  reader2_.AnswerNextWrite(LogonAnswer());
  DongleLogonRequest r;
  r.index = 2;
  r.command = "01";
  std::string record;
  ASSERT_EQ(DongleLogon(ModulePorts(), r, &record), 96);
  ASSERT_EQ(reader2_.writes().size(), 1u);
  EXPECT_EQ(static_cast<uint8_t>(reader2_.writes()[0][3]), 0xE2);
  EXPECT_EQ(ModulePorts().skip_handshake().load(), 0);
  EXPECT_TRUE(pad_.writes().empty());
}

}  // namespace
}  // namespace cardelm
