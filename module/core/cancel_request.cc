#include "module/core/cancel_request.h"

#include "module/core/van_codes.h"
#include "module/core/van_link.h"
#include "platform/layout.h"

namespace cardelm {
namespace {

// Characters a..a+n-1 of `t`, blank where `t` ends early.
std::string At(std::string_view t, size_t a, size_t n) {
  std::string out(n, ' ');
  for (size_t i = 0; i < n && a + i < t.size(); ++i) out[i] = t[a + i];
  return out;
}

void Finish(std::string* m) {
  *m += kEtx;
  *m += kCr;
  platform::layout::SetLengthPrefix(m, 4);
}

}  // namespace

std::string CancelCodeFor(std::string_view code) { return std::string(VanCodeOf(code).cancel); }

bool AutoCancelled(std::string_view code) { return VanCodeOf(code).auto_cancel; }

std::string AuthBlock(std::string_view auth) {
  std::string a(auth.substr(0, 48));
  a.resize(48, ' ');
  return a + "0000";
}

std::string TrailingAuthBlock(std::string_view r) {
  if (r.size() < 36 + 52 + 2) return "";
  return std::string(r.substr(r.size() - 2 - 52, 52));
}

int BuildCancelRequest(std::string_view r, std::string_view s, std::string_view auth52,
                       std::string* out) {
  const std::string code(r.size() >= 7 ? r.substr(5, 2) : std::string_view());
  const VanCode& row = VanCodeOf(code);
  const std::string cancel(row.cancel);
  if (cancel.empty() || r.size() < 35) return kErrNotCancellable;
  const bool secured = r.substr(31, 2) == "SP";
  const size_t h = secured ? 35 : 31;  // end of the header
  const size_t sp = secured ? 4 : 0;   // the answer's fields move with the layout
  // The earlier request ends with ETX CR; its body never includes them.
  const size_t body_end = r.size() >= 2 ? r.size() - 2 : r.size();

  std::string m = "0000";
  m += kStx;
  m += cancel;
  m += At(r, 7, 10);
  m += "99999999";
  m += At(r, 25, 6);
  if (secured) m += At(r, 31, 4);

  if (row.family == VanFamily::kCashIc || row.family == VanFamily::kZeroPay) {
    if (row.family == VanFamily::kCashIc) {
      // C132, C30, FS, C16 as they were; the three amounts; the approval's date (with the
      // century) and number; the M field widened to the cancel's 25 characters.
      m += At(r, 31, 179);
      m += At(r, 215, 27);
      m += "20" + At(s, 32, 6);
      m += At(s, 74, 13);
      m += ' ';
      m += At(r, 242, 21) + std::string(4, ' ');
    } else {
      // A zero-pay cancel has the approval's shape; its date and number go into the 6- and
      // 13-character fields after the 50-character block.
      m += At(r, 31, 169 - 31);
      m += At(s, 34, 6);
      m += At(s, 40, 13);
      m += At(r, 188, body_end > 188 ? body_end - 188 : 0);
    }
    Finish(&m);
    *out = std::move(m);
    return 1;
  }

  size_t f = r.find(kFs, h);
  if (f == std::string_view::npos || f >= body_end) return kErrNotCancellable;
  m += std::string(r.substr(h, f + 1 - h));

  if (row.family == VanFamily::kCashReceipt) {
    // Purpose and amounts as they were, then the approval number (9), 12 blanks and the
    // approval date, then the rest of the earlier block.
    m += At(r, f + 1, 37);
    m += At(s, 75 + sp, 9);
    m += std::string(12, ' ');
    m += At(s, 32 + sp, 6);
    m += At(r, f + 38, body_end > f + 38 ? body_end - (f + 38) : 0);
  } else if (row.family == VanFamily::kEasyPay) {
    // Amount and type as they were, then the approval number (12) and date in the fields
    // the approval left blank, then the rest.
    m += At(r, f + 1, 11);
    m += At(s, 74 + sp, 12);
    m += At(s, 32 + sp, 6);
    m += At(r, f + 30, body_end > f + 30 ? body_end - (f + 30) : 0);
  } else {
    m += At(r, f + 1, 20);
    size_t g = f + 21;
    if (secured || (f + 21 < r.size() && r[f + 21] == kGs)) {
      m += At(r, f + 21, 10);
      g = f + 31;
    }
    m += At(r, g, 18);
    m += At(s, 74 + sp, 8);
    m += At(s, 32 + sp, 6);
    m += At(r, g + 18, 6);
    m += At(r, g + 24, 12);
    m += At(r, g + 36, 2);
    m += At(r, g + 108, 4);
    m += "  ";
    m += At(r, g + 112, 4);
    if (secured) {
      if (row.card == CardRequest::kChipApproval) m += std::string(8, kFs) + kGs;  // no chip
      m += kGs;
      m += auth52.size() == 52 ? std::string(auth52) : AuthBlock(auth52);
    }
  }
  Finish(&m);
  *out = std::move(m);
  return 1;
}

}  // namespace cardelm
