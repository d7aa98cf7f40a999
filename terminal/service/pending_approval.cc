#include "terminal/service/pending_approval.h"

#include "terminal/service/wipe.h"

namespace ordovan {

void PendingApproval::SetRequest(const std::string& v) {
  std::lock_guard<std::mutex> lock(mu_);
  Wipe(&request_);
  request_ = v;
}

void PendingApproval::SetAnswer(const std::string& v) {
  std::lock_guard<std::mutex> lock(mu_);
  Wipe(&answer_);
  answer_ = v;
}

void PendingApproval::SetAuthInfo(const std::string& v) {
  std::lock_guard<std::mutex> lock(mu_);
  Wipe(&auth_info_);
  auth_info_ = v;
}

std::string PendingApproval::request() const {
  std::lock_guard<std::mutex> lock(mu_);
  return request_;
}

std::string PendingApproval::answer() const {
  std::lock_guard<std::mutex> lock(mu_);
  return answer_;
}

std::string PendingApproval::auth_info() const {
  std::lock_guard<std::mutex> lock(mu_);
  return auth_info_;
}

void PendingApproval::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  Wipe(&request_);
  Wipe(&answer_);
  Wipe(&auth_info_);
}

int DoReversalProcess(const PendingApproval& pending, const std::string&) {
  std::string answer = pending.answer();
  // Approval status: offset 31 for the cash IC and zero-pay answers, 35 for all others.
  std::string code = answer.size() >= 7 ? answer.substr(5, 2) : std::string();
  size_t status_at = (code == "I2" || code == "i2") ? 31 : 35;
  bool approved = answer.size() > status_at && answer[status_at] == 'O';
  Wipe(&answer);
  if (!approved) return -1;
  // The module's cancel export is not linked in yet, so an approval cannot be cancelled
  // from here; report it as not done.
  return -1;
}

}  // namespace ordovan
