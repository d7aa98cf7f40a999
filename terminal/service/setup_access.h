#ifndef TERMINAL_SERVICE_SETUP_ACCESS_H_
#define TERMINAL_SERVICE_SETUP_ACCESS_H_

#include <string>

namespace ordovan {

// What the post-paid SAM registration answers when the security module does not offer it.

// The security module's reader set-up calls, as the opening and key-download procedures use
// them. Production code goes through include/cardelm.h (CardelmSetup).
class SetupAccess {
 public:
  virtual ~SetupAccess() = default;

  // KaloIcReaderGetAuthInfoIdx / KaloRfReaderGetAuthInfo with the POS identity: >= 0 with the
  // 32 characters in `auth_info`, or the module's code (-102: the reader did not open).
  virtual int IcAuthInfo(int reader, std::string* auth_info) = 0;
  virtual int RfAuthInfo(std::string* auth_info) = 0;
  // KaloIcReaderKeyDownloadIdx / KaloRfReaderKeyDownload: > 0 when the reader took its keys.
  virtual int IcKeyDownload(int reader, const std::string& terminal_id,
                            const std::string& auth_info) = 0;
  virtual int RfKeyDownload(const std::string& terminal_id, const std::string& auth_info) = 0;
  // KaloDongleLogonIcIdx(reader, "00", ten blanks, terminal ID, ""): > 0 with the answer.
  virtual int DongleLogonIc(int reader, const std::string& terminal_id, std::string* answer) = 0;
  // KaloRfPayonOpen, the post-paid SAM registration: 1, 2, 3 success, or a negative code.
  virtual int PayonOpen(const std::string& terminal_id, const std::string& pos_id,
                        const std::string& doc_seq, char payon_type) = 0;
};

class CardelmSetup : public SetupAccess {
 public:
  int IcAuthInfo(int reader, std::string* auth_info) override;
  int RfAuthInfo(std::string* auth_info) override;
  int IcKeyDownload(int reader, const std::string& terminal_id,
                    const std::string& auth_info) override;
  int RfKeyDownload(const std::string& terminal_id, const std::string& auth_info) override;
  int DongleLogonIc(int reader, const std::string& terminal_id, std::string* answer) override;
  int PayonOpen(const std::string& terminal_id, const std::string& pos_id,
                const std::string& doc_seq, char payon_type) override;
};

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_SETUP_ACCESS_H_
