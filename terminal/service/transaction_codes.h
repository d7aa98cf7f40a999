#ifndef TERMINAL_SERVICE_TRANSACTION_CODES_H_
#define TERMINAL_SERVICE_TRANSACTION_CODES_H_

// The POS transaction codes the terminal program serves, one row each: which handler family
// takes it, which VAN message it sends and which response frame it answers with. The
// dispatcher, the VAN message builders and the response frames all read this table, so a
// code is spelt once.

#include <cstdint>
#include <span>
#include <string_view>

namespace ordovan {

// Handler families, in the order the dispatcher tests them.
enum class HandlerGroup { kS, kC, kY, kDK, kDN, kH, kI, kR, kQ, kZ, kP, kCount };

// What a transaction asks of the VAN host, as far as taking it back is concerned: an
// approval charges the customer (the one kind ever kept awaiting a cancel), a cancel takes
// an approval back, an inquiry changes nothing.
enum class AnswerRole : std::uint8_t { kNone, kApproval, kCancel, kInquiry };

// Where the host's answer to a transaction keeps its approval status ("O" when approved),
// its approval number and its approval date (YYMMDD, then the time), as first and last
// positions in the answer. -1: not carried.
struct AnswerPlaces {
  int status = -1;
  int number_first = -1, number_last = -1;
  int date_first = -1, date_last = -1;
};

struct TransactionCode {
  std::string_view code;  // as the POS request carries it
  HandlerGroup group = HandlerGroup::kCount;
  // The VAN message codes it sends: one, or for a card transaction the swipe and the chip
  // spelling (the card read decides); none for the device and network-cancel requests.
  std::string_view van[2] = {};
  std::string_view frame;  // response frame code
  // The handler judges the sub-code itself: any second character reaches it (when a handler
  // of the family is plugged in; otherwise the code is unknown).
  bool own_subcodes = false;
  // One of an approval and its cancel: a network cancel on request can name its answer.
  bool reversible = false;
  AnswerRole role = AnswerRole::kNone;
  AnswerPlaces answer;  // where the answer keeps status, approval number and date
  // Kept in the reversed store once answered (a network cancel on request or the next start
  // reads it there).
  bool stored = false;
};

// Families whose handlers answer an unknown sub-code with a code of their own (-14, -15,
// -56): every request of theirs reaches them. Credit (S) keeps exact codes, so "SETPORT" and
// "STATUS" stay control words; DK, DN and Q0 are single requests.
constexpr bool JudgesOwnSubcodes(HandlerGroup g) {
  return g == HandlerGroup::kC || g == HandlerGroup::kY || g == HandlerGroup::kH ||
         g == HandlerGroup::kI || g == HandlerGroup::kR || g == HandlerGroup::kZ ||
         g == HandlerGroup::kP;
}

namespace transaction_codes {

constexpr TransactionCode Row(std::string_view code, HandlerGroup group, std::string_view van,
                              std::string_view frame) {
  TransactionCode t;
  t.code = code;
  t.group = group;
  t.van[0] = van;
  t.frame = frame;
  t.own_subcodes = JudgesOwnSubcodes(group);
  return t;
}
constexpr TransactionCode Card(std::string_view code, std::string_view swipe, std::string_view chip,
                               std::string_view frame) {
  TransactionCode t = Row(code, HandlerGroup::kS, swipe, frame);
  t.van[1] = chip;
  return t;
}
constexpr TransactionCode Reversible(TransactionCode t) {
  t.reversible = true;
  return t;
}

// The answer layouts of the transaction families: status, approval number, approval date.
// Credit, cash receipt and points keep the status at 35 and the date from 36; cash IC and
// zero pay at 31 with the date behind it. The balance inquiry of cash IC has its number
// further on.
inline constexpr AnswerPlaces kCreditAnswer{35, 78, 85, 36, 45};
inline constexpr AnswerPlaces kCashReceiptAnswer{35, 79, 87, 36, 45};
inline constexpr AnswerPlaces kPointAnswer{35, 78, 89, 36, 45};
inline constexpr AnswerPlaces kCashIcAnswer{31, 74, 86, 32, 41};
inline constexpr AnswerPlaces kCashIcBalanceAnswer{31, 106, 118, 32, 41};
inline constexpr AnswerPlaces kZeroPayAnswer{31, 76, 88, 34, 43};

// A transaction the host answers with an approval status, kept in the reversed store.
constexpr TransactionCode Answered(TransactionCode t, AnswerRole role, AnswerPlaces places,
                                   bool stored = true) {
  t.role = role;
  t.answer = places;
  t.stored = stored;
  return t;
}
constexpr TransactionCode Approval(TransactionCode t, AnswerPlaces places) {
  return Answered(t, AnswerRole::kApproval, places);
}
constexpr TransactionCode Cancel(TransactionCode t, AnswerPlaces places, bool stored = true) {
  return Answered(t, AnswerRole::kCancel, places, stored);
}
constexpr TransactionCode Inquiry(TransactionCode t, AnswerPlaces places) {
  return Answered(t, AnswerRole::kInquiry, places);
}
constexpr TransactionCode Device(std::string_view code, HandlerGroup group,
                                 std::string_view frame) {
  return Row(code, group, {}, frame);
}

using G = HandlerGroup;

inline constexpr TransactionCode kTable[] = {
    // Credit: the cancel frame is "SB" for a cancel the host answered as such, else "SC".
    // The credit cancel alone is not kept in the reversed store.
    Approval(Reversible(Card("S0", "NA", "IA", "SA")), kCreditAnswer),
    Cancel(Reversible(Card("S1", "NC", "IC", "SB")), kCreditAnswer, false),
    Approval(Reversible(Row("C0", G::kC, "bq", "CA")), kCashReceiptAnswer),
    Cancel(Reversible(Row("C1", G::kC, "bs", "CB")), kCashReceiptAnswer),
    Approval(Reversible(Row("Y0", G::kY, "yk", "YA")), kPointAnswer),  // accrual
    Cancel(Reversible(Row("Y1", G::kY, "ym", "YB")), kPointAnswer),
    Approval(Reversible(Row("Y2", G::kY, "yo", "YC")), kPointAnswer),  // use
    Cancel(Reversible(Row("Y3", G::kY, "yq", "YD")), kPointAnswer),
    Approval(Reversible(Row("Y4", G::kY, "ys", "YE")), kPointAnswer),  // discount
    Cancel(Reversible(Row("Y5", G::kY, "yu", "YF")), kPointAnswer),
    Inquiry(Row("Y6", G::kY, "yw", "YG"), kPointAnswer),
    Inquiry(Row("Y7", G::kY, "yy", "YH"), kPointAnswer),
    Approval(Reversible(Row("H0", G::kH, "I1", "HA")), kCashIcAnswer),  // purchase
    Cancel(Reversible(Row("H1", G::kH, "I3", "HB")), kCashIcAnswer),
    Inquiry(Row("H2", G::kH, "I5", "HC"), kCashIcBalanceAnswer),
    Inquiry(Row("H3", G::kH, "I7", "HD"), kCashIcAnswer),
    Inquiry(Row("H4", G::kH, "I9", "HE"), kCashIcAnswer),
    Approval(Reversible(Row("Z0", G::kZ, "i1", "ZA")), kZeroPayAnswer),  // payment
    Cancel(Reversible(Row("Z1", G::kZ, "i3", "ZB")), kZeroPayAnswer),
    Inquiry(Row("Z2", G::kZ, "i5", "ZC"), kZeroPayAnswer),
    // The opening and key download frames carry the answer's own code.
    Row("DN", G::kDN, "DN", {}),
    Row("DK", G::kDK, "DK", {}),
    Device("I0", G::kI, "IA"),
    Device("I1", G::kI, "IB"),
    Device("I2", G::kI, "IC"),
    Device("I3", G::kI, "ID"),
    Device("I4", G::kI, "IE"),
    Device("I5", G::kI, "IF"),
    Device("I6", G::kI, "IG"),
    Device("I7", G::kI, "IH"),
    Device("R0", G::kR, "RA"),
    Device("R1", G::kR, "RB"),
    Device("R2", G::kR, "RC"),
    Device("R3", G::kR, "RD"),
    Device("R4", G::kR, "RE"),
    Device("R5", G::kR, "RF"),
    Device("P0", G::kP, "PA"),
    Device("P1", G::kP, "PB"),
    Device("Q0", G::kQ, "QA"),
};

}  // namespace transaction_codes

constexpr std::span<const TransactionCode> TransactionCodes() { return transaction_codes::kTable; }

// The row of a POS transaction code (its first two characters), or null.
constexpr const TransactionCode* FindTransactionCode(std::string_view code) {
  code = code.substr(0, 2);
  for (const TransactionCode& t : transaction_codes::kTable) {
    if (t.code == code) return &t;
  }
  return nullptr;
}

// The handler family of a POS transaction code: its row's, or, for a family that judges its
// own sub-codes, that family's whatever the second character; kCount when none serves it.
constexpr HandlerGroup HandlerGroupOf(std::string_view code) {
  if (code.size() < 2) return HandlerGroup::kCount;
  if (const TransactionCode* t = FindTransactionCode(code)) return t->group;
  for (const TransactionCode& t : transaction_codes::kTable) {
    if (t.own_subcodes && t.code[0] == code[0]) return t.group;
  }
  return HandlerGroup::kCount;
}

// The VAN message code a transaction sends (its first spelling), "" when none.
constexpr std::string_view VanCodeOf(std::string_view code) {
  const TransactionCode* t = FindTransactionCode(code);
  return t != nullptr ? t->van[0] : std::string_view{};
}

// The code the VAN host answers a message with: the second letter moved one on ("bq" -> "br",
// "I9" -> "I0").
constexpr char AnswerLetter(char c) {
  return c == '9' ? '0' : c == 'z' ? 'a' : c == 'Z' ? 'A' : static_cast<char>(c + 1);
}
constexpr bool IsAnswerTo(std::string_view answer_code, std::string_view van_code) {
  return answer_code.size() == 2 && van_code.size() == 2 && answer_code[0] == van_code[0] &&
         answer_code[1] == AnswerLetter(van_code[1]);
}

// The row whose VAN message the host answered with `answer_code`, or null.
constexpr const TransactionCode* FindByAnswerCode(std::string_view answer_code) {
  for (const TransactionCode& t : transaction_codes::kTable) {
    for (std::string_view v : t.van) {
      if (!v.empty() && IsAnswerTo(answer_code, v)) return &t;
    }
  }
  return nullptr;
}

// The row that sends the VAN message `van_code`, or null.
constexpr const TransactionCode* FindByVanCode(std::string_view van_code) {
  for (const TransactionCode& t : transaction_codes::kTable) {
    for (std::string_view v : t.van) {
      if (!v.empty() && v == van_code) return &t;
    }
  }
  return nullptr;
}

// The message code of a VAN answer (characters 5 and 6, after the length and STX).
constexpr std::string_view AnswerCodeOf(std::string_view answer) {
  return answer.size() > 5 ? answer.substr(5, 2) : std::string_view{};
}

// Where an answer to `sent` keeps its status, number and date: the layout of the message its
// code says it answers when that is of the same family (as the response frames lay it out),
// else the sent row's own.
constexpr const AnswerPlaces& AnswerPlacesOf(const TransactionCode& sent, std::string_view answer) {
  const TransactionCode* answered = FindByAnswerCode(AnswerCodeOf(answer));
  return answered != nullptr && answered->group == sent.group && answered->answer.status >= 0
             ? answered->answer
             : sent.answer;
}

// Whether `answer` carries "O" at `status`.
constexpr bool StatusApproved(std::string_view answer, int status) {
  return status >= 0 && static_cast<size_t>(status) < answer.size() && answer[status] == 'O';
}

// The answer layout of a family (the same for all its transactions but cash IC's balance
// inquiry, whose status and date sit where the others' do).
constexpr const AnswerPlaces& FamilyAnswerPlaces(HandlerGroup group) {
  for (const TransactionCode& t : transaction_codes::kTable) {
    if (t.group == group && t.answer.status >= 0) return t.answer;
  }
  return transaction_codes::kTable[0].answer;
}

// The response frame code for a VAN answer code in `group`, or `otherwise` when no row of
// that family sent the answered message.
constexpr std::string_view FrameCodeForAnswer(std::string_view answer_code, HandlerGroup group,
                                              std::string_view otherwise) {
  const TransactionCode* t = FindByAnswerCode(answer_code);
  return t != nullptr && t->group == group ? t->frame : otherwise;
}

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_TRANSACTION_CODES_H_
