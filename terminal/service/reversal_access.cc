/*
 * Gives the security module's reversal and reader calls to the network cancel. Reversal copies out
 * KaloReversal's answer only when its count is positive. ReaderAuthInfo uses the device access
 * once UseDevices has set one, and otherwise calls the module itself with logging. Both wipe their
 * scratch buffers before returning.
 */
#include "terminal/service/reversal_access.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "include/cardelm.h"
#include "platform/wipe.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/device_access.h"
#include "terminal/service/readers/auth_info.h"

namespace ordovan {

int CardelmReversal::Reversal(const std::string& request, const std::string& earlier_answer,
                              const std::string& auth_info, std::string* answer) {
  // The module's answer buffer: 8192 bytes, NUL-terminated when shorter.
  std::vector<char> buf(8193, '\0');
  int n = KaloReversal(request.c_str(), earlier_answer.c_str(), auth_info.c_str(), buf.data());
  answer->clear();
  // On a zero or negative count the caller gets an empty answer along with the module's code.
  if (n > 0) answer->assign(buf.data(), strnlen(buf.data(), 8192));
  platform::SecureWipe(&buf);
  return n;
}

int CardelmReversal::ReaderAuthInfo(int reader, std::string* auth) {
  if (devices_ != nullptr) return devices_->ReaderAuthInfo(reader, auth);
  char info[33] = {0};
  char extra[17] = {0};
  if (log_ != nullptr) {
    char line[48];
    std::snprintf(line, sizeof line, "Call KaloIcReaderGetAuthInfoIdx [%d]", reader);
    log_->Write(line, 0);
  }
  int rc = KaloIcReaderGetAuthInfoIdx(reader, kPosIdentification, kPosVersion, info, extra);
  if (log_ != nullptr) log_->Write("Result KaloIcReaderGetAuthInfoIdx", rc);
  // The copy stops at 32 characters even if the module left no terminator in the 33 bytes.
  auth->assign(info, strnlen(info, 32));
  platform::SecureWipe(info, sizeof info);
  return rc;
}

}  // namespace ordovan
