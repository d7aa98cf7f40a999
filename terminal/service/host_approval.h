#ifndef TERMINAL_SERVICE_HOST_APPROVAL_H_
#define TERMINAL_SERVICE_HOST_APPROVAL_H_

#include <functional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace ordovan {

class ActivityLog;
class ApprovalAccess;
class BackgroundCancel;
class DeviceAccess;
class ModuleAccess;
class PendingApproval;
class ReversedStore;
struct TransactionCode;

// What the transaction handlers (credit, cash receipt, points, cash IC, zero pay) work with,
// handed over once: the configuration, the devices, the approval interface, the pending
// approval of the connection, the reversed store, the activity log (may be null) and the
// clock of the VAN messages.
struct HandlerSeams {
  ModuleAccess& config;
  DeviceAccess& devices;
  ApprovalAccess& approval;
  PendingApproval& pending;
  ReversedStore& reversed;
  ActivityLog* log = nullptr;
  const platform::Clock& clock;
  // Takes back at once an approval kept awaiting its cancel (null: the backstops only).
  BackgroundCancel* background_cancel = nullptr;
};

// The module's result for an exchange whose closing EOT was lost and whose own automatic
// cancel was lost too: the host's answer comes back with it.
inline constexpr int kUnconfirmedAnswer = -52;
// The module's result when that closing EOT was lost and its own cancel went through.
inline constexpr int kCancelledForLostEot = -40;

// The approval interface's results as every transaction handler reports them.
inline constexpr int kHostNotOpened = -40;       // KaloIcPos reported -18
inline constexpr int kHostApprovalFailed = -35;  // any other failure, or an answer cut short

// One VAN exchange of a transaction handler, once its checks passed, the card or number is
// in hand and the VAN message is built.
struct HostExchange {
  const TransactionCode* row = nullptr;  // the request's transaction code
  std::string terminal_id;
  long long amount = 0;
  const std::string* message = nullptr;  // the VAN message
  std::string_view sign_data;
  std::string_view chip_data;
  std::string_view auth_info;  // the reader's; empty for all but the card handlers
  // The response frame for the host's answer.
  std::function<std::string(std::string_view answer)> frame;
};

// The step every transaction handler ends with: the pending approval, the VAN communication
// message around KaloIcPos, the -18 mapping, the answer judged by its transaction code's row
// (where its status, approval number and date sit), the response frame and the reversed
// store.
//
// An answer that comes back with -52 (approved at the host, but the closing EOT and the
// module's own cancel both lost) is kept in the reversed store awaiting the POS program's
// confirmation, which never comes, and handed to the background cancel, which takes it back
// once the POS program has its answer; the next request or start stay as backstops. Only an
// approval is ever kept so: a cancel the host accepted must never be "reversed" later.
class HostApproval {
 public:
  HostApproval(ModuleAccess& config, ApprovalAccess& approval, PendingApproval& pending,
               ReversedStore& reversed, ActivityLog* log,
               BackgroundCancel* background_cancel = nullptr)
      : config_(config),
        approval_(approval),
        pending_(pending),
        reversed_(reversed),
        log_(log),
        background_cancel_(background_cancel) {}
  explicit HostApproval(const HandlerSeams& s)
      : HostApproval(s.config, s.approval, s.pending, s.reversed, s.log, s.background_cancel) {}

  // The response length, or kHostNotOpened / kHostApprovalFailed.
  int Run(const HostExchange& exchange, std::string* response);

 private:
  // False when the store could not be written.
  bool Keep(const HostExchange& exchange, std::string_view answer, bool awaiting);
  // An approval's answer that says approved.
  static bool ApprovedApproval(const HostExchange& exchange, std::string_view answer);

  ModuleAccess& config_;
  ApprovalAccess& approval_;
  PendingApproval& pending_;
  ReversedStore& reversed_;
  ActivityLog* log_;
  BackgroundCancel* background_cancel_;
};

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_HOST_APPROVAL_H_
