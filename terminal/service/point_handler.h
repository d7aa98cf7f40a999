#ifndef TERMINAL_SERVICE_POINT_HANDLER_H_
#define TERMINAL_SERVICE_POINT_HANDLER_H_

#include <string>
#include <string_view>

#include "platform/clock.h"
#include "terminal/service/host_approval.h"
#include "terminal/service/request_frame.h"

namespace ordovan {

class ActivityLog;
class ApprovalAccess;
class DeviceAccess;
class Dispatcher;
class ModuleAccess;
class ReversedStore;

// Result codes of the point and membership handler's error responses.
namespace point_error {
inline constexpr int kRefused = -14;           // code letters, request too short, field blank
inline constexpr int kNothingEntered = -18;    // no card number entered
inline constexpr int kReaderAnswer = -20;      // reader answer not "00", or no usable card data
inline constexpr int kReaderRead = -21;        // the card read failed
inline constexpr int kPassword = -23;          // password needed without pad, or entry failed
inline constexpr int kSecuredAnswer = -27;     // secured card data answer not "00"
inline constexpr int kSecuring = -28;          // securing the number failed
inline constexpr int kShortNumber = -33;       // keyed or scanned number under 4 characters
inline constexpr int kKeyedWithoutMark = -34;  // keyed card answer without "KEYIN"
inline constexpr int kApprovalFailed = -35;    // the approval interface failed
inline constexpr int kNotOpened = -40;         // the approval interface reported -18
inline constexpr int kNotForService = -49;     // card number not acceptable for the service
inline constexpr int kRfRead = -52;            // RF card read failed
}  // namespace point_error

// The title and prompt of the point card number entry for a service code ("QRV", "OCB", …).
struct PointService {
  std::string title;   // CP949
  std::string prompt;  // CP949
};
PointService PointServiceFor(std::string_view service_code);

// Whether a number given in the request for service "QRV" carries the mark of a number read
// from a barcode: 17 characters, the last one of "~)!@#$%^&(".
bool IsMarkedQrvNumber(std::string_view number);

// Point and membership services (Y0 … Y7): the card number typed, keyed on the reader,
// scanned, read from the card or given by the POS program, secured by the module; for the
// star point service's use and its cancel, an inquiry first whether the customer's password
// is needed; the VAN message, KaloIcPos, the YA … YH frame, the pending approval and the
// reversed store.
class PointHandler {
 public:
  explicit PointHandler(const HandlerSeams& seams);

  // The response length (1058, or 358 for YH) or a negative result code.
  int Handle(const ParsedRequest& request, std::string* response);

  void Register(Dispatcher& dispatcher);

 private:
  struct Card;
  int Acquire(const ParsedRequest& request, int amount, Card* card);
  int FromRequest(const std::string& service, const std::string& given, Card* card);
  int SecureNumber(const std::string& number, char entry, Card* card);
  // True when the customer's password is to be asked: the host says so, or could not tell.
  bool InquirePassword(const std::string& request, const Card& card);

  ModuleAccess& config_;
  DeviceAccess& devices_;
  ApprovalAccess& approval_;
  ReversedStore& reversed_;
  ActivityLog* log_;
  const platform::Clock& clock_;
  HostApproval host_;
};

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_POINT_HANDLER_H_
