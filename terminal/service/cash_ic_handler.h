#ifndef TERMINAL_SERVICE_CASH_IC_HANDLER_H_
#define TERMINAL_SERVICE_CASH_IC_HANDLER_H_

#include <string>

#include "platform/clock.h"
#include "terminal/service/host_approval.h"
#include "terminal/service/request_frame.h"

namespace ordovan {

class DeviceAccess;
class Dispatcher;
class ReversedStore;

// Result codes of the cash IC handler's error responses.
namespace cash_ic_error {
inline constexpr int kRefused = -14;         // code letters, request too short
inline constexpr int kReaderAnswer = -20;    // the card block's result is not "00"
inline constexpr int kReaderRead = -21;      // the cash IC card read failed
inline constexpr int kApprovalFailed = -35;  // the approval interface failed
inline constexpr int kNotOpened = -40;       // the approval interface reported -18
}  // namespace cash_ic_error

// Cash IC card (a bank card with a chip) purchase (H0), its cancel (H1) and the inquiries
// (H2 balance, H3, H4): the module reads the card with the customer's card PIN, account
// choice and account password, the handler sends the card block in the VAN message,
// answers with the HA … HE frame and keeps the pending approval and the reversed store.
class CashIcHandler {
 public:
  explicit CashIcHandler(const HandlerSeams& seams);

  // The response length (199) or a negative result code.
  int Handle(const ParsedRequest& request, std::string* response);

  void Register(Dispatcher& dispatcher);

 private:
  DeviceAccess& devices_;
  ReversedStore& reversed_;
  const platform::Clock& clock_;
  HostApproval host_;
};

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_CASH_IC_HANDLER_H_
