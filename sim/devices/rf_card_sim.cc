/*
 * Models a contactless card reader with prepaid-card SAMs. The test cards' balances and each SAM's
 * stored transaction records live here and change as commands arrive. OnFrame logs each command,
 * then sends stored-record commands to Stored and SAM data commands to SamData, answers the SAM id
 * query at once, and passes everything else to Card. A card command stays pending until a card is
 * present: TapCard answers it then, or Card answers at once when a card is already there. One-shot
 * steering values (refusal, blind queries, end fault, next status, cut) are consumed by the answer
 * they affect. Public setters and getters take the device lock.
 */
#include "sim/devices/rf_card_sim.h"

#include <cstdio>
#include <cstring>

namespace sim {

namespace {

constexpr uint8_t kCardAnswer = 0x90;
constexpr uint8_t kSamIdAnswer = 0x92;
constexpr uint8_t kStoredAnswer = 0x40;
constexpr uint8_t kTmoneyData = 0x8F;
constexpr uint8_t kCashbeeData = 0x8E;
constexpr uint8_t kPayonState = 0x8D;

// Truncates or fills to exactly `width` characters; Pad("AB", 4) gives "AB  ". The fill count
// never goes negative because substr already caps the length.
std::string Pad(const std::string& s, size_t width, char fill = ' ') {
  std::string out = s.substr(0, width);
  out.append(width - out.size(), fill);
  return out;
}

// Ten digits, zero-filled: 50000 becomes "0000050000".
std::string Balance(long b) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%010ld", b);
  return buf;
}

std::string HexOf(const std::string& s) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// Puts kFs between slots and not after the last, so empty slots still keep their places.
std::string Joined(const std::vector<std::string>& slots) {
  std::string out;
  for (size_t i = 0; i < slots.size(); ++i) {
    if (i > 0) out += kFs;
    out += slots[i];
  }
  return out;
}

}  // namespace

// A function-local static, so the list is built once on first use and the pointers FindRfTestCard
// returns stay valid.
const std::vector<RfTestCard>& RfTestCards() {
  static const std::vector<RfTestCard> cards = {
      {"tmoney", 'T', "1010010012345678", 50000, false, "2912", false},
      {"cashbee", 'E', "1040300098765432", 30000, false, "2912", false},
      {"payon", 'T', "1010010087654321", 20000, true, "2912", false},
      {"employee", 'S', "9000000000001234", 0, false, "2912", false},
      {"rf-visa", 'C', "4111111111111111", 0, false, "2912", false},
      {"rf-visa-2cvm", 'v', "4012888888881881", 0, false, "2912", true},
      {"rf-stripe", 'M', "5555555555554444", 0, false, "2912", false},
      {"rf-transit-a", 'A', "", 0, false, "2912", false},
      {"rf-unknown", 'Z', "7777777777777777", 0, false, "2912", false},
  };
  return cards;
}

const RfTestCard* FindRfTestCard(const std::string& id) {
  for (const RfTestCard& c : RfTestCards()) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

// Every test card gets a balance entry, 0 for those that are not prepaid. Only SAM types 'T' and
// 'E' start with an id, and a SAM id query for any other type is refused with status 0x01.
RfCardSim::RfCardSim(PtyDevice* device) : device_(device) {
  sams_['T'].id = "TSAM000000000001";
  sams_['E'].id = "ESAM000000000001";
  for (const RfTestCard& c : RfTestCards()) balances_[c.id] = c.balance;
}

// The command set this model takes from the shared device. 0x60 to 0x64 and kPayonState to
// kTmoneyData have their own handlers; the other codes listed here go to Card.
bool RfCardSim::Handles(uint8_t c) {
  return (c >= 0x20 && c <= 0x29) || c == 0x30 || c == 0x31 || (c >= 0x60 && c <= 0x64) ||
         c == 0x80 || c == 0x81 || (c >= kPayonState && c <= kTmoneyData);
}

// Only outgoing card and stored-record answers are masked. Byte 3 holds the answer command, the
// first six bytes and the last two are kept, and everything between becomes '*'. Frames shorter
// than 8 bytes pass unchanged.
std::string RfCardSim::TraceCopy(char dir, const std::string& bytes) {
  if (dir != '>' || bytes.size() < 8) return bytes;
  const uint8_t c = static_cast<uint8_t>(bytes[3]);
  if (c != kCardAnswer && c != kStoredAnswer) return bytes;
  std::string copy = bytes;
  for (size_t i = 6; i + 2 < copy.size(); ++i) copy[i] = '*';
  return copy;
}

void RfCardSim::Send(uint8_t answer_command, uint8_t status, const std::string& data,
                     int delay_ms) {
  // The status goes in as the payload's first byte, ahead of the data.
  std::string payload(1, static_cast<char>(status));
  payload += data;
  device_->Answer(SimFrame(answer_command, payload), delay_ms);
}

void RfCardSim::OnFrame(const SimFrameIn& frame) {
  const uint8_t c = frame.command();
  char tag[8];
  std::snprintf(tag, sizeof tag, "%02X:", c);
  // Logged before routing, as the hex command, a colon, then the payload: command 0x21 with
  // payload "ab" becomes "21:ab".
  commands_.push_back(tag + frame.payload());
  if (c >= 0x60 && c <= 0x64) return Stored(frame);
  if (c >= kPayonState && c <= kTmoneyData) return SamData(frame);
  if (c == 0x80) {
    const std::string payload = frame.payload();
    // An empty payload asks for the 'T' SAM.
    const char type = payload.empty() ? 'T' : payload[0];
    auto it = sams_.find(type);
    if (it == sams_.end()) {
      Send(kSamIdAnswer, 0x01, "");
    } else {
      Send(kSamIdAnswer, 0, std::string(1, type) + it->second.id);
    }
    return;
  }
  Card(frame);
}

// Only one card command is held: a second one before a card arrives replaces the first, which then
// never gets an answer.
void RfCardSim::Card(const SimFrameIn& frame) {
  pending_ = frame;
  waiting_ = true;
  if (has_card_) AnswerCard();
}

void RfCardSim::AnswerCard() {
  // Without a pending command a tap answers nothing; this also keeps one command from being
  // answered twice.
  if (!waiting_) return;
  waiting_ = false;
  if (refuse_ != 0) {
    const uint8_t r = refuse_;
    refuse_ = 0;
    // The refusal answers with the status itself as the command; status 0x10 carries the single
    // byte 0xF8.
    device_->Answer(SimFrame(r, r == 0x10 ? std::string(1, '\xF8') : std::string()),
                    card_delay_ms_);
    return;
  }
  const uint8_t command = pending_.command();
  if (command == 0x21 && blind_queries_ > 0) {
    --blind_queries_;
    // While blind queries remain, each 0x21 gets an empty 0xBC frame instead of card data.
    device_->Answer(SimFrame(0xBC, ""), card_delay_ms_);
    return;
  }
  // The silent end fault is used up here, before Prepaid runs, so the refund is neither applied
  // nor answered and stays started for a retry.
  if ((command == 0x26 || command == 0x27) && end_fault_ == kEndSilent) {
    end_fault_ = kEndNormal;
    return;
  }
  uint8_t status = next_status_;
  next_status_ = 0;
  std::string data;
  // A forced status refuses a prepaid command before any balance changes; the answer then carries
  // only the card kind.
  if (command >= 0x22 && command <= 0x27 && status == 0) {
    uint8_t refused = 0;
    data = Prepaid(command, pending_.payload(), &refused);
    if (refused != 0) status = refused;
  } else if (command >= 0x22 && command <= 0x27) {
    data = std::string(1, card_.kind);  // refused before the card did anything
  } else {
    data = CardData(command, card_);
  }
  // Truncates the data, not the frame, so the answer still has its status byte and a valid check
  // byte.
  if (cut_ >= 0) {
    data.resize(std::min(data.size(), static_cast<size_t>(cut_)));
    cut_ = -1;
  }
  Send(kCardAnswer, status, data, card_delay_ms_);
}

std::string RfCardSim::CardData(uint8_t command, const RfTestCard& card) const {
  const std::string kind(1, card.kind);
  auto it = balances_.find(card.id);
  // Falls back to the card's own balance when it has no entry.
  const long bal = it == balances_.end() ? card.balance : it->second;
  switch (command) {
    case 0x20:
      if (card.kind == 'T') return kind + card.number + Balance(bal) + std::string(36, '0');
      if (card.kind == 'E') return kind + card.number + Balance(bal) + std::string(42, '0');
      return kind + card.number;
    case 0x21:
      if (card.kind == 'T') return kind + card.number + Balance(bal);
      if (card.kind == 'E') return kind + card.number + Balance(bal) + "0000";
      return kind;
    case 0x28:
      return kind + Pad(card.number, 16);
    case 0x81:
      return kind + kFs + Pad(card.number, 16) + kFs + std::string(16, '1') + kFs +
             std::string(16, '2') + kFs + std::string(19, '3');
    case 0x29:
      return Joined({kind, Pad(card.number, 16), "SIM ETC CARD", "", "20291231"});
    case 0x30:
    case 0x31: {
      // Chip kinds are those listed in "CQvpj". For them, slot 9 holds zeros and slot 10 a fixed
      // tag; other kinds repeat the masked number and carry "STRIPE". Slots not set here stay
      // empty between separators.
      const bool chip = std::string("CQvpj").find(card.kind) != std::string::npos;
      std::vector<std::string> s(17);
      s[0] = kind + "1";
      s[1] = HexOf(card.number + "=" + card.expiry + "1010000000000");
      // The first six digits, six stars, then the rest from digit 12: 4111111111111111 becomes
      // 411111******1111.
      s[2] = card.number.substr(0, 6) + "******" + card.number.substr(12);
      s[3] = "KSIMRFKEY01";
      s[4] = card.expiry + "0";
      s[9] = chip ? "000000000000" : s[2];
      s[10] = chip ? "9F2608" + std::string("1F2E3D4C5B6A7988") : "STRIPE";
      s[11] = "A0000000031010";
      s[12] = "0042";
      s[13] = "0000008000";
      s[14] = std::string(88, '0');
      s[15] = card.two_cvm ? "0002AA12345678" : "0001";
      s[16] = "0";
      return Joined(s);
    }
    default:
      return kind + card.number;
  }
}

namespace {

// `value` written into `s` at frame offset `at` (data offset at - 5).
void Put(std::string* s, size_t at, const std::string& value) {
  s->replace(at - 5, value.size(), value);
}

// A fixed prefix followed by the sequence modulo 1000000 in six digits, so the stamp stays 14
// characters long.
std::string Stamp(int seq) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "20261212%06d", seq % 1000000);
  return buf;
}

}  // namespace

void RfCardSim::Store(char sam, const std::string& record) { sams_[sam].stored.push_back(record); }

// Handles payment (0x22 and 0x23), cancel (0x24), refund start (0x25) and refund end (0x26 and
// 0x27). A refusal is reported through `status` and answered with the card kind alone. tran_seq_
// counts every prepaid call that gets past the kind check, refused ones included.
std::string RfCardSim::Prepaid(uint8_t command, const std::string& p, uint8_t* status) {
  const std::string kind(1, card_.kind);
  if (card_.kind != 'T' && card_.kind != 'E') {
    *status = 0x50;  // not a prepaid card
    return kind;
  }
  long& bal = balances_[card_.id];
  const std::string sam_id = sams_[card_.kind].id;
  ++tran_seq_;
  if (command == 0x22 || command == 0x23 || command == 0x24) {
    // Timeout (2), local time (14), amount (8), SAM type, terminal number ...
    const long amount = p.size() >= 24 ? std::atol(p.substr(16, 8).c_str()) : -1;
    if (amount < 0) {
      *status = 0x53;
      return kind;
    }
    long before = bal;
    auto it = last_pay_.find(card_.id);
    // A cancel must name the exact amount of the card's last payment. It restores that amount and
    // forgets it, so the same cancel a second time gets 0x52.
    if (command == 0x24) {
      if (it == last_pay_.end() || it->second != amount) {
        *status = 0x52;  // nothing of that amount to cancel
        return kind;
      }
      bal += amount;
      last_pay_.erase(it);
    } else if (command == 0x23 && it != last_pay_.end() && it->second == amount) {
      // The retry of the payment the card already made: answered again, not taken twice.
      before = bal + amount;
    } else if (amount > bal) {
      *status = 0x51;  // balance short
      return kind;
    } else {
      // Only a nonzero payment is remembered for retry and cancel; a new payment overwrites the
      // previous one.
      bal -= amount;
      if (amount > 0) last_pay_[card_.id] = amount;
    }
    // Before, amount and after are ten digits each, then the last six digits of the sequence.
    // Paying 1200 from 50000 gives 0000050000, 0000001200, 0000048800.
    const std::string data = kind + card_.number + Balance(before) + Balance(amount) +
                             Balance(bal) + Balance(tran_seq_).substr(4);
    // The reader keeps the transaction for the upload: T-money 142, Cashbee 303 characters.
    std::string record = kind + std::string(card_.kind == 'T' ? 141 : 302, '0');
    const size_t card_at = card_.kind == 'T' ? 7 : 1;
    record.replace(card_at, 16, card_.number);
    record.replace(card_.kind == 'T' ? 23 : 17, 10, Balance(amount));
    record.replace(card_.kind == 'T' ? 33 : 37, 10, Balance(bal));
    Store(card_.kind, record);
    return data;
  }
  if (command == 0x25) {
    // Refund start: the earlier amount at 16 (8).
    const long amount = p.size() >= 24 ? std::atol(p.substr(16, 8).c_str()) : 0;
    // Keeps the card, the amount and the balance before the refund. Refund end checks the first
    // two and reports the third.
    refund_ = {card_.id, amount, bal};
    refund_started_ = true;
    // The answer layouts use frame offsets through Put, so a field at offset 5 lands at the start
    // of the data.
    if (card_.kind == 'E') {
      std::string f(113, '0');
      Put(&f, 5, "E");
      Put(&f, 6, Balance(amount));
      Put(&f, 20, "01");
      Put(&f, 22, Balance(bal));
      Put(&f, 32, "02");
      Put(&f, 34, card_.number);
      Put(&f, 50, Balance(tran_seq_));
      Put(&f, 60, Pad(sam_id, 16));
      Put(&f, 92, Balance(amount));
      return f;
    }
    std::string f(77, '0');
    Put(&f, 5, "T1");
    Put(&f, 7, Balance(bal));
    Put(&f, 17, "01");
    Put(&f, 19, card_.number);
    Put(&f, 35, Balance(tran_seq_));
    Put(&f, 45, Pad(sam_id, 16));
    Put(&f, 69, "0203");
    Put(&f, 81, "T");
    return f;
  }
  // Refund end (0x26 T-money, 0x27 Cashbee): the host's data must name the refund.
  const EndFault fault = end_fault_;
  end_fault_ = kEndNormal;
  // The refund must have been started on the card now present; a refund end on any other card gets
  // 0x54.
  if (!refund_started_ || refund_.card_id != card_.id) {
    *status = 0x54;  // no refund started on this card
    return kind;
  }
  // The host's data must begin with "RFND" and the ten-digit amount, such as "RFND0000003000" for
  // 3000.
  const std::string expected = "RFND" + Balance(refund_.amount);
  if (p.compare(0, expected.size(), expected) != 0) {
    *status = 0x55;  // the host's data does not match the refund
    return kind;
  }
  // The started refund is cleared before the fault is applied, so a failed end cannot be sent
  // again without a new refund start.
  refund_started_ = false;
  if (fault != kEndFailNotApplied) {
    bal += refund_.amount;
    ++refunds_applied_;
    std::string record = kind + std::string(card_.kind == 'T' ? 141 : 302, '0');
    record.replace(card_.kind == 'T' ? 7 : 1, 16, card_.number);
    Store(card_.kind, record);
  }
  // With kEndFailApplied-style faults the balance was already credited above, yet the answer still
  // reports 0x41 with no data. With kEndFailNotApplied nothing changed.
  if (fault != kEndNormal) {
    *status = 0x41;  // the card went away during the write
    return "";
  }
  if (card_.kind == 'E') {
    std::string f(192, '0');
    Put(&f, 5, "01");
    Put(&f, 7, Balance(refund_.before));
    Put(&f, 17, "02");
    Put(&f, 19, card_.number);
    Put(&f, 35, Balance(tran_seq_));
    Put(&f, 45, Pad(sam_id, 16));
    Put(&f, 77, Balance(refund_.amount));
    Put(&f, 151, Balance(bal));
    Put(&f, 179, Stamp(tran_seq_));
    return f;
  }
  std::string f(162, '0');
  Put(&f, 5, Balance(refund_.amount));
  Put(&f, 15, "01");
  Put(&f, 17, Balance(refund_.before));
  Put(&f, 27, "02");
  Put(&f, 29, card_.number);
  Put(&f, 45, Balance(tran_seq_));
  Put(&f, 55, Pad(sam_id, 16));
  Put(&f, 113, Balance(bal));
  Put(&f, 149, "9000");
  Put(&f, 153, Stamp(tran_seq_));
  return f;
}

bool RfCardSim::Load(const std::string& card_id, long amount) {
  const RfTestCard* c = FindRfTestCard(card_id);
  // Only prepaid test cards ('T' or 'E') can be loaded.
  if (c == nullptr || (c->kind != 'T' && c->kind != 'E')) return false;
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  long& bal = balances_[card_id];
  // A negative amount unloads; one that would take the balance below zero is refused and changes
  // nothing.
  if (bal + amount < 0) return false;
  bal += amount;
  // Keeps the tapped card's copy in step with the new balance.
  if (has_card_ && card_.id == card_id) card_.balance = bal;
  return true;
}

void RfCardSim::SetEndFault(EndFault fault) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  end_fault_ = fault;
}

void RfCardSim::BlindQueries(int count) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  blind_queries_ = count;
}

void RfCardSim::SetCardDelay(int ms) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  card_delay_ms_ = ms;
}

int RfCardSim::refunds_applied() const {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  return refunds_applied_;
}

void RfCardSim::Stored(const SimFrameIn& frame) {
  const std::string p = frame.payload();
  // An empty payload selects the 'T' SAM. Indexing the map creates an empty SAM for a type not
  // seen before.
  const char type = p.empty() ? 'T' : p[0];
  SimSam& sam = sams_[type];
  switch (frame.command()) {
    case 0x60: {
      int32_t n = static_cast<int32_t>(sam.stored.size());
      std::string four(4, '\0');
      // The count goes out as four raw bytes in host byte order, not as digits.
      std::memcpy(four.data(), &n, 4);
      return Send(kStoredAnswer, 0, four);
    }
    case 0x61:
      if (sam.stored.empty()) return Send(kStoredAnswer, 0x11, "");
      return Send(kStoredAnswer, 0, sam.stored.back());
    case 0x62:
    case 0x63: {
      const size_t digits = frame.command() == 0x62 ? 4 : 2;
      // The index follows the type character: four digits for 0x62, two for 0x63. A payload too
      // short for them gives -1 and status 0x12.
      const int index = p.size() > digits ? std::atoi(p.substr(1, digits).c_str()) : -1;
      if (index < 1 || static_cast<size_t>(index) > sam.stored.size()) {
        return Send(kStoredAnswer, 0x12, "");
      }
      // By index: oldest first; by order: newest first.
      const size_t at = frame.command() == 0x62 ? static_cast<size_t>(index - 1)
                                                : sam.stored.size() - static_cast<size_t>(index);
      return Send(kStoredAnswer, 0, sam.stored[at]);
    }
    case 0x64:
      sam.stored.clear();
      return Send(kStoredAnswer, 0, "");
    default:
      return;
  }
}

void RfCardSim::SamData(const SimFrameIn& frame) {
  const std::string p = frame.payload();
  switch (frame.command()) {
    case kTmoneyData: {
      SimSam& sam = sams_['T'];
      sam.payloads.push_back(p);
      sam.data_loads++;
      // The 'T' SAM gets a fixed answer for any payload, and each load is counted.
      return Send(0x9F, 0, "SAMRESP001SAMRESP002SAMRESPONSE000000003");
    }
    case kCashbeeData: {
      SimSam& sam = sams_['E'];
      sam.payloads.push_back(p);
      // 'E', "01", blocks (10), block (10), ...
      const int blocks = p.size() >= 13 ? std::atoi(p.substr(3, 10).c_str()) : 0;
      const int block = p.size() >= 23 ? std::atoi(p.substr(13, 10).c_str()) : 0;
      sam.blocks_seen++;
      // The load is done when the current block reaches the total and the total is above zero:
      // block 3 of 3 is done, block 2 of 3 is not. Completion then restarts the block count.
      const bool done = block >= blocks && blocks > 0;
      if (done) {
        sam.data_loads++;
        sam.blocks_seen = 0;
      }
      char progress = done ? '2' : '1';
      // A nonzero steered progress replaces the computed '1' or '2' on every block.
      if (cashbee_progress_ != 0) progress = cashbee_progress_;
      return Send(0x9E, 0, std::string("0") + progress);
    }
    case kPayonState: {
      // The reader answers for the Payon type it holds, whatever it was asked.
      const char type = payon_type_;
      // A '2' in the second position stores B (8 characters) and C (16 characters, or empty when
      // the payload ends at 10). Anything else reports the stored values padded.
      if (p.size() >= 2 && p[1] == '2') {
        payon_b_ = Pad(p.substr(2, 8), 8);
        payon_c_ = p.size() > 10 ? Pad(p.substr(10, 16), 16) : std::string();
        return Send(0x9D, 0, std::string(1, type));
      }
      return Send(0x9D, 0, std::string(1, type) + Pad(payon_b_, 8) + Pad(payon_c_, 16));
    }
    default:
      return;
  }
}

bool RfCardSim::Tap(const std::string& card_id) {
  const RfTestCard* c = FindRfTestCard(card_id);
  if (c == nullptr) return false;
  TapCard(*c);
  return true;
}

// Answers a pending card command at once. The card stays present for later commands until Remove.
void RfCardSim::TapCard(const RfTestCard& card) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  card_ = card;
  has_card_ = true;
  AnswerCard();
}

void RfCardSim::Remove() {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  // A pending command stays pending; only CancelWait drops it.
  has_card_ = false;
}

void RfCardSim::CancelWait() {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  waiting_ = false;
}

void RfCardSim::SetNextStatus(uint8_t status) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  next_status_ = status;
}

void RfCardSim::RefuseNext(uint8_t command) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  refuse_ = command;
}

void RfCardSim::CutNext(int bytes) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  cut_ = bytes;
}

void RfCardSim::SetSamId(char type, const std::string& id) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  sams_[type].id = id;
}

void RfCardSim::SetCashbeeProgress(char progress) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  cashbee_progress_ = progress;
}

void RfCardSim::SetPayon(const std::string& field_b, const std::string& field_c) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  payon_b_ = field_b;
  payon_c_ = field_c;
}

void RfCardSim::SetPayonType(char type) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  payon_type_ = type;
}

std::string RfCardSim::payon_b() const {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  return payon_b_;
}

std::string RfCardSim::payon_c() const {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  return payon_c_;
}

// Returns a copy; an unknown type gives a default SimSam without creating one.
SimSam RfCardSim::sam(char type) const {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  auto it = sams_.find(type);
  return it == sams_.end() ? SimSam() : it->second;
}

void RfCardSim::AddStoredTran(char type, const std::string& record) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  sams_[type].stored.push_back(record);
}

long RfCardSim::balance(const std::string& card_id) const {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  auto it = balances_.find(card_id);
  // -1 marks an unknown card id, since a real balance never goes below 0.
  return it == balances_.end() ? -1 : it->second;
}

std::vector<std::string> RfCardSim::commands() const {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  return commands_;
}

}  // namespace sim
