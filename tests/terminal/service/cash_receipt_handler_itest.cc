// The cash receipt handler against the real security module (libcardelm.so), the simulated
// readers and sign pad on pseudo-terminals and the simulated VAN host on loopback TCP.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "platform/clock.h"
#include "platform/ini/ini_file.h"
#include "sim/devices/device_sim.h"
#include "sim/van/van_host_sim.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/cash_receipt_handler.h"
#include "terminal/service/device_access.h"
#include "terminal/service/network_cancel.h"
#include "terminal/service/pending_approval.h"
#include "terminal/service/reversal_access.h"
#include "terminal/service/reversed_store.h"
#include "tests/support/handler_rig.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/fake_operator_ui.h"

namespace ordovan {
namespace {

namespace err = cash_receipt_error;
using testing_support::ReadFile;

// Fixes s to exactly width characters. Shorter text is filled with spaces and longer text is cut,
// so Pad("010***1234", 20) is those ten characters plus ten spaces, and a 20-digit identity put in
// an 18-wide field keeps its first 18.
std::string Pad(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// A cash receipt request message as the POS program lays it out (210 characters).
struct Req {
  std::string code = "C0";
  std::string purpose = "00";
  std::string amount = "000010000";
  std::string approval_number;
  std::string approval_date;
  // The character at 127 that the tests vary to choose where the identity comes from. This default
  // takes the identity field; the tests below use 'Y' with the pad, blank with the card reader and
  // 'A' with a race of pad, reader and keypad.
  char source = 'I';
  std::string identity = "01012345678";
  // Fields sit at fixed offsets: purpose at 12, amount at 14, approval number at 41 (12 wide),
  // approval date at 53, source at 127 and identity at 192 (18 wide). That makes
  // 2+10+2+9+9+9+12+6+1+67+1+12+8+6+8+30+18 = 210. The amount is not padded, so an amount of other
  // than nine characters moves every later field.
  std::string Build() const {
    return code + "1234567890" + purpose + amount + "000000909" + "000000000" +
           Pad(approval_number, 12) + Pad(approval_date, 6) + " " + Pad("", 67) + source +
           Pad("", 12) + Pad("", 8) + Pad("", 6) + Pad("", 8) + Pad("", 30) + Pad(identity, 18);
  }
};

// The service operator interface with a customer at the screen's keypad.
class KeypadUi : public FakeOperatorUi {
 public:
  // Copies keypad_ under mu_, so a Type call made at the same time cannot change the string
  // mid-read; the copy is used outside the lock.
  EntryResult AskNumber(const NumberEntryRequest& request, std::atomic<int>& wait) override {
    std::string typed;
    {
      std::lock_guard<std::mutex> lock(mu_);
      typed = keypad_;
    }
    // An empty keypad hands the request to FakeOperatorUi, which is how Type("") takes the
    // screen's keypad out of the race again.
    if (typed.empty()) return FakeOperatorUi::AskNumber(request, wait);
    return EntryResult(1, typed, false);
  }
  // The digits stay set for every later AskNumber until the next Type; a read does not consume
  // them.
  void Type(std::string digits) {
    std::lock_guard<std::mutex> lock(mu_);
    keypad_ = std::move(digits);
  }

 private:
  std::mutex mu_;
  std::string keypad_;
};

class CashReceiptHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rig_.Start(0, "NO_CVM=50000\n")); }
  // Runs after every test, so the clear-text checks cover all of that test's runs, failed ones
  // included; both files are read before rig_.Stop().
  void TearDown() override {
    // No identity or card number reaches the activity log or the store in the clear.
    for (const char* number : {"4111111111111111", "01012345678", "01098765432"}) {
      EXPECT_EQ(ActivityText().find(number), std::string::npos) << number;
      EXPECT_EQ(ReadFile(home_.File("reversed")).find(number), std::string::npos) << number;
    }
    rig_.Stop();
  }

  // Tests pass "0" as sign_port to run without a pad, and "0" or "" as reader_port to run without
  // a reader.
  ParsedRequest Request(const Req& req, const std::string& sign_port = "13",
                        const std::string& reader_port = "11") {
    return rig_.Request(req.Build(), sign_port, reader_port);
  }

  using Outcome = testing_support::HandlerRig::Outcome;
  // Runs the handler; `card` acts once the main reader waits for a card.
  Outcome Run(const ParsedRequest& request, std::function<void()> card = nullptr) {
    return rig_.Run([&](std::string* out) { return handler_.Handle(request, out); },
                    std::move(card));
  }
  Outcome Run(const Req& req, std::function<void()> card = nullptr) {
    return Run(Request(req), std::move(card));
  }
  // Nothing happens when Insert is called. The returned closure puts the named test card into
  // reader 1 only when Run invokes it, once the reader waits.
  std::function<void()> Insert(const char* id) {
    return [this, id] { sim_.reader(1).Insert(*sim::FindTestCard(id)); };
  }

  std::string ActivityText() { return rig_.ActivityText(); }
  // The entry character right after "0" behind "SP02" in the message the host received.
  char EntrySent() {
    std::string sent = host_.LastRequest();
    size_t sp = sent.find("SP02");
    return sp == std::string::npos || sp + 5 >= sent.size() ? '?' : sent[sp + 5];
  }

  // Declared before rig_, which is built with a reference to it; members are constructed in
  // declaration order.
  KeypadUi ui_;
  testing_support::HandlerRig rig_{ui_, {false, true, ""}};
  // These references bind to members of rig_, so they must stay after it; handler_ is then
  // constructed from rig_.seams after all of them.
  testing_support::TempHome& home_ = rig_.home;
  sim::VanHostSim& host_ = rig_.host;
  sim::DeviceSim& sim_ = rig_.sim;
  CardelmModule& module_ = rig_.module;
  ActivityLog& log_ = rig_.log;
  DeviceAccess& access_ = rig_.access;
  CardelmApproval& approval_ = rig_.approval;
  PendingApproval& pending_ = rig_.pending;
  ReversedStore& reversed_ = rig_.reversed;
  CashReceiptHandler handler_{rig_.seams};
};

TEST_F(CashReceiptHandlerTest, SelfIssuedReceiptNeedsNoInputAndItsCancelTakesItBack) {
  Req req;
  req.purpose = "02";
  req.source = 'Y';  // would ask the pad, but a self-issued receipt asks nobody
  Outcome o = Run(req);
  // The answer is read by offset: 0 the code, 2 the echoed ten-digit id, 12 the status, 16 the
  // entry code, 18 the masked identity (20 wide), 38 the approval date (6) and 48 the approval
  // number (12).
  ASSERT_EQ(o.rc, 188) << o.response;
  EXPECT_EQ(o.response.substr(0, 2), "CA");
  EXPECT_EQ(o.response.substr(2, 10), "1234567890");
  EXPECT_EQ(o.response.substr(12, 4), "0000");
  EXPECT_EQ(o.response.substr(16, 2), "01");
  EXPECT_EQ(o.response.substr(18, 20), Pad("010***1234", 20));
  // The pad's last entry command stays 0 when the pad was asked for no entry during the test.
  EXPECT_EQ(sim_.pad().last_entry().command, 0) << "the pad was asked";
  EXPECT_EQ(EntrySent(), 'K');

  auto ledger = host_.Ledger();
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0].code, "bq");
  EXPECT_TRUE(ledger[0].approved);
  EXPECT_EQ(ledger[0].amount, 10000);
  // The answer puts a '0' in front of the host's approval number, so nine characters at 48 are
  // compared; the cancel below sends those same nine back.
  EXPECT_EQ(o.response.substr(48, 9), "0" + ledger[0].approval_number);

  // The approved issue is kept under a key made of the id, the amount, and the 12-character
  // approval number and the date from the answer. A cash receipt keeps no reader authentication
  // information, while a credit sale keeps 32 characters of it.
  ReversedEntry kept = reversed_.Load();
  EXPECT_EQ(kept.tran_key, ReversedTranKey("1234567890", 10000, o.response.substr(48, 12),
                                           o.response.substr(38, 6)));
  EXPECT_EQ(kept.request, pending_.request());
  EXPECT_EQ(kept.answer, pending_.answer());
  EXPECT_TRUE(kept.auth_info.empty());
  EXPECT_NE(ActivityText().find("Result KaloIcPos"), std::string::npos);

  // The cancel keeps the issue's purpose and source and names the approval by the number and date
  // taken from the answer; an empty OpenApprovals afterwards shows the host took the issue back.
  Req cancel = req;
  cancel.code = "C1";
  cancel.approval_number = o.response.substr(48, 9);
  cancel.approval_date = o.response.substr(38, 6);
  Outcome c = Run(cancel);
  ASSERT_EQ(c.rc, 188) << c.response;
  EXPECT_EQ(c.response.substr(0, 2), "CB");
  EXPECT_EQ(c.response.substr(12, 4), "0000");
  EXPECT_TRUE(host_.OpenApprovals().empty());
}

TEST_F(CashReceiptHandlerTest, IdentityFromTheRequestIsCutByItsKind) {
  struct Case {
    const char* name;
    std::string identity;
    std::string masked;  // what the frame shows: the length tells what was sent
  } cases[] = {
      {"mobile number", "01012345678", "010****5678"},
      {"business number", "1234567890", "12****7890"},
      {"18 digits of the 1588 service, whole", "158800001234567890", "15880000****567890"},
      {"18 other digits, first 13", "987654321098765432", "987654*******"},
  };
  // All cases run one after another on the same rig. The masked text's length shows how many
  // digits went to the host: the last case's 18 digits, which do not begin with 1588, are cut to
  // 13 and shown as six digits and seven stars.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Req req;
    req.identity = c.identity;
    Outcome o = Run(req);
    ASSERT_EQ(o.rc, 188) << o.response;
    EXPECT_EQ(o.response.substr(16, 2), "01");
    EXPECT_EQ(o.response.substr(18, 20), Pad(c.masked, 20));
    EXPECT_EQ(EntrySent(), 'K');
  }
}

TEST_F(CashReceiptHandlerTest, IdentityTypedOnThePadOrItsCancel) {
  sim_.pad().SetNumber("01098765432");
  Req req;
  req.source = 'Y';
  req.purpose = "01";
  Outcome o = Run(req);
  ASSERT_EQ(o.rc, 188) << o.response;
  EXPECT_EQ(o.response.substr(18, 20), Pad("010****5432", 20));
  // With purpose "01", source 'Y' does make the pad take an entry, seen in the pad's last command;
  // the self-issued receipt did not.
  EXPECT_EQ(sim_.pad().last_entry().command, 0xA3);

  // The ledger is emptied so the checks below see only the refused run, which must send nothing
  // and keep nothing in the store.
  host_.ResetLedger();
  sim_.pad().SetNextEntryEnd(sim::EntryEnd::kRefuseEsc);
  o = Run(req);
  EXPECT_EQ(o.rc, err::kNoIdentity);
  EXPECT_TRUE(host_.Ledger().empty());
  EXPECT_TRUE(reversed_.Load().tran_key.empty());
}

TEST_F(CashReceiptHandlerTest, CardOnTheReaderIsSentAsTheReaderSecuredIt) {
  Req req;
  req.source = ' ';
  Outcome o = Run(req, Insert("visa"));
  ASSERT_EQ(o.rc, 188) << o.response;
  EXPECT_EQ(o.response.substr(16, 2), "02");
  // Only the first six digits of the card show at 18, and the full number appears nowhere in the
  // answer.
  EXPECT_EQ(o.response.substr(18, 6), "411111");
  EXPECT_EQ(o.response.find("4111111111111111"), std::string::npos);
  EXPECT_EQ(EntrySent(), 'S');
  // The card is taken out before the next run so the reader is empty when the scan comes.
  sim_.reader(1).Remove();

  // A mobile number shown to the scanner is secured here like a typed one.
  o = Run(req, [this] { sim_.reader(1).Scan("01012345678"); });
  ASSERT_EQ(o.rc, 188) << o.response;
  EXPECT_EQ(o.response.substr(16, 2), "01");
  EXPECT_EQ(o.response.substr(18, 20), Pad("010****5678", 20));
  EXPECT_EQ(EntrySent(), 'K');
}

TEST_F(CashReceiptHandlerTest, NumberRaceTakesWhicheverSourceDeliversFirst) {
  Req req;
  req.source = 'A';
  // The pad: the reader waits for a card meanwhile and is stopped when the pad wins.
  sim_.pad().SetNumber("01098765432");
  // No card action is given, so the reader keeps waiting and the pad's number must win the race.
  Outcome o = Run(Request(req));
  ASSERT_EQ(o.rc, 188) << o.response;
  EXPECT_EQ(o.response.substr(18, 20), Pad("010****5432", 20));
  EXPECT_NE(ActivityText().find("Get GetAllTypeNumber KaloGetMsg2"), std::string::npos);

  // Right after, the reader is free again: a card read of the next receipt is served
  // (no busy flag left over from the stopped race).
  Req card = req;
  card.source = ' ';
  o = Run(card, Insert("visa"));
  ASSERT_EQ(o.rc, 188) << o.response;
  EXPECT_EQ(o.response.substr(16, 2), "02");
  sim_.reader(1).Remove();

  // The card, while the customer is slow on the pad.
  sim_.pad().SetEntryDelay(4000);
  // With the 4000 entry delay set above, the pad cannot answer before the inserted card is read.
  // The delay is set back to 50 afterwards so later runs are not slowed.
  o = Run(Request(req), Insert("visa"));
  ASSERT_EQ(o.rc, 188) << o.response;
  EXPECT_EQ(o.response.substr(16, 2), "02");
  EXPECT_EQ(EntrySent(), 'S');
  sim_.reader(1).Remove();
  sim_.pad().SetEntryDelay(50);

  // The screen's keypad, without a pad.
  ui_.Type("1234567890");
  // Sign port "0" means there is no pad, so the race falls to the screen's keypad, filled by
  // ui_.Type.
  o = Run(Request(req, "0"));
  ASSERT_EQ(o.rc, 188) << o.response;
  EXPECT_EQ(o.response.substr(18, 20), Pad("12****7890", 20));
  EXPECT_NE(ActivityText().find("Get GetAllTypeNumber KeyInNewDlg"), std::string::npos);

  // Three digits on the keypad are not an identity; nothing at all is not either.
  ui_.Type("123");
  EXPECT_EQ(Run(Request(req, "0")).rc, err::kShortNumber);
  ui_.Type("");
  // With the keypad empty and both the sign and reader ports "0", no source delivers anything and
  // the handler reports no card data.
  EXPECT_EQ(Run(Request(req, "0", "0")).rc, err::kNoCardData);
}

TEST_F(CashReceiptHandlerTest, HostDeclineIsAnsweredAndKept) {
  // A declined issue still answers "CA", with the host's status 7001 and a blank approval number.
  // The answer is kept in the store and no approval is left open.
  host_.DeclineAll(true);
  Outcome o = Run(Req{});
  ASSERT_EQ(o.rc, 188) << o.response;
  EXPECT_EQ(o.response.substr(0, 2), "CA");
  EXPECT_EQ(o.response.substr(12, 4), "7001");
  EXPECT_EQ(o.response.substr(48, 12), std::string(12, ' '));
  EXPECT_EQ(reversed_.Load().answer, pending_.answer());
  EXPECT_TRUE(host_.OpenApprovals().empty());
}

TEST_F(CashReceiptHandlerTest, FailuresWithTheirCodesSendNothingAndKeepNothing) {
  struct Case {
    const char* name;
    ParsedRequest request;
    std::function<void()> setup;
    int rc;
    bool host_asked;
  };
  // Builds a default Req, lets change alter it and parses it with the given ports, so each case
  // states only what differs.
  auto with = [this](std::function<void(Req&)> change, const std::string& sign = "13",
                     const std::string& reader = "11") {
    Req r;
    change(r);
    return Request(r, sign, reader);
  };
  ParsedRequest too_short = Request(Req{});
  // Cut to 21 characters, one under the 22 that the case name gives as the minimum.
  too_short.message = too_short.message.substr(0, 21);
  const Case cases[] = {
      {"not C0 or C1", with([](Req& r) { r.code = "C5"; }), nullptr, err::kRequest, false},
      {"shorter than 22", too_short, nullptr, err::kRequest, false},
      {"purpose 03", with([](Req& r) { r.purpose = "03"; }), nullptr, err::kRequest, false},
      {"cancel without the approval it names", with([](Req& r) { r.code = "C1"; }), nullptr,
       err::kRequest, false},
      {"negative amount", with([](Req& r) { r.amount = "-00001000"; }), nullptr, kErrNegativeAmount,
       false},
      {"amount not digits", with([](Req& r) { r.amount = "0000100AB"; }), nullptr, err::kRequest,
       false},
      {"no identity given", with([](Req& r) { r.identity = ""; }), nullptr, err::kNoIdentity,
       false},
      {"identity of letters", with([](Req& r) { r.identity = "0101234ABCD"; }), nullptr,
       err::kNoIdentity, false},
      {"identity with a control character", with([](Req& r) {
         // The literal is split after "\x1c" because a hex escape takes every hex digit that
         // follows. "\x1c5678" would be read as one escape, not as the control character followed
         // by four digits.
         r.identity =
             "0101234\x1c"
             "5678";
       }),
       nullptr, err::kNoIdentity, false},
      {"card read without a reader", with([](Req& r) { r.source = ' '; }, "13", ""),
       [this] { platform::WriteProfileString(home_.Config(), "CONFIG", "READER_PORT", ""); },
       err::kReaderRead, false},
      {"number not secured without a reader", with([](Req&) {}, "13", ""),
       [this] { platform::WriteProfileString(home_.Config(), "CONFIG", "READER_PORT", ""); },
       err::kSecuring, false},
      {"host answer ends before its status", with([](Req&) {}),
       [this] {
         sim_.WriteConfig(home_.Config(), 11, 0, 13, true);
         host_.InjectFault(sim::VanFault::kShortAnswer, 1);
       },
       err::kApprovalFailed, true},
      {"host does not answer", with([](Req&) {}),
       [this] { host_.InjectFault(sim::VanFault::kNoAnswer, 1); }, err::kApprovalFailed, true},
  };
  // The ledger is emptied before each case and faults are cleared after it, so one case's record
  // or injected fault cannot be seen by the next. Only the two host-fault cases set host_asked;
  // the others must fail before anything is sent.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.ResetLedger();
    // Cases run in order on one configuration. The READER_PORT that the reader cases empty stays
    // empty for the cases after them, unless a later setup writes the configuration again.
    if (c.setup) c.setup();
    Outcome o = Run(c.request);
    EXPECT_EQ(o.rc, c.rc) << o.response;
    // Each failure must give its code with an empty response, an empty ledger unless host_asked is
    // set, and nothing kept for reversal.
    EXPECT_TRUE(o.response.empty());
    EXPECT_EQ(host_.Ledger().empty(), !c.host_asked);
    EXPECT_TRUE(reversed_.Load().tran_key.empty());
    host_.ClearFaults();
  }
}

TEST_F(CashReceiptHandlerTest, UndeliveredIssueIsCancelledWithTheHost) {
  // The NetworkCancel is built over the rig's own module, approval, store and log, so it acts on
  // the issue this test has just made.
  CardelmReversal reversal(&log_);
  NetworkCancel cancel(module_, approval_, reversal, reversed_, ui_, &log_);
  Outcome o = Run(Req{});
  ASSERT_EQ(o.rc, 188) << o.response;
  ASSERT_EQ(host_.OpenApprovals().size(), 1u);
  // The answer did not reach the POS program: the server loop's cancel takes it back.
  EXPECT_GT(cancel.DoReversalProcess(pending_, o.response), 0);
  // DoReversalProcess is given the pending approval and the undelivered answer. A result above 0,
  // with no approval left open, shows the host reversed the issue.
  EXPECT_TRUE(host_.OpenApprovals().empty());
}

}  // namespace
}  // namespace ordovan
