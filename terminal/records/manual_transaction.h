#ifndef TERMINAL_RECORDS_MANUAL_TRANSACTION_H_
#define TERMINAL_RECORDS_MANUAL_TRANSACTION_H_

// The cashier's own transactions without a POS program: a credit approval, a cash receipt,
// and the cancel of an approval recorded here. Each builds the request message a POS
// program would send and hands it to the dispatcher (so the reversed store, the automatic
// cancel, the logs and the masking are the ones of a POS request), then records the result.
// The dialogs sit on this: they collect the fields, call one operation and show the
// outcome's message, or the receipt of the outcome's record.
#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "ledger/record_line.h"
#include "ledger/record_store.h"
#include "terminal/records/manual_messages.h"
#include "terminal/records/transaction_record.h"

namespace ordovan {

class ModuleAccess;

// What the dialog does next.
struct ManualOutcome {
  enum class Kind {
    kInvalid,  // a field failed its check: nothing was sent
    kIgnored,  // the record cannot be cancelled (already cancelled, not an approval): no message
    kError,    // the dispatcher failed or the response is too short
    kRefused,  // the host's result code is not "0000"
    kApproved,
  };
  Kind kind = Kind::kInvalid;
  // The operator's message box (CP949) and its countdown; empty for a plain approval.
  std::string message;
  int countdown_s = 0;
  // The cancel dialog closes after this outcome (the credit and cash dialogs close after an
  // approval only).
  bool close = false;
  // kApproved: the record written (for the receipt), where it went, and the store's results.
  Record record;
  RecordLocation location;
  int record_result = 0;  // record_result::kOk, or why the record is missing
  int mark_result = 0;    // a cancel: the mark of the cancelled approval
  int dispatch_result = 0;
  std::string response;
};

class ManualTransaction {
 public:
  // Hands a request message to the dispatcher: the response length, or a result <= 0.
  using Submit = std::function<int(const std::string& message, std::string* response)>;
  // The sign data the credit handler kept for the request just made.
  using SignData = std::function<std::string()>;

  ManualTransaction(ModuleAccess& config, RecordStore& store, Submit submit,
                    std::atomic<int>* own_ui_request, SignData sign_data);

  // VAT and service settings, reloaded when a dialog opens and after the settings dialog.
  TaxSettings LoadTax() { return LoadTaxSettings(config_); }

  struct CreditInput {
    std::string terminal_id;
    std::string installment = "00";  // "00" for none, else two digits
    std::string amount;              // the amount box's text
    char special = ' ';              // 'R' post-paid RF card
  };
  ManualOutcome Credit(const CreditInput& in);

  struct CashInput {
    std::string terminal_id;
    // The list's text ("소득공제", "지출증빙", "자진발급" in CP949); other texts are refused.
    std::string type_text;
    std::string amount;
    std::string identity;  // the user information box
  };
  ManualOutcome Cash(const CashInput& in);

  // The cancel of `approval` read from `file` at its index. `identity` is the number typed
  // again for a cash receipt of type 00 or 01.
  ManualOutcome Cancel(const Record& approval, const std::string& file,
                       const std::string& identity = {});

 private:
  ManualOutcome Run(const std::string& message, bool credit, const Record* cancelled,
                    const std::string& cancelled_file);

  ModuleAccess& config_;
  RecordStore& store_;
  Submit submit_;
  std::atomic<int>* own_ui_;
  SignData sign_data_;
};

// Operator texts (UTF-8 here; the outcome carries them in CP949).
namespace manual_text {
inline constexpr char kTerminalId[] = "단말기번호 오류\r\n\r\n결제를 수행할 수 없습니다.";
inline constexpr char kAmount[] = "금액 입력 오류";
inline constexpr char kIdentity[] = "사용자정보 오류\r\n\r\n결제를 수행할 수 없습니다.";
inline constexpr char kCancelIdentity[] = "사용자정보 오류\r\n\r\n사용자정보를 입력해 주세요.";
inline constexpr char kReceiptType[] = "현금거래구분 오류\r\n\r\n결제를 수행할 수 없습니다.";
inline constexpr char kOtherKind[] = "거래 오류\r\n\r\n결제를 수행할 수 없습니다.";
inline constexpr char kError[] = "거래오류발생\r\n다시 시도해주세요.";
// The host approved, yet the record could not be written: the cashier must know the
// history will not show it (and must keep the slip), instead of finding out at a cancel.
inline constexpr char kRecordNotWritten[] =
    "거래는 승인되었으나 거래내역을 저장하지 못했습니다.\r\n영수증을 따로 보관해 주세요.";
inline constexpr char kMarkNotWritten[] =
    "취소는 승인되었으나 원거래에 취소 표시를 하지 못했습니다.";
inline constexpr char kIncomeDeduction[] = "소득공제";
inline constexpr char kExpenseProof[] = "지출증빙";
inline constexpr char kSelfIssued[] = "자진발급";
}  // namespace manual_text

}  // namespace ordovan

#endif  // TERMINAL_RECORDS_MANUAL_TRANSACTION_H_
