#ifndef MODULE_RF_RF_PAYMENT_H_
#define MODULE_RF_RF_PAYMENT_H_

// Prepaid (T-money, Cashbee) card payments and refunds on the contactless reader, and the
// upload of a transaction the reader stored.
//
// A payment is one exchange with the card through the contactless window. A refund back onto
// the card is four-party: the card starts it, the host approves it, the card ends it with the
// host's data, and the host hears how it ended (completion message). When the card end step
// fails the module does not guess: it reads the card again and tells the host from the
// card's balance whether the refund took effect (confirmation message).

#include <string>
#include <string_view>

#include "module/rf/rf_sam.h"

namespace cardelm {

class DevicePorts;

// Payment family: what the card is asked to do.
enum class RfPayKind {
  kApprove,     // 0x22 with the amount
  kApproveRe,   // 0x23, the retry of a payment whose result was not received
  kProcCancel,  // 0x24 with the earlier amount, the immediate cancel
  kVoidCash,    // 0x22 with amount 0, the cash refund
};

struct RfPrepaidRequest {
  std::string terminal_no, sam_type, amount, msg1, msg2, msg3;
  std::string org_money, org_date, org_receipt_no;  // cancel forms
  bool extended = false;                            // the _Ex forms
  std::string before_amount, card_id;
};

// The payment family. The answer data (offsets 5 .. length - 3 of the card's answer) in `out`
// and its length, or -2144 (no card in time, or cancelled), -(2000 + status), the window's
// codes, -82 (an amount that is not up to 8 digits), -200 (an answer without data), -162.
int RfPrepaidPayment(DevicePorts& ports, RfPayKind kind, const RfPrepaidRequest& request,
                     std::string* out);

struct RfRefundRequest {
  RfHostHeader header;
  std::string sam_type, msg1, msg2, msg3, receipt_no;
  std::string org_money, org_date_time, org_receipt_no;
  bool extended = false;
  std::string before_amount, card_id;
};

// The refund record and the failure images.
inline constexpr size_t kRfRefundRecord = 91;
inline constexpr size_t kRfRefundImageMax = 601;

// The refund onto the card. `out` always receives the 91-character record or a failure image
// (up to 601 characters). 91, or -220 … -229, -300, or a code of the card start step.
int RfPrepaidRefund(DevicePorts& ports, const RfRefundRequest& request, std::string* out);

struct RfUploadRequest {
  RfHostHeader header;
  std::string receipt_no, org_money, org_date_time, org_receipt_no;
  std::string rf_data;  // the stored transaction as the reader gave it ('T' or 'E' first)
};
inline constexpr size_t kRfUploadOut = 71;
// The upload: 71 with the host's answer from offset 31 in `out`, or -1 (no exchange, or data
// of another kind), -162, the settings code.
int RfUploadTran(const RfUploadRequest& request, std::string* out);

// The messages earlier refunds still owe the host (see rf_outbox.h), sent now: the number
// still owed afterwards, or the settings' code.
int RfDeliverOwed();

// The pieces, on their own so their layouts can be checked byte for byte.
namespace rf_prepaid {

// Whether two card fields name the same card: all 16 characters where both are the whole
// number in digits, else the first ten.
bool SameCard(std::string_view card_start, std::string_view card_now);

// The prepaid request text: timeout, local time, amount (8), samType, terminalNo, the
// display lines, the beep flag and, for the _Ex forms, beforeAmount and cardId when cardId
// is longer than 15 characters.
std::string PaymentText(int ticks, std::string_view stamp14, std::string_view amount8,
                        const RfPrepaidRequest& r, int beep);
// The refund start text (window mode 10).
std::string RefundStartText(int ticks, std::string_view stamp14, std::string_view amount8,
                            const RfRefundRequest& r, int beep);

// What the card start answer gives: the SAM type code, the balance and the card field.
struct StartFacts {
  char kind = 0;  // 'E' Cashbee, else T-money
  std::string balance;
  std::string card;
};
// 1, or -1 when the answer is too short for the request or a T-money answer lacks its 'T'
// at 81.
int ReadStartAnswer(std::string_view frame, StartFacts* facts);
// The refund request "CC"/"EC" from the start answer; "" when it cannot be built.
std::string RefundRequest(std::string_view frame, const RfHostHeader& h, std::string_view org_money,
                          std::string_view org_date_time, std::string_view org_receipt_no);
// The card end step's payload from the host's refund answer; "" when the answer has no usable
// "CD"/"ED" data (the end step then counts as failed with -222).
int EndStepMode(std::string_view host_answer);
std::string EndStepPayload(std::string_view host_answer, std::string_view msg1,
                           std::string_view msg2, std::string_view msg3, int beep);
// The card field and the balance after, from the end answer of `kind`.
std::string EndCard(char kind, std::string_view end);
std::string EndBalanceAfter(char kind, std::string_view end);

// A ten-digit balance as a number; -1 when it is not digits.
long long Amount(std::string_view digits);
// Whether the refund took effect: the same card, and the balance now is the balance before
// plus the refund.
bool RefundDone(std::string_view card_start, std::string_view card_now,
                std::string_view balance_now, long long balance_before, long long refund);

// The completion message ("CE" T-money, "EE" Cashbee) from the end answer.
std::string CompletionMessage(char kind, std::string_view request, std::string_view end,
                              std::string_view host_answer, bool done, std::string_view receipt_no);
// The confirmation message after a failed end step; "" when it cannot be built (a refund
// request that is not whole, or a host answer shorter than the fields it gives).
std::string ConfirmationMessage(char kind, std::string_view request, std::string_view host_answer,
                                std::string_view balance, std::string_view status,
                                std::string_view org_money, std::string_view receipt_no);
// The 91-character record: the host answer's part (0..44) and the card part (45..90).
std::string RefundRecord(std::string_view host_answer, std::string_view card,
                         std::string_view before, std::string_view after, std::string_view amount);

// The upload message "CA"/"EA"; "" for data of another kind or too short for its fields.
std::string UploadMessage(const RfUploadRequest& r);

}  // namespace rf_prepaid

}  // namespace cardelm

#endif  // MODULE_RF_RF_PAYMENT_H_
