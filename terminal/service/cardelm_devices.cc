/*
 * Wraps each device export of the security module in a method that gives it zeroed output storage
 * and copies the output into the caller's string only when the result code says there is one.
 * Answers use 8192-byte buffers; PINs and entered digits use 64-byte ones. Exports with nothing to
 * return, such as reader init, the QR check and process stop, are passed straight through.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "include/cardelm.h"
#include "platform/wipe.h"
#include "terminal/service/device_module.h"
#include "terminal/service/readers/auth_info.h"
#include "terminal/service/wipe.h"

// The security module's device exports through include/cardelm.h, each output in a buffer
// that is wiped whatever happens.

namespace ordovan {
namespace {

constexpr size_t kAnswerBuffer = 8192;

// A module output buffer that is wiped whatever happens.
class OutBuffer {
 public:
  // One zero byte more than the output size, so an output that fills `size` bytes is still
  // followed by a NUL for strlen.
  explicit OutBuffer(size_t size) : buf_(size + 1, '\0') {}
  ~OutBuffer() { platform::SecureWipe(&buf_); }
  char* data() { return buf_.data(); }
  // The first `n` bytes (cut to the buffer), or up to the first NUL when n < 0.
  void CopyTo(std::string* out, int n) {
    // A negative n reads up to the first NUL. Otherwise n is capped at the output size, so a
    // result of 9000 into an answer buffer copies 8192 bytes.
    size_t len = n < 0 ? std::strlen(buf_.data())
                       : std::min<size_t>(static_cast<size_t>(n), buf_.size() - 1);
    // The old contents of `out` are wiped before it takes the new bytes.
    Wipe(out);
    out->reserve(len);
    out->assign(buf_.data(), len);
  }

 private:
  std::vector<char> buf_;
};

}  // namespace

// The module fills the second output buffer, but its contents are never returned; it is wiped
// along with the first. A result of zero or more copies the auth info up to its NUL.
int CardelmDevices::IcReaderGetAuthInfoIdx(int reader, std::string* auth_info) {
  OutBuffer out(64), extra(64);
  int rc = ::KaloIcReaderGetAuthInfoIdx(reader, kPosIdentification, kPosVersion, out.data(),
                                        extra.data());
  if (rc >= 0) out.CopyTo(auth_info, -1);
  return rc;
}

int CardelmDevices::RfReaderGetAuthInfo(std::string* auth_info) {
  OutBuffer out(64), extra(64);
  // Same shape as the indexed reader's call, without a reader number.
  int rc = ::KaloRfReaderGetAuthInfo(kPosIdentification, kPosVersion, out.data(), extra.data());
  if (rc >= 0) out.CopyTo(auth_info, -1);
  return rc;
}

int CardelmDevices::IcReaderCardInfoSe(int tran_type, int media_type,
                                       const std::string& terminal_id, int amount,
                                       std::string* answer) {
  OutBuffer out(kAnswerBuffer);
  int rc = ::KaloIcReaderCardInfoSe(tran_type, media_type, terminal_id.c_str(), amount, out.data());
  // A positive result is the answer's length; zero or a negative code leaves `answer` as it was.
  if (rc > 0) out.CopyTo(answer, rc);
  return rc;
}

int CardelmDevices::IcReaderCardInfoSePrompted(int tran_type, int media_type,
                                               const std::string& terminal_id, int amount,
                                               const std::string& card_prompt,
                                               const std::string& fallback_prompt,
                                               std::string* answer) {
  OutBuffer out(kAnswerBuffer);
  int rc =
      ::KaloIcReaderCardInfoSePrompted(tran_type, media_type, terminal_id.c_str(), amount,
                                       card_prompt.c_str(), fallback_prompt.c_str(), out.data());
  // Both prompts are passed as given; the answer handling matches IcReaderCardInfoSe.
  if (rc > 0) out.CopyTo(answer, rc);
  return rc;
}

int CardelmDevices::IcReaderCardEncrypt(const std::string& card_text, std::string* answer) {
  OutBuffer out(kAnswerBuffer);
  int rc = ::KaloIcReaderCardEncrypt(card_text.c_str(), out.data());
  if (rc > 0) out.CopyTo(answer, rc);
  return rc;
}

int CardelmDevices::IcReaderInitEx(const std::string& media_type) {
  // There is no output buffer; the result code alone is returned.
  return ::KaloIcReaderInitEx(media_type.c_str());
}

int CardelmDevices::RfCreditCardInfoEx(const std::string& terminal_id, const std::string& card_type,
                                       const std::string& amount, const std::string& msg1,
                                       const std::string& msg2, std::string* answer) {
  OutBuffer out(kAnswerBuffer);
  // The sixth argument is always passed as an empty string.
  int rc = ::KaloRfCreditCardInfoEx(terminal_id.c_str(), card_type.c_str(), amount.c_str(),
                                    msg1.c_str(), msg2.c_str(), "", out.data());
  if (rc > 0) out.CopyTo(answer, rc);
  return rc;
}

int CardelmDevices::QrIsCmp(const std::string& qr) { return ::KaloQrIsCmp(qr.c_str()); }

int CardelmDevices::QrCardInfo(const std::string& qr, const std::string& terminal_id, int amount,
                               std::string* answer) {
  OutBuffer out(kAnswerBuffer);
  int rc = ::KaloQrCardInfo(qr.c_str(), terminal_id.c_str(), amount, out.data());
  // The copy rule is the same as for the card reads: only a positive result, capped at 8192 bytes.
  if (rc > 0) out.CopyTo(answer, rc);
  return rc;
}

int CardelmDevices::GetPin(const std::string& card_number, std::string* pin_block) {
  // PIN blocks use the 64-byte buffer, so at most 64 bytes are copied.
  OutBuffer out(64);
  int rc = ::KaloGetPin(card_number.c_str(), out.data());
  if (rc > 0) out.CopyTo(pin_block, rc);
  return rc;
}

int CardelmDevices::GetKioskPinExNew(const std::string& title, const std::string& prompt,
                                     const std::string& card_number, int max_length,
                                     std::string* pin_block) {
  OutBuffer out(64);
  int rc = ::KaloGetKioskPinExNew(title.c_str(), prompt.c_str(), card_number.c_str(), max_length,
                                  out.data());
  if (rc > 0) out.CopyTo(pin_block, rc);
  return rc;
}

int CardelmDevices::GetSign(int amount, const std::string& dir, const std::string& file,
                            std::string* sign_data) {
  OutBuffer out(kAnswerBuffer);
  int rc = ::KaloGetSign(amount, dir.c_str(), file.c_str(), out.data());
  // Unlike the card reads, a zero result copies too, leaving sign_data empty with its old contents
  // wiped.
  if (rc >= 0) out.CopyTo(sign_data, rc);
  return rc;
}

int CardelmDevices::GetKioskSign(const std::string& dir, const std::string& file,
                                 std::string* sign_data) {
  OutBuffer out(kAnswerBuffer);
  int rc = ::KaloGetKioskSign(dir.c_str(), file.c_str(), out.data());
  if (rc >= 0) out.CopyTo(sign_data, rc);
  return rc;
}

int CardelmDevices::GetMsg2(int masking, int max_length, const std::string& prompt,
                            std::string* digits) {
  // The digit entries copy only on a positive result, capped at 64 bytes.
  OutBuffer out(64);
  int rc = ::KaloGetMsg2(masking, max_length, prompt.c_str(), out.data());
  if (rc > 0) out.CopyTo(digits, rc);
  return rc;
}

int CardelmDevices::GetMsg(int masking, const std::string& prompt, std::string* digits) {
  OutBuffer out(64);
  int rc = ::KaloGetMsg(masking, prompt.c_str(), out.data());
  if (rc > 0) out.CopyTo(digits, rc);
  return rc;
}

int CardelmDevices::GetMsgEx(int masking, int max_length, const std::string& prompt,
                             std::string* digits) {
  OutBuffer out(64);
  int rc = ::KaloGetMsgEx(masking, max_length, prompt.c_str(), out.data());
  if (rc > 0) out.CopyTo(digits, rc);
  return rc;
}

int CardelmDevices::GetKioskMsgExNew(const std::string& title, const std::string& prompt,
                                     int max_length, std::string* digits) {
  OutBuffer out(64);
  int rc = ::KaloGetKioskMsgExNew(title.c_str(), prompt.c_str(), max_length, out.data());
  if (rc > 0) out.CopyTo(digits, rc);
  return rc;
}

int CardelmDevices::IcCashReaderCardInfo(int tran_type, const std::string& terminal_id,
                                         std::string* block) {
  // The cash IC card block goes through an answer-sized buffer and is copied only on a positive
  // result.
  OutBuffer out(kAnswerBuffer);
  int rc = ::KaloIcCashReaderCardInfo(tran_type, terminal_id.c_str(), out.data());
  if (rc > 0) out.CopyTo(block, rc);
  return rc;
}

int CardelmDevices::StopProcess(int type) { return ::KaloStopProcess(type); }

}  // namespace ordovan
