// KaloIcForceCancelApproval: the forced cancel ("IY") of a chip approval the card refused.
#include <array>

#include "module/approval/approval.h"
#include "module/approval/approval_steps.h"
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

using approval::At;
using approval::kEightFsText;
using approval::kSecuredLayout;
using approval::LayModule;
using approval::LogData;
using approval::Printf;
using approval::ResultChar;
using approval::Secured;
using approval::Tail;

using platform::ascii::kEtxCr;
using platform::ascii::kGsText;
namespace layout = platform::layout;
using namespace platform::layout::rows;

// The forced cancel of a chip approval: the earlier request up to its approval fields (a+27
// characters, "a" being where its block after the card starts) with the code "IY", then the
// approval's number and date from the earlier answer and the rest of the earlier block. The
// tail's request offsets count from "a", its answer offsets from the answer's header end.
enum ForceSlot { kForceHead, kForceAuth, kForceSlots };
constexpr Field kForceCancelHead[] = {
    Req(0, 5, 0, 4), Text(5, 2, "IY"), Val(7, kVar, kForceHead),  // R[7 .. a+26]
};
constexpr Field kForceCancelTail[] = {
    Ans(0, 8, 74, 81),  // approval number
    Ans(8, 6, 32, 37),  // approval date
    Req(14, 20, 27, 46),
    Req(34, 4, 117, 120),
    Blank(38, 2),
    Req(40, 4, 121, 124),
    Blank(44, 12),
    Text(56, 8, kEightFsText),  // the chip part, empty
    Text(64, 1, kGsText),
    Text(65, 1, kGsText).When(kSecuredLayout),
    Val(66, 48, kForceAuth).When(kSecuredLayout),
    Text(114, 4, "0000").When(kSecuredLayout),
    Text(118, 2, kEtxCr).When(kSecuredLayout),
    Text(65, 2, kEtxCr).Unless(kSecuredLayout),
};
static_assert(layout::ContiguousUnder(kForceCancelTail, 0, 0, 67));
static_assert(layout::ContiguousUnder(kForceCancelTail, kSecuredLayout, 0, 120));

}  // namespace

int BuildForceCancelMessage(std::string_view r, std::string_view auth, std::string_view s,
                            std::string* out) {
  const bool secured = Secured(r);
  size_t a;
  if (!secured) {
    a = (r.size() > 90 && r[90] == kGs) ? 90 : 80;
  } else {
    size_t gs = r.find(kGs);
    if (gs == std::string_view::npos) return kErrForceNoGs;
    a = gs + 1;
  }
  const size_t sp = secured ? 4 : 0;
  // The earlier request's head keeps its length whatever the request held.
  const std::string head = At(r, 7, a + 20);
  std::array<std::string_view, kForceSlots> v{};
  v[kForceHead] = head;
  v[kForceAuth] = auth;
  std::string m;
  LayModule(kForceCancelHead, r, {}, v, 0, &m);
  LayModule(kForceCancelTail, Tail(r, a), Tail(s, sp), v, secured ? kSecuredLayout : 0, &m);
  platform::layout::SetLengthPrefix(&m, 4);
  *out = std::move(m);
  return 1;
}

int IcForceCancelApproval(std::string_view r, std::string_view auth, std::string_view s) {
  int rc = LoadModuleSettings();
  ModuleLog& log = Log();
  const bool secured = Secured(r);
  if (log.on()) {
    log.Line("KaloIcForceCancelApproval");
    LogData(kLogMore, 0, auth);
    std::string masked(r);
    size_t from = secured ? 36 : 32;
    size_t fs = r.find(kFs, from);
    if (fs != std::string_view::npos) Mask(masked, from, fs - from);
    LogData(kLogMore, 0, masked);
    LogData(kLogMore, 0, s);
  }
  if (rc != 1) {
    log.Error("Error Read IniFile", rc);
    return rc;
  }
  std::string m;
  if (BuildForceCancelMessage(r, auth, s, &m) != 1) {
    log.Error("KaloIcForceCancelApproval Error", kErrForceNoGs);
    return kErrForceNoGs;
  }
  ApprovalCall inner;
  inner.inner = true;
  std::string answer;
  int x = RunApproval(m, inner, &answer);
  Wipe(&m);
  int result = (x >= 1 && ResultChar(answer, secured) == 'O') ? 1 : kErrCancelNotExchanged;
  log.Text(Printf("KaloIcForceCancelApproval Result : %d", result), result, result);
  return result;
}

}  // namespace cardelm
