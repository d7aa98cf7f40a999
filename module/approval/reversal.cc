// KaloReversal: the cancel of an earlier approval, built from its request and answer.
#include "module/approval/approval.h"
#include "module/approval/approval_steps.h"
#include "module/core/cancel_request.h"
#include "module/core/codecs.h"
#include "module/core/config_file.h"
#include "module/core/message_security.h"
#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/core/rsa_wrap.h"
#include "module/core/secure_buffer.h"
#include "module/core/van_codes.h"
#include "platform/layout.h"
#include "platform/text.h"

namespace cardelm {
namespace {

using approval::LogData;
using approval::Printf;
using approval::ResultChar;
using approval::Secured;

}  // namespace

// r is the earlier request and s its answer. Returns 1 when the host approves the cancel. Returns
// kErrNotCancellable when s was not an approval or no cancel could be built,
// kErrCancelNotExchanged when the exchange fails, and kErrCancelDeclined when the host refuses.
int Reversal(std::string_view r, std::string_view s, std::string_view auth, std::string* response) {
  int rc = LoadModuleSettings();
  if (rc != 1) return rc;
  ModuleLog& log = Log();
  if (log.on()) {
    std::string masked(r);
    size_t fs = r.find(kFs);
    // Masks from 36 up to the first FS, or 73 characters when there is none; an FS at or before 36
    // gives a count of zero.
    Mask(masked, 36, fs == std::string_view::npos ? 73 : (fs > 36 ? fs - 36 : 0));
    log.Line("KaloReversal");
    LogData(kLogMore, 0, masked);
    LogData(kLogMore, 0, s);
    LogData(kLogMore, 0, auth);
  }
  int result;
  std::string cancel;
  if (ResultChar(s, Secured(r)) != 'O' || BuildCancelRequest(r, s, AuthBlock(auth), &cancel) != 1) {
    result = kErrNotCancellable;
  } else {
    ApprovalCall inner;
    inner.inner = true;
    std::string answer;
    int x = RunApproval(cancel, inner, &answer);
    if (x < 1) {
      result = kErrCancelNotExchanged;
    } else {
      *response = answer;
      // The host's answer is handed back even when it declines the cancel.
      result = ResultChar(answer, Secured(cancel)) == 'O' ? 1 : kErrCancelDeclined;
    }
    Wipe(&cancel);
  }
  log.Text(Printf("KaloReversal Result : %d", result), result, result);
  return result;
}

}  // namespace cardelm
