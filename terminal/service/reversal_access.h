#ifndef TERMINAL_SERVICE_REVERSAL_ACCESS_H_
#define TERMINAL_SERVICE_REVERSAL_ACCESS_H_

#include <string>

namespace ordovan {

class ActivityLog;
class DeviceAccess;

// The security module's cancel of an earlier approval and the reader's authentication
// information, as the network cancel uses them. Production code goes through
// include/cardelm.h (CardelmReversal); service tests plug in their own.
class ReversalAccess {
 public:
  virtual ~ReversalAccess() = default;

  // KaloReversal: > 0 when the host took the approval back (its answer in `answer`);
  // -129, -131, -132, -133 when the cancel did not go through; other codes when it could not
  // be attempted.
  virtual int Reversal(const std::string& request, const std::string& earlier_answer,
                       const std::string& auth_info, std::string* answer) = 0;
  // The 32-character authentication information of reader `reader` (1 or 2) in `auth`;
  // >= 0 on success.
  virtual int ReaderAuthInfo(int reader, std::string* auth) = 0;
};

class CardelmReversal : public ReversalAccess {
 public:
  // `log` receives the "Call"/"Result" lines around the reader call (may be null).
  explicit CardelmReversal(ActivityLog* log = nullptr) : log_(log) {}

  int Reversal(const std::string& request, const std::string& earlier_answer,
               const std::string& auth_info, std::string* answer) override;
  int ReaderAuthInfo(int reader, std::string* auth) override;

  // With the terminal's device access, the cancel asks for the authentication information
  // as the transactions do: the identity the reader told at start-up needs no frame, a
  // reader that does not open is told to the operator, an RF reader's port is swapped in.
  void UseDevices(DeviceAccess* devices) { devices_ = devices; }

 private:
  ActivityLog* log_;
  DeviceAccess* devices_ = nullptr;
};

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_REVERSAL_ACCESS_H_
