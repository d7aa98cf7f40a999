#ifndef TERMINAL_SERVICE_APPROVAL_ACCESS_H_
#define TERMINAL_SERVICE_APPROVAL_ACCESS_H_

#include <string>

namespace ordovan {

// The security module's approval interface and waiting message, as the handlers use them.
// Production code goes through include/cardelm.h (CardelmApproval); service tests plug in
// their own.
class ApprovalAccess {
 public:
  virtual ~ApprovalAccess() = default;

  // KaloIcPos: the VAN answer's length with the answer in `answer`, or a negative code.
  virtual int IcPos(const std::string& message, const std::string& sign_data,
                    const std::string& chip_data, const std::string& extra_data,
                    const std::string& auth_data, std::string* answer) = 0;
  virtual void MessageShow(const std::string& text) = 0;
  virtual void MessageClose() = 0;
};

class CardelmApproval : public ApprovalAccess {
 public:
  int IcPos(const std::string& message, const std::string& sign_data, const std::string& chip_data,
            const std::string& extra_data, const std::string& auth_data,
            std::string* answer) override;
  void MessageShow(const std::string& text) override;
  void MessageClose() override;
};

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_APPROVAL_ACCESS_H_
