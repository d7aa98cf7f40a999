/*
 * Holds the request, answer and auth info of the current approval behind one mutex: each setter
 * wipes the old value before storing the new one, each getter returns a copy taken under the lock,
 * and Clear wipes all three together.
 */
#include "terminal/service/pending_approval.h"

#include "terminal/service/wipe.h"

namespace ordovan {

void PendingApproval::SetRequest(const std::string& v) {
  std::lock_guard<std::mutex> lock(mu_);
  // The old value is wiped before assignment, so the previous approval's contents are cleared
  // first rather than simply replaced.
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

// All three parts are wiped under a single lock, so a reader never sees a partly cleared approval.
void PendingApproval::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  Wipe(&request_);
  Wipe(&answer_);
  Wipe(&auth_info_);
}

}  // namespace ordovan
