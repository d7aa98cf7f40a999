#ifndef TERMINAL_SERVICE_CREDIT_HANDLER_H_
#define TERMINAL_SERVICE_CREDIT_HANDLER_H_

#include <functional>
#include <mutex>
#include <string>

#include "platform/clock.h"
#include "terminal/service/host_approval.h"
#include "terminal/service/request_frame.h"

namespace ordovan {

class DeviceAccess;
class Dispatcher;
class ModuleAccess;
class PendingApproval;
class ReversedStore;

// Result codes of the credit handler's error responses.
namespace credit_error {
inline constexpr int kEntryRefused = -18;       // entry mode K
inline constexpr int kReaderAnswer = -20;       // reader answer not "00"
inline constexpr int kReaderRead = -21;         // the reader read failed
inline constexpr int kSignature = -22;          // signature capture failed
inline constexpr int kPin = -23;                // PIN needed without pad, or PIN entry failed
inline constexpr int kApprovalMessage = -24;    // approval VAN message not built
inline constexpr int kCancelMessage = -25;      // cancel VAN message not built
inline constexpr int kNotCredit = -26;          // request does not begin S0 or S1
inline constexpr int kSecuredAnswer = -27;      // secured card data answer not "00"
inline constexpr int kSecuring = -28;           // securing card data failed
inline constexpr int kTypeMismatch = -29;       // card type does not fit the read kind
inline constexpr int kReadKind = -30;           // read kind not 1, 2 or 3
inline constexpr int kAnswerState = -31;        // answer state not "0"
inline constexpr int kApprovalFailed = -35;     // the approval interface failed
inline constexpr int kNotOpened = -40;          // the approval interface reported -18
inline constexpr int kNoQrData = -45;           // mode Q without QR data
inline constexpr int kQrIncomplete = -46;       // QR card information too short
inline constexpr int kQrAnswer = -47;           // QR card information answer not "00"
inline constexpr int kNoCardData = -48;         // I, P, L without data, or blank scanned text
inline constexpr int kBarcodeConversion = -49;  // barcode not convertible
inline constexpr int kBarcodeDialog = -50;      // barcode window gave no 21 characters
inline constexpr int kRfRead = -52;             // RF card read failed
inline constexpr int kRfNotEnabled = -54;       // RF_CREDIT_USE neither "Y" nor "y"
inline constexpr int kRfIntegrity = -55;        // RF reader did not pass its integrity check
}  // namespace credit_error

// The credit approval (S0) and cancel (S1): how the card reaches the terminal, its data
// secured by the module, PIN and signature, the VAN message, KaloIcPos with the right
// reader's authentication information, the SA/SB/SC frame, the pending approval and the
// reversed store.
class CreditHandler {
 public:
  explicit CreditHandler(const HandlerSeams& seams);

  // The response length (248) or a negative result code.
  int Handle(const ParsedRequest& request, std::string* response);

  // Manual transactions ask for the signature of their approval for the receipt.
  void SetOwnUiRequest(std::function<bool()> own_ui) { own_ui_ = std::move(own_ui); }
  std::string receipt_sign_data() const;

  void Register(Dispatcher& dispatcher);

 private:
  struct Card;
  int Acquire(const ParsedRequest& request, char mode, int amount, Card* card);
  int ReaderRead(const std::string& terminal_id, int amount, int tran_type, bool prompts,
                 Card* card);
  int Secure(const std::string& card_text, Card* card);
  int FromQr(const std::string& qr, const std::string& terminal_id, int amount, Card* card);
  int FromRf(int reader, const std::string& terminal_id, int amount, Card* card);
  int FromBarcode(const std::string& barcode, Card* card);

  ModuleAccess& config_;
  DeviceAccess& devices_;
  PendingApproval& pending_;
  ReversedStore& reversed_;
  const platform::Clock& clock_;
  HostApproval host_;
  std::function<bool()> own_ui_;
  mutable std::mutex receipt_mu_;
  std::string receipt_sign_;
};

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_CREDIT_HANDLER_H_
