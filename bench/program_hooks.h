// The hooks the terminal program sets between its link server, the reversed store and the
// network cancel, for benches that assemble the terminal's parts in process: a new request
// first settles an approval whose cancel has not got through, every link request's saved
// entry waits for the POS program's EOT run, and an undelivered answer is cancelled.
#ifndef BENCH_PROGRAM_HOOKS_H_
#define BENCH_PROGRAM_HOOKS_H_

#include <string>

#include "terminal/service/link_server.h"
#include "terminal/service/network_cancel.h"
#include "terminal/service/pending_approval.h"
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

}  // namespace bench

#endif  // BENCH_PROGRAM_HOOKS_H_
