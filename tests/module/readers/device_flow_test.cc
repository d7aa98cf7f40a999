// Device flows over scripted in-memory ports: what the reader is sent, what the flow makes
// of the answers, and how it ends when the line fails part-way.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/readers/reader_maintenance.h"
#include "module/transport/device_codes.h"
#include "module/transport/device_frame.h"
#include "module/transport/ic_commands.h"
#include "module/transport/serial_comm.h"
#include "platform/ascii.h"
#include "platform/clock.h"
#include "tests/support/scripted_port.h"
#include "tests/support/temp_home.h"

namespace cardelm {
namespace {

namespace ascii = platform::ascii;
using testing_support::FailAfterBytesPort;
using testing_support::ScriptedPort;
using testing_support::ScriptedPortOpener;

constexpr char kCard[] = "9410123456789012";

std::string Answer(const std::string& code, const std::vector<std::string>& fields) {
  std::string body = code + "0300" + "00";
  for (const std::string& f : fields) body += ascii::kFs + f;
  return BuildFrame(0xEF, body);
}

class DeviceFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::WriteFile(home_.Config(),
                               "[CONFIG]\nTYPE=TEST\nLOG=Y\nREADER_PORT=3\n"
                               "READER_BAUDRATE=PCI_500K\n");
    clock_.SetLocal(2026, 12, 12, 9, 30, 15);
    context_.clock = &clock_;
    context_.port_opener = &opener_;
    // Short pauses: the flows still take them, the test does not wait for product values.
    context_.devices.close_settle_ms = 1;
    context_.devices.reset_settle_ms = 1;
    context_.devices.handshake_retry_ms = 1;
    context_.devices.handshake_settle_ms = 1;
    use_ = std::make_unique<ScopedModuleContextOverride>(context_);
    ASSERT_EQ(LoadModuleSettings(), 1);
    opener_.Add(3, &reader_);
  }
  void TearDown() override { use_.reset(); }

  std::string LogText() { return testing_support::ReadFile(Log().FilePathFor(clock_.Now())); }
  static std::string Code(const std::string& frame) { return frame.substr(4, 2); }

  testing_support::TempHome home_;
  platform::ManualClock clock_;
  ScriptedPortOpener opener_;
  ScriptedPort reader_;
  ModuleContext context_;
  std::unique_ptr<ScopedModuleContextOverride> use_;
};

TEST_F(DeviceFlowTest, StatusMaintenanceResetsThenAsksAndClosesThePort) {
  reader_.AnswerNextWrite(Answer("T1", {"00"}));
  reader_.AnswerNextWrite(Answer("T2", {"00", " ", "A", "B", "KSIM-R100", "1203", "M1"}));
  DevicePorts ports;  // the context's opener
  MaintenanceCall call;
  call.name = "KaloIcReaderStatus";
  ReaderStatus status;
  int rc = RunMaintenance(ports, call, [&](const Settings&, const ReaderSelection& sel) {
    return StatusStep(ports, sel, kIcTimeoutInit, &status);
  });
  EXPECT_EQ(rc, 1);
  std::vector<std::string> sent = reader_.writes();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], BuildIcRequest("T1", '3', '0', ic_payload::T1()));
  EXPECT_EQ(sent[1], BuildIcRequest("T2", '3', '0', ""));
  EXPECT_EQ(status.outputs[3], "KSIM-R100");
  // The configured name reached the port as its rate, once per open (reset, then step).
  EXPECT_EQ(opener_.opens(), (std::vector<std::pair<int, int>>{{3, 500000}, {3, 500000}}));
  EXPECT_EQ(reader_.baud(), 500000);
  EXPECT_EQ(reader_.overall_ms(), kIcTimeoutInit * 1000);
  EXPECT_FALSE(ports.IsOpen(PortRole::kReader));
  EXPECT_FALSE(reader_.IsOpen());
  EXPECT_NE(LogText().find("KaloIcReaderStatus OK"), std::string::npos);
}

TEST_F(DeviceFlowTest, ReaderClockComesFromTheContext) {
  reader_.AnswerNextWrite(Answer("P1", {"00"}));
  DevicePorts ports;
  EXPECT_EQ(SetTimeStep(ports, SelectReader(*CurrentSettings(), 1)), 1);
  ASSERT_EQ(reader_.writes().size(), 1u);
  EXPECT_EQ(reader_.writes()[0], BuildIcRequest("P1", '3', '0', ic_payload::P1("20261212093015")));
  // The reader refusing the time is the step's failure, not a port fault.
  reader_.AnswerNextWrite(Answer("P1", {"01"}));
  EXPECT_EQ(SetTimeStep(ports, SelectReader(*CurrentSettings(), 1)), -1);
}

// A card-data answer (U7) cut after N bytes, as a reader unplugged mid-frame: the right
// negative code, nothing kept in the answer record, the card number in no log line, and
// the port released.
TEST_F(DeviceFlowTest, AnswerCutMidFrame) {
  const std::string answer = Answer("U7", {"00", std::string(kCard) + "=2812", "ISSUER"});
  const int len = static_cast<int>(answer.size());
  struct Case {
    int budget;
    int code;
  } cases[] = {
      {0, kErrReadHeader},      // nothing at all
      {2, kErrReadHeader},      // inside the header
      {3, kErrReadBody},        // the header and nothing after it
      {20, kErrParseEtx},       // inside the card number
      {len - 1, kErrParseEtx},  // all but the check byte
  };
  for (const Case& c : cases) {
    ScriptedPort line;
    FailAfterBytesPort cut(&line, FailAfterBytesPort::Direction::kRead, c.budget);
    ScriptedPortOpener opener;
    opener.Add(3, &line, &cut);
    DevicePorts ports(&opener);
    line.AnswerNextWrite(answer);
    int rc = WithReaderPort(ports, PortRole::kReader, {3, "115200", 115200}, 1,
                            [&](const std::shared_ptr<SerialCommCls>& p) {
                              DeviceResponse r;
                              int code = IcReader(p).U7(kCard, &r);
                              for (int k = 0; k < DeviceResponse::kSlots; ++k) {
                                EXPECT_EQ(r.Length(k), 0) << c.budget << " slot " << k;
                              }
                              return code;
                            });
    EXPECT_EQ(rc, c.code) << "cut after " << c.budget;
    EXPECT_FALSE(ports.IsOpen(PortRole::kReader));
    EXPECT_FALSE(line.IsOpen()) << c.budget;
  }
  // Whole answer: parsed, and still masked in the log.
  ScriptedPortOpener opener;
  opener.Add(3, &reader_);
  DevicePorts ports(&opener);
  reader_.AnswerNextWrite(answer);
  DeviceResponse r;
  ASSERT_EQ(ports.OpenReader(PortRole::kReader, 3, 115200, 1), 1);
  EXPECT_EQ(IcReader(ports.Get(PortRole::kReader)).U7(kCard, &r), 1);
  EXPECT_EQ(r.Text(2), std::string(kCard) + "=2812");
  ports.Close(PortRole::kReader);
  const std::string log = LogText();
  EXPECT_NE(log.find("IC CommonData"), std::string::npos);
  EXPECT_EQ(log.find("94101234"), std::string::npos);
}

TEST_F(DeviceFlowTest, RequestCutMidWriteIsASendError) {
  ScriptedPort line;
  FailAfterBytesPort cut(&line, FailAfterBytesPort::Direction::kWrite, 5);
  ScriptedPortOpener opener;
  opener.Add(3, &line, &cut);
  DevicePorts ports(&opener);
  line.AnswerNextWrite(Answer("T2", {"00"}));
  ASSERT_EQ(ports.OpenReader(PortRole::kReader, 3, 115200, 1), 1);
  DeviceResponse r;
  EXPECT_EQ(IcReader(ports.Get(PortRole::kReader)).T2(&r), kErrIcSend);
  EXPECT_TRUE(line.writes().empty());  // nothing reached the device, nothing was read
  EXPECT_EQ(r.Length(0), 0);
}

TEST_F(DeviceFlowTest, SignPadHandshakeAndItsCancel) {
  ScriptedPort pad;
  ScriptedPortOpener opener;
  opener.Add(5, &pad);
  DevicePorts ports(&opener);
  // "27" refused, "10" acknowledged.
  pad.AnswerNextWrite(BuildFrame(ascii::kNak, ""));
  pad.AnswerNextWrite(BuildFrame(ascii::kAck, ""));
  EXPECT_EQ(ports.OpenSignPad(5, 38400, 1), 1);
  ASSERT_EQ(pad.writes().size(), 2u);
  EXPECT_EQ(pad.writes()[1], BuildFrame(0xA0, "10"));
  ports.Close(PortRole::kSignPad);

  // A silent pad with long waits: the stop command ends the handshake, its retry and the
  // pauses between them at once instead of after seconds.
  context_.devices.handshake_retry_ms = 5000;
  context_.devices.handshake_settle_ms = 5000;
  ScopedModuleContextOverride slow(context_);
  auto start = std::chrono::steady_clock::now();
  std::thread stopper([&] {
    while (!ports.IsOpen(PortRole::kSignPad)) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ports.Cancel(PortRole::kSignPad);
  });
  EXPECT_EQ(ports.OpenSignPad(5, 38400, 5), -1);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_FALSE(ports.IsOpen(PortRole::kSignPad));
}

}  // namespace
}  // namespace cardelm
