#include "terminal/service/setup_access.h"

#include <cstring>
#include <vector>

#include "include/cardelm.h"
#include "platform/wipe.h"
#include "terminal/service/readers/auth_info.h"

namespace ordovan {
namespace {

// The authentication information is 32 characters and a NUL; the buffer is the one the
// description gives (49 bytes).
constexpr size_t kAuthBuffer = 49;
// The module copies the reader's module ID, up to 16 bytes, into the second output. The
// description has callers pass 11 bytes, which a 16-character ID would overrun; this buffer
// holds the widest one the module writes.
constexpr size_t kModuleIdBuffer = 17;
constexpr size_t kLogonBuffer = 1024;

int AuthInfo(int rc, const std::vector<char>& buf, std::string* out) {
  if (rc >= 0) out->assign(buf.data(), strnlen(buf.data(), buf.size()));
  return rc;
}

}  // namespace

int CardelmSetup::IcAuthInfo(int reader, std::string* auth_info) {
  std::vector<char> buf(kAuthBuffer, '\0'), extra(kModuleIdBuffer, '\0');
  int rc =
      KaloIcReaderGetAuthInfoIdx(reader, kPosIdentification, kPosVersion, buf.data(), extra.data());
  return AuthInfo(rc, buf, auth_info);
}

int CardelmSetup::RfAuthInfo(std::string* auth_info) {
  std::vector<char> buf(kAuthBuffer, '\0'), extra(kModuleIdBuffer, '\0');
  int rc = KaloRfReaderGetAuthInfo(kPosIdentification, kPosVersion, buf.data(), extra.data());
  return AuthInfo(rc, buf, auth_info);
}

int CardelmSetup::IcKeyDownload(int reader, const std::string& terminal_id,
                                const std::string& auth_info) {
  return KaloIcReaderKeyDownloadIdx(reader, terminal_id.c_str(), auth_info.c_str());
}

int CardelmSetup::RfKeyDownload(const std::string& terminal_id, const std::string& auth_info) {
  return KaloRfReaderKeyDownload(terminal_id.c_str(), auth_info.c_str());
}

int CardelmSetup::DongleLogonIc(int reader, const std::string& terminal_id, std::string* answer) {
  std::vector<char> buf(kLogonBuffer, '\0');
  int rc = KaloDongleLogonIcIdx(reader, "00", "          ", terminal_id.c_str(), "", buf.data());
  if (rc > 0) answer->assign(buf.data(), strnlen(buf.data(), buf.size()));
  platform::SecureWipe(&buf);
  return rc;
}

int CardelmSetup::PayonOpen(const std::string& terminal_id, const std::string& pos_id,
                            const std::string& doc_seq, char payon_type) {
  const char type[2] = {payon_type, '\0'};
  return KaloRfPayonOpen(terminal_id.c_str(), pos_id.c_str(), doc_seq.c_str(), type);
}

}  // namespace ordovan
