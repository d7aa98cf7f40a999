#ifndef SIM_DEVICES_RF_CARD_SIM_H_
#define SIM_DEVICES_RF_CARD_SIM_H_

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/devices/pty_device.h"

namespace sim {

// A card the contactless reader can be shown. Numbers are made up for the simulator.
struct RfTestCard {
  std::string id;
  char kind = 'T';     // 'T' T-money, 'E' Cashbee, 'C'/'Q'/'v' contactless chip credit,
                       // 'M' contactless stripe credit, 'S' employee, others: kinds without data
  std::string number;  // card number (16 digits)
  long balance = 0;    // prepaid cards
  bool payon = false;  // a Payon-capable card
  std::string expiry = "2912";
  bool two_cvm = false;  // chip card whose extended block starts with "0002"
};
const std::vector<RfTestCard>& RfTestCards();
const RfTestCard* FindRfTestCard(const std::string& id);

// The secure access module inside the reader, one per SAM type.
struct SimSam {
  std::string id;                     // 16 characters
  int data_loads = 0;                 // operating-data downloads completed
  int blocks_seen = 0;                // Cashbee blocks of the download in progress
  std::vector<std::string> payloads;  // what the SAM was given, in order
  std::vector<std::string> stored;    // stored transactions (newest last)
};

// The contactless card reader of the sign-pad device: the card window's commands (0x20 ..
// 0x31, 0x80, 0x81), the stored-transaction commands (0x60 .. 0x64) and the SAM commands
// (0x8D .. 0x8F). A window command waits for a card: when none is held to the reader, the
// answer goes out as soon as one is. Steering calls take the device lock.
class RfCardSim {
 public:
  explicit RfCardSim(PtyDevice* device);
  // Whether a command byte is the contactless reader's.
  static bool Handles(uint8_t command);
  void OnFrame(const SimFrameIn& frame);

  // The customer holds a card to the reader (answering a waiting command at once), or
  // takes it away.
  bool Tap(const std::string& card_id);
  void TapCard(const RfTestCard& card);
  void Remove();
  // The reader gives up a command still waiting for a card (its own time-out, or the pad's
  // presence reset, which the module sends when it ends a wait).
  void CancelWait();
  // The status byte of the next card answer (0 = success).
  void SetNextStatus(uint8_t status);
  // The next card answer is replaced by this status frame: 0x15 (NAK), 0xBC (give up), or
  // 0x10 (the device-fault frame 0x10 0xF8).
  void RefuseNext(uint8_t command);
  // The next card answer is sent with its data cut to `bytes` (a card lost mid-exchange).
  void CutNext(int bytes);
  void SetSamId(char sam, const std::string& id);
  // What the Cashbee SAM answers to every data block from now on: '1' (more, please), '2'
  // (complete), anything else; 0 puts back the SAM's own judgement.
  void SetCashbeeProgress(char progress);
  // The Payon identity the reader holds (empty field C: none).
  void SetPayon(const std::string& field_b, const std::string& field_c);
  std::string payon_b() const;
  // The Payon type the reader holds ('Y', what the terminal's registration asks for, unless
  // set otherwise).
  void SetPayonType(char type);
  std::string payon_c() const;
  SimSam sam(char type) const;
  void AddStoredTran(char sam, const std::string& record);
  long balance(const std::string& card_id) const;
  // Prepaid cards: value loaded onto a card (negative takes it off); false for a card that
  // is not a prepaid card.
  bool Load(const std::string& card_id, long amount);
  // How the next refund end step (0x26 / 0x27) goes wrong: the card is taken away while it
  // answers, after the refund was written to it (`applied`) or before; the answer carries
  // status 0x41. kEndNormal puts back the normal end.
  // kEndSilent: the card never answers the end step (nothing written).
  enum EndFault { kEndNormal, kEndFailApplied, kEndFailNotApplied, kEndSilent };
  void SetEndFault(EndFault fault);
  // The next `count` card queries (0x21) are refused with 0xBC (the card out of reach).
  void BlindQueries(int count);
  // How long a card takes to answer a window command (20 ms unless set; 0 for benches).
  void SetCardDelay(int ms);
  // Refunds written onto cards so far (one per end step that credited a card).
  int refunds_applied() const;
  std::vector<std::string> commands() const;  // payloads of every RF command, "XX:payload"

  // A trace copy with the card data of answers starred.
  static std::string TraceCopy(char dir, const std::string& bytes);

 private:
  void Card(const SimFrameIn& frame);
  void AnswerCard();
  std::string CardData(uint8_t command, const RfTestCard& card) const;
  // The prepaid commands (0x22 .. 0x27): the answer data, the balance changed as the card
  // would; `status` set for a refusal.
  std::string Prepaid(uint8_t command, const std::string& payload, uint8_t* status);
  void Store(char sam, const std::string& record);
  void Stored(const SimFrameIn& frame);
  void SamData(const SimFrameIn& frame);
  void Send(uint8_t answer_command, uint8_t status, const std::string& data, int delay_ms = 0);

  PtyDevice* device_;
  bool has_card_ = false;
  RfTestCard card_;
  bool waiting_ = false;
  SimFrameIn pending_;
  uint8_t next_status_ = 0;
  uint8_t refuse_ = 0;
  int cut_ = -1;
  std::map<char, SimSam> sams_;
  std::map<std::string, long> balances_;
  char cashbee_progress_ = 0;
  std::string payon_b_ = "PAYONB01";
  char payon_type_ = 'Y';
  std::string payon_c_;
  std::vector<std::string> commands_;
  // The payment the card made last (card id -> amount), which a retry answers again and an
  // immediate cancel takes back.
  std::map<std::string, long> last_pay_;
  struct PendingRefund {
    std::string card_id;
    long amount = 0;
    long before = 0;
  };
  PendingRefund refund_;
  bool refund_started_ = false;
  EndFault end_fault_ = kEndNormal;
  int blind_queries_ = 0;
  int refunds_applied_ = 0;
  int tran_seq_ = 0;
  int card_delay_ms_ = 20;
};

}  // namespace sim

#endif  // SIM_DEVICES_RF_CARD_SIM_H_
