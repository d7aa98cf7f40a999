// The zero-pay handler against the real security module (libcardelm.so), the simulated
// readers on pseudo-terminals and the simulated VAN host on loopback TCP.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/clock.h"
#include "sim/devices/device_sim.h"
#include "sim/van/van_host_sim.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/approval_access.h"
#include "terminal/service/device_access.h"
#include "terminal/service/module_access.h"
#include "terminal/service/network_cancel.h"
#include "terminal/service/pending_approval.h"
#include "terminal/service/reversal_access.h"
#include "terminal/service/reversed_store.h"
#include "terminal/service/zero_pay_handler.h"
#include "tests/support/handler_rig.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/fake_operator_ui.h"

namespace ordovan {
namespace {

namespace err = zero_pay_error;

// Pad copies its argument and resizes it, so a short value is filled with spaces and a long one is
// cut. For example, Pad("MERCHANT", 50) gives the eight letters followed by 42 spaces.
std::string Pad(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// kQr has a dash as its second character, while kBarcode is 24 digits with no dash.
// ZeroPayCodeKind in the unit test separates the two by that second character, and these constants
// expect 'Q' and 'B'.
constexpr char kQr[] = "1-20261213-0001-KALO-9876543210";
constexpr char kBarcode[] = "880123456789012345678901";

// A zero-pay request message (289 characters).
struct Req {
  std::string code = "Z0";
  std::string serial = "000123";
  char kind = 'Q';
  std::string text = kQr;
  std::string amount = "000015000";
  std::string approval_date;    // Z1: the payment being cancelled
  std::string approval_number;  // Z1
  // The layout is code 2, terminal 10, serial 6, kind 1, text 60, merchant 50, amount 9, two
  // 9-digit fields, date 6, number 13, a space and 113 blanks. That adds up to 289, so the serial
  // sits at offset 12, the kind at 18 and the code text at 19.
  std::string Build() const {
    return code + "1234567890" + Pad(serial, 6) + kind + Pad(text, 60) + Pad("MERCHANT", 50) +
           amount + "000000000" + "000000000" + Pad(approval_date, 6) + Pad(approval_number, 13) +
           " " + Pad("", 113);
  }
};

class ZeroPayHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rig_.Start(0, "NO_CVM=50000\n")); }
  void TearDown() override { rig_.Stop(); }

  ParsedRequest Request(const Req& req) { return rig_.Request(req.Build()); }
  using Outcome = testing_support::HandlerRig::Outcome;
  // Runs the handler; `scan` is shown to the main reader once it waits.
  Outcome Run(const ParsedRequest& request, const std::string& scan = "") {
    std::function<void()> show;
    // show stays empty when no scan is given, so the rig puts nothing on reader 1. The lambda
    // captures scan by value, so it still holds the text when the rig calls it later.
    if (!scan.empty()) show = [this, scan] { sim_.reader(1).Scan(scan); };
    return rig_.Run([&](std::string* out) { return handler_.Handle(request, out); }, show);
  }
  Outcome Run(const Req& req, const std::string& scan = "") { return Run(Request(req), scan); }

  FakeOperatorUi ui_;
  // Declaration order matters here: ui_ must be built before rig_ takes it, and the references
  // below and handler_ read rig_ after it exists.
  testing_support::HandlerRig rig_{ui_, {false, true, ""}};
  testing_support::TempHome& home_ = rig_.home;
  sim::VanHostSim& host_ = rig_.host;
  sim::DeviceSim& sim_ = rig_.sim;
  ActivityLog& log_ = rig_.log;
  CardelmModule& module_ = rig_.module;
  DeviceAccess& access_ = rig_.access;
  CardelmApproval& approval_ = rig_.approval;
  PendingApproval& pending_ = rig_.pending;
  ReversedStore& reversed_ = rig_.reversed;
  ZeroPayHandler handler_{rig_.seams};
};

TEST_F(ZeroPayHandlerTest, PaymentItsCancelAndAnInquiry) {
  Outcome o = Run(Req{});
  ASSERT_EQ(o.rc, 290) << o.response;
  EXPECT_EQ(o.response.substr(0, 2), "ZA");
  EXPECT_EQ(o.response.substr(2, 10), "1234567890");
  // Offset 12 holds the outcome letter, which is 'O' when approved. The declined case in the last
  // test expects 'X' there.
  EXPECT_EQ(o.response.substr(12, 3), "O00");
  auto ledger = host_.Ledger();
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0].code, "i1");
  EXPECT_EQ(ledger[0].amount, 15000);
  // The frame carries the answer from 34 on: the date at 15, the approval number at 57.
  const std::string number = o.response.substr(57, 13);
  const std::string date = o.response.substr(15, 6);
  // The response pads the host's approval number to 13 characters with five leading zeros, so the
  // host's own number has eight characters.
  EXPECT_EQ(number, "00000" + ledger[0].approval_number);
  // The message went out with the request's serial, the code kind and the code.
  std::string sent = host_.LastRequest();
  // These offsets belong to the message sent to the host, not to the 289-character request.
  EXPECT_EQ(sent.substr(25, 6), "000123");
  EXPECT_EQ(sent.substr(31, 1 + std::string(kQr).size()), std::string("Q") + kQr);

  // The store names the approval by its own number and date, as a cancel on request does.
  ReversedEntry kept = reversed_.Load();
  // The key is built from terminal, amount, approval number and date. HandleQ0 in the last test
  // sends those same four values.
  EXPECT_EQ(kept.tran_key, ReversedTranKey("1234567890", 15000, number, date));
  EXPECT_EQ(kept.request, pending_.request());
  EXPECT_EQ(kept.answer, pending_.answer());
  EXPECT_TRUE(kept.auth_info.empty());

  Req cancel;
  cancel.code = "Z1";
  cancel.serial = "000124";
  cancel.approval_date = date;
  cancel.approval_number = number;
  Outcome c = Run(cancel);
  ASSERT_EQ(c.rc, 290) << c.response;
  EXPECT_EQ(c.response.substr(0, 2), "ZB");
  EXPECT_EQ(c.response.substr(12, 1), "O");
  // The cancel found the payment by the date and number taken from the ZA frame, so the host has
  // no open approval left.
  EXPECT_TRUE(host_.OpenApprovals().empty());

  // The inquiry goes without serial and code: nothing is scanned.
  Req inquiry;
  inquiry.code = "Z2";
  // A payment with an empty serial fails with kRequest in the failure test, but the inquiry is
  // accepted without one.
  inquiry.serial = "";
  inquiry.text = "";
  Outcome q = Run(inquiry);
  ASSERT_EQ(q.rc, 290) << q.response;
  EXPECT_EQ(q.response.substr(0, 2), "ZC");
  // The inquiry sent to the host is 200 characters, shorter than a payment message because it
  // carries no serial or code.
  EXPECT_EQ(host_.LastRequest().size(), 200u);
}

TEST_F(ZeroPayHandlerTest, ScannedCodeIsJudgedBeforeItIsSent) {
  struct Case {
    const char* name;
    std::string scan;
    int rc;
    char kind;
  } cases[] = {
      {"QR code", kQr, 290, 'Q'},
      {"barcode", kBarcode, 290, 'B'},
      {"23 characters", std::string(kBarcode).substr(0, 23), err::kScannedText, 0},
      {"a dash second without four in all", "1-2-3" + std::string(20, '4'), err::kScannedText, 0},
      {"longer than its 60-character field", "1-2-3-4-" + std::string(60, '5'), err::kScannedText,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.ResetLedger();
    Req req;
    // A blank kind and an empty text make the handler wait for a scan on the main reader instead
    // of using the request's code.
    req.kind = ' ';
    req.text = "";
    Outcome o = Run(req, c.scan);
    EXPECT_EQ(o.rc, c.rc) << o.response;
    if (c.rc > 0) {
      std::string sent = host_.LastRequest();
      // The 61 characters are the kind letter the handler chose, followed by the scanned text
      // padded to 60.
      EXPECT_EQ(sent.substr(31, 61), std::string(1, c.kind) + Pad(c.scan, 60));
    } else {
      EXPECT_TRUE(host_.Ledger().empty());
      // A rejected scan reaches neither the host nor the reversed store.
      EXPECT_TRUE(reversed_.Load().tran_key.empty());
    }
  }

  Req req;
  req.text = "";
  // No reader passed its integrity check: nothing to scan on.
  access_.reader_store().SetPassed(ReaderKind::kMain, false);
  EXPECT_EQ(Run(req).rc, err::kReaderRead);
}

TEST_F(ZeroPayHandlerTest, FailuresWithTheirCodes) {
  struct Case {
    const char* name;
    std::function<void(Req&)> change;
    std::function<void()> setup;
    int rc;
    // host_asked is true where the host booked the payment even though the handler then failed.
    bool host_asked;
  };
  const Case cases[] = {
      {"Z3", [](Req& r) { r.code = "Z3"; }, nullptr, err::kRequest, false},
      {"payment without serial", [](Req& r) { r.serial = ""; }, nullptr, err::kRequest, false},
      {"cancel without serial",
       [](Req& r) {
         r.code = "Z1";
         r.serial = "";
       },
       nullptr, err::kRequest, false},
      {"amount not digits", [](Req& r) { r.amount = "00001500X"; }, nullptr, err::kRequest, false},
      {"host answer ends before its status", [](Req&) {},
       [this] { host_.InjectFault(sim::VanFault::kShortAnswer, 1); }, err::kApprovalFailed, true},
      {"host does not answer", [](Req&) {},
       [this] { host_.InjectFault(sim::VanFault::kNoAnswer, 1); }, err::kApprovalFailed, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.ResetLedger();
    // The fault is armed before Run so that it hits this case's host exchange.
    if (c.setup) c.setup();
    Req req;
    c.change(req);
    Outcome o = Run(req);
    EXPECT_EQ(o.rc, c.rc) << o.response;
    EXPECT_EQ(host_.Ledger().empty(), !c.host_asked);
    // Even when the host booked the payment, a failed answer leaves no entry in the reversed
    // store.
    EXPECT_TRUE(reversed_.Load().tran_key.empty());
    // Faults are cleared on every pass, so the next case sees a host that answers normally.
    host_.ClearFaults();
  }
  // Shorter than 22 characters.
  ParsedRequest p = Request(Req{});
  // Cutting the message to 21 characters exercises the length check without changing any other
  // field.
  p.message.resize(21);
  EXPECT_EQ(Run(p).rc, err::kRequest);
}

TEST_F(ZeroPayHandlerTest, UndeliveredPaymentIsCancelledWithTheHost) {
  CardelmReversal reversal(&log_);
  // NetworkCancel is built over the same module, approval, store and UI the handler uses, so it
  // sees the payment the handler just made.
  NetworkCancel cancel(module_, approval_, reversal, reversed_, ui_, &log_);
  Outcome o = Run(Req{});
  ASSERT_EQ(o.rc, 290) << o.response;
  ASSERT_EQ(host_.OpenApprovals().size(), 1u);
  // A positive result goes with the host's open approval being removed.
  EXPECT_GT(cancel.DoReversalProcess(pending_, o.response), 0);
  EXPECT_TRUE(host_.OpenApprovals().empty());

  // A cancel on request names the payment by the number and date the ZA frame showed.
  o = Run(Req{});
  ASSERT_EQ(o.rc, 290) << o.response;
  ParsedRequest q0;
  // The Q0 message is code, terminal id, a 9-digit amount, the 13-character approval number and
  // the 6-character date: 40 characters in all.
  q0.message =
      "Q0"
      "1234567890"
      "000015000" +
      o.response.substr(57, 13) + o.response.substr(15, 6);
  std::string answer;
  EXPECT_EQ(cancel.HandleQ0(q0, &answer), 102) << answer;
  EXPECT_TRUE(host_.OpenApprovals().empty());

  // A declined payment leaves nothing to cancel.
  host_.DeclineAll(true);
  o = Run(Req{});
  ASSERT_EQ(o.rc, 290) << o.response;
  EXPECT_EQ(o.response.substr(12, 1), "X");
  // The declined ZA frame ('X' at offset 12) gives -1, and nothing is reversed.
  EXPECT_EQ(cancel.DoReversalProcess(pending_, o.response), -1);
}

}  // namespace
}  // namespace ordovan
