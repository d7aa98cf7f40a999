// The cash IC handler against the real security module (libcardelm.so), the simulated readers
// and sign pad on pseudo-terminals and the simulated VAN host on loopback TCP.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/ini/ini_file.h"
#include "sim/devices/device_sim.h"
#include "sim/van/van_host_sim.h"
#include "terminal/service/cash_ic_handler.h"
#include "terminal/service/pending_approval.h"
#include "terminal/service/reversed_store.h"
#include "tests/support/handler_rig.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/fake_operator_ui.h"

namespace ordovan {
namespace {

namespace err = cash_ic_error;
using testing_support::ReadFile;

std::string Pad(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// A cash IC request message (61 characters).
struct Req {
  std::string code = "H0";
  std::string amount = "000015000";
  std::string approval_number;  // 52..59
  char option = ' ';
  std::string Build() const {
    return code + "1234567890" + amount + "000001364" + "000000000" + Pad("", 13) +
           Pad(approval_number, 8) + option;
  }
};

bool PlainText(const std::string& frame) {
  return std::none_of(frame.begin(), frame.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

class CashIcHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig_.Start(12, "", "IC_ERR_AUTO=1\n"));
    sim_.pad().SetPin("1234");
  }
  void TearDown() override {
    // Neither the card number nor the PIN reaches a log or the store in the clear.
    for (const char* secret : {"9410000000000001", "9410000000000002"}) {
      EXPECT_EQ(ActivityText().find(secret), std::string::npos) << secret;
      EXPECT_EQ(ReadFile(home_.File("reversed")).find(secret), std::string::npos) << secret;
    }
    rig_.Stop();
  }

  ParsedRequest Request(const Req& req) { return rig_.Request(req.Build()); }

  using Outcome = testing_support::HandlerRig::Outcome;
  // Runs the handler; `card` acts once the reader waits for a cash card (S7).
  Outcome Run(const ParsedRequest& request, std::function<void()> card = nullptr) {
    return rig_.Run([&](std::string* out) { return handler_.Handle(request, out); },
                    std::move(card), "S7");
  }
  Outcome Run(const Req& req, std::function<void()> card = nullptr) {
    return Run(Request(req), std::move(card));
  }
  std::function<void()> Insert(const char* id) {
    return [this, id] { sim_.reader(1).Insert(*sim::FindTestCard(id)); };
  }
  std::string ActivityText() { return rig_.ActivityText(); }

  FakeOperatorUi ui_;
  testing_support::HandlerRig rig_{ui_};
  testing_support::TempHome& home_ = rig_.home;
  sim::VanHostSim& host_ = rig_.host;
  sim::DeviceSim& sim_ = rig_.sim;
  PendingApproval& pending_ = rig_.pending;
  ReversedStore& reversed_ = rig_.reversed;
  CashIcHandler handler_{rig_.seams};
};

TEST_F(CashIcHandlerTest, PurchaseWithTheAccountPasswordThenItsCancel) {
  Outcome o = Run(Req{}, Insert("cash-one"));
  ASSERT_EQ(o.rc, 199) << o.response;
  EXPECT_EQ(o.response.substr(0, 2), "HA");
  EXPECT_EQ(o.response.substr(2, 10), "1234567890");
  EXPECT_EQ(o.response[12], 'O');
  EXPECT_TRUE(PlainText(o.response));
  // The one account's password was asked on the pad.
  EXPECT_EQ(sim_.pad().last_entry().command, 0xA4);

  // The module's pre-inquiry first, then the purchase.
  auto ledger = host_.Ledger();
  ASSERT_EQ(ledger.size(), 2u);
  EXPECT_EQ(ledger[0].code, "I5");
  EXPECT_EQ(ledger[1].code, "I1");
  EXPECT_EQ(ledger[1].amount, 15000);
  EXPECT_TRUE(ledger[1].approved);
  EXPECT_EQ(o.response.substr(60, 13), "00000" + ledger[1].approval_number);
  const std::string sent = pending_.request();
  EXPECT_EQ(sent.substr(5, 2), "I1");
  EXPECT_EQ(sent.substr(213, 2), "00");  // no option
  EXPECT_EQ(sent.substr(242, 2), "C2");  // the host field from the pre-inquiry

  ReversedEntry kept = reversed_.Load();
  EXPECT_EQ(kept.tran_key, ReversedTranKey("1234567890", 15000, o.response.substr(60, 13),
                                           o.response.substr(50, 6)));
  EXPECT_EQ(kept.request, sent);
  EXPECT_EQ(kept.answer, pending_.answer());
  EXPECT_TRUE(kept.auth_info.empty());
  std::string log = ActivityText();
  for (const char* line : {"Call KaloIcCashReaderCardInfo", "Result KaloIcCashReaderCardInfo",
                           "Call KaloIcPos", "Result KaloIcPos"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  sim_.reader(1).Remove();

  Req cancel;
  cancel.code = "H1";
  cancel.approval_number = ledger[1].approval_number;
  Outcome c = Run(cancel, Insert("cash-one"));
  ASSERT_EQ(c.rc, 199) << c.response;
  EXPECT_EQ(c.response.substr(0, 2), "HB");
  EXPECT_EQ(c.response[12], 'O');
  EXPECT_TRUE(host_.OpenApprovals().empty());
}

TEST_F(CashIcHandlerTest, InquiriesAndTheOptionEachWithTheirFrame) {
  struct Case {
    const char* code;
    char option;
    const char* card;
    const char* frame;
    const char* van;
  };
  const Case cases[] = {
      {"H2", ' ', "cash-one", "HC", "I5"},
      {"H3", ' ', "cash-one", "HD", "I7"},
      {"H4", ' ', "cash-one", "HE", "I9"},
      {"H0", 'Y', "cash-one", "HA", "I1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    host_.ResetLedger();
    Req req;
    req.code = c.code;
    req.option = c.option;
    const size_t trace = sim_.trace().size();
    Outcome o = Run(req, Insert(c.card));
    ASSERT_EQ(o.rc, 199) << o.response;
    EXPECT_EQ(o.response.substr(0, 2), c.frame);
    EXPECT_EQ(o.response[12], 'O');
    EXPECT_TRUE(PlainText(o.response));
    auto ledger = host_.Ledger();
    ASSERT_FALSE(ledger.empty());
    EXPECT_EQ(ledger.back().code, c.van);
    if (c.option == 'Y') {
      EXPECT_EQ(pending_.request().substr(213, 2), "01");
      // The option reads without asking the customer anything.
      const auto entries = sim_.trace().Entries();
      EXPECT_TRUE(std::none_of(entries.begin() + static_cast<long>(trace), entries.end(),
                               [](const sim::TraceEntry& e) { return e.device == "pad"; }));
    }
    sim_.reader(1).Remove();
  }
}

TEST_F(CashIcHandlerTest, FailuresLeaveNothingToCancel) {
  struct Case {
    const char* name;
    std::string message;
    std::function<void()> setup;
    std::function<void()> card;
    int rc;
  };
  Req h5;
  h5.code = "H5";
  Req negative;
  negative.amount = "-00000100";
  const Case cases[] = {
      {"too short", "H01234567890000", nullptr, nullptr, err::kRefused},
      {"no such code", h5.Build(), nullptr, nullptr, err::kRefused},
      {"negative amount", negative.Build(), nullptr, nullptr, kErrNegativeAmount},
      // The card's answer goes out as it is inserted; the next final answer is the S9's.
      {"wrong account password", Req{}.Build(), nullptr,
       [this] {
         sim_.reader(1).Insert(*sim::FindTestCard("cash-one"));
         sim_.reader(1).SetNextResult("X7");
       },
       err::kReaderRead},
      {"the customer gives up at the password", Req{}.Build(),
       [this] { sim_.pad().SetNextEntryEnd(sim::EntryEnd::kRefuseEsc); }, Insert("cash-one"),
       err::kReaderRead},
      {"host does not answer the purchase", Req{}.Build(),
       [this] {
         host_.InjectFaultSequence({sim::VanFault::kNone, sim::VanFault::kNoAnswer});
       },
       Insert("cash-one"), err::kApprovalFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.setup) c.setup();
    ParsedRequest p = Request(Req{});
    p.message = c.message;
    Outcome o = Run(p, c.card);
    EXPECT_EQ(o.rc, c.rc) << o.response;
    EXPECT_TRUE(o.response.empty());
    EXPECT_TRUE(reversed_.Load().tran_key.empty());
    host_.ClearFaults();
    sim_.reader(1).Remove();
  }
  EXPECT_TRUE(host_.OpenApprovals().empty());

  // The reader and pad are free again: the next purchase goes through.
  Outcome o = Run(Req{}, Insert("cash-one"));
  EXPECT_EQ(o.rc, 199) << o.response;
}

TEST_F(CashIcHandlerTest, DeclinedShortAndUnconfirmedAnswers) {
  // Declined: the frame with "X", no approval number; the store keeps the answer.
  host_.DeclineAmountOver(10000);
  Outcome o = Run(Req{}, Insert("cash-one"));
  ASSERT_EQ(o.rc, 199) << o.response;
  EXPECT_EQ(o.response[12], 'X');
  EXPECT_EQ(o.response.substr(60, 13), std::string(13, ' '));
  EXPECT_EQ(reversed_.Load().answer, pending_.answer());
  host_.ApproveAll();
  sim_.reader(1).Remove();

  // An answer cut short of the approval number: spaces where it ends, no envelope byte.
  host_.ShapeNextAnswers({{}, {70, false}});
  o = Run(Req{}, Insert("cash-one"));
  ASSERT_EQ(o.rc, 199) << o.response;
  EXPECT_TRUE(PlainText(o.response));
  EXPECT_EQ(o.response.substr(60, 13), std::string(13, ' '));
  EXPECT_EQ(o.response.substr(73, 46), std::string(46, ' '));
  sim_.reader(1).Remove();

  // The purchase's closing EOT and the module's own cancel both lost: kept awaiting the
  // confirmation that never comes, so the next start takes it back.
  host_.ResetLedger();
  host_.InjectFaultSequence(
      {sim::VanFault::kNone, sim::VanFault::kNoEot, sim::VanFault::kNoAnswer});
  o = Run(Req{}, Insert("cash-one"));
  EXPECT_EQ(o.rc, err::kApprovalFailed);
  ASSERT_EQ(host_.OpenApprovals().size(), 1u);
  EXPECT_EQ(reversed_.LoadDelivery(), Delivery::kAwaiting);
  EXPECT_EQ(reversed_.Load().tran_key.substr(19, 13),
            "00000" + host_.OpenApprovals()[0].approval_number);
}

}  // namespace
}  // namespace ordovan
