// The zero-pay handler's judgement of scans the simulators do not give, with the module's
// exports scripted and the configuration in memory.
#include "terminal/service/zero_pay_handler.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/approval_access.h"
#include "terminal/service/device_access.h"
#include "terminal/service/pending_approval.h"
#include "terminal/service/reversed_store.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/fake_operator_ui.h"
#include "tests/terminal/service/fake_module.h"
#include "tests/terminal/service/scripted_devices.h"

namespace ordovan {
namespace {

namespace err = zero_pay_error;

// Pad copies its argument and resizes it, so a short value is filled with spaces and a long one is
// cut.
std::string Pad(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// FixedApproval keeps the last message passed to IcPos and always returns the same 300-character
// answer.
class FixedApproval : public ApprovalAccess {
 public:
  std::string message;
  int IcPos(const std::string& m, const std::string&, const std::string&, const std::string&,
            const std::string&, std::string* out) override {
    message = m;
    *out = Pad(Pad("0300\x02i21234567890", 31) + "O00", 298) + "\x03\r";
    return static_cast<int>(out->size());
  }
  void MessageShow(const std::string&) override {}
  void MessageClose() override {}
};

TEST(ZeroPayCodeKind, QrBarcodeOrNeither) {
  EXPECT_EQ(ZeroPayCodeKind("1-2-3-4-" + std::string(16, '5')), 'Q');
  EXPECT_EQ(ZeroPayCodeKind(std::string(24, '8')), 'B');
  EXPECT_EQ(ZeroPayCodeKind(std::string(23, '8')), 0);
  EXPECT_EQ(ZeroPayCodeKind("1-2-3" + std::string(19, '4')), 0);
  // Both strings are 24 characters with a dash, but only the one with its dash second counts as
  // 'Q'.
  EXPECT_EQ(ZeroPayCodeKind("12-3-4-5" + std::string(16, '6')), 'B');  // only the second counts
}

TEST(ZeroPayHandlerUnitTest, ScanAnswersJudged) {
  testing_support::TempHome home;
  FakeModule config;
  // These flags match the request's reader port and baud rate below.
  config.flags["CONFIG/READER_PORT"] = "11";
  config.flags["CONFIG/READER_BAUDRATE"] = "115200";
  ScriptedDevices devices;
  FixedApproval approval;
  FakeOperatorUi ui;
  EntryWaits waits;
  DeviceAccess access(config, devices, nullptr, &ui, waits, home.File("saved"));
  access.reader_store().SetPassed(ReaderKind::kMain, true);
  PendingApproval pending;
  ReversedStore reversed(config, home.File("reversed"));
  ZeroPayHandler handler(
      HandlerSeams{config, access, approval, pending, reversed, nullptr, platform::DefaultClock()});

  const std::string qr = "1-20261213-0001-KALO-9876543210";
  auto scan = [](const std::string& head, const std::string& text) {
    // 1588 + 1200 = 2788, the read result the cases report. The head starts with the answer code
    // and the scanned text starts at offset 1588.
    return Pad(head, 1588) + Pad(text, 1200);
  };
  struct Case {
    const char* name;
    int read;  // the card read's result
    std::string answer;
    int rc;
  } cases[] = {
      {"QR code", 2788, scan("000A06", qr), 290},
      {"a chip card", 2788, scan("000203", ""), err::kScannedText},
      {"answer not 00", 2788, scan("010A06", qr), err::kScannedText},
      {"three characters", 2788, scan("000A06", "1-2"), err::kScannedText},
      {"nothing scanned", 2788, scan("000A06", ""), err::kScannedText},
      {"read failed", -119, "", err::kReaderRead},
  };
  // This request has the same 289-character layout as the integration test's Req, but kind and
  // text are blank so a scan is needed, and spaces replace the two fields after the amount as well
  // as the approval date and number.
  const std::string request = "Z01234567890000123" + Pad("", 61) + Pad("SHOP", 50) + "000012000" +
                              Pad("", 18) + Pad("", 19) + " " + Pad("", 113);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int read = c.read;
    const std::string answer = c.answer;
    // read and answer are copied into the lambda so it does not depend on the loop variable. A
    // failed read leaves out untouched.
    devices.card_info = [read, answer](std::string* out) {
      if (read > 0) *out = answer;
      return read;
    };
    // Clearing message on every pass lets a failing case prove that IcPos was never reached.
    approval.message.clear();
    ParsedRequest r;
    r.reader_port = "11";
    r.reader_baud = "115200";
    r.message = request;
    std::string response;
    EXPECT_EQ(handler.Handle(r, &response), c.rc);
    if (c.rc > 0) {
      ASSERT_GT(approval.message.size(), 31 + qr.size());
      // The code kind and the scanned text go into the approval message at offset 31, the same
      // place the integration test checks on the host side.
      EXPECT_EQ(approval.message.substr(31, 1 + qr.size()), "Q" + qr);
      EXPECT_EQ(response.substr(0, 2), "ZA");
    } else {
      EXPECT_TRUE(approval.message.empty());
    }
  }
  // Scanned on the readers that passed their integrity check.
  EXPECT_GE(devices.count("KaloIcReaderCardInfoSe2/10"), 1);
}

}  // namespace
}  // namespace ordovan
