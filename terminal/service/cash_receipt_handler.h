#ifndef TERMINAL_SERVICE_CASH_RECEIPT_HANDLER_H_
#define TERMINAL_SERVICE_CASH_RECEIPT_HANDLER_H_

#include <string>

#include "platform/clock.h"
#include "terminal/service/host_approval.h"
#include "terminal/service/request_frame.h"

namespace ordovan {

class DeviceAccess;
class Dispatcher;
class ModuleAccess;
class ReversedStore;

// Result codes of the cash receipt handler's error responses.
namespace cash_receipt_error {
inline constexpr int kRequest = -14;         // not C0/C1, too short, purpose or cancel fields
inline constexpr int kNoIdentity = -18;      // no identity number entered or given
inline constexpr int kReaderAnswer = -20;    // reader answer not "00"
inline constexpr int kReaderRead = -21;      // the card read failed
inline constexpr int kSecuredAnswer = -27;   // secured number answer not "00"
inline constexpr int kSecuring = -28;        // securing the number failed
inline constexpr int kNoCardData = -32;      // the race gave nothing, or no usable card data
inline constexpr int kShortNumber = -33;     // keyed, scanned or raced number under 4
inline constexpr int kKeyedUnmarked = -34;   // keyed card without its "KEYIN" mark
inline constexpr int kApprovalFailed = -35;  // the approval interface failed
inline constexpr int kNotOpened = -40;       // the approval interface reported -18
inline constexpr int kRfRead = -52;          // the RF card read failed
}  // namespace cash_receipt_error

// The fixed identity a self-issued receipt is sent with.
inline constexpr char kSelfIssuedIdentity[] = "0100001234";

// The cash receipt issue (C0) and cancel (C1): the customer's identity from the purpose, the
// request, the pad or keypad, the number race or the card reader; the number secured by the
// module; the VAN message "bq"/"bs", KaloIcPos, the CA/CB frame, the pending approval and the
// reversed store.
class CashReceiptHandler {
 public:
  explicit CashReceiptHandler(const HandlerSeams& seams);

  // The response length (188) or a negative result code.
  int Handle(const ParsedRequest& request, std::string* response);

  void Register(Dispatcher& dispatcher);

 private:
  struct Identity;
  int Obtain(const ParsedRequest& request, int amount, Identity* id);
  int FromCardAnswer(const std::string& answer, const std::string& terminal_id, int amount,
                     Identity* id);
  int Secure(Identity* id);

  ModuleAccess& config_;
  DeviceAccess& devices_;
  ReversedStore& reversed_;
  const platform::Clock& clock_;
  HostApproval host_;
};

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_CASH_RECEIPT_HANDLER_H_
