#include "terminal/service/host_approval.h"

#include "platform/ascii.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/approval_access.h"
#include "terminal/service/background_cancel.h"
#include "terminal/service/module_access.h"
#include "terminal/service/opening_handlers.h"
#include "terminal/service/pending_approval.h"
#include "terminal/service/reversed_store.h"
#include "terminal/service/transaction_codes.h"
#include "terminal/service/wipe.h"

namespace ordovan {
namespace {

// The answer without the envelope's closing ETX and CR, which are no field of it.
std::string_view Body(std::string_view answer) {
  if (answer.size() >= 2 && answer[answer.size() - 2] == platform::ascii::kEtx &&
      answer[answer.size() - 1] == platform::ascii::kCr) {
    answer.remove_suffix(2);
  }
  return answer;
}

// Characters first..last of the answer's body as the response frames show them (a NUL is a
// blank); nothing where the body ends first.
std::string Place(std::string_view body, int first, int last) {
  if (first < 0 || static_cast<size_t>(first) >= body.size()) return {};
  std::string out(body.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1)));
  for (char& c : out) {
    if (c == '\0') c = ' ';
  }
  return out;
}

constexpr int kDateWidth = 6;  // YYMMDD of the approval date and time

}  // namespace

bool HostApproval::Keep(const HostExchange& x, std::string_view answer, bool awaiting) {
  const AnswerPlaces& places = AnswerPlacesOf(*x.row, answer);
  const std::string_view body = Body(answer);
  // A declined answer carries its result where an approval carries the number: the key
  // names no approval then.
  const bool approved = StatusApproved(body, places.status);
  ReversedEntry entry;
  entry.tran_key = ReversedTranKey(
      x.terminal_id, x.amount,
      approved ? Place(body, places.number_first, places.number_last) : std::string(),
      Place(body, places.date_first, places.date_first + kDateWidth - 1));
  entry.request = *x.message;
  entry.answer = std::string(answer);
  entry.auth_info = std::string(x.auth_info);
  const bool kept = awaiting ? reversed_.SaveAwaiting(entry) : reversed_.Save(entry);
  if (!kept && log_ != nullptr) log_->Write("Reversed store not written", -1);
  Wipe(&entry.request);
  Wipe(&entry.answer);
  Wipe(&entry.auth_info);
  return kept;
}

bool HostApproval::ApprovedApproval(const HostExchange& x, std::string_view answer) {
  const AnswerPlaces& places = AnswerPlacesOf(*x.row, answer);
  const std::string_view body = Body(answer);
  return x.row->role == AnswerRole::kApproval && places.status >= 0 &&
         static_cast<size_t>(places.status) < body.size() && StatusApproved(body, places.status);
}

int HostApproval::Run(const HostExchange& x, std::string* response) {
  if (x.row == nullptr || x.message == nullptr || !x.frame) return kHostApprovalFailed;
  ActivityLog* log = log_;
  pending_.SetAuthInfo(std::string(x.auth_info));
  pending_.SetRequest(*x.message);
  approval_.MessageShow(VanCommMessage(config_));
  if (log != nullptr) log->Write("Call KaloIcPos", 0);
  std::string answer;
  WipeOnExit answer_wipe(&answer);
  // The host counts its answer as done once the module acknowledges it: an approval is on
  // disk, awaiting, before that, so a program killed in between leaves the next start
  // something to cancel.
  std::string kept_early;
  WipeOnExit kept_wipe(&kept_early);
  const ApprovalAccess::AnswerKeeper keep = [&](std::string_view host_answer) {
    if (!ApprovedApproval(x, host_answer)) return;
    if (Keep(x, host_answer, true)) kept_early.assign(host_answer);
  };
  const int rc = approval_.IcPosKeep(*x.message, std::string(x.sign_data), std::string(x.chip_data),
                                     "", std::string(x.auth_info), keep, &answer);
  if (log != nullptr) log->Write("Result KaloIcPos", rc);
  approval_.MessageClose();

  const AnswerPlaces& places = AnswerPlacesOf(*x.row, answer);
  // An answer that ends before its approval status cannot be told approved or declined.
  const std::string_view body = Body(answer);
  const bool answered = places.status >= 0 && static_cast<size_t>(places.status) < body.size();
  if (!kept_early.empty() && rc == kCancelledForLostEot) {
    // The module took its approval back at once: nothing stands to cancel again.
    reversed_.Clear();
  } else if (!kept_early.empty() && rc < 1 && rc != kUnconfirmedAnswer) {
    // Acknowledged, and then a failure no rule covers: the approval may stand.
    if (background_cancel_ != nullptr) background_cancel_->Owe();
  }
  if (rc == kUnconfirmedAnswer && x.row->role == AnswerRole::kApproval && answered &&
      StatusApproved(body, places.status)) {
    // The host approved, its closing EOT was lost and so was the module's own cancel: the
    // POS program only hears of a failure, so the approval must not stay. Kept awaiting a
    // confirmation that never comes, it is taken back in the background as soon as the POS
    // program has its answer, and failing that before the next request or at the next start.
    // A cancel is never kept so: taking it back would charge the customer again.
    if (kept_early != answer) Keep(x, answer, true);
    if (background_cancel_ != nullptr) background_cancel_->Owe();
  }
  if (rc < 1) return rc == -18 ? kHostNotOpened : kHostApprovalFailed;
  if (!answered) {
    if (log != nullptr) log->Write("Answer too short", static_cast<int>(answer.size()));
    return kHostApprovalFailed;
  }

  pending_.SetAnswer(answer);
  *response = x.frame(answer);
  // Kept before the acknowledgement, a link request's entry already stands as Save would write
  // it (awaiting the POS program's confirmation): a second write would only slow every sale.
  if (x.row->stored && !(kept_early == answer && reversed_.in_link_request())) {
    Keep(x, answer, false);
  }
  return static_cast<int>(response->size());
}

}  // namespace ordovan
