// PIN and number entry, the customer question, the reader log-on and the stop command
// through the shared library, against the device simulator's sign pad on real
// pseudo-terminals.
#include <time.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "include/cardelm.h"
#include "module/input/pin_block.h"
#include "sim/devices/device_sim.h"
#include "tests/support/temp_home.h"

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

constexpr char kCard[] = "9410123456789012";

static_assert(KALO_ERR_KEYPAD_CANCELLED == -4 && KALO_ERR_KEYPAD_NO_INPUT == -95);

class PinEntryItest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.Start());
    WriteFile(home_.Config(), "[CONFIG]\nTYPE=TEST\nLOG=Y\nSIGN_BAUDRATE=38400\nSIGN_TIMEOUT=30\n");
    ASSERT_TRUE(sim_.WriteConfig(home_.Config(), 11, 12, 13, true));
    sim_.pad().SetEntryDelay(20);
  }
  std::string LogText() const {
    return testing_support::ReadDailyFiles(home_.path() + "/KaloLog/", "kalo_LOG.%Y%m%d");
  }
  // Waits until the pad has been asked for an entry.
  bool WaitForEntry(uint8_t command) {
    for (int i = 0; i < 400; ++i) {
      if (sim_.pad().last_entry().command == command) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  testing_support::TempHome home_;
  sim::DeviceSim sim_;
};

TEST_F(PinEntryItest, PinBlockFromThePadDecodesToThePin) {
  sim_.pad().SetPin("4321");
  char out[17] = {};
  ASSERT_EQ(KaloGetPinEx(kCard, 6, out), 16);
  std::string digits;
  ASSERT_EQ(cardelm::DecodePinBlock(out, kCard, &digits), 4);
  EXPECT_EQ(digits, "4321");
  sim::PadEntryRequest asked = sim_.pad().last_entry();
  EXPECT_EQ(asked.input_text, kCard);
  EXPECT_EQ(asked.key_string, "7D21E06A93C45F1B");
  EXPECT_EQ(asked.min_length, 1);
  EXPECT_EQ(asked.max_length, 6);

  // KaloGetPin asks for up to 16 digits.
  ASSERT_EQ(KaloGetPin(kCard, out), 16);
  EXPECT_EQ(sim_.pad().last_entry().max_length, 16);

  const std::string log = LogText();
  EXPECT_EQ(log.find("123456789012"), std::string::npos);
  EXPECT_EQ(log.find(std::string(out, 16)), std::string::npos);
  EXPECT_EQ(log.find(std::string(out, 6)), std::string::npos);
}

TEST_F(PinEntryItest, NumberEntry) {
  sim_.pad().SetNumber("01098765432");
  char out[17] = {};
  EXPECT_EQ(KaloGetMsg2(1, 20, "PHONE", out), 11);
  EXPECT_STREQ(out, "01098765432");
  sim::PadEntryRequest asked = sim_.pad().last_entry();
  EXPECT_EQ(asked.mode, 1);
  EXPECT_EQ(asked.max_length, 16);
  EXPECT_EQ(asked.lines[0], "PHONE");
  EXPECT_EQ(LogText().find("01098765432"), std::string::npos);

  char short_out[5] = {};
  EXPECT_EQ(KaloGetMsgEx(0, 4, "", short_out), 4);
  EXPECT_STREQ(short_out, "0109");
}

TEST_F(PinEntryItest, PadEndings) {
  struct Case {
    sim::EntryEnd end;
    int code;
  } cases[] = {
      {sim::EntryEnd::kRefuseNak, KALO_ERR_PAD_REFUSED},
      {sim::EntryEnd::kRefuseEsc, KALO_ERR_PAD_REFUSED},
      {sim::EntryEnd::kGiveUp, KALO_ERR_PAD_TIMEOUT},
  };
  for (const Case& c : cases) {
    sim_.pad().SetNextEntryEnd(c.end);
    char out[17] = {};
    EXPECT_EQ(KaloGetPinEx(kCard, 4, out), c.code);
    EXPECT_STREQ(out, "");
  }
  // The pad is free and its port closed after each: the next entry opens it again.
  char out[17] = {};
  EXPECT_EQ(KaloGetPinEx(kCard, 4, out), 16);

  sim_.pad().SetPresent(false);
  EXPECT_EQ(KaloGetPinEx(kCard, 4, out), KALO_ERR_PAD_HANDSHAKE);
}

// The stop command from a second thread while the customer has not typed the PIN: the entry
// ends promptly with the cancel code instead of waiting out its 30 s, and the pad is free
// and its port closed (the next entry opens it and succeeds).
TEST_F(PinEntryItest, StopProcessFromAnotherThreadEndsAWaitingPinEntry) {
  sim_.pad().SetNextEntryEnd(sim::EntryEnd::kSilent);
  auto entry = std::async(std::launch::async, [] {
    char out[17] = {};
    return KaloGetPinEx(kCard, 4, out);
  });
  ASSERT_TRUE(WaitForEntry(0xA4));
  EXPECT_EQ(KaloStopProcess(2), 1);
  ASSERT_EQ(entry.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(entry.get(), KALO_ERR_PAD_CANCELLED);

  char out[17] = {};
  EXPECT_EQ(KaloGetPinEx(kCard, 4, out), 16);
  EXPECT_NE(LogText().find("KaloStopProcess [type : 2]"), std::string::npos);
}

TEST_F(PinEntryItest, StopWithNothingRunning) {
  EXPECT_EQ(KaloStopProcess(2), 1);
  EXPECT_EQ(KaloStopProcess(0), 1);
  EXPECT_EQ(KaloStopProcess(5), 0);
}

TEST_F(PinEntryItest, CustomerQuestion) {
  sim_.pad().SetQuestionButton(3);
  EXPECT_EQ(KaloCustomerQuestion(3, 1, "Receipt?", "", "Print", "SMS", "None", "", 150, 1, "X"), 3);
  const std::string text = sim_.pad().last_control_text();
  EXPECT_EQ(text.substr(0, 4),
            "3\x1c"
            "1\x1c");
  EXPECT_NE(text.find("\x1c"
                      "99\x1c"
                      "1\x1c"
                      "X"),
            std::string::npos);

  // No buttons: the pad shows the text and nobody is waited for.
  EXPECT_EQ(KaloCustomerQuestion(0, 1, "Thanks", "", "", "", "", "", 5, 0, ""), 0);
  EXPECT_EQ(sim_.pad().last_control_text()[0], '0');
}

TEST_F(PinEntryItest, DongleLogonOnThePadAndOnAReader) {
  char record[97] = {};
  ASSERT_EQ(KaloDongleLogon("01", "1234567890", "TERM000001", "", record), 96);
  EXPECT_EQ(std::strlen(record), 96u);
  EXPECT_EQ(std::string(record, 2), "00");
  EXPECT_EQ(std::string(record + 2, 20), "KSIMDONGLE2026000001");
  EXPECT_EQ(std::string(record + 38, 10), "TERM000001");

  std::memset(record, 0, sizeof record);
  ASSERT_EQ(KaloDongleLogonIcIdx(1, "01", "1234567890", "TERM000002", "", record), 96);
  EXPECT_EQ(std::string(record + 38, 10), "TERM000002");
}

// Without a screen adapter the keypad is refused as a cancel; a PIN without input text is
// refused before any keypad is asked for.
TEST_F(PinEntryItest, KioskFormsWithoutAScreen) {
  char out[17] = {};
  EXPECT_EQ(KaloGetKioskPinEx("", 4, out), KALO_ERR_KEYPAD_NO_INPUT);
  EXPECT_EQ(KaloGetKioskPin(kCard, out), KALO_ERR_KEYPAD_CANCELLED);
  EXPECT_EQ(KaloGetKioskMsgExNew("T", "M", 4, out), KALO_ERR_KEYPAD_CANCELLED);
  EXPECT_STREQ(out, "");
  const std::string log = LogText();
  EXPECT_NE(log.find("KaloGetKioskPinExTitle [timeout : 60, input_pin_block : 941012**********, "
                     "maxLen : 16]"),
            std::string::npos);
  EXPECT_NE(log.find("Error (Proc_GetKiosk_Msg_Ex_New)"), std::string::npos);
}

}  // namespace
