// KaloIcPos: completes a card request with what the devices gave and runs the common path.
#include <array>
#include <initializer_list>
#include <vector>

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

using approval::Code;
using approval::kSecuredLayout;
using approval::LayModule;
using approval::LogData;
using approval::Secured;

using platform::ascii::kEtxCr;
using platform::ascii::kGsText;
namespace layout = platform::layout;
using namespace platform::layout::rows;

// The sign block: "83", "00", 16 blanks, the decoded sign data's length as two big-endian
// bytes, the bytes, FS. False when the sign text is not strict Base64.
bool SignBlock(std::string_view sign, std::string* m) {
  SecureBytes bytes;
  if (Base64DecodeStrict(sign, &bytes) < 0 || bytes.size() > 0xFFFF) return false;
  m->reserve(bytes.size() + 24);
  *m += "8300";
  *m += std::string(16, ' ');
  *m += static_cast<char>((bytes.size() >> 8) & 0xFF);
  *m += static_cast<char>(bytes.size() & 0xFF);
  m->append(bytes.data(), bytes.size());
  *m += kFs;
  return true;
}

int IcPosFail(const char* text, int code) {
  Log().Error(text, code);
  return code;
}

// The card request IcPos completes: the request up to its first FS after the header and its
// fixed block (request offsets count from that FS; a plain request keeps its GS block in
// place), then what the devices gave: chip fields, sign block, extra data, authentication.
constexpr Flags kLongBlock = 1 << 3;  // NA, IA: 146 characters (secured) / 116 after the GS block
constexpr Flags kPlainGs = 1 << 4;    // plain request with a GS block after its first 20
constexpr Flags kWithExtra = 1 << 5;  // NA, IA: GS and the extra data after the sign block

enum CardSlot { kCardHead, kCardChip, kCardSign, kCardExtra, kCardAuth, kCardSlots };
constexpr Field kCardRequest[] = {
    Val(0, kVar, kCardHead),  // R[0 .. FS]
    Anchor(),
    Req(0, 146, 1, 146).When(kSecuredLayout | kLongBlock),
    Req(0, 92, 1, 92).When(kSecuredLayout).Unless(kLongBlock),
    Req(0, 20, 1, 20).Unless(kSecuredLayout),
    Req(20, 10, 21, 30).When(kPlainGs).Unless(kSecuredLayout),
    Req(20, 116, 21, 136).When(kLongBlock).Unless(kSecuredLayout | kPlainGs),
    Req(20, 62, 21, 82).Unless(kSecuredLayout | kPlainGs | kLongBlock),
    Req(30, 116, 31, 146).When(kPlainGs | kLongBlock).Unless(kSecuredLayout),
    Req(30, 62, 31, 92).When(kPlainGs).Unless(kSecuredLayout | kLongBlock),
    Anchor(),
    Val(0, kVar, kCardChip),  // chip fields and GS (chip requests)
    Val(kThen, kVar, kCardSign),
    Text(kThen, 1, kGsText).When(kWithExtra),
    Val(kThen, kVar, kCardExtra).When(kWithExtra),
    Text(kThen, 1, kGsText).When(kSecuredLayout),
    Val(kThen, 48, kCardAuth).When(kSecuredLayout),
    Text(kThen, 4, "0000").When(kSecuredLayout),
    Text(kThen, 2, kEtxCr),
};
static_assert(layout::Contiguous(kCardRequest, 0, kThen));

}  // namespace

int CompleteCardRequest(std::string_view r, std::string_view sign, std::string_view chip,
                        std::string_view extra, std::string_view auth, std::string* out) {
  const VanCode& row = VanCodeOf(Code(r));
  const bool secured = Secured(r);
  const size_t header = secured ? 36 : 32;
  const bool ia = row.card == CardRequest::kChipApproval;
  const bool ic = row.card == CardRequest::kChipCancel;
  const bool na = row.card == CardRequest::kSwipeApproval;
  if (ia && (chip.empty() || (secured && auth.empty()))) {
    return IcPosFail(secured ? "Error IcData or AuthInfo (ia secu)" : "Error IcData (ia no secu)",
                     kErrChipMissing);
  }
  if (ic && (chip.empty() || (secured && auth.empty()))) {
    return IcPosFail(
        secured ? "Error IcData or AuthInfo (ic secu)" : "Error IcData or AuthInfo (ic no secu)",
        kErrChipMissing);
  }
  if (na && secured && auth.empty()) return IcPosFail("Error AuthInfo (na secu)", kErrChipMissing);
  if (!na && !ia && !ic && secured && auth.empty()) {
    return IcPosFail("Error AuthInfo__", kErrChipMissing);
  }

  size_t f = r.size() > header ? r.find(kFs, header) : std::string_view::npos;
  if (f == std::string_view::npos) {
    return IcPosFail(ia   ? "Error Msg Length"
                     : ic ? "Error Msg Len IC CHIP"
                     : na ? "Error Msg Len"
                          : "Error Msg Length___",
                     kErrNoFs);
  }
  // Chip fields in the order of the request kind, each closed by FS, then GS.
  std::string chip_part;
  if (ia || ic) {
    SecureBytes decoded;
    int d = Base64DecodeStrict(chip, &decoded);
    if (d < 0) return IcPosFail("Error DecBase", d);
    std::vector<std::string_view> fields;
    std::string_view rest = View(decoded);
    for (size_t at; (at = rest.find(kFs)) != std::string_view::npos;) {
      fields.push_back(rest.substr(0, at));
      rest.remove_prefix(at + 1);
    }
    if (fields.size() < 24) return IcPosFail("Error PlainIcChipData", kErrChipFields);
    chip_part.reserve(decoded.size() + 32);
    auto put = [&](std::initializer_list<int> order) {
      for (int i : order) {
        if (i < 0) {
          chip_part += kFs;
        } else {
          chip_part += fields[static_cast<size_t>(i)];
        }
      }
    };
    if (ia) {
      put({0, -1, 1, -1, 5, -1, 2, -1, 6, -1, 23, -1, 3, -1, 4, -1, 7});
      for (int i = 8; i <= 22; ++i) put({i});
      if (fields[1] == "01" && fields.size() > 24) put({24});
    } else {
      put({0, -1, 1, -1, 5, -1, 23, -1, 22, -1, -1, 10, -1, 2, -1, 6});
    }
    chip_part += kGs;
  }
  std::string sign_block;
  if (!sign.empty() && !SignBlock(sign, &sign_block)) {
    Wipe(&chip_part);
    return IcPosFail(ia   ? "Error DecBase Sign"
                     : ic ? "Error DecBase SignData"
                     : na ? "Error DecBase__"
                          : "Error DecBase SignData___",
                     kErrSignBase64);
  }

  std::array<std::string_view, kCardSlots> v{};
  v[kCardHead] = r.substr(0, f + 1);
  v[kCardChip] = chip_part;
  v[kCardSign] = sign_block;
  v[kCardExtra] = extra;
  v[kCardAuth] = auth;
  Flags flags = 0;
  if (secured) flags |= kSecuredLayout;
  if (ia || na) flags |= kLongBlock | kWithExtra;
  if (!secured && f + 21 < r.size() && r[f + 21] == kGs) flags |= kPlainGs;
  // Card data goes in once: the whole message fits the capacity reserved here.
  std::string m;
  m.reserve(f + 1 + 160 + chip_part.size() + sign_block.size() + extra.size() + 64);
  LayModule(kCardRequest, r.substr(f), {}, v, flags, &m);
  Wipe(&chip_part);
  Wipe(&sign_block);
  platform::layout::SetLengthPrefix(&m, 4);
  *out = std::move(m);
  return 1;
}

int IcPos(std::string_view r, std::string_view sign, std::string_view chip, std::string_view extra,
          std::string_view auth, std::string* response,
          std::function<void(std::string_view answer)> keep_answer) {
  int rc = LoadModuleSettings();
  if (rc != 1) return rc;
  ModuleLog& log = Log();
  if (log.on()) {
    LogData(kLogPosRecv, 0, MaskedRequestForLog(r));
    for (std::string_view arg : {sign, chip, extra, auth}) {
      if (!arg.empty()) LogData(kLogMore, 0, arg);
    }
  }
  const std::string code = Code(r);
  // The settings were just loaded: a second load inside the same call would read the file
  // again for nothing. The opening check is still owed.
  ApprovalCall inner;
  inner.inner = true;
  inner.settings_loaded = true;
  inner.check_opening = true;
  inner.keep_answer = std::move(keep_answer);
  const VanCode& row = VanCodeOf(code);
  if (row.family != VanFamily::kCredit) return RunApproval(r, inner, response);

  std::string m;
  rc = CompleteCardRequest(r, sign, chip, extra, auth, &m);
  if (rc != 1) return rc;

  int result = RunApproval(m, inner, response);
  Wipe(&m);
  if (log.on()) {
    if (result > 0) {
      LogData(kLogPosSend, result, *response);
    } else {
      log.Error("KaloIcPos Error", result);
    }
  }
  return result;
}

}  // namespace cardelm
