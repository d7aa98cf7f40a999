/*
 * Declares the interface to the security module's device exports that DeviceAccess calls, along
 * with CardelmDevices, the implementation that overrides all of them. Each method returns the
 * module's integer code and fills any output string through its pointer. Only the prompted card
 * read has a body in the interface. That body drops its prompts and forwards to the plain read, so
 * an implementation that shows no prompts needs to supply only the plain one.
 */
#ifndef TERMINAL_SERVICE_DEVICE_MODULE_H_
#define TERMINAL_SERVICE_DEVICE_MODULE_H_

#include <string>

namespace ordovan {

// The security module's device exports, as DeviceAccess calls them. CardelmDevices goes
// through include/cardelm.h; tests may put their own in. Outputs are filled only on
// success (and wiped by the caller when done).
class DeviceModule {
 public:
  // Virtual so an implementation can be destroyed through a DeviceModule pointer.
  virtual ~DeviceModule() = default;
  // The reader index comes straight from DeviceAccess, which treats -102 as the reader not
  // opening.
  virtual int IcReaderGetAuthInfoIdx(int reader, std::string* auth_info) = 0;
  // Takes no reader index; DeviceAccess makes this call inside the RF port swap and treats -82 as
  // an open failure.
  virtual int RfReaderGetAuthInfo(std::string* auth_info) = 0;
  virtual int IcReaderCardInfoSe(int tran_type, int media_type, const std::string& terminal_id,
                                 int amount, std::string* answer) = 0;
  // The same reading with the prompts shown in place of IC_MSG_CARD and IC_MSG_FALLBACK for
  // this reading only. Stand-ins that show no prompts may keep this plain reading.
  virtual int IcReaderCardInfoSePrompted(int tran_type, int media_type,
                                         const std::string& terminal_id, int amount,
                                         const std::string& card_prompt,
                                         const std::string& fallback_prompt, std::string* answer) {
    (void)card_prompt;
    (void)fallback_prompt;
    // The prompts are discarded here; an implementation must override this method for them to have
    // any effect.
    return IcReaderCardInfoSe(tran_type, media_type, terminal_id, amount, answer);
  }
  virtual int IcReaderCardEncrypt(const std::string& card_text, std::string* answer) = 0;
  virtual int IcReaderInitEx(const std::string& media_type) = 0;
  // -1 when the module carries no contactless credit card export.
  virtual int RfCreditCardInfoEx(const std::string& terminal_id, const std::string& card_type,
                                 const std::string& amount, const std::string& msg1,
                                 const std::string& msg2, std::string* answer) = 0;
  virtual int QrIsCmp(const std::string& qr) = 0;
  virtual int QrCardInfo(const std::string& qr, const std::string& terminal_id, int amount,
                         std::string* answer) = 0;
  // Plain PIN entry for the card number; the kiosk form below adds a title, a prompt and a maximum
  // length.
  virtual int GetPin(const std::string& card_number, std::string* pin_block) = 0;
  virtual int GetKioskPinExNew(const std::string& title, const std::string& prompt,
                               const std::string& card_number, int max_length,
                               std::string* pin_block) = 0;
  // The amount is given only to the pad form; the kiosk form writes into the same dir and file
  // without it.
  virtual int GetSign(int amount, const std::string& dir, const std::string& file,
                      std::string* sign_data) = 0;
  virtual int GetKioskSign(const std::string& dir, const std::string& file,
                           std::string* sign_data) = 0;
  // Every message entry takes a masking flag; GetMsg alone has no maximum length, and the kiosk
  // form adds a title.
  virtual int GetMsg2(int masking, int max_length, const std::string& prompt,
                      std::string* digits) = 0;
  virtual int GetMsg(int masking, const std::string& prompt, std::string* digits) = 0;
  virtual int GetMsgEx(int masking, int max_length, const std::string& prompt,
                       std::string* digits) = 0;
  virtual int GetKioskMsgExNew(const std::string& title, const std::string& prompt, int max_length,
                               std::string* digits) = 0;
  // Takes a transaction type and terminal id but no media type or amount, unlike the card read
  // above.
  virtual int IcCashReaderCardInfo(int tran_type, const std::string& terminal_id,
                                   std::string* block) = 0;
  virtual int StopProcess(int type) = 0;
};

// Overrides the prompted read as well as all eighteen pure exports, so the interface's forwarding
// body is never used here.
class CardelmDevices : public DeviceModule {
 public:
  int IcReaderGetAuthInfoIdx(int reader, std::string* auth_info) override;
  int RfReaderGetAuthInfo(std::string* auth_info) override;
  int IcReaderCardInfoSe(int tran_type, int media_type, const std::string& terminal_id, int amount,
                         std::string* answer) override;
  int IcReaderCardInfoSePrompted(int tran_type, int media_type, const std::string& terminal_id,
                                 int amount, const std::string& card_prompt,
                                 const std::string& fallback_prompt, std::string* answer) override;
  int IcReaderCardEncrypt(const std::string& card_text, std::string* answer) override;
  int IcReaderInitEx(const std::string& media_type) override;
  int RfCreditCardInfoEx(const std::string& terminal_id, const std::string& card_type,
                         const std::string& amount, const std::string& msg1,
                         const std::string& msg2, std::string* answer) override;
  int QrIsCmp(const std::string& qr) override;
  int QrCardInfo(const std::string& qr, const std::string& terminal_id, int amount,
                 std::string* answer) override;
  int GetPin(const std::string& card_number, std::string* pin_block) override;
  int GetKioskPinExNew(const std::string& title, const std::string& prompt,
                       const std::string& card_number, int max_length,
                       std::string* pin_block) override;
  int GetSign(int amount, const std::string& dir, const std::string& file,
              std::string* sign_data) override;
  int GetKioskSign(const std::string& dir, const std::string& file,
                   std::string* sign_data) override;
  int GetMsg2(int masking, int max_length, const std::string& prompt, std::string* digits) override;
  int GetMsg(int masking, const std::string& prompt, std::string* digits) override;
  int GetMsgEx(int masking, int max_length, const std::string& prompt,
               std::string* digits) override;
  int GetKioskMsgExNew(const std::string& title, const std::string& prompt, int max_length,
                       std::string* digits) override;
  int IcCashReaderCardInfo(int tran_type, const std::string& terminal_id,
                           std::string* block) override;
  int StopProcess(int type) override;
};

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_DEVICE_MODULE_H_
