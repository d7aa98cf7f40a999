#ifndef TERMINAL_SERVICE_PENDING_APPROVAL_H_
#define TERMINAL_SERVICE_PENDING_APPROVAL_H_

#include <mutex>
#include <string>

namespace ordovan {

// What the automatic network cancel needs of the approval obtained during the current
// connection. The server clears it when a connection is accepted and when it ends; the
// transaction handlers fill it. NetworkCancel::DoReversalProcess takes it back with the host.
class PendingApproval {
 public:
  ~PendingApproval() { Clear(); }

  void SetRequest(const std::string& van_request);
  void SetAnswer(const std::string& van_answer);
  void SetAuthInfo(const std::string& auth_info);

  std::string request() const;
  std::string answer() const;
  std::string auth_info() const;

  // Wipes all three parts (they hold card data and messages).
  void Clear();

 private:
  mutable std::mutex mu_;
  std::string request_, answer_, auth_info_;
};

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_PENDING_APPROVAL_H_
