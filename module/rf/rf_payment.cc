/*
 * Runs prepaid RF card operations against the card pad and the host: payments, refunds and uploads
 * of card data. Each public call opens an RfSession, first pushes what earlier refunds still owe
 * through the outbox, and ends through session.Finish. The rf_prepaid functions build and read the
 * fixed-offset texts and frames. The Refund class carries one refund through the card start
 * window, the host request, the card end step with the host's data and a completion message. When
 * the end step fails, Recover queries the card and sends the host a confirmation instead; a
 * completion or confirmation that does not get through goes into the outbox, and Pending then
 * holds back a second refund of that transaction.
 */
#include "module/rf/rf_payment.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "module/approval/approval.h"
#include "module/core/module_context.h"
#include "module/core/module_log.h"
#include "module/core/module_state.h"
#include "module/input/sign_pad.h"
#include "module/rf/rf_answer.h"
#include "module/rf/rf_codes.h"
#include "module/rf/rf_outbox.h"
#include "module/rf/rf_session.h"
#include "module/rf/rf_text.h"
#include "module/transport/serial_comm.h"
#include "platform/ascii.h"
#include "platform/text.h"
#include "platform/wipe.h"

namespace cardelm {

namespace ascii = platform::ascii;
using rf::At;
using rf::Fixed;
using rf::Printf;
using rf::ZeroFilled;

namespace {

// Field separator placed before each message line, before the beep digit and before the extended
// tail in the card window texts.
const std::string kSep(1, ascii::kFs);
// Width that each request, answer, completion or confirmation image is fixed to when it goes into
// a failed refund's output after the leading X.
constexpr size_t kImageText = 300;
// The last offsets the two host answers give the end step and the confirmation.
constexpr size_t kTmoneyAnswerEnd = 136;
// ED answers are ten bytes longer: mode 13 copies 44 bytes from 102, and the E confirmation reads
// 10 more at 136.
constexpr size_t kCashbeeAnswerEnd = 146;

// Current local time as YYYYMMDDhhmmss; each field is taken modulo its width so the text always
// stays 14 characters.
std::string LocalStamp14() {
  const platform::LocalTime t = Context().clock->Now();
  return Printf("%04d%02d%02d%02d%02d%02d", t.year % 10000, t.month % 100, t.day % 100,
                t.hour % 100, t.minute % 100, t.second % 100);
}

// An amount the card takes as eight digits; anything else never reaches it.
bool AmountField(std::string_view amount, std::string* field) {
  // Nine or more digits, or any non-digit (a sign, a space, a decimal point), refuses the amount
  // and leaves field untouched.
  if (amount.size() > 8 || amount.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  *field = ZeroFilled(amount, 8);
  return true;
}

// Three message lines for the pad, each cut to 16 by CutCp949 and preceded by a separator.
std::string Lines(std::string_view m1, std::string_view m2, std::string_view m3) {
  return kSep + CutCp949(m1, 16) + kSep + CutCp949(m2, 16) + kSep + CutCp949(m3, 16);
}

std::string ExPart(bool extended, const std::string& before_amount, const std::string& card_id) {
  // The extended tail is sent only for an extended call with a before-amount and a card identity
  // of at least 16 characters. %-10s pads a short before-amount with spaces on the right but does
  // not shorten a longer one.
  if (!extended || before_amount.empty() || card_id.size() <= 15) return "";
  return kSep + Printf("%-10s", before_amount.c_str()) + card_id;
}

// A host frame after the header the refund request carries at 7..32.
std::string FollowUp(std::string_view code, std::string_view request, const std::string& fields) {
  std::string body(1, ascii::kStx);
  body += Fixed(code, 2);
  // The 26-byte header is copied from the refund request, so the follow-up names the same host
  // transaction.
  body += Fixed(At(request, 7, 26), 26);
  body += fields;
  body += ascii::kEtx;
  body += ascii::kCr;
  // Worked: 100 bytes of fields make a body of 1+2+26+100+1+1 = 131 bytes, so the frame starts
  // with 0131.
  return Printf("%04d", static_cast<int>(body.size())) + body;
}

// One host exchange over the inner path: the answer's length, or the link's code.
int Exchange(const std::string& message, std::string* answer) {
  ApprovalCall inner;
  inner.inner = true;
  // The settings are marked as loaded; RfDeliverOwed calls LoadModuleSettings before it reaches
  // any exchange.
  inner.settings_loaded = true;
  return RunApproval(message, inner, answer);
}

// The failure image: an X and then spaces up to the refund record's length. Refund::Run and
// RfPrepaidRefund put it in the output first, so every early return leaves it there.
std::string Failed() { return "X" + std::string(kRfRefundRecord - 1, ' '); }

// What earlier refunds still owe the host goes first: a new prepaid operation must not find
// the host unaware of a refund that is already on a card.
int DeliverOwedMessages() {
  RfOutbox outbox;
  // The lambda hands back the exchange code unchanged, so only a positive result (the answer's
  // length) counts as delivered; the answer is wiped because nothing reads it.
  const int left = outbox.Deliver([](const std::string& message) {
    std::string answer;
    const int rc = Exchange(message, &answer);
    platform::SecureWipe(&answer);
    return rc;
  });
  // The count of entries still held is logged negated, as an error code.
  if (left > 0) LogRfError("Proc_RF_Outbox", -left);
  return left;
}

std::string TransactionOf(const RfRefundRequest& r) {
  return RefundTransactionKey(r.header.terminal_no, r.org_date_time, r.org_receipt_no, r.org_money);
}

}  // namespace

namespace rf_prepaid {

// Payment window text: two-digit ticks, the 14-character stamp, amount8 as given, SAM type (1),
// terminal (10), three lines, separator, beep digit and the extended tail. A refused amount
// arrives here empty, and the caller then marks the window request refused.
std::string PaymentText(int ticks, std::string_view stamp14, std::string_view amount8,
                        const RfPrepaidRequest& r, int beep) {
  return Printf("%02d", ticks) + Fixed(stamp14, 14) + std::string(amount8) + Fixed(r.sam_type, 1) +
         Fixed(r.terminal_no, 10) + Lines(r.msg1, r.msg2, r.msg3) + kSep + Printf("%01d", beep) +
         ExPart(r.extended, r.before_amount, r.card_id);
}

// Refund start text: unlike the payment text it carries a fixed 1 after the amount, no terminal
// number, and the SAM type after the beep digit.
std::string RefundStartText(int ticks, std::string_view stamp14, std::string_view amount8,
                            const RfRefundRequest& r, int beep) {
  return Printf("%02d", ticks) + Fixed(stamp14, 14) + std::string(amount8) + "1" +
         Lines(r.msg1, r.msg2, r.msg3) + kSep + Printf("%01d", beep) + Fixed(r.sam_type, 1) +
         ExPart(r.extended, r.before_amount, r.card_id);
}

// A kind-E answer needs at least 120 bytes, any other kind at least 84 with T at offset 81. A
// shorter or different answer gives -1 and leaves balance and card as they were, while kind is set
// in every case.
int ReadStartAnswer(std::string_view f, StartFacts* facts) {
  facts->kind = RfKind(f);
  if (facts->kind == 'E') {
    if (f.size() < 118 + 2) return -1;
    facts->balance = std::string(f.substr(22, 10));
    facts->card = std::string(f.substr(34, 16));
    return 1;
  }
  if (f.size() < 82 + 2 || f[81] != 'T') return -1;
  facts->balance = std::string(f.substr(7, 10));
  facts->card = std::string(f.substr(19, 16));
  return 1;
}

std::string RefundRequest(std::string_view f, const RfHostHeader& h, std::string_view org_money,
                          std::string_view org_date_time, std::string_view org_receipt_no) {
  StartFacts facts;
  // An unreadable start answer builds no request; Run has already read this answer, so there it
  // builds one.
  if (ReadStartAnswer(f, &facts) != 1) return "";
  struct Part {
    size_t offset, count;
  };
  // The fields are "10" and these twelve parts (112 bytes) for kind E, or "01" and the nine below
  // (68 bytes), followed by 29 bytes of original transaction: 143 or 99 bytes. ConfirmationMessage
  // takes only requests of 176 or 132 bytes and reads these fields back from offset 31, so the E
  // start answer's balance at 22 lands at 49 and its card at 34 lands at 61.
  static constexpr Part kCashbee[] = {{16, 4},  {6, 10},  {20, 2}, {22, 10}, {32, 2},  {34, 16},
                                      {50, 10}, {60, 16}, {76, 8}, {84, 8},  {92, 10}, {102, 16}};
  static constexpr Part kTmoney[] = {{71, 2},  {5, 2},   {69, 2},  {7, 10}, {17, 2},
                                     {19, 16}, {35, 10}, {45, 16}, {61, 8}};
  const bool cashbee = facts.kind == 'E';
  std::string fields = cashbee ? "10" : "01";
  if (cashbee) {
    for (const Part& p : kCashbee) fields += Fixed(At(f, p.offset, p.count), p.count);
  } else {
    for (const Part& p : kTmoney) fields += Fixed(At(f, p.offset, p.count), p.count);
  }
  fields += ZeroFilled(org_money, 10);
  fields += Fixed(org_date_time, 14);
  fields += ZeroFilled(org_receipt_no, 5);
  std::string message = BuildRfHostMessage(cashbee ? "EC" : "CC", h, fields);
  platform::SecureWipe(&fields);
  return message;
}

// The answer's code at 5..6 picks the end step. The size test keeps every substring EndStepPayload
// takes inside the answer; 0 means no end step, which Run treats as kErrRfRefundEndCode.
int EndStepMode(std::string_view h) {
  const std::string_view code = At(h, 5, 2);
  if (code == "CD" && h.size() >= kTmoneyAnswerEnd) return 11;
  if (code == "ED" && h.size() >= kCashbeeAnswerEnd) return 13;
  return 0;
}

std::string EndStepPayload(std::string_view h, std::string_view m1, std::string_view m2,
                           std::string_view m3, int beep) {
  const int mode = EndStepMode(h);
  if (mode == 11) {
    // Mode 11 copies the 34 bytes at 102..135 with ten zeros inserted after the first 32, then
    // adds the lines and the beep.
    return std::string(h.substr(102, 32)) + std::string(h.substr(134, 2)) + std::string(10, '0') +
           Lines(m1, m2, m3) + kSep + Printf("%01d", beep);
  }
  if (mode == 13) {
    return std::string(h.substr(102, 44)) + Lines(m1, m2, m3) + kSep + Printf("%01d", beep);
  }
  return "";
}

// Run calls this and EndBalanceAfter only after it has checked that the end answer reaches 199
// bytes (E) or 169 bytes (other kinds).
std::string EndCard(char kind, std::string_view end) {
  return std::string(kind == 'E' ? At(end, 19, 16) : At(end, 29, 16));
}

std::string EndBalanceAfter(char kind, std::string_view end) {
  return std::string(kind == 'E' ? At(end, 151, 10) : At(end, 113, 10));
}

// Digits only, 1 to 12 of them, so the value fits a long long: "0000012000" gives 12000 and "
// 12000" gives -1, which stands for an unknown amount.
long long Amount(std::string_view digits) {
  if (digits.empty() || digits.size() > 12 ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return -1;
  }
  return std::strtoll(std::string(digits).c_str(), nullptr, 10);
}

bool SameCard(std::string_view card_start, std::string_view card_now) {
  // The start answer, the end answer and the card query each carry a 16-character card
  // field. Where both hold the whole number as digits, all of it counts: cards of one issuer
  // share their first ten digits, and a refund counted on the wrong card would be lost to
  // the customer. A field in another form (masked, cut, blank-filled) says no more than its
  // first ten characters, which is what is compared then.
  auto whole = [](std::string_view c) {
    return c.size() == 16 && c.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (whole(card_start) && whole(card_now)) return card_start == card_now;
  constexpr size_t kPrefix = 10;
  // Only the start field's prefix is tested for digits; a current prefix equal to it is then
  // digits too. A field shorter than ten characters never matches.
  return card_start.size() >= kPrefix && card_now.size() >= kPrefix &&
         card_start.substr(0, kPrefix).find_first_not_of("0123456789") == std::string_view::npos &&
         card_start.substr(0, kPrefix) == card_now.substr(0, kPrefix);
}

// The refund counts as on the card only when the card matches and the balance rose by exactly the
// refund: before 5000, refund 1500, now 6500 gives true. An unparsable balance on either side (-1)
// gives false.
bool RefundDone(std::string_view card_start, std::string_view card_now,
                std::string_view balance_now, long long balance_before, long long refund) {
  if (!SameCard(card_start, card_now)) return false;
  const long long now = Amount(balance_now);
  return now >= 0 && balance_before >= 0 && now == balance_before + refund;
}

// Completion frame: fields copied from the end answer at fixed offsets, then a status (0000 for E
// or the card's own status at 149 for other kinds when done, 00XX when not), the receipt number
// and 20 bytes of the host answer at 76. It goes out as EE or CE behind the request's header.
std::string CompletionMessage(char kind, std::string_view r, std::string_view e, std::string_view h,
                              bool done, std::string_view receipt_no) {
  std::string b;
  auto put = [&](std::string_view v, size_t w) { b += Fixed(v, w); };
  auto E = [&](size_t off, size_t w) { put(At(e, off, w), w); };
  if (kind == 'E') {
    // The E layout starts with O; the E confirmation starts with X.
    put("O", 1);
    E(5, 2), E(7, 10), E(17, 2), E(19, 16), E(35, 10), E(45, 16), E(69, 8), E(77, 10);
    E(87, 16), E(103, 16), E(119, 10), E(129, 8), E(161, 8), E(147, 4), E(137, 10);
    E(151, 10), E(169, 10), E(193, 4);
    put(done ? "0000" : "00XX", 4);
    E(179, 14);
  } else {
    E(133, 2), E(15, 2), E(131, 2), E(17, 10), E(5, 10), E(27, 2), E(29, 16), E(45, 10);
    E(55, 16), E(71, 8), E(79, 16), E(95, 10), E(105, 8), E(113, 10), E(123, 8), E(145, 4);
    E(135, 10);
    if (done) {
      E(149, 4);
    } else {
      put("00XX", 4);
    }
    E(153, 14);
  }
  put(receipt_no, 5);
  put(At(h, 76, 20), 20);
  std::string message = FollowUp(kind == 'E' ? "EE" : "CE", r, b);
  platform::SecureWipe(&b);
  return message;
}

std::string ConfirmationMessage(char kind, std::string_view r, std::string_view h,
                                std::string_view balance, std::string_view status,
                                std::string_view org_money, std::string_view receipt_no) {
  const size_t request_size = kind == 'E' ? 176 : 132;
  const size_t answer_size = kind == 'E' ? kCashbeeAnswerEnd : kTmoneyAnswerEnd;
  // The offsets below fit only these request sizes (143 or 99 bytes of fields plus 33). The answer
  // must reach 146 or 136, the end of the last H read (136+10 for E); otherwise nothing is built.
  if (r.size() != request_size || h.size() < answer_size) return "";
  std::string b;
  auto put = [&](std::string_view v, size_t w) { b += Fixed(v, w); };
  auto R = [&](size_t off, size_t w) { put(r.substr(off, w), w); };
  auto H = [&](size_t off, size_t w) { put(h.substr(off, w), w); };
  auto empty = [&](size_t w) { b.append(w, ' '); };
  if (kind == 'E') {
    put("X", 1);
    R(47, 2), R(49, 10), R(59, 2), R(61, 16), R(77, 10), R(87, 16), R(111, 8), R(119, 10);
    R(129, 16), H(102, 16), H(118, 10), H(128, 8), empty(8), R(33, 4), R(37, 10);
    // balance arrives blank when Recover found another card; status is 9000, or 00 with the end
    // step's code in hex.
    put(balance, 10), H(136, 10), empty(4), put(status, 4), R(155, 14);
  } else {
    R(33, 2), R(35, 2), R(37, 2), R(39, 10);
    // The other layout puts the original amount, zero-filled, where the E layout carries nothing.
    b += ZeroFilled(org_money, 10);
    R(49, 2), R(51, 16), R(67, 10), R(77, 16), R(93, 8), H(102, 16), H(118, 10), H(128, 8);
    put(balance, 10), empty(8), empty(4), empty(10), put(status, 4), R(111, 14);
  }
  put(receipt_no, 5);
  H(76, 20);
  std::string message = FollowUp(kind == 'E' ? "EE" : "CE", r, b);
  platform::SecureWipe(&b);
  return message;
}

// Refund record: 45 bytes from the host answer (offsets 31..75, the approval flag first), then the
// card (16) and the balance before, the balance after and the amount (10 each), 91 bytes in all. A
// declined refund keeps only the first 45.
std::string RefundRecord(std::string_view h, std::string_view card, std::string_view before,
                         std::string_view after, std::string_view amount) {
  std::string out = Fixed(At(h, 31, 1), 1) + Fixed(At(h, 32, 10), 10) + Fixed(At(h, 42, 16), 16) +
                    Fixed(At(h, 58, 16), 16) + Fixed(At(h, 74, 2), 2);
  out += Fixed(card, 16) + Fixed(before, 10) + Fixed(after, 10) + Fixed(amount, 10);
  return out;
}

// The first byte of the card data gives the kind. T data needs 142 bytes and E data 303, the ends
// of the last fields read (128+14 and 301+2); any other kind or a shorter length builds nothing.
std::string UploadMessage(const RfUploadRequest& r) {
  const std::string_view d = r.rf_data;
  const char kind = d.empty() ? 0 : d[0];
  if (kind != 'T' && kind != 'E') return "";
  if (d.size() < (kind == 'T' ? 142u : 303u)) return "";
  std::string b = kind == 'T' ? "01" : "10";
  auto D = [&](size_t off, size_t w) { b += Fixed(d.substr(off, w), w); };
  // The original transaction is sent only when all three original fields hold more than blanks.
  const bool org = !platform::TrimRight(r.org_money).empty() &&
                   !platform::TrimRight(r.org_date_time).empty() &&
                   !platform::TrimRight(r.org_receipt_no).empty();
  if (kind == 'T') {
    D(112, 2), D(116, 2), D(114, 2), D(118, 10), D(1, 2), D(3, 2), D(5, 2), D(7, 16), D(23, 10);
    D(33, 10), D(43, 10), D(53, 16), D(69, 10), D(79, 10), D(89, 5), D(94, 10), D(104, 8);
    D(128, 14);
    b += Fixed(r.receipt_no, 5);
    if (org) {
      b += ZeroFilled(r.org_money, 10) + Fixed(r.org_date_time, 14) +
           ZeroFilled(r.org_receipt_no, 5);
    }
  } else {
    D(1, 16), D(17, 20), D(37, 10), D(47, 3), D(64, 10), D(74, 10), D(84, 10), D(94, 10);
    D(104, 10), D(114, 2), D(116, 1), D(117, 4), D(121, 16), D(137, 1), D(138, 3), D(141, 4);
    D(145, 10), D(155, 10), D(165, 10), D(175, 2), D(177, 2), D(179, 10), D(189, 10);
    D(199, 14), D(213, 7), D(220, 16), D(236, 10), D(246, 5), D(251, 10), D(261, 2);
    D(263, 10), D(273, 10), D(283, 10), D(293, 8), D(301, 2), D(50, 14);
    b += Fixed(r.receipt_no, 5);
    if (org) {
      b += ZeroFilled(r.org_money, 10) + Fixed(r.org_date_time, 14) +
           ZeroFilled(r.org_receipt_no, 5);
    } else {
      // Without an original, the E body keeps its length with 29 blanks (10+14+5); the T body
      // simply ends.
      b.append(29, ' ');
    }
  }
  std::string message = BuildRfHostMessage(kind == 'T' ? "CA" : "EA", r.header, b);
  platform::SecureWipe(&b);
  return message;
}

}  // namespace rf_prepaid

namespace {

// For each payment kind: the name the session and the call line use, the step named in error logs,
// and the card window mode.
struct PayRow {
  const char* name;
  const char* step;
  int mode;
};

PayRow RowOf(RfPayKind kind, bool extended) {
  switch (kind) {
    case RfPayKind::kApproveRe:
      return {extended ? "KaloRfPrepaidCardApproveRe_Ex" : "KaloRfPrepaidCardApproveRe",
              "Proc_RF_PrepaidCardApproveRe", 8};
    case RfPayKind::kProcCancel:
      return {extended ? "KaloRfPrepaidCardProcCancel_Ex" : "KaloRfPrepaidCardProcCancel",
              "Proc_RF_PrepaidCardProCancel", 9};
    case RfPayKind::kVoidCash:
      return {extended ? "KaloRfPrepaidCardVoidCash_Ex" : "KaloRfPrepaidCardVoidCash",
              "Proc_RF_PrepaidCardVoidCash", 12};
    case RfPayKind::kApprove:
    // Any kind not listed runs as a plain approval.
    default:
      return {extended ? "KaloRfPrepaidCardApprove_Ex" : "KaloRfPrepaidCardApprove",
              "Proc_RF_PrepaidCardApprove", 7};
  }
}

std::string PayCallLine(const PayRow& row, RfPayKind kind, const RfPrepaidRequest& r) {
  std::string line = Printf("%s [terminalNo : %s, samType : %s", row.name, r.terminal_no.c_str(),
                            r.sam_type.c_str());
  // Each field is logged only for the kinds that send it.
  if (kind == RfPayKind::kApprove || kind == RfPayKind::kApproveRe) {
    line += Printf(", amount : %s", r.amount.c_str());
  }
  line +=
      Printf(", msg1 : %s, msg2 : %s, msg3 : %s", r.msg1.c_str(), r.msg2.c_str(), r.msg3.c_str());
  if (kind == RfPayKind::kProcCancel || kind == RfPayKind::kVoidCash) {
    line += Printf(", org_money : %s, %s : %s, org_receiptNo : %s", r.org_money.c_str(),
                   kind == RfPayKind::kProcCancel ? "org_date" : "org_dateTime", r.org_date.c_str(),
                   r.org_receipt_no.c_str());
  }
  // The card identity is the customer's card: the log keeps its length only.
  if (r.extended) {
    line +=
        Printf(", beforeAmount : %s, cardId : [%zu]", r.before_amount.c_str(), r.card_id.size());
  }
  return line + "]";
}

// Runs a window and checks the status byte: the frame's length, or a code.
int WindowAndStatus(DevicePorts& ports, RfSession& session, const RfWindowRequest& request,
                    std::string* frame) {
  int rc = RunRfWindow(ports, session.settings(), request, frame);
  if (rc <= 0) return rc;
  const int status = RfStatus(*frame);
  // A non-positive code from the window passes through. With a frame, status 1 gives the frame's
  // length, and any other status is returned in its place.
  return status == 1 ? rc : status;
}

}  // namespace

int RfPrepaidPayment(DevicePorts& ports, RfPayKind kind, const RfPrepaidRequest& r,
                     std::string* out) {
  out->clear();
  const std::string stamp = LocalStamp14();
  const PayRow row = RowOf(kind, r.extended);
  RfSession session(row.name, PayCallLine(row, kind, r));
  if (session.result() != 1) return session.result();
  // Owed refund messages go first; how many stay owed does not stop the payment.
  DeliverOwedMessages();
  std::string amount;
  // A void-cash sends eight zeros, a cancel sends the original amount, and the other kinds send
  // their amount. An unusable amount leaves amount empty and marks the window request refused
  // instead of returning, so the session still ends through Finish.
  bool amount_ok = true;
  switch (kind) {
    case RfPayKind::kVoidCash:
      amount = "00000000";
      break;
    case RfPayKind::kProcCancel:
      amount_ok = AmountField(r.org_money, &amount);
      break;
    default:
      amount_ok = AmountField(r.amount, &amount);
      break;
  }
  RfWindowRequest request = session.Window(
      row.mode, rf_prepaid::PaymentText(session.rf().ticks(), stamp, amount, r, session.beep()));
  request.refused = !amount_ok;
  std::string frame;
  int rc = WindowAndStatus(ports, session, request, &frame);
  // A wait that timed out or was cancelled is reported as kErrRfPayNoCard.
  if (rc == kErrRfTimeout || rc == kErrRfCancelled) rc = kErrRfPayNoCard;
  if (rc > 0) {
    const std::string_view data = RfData(frame);
    if (data.empty()) {
      // A frame that holds no card data is reported as kErrRfCardKind.
      rc = kErrRfCardKind;
    } else {
      out->assign(data);
      rc = static_cast<int>(out->size());
    }
  }
  if (rc <= 0) LogRfError(row.step, rc);
  // The frame and the payload carry card data and are wiped whatever the outcome.
  platform::SecureWipe(&frame);
  platform::SecureWipe(&request.payload);
  return session.Finish(rc);
}

namespace {

// The refund's run: one object per call, so every way out writes the output.
class Refund {
 public:
  Refund(DevicePorts& ports, const RfRefundRequest& r, RfSession& session)
      : ports_(ports), r_(r), session_(session) {}
  // The start, request, answer, end and query texts all carry card data; each is wiped when the
  // run ends, whichever return it took.
  ~Refund() {
    for (std::string* s : {&start_, &request_, &answer_, &end_, &query_}) {
      platform::SecureWipe(s);
    }
  }
  int Run(std::string* out);

 private:
  int Recover(int end_result, std::string* out);
  // The card query of the recovery: 1 with the kind, balance and card field, or a code.
  int QueryCard(char* kind, std::string* balance, std::string* card);

  DevicePorts& ports_;
  // These are references: the request and the session belong to RfPrepaidRefund, which holds the
  // Refund only for the duration of its call.
  const RfRefundRequest& r_;
  RfSession& session_;
  rf_prepaid::StartFacts facts_;
  long long refund_ = 0;
  // refund_ is -1 when the amount was unusable. before_ stays -1 until the start answer's balance
  // is read, and -1 on either makes RefundDone false.
  long long before_ = -1;
  std::string start_, request_, answer_, end_, query_;
};

// Steps in order: start window (mode 10), host refund request, card end step, completion. From the
// end step on, a failure goes to Recover, and a completion that does not get through goes into the
// outbox.
int Refund::Run(std::string* out) {
  *out = Failed();
  const std::string stamp = LocalStamp14();
  std::string amount8;
  const bool amount_ok = AmountField(r_.org_money, &amount8);
  // For example, org_money 1500 gives amount8 00001500 and refund_ 1500.
  refund_ = amount_ok ? rf_prepaid::Amount(amount8) : -1;
  RfWindowRequest request = session_.Window(
      10, rf_prepaid::RefundStartText(session_.rf().ticks(), stamp, amount8, r_, session_.beep()));
  // A refund of nothing, or of an amount the card cannot take, never starts.
  request.refused = !amount_ok || refund_ <= 0;
  int rc = WindowAndStatus(ports_, session_, request, &start_);
  if (rc <= 0) {
    LogRfError("Proc_RF_PrepaidCardCancel_Start", rc);
    return rc;
  }
  if (rf_prepaid::ReadStartAnswer(start_, &facts_) != 1) {
    LogRfError("Proc_RF_PrepaidCardCancel_Start", -1);
    return -1;
  }
  before_ = rf_prepaid::Amount(facts_.balance);
  request_ = rf_prepaid::RefundRequest(start_, r_.header, r_.org_money, r_.org_date_time,
                                       r_.org_receipt_no);
  rc = Exchange(request_, &answer_);
  // No host answer: the run returns before any end step, and the failure image stays in the
  // output.
  if (rc < 1) {
    LogRfError("Proc_RF_PrepaidCardCancel_Request", rc);
    return kErrRfRefundNoAnswer;
  }
  // Offset 31 of the answer carries the host's O for approval. Any other value is a decline: the
  // output keeps the host's 45-byte part of the record and fills the rest with NUL bytes.
  if (At(answer_, 31, 1) != "O") {
    *out = rf_prepaid::RefundRecord(answer_, "", "", "", "").substr(0, 45);
    out->append(kRfRefundRecord - 45, '\0');
    return kErrRfRefundDeclined;
  }

  // The card end step with the host's data.
  const int mode = rf_prepaid::EndStepMode(answer_);
  // Stays kErrRfRefundEndCode when the answer's code or size names no end step, and that case goes
  // to Recover too.
  int end_rc = kErrRfRefundEndCode;
  if (mode != 0) {
    end_rc = WindowAndStatus(
        ports_, session_,
        session_.Window(
            mode, rf_prepaid::EndStepPayload(answer_, r_.msg1, r_.msg2, r_.msg3, session_.beep())),
        &end_);
  }
  // An end answer cut short (the card taken away mid-answer) says nothing about the card:
  // the card query finds out instead.
  const size_t end_size = facts_.kind == 'E' ? 197 + 2 : 167 + 2;
  // 199 and 169 are two bytes past the last byte CompletionMessage reads (193+4 and 153+14).
  if (end_rc > 0 && end_.size() < end_size) end_rc = kErrRfCardKind;
  if (end_rc <= 0) {
    LogRfError("Proc_RF_PrepaidCardCancel_End", end_rc);
    return Recover(end_rc, out);
  }
  // Any kind other than E takes the T layouts.
  const char kind = facts_.kind == 'E' ? 'E' : 'T';
  const std::string card_now = rf_prepaid::EndCard(kind, end_);
  const std::string after = rf_prepaid::EndBalanceAfter(kind, end_);
  const bool done = rf_prepaid::RefundDone(facts_.card, card_now, after, before_, refund_);
  const std::string completion =
      rf_prepaid::CompletionMessage(kind, request_, end_, answer_, done, r_.receipt_no);
  std::string completion_answer;
  rc = Exchange(completion, &completion_answer);
  // The completion is sent even when the card did not take the refund; its status of 00XX tells
  // the host so.
  if (!done) {
    LogRfError("Proc_RF_PrepaidCardCancel_Complete", kErrRfRefundNotDone);
    // The host approved a refund the card never took: it must hear so, later if not now.
    if (rc < 1 && !RfOutbox().Add(TransactionOf(r_), completion)) {
      LogRfError("Proc_RF_Outbox", kErrRfRefundNotDone);
    }
    return kErrRfRefundNotDone;
  }
  // The refund is on the card but the host did not hear of it, so the output carries X and the
  // completion's image.
  if (rc < 1) {
    *out = "X" + Fixed(completion, kImageText);
    LogRfError("Proc_RF_PrepaidCardCancel_Complete", rc);
    // The refund is on the card: the host hears of it before the next prepaid operation.
    if (!RfOutbox().Add(TransactionOf(r_), completion)) {
      LogRfError("Proc_RF_Outbox", kErrRfRefundUnreported);
    }
    return kErrRfRefundUnreported;
  }
  *out = kind == 'E'
             ? rf_prepaid::RefundRecord(completion_answer, At(end_, 19, 16), At(end_, 7, 10),
                                        At(end_, 151, 10), At(end_, 77, 10))
             : rf_prepaid::RefundRecord(completion_answer, At(end_, 29, 16), At(end_, 17, 10),
                                        At(end_, 113, 10), At(end_, 5, 10));
  // Reached only when the refund is on the card and the host answered; the record joins the
  // completion answer's host part with the card, the balances and the amount from the end answer.
  return static_cast<int>(kRfRefundRecord);
}

int Refund::QueryCard(char* kind, std::string* balance, std::string* card) {
  // The recovery must learn the card's state even when a stop ended the end step: without
  // it the host would never hear whether its approved refund reached the card.
  if (!session_.held()) session_.Retake();
  // Mode 1 payload: ticks, a fixed 1, a blank, two prompt lines in CP949, an empty third line and
  // beep 0. hidden keeps the window off the screen.
  std::string payload = Printf("%02d1", session_.rf().ticks()) + " " + kSep +
                        platform::Utf8ToCp949("카드 정보 조회") + kSep +
                        platform::Utf8ToCp949("카드를 대주세요.") + kSep + kSep + "0";
  RfWindowRequest request = session_.Window(1, payload);
  request.hidden = true;
  int rc = WindowAndStatus(ports_, session_, request, &query_);
  std::string data;
  // RfCommonCardInfo turns the frame into the query's data, or into a code.
  if (rc > 0) rc = RfCommonCardInfo(query_, &data);
  if (rc <= 0) return rc;
  *kind = data[0];
  // The query's data: kind, card field (16), balance (10).
  *card = std::string(At(data, 1, 16));
  *balance = std::string(At(data, 17, 10));
  platform::SecureWipe(&data);
  return 1;
}

// Called only after the end step failed or answered short; end_result is that code, and it goes
// into the confirmation's status.
int Refund::Recover(int end_result, std::string* out) {
  // From here on the card is only read: no window on the screen, no beep. The pad may still
  // answer what the failed step sent last (the handshake command that ends a cancelled
  // wait); that answer must arrive before the port opens again, which drops it, or the
  // query would take it for its own.
  std::this_thread::sleep_for(std::chrono::milliseconds(Context().devices.handshake_settle_ms));
  char kind = 0;
  std::string balance, card;
  int rc = QueryCard(&kind, &balance, &card);
  // A failed query is tried once more before the card's state is taken as unknown.
  if (rc != 1) rc = QueryCard(&kind, &balance, &card);
  if (rc != 1) {
    LogRfError("Proc_RF_PrepaidCardCancel_Query", rc);
    *out = "X" + Fixed(request_, kImageText) + Fixed(answer_, kImageText);
    // With the card's state unknown no confirmation is sent; the output carries the request and
    // host answer images for the caller.
    return kErrRfRefundCardUnknown;
  }
  const bool same_card = rf_prepaid::SameCard(facts_.card, card);
  const bool done = rf_prepaid::RefundDone(facts_.card, card, balance, before_, refund_);
  // Status 9000 when the refund is on the card, otherwise 00 and the low byte of the failure code
  // in lowercase hex: -5 becomes 00fb.
  const std::string status =
      done ? "9000" : Printf("00%02x", static_cast<unsigned>(end_result) & 0xFFu);
  // A balance read from another card says nothing about this refund and is sent blank.
  if (!same_card) balance.assign(10, ' ');
  const char message_kind = facts_.kind == 'E' ? 'E' : 'T';
  const std::string confirmation = rf_prepaid::ConfirmationMessage(
      message_kind, request_, answer_, balance, status, r_.org_money, r_.receipt_no);
  // ConfirmationMessage builds nothing when the request or answer size does not fit its layout.
  if (confirmation.empty()) {
    LogRfError("Proc_RF_PrepaidCardCancel_Confirm", kErrRfRefundNoConfirm);
    platform::SecureWipe(&card);
    return kErrRfRefundNoConfirm;
  }
  std::string confirmation_answer;
  rc = Exchange(confirmation, &confirmation_answer);
  if (rc < 1) {
    *out = "X" + Fixed(confirmation, kImageText);
    LogRfError("Proc_RF_PrepaidCardCancel_Confirm", rc);
    platform::SecureWipe(&card);
    // Queued so the host hears the card's state before the next prepaid operation; until then
    // Pending holds back a repeat of this refund.
    if (!RfOutbox().Add(TransactionOf(r_), confirmation)) {
      LogRfError("Proc_RF_Outbox", kErrRfRefundConfirmLost);
    }
    return kErrRfRefundConfirmLost;
  }
  // The host heard the confirmation, but the refund is not on the card.
  if (!done) {
    platform::SecureWipe(&card);
    return kErrRfRefundNotDone;
  }
  // The record takes the card, the balance before and the amount from the request's copy of the
  // start answer (offsets 61, 49, 119 for E; 51 and 39 for the others), plus the balance the query
  // read. The other layout has no amount there, so the refund is written as ten digits, e.g.
  // 0000001500.
  const std::string_view r = request_;
  *out = kind == 'E' ? rf_prepaid::RefundRecord(confirmation_answer, At(r, 61, 16), At(r, 49, 10),
                                                balance, At(r, 119, 10))
                     : rf_prepaid::RefundRecord(confirmation_answer, At(r, 51, 16), At(r, 39, 10),
                                                balance, Printf("%010lld", refund_));
  platform::SecureWipe(&card);
  return static_cast<int>(kRfRefundRecord);
}

}  // namespace

// Logs the request without the card identity, opens the session, delivers owed messages, refuses a
// transaction that still owes one, then runs a single Refund.
int RfPrepaidRefund(DevicePorts& ports, const RfRefundRequest& r, std::string* out) {
  *out = Failed();
  const RfHostHeader& h = r.header;
  const char* name = r.extended ? "KaloRfPrepaidCardCancel_Ex" : "KaloRfPrepaidCardCancel";
  std::string line = Printf(
      "%s [terminalNo : %s, bizName : %s, docSeq : %s, samType : %s, msg1 : %s, msg2 : %s, "
      "msg3 : %s, receiptNo : %s, org_money : %s, org_dateTime : %s, org_receiptNo : %s",
      name, h.terminal_no.c_str(), h.biz_name.c_str(), h.doc_seq.c_str(), r.sam_type.c_str(),
      r.msg1.c_str(), r.msg2.c_str(), r.msg3.c_str(), r.receipt_no.c_str(), r.org_money.c_str(),
      r.org_date_time.c_str(), r.org_receipt_no.c_str());
  if (r.extended) {
    line +=
        Printf(", beforeAmount : %s, cardId : [%zu]", r.before_amount.c_str(), r.card_id.size());
  }
  RfSession session(name, line + "]");
  if (session.result() != 1) return session.result();
  // Delivery runs before the Pending check, so a message that gets through now no longer holds
  // this refund back.
  DeliverOwedMessages();
  // The host has not heard how an earlier refund of this transaction ended: a second one
  // now could pay the customer twice.
  if (RfOutbox().Pending(TransactionOf(r))) {
    LogRfError("Proc_RF_PrepaidCardCancel_Pending", kErrRfRefundPending);
    return session.Finish(kErrRfRefundPending);
  }
  Refund refund(ports, r, session);
  return session.Finish(refund.Run(out));
}

// Returns 0 when nothing is owed, the settings code when the settings cannot be loaded, and
// otherwise the count of entries still owed after delivery.
int RfDeliverOwed() {
  // Nothing owed: not even the settings are needed.
  if (RfOutbox().NothingOwed()) return 0;
  const int rc = LoadModuleSettings();
  if (rc != 1) return rc;
  return DeliverOwedMessages();
}

int RfUploadTran(const RfUploadRequest& r, std::string* out) {
  // The output is blank-filled first, so every failure returns spaces; on success it holds
  // kRfUploadOut bytes of the host answer from offset 31.
  out->assign(kRfUploadOut, ' ');
  const RfHostHeader& h = r.header;
  RfSession session(
      "KaloRfUploadTran",
      Printf("KaloRfUploadTran [terminalNo : %s, bizName : %s, docSeq : %s, receiptNo : %s, "
             "org_money : %s, org_dateTime : %s, org_receiptNo : %s, rfData : [%zu]]",
             h.terminal_no.c_str(), h.biz_name.c_str(), h.doc_seq.c_str(), r.receipt_no.c_str(),
             r.org_money.c_str(), r.org_date_time.c_str(), r.org_receipt_no.c_str(),
             r.rf_data.size()));
  if (session.result() != 1) return session.result();
  DeliverOwedMessages();
  std::string message = rf_prepaid::UploadMessage(r);
  // Unknown kind or card data too short.
  if (message.empty()) {
    LogRfError("Proc_RF_UploadTran", kErrRfUpload);
    return session.Finish(kErrRfUpload);
  }
  std::string answer;
  int rc = Exchange(message, &answer);
  platform::SecureWipe(&message);
  if (rc < 1) {
    LogRfError("Proc_RF_UploadTran", rc);
    // Every link failure is returned as kErrRfUpload; the link's own code appears only in the log.
    return session.Finish(kErrRfUpload);
  }
  *out = Fixed(At(answer, 31, kRfUploadOut), kRfUploadOut);
  platform::SecureWipe(&answer);
  return session.Finish(static_cast<int>(kRfUploadOut));
}

}  // namespace cardelm
