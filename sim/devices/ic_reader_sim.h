#ifndef SIM_DEVICES_IC_READER_SIM_H_
#define SIM_DEVICES_IC_READER_SIM_H_

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/devices/pty_device.h"
#include "sim/devices/test_cards.h"

namespace sim {

// A reader request as the simulated reader reads it.
struct IcRequest {
  std::string code;     // "T2"
  std::string version;  // "0300"
  char tran = '0';
  char media = '0';
  std::vector<std::string> fields;  // after the header's FS, split at FS
  std::string Field(size_t i) const { return i < fields.size() ? fields[i] : std::string(); }
};

// An IC card reader: identity, clock, integrity self-test, mutual authentication and the
// card transaction flows (chip, stripe, chip failure with fallback, smartphone and QR,
// application choice, card PIN, cash cards). Commands are dispatched through a table,
// so a test can replace or add one.
class IcReaderSim {
 public:
  using CommandHandler = std::function<void(const IcRequest&)>;

  IcReaderSim(PtyDevice* device, int index);

  // Which of the simulator's readers this is (1 or 2).
  int index() const { return index_; }

  void OnFrame(const SimFrameIn& frame);
  void SetHandler(const std::string& code, CommandHandler handler);

  // Card events (take the device lock).
  void Insert(const TestCard& card);
  void Swipe(const TestCard& card);
  void Phone(const TestCard& card);  // smartphone payment held to the reader
  void Scan(const std::string& qr);  // barcode / QR shown to the scanner: any text
  // A number the customer keys on the reader's own keypad (card type "04"): the answer
  // carries "KEYIN" and the number where a card's additional data goes, or, with `mark`
  // false, the number without its mark (a faulty reader).
  void KeyIn(const std::string& number, bool mark = true);
  void Remove();

  // Answers to steer.
  void SetNextResult(const std::string& code);  // result code of the next final answer
  // A card already in the slot when a reading starts is refused with "X4" (the reader's
  // rule for a card inserted before the request) instead of being read.
  void SetRefuseEarlyCard(bool on);
  void SetIntegrityOk(bool ok);
  void SetServiceNeeded(bool on);
  void SetIdentity(const std::string& name, const std::string& version,
                   const std::string& module_id, const std::string& serial);
  std::string clock() const;         // the last time set with P1
  std::string last_setting() const;  // "type=value" of the last T5
  // The key the last completed mutual authentication gave the reader, by its check value
  // ("" while it holds none), and how many it has taken.
  std::string held_key_check() const;
  int key_generation() const;

  // An answer frame of this reader.
  static std::string Answer(const std::string& code, char state, char kind,
                            const std::vector<std::string>& fields,
                            const std::string& version = "0300");

 private:
  enum class Wait { kNone, kCardForS2, kCardForS5, kSwipeForFallback, kCashCard };

  void Reply(const std::string& code, char state, char kind, std::vector<std::string> fields,
             int extra_ms = 0, const std::string& tag = "");
  std::string TakeResult(const std::string& normal);
  void AnswerRead(const TestCard& card, char kind);  // S2 answer for a stripe/phone/QR read
  void StartChip();
  void ContinueChip();
  void ChipAnswer(bool fallback_swipe);
  void CashAnswerS7();
  // Idle after a reset with media 'F': the reader reports card events by itself (U1).
  bool InEventMode() const;
  bool ReportEvent(const TestCard* card, char kind, const std::string& result);
  std::string Block88() const;
  std::string EncryptedHex(const std::string& data) const;

  PtyDevice* device_;
  int index_;
  std::map<std::string, CommandHandler> handlers_;

  std::optional<TestCard> card_;
  Wait wait_ = Wait::kNone;
  std::string read_code_ = "S2";  // answer code of the current reading
  char tran_ = '0';
  char media_ = '0';
  std::string terminal_id_;
  std::string amount_ = "000000000";
  bool in_chip_ = false;     // between the chip start and its final answer
  bool event_mode_ = false;  // reset with 'F' and no command since: card events reported
  bool selected_ = false;
  int pin_requests_ = 0;
  bool pin_done_ = false;
  std::string next_result_;
  bool refuse_early_card_ = false;
  bool integrity_ok_ = true;
  bool service_needed_ = false;
  std::string name_ = "KSIM-IC100";
  std::string version_ = "1203";
  std::string module_id_ = "KSIMM00001";
  std::string serial_ = "KSIM2026000001";
  std::string clock_;
  std::string last_setting_;
  std::string auth_l1_, auth_a_, auth_nonce_;  // the mutual authentication under way
  std::string key_;                            // the key the host gave
  int key_generation_ = 0;
};

}  // namespace sim

#endif  // SIM_DEVICES_IC_READER_SIM_H_
