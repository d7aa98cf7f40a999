#include "terminal/service/network_cancel.h"

#include <algorithm>

#include "platform/text.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/approval_access.h"
#include "terminal/service/dispatcher.h"
#include "terminal/service/module_access.h"
#include "terminal/service/opening_handlers.h"
#include "terminal/service/operator_ui.h"
#include "terminal/service/pending_approval.h"
#include "terminal/service/response_frames.h"
#include "terminal/service/reversal_access.h"
#include "terminal/service/reversed_store.h"
#include "terminal/service/transaction_codes.h"
#include "terminal/service/wipe.h"

namespace ordovan {
namespace {

// Characters first..last of `v`, as far as `v` reaches.
std::string_view Span(std::string_view v, size_t first, size_t last) {
  if (first >= v.size()) return {};
  return v.substr(first, std::min(last + 1, v.size()) - first);
}

std::string_view AnswerCode(std::string_view answer) { return Span(answer, 5, 6); }

// The approvals the operator hears about when their cancel failed, by answer code: the kind
// named in the notice's first line. Where each keeps its status, number and date is the
// response frames' catalogue (ApprovalPlacesOf).
struct NoticeKind {
  std::string_view code;
  const std::string& (*what)();  // CP949
};

const std::string& Credit() { return KO("신용카드 거래"); }
const std::string& CashReceipt() { return KO("현금영수증 거래"); }
const std::string& PointAccrual() { return KO("포인트 적립 거래"); }
const std::string& PointUse() { return KO("포인트 사용 거래"); }
const std::string& PointDiscount() { return KO("포인트 할인 거래"); }
const std::string& CashIc() { return KO("현금IC 구매거래"); }
const std::string& ZeroPay() { return KO("제로페이 결제거래"); }

constexpr NoticeKind kNoticeKinds[] = {
    {"IB", Credit},   {"NB", Credit},        {"br", CashReceipt}, {"yl", PointAccrual},
    {"yp", PointUse}, {"yt", PointDiscount}, {"I2", CashIc},      {"i2", ZeroPay},
};

const NoticeKind* NoticeKindOf(std::string_view answer, ApprovalPlaces* places) {
  for (const NoticeKind& k : kNoticeKinds) {
    if (AnswerCode(answer) == k.code) return ApprovalPlacesOf(answer, places) ? &k : nullptr;
  }
  return nullptr;
}

std::string NumberAndDate(std::string_view number, std::string_view date) {
  return KO("\r\n승인번호 : ") + std::string(number) + KO("\r\n승인일자 : ") + std::string(date);
}

// The approval number and date of a stored entry: from the answer where its kind says,
// otherwise from the transaction key record.
std::string EntryNumberAndDate(const ReversedEntry& e) {
  ApprovalPlaces p;
  if (NoticeKindOf(e.answer, &p) != nullptr) {
    return NumberAndDate(Span(e.answer, p.number_first, p.number_last),
                         Span(e.answer, p.date_first, p.date_last));
  }
  return NumberAndDate(platform::TrimRight(Span(e.tran_key, 19, 31)),
                       platform::TrimRight(Span(e.tran_key, 32, 37)));
}

// The request's fields of a Q0 and where the transaction key record keeps each.
struct KeyField {
  size_t request_at, width, key_at;
  bool trailing_spaces_ignored;
};
constexpr KeyField kKeyFields[] = {
    {2, 10, 0, false},    // terminal ID
    {12, 9, 10, false},   // amount
    {21, 13, 19, false},  // approval number
    {34, 6, 32, true},    // approval date
};

constexpr size_t kMinStoredRequest = 38;
constexpr size_t kMinStoredKey = 31;
constexpr size_t kMinAuthInfo = 16;

}  // namespace

bool CancelDidNotGoThrough(int r) { return r == -129 || r == -131 || r == -132 || r == -133; }

bool AnswerApproved(std::string_view answer) {
  // An approval's answer by its own layout; anything else where the card families keep it.
  const TransactionCode* sent = FindByAnswerCode(AnswerCode(answer));
  const int at = sent != nullptr && sent->role == AnswerRole::kApproval
                     ? sent->answer.status
                     : FamilyAnswerPlaces(HandlerGroup::kS).status;
  return StatusApproved(answer, at);
}

std::string CancelFailedNotice(std::string_view answer) {
  ApprovalPlaces p;
  const NoticeKind* k = NoticeKindOf(answer, &p);
  if (k == nullptr || Span(answer, p.status, p.status) != "O") return std::string();
  return k->what() +
         KO(" 진행 중 오류가 발생하였습니다.\r\n해당 거래의 취소를 진행해 주시기 바랍니다.") +
         NumberAndDate(Span(answer, p.number_first, p.number_last),
                       Span(answer, p.date_first, p.date_last));
}

NetworkCancel::NetworkCancel(ModuleAccess& module, ApprovalAccess& approval,
                             ReversalAccess& reversal, ReversedStore& store, OperatorUi& ui,
                             ActivityLog* log)
    : module_(module),
      approval_(approval),
      reversal_(reversal),
      store_(store),
      ui_(ui),
      log_(log) {}

int NetworkCancel::Reverse(const std::string& request, const std::string& answer,
                           const std::string& auth, std::string* cancel_answer) {
  approval_.MessageShow(VanCommMessage(module_));
  if (log_ != nullptr) log_->Write("Call KaloReversal", 0);
  int rc = reversal_.Reversal(request, answer, auth, cancel_answer);
  if (log_ != nullptr) log_->Write("Result KaloReversal", rc);
  approval_.MessageClose();
  return rc;
}

void NetworkCancel::SettleStore(const std::string& answer, int result) {
  // The store may hold another transaction than the connection's (a request that keeps none).
  ReversedEntry kept = store_.Load();
  if (kept.answer.empty() || kept.answer != answer) return;
  if (result > 0) {
    // Taken back: neither a later Q0 nor the next start may send a second cancel for it.
    store_.Clear();
  } else if (result == kReversalNotExchanged) {
    // The host may never have seen the cancel: the next start tries again.
    store_.SetDelivery(Delivery::kAwaiting);
  } else {
    store_.SetDelivery(Delivery::kSettled);
  }
}

int NetworkCancel::DoReversalProcess(const PendingApproval& pending, const std::string&) {
  std::unique_lock<std::mutex> lock(store_mu_);
  std::string answer = pending.answer();
  if (!AnswerApproved(answer)) {
    Wipe(&answer);
    return -1;
  }
  std::string request = pending.request();
  std::string auth = pending.auth_info();
  std::string cancel_answer;
  int rc = Reverse(request, answer, auth, &cancel_answer);
  // The store first: a notice on the screen for half a minute is time enough to die in.
  SettleStore(answer, rc);
  lock.unlock();
  if (CancelDidNotGoThrough(rc)) {
    std::string notice = CancelFailedNotice(answer);
    if (!notice.empty()) {
      if (log_ != nullptr) log_->Write(notice, rc);
      ui_.ShowMessage(notice, MessageButtons::kClose, kCancelNoticeSeconds, MessageAnswer::kClose);
    }
  }
  Wipe(&request);
  Wipe(&answer);
  Wipe(&auth);
  Wipe(&cancel_answer);
  return rc;
}

int NetworkCancel::HandleQ0(const ParsedRequest& r, std::string* response) {
  const std::string_view m = r.message;
  std::lock_guard<std::mutex> lock(store_mu_);
  ReversedEntry e = store_.Load();
  if (e.request.size() < kMinStoredRequest || e.tran_key.size() < kMinStoredKey) {
    return kErrCancelNothingStored;
  }
  // Each field of the request as far as the request reaches.
  for (const KeyField& f : kKeyFields) {
    if (m.size() <= f.request_at) continue;
    std::string_view given = m.substr(f.request_at, f.width);
    if (f.trailing_spaces_ignored) {
      while (!given.empty() && given.back() == ' ') given.remove_suffix(1);
    }
    if (std::string_view(e.tran_key).substr(std::min(f.key_at, e.tran_key.size()), given.size()) !=
        given) {
      return kErrCancelMismatch;
    }
  }
  // Only an approval can be taken back this way; its row says where its status sits.
  const TransactionCode* sent = FindByVanCode(Span(e.request, 5, 6));
  if (sent == nullptr || sent->role != AnswerRole::kApproval) return kErrCancelWrongKind;
  if (!StatusApproved(e.answer, sent->answer.status)) return kErrCancelNotApproved;
  std::string auth;
  if (sent->group == HandlerGroup::kS) {
    // A card message secured with the reader's key: the cancel needs its authentication
    // information.
    auth = e.auth_info;
    if (auth.size() < kMinAuthInfo) reversal_.ReaderAuthInfo(1, &auth);
    if (auth.size() < kMinAuthInfo) {
      Wipe(&auth);
      return kErrCancelNoAuthInfo;
    }
  }
  std::string cancel_answer;
  int rc = Reverse(e.request, e.answer, auth, &cancel_answer);
  Wipe(&auth);
  if (rc < 1) return kErrCancelRefused;
  *response = NetworkCancelFrame(cancel_answer);
  Wipe(&cancel_answer);
  store_.Clear();
  return static_cast<int>(response->size());
}

void NetworkCancel::Register(Dispatcher& dispatcher) {
  dispatcher.SetHandler(HandlerGroup::kQ, [this](const ParsedRequest& r, std::string* out) {
    return HandleQ0(r, out);
  });
}

NetworkCancel::Recovery NetworkCancel::RecoverUnconfirmed(bool at_start) {
  Recovery out;
  std::lock_guard<std::mutex> lock(store_mu_);
  if (store_.LoadDelivery() != Delivery::kAwaiting) return out;
  out.acted = true;
  ReversedEntry e = store_.Load();
  if (log_ != nullptr) log_->Write("Unconfirmed Approval Cancel Start", 0);
  if (e.request.empty() || !AnswerApproved(e.answer)) {
    // A declined answer (or what a crash left of a save): nothing stands at the host.
    store_.SetDelivery(Delivery::kSettled);
    out.result = -1;
    if (log_ != nullptr) log_->Write("Unconfirmed Approval Cancel End", out.result);
    return out;
  }
  std::string cancel_answer;
  out.result = Reverse(e.request, e.answer, e.auth_info, &cancel_answer);
  Wipe(&cancel_answer);
  if (out.result > 0) {
    store_.Clear();
    out.notice = (at_start ? KO("프로그램이 거래 중에 종료되어 POS에 전달되지 않은 승인을 "
                                "취소하였습니다.")
                           : KO("POS에 전달되지 않은 승인을 취소하였습니다.")) +
                 EntryNumberAndDate(e);
  } else {
    store_.SetDelivery(out.result == kReversalNotExchanged ? Delivery::kAwaiting
                                                           : Delivery::kSettled);
    out.notice = CancelFailedNotice(e.answer);
    if (out.notice.empty()) {
      out.notice = KO("POS에 전달되지 않은 승인의 취소에 실패하였습니다.\r\n해당 거래의 취소를 "
                      "진행해 주시기 바랍니다.") +
                   EntryNumberAndDate(e);
    }
  }
  if (log_ != nullptr) {
    log_->Write(out.notice, out.result);
    log_->Write("Unconfirmed Approval Cancel End", out.result);
  }
  return out;
}

}  // namespace ordovan
