// The point and membership handler against the real security module (libcardelm.so), the
// simulated readers and sign pad on pseudo-terminals and the simulated VAN host on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/ini/ini_file.h"
#include "platform/text.h"
#include "sim/devices/device_sim.h"
#include "sim/van/van_host_sim.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/device_access.h"
#include "terminal/service/dispatcher.h"
#include "terminal/service/pending_approval.h"
#include "terminal/service/point_handler.h"
#include "terminal/service/response_frames.h"
#include "terminal/service/reversed_store.h"
#include "tests/support/handler_rig.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/fake_operator_ui.h"

namespace ordovan {
namespace {

namespace err = point_error;
using testing_support::ReadFile;

std::string Pad(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// A point request message as the POS program lays it out (678 characters).
struct Req {
  std::string code = "Y0";
  std::string service = "OCB";
  std::string amount = "000005000";
  std::string approval_number;
  std::string approval_date;
  std::string tail;  // 392..591
  char source = ' ';
  char password = ' ';
  std::string given;  // 614..677
  std::string Build() const {
    return code + "1234567890" + "00" + service + amount + Pad("", 6) + Pad(approval_number, 12) +
           Pad(approval_date, 6) + Pad("PASSTHROUGH", 342) + Pad(tail, 200) + source + password +
           Pad("", 8) + Pad("", 6) + Pad("", 6) + Pad(given, 64);
  }
};

// The on-screen keypad as the customer uses it: answers queued by the test.
class KeypadUi : public FakeOperatorUi {
 public:
  void Queue(std::string text, bool separator) {
    std::lock_guard<std::mutex> lock(mu_);
    queue_.emplace_back(std::move(text), separator);
  }
  NumberEntryRequest last_request() const {
    std::lock_guard<std::mutex> lock(mu_);
    return last_;
  }
  EntryResult AskNumber(const NumberEntryRequest& request, std::atomic<int>&) override {
    std::lock_guard<std::mutex> lock(mu_);
    last_ = request;
    if (queue_.empty()) return EntryResult();
    auto [text, separator] = queue_.front();
    queue_.pop_front();
    return EntryResult(1, text, separator);
  }

 private:
  mutable std::mutex mu_;
  std::deque<std::pair<std::string, bool>> queue_;
  NumberEntryRequest last_;
};

class PointHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rig_.Start()); }
  void TearDown() override {
    // No card number reaches a log or the store in the clear.
    for (const char* number : {"4012888888881881", "9410123412341234", "6210000000000007"}) {
      EXPECT_EQ(ActivityText().find(number), std::string::npos) << number;
      EXPECT_EQ(ReadFile(home_.File("reversed")).find(number), std::string::npos) << number;
      {
        const std::string text = ModuleLogText();
        const size_t at = text.find(number);
        EXPECT_EQ(at, std::string::npos)
            << number
            << " in: " << (at == text.npos ? "" : text.substr(at > 400 ? at - 400 : 0, 600));
      }
    }
    // Nor the customer's point password.
    EXPECT_EQ(ModuleLogText().find("7395            "), std::string::npos);
    EXPECT_EQ(ActivityText().find("7395"), std::string::npos);
    rig_.Stop();
  }

  ParsedRequest Request(const Req& req, const std::string& sign_port = "13") {
    return rig_.Request(req.Build(), sign_port);
  }

  using Outcome = testing_support::HandlerRig::Outcome;
  // Runs the handler; `card` acts once the reader waits for a card.
  Outcome Run(const ParsedRequest& request, std::function<void()> card = nullptr) {
    return rig_.Run([&](std::string* out) { return handler_.Handle(request, out); },
                    std::move(card));
  }
  Outcome Run(const Req& req, std::function<void()> card = nullptr) {
    return Run(Request(req), std::move(card));
  }

  // The entry character right after "SP02" in the message the host got last.
  char SentEntry() {
    std::string sent = host_.LastRequest();
    size_t sp = sent.find("SP02");
    return sp == std::string::npos || sp + 4 >= sent.size() ? '?' : sent[sp + 4];
  }
  // A stored approval of an earlier request, to see what a request leaves of it.
  void KeepEarlierApproval() {
    ReversedEntry e;
    e.tran_key = ReversedTranKey("1234567890", 100, "EARLIER", "241201");
    e.request = "EARLIER REQUEST";
    e.answer = "EARLIER ANSWER";
    ASSERT_TRUE(reversed_.Save(e));
  }
  std::string ModuleLogText() {
    return testing_support::ReadDailyFiles(home_.path(), "/KaloLog/kalo_LOG.%Y%m%d");
  }
  std::string ActivityText() {
    return testing_support::ReadDailyFiles(home_.path(), "/KaloLog/kalo_vp_LOG.%Y%m%d");
  }

  KeypadUi ui_;
  testing_support::HandlerRig rig_{ui_};
  testing_support::TempHome& home_ = rig_.home;
  sim::VanHostSim& host_ = rig_.host;
  sim::DeviceSim& sim_ = rig_.sim;
  CardelmModule& module_ = rig_.module;
  ActivityLog& log_ = rig_.log;
  DeviceAccess& access_ = rig_.access;
  PendingApproval& pending_ = rig_.pending;
  ReversedStore& reversed_ = rig_.reversed;
  PointHandler handler_{rig_.seams};
};

TEST_F(PointHandlerTest, EarnFromASwipedCardThenItsCancel) {
  Outcome o = Run(Req{}, [this] { sim_.reader(1).Swipe(*sim::FindTestCard("visa-nochip")); });
  ASSERT_EQ(o.rc, 1058) << o.response;
  EXPECT_EQ(o.response.substr(0, 2), "YA");
  EXPECT_EQ(o.response.substr(2, 10), "1234567890");
  EXPECT_EQ(o.response.substr(12, 4), "0000");
  EXPECT_EQ(o.response.substr(16, 2), "02");  // card data the reader secured
  EXPECT_EQ(SentEntry(), 'S');
  EXPECT_EQ(o.response.find('\0'), std::string::npos);

  auto ledger = host_.Ledger();
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0].code, "yk");
  EXPECT_EQ(ledger[0].amount, 5000);
  EXPECT_EQ(o.response.substr(48, 12), "0000" + ledger[0].approval_number);
  // The answer's two texts of their own length, split at its RS and GS.
  EXPECT_EQ(o.response.substr(358, 300), Pad(KO("포인트 안내"), 300));
  EXPECT_EQ(o.response.substr(658, 400), Pad(KO("이용해 주셔서 감사합니다"), 400));

  ReversedEntry kept = reversed_.Load();
  EXPECT_EQ(kept.tran_key, ReversedTranKey("1234567890", 5000, o.response.substr(48, 12),
                                           o.response.substr(38, 6)));
  EXPECT_EQ(kept.request, pending_.request());
  EXPECT_EQ(kept.answer, pending_.answer());
  EXPECT_TRUE(kept.auth_info.empty());
  EXPECT_TRUE(pending_.auth_info().empty());
  std::string log = ActivityText();
  for (const char* line :
       {"SIGN_PORT : 13 | SIGN_BAUDRATE : 38400 | READER_PORT : 11 | READER_BAUDRATE : 115200",
        "Call KaloIcReaderCardInfoSe", "Call KaloIcPos", "Result KaloIcPos"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  sim_.reader(1).Remove();

  Req cancel;
  cancel.code = "Y1";
  cancel.approval_number = o.response.substr(48, 12);
  cancel.approval_date = o.response.substr(38, 6);
  Outcome c = Run(cancel, [this] { sim_.reader(1).Swipe(*sim::FindTestCard("visa-nochip")); });
  ASSERT_EQ(c.rc, 1058) << c.response;
  EXPECT_EQ(c.response.substr(0, 2), "YB");
  EXPECT_EQ(c.response.substr(12, 4), "0000");
  EXPECT_TRUE(host_.OpenApprovals().empty());
}

TEST_F(PointHandlerTest, NumbersKeyedOrScannedOnTheReader) {
  struct Case {
    const char* name;
    std::function<void()> card;
    int rc;
  };
  const Case cases[] = {
      {"keyed", [this] { sim_.reader(1).KeyIn("6210000000000007"); }, 1058},
      {"scanned", [this] { sim_.reader(1).Scan("  6210000000000007  "); }, 1058},
      {"keyed without its mark", [this] { sim_.reader(1).KeyIn("6210000000000007", false); },
       err::kKeyedWithoutMark},
      {"keyed, three digits", [this] { sim_.reader(1).KeyIn("621"); }, err::kShortNumber},
      {"scanned, three characters", [this] { sim_.reader(1).Scan("621"); }, err::kShortNumber},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.ResetLedger();
    Outcome o = Run(Req{}, c.card);
    EXPECT_EQ(o.rc, c.rc) << o.response;
    if (c.rc > 0) {
      EXPECT_EQ(o.response.substr(16, 2), "01");
      EXPECT_EQ(o.response.substr(18, 20), Pad("621000**********", 20));
      EXPECT_EQ(SentEntry(), 'K');
    } else {
      EXPECT_TRUE(host_.Ledger().empty());
      EXPECT_TRUE(reversed_.Load().tran_key.empty());
    }
  }
}

TEST_F(PointHandlerTest, NumbersGivenInTheRequestByService) {
  struct Case {
    const char* service;
    std::string given;
    int rc;
    const char* entry_code;
    char entry;
    size_t digits;  // length of the number the host was told about
  };
  const Case cases[] = {
      {"KKO", "6210000000000007", 1058, "04", 'M', 16},
      {"LPO", "62100000000000071234", 1058, "04", 'M', 20},
      {"SKT", "6210000000000007", err::kNotForService, "", ' ', 0},
      {"QRV", "6210000000000007", 1058, "03", 'B', 16},
      {"QRV", "6210000000000007#", 1058, "04", 'M', 16},
      {"QRV", "6210000000000007*", err::kNotForService, "", ' ', 0},
      {"QRV", "621000000000007", err::kNotForService, "", ' ', 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.service) + " " + c.given);
    host_.ResetLedger();
    Req req;
    req.service = c.service;
    req.source = 'I';
    req.given = c.given;
    Outcome o = Run(req);
    ASSERT_EQ(o.rc, c.rc) << o.response;
    if (c.rc < 0) {
      EXPECT_TRUE(host_.Ledger().empty());
      continue;
    }
    EXPECT_EQ(o.response.substr(16, 2), c.entry_code);
    EXPECT_EQ(SentEntry(), c.entry);
    // The masked number keeps the length of what was secured: the mark is gone.
    std::string masked = o.response.substr(18, 20);
    EXPECT_EQ(masked.find_last_not_of(' ') + 1, c.digits) << masked;
  }
}

TEST_F(PointHandlerTest, NumberEntryOnThePadAndOnTheScreen) {
  // On the pad: a plain number, entry "K".
  sim_.pad().SetNumber("6210000000000007");
  Req req;
  req.source = 'Y';
  Outcome o = Run(req);
  ASSERT_EQ(o.rc, 1058) << o.response;
  EXPECT_EQ(o.response.substr(16, 2), "01");
  EXPECT_EQ(SentEntry(), 'K');
  EXPECT_EQ(sim_.pad().last_entry().command, 0xA3);

  // On the screen: the service's title, and a barcode's marked number ("B", or "M" and the
  // mark dropped for the star point service).
  struct Case {
    const char* service;
    const char* title;
    std::string typed;
    bool separator;
    const char* entry_code;
    size_t digits;
  };
  const Case cases[] = {
      {"OCB", "OK 캐시백", "6210000000000007", false, "01", 16},
      {"OCB", "OK 캐시백", "6210000000000007!", true, "03", 17},
      {"QRV", "별빛포인트", "6210000000000007!", true, "04", 16},
      {"XYZ", "포인트카드", "6210000000000007", false, "01", 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.service) + " " + c.typed);
    ui_.Queue(c.typed, c.separator);
    req.service = c.service;
    o = Run(Request(req, "K"));
    ASSERT_EQ(o.rc, 1058) << o.response;
    EXPECT_EQ(ui_.last_request().title, platform::Ko(c.title));
    EXPECT_EQ(o.response.substr(16, 2), c.entry_code);
    std::string masked = o.response.substr(18, 20);
    EXPECT_EQ(masked.find_last_not_of(' ') + 1, c.digits) << masked;
  }

  // Nothing typed: -18, nothing sent.
  host_.ResetLedger();
  o = Run(Request(req, "K"));
  EXPECT_EQ(o.rc, err::kNothingEntered);
  EXPECT_TRUE(host_.Ledger().empty());
}

TEST_F(PointHandlerTest, StarPointUseAsksTheHostWhetherThePasswordIsNeeded) {
  Req req;
  req.code = "Y2";
  req.service = "QRV";
  req.source = 'I';
  req.password = 'Y';
  req.given = "6210000000000007";
  // The inquiry copies two fields of the tail to its front.
  req.tail = " ABCDEFGHIJ            KLMNOPQRSTUV";
  sim_.pad().SetNumber("7395");

  // The host says yes: two exchanges, the password between them, on the pad.
  host_.SetPointPasswordNeeded(true);
  Outcome o = Run(req);
  ASSERT_EQ(o.rc, 1058) << o.response;
  EXPECT_EQ(o.response.substr(0, 2), "YC");
  auto ledger = host_.Ledger();
  ASSERT_EQ(ledger.size(), 2u);
  EXPECT_EQ(ledger[0].code, "yw");
  EXPECT_EQ(ledger[0].amount, 0);
  EXPECT_EQ(ledger[1].code, "yo");
  EXPECT_EQ(ledger[1].amount, 5000);
  EXPECT_EQ(sim_.pad().last_entry().command, 0xA3);
  const std::string sent = pending_.request();
  EXPECT_NE(sent.find("7395            "), std::string::npos);
  // The inquiry left the pending approval and the store to the approval.
  EXPECT_EQ(reversed_.Load().request, sent);
  EXPECT_EQ(sent.substr(5, 2), "yo");

  // The host says no: no password.
  host_.ResetLedger();
  host_.SetPointPasswordNeeded(false);
  sim_.pad().SetNumber("9999");
  o = Run(req);
  ASSERT_EQ(o.rc, 1058) << o.response;
  ASSERT_EQ(host_.Ledger().size(), 2u);
  EXPECT_EQ(pending_.request().find("9999"), std::string::npos);

  // The inquiry gets no answer: the password is asked all the same.
  host_.ResetLedger();
  host_.InjectFault(sim::VanFault::kNoAnswer, 1);
  o = Run(req);
  ASSERT_EQ(o.rc, 1058) << o.response;
  EXPECT_NE(pending_.request().find("9999            "), std::string::npos);

  // Without a pad the password of a number secured here cannot be asked: -23, only the
  // inquiry went out.
  host_.ResetLedger();
  host_.SetPointPasswordNeeded(true);
  o = Run(Request(req, "0"));
  EXPECT_EQ(o.rc, err::kPassword);
  ASSERT_EQ(host_.Ledger().size(), 1u);
  EXPECT_EQ(host_.Ledger()[0].code, "yw");
  EXPECT_TRUE(reversed_.Load().tran_key.empty());

  // The customer cancels on the pad: -23.
  sim_.pad().SetNextEntryEnd(sim::EntryEnd::kRefuseEsc);
  o = Run(req);
  EXPECT_EQ(o.rc, err::kPassword);

  // Another service with the option asks at once, without an inquiry.
  host_.ResetLedger();
  req.service = "OCB";
  req.source = ' ';
  o = Run(req, [this] { sim_.reader(1).KeyIn("6210000000000007"); });
  ASSERT_EQ(o.rc, 1058) << o.response;
  ASSERT_EQ(host_.Ledger().size(), 1u);
  EXPECT_EQ(host_.Ledger()[0].code, "yo");
}

TEST_F(PointHandlerTest, RefusedRequestsLeaveTheEarlierApprovalAndTheDevicesAlone) {
  struct Case {
    const char* name;
    std::string message;
    int rc;
  };
  Req cancel_without_number;
  cancel_without_number.code = "Y3";
  Req y8;
  y8.code = "Y8";
  Req negative;
  negative.amount = "-00005000";
  const Case cases[] = {
      {"too short", "Y01234567890", err::kRefused},
      {"21 characters", std::string("Y0123456789000OCB0000"), err::kRefused},
      {"no such code", y8.Build(), err::kRefused},
      {"cancel without the approval number", cancel_without_number.Build(), err::kRefused},
      {"negative amount", negative.Build(), kErrNegativeAmount},
  };
  KeepEarlierApproval();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedRequest p = Request(Req{});
    p.message = c.message;
    const size_t trace = sim_.trace().size();
    Outcome o = Run(p);
    EXPECT_EQ(o.rc, c.rc);
    EXPECT_TRUE(o.response.empty());
    EXPECT_EQ(reversed_.Load().tran_key, ReversedTranKey("1234567890", 100, "EARLIER", "241201"));
    EXPECT_EQ(sim_.trace().size(), trace) << "a device was asked";
  }
  EXPECT_TRUE(host_.Ledger().empty());

  // An amount that is not digits counts as 0 in the store; the request goes through and the
  // reader is free for it.
  Req letters;
  letters.amount = "12A456789";
  Outcome o = Run(letters, [this] { sim_.reader(1).KeyIn("6210000000000007"); });
  ASSERT_EQ(o.rc, 1058) << o.response;
  EXPECT_EQ(reversed_.Load().tran_key.substr(10, 9), "000000000");
}

TEST_F(PointHandlerTest, HostAnswersOfEveryShape) {
  Req req;
  req.source = 'I';
  req.service = "KKO";
  req.given = "6210000000000007";

  // Declined: the frame with the host's code, no approval number; the store keeps it.
  host_.DeclineAll(true);
  Outcome o = Run(req);
  ASSERT_EQ(o.rc, 1058) << o.response;
  EXPECT_EQ(o.response.substr(12, 4), "7001");
  EXPECT_EQ(o.response.substr(48, 12), std::string(12, ' '));
  EXPECT_EQ(reversed_.Load().answer, pending_.answer());
  host_.DeclineAll(false);

  // No control character of the answer's envelope gets into a frame field.
  auto plain_text = [](const std::string& frame) {
    return std::none_of(frame.begin(), frame.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  };
  // Without its RS and GS: the text after the RS stays blank, nothing is read past the end.
  host_.ShapeNextAnswers({{0, true}});
  o = Run(req);
  ASSERT_EQ(o.rc, 1058) << o.response;
  EXPECT_EQ(o.response.substr(12, 4), "0000");
  EXPECT_EQ(o.response.substr(658, 400), std::string(400, ' '));
  EXPECT_TRUE(plain_text(o.response));

  // Cut short before its approval status: neither approved nor declined, so no frame and
  // nothing kept.
  host_.ShapeNextAnswers({{36, false}});
  o = Run(req);
  EXPECT_EQ(o.rc, err::kApprovalFailed) << o.response;
  EXPECT_TRUE(reversed_.Load().answer.empty());
  EXPECT_NE(ActivityText().find("Answer too short"), std::string::npos);

  // Cut short of the approval number, of the messages, of the tail: spaces where it ends.
  for (size_t cut : {size_t{40}, size_t{84}, size_t{200}}) {
    SCOPED_TRACE(cut);
    host_.ShapeNextAnswers({{cut, false}});
    o = Run(req);
    ASSERT_EQ(o.rc, 1058) << o.response;
    EXPECT_TRUE(plain_text(o.response));
    EXPECT_EQ(o.response.substr(200), std::string(1058 - 200, ' '));
    if (cut < 84) {
      EXPECT_EQ(o.response.substr(48), std::string(1058 - 48, ' '));
    }
    EXPECT_EQ(reversed_.Load().answer.size(), cut);
  }

  // "yz" answers in the short frame.
  req.code = "Y7";
  o = Run(req);
  ASSERT_EQ(o.rc, 358) << o.response;
  EXPECT_EQ(o.response.substr(0, 2), "YH");
}

TEST_F(PointHandlerTest, ApprovalFailuresWithTheirCodes) {
  Req req;
  req.source = 'I';
  req.service = "KKO";
  req.given = "6210000000000007";

  // No answer: -35 and nothing kept.
  host_.InjectFault(sim::VanFault::kNoAnswer, 1);
  Outcome o = Run(req);
  EXPECT_EQ(o.rc, err::kApprovalFailed);
  EXPECT_TRUE(reversed_.Load().tran_key.empty());

  // The closing EOT lost: the module takes the approval back at once.
  host_.ResetLedger();
  host_.InjectFault(sim::VanFault::kNoEot, 1);
  o = Run(req);
  EXPECT_EQ(o.rc, err::kApprovalFailed);
  EXPECT_TRUE(host_.OpenApprovals().empty());
  EXPECT_TRUE(reversed_.Load().tran_key.empty());

  // And the module's cancel lost too: the approval stands at the host and is kept awaiting
  // the confirmation that never comes, for the next start to take back.
  host_.ResetLedger();
  host_.InjectFaultSequence({sim::VanFault::kNoEot, sim::VanFault::kNoAnswer});
  o = Run(req);
  EXPECT_EQ(o.rc, err::kApprovalFailed);
  ASSERT_EQ(host_.OpenApprovals().size(), 1u);
  EXPECT_EQ(reversed_.LoadDelivery(), Delivery::kAwaiting);
  EXPECT_EQ(reversed_.Load().tran_key.substr(19, 12),
            "0000" + host_.OpenApprovals()[0].approval_number);

  // A card read that fails: -21; a card the reader refuses: -20.
  reversed_.Clear();
  req = Req{};
  sim_.reader(1).SetNextResult("X1");
  o = Run(req, [this] { sim_.reader(1).Swipe(*sim::FindTestCard("visa-nochip")); });
  EXPECT_TRUE(o.rc == err::kReaderAnswer || o.rc == err::kReaderRead) << o.rc;
}

}  // namespace
}  // namespace ordovan
