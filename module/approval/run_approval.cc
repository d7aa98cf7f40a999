#include "module/approval/approval.h"

#include <array>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <span>
#include <vector>

#include "module/core/cancel_request.h"
#include "module/core/codecs.h"
#include "module/core/config_file.h"
#include "module/core/message_security.h"
#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/core/opening_record.h"
#include "module/core/rsa_wrap.h"
#include "module/core/secure_buffer.h"
#include "module/core/seed_cipher.h"
#include "module/core/van_codes.h"
#include "module/display/message_window.h"
#include "platform/clock.h"
#include "platform/layout.h"
#include "platform/text.h"

namespace cardelm {
namespace {

std::string Code(std::string_view r) { return r.size() >= 7 ? std::string(r.substr(5, 2)) : ""; }
bool Secured(std::string_view r) { return r.size() >= 35 && r.substr(31, 2) == "SP"; }
char ResultChar(std::string_view response, bool secured) {
  size_t at = secured ? 35 : 31;
  return at < response.size() ? response[at] : '\0';
}

std::string TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
  return std::string(s.substr(0, n));
}

std::string Printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// Characters a..a+n-1, blank where the text ends early.
std::string At(std::string_view t, size_t a, size_t n) {
  std::string out(n, ' ');
  for (size_t i = 0; i < n && a + i < t.size(); ++i) out[i] = t[a + i];
  return out;
}

void LogData(int kind, int first, std::string_view data) {
  Log().Write(kind, first, data, static_cast<int>(data.size()), 0);
}

// The response's log copy: the mutual authentication answers carry key material.
std::string MaskedResponseForLog(std::string_view code, std::string_view response) {
  const MaskRange m = VanCodeOf(code).response;
  if (m.count == 0) return std::string(response);
  return MaskedCopy(response, static_cast<size_t>(m.offset), static_cast<size_t>(m.count));
}

// Where the sign block starts in an outside credit request whose sign text is converted, or
// npos when the layout carries none that the conversion would look at.
size_t SignBlockStart(std::string_view r, std::string_view code, bool secured) {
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

bool WantsSignConversion(std::string_view r, std::string_view code, bool secured) {
  size_t b = SignBlockStart(r, code, secured);
  if (b == std::string_view::npos || b >= r.size()) return false;
  if (r[b] == kGs || r[b] == kEtx) return false;
  return r.size() >= b + 23 && r[b + 22] != kFs;
}

// Frames `plain` (with the "2" prefix) under an exchange key that is already on the wire.
int SealWithKey(std::string_view key, std::string_view plain, std::string* piece) {
  SecureBytes prefixed;
  prefixed.push_back('2');
  Append(prefixed, plain);
  std::string cipher;
  if (SeedEncrypt(key, View(prefixed), &cipher) < 0) return kErrEncrypt;
  piece->clear();
  platform::layout::AppendLengthPrefixed(piece, cipher, 6);
  return 1;
}

// Where an exchange goes and the key its exchange key travels under.
struct Route {
  VanHost primary, secondary;
  PkeyPtr key;
};

Route RouteFor(const ApprovalCall& call, const Settings& s) {
  Route route;
  if (call.host != nullptr) {
    route.primary = *call.host;
  } else {
    route.primary = {s.kalo_ip, s.kalo_port};
    if (s.has_secondary()) route.secondary = {s.kalo_ip2, s.kalo_port2};
  }
  route.key = VanPublicKeyFor(s);
  return route;
}

// Prepare and exchange, with the automatic cancel of an approval whose closing EOT was lost.
int PrepareAndExchange(std::string_view request, const PrepareOptions& po, bool verify,
                       const Route& route, std::string* response) {
  WireRequest wire;
  int rc = PrepareRequest(request, po, route.key.get(), &wire);
  if (rc != 1) return rc;
  ExchangeArgs a;
  a.primary = route.primary;
  a.secondary = route.secondary;
  a.piece1 = wire.key_block;
  a.piece2 = wire.message;
  a.key = View(wire.exchange_key);
  a.verify = verify;
  SecureBytes plain;
  int r = VerifiedExchange(a, &plain);
  if (r > 0) {
    response->assign(plain.begin(), plain.end());
    return r;
  }
  if (r != kErrNoClosingAnswer && r != kErrClosingWithoutEot) return r;

  // The host holds a complete answer we never confirmed. An approval among them is taken
  // back at once, under the same key, so the card is not charged for a sale the POS never
  // saw; anything else is handed up as unconfirmed.
  std::string_view answer = View(plain);
  const std::string code = Code(request);
  if (verify && AutoCancelled(code) && ResultChar(answer, Secured(request)) == 'O') {
    std::string cancel;
    if (BuildCancelRequest(request, answer, TrailingAuthBlock(request), &cancel) == 1) {
      LogData(kLogInnerRecv, 0, MaskedRequestForLog(cancel));
      std::string piece2;
      if (SealWithKey(View(wire.exchange_key), cancel, &piece2) == 1) {
        ExchangeArgs c = a;
        c.piece2 = piece2;
        SecureBytes cancel_answer;
        int cr = VerifiedExchange(c, &cancel_answer);
        if (cr > 0) LogData(kLogInnerSend, cr, View(cancel_answer));
        bool cancelled = (cr > 0 || cr == kErrNoClosingAnswer || cr == kErrClosingWithoutEot) &&
                         ResultChar(View(cancel_answer), Secured(cancel)) == 'O';
        Wipe(&piece2);
        Wipe(&cancel);
        if (cancelled) return kErrCancelledForLostEot;
      }
    }
  }
  response->assign(answer.begin(), answer.end());
  return kErrUnconfirmed;
}

}  // namespace

std::string MaskedRequestForLog(std::string_view r) {
  std::string copy(r);
  const VanCode& row = VanCodeOf(Code(r));
  if (row.card_mask > 0) {
    const size_t from = static_cast<size_t>(row.card_mask);
    const size_t fs = r.find(kFs, from - 4);
    if (fs != std::string_view::npos) {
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
  const int recv_kind = call.inner ? kLogInnerRecv : kLogPosRecv;
  const int send_kind = call.inner ? kLogInnerSend : kLogPosSend;
  if (log.on()) LogData(recv_kind, 0, MaskedRequestForLog(request));

  RequestLayout layout;
  int rc = CheckRequest(request, &layout);
  if (rc == kErrShortRequest) {
    log.Error("KaloInnerPos ChkDocSecu Error", kErrLayout);
    return kErrLayout;
  }
  if (rc != 1) {
    log.Error("KaloInnerPos MsgPreCheck Error", rc);
    return rc;
  }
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
    std::string tid = TrimRight(At(request, 7, 10));
    std::string seq = TrimRight(At(request, 25, 6));
    std::string biz = TrimRight(At(request, 72, 10));
    if (tid.size() != 10 || seq.empty() || biz.empty()) {
      log.Error(Printf("Proc_Download_Msg Error devNum : [%s], seqNum : [%s], bizNum : [%s]",
                       tid.c_str(), seq.c_str(), biz.c_str()),
                kErrOpeningFields);
      return kErrOpeningFields;
    }
    result = PrepareAndExchange(request, po, true, RouteFor(call, *CurrentSettings()), response);
    if (result > 0) WriteOpeningRecordIfOpened(code, *response);
  } else {
    if (row.family == VanFamily::kMutualAuth && CurrentSettings()->disp_status == 1) {
      bool two = code[1] == '2';
      MessageWindow::Instance().Show(
          platform::Utf8ToCp949(two ? "상호인증 진행 중 [2/5]" : "상호인증 진행 중 [4/5]"));
    }
    po.convert_sign =
        row.converts_sign && !call.inner && WantsSignConversion(request, code, layout.secured);
    result = PrepareAndExchange(request, po, true, RouteFor(call, *CurrentSettings()), response);
  }
  if (result < 1) {
    log.Error("KaloInnerPos Error", result);
  } else if (log.on()) {
    LogData(send_kind, result, MaskedResponseForLog(code, *response));
  }
  return result;
}

namespace {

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

}  // namespace

namespace {

namespace layout = platform::layout;
using layout::Anchor;
using layout::Ans;
using layout::Blank;
using layout::Field;
using layout::Flags;
using layout::kThen;
using layout::kVar;
using layout::Req;
using layout::Text;
using layout::Val;

constexpr std::string_view kStxText(&kStx, 1);
constexpr std::string_view kFsText(&kFs, 1);
constexpr std::string_view kGsText(&kGs, 1);
constexpr char kEtxCr[] = {kEtx, kCr};
constexpr std::string_view kEnd(kEtxCr, 2);
constexpr char kEightFs[] = {kFs, kFs, kFs, kFs, kFs, kFs, kFs, kFs};
constexpr std::string_view kEightFsText(kEightFs, 8);
constexpr std::string_view kNoTrack = "0000000000000000=00000000000000000000";

// Condition bits.
constexpr Flags kCashInquiry = 1 << 0;    // the inquiry about a cash receipt
constexpr Flags kStanding = 1 << 1;       // the inquired approval stands
constexpr Flags kSecuredLayout = 1 << 2;  // "SP" layout: authentication block at the end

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
    Text(217, 2, kEnd),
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
    Text(252, 2, kEnd),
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
    Text(118, 2, kEnd).When(kSecuredLayout),
    Text(65, 2, kEnd).Unless(kSecuredLayout),
};
static_assert(layout::ContiguousUnder(kForceCancelTail, 0, 0, 67));
static_assert(layout::ContiguousUnder(kForceCancelTail, kSecuredLayout, 0, 120));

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
    Text(kThen, 2, kEnd),
};
static_assert(layout::Contiguous(kCardRequest, 0, kThen));

std::string ZeroFilled(std::string_view v, size_t width) {
  std::string s(v.substr(0, width));
  return std::string(width - s.size(), '0') + s;
}

// `t` from `from` on, empty when it is shorter.
std::string_view Tail(std::string_view t, size_t from) {
  return from < t.size() ? t.substr(from) : std::string_view{};
}

// Module messages travel with their length and may carry binary blocks: every byte is kept.
void LayModule(std::span<const Field> rows, std::string_view request, std::string_view answer,
               std::span<const std::string_view> values, Flags flags, std::string* out) {
  layout::Sources src{
      .request = request, .answer = answer, .values = values, .flags = flags, .keep_nul = true};
  layout::Append(out, rows, src, std::string::npos);
}

}  // namespace

std::string BuildInquiryMessage(int type, std::string_view tid, std::string_view date,
                                std::string_view number, std::string_view biz,
                                std::string_view extra, std::string_view hms) {
  const std::string tid10 = ZeroFilled(tid, 10);
  const std::string extra9 = ZeroFilled(extra, 9);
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
  const std::string c = At(v, type == 0 ? 74 : 75, 4);
  const char first = c == "80ZZ" ? 'O' : c == "80ZY" ? 'M' : 'X';
  std::array<std::string_view, kInquirySlots> values{};
  values[kInqFirst] = std::string_view(&first, 1);
  std::string out;
  LayModule(type == 0 ? std::span<const Field>(kInquiryRecordCredit)
                      : std::span<const Field>(kInquiryRecordCash),
            {}, v, values, first == 'O' ? kStanding : 0, &out);
  return out;
}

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
          std::string_view auth, std::string* response) {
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

int Reversal(std::string_view r, std::string_view s, std::string_view auth, std::string* response) {
  int rc = LoadModuleSettings();
  if (rc != 1) return rc;
  ModuleLog& log = Log();
  if (log.on()) {
    std::string masked(r);
    size_t fs = r.find(kFs);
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
      result = ResultChar(answer, Secured(cancel)) == 'O' ? 1 : kErrCancelDeclined;
    }
    Wipe(&cancel);
  }
  log.Text(Printf("KaloReversal Result : %d", result), result, result);
  return result;
}

int Inquiry(int type, std::string_view tid, std::string_view date, std::string_view number,
            std::string_view biz, std::string_view extra, std::string* result) {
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
  std::snprintf(hms, sizeof hms, "%02d%02d%02d", now.hour % 100, now.minute % 100,
                now.second % 100);
  std::string m = BuildInquiryMessage(type, tid, date, number, biz, extra, hms);

  ApprovalCall inner;
  inner.inner = true;
  inner.settings_loaded = true;
  std::string v;
  int x = RunApproval(m, inner, &v);
  if (x < 1) return x;
  *result = InquiryRecord(type, v);
  return static_cast<int>(result->size());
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

int CPos(std::string_view r, std::string* response) {
  // This entry has its own small settings: the log switch and directory and the host. A file
  // made for it holds only those keys, so the module's own loader (which insists on TYPE) is
  // not used, and there is no built-in host to fall back on.
  const std::string path = ConfigPath();
  WriteCPosDefaultsIfMissing(path, ModuleFiles());
  const platform::IniSnapshot ini = platform::IniSnapshot::Load(path, ModuleFiles());
  ModuleLog& log = Log();
  log.Configure(ini.GetString("CONFIG", "LOG", "N", 2) == "Y", ModuleHome(),
                ini.GetString("CONFIG", "CUSTOM_LOG_PATH", "", 8192));
  std::string ip = ini.GetString("CONFIG", "KALO_IP", "", 17);
  int port = ini.GetInt("CONFIG", "KALO_PORT", 0);
  if (ip.size() <= 2 || port <= 0) {
    log.Error(Printf("Read_IniFile Error [IP : %s][PORT : %d]", ip.c_str(), port), kErrCPosHost);
    return kErrCPosHost;
  }
  log.WriteModelLine();
  log.RemoveOldFiles();
  log.SetSwitch(false);
  if (r.size() > 8191 || r.size() < 4) return kErrCPosLength;
  PrepareOptions po;
  po.prefix = false;
  po.code = "00";
  Route route;
  route.primary = {ip, port};
  std::string ip2 = ini.GetString("CONFIG", "KALO_IP2", "", 17);
  int port2 = ini.GetInt("CONFIG", "KALO_PORT2", 0);
  if (!ip2.empty() && port2 > 0) route.secondary = {ip2, port2};
  // A file without TYPE is a test installation; a live one names its key file.
  const bool live = ini.GetString("CONFIG", "TYPE", "TEST", 5) == "REAL";
  route.key =
      VanPublicKeyFor(live ? "REAL" : "TEST", ini.GetString("CONFIG", kVanPublicKeyKey, "", 1025));
  return PrepareAndExchange(r, po, false, route, response);
}

namespace {

// The direct family's log copies: the card and account fields of its request (counting the
// four length digits), and those of its answer once it is long enough to hold them (the last
// runs up to the answer's closing two characters: count 0).
constexpr MaskRange kDirectRequestMasks[] = {{97, 31},  {235, 132}, {367, 30}, {397, 30},
                                             {483, 31}, {596, 96},  {710, 20}};
struct DirectAnswerMask {
  size_t longer_than;
  size_t offset;
  size_t count;
};
constexpr DirectAnswerMask kDirectAnswerMasks[] = {{126, 96, 31}, {504, 473, 31}, {612, 609, 0}};

}  // namespace

int FnaisCrdVan(std::string_view mode, std::string_view r, int timeout_s, std::string* response,
                std::string* result_code) {
  ModuleLog& log = Log();
  const std::string path = ConfigPath();
  {
    // This family loads no module settings; the log still goes where they say.
    platform::IniSnapshot ini = platform::IniSnapshot::Load(path, ModuleFiles());
    log.Configure(true, ModuleHome(), ini.GetString("CONFIG", "CUSTOM_LOG_PATH", "", 8192));
  }
  log.WriteModelLine();
  log.RemoveOldFiles();
  std::string m(mode);
  log.Line(Printf("FNAISCRDVAN [aprMode : %s, timeOut : %d]", m.c_str(), timeout_s));
  if (timeout_s < 1) timeout_s = 1;
  if (timeout_s > 60) timeout_s = 60;
  int code = 0;
  std::string ip;
  int port = 0;
  bool live = false;
  size_t len = 0;
  if (r.size() <= 3) {
    code = -301;
  } else if (r.size() < 4 || !std::isdigit(static_cast<unsigned char>(r[0])) ||
             !std::isdigit(static_cast<unsigned char>(r[1])) ||
             !std::isdigit(static_cast<unsigned char>(r[2])) ||
             !std::isdigit(static_cast<unsigned char>(r[3]))) {
    code = -302;
  } else {
    size_t digits = static_cast<size_t>(std::stoi(std::string(r.substr(0, 4))));
    len = digits == 0 ? r.size() - 4 : std::min(digits, r.size() - 4);
    std::string masked(r.substr(0, len + 4));
    for (const MaskRange& m : kDirectRequestMasks) {
      Mask(masked, static_cast<size_t>(m.offset), static_cast<size_t>(m.count));
    }
    LogData(kLogPosRecv, 0, masked);
    if (path.empty()) {
      code = -305;
    } else {
      platform::IniSnapshot ini = platform::IniSnapshot::Load(path, ModuleFiles());
      if (mode == "T" || mode == "t") {
        ip = ini.GetString("CONFIG", "VAN_IP_TEST", "", 17);
        port = ini.GetInt("CONFIG", "VAN_PORT_TEST", 0);
      } else if (mode == "R" || mode == "r") {
        live = true;
        ip = ini.GetString("CONFIG", "VAN_IP", "", 17);
        port = ini.GetInt("CONFIG", "VAN_PORT", 0);
      } else {
        code = -303;
      }
      if (code == 0 && (ip.size() < 7 || port < 1)) code = -304;
    }
  }
  if (code == 0) {
    // The mode, not the file's TYPE, says which host this is, and so which key it reads.
    platform::IniSnapshot ini = platform::IniSnapshot::Load(path, ModuleFiles());
    PkeyPtr key = VanPublicKeyFor(live ? "REAL" : "TEST",
                                  ini.GetString("CONFIG", kVanPublicKeyKey, "", 1025));
    WireRequest wire;
    PrepareOptions po;
    po.prefix = false;
    int rc = PrepareRequest(r.substr(0, len + 4), po, key.get(), &wire);
    if (rc != 1) {
      code = rc;
    } else {
      ExchangeArgs a;
      a.primary = {ip, port};
      a.piece1 = wire.key_block;
      a.piece2 = wire.message;
      a.key = View(wire.exchange_key);
      a.verify = false;
      SecureBytes plain;
      int x = DirectExchange(a, timeout_s, &plain);
      if (x > 0) {
        response->assign(plain.begin(), plain.end());
        *result_code = "0000";
      } else {
        code = x;
      }
    }
  }
  if (code != 0) {
    *result_code = Printf("%04d", -code);
    log.Line("retCod : " + *result_code);
    log.Line("ERROR");
    return -1;
  }
  log.Line("retCod : " + *result_code);
  std::string shown = *response;
  for (const DirectAnswerMask& m : kDirectAnswerMasks) {
    if (shown.size() <= m.longer_than) continue;
    Mask(shown, m.offset, m.count > 0 ? m.count : shown.size() - 2 - m.offset);
  }
  LogData(kLogPosSend, static_cast<int>(shown.size()), shown);
  return static_cast<int>(response->size());
}

}  // namespace cardelm
