/*
 * Calls the security module's approval export through include/cardelm.h and copies its answer out
 * of a buffer that is wiped afterwards; the waiting-message calls go straight through. A kept
 * answer reaches the caller's AnswerKeeper through a C callback that receives the keeper as its
 * context pointer and ignores a null or empty answer.
 */
#include "terminal/service/approval_access.h"

#include <vector>

#include "include/cardelm.h"
#include "platform/wipe.h"

namespace ordovan {

namespace {

void KALO_CALL KeepAnswer(const char* answer, int length, void* context) {
  const auto* keep = static_cast<const ApprovalAccess::AnswerKeeper*>(context);
  if (answer != nullptr && length > 0)
    (*keep)(std::string_view(answer, static_cast<size_t>(length)));
}

}  // namespace

int CardelmApproval::IcPos(const std::string& message, const std::string& sign_data,
                           const std::string& chip_data, const std::string& extra_data,
                           const std::string& auth_data, std::string* answer) {
  // Binding nullptr makes an empty keeper, so no callback is given to the module.
  return IcPosKeep(message, sign_data, chip_data, extra_data, auth_data, nullptr, answer);
}

int CardelmApproval::IcPosKeep(const std::string& message, const std::string& sign_data,
                               const std::string& chip_data, const std::string& extra_data,
                               const std::string& auth_data, const AnswerKeeper& keep,
                               std::string* answer) {
  // The module writes at most 8192 bytes and a NUL when there is room.
  std::vector<char> buf(8193, '\0');
  int n = KaloIcPosKeep(message.c_str(), static_cast<int>(message.size()), sign_data.c_str(),
                        chip_data.c_str(), extra_data.c_str(), auth_data.c_str(), buf.data(),
                        keep ? KeepAnswer : nullptr, const_cast<AnswerKeeper*>(&keep));
  // A positive result is the answer length, cut to 8192. For KALO_ERR_UNCONFIRMED the answer is
  // taken up to its NUL. Any other result leaves `answer` as it was.
  if (n > 0) {
    answer->assign(buf.data(), std::min<size_t>(static_cast<size_t>(n), 8192));
  } else if (n == KALO_ERR_UNCONFIRMED) {
    answer->assign(buf.data());
  }
  platform::SecureWipe(&buf);
  return n;
}

void CardelmApproval::MessageShow(const std::string& text) { KaloMessageShow(text.c_str()); }

void CardelmApproval::MessageClose() { KaloMessageClose(); }

}  // namespace ordovan
