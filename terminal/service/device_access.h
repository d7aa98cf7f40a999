#ifndef TERMINAL_SERVICE_DEVICE_ACCESS_H_
#define TERMINAL_SERVICE_DEVICE_ACCESS_H_

// The handlers' only way to the devices: every security module call that touches a reader,
// the sign pad or the screen prompts goes through DeviceAccess, which logs it ("Call X" /
// "Result X"), tells the operator when a device does not open, and rearranges the device
// keys of the shared configuration for the length of a call (the RF port swap, readers that
// did not pass their integrity check), always through the saved device keys. The reading
// prompts are no configuration: they go to the module with the call and never into the
// shared file.
//
// Its parts live one concept to a file: the readers' maintenance and authentication
// information here, the card sources in card_sources.cc, the customer's entries (PIN,
// numbers, signature, the number race) in customer_entry.cc; the readers' own state and the
// swap in terminal/service/readers/.

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/service/device_module.h"
#include "terminal/service/operator_ui.h"
#include "terminal/service/readers/port_swap.h"
#include "terminal/service/readers/reader_kind.h"
#include "terminal/service/readers/reader_operations.h"
#include "terminal/service/readers/reader_store.h"
#include "terminal/service/readers/saved_device_keys.h"

namespace ordovan {

class ActivityLog;
class ModuleAccess;

// Device open failures as the module reports them.
inline constexpr int kIcReaderOpenError = -102;
inline constexpr int kRfReaderOpenError = -82;
inline constexpr int kSignPadOpenError = -82;
inline constexpr int kNoCvmNever = 999999999;

// Sources of the number race.
enum class NumberSource { kNone = 0, kReader = 1, kSignPad = 2, kKeypad = 3 };

class DeviceAccess {
 public:
  // `waits` are the entry windows' waits the stop-process command also clears.
  DeviceAccess(ModuleAccess& config, DeviceModule& devices, ActivityLog* log, OperatorUi* ui,
               EntryWaits& waits, std::string record_path);

  // The program's one reader state: what the start-up checks, the I/R requests and the
  // sales learn about the readers.
  ReaderStore& reader_store() { return store_; }
  SavedDeviceKeys& saved_keys() { return saved_; }
  // The one RF port swap of the program.
  PortSwap& port_swap() { return swap_; }
  // The readers' maintenance calls (the module's unless a test put others in).
  Readers& readers() { return *readers_; }
  void SetReaders(Readers* readers) { readers_ = readers != nullptr ? readers : &own_readers_; }

  // The barcode window's device (BARCODE_PORT as a path); without it the window runs on
  // the keypad alone.
  void SetAppCardRequest(std::function<AppCardRequest()> make) { app_card_ = std::move(make); }
  EntryWaits& entry_waits() { return waits_; }

  // 1 when the reader's port and baud keys are set, all digits and not "0…"; else -1, -2, -3.
  int ReaderConfigured(int reader);

  // The four port fields of a request into the configuration, with their log line.
  void WritePortFields(const std::string& sign_port, const std::string& sign_baud,
                       const std::string& reader_port, const std::string& reader_baud);

  // ---- Authentication information (the readers' store first) ----
  // 32 characters: from the kept identity when known, else asked from the reader (1, 2;
  // 3 the RF reader through the port swap). >= 0 success; -102 (IC) or -82 (RF) the reader
  // did not open.
  int ReaderAuthInfo(int reader, std::string* out);
  int RfAuthInfo(std::string* out);

  // ---- Card sources (card_sources.cc) ----
  // Card reads (the card answer record). Reader 2 is hidden unless it passed its integrity
  // check; the passed-readers form hides reader 1 by its own flag too (-1 when neither
  // passed); the prompts form shows "카드를 리딩해 주세요" while it reads.
  int CardRead(int tran_type, int media_type, const std::string& terminal_id, int amount,
               std::string* answer);
  int CardReadPassedReaders(const std::string& terminal_id, int amount, std::string* answer);
  int CardReadWithPrompts(const std::string& terminal_id, int amount, std::string* answer);
  // The contactless credit card, through the RF reader or an IC reader's port swapped in
  // for the sign pad's (an RF card held to that reader).
  int RfCreditCard(ReaderKind through, const std::string& terminal_id, int amount,
                   std::string* answer);
  int QrIsCmp(const std::string& qr);
  int QrCardInfo(const std::string& qr, const std::string& terminal_id, int amount,
                 std::string* answer);
  int CardEncrypt(const std::string& card_text, std::string* answer);
  // The barcode window (BARCODE_PORT): the scanned or typed text.
  EntryResult AskBarcode();
  int ReaderInitEx(const std::string& media_type);
  // The cash IC card block (option flag: the request's character 60 is "Y"); > 0 success.
  int CashCardRead(bool option, const std::string& terminal_id, std::string* block);
  // A card read on reader 2 with DISP_TRAN and IC_MSG_CARD set for the read ("" leaves the
  // prompt as it is) and put back afterwards.
  int SecondReaderCard(bool display, const std::string& prompt, const std::string& terminal_id,
                       std::string* answer);

  // ---- Customer entry (customer_entry.cc) ----
  // PIN block for the card number; >= 1 success.
  int Pin(bool kiosk, const std::string& card_number, std::string* pin_block);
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
  // A signature into the named file: the screen (kiosk) or the pad showing the amount. The
  // sign data length (> 0), or the module's code; 0 when nothing was signed.
  int CaptureSignature(bool kiosk, int amount, const std::string& dir, const std::string& file,
                       std::string* sign_data);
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

  // ---- Reader maintenance on request (I, R) ----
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

 private:
  void Log(std::string_view text, int number);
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
  PortSwap swap_;
  ReaderStore store_;
  CardelmReaders own_readers_;
  Readers* readers_;
  EntryWaits& waits_;
  std::function<AppCardRequest()> app_card_;
  std::atomic<int> sign_reuse_{0};
};

// The card text of a 21-character barcode: its first 16 characters, "=", "8911", four
// spaces, eight spaces, its last 5 characters (38 in all). False when it is not 21
// characters.
bool BarcodeToCardText(std::string_view barcode, std::string* card_text);

// A typed cash receipt number: longer than 13 and not beginning "15880000" is cut to 13.
std::string CutReceiptNumber(std::string number);

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_DEVICE_ACCESS_H_
