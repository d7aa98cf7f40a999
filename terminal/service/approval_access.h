#ifndef TERMINAL_SERVICE_APPROVAL_ACCESS_H_
#define TERMINAL_SERVICE_APPROVAL_ACCESS_H_

#include <functional>
#include <string>
#include <string_view>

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
  // KaloIcPosKeep: the same, and `keep` has the host's answer before the module acknowledges
  // it, so an approval is on disk before the host counts it as done. An interface without
  // that step (the default) never calls `keep`.
  using AnswerKeeper = std::function<void(std::string_view answer)>;
  virtual int IcPosKeep(const std::string& message, const std::string& sign_data,
                        const std::string& chip_data, const std::string& extra_data,
                        const std::string& auth_data, const AnswerKeeper& keep,
                        std::string* answer) {
    (void)keep;
    return IcPos(message, sign_data, chip_data, extra_data, auth_data, answer);
  }
  virtual void MessageShow(const std::string& text) = 0;
  virtual void MessageClose() = 0;
};

class CardelmApproval : public ApprovalAccess {
 public:
  int IcPos(const std::string& message, const std::string& sign_data, const std::string& chip_data,
            const std::string& extra_data, const std::string& auth_data,
            std::string* answer) override;
  int IcPosKeep(const std::string& message, const std::string& sign_data,
                const std::string& chip_data, const std::string& extra_data,
                const std::string& auth_data, const AnswerKeeper& keep,
                std::string* answer) override;
  void MessageShow(const std::string& text) override;
  void MessageClose() override;
};

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_APPROVAL_ACCESS_H_
