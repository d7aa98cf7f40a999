// The common approval path every entry point ends in, and the log copy of a request.
#include "module/approval/approval.h"
#include "module/approval/approval_steps.h"
#include "module/core/codecs.h"
#include "module/core/config_file.h"
#include "module/core/message_security.h"
#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/core/opening_record.h"
#include "module/core/rsa_wrap.h"
#include "module/core/secure_buffer.h"
#include "module/core/van_codes.h"
#include "module/display/message_window.h"
#include "platform/layout.h"
#include "platform/text.h"

namespace cardelm {
namespace {

using approval::At;
using approval::Code;
using approval::LogData;
using approval::PrepareAndExchange;
using approval::Printf;
using approval::RouteFor;

// The response's log copy: the mutual authentication answers carry key material.
std::string MaskedResponseForLog(std::string_view code, std::string_view response) {
  // A code whose row masks nothing gets its response logged as it is.
  const MaskRange m = VanCodeOf(code).response;
  if (m.count == 0) return std::string(response);
  return MaskedCopy(response, static_cast<size_t>(m.offset), static_cast<size_t>(m.count));
}

// Where the sign block starts in an outside credit request whose sign text is converted, or
// npos when the layout carries none that the conversion would look at.
size_t SignBlockStart(std::string_view r, std::string_view code, bool secured) {
  // Unsecured layouts use fixed offsets, and a GS at 90 shifts them by 10: 216 or 206 for a swipe
  // approval, 162 or 152 for a swipe cancel. Secured layouts count from the first FS, shifted by
  // 10 when a GS sits at FS+21. Chip layouts start just after the second GS.
  const size_t npos = std::string_view::npos;
  const VanCode& row = VanCodeOf(code);
  if (!row.converts_sign) return npos;
  if (!secured) {
    bool gs90 = r.size() > 90 && r[90] == kGs;
    if (row.card == CardRequest::kSwipeApproval) return gs90 ? 216 : 206;
    if (row.card == CardRequest::kSwipeCancel) return gs90 ? 162 : 152;
    return npos;
  }
  size_t f = r.find(kFs);
  if (f == npos) return npos;
  bool gs = f + 21 < r.size() && r[f + 21] == kGs;
  if (row.card == CardRequest::kSwipeApproval) return gs ? f + 147 : f + 137;
  if (row.card == CardRequest::kSwipeCancel) return gs ? f + 93 : f + 83;
  if (row.card == CardRequest::kChipApproval || row.card == CardRequest::kChipCancel) {
    size_t g1 = r.find(kGs);
    size_t g2 = g1 == npos ? npos : r.find(kGs, g1 + 1);
    return g2 == npos ? npos : g2 + 1;
  }
  return npos;
}

// True only when the block starts inside r, is not empty (its first character is neither GS nor
// ETX), and holds at least 23 characters with the 23rd not FS. For example, b=206 in a
// 240-character request with r[228] not FS gives true.
bool WantsSignConversion(std::string_view r, std::string_view code, bool secured) {
  size_t b = SignBlockStart(r, code, secured);
  if (b == std::string_view::npos || b >= r.size()) return false;
  if (r[b] == kGs || r[b] == kEtx) return false;
  return r.size() >= b + 23 && r[b + 22] != kFs;
}

}  // namespace

std::string MaskedRequestForLog(std::string_view r) {
  std::string copy(r);
  const VanCode& row = VanCodeOf(Code(r));
  if (row.card_mask > 0) {
    const size_t from = static_cast<size_t>(row.card_mask);
    // The FS is searched from four characters before the card start; the masks after it count from
    // that FS.
    const size_t fs = r.find(kFs, from - 4);
    if (fs != std::string_view::npos) {
      // An FS at or before the card start leaves the card part unmasked.
      if (fs > from) Mask(copy, from, fs - from);
      if (row.after_fs.count > 0) {
        Mask(copy, fs + static_cast<size_t>(row.after_fs.offset),
             static_cast<size_t>(row.after_fs.count));
      }
      if (row.secret_after_fs.count > 0) {
        Mask(copy, fs + static_cast<size_t>(row.secret_after_fs.offset),
             static_cast<size_t>(row.secret_after_fs.count));
      }
    }
  }
  if (row.request.count > 0) {
    Mask(copy, static_cast<size_t>(row.request.offset), static_cast<size_t>(row.request.count));
  }
  return copy;
}

int RunApproval(std::string_view request, const ApprovalCall& call, std::string* response) {
  ModuleLog& log = Log();
  // The settings come first: until they are loaded the log does not know its directory.
  if (!call.settings_loaded) {
    int rc = LoadModuleSettings();
    if (rc != 1) {
      log.Error("KaloInnerPos Read_IniFile Error", rc);
      return rc;
    }
  }
  log.WriteModelLine();
  log.RemoveOldFiles();
  // Inner calls log under their own kinds, so they are kept apart from requests that come straight
  // from the POS.
  const int recv_kind = call.inner ? kLogInnerRecv : kLogPosRecv;
  const int send_kind = call.inner ? kLogInnerSend : kLogPosSend;
  if (log.on()) LogData(recv_kind, 0, MaskedRequestForLog(request));

  RequestLayout layout;
  int rc = CheckRequest(request, &layout);
  // A request too short to check is reported as a layout error, not with the pre-check code.
  if (rc == kErrShortRequest) {
    log.Error("KaloInnerPos ChkDocSecu Error", kErrLayout);
    return kErrLayout;
  }
  if (rc != 1) {
    log.Error("KaloInnerPos MsgPreCheck Error", rc);
    return rc;
  }
  // The opening record is checked whenever the settings were loaded here, or when the caller asks
  // for it.
  if ((!call.settings_loaded || call.check_opening) && CheckOpeningRecord(request) != 1) {
    log.Error("KaloInnerPos Check Ini Error", kErrNotOpened);
    return kErrNotOpened;
  }

  const std::string& code = layout.code;
  const VanCode& row = VanCodeOf(code);
  PrepareOptions po;
  po.secured = layout.secured;
  po.code = code;
  po.prefix = true;
  int result;
  if (row.family == VanFamily::kRefused) {
    result = kErrRefusedCode;
  } else if (row.family == VanFamily::kOpening) {
    // Terminal ID (10 at 7), serial (6 at 25) and business number (10 at 72) are trimmed on the
    // right; the ID must still be 10 characters long.
    std::string tid = platform::TrimRight(At(request, 7, 10));
    std::string seq = platform::TrimRight(At(request, 25, 6));
    std::string biz = platform::TrimRight(At(request, 72, 10));
    if (tid.size() != 10 || seq.empty() || biz.empty()) {
      log.Error(Printf("Proc_Download_Msg Error devNum : [%s], seqNum : [%s], bizNum : [%s]",
                       tid.c_str(), seq.c_str(), biz.c_str()),
                kErrOpeningFields);
      return kErrOpeningFields;
    }
    result = PrepareAndExchange(request, po, true, RouteFor(call, *CurrentSettings()), response);
    // The opening record is written only after a successful exchange.
    if (result > 0) WriteOpeningRecordIfOpened(code, *response);
  } else {
    if (row.family == VanFamily::kMutualAuth && CurrentSettings()->disp_status == 1) {
      // A code whose second character is '2' shows step 2 of 5; any other mutual authentication
      // code shows step 4.
      bool two = code[1] == '2';
      MessageWindow::Instance().Show(
          platform::Utf8ToCp949(two ? "상호인증 진행 중 [2/5]" : "상호인증 진행 중 [4/5]"));
    }
    // Inner calls never convert the sign text, whatever the code's row says.
    po.convert_sign =
        row.converts_sign && !call.inner && WantsSignConversion(request, code, layout.secured);
    result = PrepareAndExchange(request, po, true, RouteFor(call, *CurrentSettings()), response,
                                &call.keep_answer);
  }
  if (result < 1) {
    log.Error("KaloInnerPos Error", result);
  } else if (log.on()) {
    LogData(send_kind, result, MaskedResponseForLog(code, *response));
  }
  return result;
}

}  // namespace cardelm
