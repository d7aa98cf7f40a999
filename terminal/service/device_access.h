#ifndef TERMINAL_SERVICE_DEVICE_ACCESS_H_
#define TERMINAL_SERVICE_DEVICE_ACCESS_H_

// The handlers' only way to the devices: every security module call that touches a reader,
// the sign pad or the screen prompts goes through DeviceAccess, which logs it ("Call X" /
// "Result X"), tells the operator when a device does not open, and rearranges the device
// keys of the shared configuration for the length of a call (the RF port swap, readers that
// did not pass their integrity check). The reading prompts are no configuration: they go to
// the module with the call and never into the shared file.
//
// Those rearrangements are recorded in a small file of the program home before the
// configuration is touched (SavedDeviceKeys), so a terminal program that dies in the middle
// of a call puts the keys back at its next start instead of leaving every later call on the
// wrong port.

#include <atomic>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "terminal/service/operator_ui.h"

namespace ordovan {

class ActivityLog;
class ModuleAccess;

// The security module's device exports, as DeviceAccess calls them. CardelmDevices goes
// through include/cardelm.h; tests may put their own in. Outputs are filled only on
// success (and wiped by the caller when done).
class DeviceModule {
 public:
  virtual ~DeviceModule() = default;
  virtual int IcReaderGetAuthInfoIdx(int reader, std::string* auth_info) = 0;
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
  virtual int GetPin(const std::string& card_number, std::string* pin_block) = 0;
  virtual int GetKioskPinExNew(const std::string& title, const std::string& prompt,
                               const std::string& card_number, int max_length,
                               std::string* pin_block) = 0;
  virtual int GetSign(int amount, const std::string& dir, const std::string& file,
                      std::string* sign_data) = 0;
  virtual int GetKioskSign(const std::string& dir, const std::string& file,
                           std::string* sign_data) = 0;
  virtual int GetMsg2(int masking, int max_length, const std::string& prompt,
                      std::string* digits) = 0;
  virtual int GetMsg(int masking, const std::string& prompt, std::string* digits) = 0;
  virtual int GetMsgEx(int masking, int max_length, const std::string& prompt,
                       std::string* digits) = 0;
  virtual int GetKioskMsgExNew(const std::string& title, const std::string& prompt, int max_length,
                               std::string* digits) = 0;
  virtual int IcCashReaderCardInfo(int tran_type, const std::string& terminal_id,
                                   std::string* block) = 0;
  virtual int StopProcess(int type) = 0;
};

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

// A configuration key the terminal program may rewrite for the length of a call.
struct DeviceKey {
  const char* section;
  const char* key;
};

// The original values of rewritten device keys, kept in a file of the program home until
// they are back in the configuration. Written through the atomic profile writer, so the
// record is whole on disk before the configuration is changed.
class SavedDeviceKeys {
 public:
  SavedDeviceKeys(ModuleAccess& config, std::string record_path, ActivityLog* log);

  // Records the present values of the keys, then writes the new ones. False (and nothing
  // changed) when the record cannot be written: a rewrite that could not be undone after a
  // crash is not started. A key already recorded keeps its first original.
  bool Override(std::span<const std::pair<DeviceKey, std::string>> values);
  // Writes the recorded originals back and forgets them.
  void Restore(std::span<const DeviceKey> keys);
  // At the start of the program: puts back whatever a previous run left rewritten and logs
  // "Device keys restored after an interrupted call" with the count. Returns the count.
  int RecoverAtStart();

  const std::string& record_path() const { return path_; }

 private:
  ModuleAccess& config_;
  std::string path_;
  ActivityLog* log_;
  std::mutex mu_;
};

// Results of the configuration checks and the port swap.
inline constexpr int kDeviceKeyEmpty = -1;
inline constexpr int kDeviceKeyNotDigits = -2;
inline constexpr int kDeviceKeyZero = -3;
inline constexpr int kSwapActive = -4;
inline constexpr int kSwapNotActive = -5;
inline constexpr int kSwapNotRecorded = -6;  // the record of the saved keys could not be written
// Device open failures as the module reports them.
inline constexpr int kIcReaderOpenError = -102;
inline constexpr int kRfReaderOpenError = -82;
inline constexpr int kSignPadOpenError = -82;
inline constexpr int kNoCvmNever = 999999999;

// Sources of the number race.
enum class NumberSource { kNone = 0, kReader = 1, kSignPad = 2, kKeypad = 3 };

// Integrity pass flags of the readers, set by the integrity checks.
struct IntegrityFlags {
  std::atomic<int> reader1{0};
  std::atomic<int> reader2{0};
  std::atomic<int> rf{0};
};

// ---- Reader maintenance and customer input on request (I, R, P) ----

// What a status query tells: three one-character status flags (the first blank when the
// hardware is sound), the reader's name (its identification number), version and module ID
// (its serial number), each at most 16 characters.
struct ReaderStatus {
  std::string hw, status1, status2;
  std::string name, version, module_id;
};

// The module's reader maintenance exports as the maintenance requests call them. The RF
// reader's calls run inside DeviceAccess's port swap; the module knows nothing of it.
class ReaderModule {
 public:
  virtual ~ReaderModule() = default;
  virtual int IcStatus(int reader, ReaderStatus* status) = 0;  // >= 1: filled
  virtual int RfStatus(ReaderStatus* status) = 0;              // > 0: filled
  virtual int IcIntegrity(int reader) = 0;                     // > 0 pass, -152 fail
  virtual int RfIntegrity() = 0;                               // > 0 pass, -152 fail
  virtual int IcSetTime(int reader) = 0;                       // > 0 success
  virtual int RfSetTime() = 0;                                 // > 0 success
  virtual int RfInit() = 0;                                    // > 0 success
  virtual int SettingDevice(const std::string& type, const std::string& value) = 0;  // 1
  // The reader's 12-character answer to the exhaust time (> 0 with it in `out`).
  virtual int CardExhaustSetTime(int tran_type, int media_type, int msec, const std::string& value,
                                 const std::string& extra, std::string* out) = 0;
  // A card read on reader 2 alone: the card answer record.
  virtual int SecondReaderCard(const std::string& terminal_id, int amount, std::string* answer) = 0;
};

class CardelmReaderModule : public ReaderModule {
 public:
  int IcStatus(int reader, ReaderStatus* status) override;
  int RfStatus(ReaderStatus* status) override;
  int IcIntegrity(int reader) override;
  int RfIntegrity() override;
  int IcSetTime(int reader) override;
  int RfSetTime() override;
  int RfInit() override;
  int SettingDevice(const std::string& type, const std::string& value) override;
  int CardExhaustSetTime(int tran_type, int media_type, int msec, const std::string& value,
                         const std::string& extra, std::string* out) override;
  int SecondReaderCard(const std::string& terminal_id, int amount, std::string* answer) override;
};

// An RF call skipped because the RF reader's port could not be swapped in.
inline constexpr int kRfPortsNotSwapped = -999;

// The module's, shared by every DeviceAccess that was not given another.
ReaderModule& DefaultReaderModule();

class DeviceAccess {
 public:
  // `waits` are the entry windows' waits the stop-process command also clears.
  DeviceAccess(ModuleAccess& config, DeviceModule& devices, ActivityLog* log, OperatorUi* ui,
               EntryWaits& waits, std::string record_path);

  IntegrityFlags& integrity() { return integrity_; }
  SavedDeviceKeys& saved_keys() { return saved_; }
  // What a reader told about itself (1, 2; 3 the RF reader): kept for its authentication
  // information. Empty parts mean unknown.
  void SetReaderIdentity(int reader, std::string id, std::string version);
  // The barcode window's device (BARCODE_PORT as a path); without it the window runs on
  // the keypad alone.
  void SetAppCardRequest(std::function<AppCardRequest()> make) { app_card_ = std::move(make); }
  EntryWaits& entry_waits() { return waits_; }

  // 1 when the reader's port and baud keys are set, all digits and not "0…"; else -1, -2, -3.
  int ReaderConfigured(int reader);

  // The four port fields of a request into the configuration, with their log line.
  void WritePortFields(const std::string& sign_port, const std::string& sign_baud,
                       const std::string& reader_port, const std::string& reader_baud);

  // 32 characters of authentication information: from the kept identity when known, else
  // asked from the reader. >= 0 success; -102 (IC) or -82 (RF) the reader did not open.
  int ReaderAuthInfo(int reader, std::string* out);
  int RfAuthInfo(std::string* out);

  // Card reads (the card answer record). Reader 2 is hidden unless it passed its integrity
  // check; the passed-readers form hides reader 1 by its own flag too (-1 when neither
  // passed); the prompts form shows "카드를 리딩해 주세요" while it reads.
  int CardRead(int tran_type, int media_type, const std::string& terminal_id, int amount,
               std::string* answer);
  int CardReadPassedReaders(const std::string& terminal_id, int amount, std::string* answer);
  int CardReadWithPrompts(const std::string& terminal_id, int amount, std::string* answer);
  // The contactless credit card, through the RF reader (reader 0) or an IC reader's port
  // (1, 2) swapped in for the sign pad's.
  int RfCreditCard(int reader, const std::string& terminal_id, int amount, std::string* answer);
  int QrIsCmp(const std::string& qr);
  int QrCardInfo(const std::string& qr, const std::string& terminal_id, int amount,
                 std::string* answer);
  int CardEncrypt(const std::string& card_text, std::string* answer);
  // The barcode window (BARCODE_PORT): the scanned or typed text.
  EntryResult AskBarcode();
  int ReaderInitEx(const std::string& media_type);
  // PIN block for the card number; >= 1 success.
  int Pin(bool kiosk, const std::string& card_number, std::string* pin_block);

  // The cash IC card block (option flag: the request's character 60 is "Y"); > 0 success.
  int CashCardRead(bool option, const std::string& terminal_id, std::string* block);
  // A PIN-like entry of digits (screen or pad); >= 1 success.
  int PinLikeEntry(bool kiosk, std::string* digits);
  // A number the customer types (prompt cut to 16 characters, a default when empty); its
  // length, or the module's code.
  int CustomerNumber(bool kiosk, const std::string& prompt, int max_length, std::string* digits);
  // Identity or card number entry. Type 1 (cash receipt): 1 with the number (cut to 13 unless
  // it is the "15880000" service); type 2 (point card): 2 when the keyboard entry reached 17
  // characters on a non-digit other than "=", else 1. <= 0: nothing entered, `*number` empty.
  int IdentityNumber(int type, bool kiosk, const std::string& title, const std::string& prompt,
                     std::string* number);

  // Signature reuse mark of the credit request: 'M' sets it, 'C' keeps it, else cleared.
  void SetSignReuseMark(char mark);
  bool sign_reuse() const { return sign_reuse_.load() != 0; }
  // The signature decision and capture: 0 and empty data when none is needed (or the pad
  // failed and the operator chose to go on), the sign data length, or the module's code.
  // `*captured` tells a new signature from the stored one.
  int Signature(bool kiosk, int amount, std::string* sign_data, bool* captured);

  // The RF port swap: the port and baud keys of `section` go into SIGN_PORT/SIGN_BAUDRATE.
  int SwapPorts(const char* section, const char* port_key, const char* baud_key);
  int RestorePorts();

  // The cash receipt number race between reader, sign pad and keypad. 1 with the number
  // and its source, 0 after the time limit or when nothing was entered.
  struct RaceSettings {
    std::string sign_port, reader_port;
    bool combined = false;  // INTEGRAL_TYPE "Y"
    bool kiosk = false;
    int limit_polls = 600;  // 100 ms each
    int stagger_ms = 200;
  };
  int GetAllTypeNumber(const std::string& terminal_id, const RaceSettings& settings, int amount,
                       std::string* number, NumberSource* source);

  // ---- Reader maintenance and customer input on request (I, R, P) ----
  void SetReaderModule(ReaderModule* module) { readers_ = module; }
  // The identity kept for a reader (1, 2, 3 the RF reader); false when unknown.
  bool ReaderIdentityOf(int reader, std::string* id, std::string* version);
  // Runs `call` with the RF reader's port in the sign pad's keys: call's result, or
  // kRfPortsNotSwapped without running it when the swap was refused (the reason logged).
  int WithRfPorts(const std::function<int()>& call);
  // Status of reader 1, 2 or 3 (RF, through the port swap). The reader's kept identity is
  // cleared before asking and set from a successful answer.
  int ReaderStatusQuery(int reader, ReaderStatus* status);
  // Integrity self-test of reader 1, 2 or 3 (RF, through the port swap); > 0 passed.
  int ReaderIntegrityCheck(int reader);
  // The reader's clock (1, 2, or 3 through the port swap).
  int ReaderSetTime(int reader);
  int RfReaderInit();
  int ReaderSettingDevice(const std::string& type, const std::string& value);
  int CardExhaustSetTime(int tran_type, int media_type, int msec, const std::string& value,
                         const std::string& extra, std::string* out);
  // A card read on reader 2 with DISP_TRAN and IC_MSG_CARD set for the read ("" leaves the
  // prompt as it is) and put back afterwards.
  int SecondReaderCard(bool display, const std::string& prompt, const std::string& terminal_id,
                       std::string* answer);
  // A signature into the named file: the screen (kiosk) or the pad showing the amount. The
  // sign data length (> 0), or the module's code; 0 when nothing was signed.
  int CaptureSignature(bool kiosk, int amount, const std::string& dir, const std::string& file,
                       std::string* sign_data);

 private:
  void Log(std::string_view text, int number);
  int CheckDeviceKeys(const char* section, const char* port_key, const char* baud_key);
  // Blanks the keys of readers that are configured but did not pass; returns the keys to
  // put back (empty when nothing was hidden). False when hiding could not be recorded.
  bool HideReaders(bool reader1, bool reader2, std::vector<DeviceKey>* hidden);
  // The card read with reader 2 hidden unless it passed; with `prompt`, shown in place of
  // both card prompts for this reading.
  int HiddenReadersCardRead(int tran_type, int media_type, const std::string& terminal_id,
                            int amount, const std::string* prompt, std::string* answer);
  void OpenError(int rc, bool rf);

  ModuleAccess& config_;
  DeviceModule& devices_;
  ActivityLog* log_;
  OperatorUi* ui_;
  SavedDeviceKeys saved_;
  IntegrityFlags integrity_;
  EntryWaits& waits_;
  std::function<AppCardRequest()> app_card_;
  std::atomic<int> sign_reuse_{0};
  std::mutex swap_mu_;
  bool swap_active_ = false;
  std::mutex identity_mu_;
  std::string identity_id_[4], identity_version_[4];
  // Reader maintenance on request.
  ReaderModule* readers_ = &DefaultReaderModule();
};

// The card text of a 21-character barcode: its first 16 characters, "=", "8911", four
// spaces, eight spaces, its last 5 characters (38 in all). False when it is not 21
// characters.
bool BarcodeToCardText(std::string_view barcode, std::string* card_text);

// Authentication information from a reader's identity: identity (at most 12) and version
// (at most 4), then "KALORNDPOS1" and "122C", each half led by "#" to 16 characters.
std::string AuthInfoFromIdentity(std::string_view id, std::string_view version);

// A typed cash receipt number: longer than 13 and not beginning "15880000" is cut to 13.
std::string CutReceiptNumber(std::string number);

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_DEVICE_ACCESS_H_
