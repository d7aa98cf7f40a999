#ifndef TERMINAL_SERVICE_ZERO_PAY_HANDLER_H_
#define TERMINAL_SERVICE_ZERO_PAY_HANDLER_H_

#include <string>
#include <string_view>

#include "terminal/service/request_frame.h"

namespace ordovan {

class ActivityLog;
class ApprovalAccess;
class DeviceAccess;
class Dispatcher;
class ModuleAccess;
class PendingApproval;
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

// Where a zero-pay answer keeps its approval date (YYMMDD) and approval number, as the host
// and the network cancel read them.
inline constexpr size_t kZeroPayDateAt = 34, kZeroPayDateWidth = 6;
inline constexpr size_t kZeroPayNumberAt = 76, kZeroPayNumberWidth = 13;

// The zero-pay QR payment (Z0), its cancel (Z1) and the inquiry (Z2): the code from the
// request or scanned on the readers that passed their integrity check, the VAN message
// "i1"/"i3"/"i5", KaloIcPos, the ZA/ZB/ZC/ZX frame, the pending approval and the reversed
// store.
class ZeroPayHandler {
 public:
  ZeroPayHandler(ModuleAccess& config, DeviceAccess& devices, ApprovalAccess& approval,
                 PendingApproval& pending, ReversedStore& reversed, ActivityLog* log);

  // The response length (290) or a negative result code.
  int Handle(const ParsedRequest& request, std::string* response);

  void Register(Dispatcher& dispatcher);

 private:
  int Scan(const std::string& terminal_id, int amount, std::string* message);

  ModuleAccess& config_;
  DeviceAccess& devices_;
  ApprovalAccess& approval_;
  PendingApproval& pending_;
  ReversedStore& reversed_;
  ActivityLog* log_;
};

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_ZERO_PAY_HANDLER_H_
