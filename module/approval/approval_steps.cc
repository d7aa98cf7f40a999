/*
 * Shared helpers for the approval entries: header readers for a request or answer, fixed-width
 * slicing, the route an exchange takes and the prepare-and-exchange step. RouteFor picks the hosts
 * and the public key, then PrepareAndExchange prepares the request under that key and runs the
 * verified exchange. When the closing answer is lost, an approval is cancelled under the same
 * exchange key.
 */
#include "module/approval/approval_steps.h"

#include "module/core/cancel_request.h"
#include "module/core/codecs.h"
#include "module/core/config_file.h"
#include "module/core/message_security.h"
#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/core/rsa_wrap.h"
#include "module/core/secure_buffer.h"
#include "module/core/seed_cipher.h"
#include "module/core/van_codes.h"
#include "platform/layout.h"
#include "platform/text.h"

namespace cardelm::approval {
namespace {

// Frames `plain` (with the "2" prefix) under an exchange key that is already on the wire.
int SealWithKey(std::string_view key, std::string_view plain, std::string* piece) {
  // The ciphertext is the "2" prefix followed by `plain`; on an encryption failure `piece` is left
  // untouched.
  SecureBytes prefixed;
  prefixed.push_back('2');
  Append(prefixed, plain);
  std::string cipher;
  if (SeedEncrypt(key, View(prefixed), &cipher) < 0) return kErrEncrypt;
  piece->clear();
  platform::layout::AppendLengthPrefixed(piece, cipher, 6);
  return 1;
}

}  // namespace

// Characters 5 and 6, so "0123IA..." gives "IA"; a request of six characters or fewer gives "".
std::string Code(std::string_view r) { return r.size() >= 7 ? std::string(r.substr(5, 2)) : ""; }
bool Secured(std::string_view r) { return r.size() >= 35 && r.substr(31, 2) == "SP"; }
char ResultChar(std::string_view response, bool secured) {
  // The secured header is four characters longer, so the result character moves from 31 to 35.
  size_t at = secured ? 35 : 31;
  return at < response.size() ? response[at] : '\0';
}

std::string At(std::string_view t, size_t a, size_t n) {
  // Pads with blanks past the text's end, so At("abc", 1, 4) gives "bc  ", and a start past the
  // end gives n blanks.
  std::string out(n, ' ');
  for (size_t i = 0; i < n && a + i < t.size(); ++i) out[i] = t[a + i];
  return out;
}

void LogData(int kind, int first, std::string_view data) {
  Log().Write(kind, first, data, static_cast<int>(data.size()), 0);
}

Route RouteFor(const ApprovalCall& call, const Settings& s) {
  Route route;
  // A host given by the caller replaces both configured hosts, leaving no secondary.
  if (call.host != nullptr) {
    route.primary = *call.host;
  } else {
    route.primary = {s.kalo_ip, s.kalo_port};
    if (s.has_secondary()) route.secondary = {s.kalo_ip2, s.kalo_port2};
  }
  // The key still comes from the settings, even when the caller names the host.
  route.key = VanPublicKeyFor(s);
  return route;
}

int PrepareAndExchange(std::string_view request, const PrepareOptions& po, bool verify,
                       const Route& route, std::string* response,
                       const std::function<void(std::string_view)>* keep_answer) {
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
  a.keep_answer = keep_answer;
  SecureBytes plain;
  int r = VerifiedExchange(a, &plain);
  if (r > 0) {
    response->assign(plain.begin(), plain.end());
    return r;
  }
  // Only the two lost-closing results go on; any other failure returns with `response` untouched.
  if (r != kErrNoClosingAnswer && r != kErrClosingWithoutEot) return r;

  // The host holds a complete answer we never confirmed. An approval among them is taken
  // back at once, under the same key, so the card is not charged for a sale the POS never
  // saw; anything else is handed up as unconfirmed.
  std::string_view answer = View(plain);
  const std::string code = Code(request);
  // The cancel is tried only for verified exchanges, codes listed for automatic cancel, and
  // answers approved with 'O'.
  if (verify && AutoCancelled(code) && ResultChar(answer, Secured(request)) == 'O') {
    std::string cancel;
    if (BuildCancelRequest(request, answer, TrailingAuthBlock(request), &cancel) == 1) {
      LogData(kLogInnerRecv, 0, MaskedRequestForLog(cancel));
      std::string piece2;
      // The cancel reuses the approval's exchange key, so the key block copied from `a` still fits
      // it.
      if (SealWithKey(View(wire.exchange_key), cancel, &piece2) == 1) {
        ExchangeArgs c = a;
        c.piece2 = piece2;
        c.keep_answer = nullptr;  // the caller keeps approvals, not their cancels
        SecureBytes cancel_answer;
        int cr = VerifiedExchange(c, &cancel_answer);
        if (cr > 0) LogData(kLogInnerSend, cr, View(cancel_answer));
        // A cancel whose own closing was lost still counts when its answer carries 'O'.
        bool cancelled = (cr > 0 || cr == kErrNoClosingAnswer || cr == kErrClosingWithoutEot) &&
                         ResultChar(View(cancel_answer), Secured(cancel)) == 'O';
        Wipe(&piece2);
        Wipe(&cancel);
        if (cancelled) return kErrCancelledForLostEot;
      }
    }
  }
  // A failed or skipped cancel hands up the approval's answer as unconfirmed.
  response->assign(answer.begin(), answer.end());
  return kErrUnconfirmed;
}

std::string ZeroFilled(std::string_view v, size_t width) {
  // ZeroFilled("123", 5) gives "00123", and ZeroFilled("1234567", 5) gives "12345".
  std::string s(v.substr(0, width));
  return std::string(width - s.size(), '0') + s;
}

std::string_view Tail(std::string_view t, size_t from) {
  return from < t.size() ? t.substr(from) : std::string_view{};
}

void LayModule(std::span<const platform::layout::Field> rows, std::string_view request,
               std::string_view answer, std::span<const std::string_view> values,
               platform::layout::Flags flags, std::string* out) {
  platform::layout::Sources src{
      .request = request, .answer = answer, .values = values, .flags = flags, .keep_nul = true};
  platform::layout::Append(out, rows, src, std::string::npos);
}

}  // namespace cardelm::approval
