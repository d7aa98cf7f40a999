// The network cancel with the module's cancel scripted: when the automatic cancel sends one
// and what the operator is told, the Q0 request's checks, and the start's cancel of an
// approval the last run left unconfirmed.
#include "terminal/service/network_cancel.h"

#include <algorithm>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/text.h"
#include "terminal/service/dispatcher.h"
#include "terminal/service/opening_handlers.h"
#include "terminal/service/pending_approval.h"
#include "terminal/service/reversed_store.h"
#include "tests/sim/van/van_messages.h"
#include "tests/terminal/fake_operator_ui.h"
#include "tests/terminal/service/fake_module.h"
#include "tests/terminal/service/fake_reversal.h"

namespace ordovan {
namespace {

// Every ReversedStore in these tests sits at this one path in a FakeModule, so whatever the latest
// KeepApproval saved is what the next Load sees.
constexpr char kStorePath[] = "/home/reversed";
constexpr char kAuth[] = "AUTHINFO0123456789ABCDEF01234567";

// A VAN answer: envelope, `code`, the terminal ID, then digits that count their own offset
// (position i holds i % 10), so every field taken from it shows where it was taken.
std::string Answer(const std::string& code, size_t status_at, char status = 'O') {
  std::string a;
  // Position i holds '0' + i % 10, so position 78 holds '8' and Digits(78, 85) gives "89012345".
  for (size_t i = 0; i < 220; ++i) a += static_cast<char>('0' + i % 10);
  // The envelope, the code and the terminal ID overwrite positions 0 to 16. Everything from 17 on
  // keeps its digit, apart from status_at.
  a.replace(0, 5, "0216\x02");
  a.replace(5, 2, code);
  a.replace(7, 10, "1234567890");
  // The status byte is written last. The kinds below use offset 31 or 35 for it.
  a[status_at] = status;
  return a;
}
// Both ends are included: Digits(36, 45) is "6789012345", the ten characters a date field at those
// offsets holds.
std::string Digits(size_t first, size_t last) {
  std::string s;
  for (size_t i = first; i <= last; ++i) s += static_cast<char>('0' + i % 10);
  return s;
}

std::string Utf8(const std::string& cp949) { return platform::Cp949ToUtf8(cp949); }

TEST(CancelFailedNoticeTest, EveryKindWithItsNumberAndDate) {
  // A credit answer as the host writes it, spelt out once.
  std::string credit(200, ' ');
  // With spaces everywhere else, the notice can only come from the code, the status at 35, the
  // date at 36 to 45 and the number at 78 to 85.
  credit.replace(5, 2, "IB");
  credit[35] = 'O';
  credit.replace(36, 10, "2612131530");
  credit.replace(78, 8, "70000001");
  EXPECT_EQ(Utf8(CancelFailedNotice(credit)),
            "신용카드 거래 진행 중 오류가 발생하였습니다.\r\n해당 거래의 취소를 진행해 주시기 "
            "바랍니다.\r\n승인번호 : 70000001\r\n승인일자 : 2612131530");

  struct Case {
    const char* code;
    size_t status_at;
    const char* kind;
    size_t number_first, number_last, date_first, date_last;
  };
  // Ranges are inclusive offsets into Answer's digits. 'br' takes nine number digits from 79, and
  // the point kinds take twelve from 78. The two kinds whose status sits at 31 also move their
  // date and number fields.
  const Case cases[] = {
      {"IB", 35, "신용카드 거래", 78, 85, 36, 45},
      {"NB", 35, "신용카드 거래", 78, 85, 36, 45},
      {"br", 35, "현금영수증 거래", 79, 87, 36, 45},
      {"yl", 35, "포인트 적립 거래", 78, 89, 36, 45},
      {"yp", 35, "포인트 사용 거래", 78, 89, 36, 45},
      {"yt", 35, "포인트 할인 거래", 78, 89, 36, 45},
      {"I2", 31, "현금IC 구매거래", 74, 86, 32, 41},
      {"i2", 31, "제로페이 결제거래", 76, 88, 34, 43},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Answer puts 'O' at the kind's own status offset, so this is the approved case.
    std::string notice = Utf8(CancelFailedNotice(Answer(c.code, c.status_at)));
    EXPECT_EQ(notice, std::string(c.kind) +
                          " 진행 중 오류가 발생하였습니다.\r\n해당 거래의 취소를 진행해 주시기 "
                          "바랍니다.\r\n승인번호 : " +
                          Digits(c.number_first, c.number_last) +
                          "\r\n승인일자 : " + Digits(c.date_first, c.date_last));
    // Approved by another kind's rule is not approved.
    std::string other = Answer(c.code, c.status_at == 35 ? 31 : 35);
    // Answer set 'O' at the other offset, and this 'X' declines at the kind's own offset. The
    // notice must go by the kind's offset alone and stay empty.
    other[c.status_at] = 'X';
    EXPECT_EQ(CancelFailedNotice(other), "");
  }
  // 'ND' is approved at 35 but is none of the kinds in the table, so no notice is built.
  EXPECT_EQ(CancelFailedNotice(Answer("ND", 35)), "") << "no notice for other answers";
  // Seven bytes end before any status offset, so the answer cannot count as approved.
  EXPECT_EQ(CancelFailedNotice("0005\x02IB"), "") << "a short answer is no approval";
}

class NetworkCancelTest : public ::testing::Test {
 protected:
  NetworkCancelTest()
      : store_(module_, kStorePath), cancel_(module_, approval_, reversal_, store_, ui_, nullptr) {
    // Register runs in the body because dispatcher_ is declared after cancel_. It is built only
    // once all member initializers have run.
    cancel_.Register(dispatcher_);
  }

  // What a credit handler keeps after an S0 answer, saved during a link request.
  void KeepApproval(const std::string& answer, const std::string& request,
                    const std::string& auth = kAuth) {
    ReversedEntry e;
    // The key matches kQ0's fields: terminal 1234567890, amount 50000, approval number 70000001
    // and date 261213.
    e.tran_key = ReversedTranKey("1234567890", 50000, "70000001", "261213");
    e.request = request;
    e.answer = answer;
    e.auth_info = auth;
    // Saving inside Begin/EndLinkRequest marks the entry kAwaiting, as ReversedStoreMarkTest
    // shows. A Save outside would mark it kConfirmed.
    store_.BeginLinkRequest();
    // On failure this ASSERT returns only from KeepApproval; the calling test goes on.
    ASSERT_TRUE(store_.Save(e));
    store_.EndLinkRequest();
  }
  int Q0(const std::string& message) {
    ParsedRequest r;
    r.message = message;
    // HandleQ0 is called directly, without the dispatcher's framing. response_ is cleared first so
    // each call's output stands alone.
    response_.clear();
    return cancel_.HandleQ0(r, &response_);
  }
  std::vector<std::string> Notices() const { return ui_.messages(); }

  FakeModule module_;
  FakeApproval approval_;
  FakeReversal reversal_;
  FakeOperatorUi ui_;
  ReversedStore store_;
  NetworkCancel cancel_;
  Dispatcher dispatcher_{module_, nullptr};
  std::string response_;
};

TEST_F(NetworkCancelTest, AutomaticCancelByStatusResultAndKind) {
  struct Case {
    const char* name;
    std::string answer;
    int reversal_result;
    int expected;
    bool notice;
    Delivery store_after;  // kNone: the store was cleared
  };
  const std::string credit = Answer("IB", 35);
  // Per the case names: 1 clears the store, -133 keeps the entry awaiting for the next start, and
  // -132, -131, -129 and -134 settle it. Every case but -134 and the unknown kind 'DN' shows the
  // failed-cancel notice.
  const Case cases[] = {
      {"declined: nothing to cancel", Answer("IB", 35, 'X'), 1, -1, false, Delivery::kAwaiting},
      {"cash IC approved at 31 only", Answer("I2", 31), 1, 1, false, Delivery::kNone},
      {"cash IC declined at 31", Answer("I2", 31, 'X'), 1, -1, false, Delivery::kAwaiting},
      {"cancelled", credit, 1, 1, false, Delivery::kNone},
      {"not exchanged: tried again at start", credit, -133, -133, true, Delivery::kAwaiting},
      {"declined by the host", credit, -132, -132, true, Delivery::kSettled},
      {"failed card cancel", credit, -131, -131, true, Delivery::kSettled},
      {"issuer refused", credit, -129, -129, true, Delivery::kSettled},
      {"not cancellable", credit, -134, -134, false, Delivery::kSettled},
      {"approved, no known kind", Answer("DN", 35), -133, -133, false, Delivery::kAwaiting},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own reversal, approval window, UI and NetworkCancel, so calls and notices
    // count from zero. store_ carries over, but KeepApproval overwrites it first.
    FakeReversal reversal;
    FakeApproval approval;
    FakeOperatorUi ui;
    NetworkCancel cancel(module_, approval, reversal, store_, ui, nullptr);
    reversal.result = c.reversal_result;
    const std::string request = van_test::CreditRequest("NA");
    KeepApproval(c.answer, request);
    PendingApproval pending;
    pending.SetRequest(request);
    pending.SetAnswer(c.answer);
    pending.SetAuthInfo(kAuth);

    EXPECT_EQ(cancel.DoReversalProcess(pending, "SA..."), c.expected);
    std::vector<FakeReversal::Call> calls = reversal.calls();
    // -1 is the declined path: no cancel goes out and the approval window is never shown.
    if (c.expected == -1) {
      EXPECT_TRUE(calls.empty());
      EXPECT_TRUE(approval.steps().empty());
    } else {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].request, request);
      EXPECT_EQ(calls[0].earlier_answer, c.answer);
      EXPECT_EQ(calls[0].auth_info, kAuth);
      // A sent cancel shows the message VanCommMessage builds from the module, then closes the
      // window, in that order.
      EXPECT_EQ(approval.steps(),
                (std::vector<std::string>{"show:" + VanCommMessage(module_), "close"}));
    }
    std::vector<std::string> shown = ui.messages();
    EXPECT_EQ(shown.size(), c.notice ? 1u : 0u);
    if (c.notice && !shown.empty()) {
      EXPECT_EQ(shown[0], CancelFailedNotice(c.answer));
      // A box that goes by itself after half a minute, answering with its close button.
      std::vector<std::string> h = ui.history();
      // The notice box is found in the history by its 30-second timeout. The very next history
      // entry must be its close answer.
      auto box = std::find_if(h.begin(), h.end(), [](const std::string& line) {
        return line.starts_with("message: ") && line.ends_with(" (30 s)");
      });
      ASSERT_NE(box, h.end());
      ASSERT_NE(box + 1, h.end());
      EXPECT_EQ(*(box + 1), "message answered: close");
    }
    EXPECT_EQ(store_.LoadDelivery(), c.store_after);
    // The mark and the kept answer agree: the answer is empty exactly when the mark is kNone.
    EXPECT_EQ(store_.Load().answer.empty(), c.store_after == Delivery::kNone);
  }
}

// The pending cash receipt's cancel succeeds. The store keeps its own credit approval, still
// awaiting.
TEST_F(NetworkCancelTest, AutomaticCancelLeavesAnotherStoredTransactionAlone) {
  const std::string stored = Answer("NB", 35);
  KeepApproval(stored, van_test::CreditRequest("NA"));
  PendingApproval pending;
  pending.SetRequest(van_test::CashRequest());
  pending.SetAnswer(Answer("br", 35));
  EXPECT_EQ(cancel_.DoReversalProcess(pending, ""), 1);
  EXPECT_EQ(store_.Load().answer, stored);
  EXPECT_EQ(store_.LoadDelivery(), Delivery::kAwaiting);
}

// The S0 approval the store keeps, and a Q0 naming it.
const std::string kNaRequest = van_test::CreditRequest("NA");
// Offsets: 0-1 the code, 2-11 the terminal ID, 12-20 the amount, 21-33 the approval number padded
// with spaces, 34-39 the date. They match KeepApproval's key.
const std::string kQ0 = std::string("Q0") + "1234567890" + "000050000" + "70000001     " + "261213";

TEST_F(NetworkCancelTest, Q0CancelsTheNamedApprovalOnce) {
  KeepApproval(Answer("NB", 35), kNaRequest);
  reversal_.cancel_answer = Answer("ND", 35);
  ParsedRequest r;
  r.message = kQ0;
  // Through the dispatcher, the framed Q0 reaches HandleQ0 and returns the 102-byte QA response.
  EXPECT_EQ(dispatcher_.Dispatch("\x02\x1c\x1c\x1c\x1c" + kQ0 + "\x03", &r, &response_), 102);
  EXPECT_EQ(response_.substr(0, 16), "QA12345678900000");
  ASSERT_EQ(reversal_.calls().size(), 1u);
  EXPECT_EQ(reversal_.calls()[0].request, kNaRequest);
  EXPECT_EQ(reversal_.calls()[0].earlier_answer, Answer("NB", 35));
  EXPECT_EQ(reversal_.calls()[0].auth_info, kAuth);
  EXPECT_EQ(approval_.steps().size(), 2u);
  // A successful Q0 cancel empties the store.
  EXPECT_EQ(store_.Load().request, "");
  EXPECT_EQ(store_.LoadDelivery(), Delivery::kNone);

  // The same Q0 again finds nothing stored and sends no second cancel.
  EXPECT_EQ(Q0(kQ0), kErrCancelNothingStored);
  EXPECT_EQ(reversal_.calls().size(), 1u);
}

TEST_F(NetworkCancelTest, Q0RefusalsLeaveTheStoreAsItWas) {
  const std::string cash_ic = van_test::WithLength(std::string("\x02I11234567890VI_KALO 123456") +
                                                   std::string(40, '1') + "\x03\r");
  struct Case {
    const char* name;
    std::string stored_request, stored_answer, message;
    int reversal_result;
    int expected;
  };
  // Each edit changes one character: offset 16 is inside the amount, 11 is the terminal ID's last
  // digit, 28 turns 70000001 into 70000002, and 39 turns 261213 into 261214.
  const Case cases[] = {
      {"amount one digit off", kNaRequest, Answer("NB", 35), std::string(kQ0).replace(16, 1, "1"),
       1, kErrCancelMismatch},
      {"other terminal", kNaRequest, Answer("NB", 35), std::string(kQ0).replace(11, 1, "1"), 1,
       kErrCancelMismatch},
      {"other approval number", kNaRequest, Answer("NB", 35), std::string(kQ0).replace(28, 1, "2"),
       1, kErrCancelMismatch},
      {"other date", kNaRequest, Answer("NB", 35), std::string(kQ0).replace(39, 1, "4"), 1,
       kErrCancelMismatch},
      {"a kind without cancel", van_test::CreditRequest("NC"), Answer("ND", 35), kQ0, 1,
       kErrCancelWrongKind},
      {"secured and declined", kNaRequest, Answer("NB", 35, 'X'), kQ0, 1, kErrCancelNotApproved},
      {"plain and declined at 31", cash_ic, Answer("I2", 31, 'X'), kQ0, 1, kErrCancelNotApproved},
      {"host refused the cancel", kNaRequest, Answer("NB", 35), kQ0, -132, kErrCancelRefused},
      {"cancel not exchanged", kNaRequest, Answer("NB", 35), kQ0, -133, kErrCancelRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeepApproval(c.stored_answer, c.stored_request);
    reversal_.result = c.reversal_result;
    const size_t calls_before = reversal_.calls().size();
    EXPECT_EQ(Q0(c.message), c.expected);
    // Only refused cancels reach the reversal, and both -132 and -133 come back as
    // kErrCancelRefused. Every other refusal makes no call.
    const bool sent = c.expected == kErrCancelRefused;
    EXPECT_EQ(reversal_.calls().size(), calls_before + (sent ? 1 : 0));
    ReversedEntry after = store_.Load();
    EXPECT_EQ(after.request, c.stored_request);
    EXPECT_EQ(after.answer, c.stored_answer);
    EXPECT_EQ(after.tran_key, ReversedTranKey("1234567890", 50000, "70000001", "261213"));
    // Whatever the refusal, the entry and its kAwaiting mark are left for a later attempt.
    EXPECT_EQ(store_.LoadDelivery(), Delivery::kAwaiting);
  }
  store_.Clear();
  // With the store cleared, the same Q0 is answered kErrCancelNothingStored.
  EXPECT_EQ(Q0(kQ0), kErrCancelNothingStored);
}

TEST_F(NetworkCancelTest, Q0AuthenticationAndTheFieldsItCompares) {
  const std::string points = van_test::PointsRequest();
  const std::string cash_ic = van_test::WithLength(std::string("\x02I11234567890VI_KALO 123456") +
                                                   std::string(40, '1') + "\x03\r");
  struct Case {
    const char* name;
    std::string stored_request, stored_answer, stored_auth, message;
    std::string reader_auth;
    int expected;
    std::string auth_passed;
    bool reader_asked;
  };
  // This is what the reader fake hands back when HandleQ0 asks it for authentication.
  const std::string regenerated = "REGENERATED0123456789ABCDEF01234";
  // A card request passes its stored information. If that information is short, reader 1 is asked,
  // and -64 results when the reader's is short too. Points and plain cash IC requests pass none. A
  // message cut after the terminal ID, or a date "2612" with trailing spaces, still matches.
  const Case cases[] = {
      {"card message with its information", kNaRequest, Answer("NB", 35), kAuth, kQ0, "", 102,
       kAuth, false},
      {"short information asked of reader 1", kNaRequest, Answer("NB", 35), "SHORT", kQ0,
       regenerated, 102, regenerated, true},
      {"reader gives none either", kNaRequest, Answer("NB", 35), "", kQ0, "0123", -64, "", true},
      {"secured points pass none", points, Answer("yl", 35), kAuth, kQ0, "", 102, "", false},
      {"plain cash IC approved at 31", cash_ic, Answer("I2", 31), "", kQ0, "", 102, "", false},
      {"request reaching the terminal ID only", kNaRequest, Answer("NB", 35), kAuth,
       kQ0.substr(0, 12), "", 102, kAuth, false},
      {"date with trailing spaces", kNaRequest, Answer("NB", 35), kAuth,
       kQ0.substr(0, 34) + "2612  ", "", 102, kAuth, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeReversal reversal;
    NetworkCancel cancel(module_, approval_, reversal, store_, ui_, nullptr);
    reversal.reader_auth = c.reader_auth;
    reversal.cancel_answer = Answer("ND", 35);
    KeepApproval(c.stored_answer, c.stored_request, c.stored_auth);
    ParsedRequest r;
    r.message = c.message;
    std::string out;
    EXPECT_EQ(cancel.HandleQ0(r, &out), c.expected);
    // Reader 1 is asked only in the short-information cases.
    EXPECT_EQ(reversal.auth_readers(), c.reader_asked ? std::vector<int>{1} : std::vector<int>{});
    if (c.expected > 0) {
      ASSERT_EQ(reversal.calls().size(), 1u);
      EXPECT_EQ(reversal.calls()[0].auth_info, c.auth_passed);
      EXPECT_EQ(out.size(), 102u);
    } else {
      EXPECT_TRUE(reversal.calls().empty());
    }
  }
}

// RecoverUnconfirmed acts only on a kAwaiting mark. Every other mark, including kNone, is left as
// found.
TEST_F(NetworkCancelTest, StartCancelsOnlyWhatAwaitsConfirmation) {
  struct Case {
    const char* name;
    Delivery mark;  // what the last run left
    std::string answer;
    int reversal_result;
    bool cancel_sent;
    Delivery after;
    bool cleared;
    std::string notice_start;
  };
  const std::string credit = Answer("NB", 35);
  // The 'DN' notice quotes 70000001 and 261213, the key's number and date, because no kind's
  // notice can be built from that answer. The successful cancel's notice quotes 89012345, Answer's
  // digits 78 to 85.
  const Case cases[] = {
      {"confirmed stays", Delivery::kConfirmed, credit, 1, false, Delivery::kConfirmed, false, ""},
      {"older file without mark", Delivery::kNone, credit, 1, false, Delivery::kNone, false, ""},
      {"settled stays", Delivery::kSettled, credit, 1, false, Delivery::kSettled, false, ""},
      {"declined needs no cancel", Delivery::kAwaiting, Answer("NB", 35, 'X'), 1, false,
       Delivery::kSettled, false, ""},
      {"unconfirmed approval cancelled", Delivery::kAwaiting, credit, 1, true, Delivery::kNone,
       true,
       "프로그램이 거래 중에 종료되어 POS에 전달되지 않은 승인을 취소하였습니다.\r\n승인번호 : " +
           Digits(78, 85)},
      {"host unreachable: next start again", Delivery::kAwaiting, credit, -133, true,
       Delivery::kAwaiting, false, "신용카드 거래 진행 중 오류가 발생하였습니다."},
      {"host declined the cancel", Delivery::kAwaiting, credit, -132, true, Delivery::kSettled,
       false, "신용카드 거래 진행 중 오류가 발생하였습니다."},
      {"unknown kind refused", Delivery::kAwaiting, Answer("DN", 35), -134, true,
       Delivery::kSettled, false,
       "POS에 전달되지 않은 승인의 취소에 실패하였습니다.\r\n해당 거래의 취소를 진행해 주시기 "
       "바랍니다.\r\n승인번호 : 70000001\r\n승인일자 : 261213"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeReversal reversal;
    reversal.result = c.reversal_result;
    NetworkCancel cancel(module_, approval_, reversal, store_, ui_, nullptr);
    KeepApproval(c.answer, kNaRequest);
    // This replaces the kAwaiting mark KeepApproval left with the case's mark.
    store_.SetDelivery(c.mark);

    NetworkCancel::Recovery r = cancel.RecoverUnconfirmed();
    EXPECT_EQ(r.acted, c.mark == Delivery::kAwaiting);
    ASSERT_EQ(reversal.calls().size(), c.cancel_sent ? 1u : 0u);
    if (c.cancel_sent) {
      EXPECT_EQ(reversal.calls()[0].request, kNaRequest);
      EXPECT_EQ(reversal.calls()[0].earlier_answer, c.answer);
      EXPECT_EQ(reversal.calls()[0].auth_info, kAuth);
      EXPECT_EQ(r.result, c.reversal_result);
    }
    EXPECT_EQ(store_.LoadDelivery(), c.after);
    EXPECT_EQ(store_.Load().answer.empty(), c.cleared);
    EXPECT_EQ(Utf8(r.notice).substr(0, c.notice_start.size()), c.notice_start);
    EXPECT_EQ(r.notice.empty(), c.notice_start.empty());
  }
}

// An approval whose automatic cancel did not get through is cancelled before the next request
// replaces it in the store; a confirmed one is left for Q0.
TEST_F(NetworkCancelTest, NewRequestCancelsWhatStillAwaitsItsConfirmationFirst) {
  // The hook makes StartRequest run RecoverUnconfirmed before the store is cleared for the new
  // request.
  store_.SetBeforeNewRequest([this] { cancel_.RecoverUnconfirmed(false); });
  KeepApproval(Answer("NB", 35), kNaRequest);  // the POS never confirmed; the cancel was lost
  // The entry still awaits its confirmation, so StartRequest sends its cancel first.
  store_.StartRequest();
  ASSERT_EQ(reversal_.calls().size(), 1u);
  EXPECT_EQ(reversal_.calls()[0].request, kNaRequest);
  EXPECT_TRUE(store_.Load().answer.empty());

  KeepApproval(Answer("NB", 35), kNaRequest);
  store_.SetDelivery(Delivery::kConfirmed);
  // A confirmed entry sends nothing, yet StartRequest still clears the store.
  store_.StartRequest();
  EXPECT_EQ(reversal_.calls().size(), 1u);
  EXPECT_TRUE(store_.Load().answer.empty());
}

// Save outside a link request marks kConfirmed and inside one marks kAwaiting. MarkDelivered
// confirms only what its own link request saved.
TEST(ReversedStoreMarkTest, LinkRequestsAwaitTheirConfirmationOthersDoNot) {
  FakeModule module;
  ReversedStore store(module, kStorePath);
  ReversedEntry e;
  e.tran_key = ReversedTranKey("1234567890", 1, "1", "1");
  e.request = "request";
  e.answer = "answer";

  // A manual transaction: the operator sees the result, nothing awaits.
  ASSERT_TRUE(store.Save(e));
  EXPECT_EQ(store.LoadDelivery(), Delivery::kConfirmed);

  // A link request whose client confirms.
  store.BeginLinkRequest();
  ASSERT_TRUE(store.Save(e));
  EXPECT_EQ(store.LoadDelivery(), Delivery::kAwaiting);
  EXPECT_TRUE(store.MarkDelivered());
  EXPECT_EQ(store.LoadDelivery(), Delivery::kConfirmed);
  store.EndLinkRequest();

  // One that never hears from its client; the next connection (a device request that keeps
  // nothing) is confirmed by its own client, which says nothing about the approval.
  store.BeginLinkRequest();
  ASSERT_TRUE(store.Save(e));
  store.EndLinkRequest();
  store.BeginLinkRequest();
  EXPECT_TRUE(store.MarkDelivered());
  store.EndLinkRequest();
  // The later MarkDelivered belonged to a request that saved nothing, so the earlier approval
  // still awaits.
  EXPECT_EQ(store.LoadDelivery(), Delivery::kAwaiting);
  EXPECT_EQ(store.Load().answer, "answer");

  // A request cleared at its start and saving nothing leaves no mark.
  store.BeginLinkRequest();
  store.Clear();
  EXPECT_TRUE(store.MarkDelivered());
  store.EndLinkRequest();
  // Clearing removes the mark too, so MarkDelivered confirms nothing yet still returns true.
  EXPECT_EQ(store.LoadDelivery(), Delivery::kNone);
}

}  // namespace
}  // namespace ordovan

namespace ordovan {
namespace {

// A module whose process dies after `writes_left` more writes: later writes never reach the
// file.
class DyingModule : public FakeModule {
 public:
  bool SetFlagEx(const char* section, const char* key, const std::string& value,
                 const std::string& path, bool protect) override {
    // Once writes_left reaches zero, every write is refused and nothing reaches the file.
    if (writes_left <= 0) return false;
    --writes_left;
    return FakeModule::SetFlagEx(section, key, value, path, protect);
  }
  // This is large enough that a fresh module never runs out.
  int writes_left = 1 << 30;
};

// Whatever part of a handler's writes a crash lets through, the next start either cancels
// the whole approval or sends nothing, and never touches a confirmed one.
TEST(ReversedStoreCrashTest, CutAtAnyWriteLeavesAWholeEntryOrNothingToSend) {
  ReversedEntry approval;
  approval.tran_key = ReversedTranKey("1234567890", 50000, "70000002", "261213");
  approval.request = van_test::CreditRequest("NA");
  approval.answer = std::string(200, ' ').replace(5, 2, "NB").replace(35, 1, "O");
  approval.auth_info = kAuth;
  ReversedEntry confirmed;
  confirmed.tran_key = ReversedTranKey("1234567890", 1000, "70000001", "261212");
  confirmed.request = van_test::CreditRequest("NA", "9410123412341234=2512", 1000);
  confirmed.answer = std::string(200, ' ').replace(5, 2, "NB").replace(35, 1, "O");
  confirmed.auth_info = kAuth;

  // Cut 0 stops before the next request's first write. By the expectations below, ten writes
  // complete Clear and Save.
  for (int cut = 0; cut <= 10; ++cut) {
    SCOPED_TRACE(cut);
    DyingModule module;
    FakeApproval approval_access;
    FakeReversal reversal;
    FakeOperatorUi ui;
    {
      // The inner block ends this store's life before a second store opens the same path, as a
      // restart would.
      ReversedStore store(module, kStorePath);
      // The last run's approval, confirmed by its POS program.
      store.BeginLinkRequest();
      ASSERT_TRUE(store.Save(confirmed));
      ASSERT_TRUE(store.MarkDelivered());
      store.EndLinkRequest();
      // The next request: cleared at its start, its approval saved; the program dies after
      // `cut` writes.
      module.writes_left = cut;
      // EndLinkRequest is never reached, as if the process died mid-request.
      store.BeginLinkRequest();
      store.Clear();
      store.Save(approval);
    }
    // Writes are allowed again so the recovery can update the store.
    module.writes_left = 1 << 30;
    ReversedStore store(module, kStorePath);
    NetworkCancel cancel(module, approval_access, reversal, store, ui, nullptr);
    cancel.RecoverUnconfirmed();
    std::vector<FakeReversal::Call> calls = reversal.calls();
    // Only the whole new approval may be cancelled. Any earlier cut must send nothing, neither a
    // half-written approval nor the confirmed one.
    if (cut >= 10) {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].request, approval.request);
      EXPECT_EQ(calls[0].earlier_answer, approval.answer);
      EXPECT_EQ(calls[0].auth_info, approval.auth_info);
    } else {
      EXPECT_TRUE(calls.empty());
    }
  }
}

}  // namespace
}  // namespace ordovan
