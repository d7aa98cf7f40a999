// KaloInquiry: asks the host about an earlier approval and hands back its record.
#include <array>
#include <cstdio>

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
#include "platform/clock.h"
#include "platform/layout.h"
#include "platform/text.h"

namespace cardelm {
namespace {

using approval::At;
using approval::kNoTrack;
using approval::LayModule;
using approval::Printf;
using approval::ZeroFilled;

using platform::ascii::kEtxCr;
using platform::ascii::kFsText;
using platform::ascii::kGsText;
using platform::ascii::kStxText;
namespace layout = platform::layout;
using namespace platform::layout::rows;

// Condition bits.
constexpr Flags kCashInquiry = 1 << 0;  // the inquiry about a cash receipt
// Set by InquiryRecord only when the status is 'O'; it switches the answer-copied record fields
// on, and without it those places are blanked.
constexpr Flags kStanding = 1 << 1;     // the inquired approval stands

// Indexes into the view array that LayModule reads. kInqFirst is used only by the record layouts,
// the others by the inquiry messages, and kInquirySlots sizes the array.
enum InquirySlot {
  kInqTid,
  kInqTime,
  kInqExtra,
  kInqDate,
  kInqNumber,
  kInqBiz,
  kInqFirst,
  kInquirySlots
};

// The inquiry: the envelope with "INQUIRY " as POS identification, then the credit ("NA") or
// the cash receipt ("bq") body with no card and the approval asked about.
constexpr Field kInquiryCredit[] = {
    Blank(0, 4),  // length field
    Text(4, 1, kStxText),
    Text(5, 2, "NA"),
    Val(7, 10, kInqTid),  // zero-filled terminal ID
    Text(17, 8, "INQUIRY "),
    Val(25, 6, kInqTime),
    Text(31, 1, "K"),
    Text(32, 37, kNoTrack),
    Text(69, 1, kFsText),
    Text(70, 2, "00"),
    Val(72, 9, kInqExtra),  // zero-filled
    Text(81, 9, "000000000"),
    Text(90, 1, kGsText),
    Text(91, 27, "000000000AA0000000000000000"),
    Blank(118, 60),
    Val(178, 6, kInqDate),
    Val(184, 8, kInqNumber),
    Blank(192, 6),
    Val(198, 10, kInqBiz),
    Blank(208, 8),
    Text(216, 1, kGsText),
    Text(217, 2, kEtxCr),
};
static_assert(layout::Contiguous(kInquiryCredit, 0, 219));

constexpr Field kInquiryCash[] = {
    Blank(0, 4),
    Text(4, 1, kStxText),
    Text(5, 2, "bq"),
    Val(7, 10, kInqTid),
    Text(17, 8, "INQUIRY "),
    Val(25, 6, kInqTime),
    Text(31, 2, "0K"),
    Text(33, 37, kNoTrack),
    Text(70, 1, kFsText),
    Text(71, 27, "000000000000000000000000000"),
    Val(98, 9, kInqExtra),
    Text(107, 1, "0"),
    Blank(108, 38),
    Text(146, 1, kFsText),
    Blank(147, 8),
    Val(155, 6, kInqDate),
    Val(161, 9, kInqNumber),
    Val(170, 10, kInqBiz),
    Blank(180, 72),
    Text(252, 2, kEtxCr),
};
static_assert(layout::Contiguous(kInquiryCash, 0, 254));

// The record handed back: status ("O" standing, "M" cancelled, "X" unknown), the type, and
// from the host's answer V what a standing approval carries.
constexpr Field kInquiryRecordCredit[] = {
    Val(0, 1, kInqFirst),
    Text(1, 1, "0"),
    Ans(2, 1, 184, 184).When(kStanding),
    Blank(2, 1).Unless(kStanding),
    Ans(3, 2, 116, 117).When(kStanding),
    Blank(3, 2).Unless(kStanding),
    Ans(5, 16, 100, 115).When(kStanding),  // amount
    Blank(5, 16).Unless(kStanding),
    Ans(21, 16, 42, 57),  // message lines
    Ans(37, 16, 58, 73),
    Ans(53, 2, 185, 186).When(kStanding),
    Blank(53, 2).Unless(kStanding),
};
static_assert(layout::Contiguous(kInquiryRecordCredit, 0, 55));

constexpr Field kInquiryRecordCash[] = {
    Val(0, 1, kInqFirst),          Text(1, 1, "1"), Ans(2, 1, 74, 74).When(kStanding),
    Blank(2, 1).Unless(kStanding), Blank(3, 18),    Ans(21, 16, 42, 57),
    Ans(37, 16, 58, 73),
};
static_assert(layout::Contiguous(kInquiryRecordCash, 0, 53));

}  // namespace

// A type of 0 picks the credit layout and anything else the cash layout with kCashInquiry; Inquiry
// lets only 0 and 1 through. The 4-character length field, left blank by both layouts, is filled
// at the end.
std::string BuildInquiryMessage(int type, std::string_view tid, std::string_view date,
                                std::string_view number, std::string_view biz,
                                std::string_view extra, std::string_view hms) {
  const std::string tid10 = ZeroFilled(tid, 10);
  const std::string extra9 = ZeroFilled(extra, 9);
  // These views point into tid10 and extra9, so those strings must outlive the LayModule call.
  std::array<std::string_view, kInquirySlots> v{};
  v[kInqTid] = tid10;
  v[kInqTime] = hms;
  v[kInqExtra] = extra9;
  v[kInqDate] = date;
  v[kInqNumber] = number;
  v[kInqBiz] = biz;
  std::string m;
  LayModule(
      type == 0 ? std::span<const Field>(kInquiryCredit) : std::span<const Field>(kInquiryCash), {},
      {}, v, type == 0 ? 0 : kCashInquiry, &m);
  platform::layout::SetLengthPrefix(&m, 4);
  return m;
}

std::string InquiryRecord(int type, std::string_view v) {
  // The host's status comes from 4 characters at 74 for credit or 75 for cash. "80ZZ" gives 'O',
  // "80ZY" gives 'M', and anything else, including a short answer, gives 'X'. With "80ZY",
  // kStanding stays unset and the amount field is blank.
  const std::string c = At(v, type == 0 ? 74 : 75, 4);
  const char first = c == "80ZZ" ? 'O' : c == "80ZY" ? 'M' : 'X';
  std::array<std::string_view, kInquirySlots> values{};
  // The view points at the local char, which stays alive for the whole LayModule call.
  values[kInqFirst] = std::string_view(&first, 1);
  std::string out;
  LayModule(type == 0 ? std::span<const Field>(kInquiryRecordCredit)
                      : std::span<const Field>(kInquiryRecordCash),
            {}, v, values, first == 'O' ? kStanding : 0, &out);
  return out;
}

int Inquiry(int type, std::string_view tid, std::string_view date, std::string_view number,
            std::string_view biz, std::string_view extra, std::string* result) {
  // The result is checked only after the call line is logged, so the inputs reach the log even
  // when loading fails.
  int rc = LoadModuleSettings();
  ModuleLog& log = Log();
  log.Line(Printf(
      "KaloInquiry [type : %d | trml_id : %.*s | org_auth_date : %.*s | "
      "org_auth_num : %.*s | biz_num : %.*s | etc_data : %.*s]",
      type, static_cast<int>(tid.size()), tid.data(), static_cast<int>(date.size()), date.data(),
      static_cast<int>(number.size()), number.data(), static_cast<int>(biz.size()), biz.data(),
      static_cast<int>(extra.size()), extra.data()));
  if (rc != 1) {
    log.Error("Error Read IniFile", rc);
    return rc;
  }
  if (type != 0 && type != 1) {
    log.Error(Printf("Error Input Type [%d]", type), kErrInquiryType);
    return kErrInquiryType;
  }
  // The module context will hand its clock in; until then the process clock serves.
  const platform::LocalTime now = Context().clock->Now();
  char hms[16];
  // Each value is reduced mod 100, so the text is always six digits; for example, 9:05:30 gives
  // "090530".
  std::snprintf(hms, sizeof hms, "%02d%02d%02d", now.hour % 100, now.minute % 100,
                now.second % 100);
  std::string m = BuildInquiryMessage(type, tid, date, number, biz, extra, hms);

  // With settings_loaded set, RunApproval neither reloads the settings nor checks the opening
  // record unless check_opening asks for it.
  ApprovalCall inner;
  inner.inner = true;
  inner.settings_loaded = true;
  std::string v;
  int x = RunApproval(m, inner, &v);
  // A failure code below 1 passes through unchanged; on success the caller gets the record's
  // length.
  if (x < 1) return x;
  *result = InquiryRecord(type, v);
  return static_cast<int>(result->size());
}

}  // namespace cardelm
