#ifndef TERMINAL_SERVICE_ZERO_PAY_HANDLER_H_
#define TERMINAL_SERVICE_ZERO_PAY_HANDLER_H_

#include <string>
#include <string_view>

#include "terminal/service/host_approval.h"
#include "terminal/service/request_frame.h"

namespace ordovan {

class DeviceAccess;
class Dispatcher;
class ReversedStore;

// Result codes of the zero-pay handler's error responses.
namespace zero_pay_error {
inline constexpr int kRequest = -14;         // not Z0-Z2, too short, payment without serial
inline constexpr int kReaderRead = -21;      // the scan on the readers failed
inline constexpr int kApprovalFailed = -35;  // the approval interface failed
inline constexpr int kNotOpened = -40;       // the approval interface reported -18
inline constexpr int kScannedText = -44;     // nothing scanned, or neither QR nor barcode
}  // namespace zero_pay_error

// How a scanned zero-pay code is sent: 'Q' a QR code, 'B' a barcode, or 0 when the text is
// neither (shorter than 24 characters, or a "-" second character without four "-" in all).
char ZeroPayCodeKind(std::string_view text);

// The zero-pay QR payment (Z0), its cancel (Z1) and the inquiry (Z2): the code from the
// request or scanned on the readers that passed their integrity check, the VAN message
// "i1"/"i3"/"i5", KaloIcPos, the ZA/ZB/ZC/ZX frame, the pending approval and the reversed
// store.
class ZeroPayHandler {
 public:
  explicit ZeroPayHandler(const HandlerSeams& seams);

  // The response length (290) or a negative result code.
  int Handle(const ParsedRequest& request, std::string* response);

  void Register(Dispatcher& dispatcher);

 private:
  int Scan(const std::string& terminal_id, int amount, std::string* message);

  DeviceAccess& devices_;
  ReversedStore& reversed_;
  HostApproval host_;
};

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_ZERO_PAY_HANDLER_H_
