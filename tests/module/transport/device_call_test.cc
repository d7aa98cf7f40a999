// The frame every device export opens with: what it logs at each step, which flag it holds
// and when it lets go.
#include "module/transport/device_call.h"

#include <string>

#include "gtest/gtest.h"
#include "module/core/module_state.h"
#include "module/transport/busy_flags.h"
#include "module/transport/device_codes.h"
#include "platform/clock.h"
#include "tests/support/temp_home.h"

namespace cardelm {
namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

class DeviceCallTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(home_.Config(), "[CONFIG]\nTYPE=TEST\nLOG=Y\n"); }
  void TearDown() override {
    EXPECT_EQ(SignPadBusyFlag().load(), 0);
    EXPECT_EQ(ReaderBusyFlag().load(), 0);
    EXPECT_EQ(SecondReaderBusyFlag().load(), 0);
  }
  std::string LogText() { return ReadFile(Log().FilePathFor(platform::DefaultClock().Now())); }
  bool Logged(const std::string& line) { return LogText().find(line) != std::string::npos; }

  testing_support::TempHome home_;
};

TEST_F(DeviceCallTest, EachDeviceRefusesWithItsLineAndCode) {
  const struct {
    BusyDevice device;
    std::atomic<int>* flag;
    int code;
    std::string line;
  } kCases[] = {
      {SignPadDevice(), &SignPadBusyFlag(), kErrSignPadBusy,
       "[-162][-162] [SIGNPAD IS RUNNING [1]]"},
      {IcReaderDevice(1), &ReaderBusyFlag(), kErrReaderBusy,
       "[-161][-161] [IC READER IS RUNNING [1]]"},
      {IcReaderDevice(2), &SecondReaderBusyFlag(), kErrReaderBusy,
       "[-161][-161] [IC READER IS RUNNING [1]]"},
      {RfReaderDevice(), &ReaderBusyFlag(), kErrReaderBusy,
       "[-161][-161] [RF READER IS RUNNING [1]]"},
  };
  for (const auto& c : kCases) {
    // Another holder's token, whatever its value, reads as 1.
    c.flag->store(12345);
    {
      DeviceCall call("KaloTest");
      ASSERT_TRUE(call.ok());
      EXPECT_FALSE(call.Hold(c.device));
      EXPECT_EQ(call.result(), c.code);
      EXPECT_EQ(call.token(), 0);
    }
    EXPECT_EQ(c.flag->load(), 12345) << "a refused call leaves the holder's flag alone";
    c.flag->store(0);
    EXPECT_TRUE(Logged(c.line)) << c.line;
  }
  // The cash IC reading logs its refusal without the code.
  BusyDevice quiet = IcReaderDevice(1);
  quiet.logged_code = 0;
  ReaderBusyFlag().store(7);
  {
    DeviceCall call("KaloQuiet");
    EXPECT_FALSE(call.Hold(quiet));
    EXPECT_EQ(call.result(), kErrReaderBusy);
  }
  ReaderBusyFlag().store(0);
  EXPECT_TRUE(Logged("[0   ][0   ] [IC READER IS RUNNING [1]]")) << LogText();
}

TEST_F(DeviceCallTest, HoldsForTheCallAndLetsGoOnEveryPath) {
  {
    DeviceCall call("KaloHold");
    ASSERT_TRUE(call.Hold(SignPadDevice()));
    EXPECT_NE(call.token(), 0);
    EXPECT_EQ(SignPadBusyFlag().load(), call.token());
    // The port check fails after the hold: the flag still goes back.
    EXPECT_FALSE(call.PortSet(0, kErrPortNotSet));
    EXPECT_EQ(call.result(), kErrPortNotSet);
  }
  EXPECT_EQ(SignPadBusyFlag().load(), 0);
  EXPECT_TRUE(Logged("[-101][-101] [KaloHold Fail [Port : 0]]"));

  // A stop clears the flag; the call sees it and may take it again.
  {
    DeviceCall call("KaloRetake");
    ASSERT_TRUE(call.Hold(IcReaderDevice(2)));
    SecondReaderBusyFlag().store(0);
    EXPECT_FALSE(call.held());
    EXPECT_TRUE(call.Retake());
    EXPECT_TRUE(call.held());
  }
  EXPECT_EQ(SecondReaderBusyFlag().load(), 0);

  // A stop then another operation: the old call's end leaves the new holder's flag alone.
  {
    DeviceCall call("KaloOld");
    ASSERT_TRUE(call.Hold(IcReaderDevice(1)));
    ReaderBusyFlag().store(0);
    ASSERT_NE(TakeBusy(ReaderBusyFlag()), 0);
  }
  EXPECT_NE(ReaderBusyFlag().load(), 0);
  ReaderBusyFlag().store(0);

  // Handed to a thread that outlives the call: the flag stays until that thread gives it back.
  int token = 0;
  {
    DeviceCall call("KaloDetach");
    ASSERT_TRUE(call.Hold(IcReaderDevice(1)));
    token = call.Detach();
  }
  EXPECT_EQ(ReaderBusyFlag().load(), token);
  EXPECT_TRUE(ReleaseBusy(ReaderBusyFlag(), token));
}

TEST_F(DeviceCallTest, LogsTheSettingsFailureTheCallAndTheResult) {
  {
    DeviceCall call("KaloLines");
    ASSERT_TRUE(call.ok());
    call.LogCall("KaloLines [com_port : 7]");
    EXPECT_EQ(call.Finish(42, "KaloLines OK"), 42);
  }
  const std::string log = LogText();
  const size_t recv = log.find("[POS Recv    ]");
  const size_t send = log.find("[POS Send    ]");
  ASSERT_NE(recv, std::string::npos) << log;
  ASSERT_NE(send, std::string::npos) << log;
  EXPECT_LT(recv, log.find("KaloLines [com_port : 7]"));
  EXPECT_LT(send, log.find("KaloLines OK"));

  // Settings the module refuses: the generic line, or the call's own name.
  WriteFile(home_.Config(), "[CONFIG]\nTYPE=NEITHER\nLOG=Y\n");
  DeviceCall generic("KaloGeneric");
  EXPECT_FALSE(generic.ok());
  EXPECT_NE(generic.result(), 1);
  DeviceCall named("KaloNamed", DeviceCall::IniLine::kNamed);
  EXPECT_FALSE(named.ok());
  const std::string after = LogText();
  EXPECT_NE(after.find("Error Read IniFile"), std::string::npos) << after;
  EXPECT_NE(after.find("KaloNamed Fail (Ini)"), std::string::npos) << after;
}

}  // namespace
}  // namespace cardelm
