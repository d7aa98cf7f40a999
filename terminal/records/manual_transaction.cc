/*
 * Runs the cashier's manual credit, cash and cancel transactions from input to stored record.
 * Credit, Cash and Cancel check the dialog's input, build the request with the message builders
 * and pass it to Run. Run sends the request through the submit callback and reads the answer code.
 * On approval it appends a record line to the store and, for a cancel, marks the original record
 * as cancelled. Each path returns a ManualOutcome whose kind, CP949 message, countdown and close
 * flag tell the dialog what to show.
 */
#include "terminal/records/manual_transaction.h"

#include <algorithm>

#include "platform/layout.h"
#include "platform/text.h"
#include "terminal/service/module_access.h"
#include "terminal/service/wipe.h"

namespace ordovan {
namespace {

using Kind = ManualOutcome::Kind;
using F = RecordField;

constexpr size_t kTerminalIdSize = 10;
constexpr size_t kMinIdentity = 4;
constexpr size_t kMinResponse = 17;
constexpr long long kMaxAmount = 999999999;  // the box takes nine digits

ManualOutcome Notice(Kind kind, std::string_view text, int countdown_s, bool close = false) {
  ManualOutcome o;
  o.kind = kind;
  o.message = platform::Utf8ToCp949(text);
  o.countdown_s = countdown_s;
  o.close = close;
  return o;
}

// The amount box's text as an amount: all digits, more than 0, nine digits at most.
long long AmountOf(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // Empty, or more than nine characters, counts as no amount (0), which every caller refuses.
  if (text.empty() || text.size() > 9) return 0;
  long long n = 0;
  for (char c : text) {
    // Any non-digit gives 0, e.g. "1,000" or "-5"; "0" passes here but fails the callers' check.
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n > kMaxAmount ? 0 : n;
}

bool TwoDigits(std::string_view v) {
  return v.size() == 2 &&
         std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// own_ui_request may be null and submit may be empty; Run checks both.
ManualTransaction::ManualTransaction(ModuleAccess& config, RecordStore& store, Submit submit,
                                     std::atomic<int>* own_ui_request, SignData sign_data)
    : config_(config),
      store_(store),
      submit_(std::move(submit)),
      own_ui_(own_ui_request),
      sign_data_(std::move(sign_data)) {}

ManualOutcome ManualTransaction::Credit(const CreditInput& in) {
  if (in.terminal_id.size() != kTerminalIdSize) {
    return Notice(Kind::kInvalid, manual_text::kTerminalId, 5);
  }
  // An empty installment means none, "00"; a single digit such as "3" fails TwoDigits and is
  // reported with the amount message.
  const std::string installment = in.installment.empty() ? "00" : in.installment;
  const long long amount = AmountOf(in.amount);
  if (amount <= 0 || !TwoDigits(installment))
    return Notice(Kind::kInvalid, manual_text::kAmount, 3);
  const AmountSplit split = SplitAmount(amount, LoadTax());
  return Run(BuildCreditApprovalMessage(in.terminal_id, installment, amount, split.service,
                                        split.vat, in.special),
             true, nullptr, {});
}

ManualOutcome ManualTransaction::Cash(const CashInput& in) {
  if (in.terminal_id.size() != kTerminalIdSize) {
    return Notice(Kind::kInvalid, manual_text::kTerminalId, 5);
  }
  ReceiptType type;
  const std::string& t = in.type_text;
  // The receipt type box's text is compared in its KO form; the two types that carry an identity
  // need at least four characters, and self-issued needs none.
  if (t == KO(manual_text::kIncomeDeduction) || t == KO(manual_text::kExpenseProof)) {
    type = t == KO(manual_text::kIncomeDeduction) ? ReceiptType::kIncomeDeduction
                                                  : ReceiptType::kExpenseProof;
    if (in.identity.size() < kMinIdentity) return Notice(Kind::kInvalid, manual_text::kIdentity, 5);
  } else if (t == KO(manual_text::kSelfIssued)) {
    type = ReceiptType::kSelfIssued;
  } else {
    return Notice(Kind::kInvalid, manual_text::kReceiptType, 5);
  }
  const long long amount = AmountOf(in.amount);
  if (amount <= 0) return Notice(Kind::kInvalid, manual_text::kAmount, 3);
  const AmountSplit split = SplitAmount(amount, LoadTax());
  return Run(
      BuildCashApprovalMessage(in.terminal_id, type, amount, split.service, split.vat, in.identity),
      false, nullptr, {});
}

ManualOutcome ManualTransaction::Cancel(const Record& approval, const std::string& file,
                                        const std::string& identity) {
  // Already cancelled, or not an approval of these dialogs: the dialog closes at once.
  if (!approval.valid() || approval.status != kStatusActive) {
    // Nothing to show: the dialog only closes.
    ManualOutcome o;
    o.kind = Kind::kIgnored;
    o.close = true;
    return o;
  }
  if (!approval.is_approval()) return Notice(Kind::kInvalid, manual_text::kOtherKind, 5, true);
  if (approval[F::kTerminalId].size() != kTerminalIdSize) {
    return Notice(Kind::kInvalid, manual_text::kTerminalId, 5, true);
  }
  if (AmountOf(approval[F::kAmount]) <= 0)
    return Notice(Kind::kInvalid, manual_text::kAmount, 3, true);
  if (approval.kind() == kKindCreditApproval) {
    return Run(BuildCreditCancelMessage(approval), true, &approval, file);
  }
  const std::string& type = approval[F::kType];
  // Type "0" gives "00" and "1" gives "01"; any other type is treated as self-issued "02", which
  // needs no typed identity.
  const std::string_view code = type == "0" ? "00" : type == "1" ? "01" : "02";
  if (code != "02" && identity.size() < kMinIdentity) {
    // The cashier types the number again and tries once more.
    return Notice(Kind::kInvalid, manual_text::kCancelIdentity, 5);
  }
  return Run(BuildCashCancelMessage(approval, code, identity), false, &approval, file);
}

ManualOutcome ManualTransaction::Run(const std::string& message, bool credit,
                                     const Record* cancelled, const std::string& cancelled_file) {
  const bool cancel = cancelled != nullptr;
  ManualOutcome o;
  std::string response;
  // The shared flag reads 1 only while submit runs.
  if (own_ui_ != nullptr) own_ui_->store(1);
  // A missing submit callback counts as a failed dispatch (-1).
  o.dispatch_result = submit_ ? submit_(message, &response) : -1;
  if (own_ui_ != nullptr) own_ui_->store(0);

  // A failed dispatch, or a response too short to hold the answer code, ends in the error notice
  // after the response is wiped; the length check also keeps the compare below in range.
  if (o.dispatch_result < 1 || response.size() < kMinResponse) {
    Wipe(&response);
    return Notice(Kind::kError, manual_text::kError, 10);
  }
  // Characters 12 to 15 carry the answer code; anything but "0000" is a refusal.
  if (response.compare(12, 4, "0000") != 0) {
    // The refusal text is four pieces of the response, starting at offset 113 (credit) or 60
    // (cash) and 32 apart, one per line, shown as received without conversion.
    const size_t at = credit ? 113 : 60;
    std::string text;
    for (size_t i = 0; i < 4; ++i) {
      if (i > 0) text += "\r\n";
      text += platform::layout::Sub(response, at + 32 * i, at + 32 * i + 31);
    }
    o.kind = Kind::kRefused;
    o.message = text;
    o.countdown_s = 10;
    o.response = response;
    return o;
  }

  o.kind = Kind::kApproved;
  o.close = true;
  o.response = response;
  // Sign data is fetched only for credit and only when a callback was given, and it is wiped once
  // it is in the line.
  std::string sign = credit && sign_data_ ? sign_data_() : std::string();
  const std::string line = BuildRecordLine(message, response, sign, LoadMerchantInfo(config_));
  Wipe(&sign);
  // The file of the request's terminal ID: a cancel's is the cancelled record's.
  o.record_result = store_.Append(platform::layout::Sub(message, 2, 11), line, &o.location);
  // The receipt is made from the record in memory, so it shows even when the file did not
  // take it (the location then says index -1).
  o.record = ParseRecordLine(line, o.location.index < 0 ? 0 : o.location.index);
  // A failed write leaves the outcome approved and closing; only the message warns.
  if (o.record_result != record_result::kOk) {
    o.message = platform::Utf8ToCp949(manual_text::kRecordNotWritten);
    o.countdown_s = 10;
  }
  if (cancel) {
    o.mark_result =
        store_.MarkCancelled(cancelled_file, cancelled->index, (*cancelled)[F::kApprovalNumber]);
    // A mark failure shows its message only when a write failure has not already filled the
    // message.
    if (o.mark_result != record_result::kOk && o.message.empty()) {
      o.message = platform::Utf8ToCp949(manual_text::kMarkNotWritten);
      o.countdown_s = 10;
    }
  }
  return o;
}

}  // namespace ordovan
