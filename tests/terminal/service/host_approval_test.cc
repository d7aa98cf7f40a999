// The approval step every transaction handler ends with, for every family and every way the
// host's answer can come back: what the POS program gets, what the pending approval and the
// reversed store keep, and that only an approval is ever kept awaiting its cancel.
#include "terminal/service/host_approval.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/text.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/approval_access.h"
#include "terminal/service/background_cancel.h"
#include "terminal/service/network_cancel.h"
#include "terminal/service/pending_approval.h"
#include "terminal/service/response_frames.h"
#include "terminal/service/reversed_store.h"
#include "terminal/service/transaction_codes.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/fake_operator_ui.h"
#include "tests/terminal/service/fake_module.h"
#include "tests/terminal/service/fake_reversal.h"

namespace ordovan {
namespace {

constexpr char kTerminalId[] = "1234567890";
constexpr int kAmount = 1004;
constexpr char kNumber[] = "70001234";
constexpr char kDate[] = "261214";

// One transaction of a family. The answer layout is written out here as the host sends it,
// not taken from the transaction table, so a wrong row shows.
struct Family {
  const char* code;         // the POS request's transaction code
  const char* answer_code;  // the host's answer to its VAN message
  bool approval;            // charges the customer
  int status_at, number_at, date_at;
  std::function<std::string(std::string_view)> frame;
  const char* frame_code;
  size_t frame_length;
};

std::string Credit(bool cancel, std::string_view a) { return CreditFrame(a, cancel, "02", "4111"); }

const std::vector<Family>& Families() {
  static const std::vector<Family> kFamilies = {
      {"S0", "NB", true, 35, 78, 36, [](auto a) { return Credit(false, a); }, "SA", 248},
      {"S1", "ND", false, 35, 78, 36, [](auto a) { return Credit(true, a); }, "SB", 248},
      {"C0", "br", true, 35, 79, 36, [](auto a) { return CashReceiptFrame(a, "01", "0101"); }, "CA",
       188},
      {"C1", "bt", false, 35, 79, 36, [](auto a) { return CashReceiptFrame(a, "01", "0101"); },
       "CB", 188},
      {"Y0", "yl", true, 35, 78, 36, [](auto a) { return PointFrame(a, "02", "9400"); }, "YA",
       1058},
      {"Y1", "yn", false, 35, 78, 36, [](auto a) { return PointFrame(a, "02", "9400"); }, "YB",
       1058},
      {"Y2", "yp", true, 35, 78, 36, [](auto a) { return PointFrame(a, "02", "9400"); }, "YC",
       1058},
      {"Y3", "yr", false, 35, 78, 36, [](auto a) { return PointFrame(a, "02", "9400"); }, "YD",
       1058},
      {"Y4", "yt", true, 35, 78, 36, [](auto a) { return PointFrame(a, "02", "9400"); }, "YE",
       1058},
      {"Y5", "yv", false, 35, 78, 36, [](auto a) { return PointFrame(a, "02", "9400"); }, "YF",
       1058},
      {"Y6", "yx", false, 35, 78, 36, [](auto a) { return PointFrame(a, "02", "9400"); }, "YG",
       1058},
      {"H0", "I2", true, 31, 74, 32, [](auto a) { return CashIcFrame(a); }, "HA", 199},
      {"H1", "I4", false, 31, 74, 32, [](auto a) { return CashIcFrame(a); }, "HB", 199},
      {"H2", "I6", false, 31, 106, 32, [](auto a) { return CashIcFrame(a); }, "HC", 199},
      {"Z0", "i2", true, 31, 76, 34, [](auto a) { return ZeroPayFrame(a); }, "ZA", 290},
      {"Z1", "i4", false, 31, 76, 34, [](auto a) { return ZeroPayFrame(a); }, "ZB", 290},
      {"Z2", "i6", false, 31, 76, 34, [](auto a) { return ZeroPayFrame(a); }, "ZC", 290},
  };
  return kFamilies;
}

// A VAN answer as KaloIcPos returns it: length, STX, code, terminal ID, the status, date and
// approval number where the family keeps them, ETX and CR. `body` cuts it short.
std::string Answer(const Family& f, char status, size_t body = 420) {
  std::string a = std::string("0000\x02") + f.answer_code + kTerminalId;
  a.resize(body, ' ');
  auto put = [&a](int at, std::string_view text) {
    for (size_t i = 0; i < text.size() && at + i < a.size(); ++i) a[at + i] = text[i];
  };
  put(f.status_at, std::string(1, status));
  put(f.date_at, kDate);
  put(f.number_at, kNumber);
  a += "\x03\r";
  char length[8];
  std::snprintf(length, sizeof length, "%04zu", a.size() - 4);
  a.replace(0, 4, length);
  return a;
}

class ScriptedApproval : public ApprovalAccess {
 public:
  int IcPos(const std::string& message, const std::string&, const std::string&, const std::string&,
            const std::string& auth, std::string* out) override {
    sent = message;
    sent_auth = auth;
    *out = answer;
    return result > 0 ? static_cast<int>(answer.size()) : result;
  }
  // As the module does: the host's answer to the keeper before the ACK, when there is one.
  int IcPosKeep(const std::string& message, const std::string& sign, const std::string& chip,
                const std::string& extra, const std::string& auth, const AnswerKeeper& keep,
                std::string* out) override {
    if (keeps && keep && result != -18 && result != -35) {
      keep(answer);
      if (at_ack) at_ack();
    }
    return IcPos(message, sign, chip, extra, auth, out);
  }
  void MessageShow(const std::string&) override { ++shown; }
  void MessageClose() override { ++closed; }

  bool keeps = false;
  std::function<void()> at_ack;  // what the test looks at when the ACK would go out
  int result = 1;
  std::string answer;
  std::string sent, sent_auth;
  int shown = 0, closed = 0;
};

class HostApprovalTest : public ::testing::Test {
 protected:
  // Runs the step for `f` as its handler would, with the store started for the request.
  int Run(const Family& f, int result, const std::string& answer) {
    approval_.result = result;
    approval_.answer = answer;
    message_ = std::string("0300\x02") + f.code + "VAN MESSAGE";
    HostExchange x;
    x.row = FindTransactionCode(f.code);
    x.terminal_id = kTerminalId;
    x.amount = kAmount;
    x.message = &message_;
    x.auth_info = f.code[0] == 'S' ? std::string_view(kAuth) : std::string_view();
    x.frame = f.frame;
    response_.clear();
    auto scope = reversed_.StartRequest();
    return HostApproval(config_, approval_, pending_, reversed_, &log_, background_)
        .Run(x, &response_);
  }
  std::string Key(bool approved) const {
    return ReversedTranKey(kTerminalId, kAmount, approved ? kNumber : "", kDate);
  }

  static constexpr char kAuth[] = "AUTHINFO-OF-READER-1-0123456789";
  testing_support::TempHome home_;
  FakeModule config_;
  ScriptedApproval approval_;
  PendingApproval pending_;
  ReversedStore reversed_{config_, home_.File("reversed")};
  ActivityLog log_{home_.path(), platform::DefaultClock()};
  BackgroundCancel* background_ = nullptr;
  std::string message_, response_;
};

TEST_F(HostApprovalTest, EveryFamilyThroughEveryOutcome) {
  for (const Family& f : Families()) {
    SCOPED_TRACE(f.code);
    const TransactionCode* row = FindTransactionCode(f.code);
    ASSERT_NE(row, nullptr);
    const bool stored = row->stored;

    // Approved: the frame goes out, the pending approval and the store hold the exchange.
    pending_.Clear();
    const std::string approved = Answer(f, 'O');
    EXPECT_EQ(Run(f, 1, approved), static_cast<int>(f.frame_length));
    EXPECT_EQ(response_.substr(0, 2), f.frame_code);
    EXPECT_EQ(approval_.shown, approval_.closed);
    EXPECT_EQ(pending_.request(), message_);
    EXPECT_EQ(pending_.answer(), approved);
    EXPECT_EQ(approval_.sent_auth, f.code[0] == 'S' ? kAuth : "");
    ReversedEntry kept = reversed_.Load();
    if (stored) {
      EXPECT_EQ(kept.tran_key, Key(true));
      EXPECT_EQ(kept.request, message_);
      EXPECT_EQ(kept.answer, approved);
      EXPECT_EQ(kept.auth_info, f.code[0] == 'S' ? kAuth : "");
    } else {
      EXPECT_TRUE(kept.answer.empty());
    }
    EXPECT_NE(reversed_.LoadDelivery(), Delivery::kAwaiting);

    // Declined: the frame goes out; the key names no approval number.
    const std::string declined = Answer(f, 'X');
    EXPECT_EQ(Run(f, 1, declined), static_cast<int>(f.frame_length));
    EXPECT_EQ(response_.substr(0, 2), f.frame_code);
    EXPECT_EQ(pending_.answer(), declined);
    if (stored) {
      EXPECT_EQ(reversed_.Load().tran_key, Key(false));
    }
    EXPECT_NE(reversed_.LoadDelivery(), Delivery::kAwaiting);

    // -18 and any other failure: no frame, nothing kept, the pending answer not replaced.
    pending_.Clear();
    EXPECT_EQ(Run(f, -18, approved), kHostNotOpened);
    EXPECT_EQ(Run(f, -35, approved), kHostApprovalFailed);
    EXPECT_TRUE(response_.empty());
    EXPECT_TRUE(pending_.answer().empty());
    EXPECT_EQ(pending_.request(), message_);
    EXPECT_TRUE(reversed_.Load().answer.empty());

    // -52 (the closing EOT and the module's own cancel lost): an approved approval is kept
    // awaiting its cancel; a cancel or an inquiry never is, nor a declined answer.
    EXPECT_EQ(Run(f, kUnconfirmedAnswer, approved), kHostApprovalFailed);
    EXPECT_TRUE(response_.empty());
    EXPECT_TRUE(pending_.answer().empty());
    if (f.approval) {
      EXPECT_EQ(reversed_.LoadDelivery(), Delivery::kAwaiting);
      kept = reversed_.Load();
      EXPECT_EQ(kept.tran_key, Key(true));
      EXPECT_EQ(kept.answer, approved);
    } else {
      EXPECT_NE(reversed_.LoadDelivery(), Delivery::kAwaiting);
      EXPECT_TRUE(reversed_.Load().answer.empty());
    }
    EXPECT_EQ(Run(f, kUnconfirmedAnswer, declined), kHostApprovalFailed);
    EXPECT_NE(reversed_.LoadDelivery(), Delivery::kAwaiting);
    EXPECT_TRUE(reversed_.Load().answer.empty());

    // An answer that ends before its approval status: neither approved nor declined.
    for (int result : {1, kUnconfirmedAnswer}) {
      EXPECT_EQ(Run(f, result, Answer(f, 'O', f.status_at)), kHostApprovalFailed);
      EXPECT_TRUE(response_.empty());
      EXPECT_TRUE(pending_.answer().empty());
      EXPECT_TRUE(reversed_.Load().answer.empty());
      EXPECT_NE(reversed_.LoadDelivery(), Delivery::kAwaiting);
    }
  }
}

// The POS program's EOT lost after an approval: the server's network cancel takes back
// exactly what the step kept, and the store no longer holds it for a second cancel.
TEST_F(HostApprovalTest, LostEotTakesBackWhatTheStepKept) {
  FakeReversal reversal;
  FakeOperatorUi ui;
  NetworkCancel cancel(config_, approval_, reversal, reversed_, ui, &log_);
  for (const Family& f : Families()) {
    if (!f.approval) continue;
    SCOPED_TRACE(f.code);
    reversed_.BeginLinkRequest();
    const std::string approved = Answer(f, 'O');
    ASSERT_GT(Run(f, 1, approved), 0);
    // Saved during a link request, the entry awaits the POS program's confirmation.
    EXPECT_EQ(reversed_.LoadDelivery(), Delivery::kAwaiting);
    const size_t calls = reversal.calls().size();
    EXPECT_GT(cancel.DoReversalProcess(pending_, response_), 0);
    ASSERT_EQ(reversal.calls().size(), calls + 1);
    EXPECT_EQ(reversal.calls().back().request, message_);
    EXPECT_EQ(reversal.calls().back().earlier_answer, approved);
    EXPECT_EQ(reversal.calls().back().auth_info, f.code[0] == 'S' ? kAuth : "");
    EXPECT_TRUE(reversed_.Load().answer.empty());
    reversed_.EndLinkRequest();
    pending_.Clear();
  }
}

// The host's answer reaches the store before the module acknowledges it: a program killed
// there leaves an approval awaiting its cancel, never a cancel. Afterwards the store holds
// what it held without that step, and what the module took back itself is gone.
TEST_F(HostApprovalTest, ApprovalIsOnDiskBeforeTheHostsEot) {
  approval_.keeps = true;
  for (const Family& f : Families()) {
    SCOPED_TRACE(f.code);
    const std::string approved = Answer(f, 'O');
    Delivery at_ack = Delivery::kNone;
    std::string kept_at_ack;
    approval_.at_ack = [&] {
      at_ack = reversed_.LoadDelivery();
      kept_at_ack = reversed_.Load().answer;
    };
    for (bool link : {true, false}) {
      if (link) reversed_.BeginLinkRequest();
      EXPECT_EQ(Run(f, 1, approved), static_cast<int>(f.frame_length));
      if (f.approval) {
        EXPECT_EQ(at_ack, Delivery::kAwaiting);
        EXPECT_EQ(kept_at_ack, approved);
      } else {
        EXPECT_NE(at_ack, Delivery::kAwaiting);
        EXPECT_TRUE(kept_at_ack.empty());
      }
      // Delivered as before: awaiting the POS program's EOT in a link request, confirmed at
      // the counter.
      if (FindTransactionCode(f.code)->stored) {
        EXPECT_EQ(reversed_.Load().answer, approved);
        EXPECT_EQ(reversed_.LoadDelivery(), link ? Delivery::kAwaiting : Delivery::kConfirmed);
        if (link) {
          EXPECT_TRUE(reversed_.MarkDelivered());
          EXPECT_EQ(reversed_.LoadDelivery(), Delivery::kConfirmed);
        }
      }
      if (link) reversed_.EndLinkRequest();
    }
    // A declined answer is never kept early.
    EXPECT_GT(Run(f, 1, Answer(f, 'X')), 0);
    EXPECT_NE(at_ack, Delivery::kAwaiting);
    // -52 keeps it awaiting; -40 (the module's own cancel went through) leaves nothing.
    EXPECT_EQ(Run(f, kUnconfirmedAnswer, approved), kHostApprovalFailed);
    EXPECT_EQ(reversed_.LoadDelivery() == Delivery::kAwaiting, f.approval);
    EXPECT_EQ(Run(f, kCancelledForLostEot, approved), kHostApprovalFailed);
    EXPECT_TRUE(reversed_.Load().answer.empty());
    EXPECT_NE(reversed_.LoadDelivery(), Delivery::kAwaiting);
  }
}

bool AwaitIdle(const BackgroundCancel& b) {
  for (int i = 0; i < 500 && !b.idle(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return b.idle();
}

// -52 with nobody asking again: the approval kept awaiting is taken back as soon as the
// connection is over, without a next request or start, and the operator hears of it. Every
// family: a cancel the host accepted is never sent back to it.
TEST_F(HostApprovalTest, KeptApprovalIsCancelledInTheBackgroundOnceThePosHasItsAnswer) {
  FakeReversal reversal;
  FakeOperatorUi ui;
  NetworkCancel cancel(config_, approval_, reversal, reversed_, ui, &log_);
  BackgroundCancel background(cancel, reversed_, ui, &log_, {.attempts = 3, .pause_ms = 20});
  background_ = &background;
  for (const Family& f : Families()) {
    SCOPED_TRACE(f.code);
    const size_t calls = reversal.calls().size();
    const size_t messages = ui.messages().size();
    reversed_.BeginLinkRequest();
    const std::string approved = Answer(f, 'O');
    EXPECT_EQ(Run(f, kUnconfirmedAnswer, approved), kHostApprovalFailed);
    // The POS program has not had its answer yet: nothing goes to the host meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(reversal.calls().size(), calls);
    reversed_.EndLinkRequest();
    background.ConnectionOver();
    ASSERT_TRUE(AwaitIdle(background));
    if (!f.approval) {
      EXPECT_EQ(reversal.calls().size(), calls);
      EXPECT_EQ(ui.messages().size(), messages);
      continue;
    }
    ASSERT_EQ(reversal.calls().size(), calls + 1);
    EXPECT_EQ(reversal.calls().back().request, message_);
    EXPECT_EQ(reversal.calls().back().earlier_answer, approved);
    EXPECT_TRUE(reversed_.Load().answer.empty());
    EXPECT_EQ(reversed_.LoadDelivery(), Delivery::kNone);
    ASSERT_EQ(ui.messages().size(), messages + 1);
    EXPECT_NE(ui.messages().back().find(platform::Utf8ToCp949("POS에 전달되지 않은 승인을 취소")),
              std::string::npos);
    // The next request's backstop finds nothing left to cancel.
    { auto scope = reversed_.StartRequest(); }
    EXPECT_EQ(reversal.calls().size(), calls + 1);
  }
  EXPECT_NE(testing_support::ReadFile(log_.FilePathFor(platform::DefaultClock().Now()))
                .find("Unconfirmed Approval Background Cancel"),
            std::string::npos);
}

// A host that never sees the cancel: tried a bounded number of times, then left awaiting for
// the next request (or start), which takes it back.
TEST_F(HostApprovalTest, BackgroundCancelRetriesBoundedThenLeavesItToTheBackstop) {
  FakeReversal reversal;
  reversal.result = kReversalNotExchanged;
  FakeOperatorUi ui;
  NetworkCancel cancel(config_, approval_, reversal, reversed_, ui, &log_);
  reversed_.SetBeforeNewRequest([&] { cancel.RecoverUnconfirmed(false); });
  BackgroundCancel background(cancel, reversed_, ui, &log_, {.attempts = 3, .pause_ms = 10});
  background_ = &background;
  const Family& credit = Families()[0];
  // Outside a link request (a manual transaction) the cancel starts at once.
  EXPECT_EQ(Run(credit, kUnconfirmedAnswer, Answer(credit, 'O')), kHostApprovalFailed);
  ASSERT_TRUE(AwaitIdle(background));
  EXPECT_EQ(reversal.calls().size(), 3u);
  EXPECT_EQ(reversed_.LoadDelivery(), Delivery::kAwaiting);
  // The operator is told once, that the cancel did not get through.
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages()[0], CancelFailedNotice(Answer(credit, 'O')));

  reversal.result = 1;
  { auto scope = reversed_.StartRequest(); }
  EXPECT_EQ(reversal.calls().size(), 4u);
  EXPECT_EQ(reversed_.LoadDelivery(), Delivery::kNone);
  background.Stop();
}

// The table's rows against the roles: approvals are the codes a Q0 can take back, and each
// family's answers are judged where that family keeps its status.
TEST(TransactionCodeAnswers, RolesAndPlaces) {
  for (std::string_view code : {"S0", "C0", "Y0", "Y2", "Y4", "H0", "Z0"}) {
    EXPECT_EQ(FindTransactionCode(code)->role, AnswerRole::kApproval) << code;
  }
  for (std::string_view code : {"S1", "C1", "Y1", "Y3", "Y5", "H1", "Z1"}) {
    EXPECT_EQ(FindTransactionCode(code)->role, AnswerRole::kCancel) << code;
  }
  for (const TransactionCode& t : TransactionCodes()) {
    if (t.role == AnswerRole::kApproval) {
      EXPECT_TRUE(t.reversible && t.stored) << t.code;
    }
  }
  EXPECT_FALSE(FindTransactionCode("S1")->stored);
  // The automatic network cancel's rule: an approval's own status place, 35 for the rest.
  std::string cash_ic(200, ' ');
  cash_ic.replace(5, 2, "I2");
  cash_ic[31] = 'O';
  EXPECT_TRUE(AnswerApproved(cash_ic));
  cash_ic.replace(5, 2, "I4");
  EXPECT_FALSE(AnswerApproved(cash_ic));
  cash_ic[35] = 'O';
  EXPECT_TRUE(AnswerApproved(cash_ic));
}

}  // namespace
}  // namespace ordovan
