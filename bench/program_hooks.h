// The start-up reader checks and the hooks the terminal program sets between its link server, the
// reversed store and the network cancel, for benches that assemble the terminal's parts in process:
// a new request first settles an approval whose cancel has not got through, every link request's
// saved entry waits for the POS program's EOT run, and an undelivered answer is cancelled.
#ifndef BENCH_PROGRAM_HOOKS_H_
#define BENCH_PROGRAM_HOOKS_H_

#include <string>

#include "platform/clock.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/device_access.h"
#include "terminal/service/link_server.h"
#include "terminal/service/network_cancel.h"
#include "terminal/service/operator_ui.h"
#include "terminal/service/pending_approval.h"
#include "terminal/service/readers/integrity_log.h"
#include "terminal/service/readers/reader_checks.h"
#include "terminal/service/reversed_store.h"

namespace bench {

inline void SetProgramHooks(ordovan::LinkServer& server, ordovan::ReversedStore& reversed,
                            ordovan::NetworkCancel& cancel, ordovan::PendingApproval& pending) {
  reversed.SetBeforeNewRequest([&cancel] { cancel.RecoverUnconfirmed(false); });
  server.SetReversal([&cancel, &pending](const std::string& response) {
    return cancel.DoReversalProcess(pending, response);
  });
  server.SetDeliveryHooks({.began = [&reversed] { reversed.BeginLinkRequest(); },
                           .confirmed = [&reversed] { reversed.MarkDelivered(); },
                           .ended = [&reversed] { reversed.EndLinkRequest(); }});
}

// The program's start-up for its readers: the reader checks (status, clock, integrity of each
// reader in use) fill the device access's reader store, which the sales read. Nothing about
// a reader is set by hand, so a bench takes the path the program takes. False when a reader
// in use did not pass (the program would not serve).
inline bool RunStartupChecks(const std::string& home, const std::string& config,
                             ordovan::DeviceAccess& access, ordovan::OperatorUi& ui,
                             ordovan::ActivityLog& log) {
  ordovan::IntegrityLog integrity_log(home, platform::DefaultClock());
  ordovan::ReaderChecks checks(config, access.readers(), access.reader_store(), integrity_log, ui,
                               log);
  checks.RunStartupChecks();
  return checks.IntegrityGate();
}

}  // namespace bench

#endif  // BENCH_PROGRAM_HOOKS_H_
