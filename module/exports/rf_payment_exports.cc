// Prepaid card payments, refunds and the upload of stored card transactions: thin wrappers
// over the RF room.
#include <cstring>
#include <string>

#include "include/cardelm.h"
#include "module/exports/c_edge.h"
#include "module/exports/export_guard.h"
#include "module/rf/rf_payment.h"
#include "module/transport/serial_comm.h"
#include "platform/wipe.h"

namespace {

// Copies what the call wrote, whatever the result (a failed refund writes the image of what
// the host was told; card data: the work copy is wiped).
int CopyOut(int rc, std::string* data, char* out) {
  // Copies whatever `data` holds, whatever rc is. Pay empties `data` first on failure, while
  // Refund and KaloRfUploadTran pass theirs unchanged, so a failed refund or upload still hands
  // back what the call wrote.
  cardelm::CopyOut(data, out, cardelm::kAnswerWidth, cardelm::Nul::kNone);
  return rc;
}

// Shared body of the eight approve, re-approve, process-cancel and void-cash exports. `kind`
// selects the operation, and the request is built beforehand by Approval or Cancel, optionally
// passed through Ex.
int Pay(const char* name, cardelm::RfPayKind kind, cardelm::RfPrepaidRequest r, char* out) {
  return cardelm::GuardExport(name, [&] {
    std::string data;
    int rc = cardelm::RfPrepaidPayment(cardelm::ModulePorts(), kind, r, &data);
    // A failed payment's partial answer is dropped here, so nothing it wrote reaches `out`.
    if (rc <= 0) data.clear();
    return CopyOut(rc, &data, out);
  });
}

// Builds the fields common to approvals. The cancel forms reuse it too, with an empty amount.
cardelm::RfPrepaidRequest Approval(const char* terminalNo, const char* samType, const char* amount,
                                   const char* msg1, const char* msg2, const char* msg3) {
  cardelm::RfPrepaidRequest r;
  r.terminal_no = cardelm::CallerString(terminalNo);
  r.sam_type = cardelm::CallerString(samType);
  r.amount = cardelm::CallerString(amount);
  r.msg1 = cardelm::CallerString(msg1);
  r.msg2 = cardelm::CallerString(msg2);
  r.msg3 = cardelm::CallerString(msg3);
  return r;
}

cardelm::RfPrepaidRequest Cancel(const char* terminalNo, const char* samType, const char* msg1,
                                 const char* msg2, const char* msg3, const char* org_money,
                                 const char* org_date, const char* org_receiptNo) {
  // The amount is left empty because a cancel names the original transaction instead, through
  // org_money, org_date and org_receipt_no.
  cardelm::RfPrepaidRequest r = Approval(terminalNo, samType, "", msg1, msg2, msg3);
  r.org_money = cardelm::CallerString(org_money);
  r.org_date = cardelm::CallerString(org_date);
  r.org_receipt_no = cardelm::CallerString(org_receiptNo);
  return r;
}

// Takes the request by value and adds the extended fields, so it can be layered on the result of
// either Approval or Cancel. For example, Ex(Approval(...), before, id) returns an approval with
// extended set.
cardelm::RfPrepaidRequest Ex(cardelm::RfPrepaidRequest r, const char* beforeAmount,
                             const char* cardId) {
  r.extended = true;
  r.before_amount = cardelm::CallerString(beforeAmount);
  r.card_id = cardelm::CallerString(cardId);
  return r;
}

// Refunds use their own request type, with a host header and a receipt number, and go to
// RfPrepaidRefund rather than RfPrepaidPayment. The non-extended form passes null for beforeAmount
// and cardId.
int Refund(const char* name, bool extended, const char* terminalNo, const char* bizName,
           const char* docSeq, const char* samType, const char* msg1, const char* msg2,
           const char* msg3, const char* receiptNo, const char* org_money, const char* org_dateTime,
           const char* org_receiptNo, const char* beforeAmount, const char* cardId, char* out) {
  return cardelm::GuardExport(name, [&] {
    cardelm::RfRefundRequest r;
    // Brace initialisation fills the header in member order: terminal, business name, then
    // document sequence.
    r.header = {cardelm::CallerString(terminalNo), cardelm::CallerString(bizName),
                cardelm::CallerString(docSeq)};
    r.sam_type = cardelm::CallerString(samType);
    r.msg1 = cardelm::CallerString(msg1);
    r.msg2 = cardelm::CallerString(msg2);
    r.msg3 = cardelm::CallerString(msg3);
    r.receipt_no = cardelm::CallerString(receiptNo);
    r.org_money = cardelm::CallerString(org_money);
    r.org_date_time = cardelm::CallerString(org_dateTime);
    r.org_receipt_no = cardelm::CallerString(org_receiptNo);
    r.extended = extended;
    r.before_amount = cardelm::CallerString(beforeAmount);
    r.card_id = cardelm::CallerString(cardId);
    std::string record;
    int rc = cardelm::RfPrepaidRefund(cardelm::ModulePorts(), r, &record);
    // The record is copied even when rc is not positive; see CopyOut.
    return CopyOut(rc, &record, out);
  });
}

}  // namespace

extern "C" {

KALO_API int KALO_CALL KaloRfPrepaidCardApprove(const char* terminalNo, const char* samType,
                                                const char* amount, const char* msg1,
                                                const char* msg2, const char* msg3, char* out) {
  // Plain approval: only the six Approval fields, with extended left unset.
  return Pay("KaloRfPrepaidCardApprove", cardelm::RfPayKind::kApprove,
             Approval(terminalNo, samType, amount, msg1, msg2, msg3), out);
}

KALO_API int KALO_CALL KaloRfPrepaidCardApprove_Ex(const char* terminalNo, const char* samType,
                                                   const char* amount, const char* msg1,
                                                   const char* msg2, const char* msg3,
                                                   const char* beforeAmount, const char* cardId,
                                                   char* out) {
  // The same approval with Ex's before-amount and card id added.
  return Pay("KaloRfPrepaidCardApprove_Ex", cardelm::RfPayKind::kApprove,
             Ex(Approval(terminalNo, samType, amount, msg1, msg2, msg3), beforeAmount, cardId),
             out);
}

KALO_API int KALO_CALL KaloRfPrepaidCardApproveRe(const char* terminalNo, const char* samType,
                                                  const char* amount, const char* msg1,
                                                  const char* msg2, const char* msg3, char* out) {
  // Differs from KaloRfPrepaidCardApprove only in the kind, kApproveRe; the request fields are the
  // same.
  return Pay("KaloRfPrepaidCardApproveRe", cardelm::RfPayKind::kApproveRe,
             Approval(terminalNo, samType, amount, msg1, msg2, msg3), out);
}

KALO_API int KALO_CALL KaloRfPrepaidCardApproveRe_Ex(const char* terminalNo, const char* samType,
                                                     const char* amount, const char* msg1,
                                                     const char* msg2, const char* msg3,
                                                     const char* beforeAmount, const char* cardId,
                                                     char* out) {
  return Pay("KaloRfPrepaidCardApproveRe_Ex", cardelm::RfPayKind::kApproveRe,
             Ex(Approval(terminalNo, samType, amount, msg1, msg2, msg3), beforeAmount, cardId),
             out);
}

KALO_API int KALO_CALL KaloRfPrepaidCardProcCancel(const char* terminalNo, const char* samType,
                                                   const char* msg1, const char* msg2,
                                                   const char* msg3, const char* org_money,
                                                   const char* org_date, const char* org_receiptNo,
                                                   char* out) {
  // The caller's org_date fills Cancel's org_date slot, and the empty amount comes from Cancel.
  return Pay("KaloRfPrepaidCardProcCancel", cardelm::RfPayKind::kProcCancel,
             Cancel(terminalNo, samType, msg1, msg2, msg3, org_money, org_date, org_receiptNo),
             out);
}

KALO_API int KALO_CALL KaloRfPrepaidCardProcCancel_Ex(
    const char* terminalNo, const char* samType, const char* msg1, const char* msg2,
    const char* msg3, const char* org_money, const char* org_date, const char* org_receiptNo,
    const char* beforeAmount, const char* cardId, char* out) {
  return Pay("KaloRfPrepaidCardProcCancel_Ex", cardelm::RfPayKind::kProcCancel,
             Ex(Cancel(terminalNo, samType, msg1, msg2, msg3, org_money, org_date, org_receiptNo),
                beforeAmount, cardId),
             out);
}

KALO_API int KALO_CALL KaloRfPrepaidCardVoidCash(const char* terminalNo, const char* samType,
                                                 const char* msg1, const char* msg2,
                                                 const char* msg3, const char* org_money,
                                                 const char* org_dateTime,
                                                 const char* org_receiptNo, char* out) {
  // The caller's org_dateTime is passed into Cancel's org_date slot, so void-cash and
  // process-cancel requests carry the same fields and differ only in kind.
  return Pay("KaloRfPrepaidCardVoidCash", cardelm::RfPayKind::kVoidCash,
             Cancel(terminalNo, samType, msg1, msg2, msg3, org_money, org_dateTime, org_receiptNo),
             out);
}

KALO_API int KALO_CALL KaloRfPrepaidCardVoidCash_Ex(
    const char* terminalNo, const char* samType, const char* msg1, const char* msg2,
    const char* msg3, const char* org_money, const char* org_dateTime, const char* org_receiptNo,
    const char* beforeAmount, const char* cardId, char* out) {
  return Pay(
      "KaloRfPrepaidCardVoidCash_Ex", cardelm::RfPayKind::kVoidCash,
      Ex(Cancel(terminalNo, samType, msg1, msg2, msg3, org_money, org_dateTime, org_receiptNo),
         beforeAmount, cardId),
      out);
}

KALO_API int KALO_CALL KaloRfPrepaidCardCancel(const char* terminalNo, const char* bizName,
                                               const char* docSeq, const char* samType,
                                               const char* msg1, const char* msg2, const char* msg3,
                                               const char* receiptNo, const char* org_money,
                                               const char* org_dateTime, const char* org_receiptNo,
                                               char* out) {
  // Despite the name, this goes through Refund, not Pay, so a failed call still copies its record
  // to `out`.
  return Refund("KaloRfPrepaidCardCancel", false, terminalNo, bizName, docSeq, samType, msg1, msg2,
                msg3, receiptNo, org_money, org_dateTime, org_receiptNo, nullptr, nullptr, out);
}

KALO_API int KALO_CALL KaloRfPrepaidCardCancel_Ex(
    const char* terminalNo, const char* bizName, const char* docSeq, const char* samType,
    const char* msg1, const char* msg2, const char* msg3, const char* receiptNo,
    const char* org_money, const char* org_dateTime, const char* org_receiptNo,
    const char* beforeAmount, const char* cardId, char* out) {
  // The extended refund passes beforeAmount and cardId through instead of nulls.
  return Refund("KaloRfPrepaidCardCancel_Ex", true, terminalNo, bizName, docSeq, samType, msg1,
                msg2, msg3, receiptNo, org_money, org_dateTime, org_receiptNo, beforeAmount, cardId,
                out);
}

KALO_API int KALO_CALL KaloRfUploadTran(const char* terminalNo, const char* bizName,
                                        const char* docSeq, const char* receiptNo,
                                        const char* org_money, const char* org_dateTime,
                                        const char* org_receiptNo, const char* rfData, char* out) {
  // The upload is called without ModulePorts, using only the request and an answer string.
  return cardelm::GuardExport("KaloRfUploadTran", [&] {
    cardelm::RfUploadRequest r;
    r.header = {cardelm::CallerString(terminalNo), cardelm::CallerString(bizName),
                cardelm::CallerString(docSeq)};
    r.receipt_no = cardelm::CallerString(receiptNo);
    r.org_money = cardelm::CallerString(org_money);
    r.org_date_time = cardelm::CallerString(org_dateTime);
    r.org_receipt_no = cardelm::CallerString(org_receiptNo);
    // rfData is the caller's stored card transaction text. The module's copy of it is wiped just
    // after the call returns.
    r.rf_data = cardelm::CallerString(rfData);
    std::string answer;
    int rc = cardelm::RfUploadTran(r, &answer);
    // The wipe happens before the answer is copied and on every rc, so the transaction text does
    // not outlive the call.
    platform::SecureWipe(&r.rf_data);
    return CopyOut(rc, &answer, out);
  });
}

KALO_API int KALO_CALL KaloRfDeliverOwed(void) {
  // Takes no arguments; the lambda captures nothing and returns RfDeliverOwed's result through the
  // guard.
  return cardelm::GuardExport("KaloRfDeliverOwed", [] { return cardelm::RfDeliverOwed(); });
}

}  // extern "C"
