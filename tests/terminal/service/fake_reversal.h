/*
 * Scripts the module's cancel and the approval interface. FakeReversal returns preset results and
 * answers while logging what each Reversal and ReaderAuthInfo call received. FakeApproval logs
 * waiting-message show and close steps in order. Each class locks its mutex around every log
 * append, and its accessors return copies taken under that lock.
 */
#ifndef TESTS_TERMINAL_SERVICE_FAKE_REVERSAL_H_
#define TESTS_TERMINAL_SERVICE_FAKE_REVERSAL_H_

#include <mutex>
#include <string>
#include <vector>

#include "terminal/service/approval_access.h"
#include "terminal/service/reversal_access.h"

namespace ordovan {

// The module's cancel as a script: the result and answer of the next KaloReversal, and what
// every call was given.
class FakeReversal : public ReversalAccess {
 public:
  // One entry per Reversal call, holding the three inputs as given.
  struct Call {
    std::string request, earlier_answer, auth_info;
  };

  int Reversal(const std::string& request, const std::string& earlier_answer,
               const std::string& auth_info, std::string* answer) override {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back({request, earlier_answer, auth_info});
    // The answer is written only for a positive result; on zero or below, the caller's string
    // stays as passed in.
    if (result > 0) *answer = cancel_answer;
    return result;
  }
  // Unlike Reversal, this sets auth whatever reader_auth_result is.
  int ReaderAuthInfo(int reader, std::string* auth) override {
    std::lock_guard<std::mutex> lock(mu_);
    auth_readers_.push_back(reader);
    *auth = reader_auth;
    return reader_auth_result;
  }

  // Returns a copy; mu_ is mutable so these const accessors can lock it.
  std::vector<Call> calls() const {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }
  std::vector<int> auth_readers() const {
    std::lock_guard<std::mutex> lock(mu_);
    return auth_readers_;
  }

  // With these defaults, every Reversal and ReaderAuthInfo call returns 1 until a test changes
  // them.
  int result = 1;
  std::string cancel_answer;
  std::string reader_auth;
  int reader_auth_result = 1;

 private:
  mutable std::mutex mu_;
  std::vector<Call> calls_;
  std::vector<int> auth_readers_;
};

// The approval interface's waiting message, remembered in order ("show:<text>", "close").
class FakeApproval : public ApprovalAccess {
 public:
  // Always returns -35 and writes nothing to the output string.
  int IcPos(const std::string&, const std::string&, const std::string&, const std::string&,
            const std::string&, std::string*) override {
    return -35;
  }
  void MessageShow(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mu_);
    steps_.push_back("show:" + text);
  }
  void MessageClose() override {
    std::lock_guard<std::mutex> lock(mu_);
    steps_.push_back("close");
  }
  std::vector<std::string> steps() const {
    std::lock_guard<std::mutex> lock(mu_);
    return steps_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> steps_;
};

}  // namespace ordovan

#endif  // TESTS_TERMINAL_SERVICE_FAKE_REVERSAL_H_
