#include "sim/devices/ic_reader_sim.h"

#include <cstdio>

#include "sim/auth/mutual_auth.h"

namespace sim {
namespace {

std::string Pad(const std::string& s, size_t n) {
  std::string r = s.substr(0, n);
  r.resize(n, ' ');
  return r;
}

constexpr char kKeyId[] = "KSIMKEY0000000000001";

}  // namespace

IcReaderSim::IcReaderSim(PtyDevice* device, int index) : device_(device), index_(index) {
  handlers_["T1"] = [this](const IcRequest& r) {
    // Reset: whatever the reader was doing is dropped; it answers nothing. Media 'F' leaves
    // it waiting for card events, which it then reports on its own.
    event_mode_ = r.media == 'F';
    device_->CancelAll();
    wait_ = Wait::kNone;
    in_chip_ = false;
    selected_ = false;
    pin_requests_ = 0;
    pin_done_ = false;
  };
  handlers_["T2"] = [this](const IcRequest&) {
    Reply("T2", '0', '0',
          {TakeResult("00"), service_needed_ ? "E" : " ", "00", "00", name_, version_, module_id_,
           serial_, "20260101", "1"});
  };
  handlers_["T3"] = [this](const IcRequest&) {
    if (integrity_ok_) {
      Reply("T3", '0', '0', {TakeResult("00"), "INTEGRITY OK " + serial_});
    } else {
      Reply("T3", '0', '0', {TakeResult("01"), "INTEGRITY FAIL " + serial_});
    }
  };
  handlers_["P1"] = [this](const IcRequest& r) {
    std::string t = r.Field(0);
    bool digits = t.size() == 14 && t.find_first_not_of("0123456789") == std::string::npos;
    if (digits) clock_ = t;
    Reply("P1", '0', '0', {TakeResult(digits ? "00" : "01")});
  };
  handlers_["T5"] = [this](const IcRequest& r) {
    last_setting_ = r.Field(0) + "=" + r.Field(1);
    Reply("T5", '0', '0', {TakeResult("00")});
  };
  handlers_["T6"] = [this](const IcRequest& r) {
    Reply("T6", r.tran, r.media, {TakeResult("00"), "1", "20260101120000", "00", "0000000000"});
  };
  handlers_["T7"] = [this](const IcRequest& r) {
    Reply("T7", r.tran, r.media, {TakeResult("00"), Pad(r.Field(2), 10)});
  };
  // Mutual authentication with the host: L1 opens a session, L2 checks the host's proof
  // and answers the reader's, L3 checks the key block and takes the key. A step out of
  // order, or a proof that does not hold, is refused and leaves the held key as it was.
  handlers_["L1"] = [this](const IcRequest&) {
    char data[8];
    std::snprintf(data, sizeof data, "%02d", key_generation_ % 100);
    auth_l1_ = data;
    auth_a_.clear();
    auth_nonce_.clear();
    Reply("L1", '0', '0', {TakeResult("00"), auth_l1_});
  };
  handlers_["L2"] = [this](const IcRequest& r) {
    const std::string loading_key = auth::LoadingKey(auth::ReaderHalf(name_, version_));
    const std::string a = r.Field(0), b = r.Field(1), c = r.Field(2);
    if (auth_l1_.empty() || r.fields.size() != 3 ||
        !auth::CheckChallenge(loading_key, auth_l1_, a, b, c)) {
      auth_l1_.clear();
      Reply("L2", '0', '0', {TakeResult("X5")});
      return;
    }
    auth_a_ = a;
    const std::string block = auth::ReaderBlock(loading_key, a, "02", &auth_nonce_);
    Reply("L2", '0', '0', {TakeResult("00"), "02", block});
  };
  handlers_["L3"] = [this](const IcRequest& r) {
    const std::string loading_key = auth::LoadingKey(auth::ReaderHalf(name_, version_));
    std::string key;
    bool ok = !auth_nonce_.empty() &&
              auth::AcceptKey(loading_key, auth_a_, auth_nonce_, r.Field(0), &key);
    auth_l1_.clear();
    auth_a_.clear();
    auth_nonce_.clear();
    if (ok) {
      key_ = key;
      ++key_generation_;
    }
    Reply("L3", '0', '0', {TakeResult(ok ? "00" : "X6")});
  };
  handlers_["U6"] = [this](const IcRequest&) {
    Reply("U6", '0', '2',
          {TakeResult("00"), "KSIMISSUER", Pad("ISSUER0000000001", 16), Pad("SIM ISSUER DATA", 40),
           std::string(64, '0')});
  };
  handlers_["U7"] = [this](const IcRequest& r) {
    Reply("U7", '0', '0', {TakeResult("00"), EncryptedHex(r.Field(0)), kKeyId});
  };
  handlers_["U8"] = [this](const IcRequest& r) {
    int wait = std::atoi(r.Field(0).c_str());
    if (card_) {
      Reply("U8", '0', '0', {"00", "1"});
    } else {
      // Answered when a card arrives, or "no event" when the wait runs out.
      Reply("U8", '0', '0', {"00", "0"}, wait * 1000, "U8");
    }
  };
  handlers_["S2"] = [this](const IcRequest& r) {
    tran_ = r.tran;
    media_ = r.media;
    read_code_ = "S2";
    wait_ = Wait::kCardForS2;
    selected_ = false;
    pin_requests_ = 0;
    pin_done_ = false;
    // A card already in the slot is reported at once (or refused, when so steered).
    if (card_ && media_ != 'A' && refuse_early_card_) {
      Reply("S2", '0', '2', {"X4"});
      wait_ = Wait::kNone;
      return;
    }
    if (card_ && media_ != 'A') Reply("S2", '0', '2', {"00", "01", card_->MaskedPan()});
  };
  handlers_["S5"] = [this](const IcRequest& r) {
    tran_ = r.tran;
    terminal_id_ = r.Field(0);
    amount_ = r.Field(1);
    if (r.media == '3') {
      wait_ = Wait::kSwipeForFallback;
      return;
    }
    wait_ = Wait::kCardForS5;
    if (card_) StartChip();
  };
  handlers_["U3"] = [this](const IcRequest& r) {
    int choice = std::atoi(r.Field(1).c_str());
    if (!card_ || choice < 1 || choice > static_cast<int>(card_->apps.size())) {
      Reply("S5", '0', '2', {"X3"});
      return;
    }
    selected_ = true;
    ContinueChip();
  };
  handlers_["U4"] = [this](const IcRequest& r) {
    if (!card_) return;
    char status = r.Field(4).empty() ? '1' : r.Field(4)[0];
    if (status == '1') {
      wait_ = Wait::kNone;  // the module gave up; it resets the reader next
      return;
    }
    if (status == '2' && pin_requests_ < 3) {
      ContinueChip();  // asks again
      return;
    }
    pin_done_ = true;
    ContinueChip();
  };
  handlers_["S7"] = [this](const IcRequest& r) {
    tran_ = r.tran;
    media_ = r.media;
    read_code_ = "S7";
    wait_ = Wait::kCashCard;
    if (card_ && card_->cash) CashAnswerS7();
  };
  handlers_["S8"] = [this](const IcRequest&) {
    if (!card_) return;
    std::string list;
    for (int i = 0; i < card_->accounts; ++i) {
      char entry[32];
      std::snprintf(entry, sizeof entry, "%d%-16s", i + 1,
                    ("ACCOUNT " + std::to_string(i + 1)).c_str());
      if (i > 0) list += ' ';
      list += entry;
    }
    Reply("S8", '0', '2', {TakeResult("00"), card_->bank_code, list});
  };
  handlers_["S9"] = [this](const IcRequest& r) {
    if (!card_) return;
    std::string account = "110" + card_->pan.substr(card_->pan.size() - 4) + "12345" + r.Field(4);
    Reply("S9", '0', '2',
          {TakeResult("00"), card_->bank_code, Pad(account, 16), Pad(card_->holder, 30),
           EncryptedHex(card_->track2).substr(0, 132)});
  };
}

void IcReaderSim::SetHandler(const std::string& code, CommandHandler handler) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  handlers_[code] = std::move(handler);
}

std::string IcReaderSim::Answer(const std::string& code, char state, char kind,
                                const std::vector<std::string>& fields,
                                const std::string& version) {
  std::string body = code + version + state + kind;
  for (const std::string& f : fields) body += kFs + f;
  return SimFrame(0xEF, body);
}

void IcReaderSim::Reply(const std::string& code, char state, char kind,
                        std::vector<std::string> fields, int extra_ms, const std::string& tag) {
  device_->Answer(Answer(code, state, kind, fields), extra_ms, tag);
}

std::string IcReaderSim::TakeResult(const std::string& normal) {
  if (next_result_.empty()) return normal;
  std::string r = next_result_;
  next_result_.clear();
  return r;
}

void IcReaderSim::OnFrame(const SimFrameIn& frame) {
  if (frame.command() != 0xEF) return;  // not for a reader: ignored, as the real one does
  std::string p = frame.payload();
  if (p.size() < 8) return;
  IcRequest r;
  r.code = p.substr(0, 2);
  r.version = p.substr(2, 4);
  r.tran = p[6];
  r.media = p[7];
  if (p.size() > 8 && p[8] == kFs) r.fields = SplitFields(std::string_view(p).substr(9));
  if (r.code != "T1") event_mode_ = false;  // a command ends the idle event reporting
  auto it = handlers_.find(r.code);
  if (it != handlers_.end()) it->second(r);
}

void IcReaderSim::AnswerRead(const TestCard& card, char kind) {
  // Stripe, smartphone and QR reads: card type, number, the reader's encrypted track,
  // the cardholder, the key, a short field and the extended data.
  Reply(read_code_, '0', kind,
        {TakeResult("00"), "01", card.MaskedPan(), "", EncryptedHex(card.track2), card.holder,
         kKeyId, "00000", ""});
  wait_ = Wait::kNone;
}

bool IcReaderSim::InEventMode() const { return event_mode_ && wait_ == Wait::kNone; }

bool IcReaderSim::ReportEvent(const TestCard* card, char kind, const std::string& result) {
  if (!InEventMode()) return false;
  if (card == nullptr) {
    Reply("U1", '0', kind, {result});
    return true;
  }
  // U1 layout: card type, number, short field, (empty), encrypted source, additional data,
  // key identifier; no extended slot.
  Reply("U1", '0', kind,
        {result, "01", card->MaskedPan(), "00000", "", EncryptedHex(card->track2), card->holder,
         kKeyId});
  return true;
}

void IcReaderSim::Insert(const TestCard& card) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  card_ = card;
  // The pending result is only taken when the event goes out now: otherwise it belongs to
  // the reading that follows.
  if (InEventMode() && ReportEvent(&card, '1', TakeResult("00"))) return;
  if (device_->HasTagged("U8")) {
    device_->CancelTagged("U8");
    Reply("U8", '0', '0', {"00", "1"});
  }
  switch (wait_) {
    case Wait::kCardForS2:
      if (media_ == 'A') return;
      Reply("S2", '0', '2', {"00", "01", card.MaskedPan()});
      wait_ = Wait::kNone;
      break;
    case Wait::kCardForS5:
      StartChip();
      break;
    case Wait::kCashCard:
      if (card.cash) CashAnswerS7();
      break;
    default:
      break;
  }
}

void IcReaderSim::Swipe(const TestCard& card) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  if (wait_ == Wait::kSwipeForFallback) {
    card_ = card;
    ChipAnswer(true);
    return;
  }
  if (InEventMode() &&
      ReportEvent(&card, '1', card.chip && !card.chip_fails ? "11" : TakeResult("00"))) {
    return;
  }
  if (wait_ != Wait::kCardForS2) return;
  if (card.chip && !card.chip_fails) {
    // A chip card must be inserted: "11" tells the module to ask for the chip.
    Reply(read_code_, '0', '1', {"11", "01", card.MaskedPan()});
    return;
  }
  AnswerRead(card, '1');
}

void IcReaderSim::Phone(const TestCard& card) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  if (InEventMode() && ReportEvent(&card, '8', TakeResult("00"))) return;
  if (wait_ == Wait::kCardForS2) AnswerRead(card, '8');
}

void IcReaderSim::Scan(const std::string& qr) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  if (wait_ != Wait::kCardForS2) return;
  // A scanned text is card type "06": no card number, no encrypted block; the text itself
  // travels in the extended slot, whatever it holds (a consumer-presented QR payload, a
  // barcode, plain text).
  Reply(read_code_, '0', 'A', {TakeResult("00"), "06", "", "", "", "", "", "", qr});
  wait_ = Wait::kNone;
}

void IcReaderSim::KeyIn(const std::string& number, bool mark) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  if (wait_ != Wait::kCardForS2) return;
  Reply(read_code_, '0', 'A',
        {TakeResult("00"), "04", "", "", "", (mark ? "KEYIN" : "") + number, "", "", ""});
  wait_ = Wait::kNone;
}

void IcReaderSim::Remove() {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  bool in_transaction = card_ && (wait_ == Wait::kCardForS5 || in_chip_);
  if (card_) ReportEvent(nullptr, '0', "00");  // a removal is reported as an empty event
  card_.reset();
  in_chip_ = false;
  if (in_transaction) {
    Reply("S5", '0', '2', {"X1"});  // card removed during the transaction
    wait_ = Wait::kNone;
  }
}

void IcReaderSim::StartChip() {
  in_chip_ = true;
  selected_ = false;
  pin_requests_ = 0;
  pin_done_ = false;
  ContinueChip();
}

void IcReaderSim::ContinueChip() {
  if (!card_) return;
  if (card_->apps.size() > 1 && !selected_) {
    std::string list;
    for (size_t i = 0; i < card_->apps.size(); ++i) {
      if (i > 0) list += ' ';
      list += std::to_string(i + 1) + Pad(card_->apps[i], 16);
    }
    Reply("U3", '0', '2', {list}, 0);
    return;
  }
  if (card_->needs_pin && !pin_done_) {
    ++pin_requests_;
    // First character '1': the reader wants the PIN block itself.
    std::string card_field =
        card_->pan.substr(0, 6) + "******" + card_->pan.substr(card_->pan.size() - 4);
    Reply("U4", '0', '2', {card_->pin_to_reader ? "1" : "0", Pad(card_field, 16)});
    return;
  }
  ChipAnswer(false);
}

std::string IcReaderSim::Block88() const {
  std::string amount = amount_;
  amount = std::string(amount.size() < 10 ? 10 - amount.size() : 0, '0') + amount;
  std::string b = Pad(card_ ? card_->cryptogram : "", 16) + "80" + "1A2B3C4D" +
                  Pad(card_ ? card_->atc : "0000", 4) + amount.substr(0, 10) + "260101" + "00" +
                  "0410" + "120000" + "000000" + "22" + "1E0300A0" + "01" + "0410" + "0000" +
                  "0000";
  return Pad(b, 88);
}

std::string IcReaderSim::EncryptedHex(const std::string& data) const {
  // A stand-in for the reader's own encryption: the bytes under a fixed stream, as hex.
  std::string out;
  for (size_t i = 0; i < data.size(); ++i) {
    char h[3];
    std::snprintf(h, sizeof h, "%02X",
                  static_cast<unsigned char>(data[i]) ^ static_cast<unsigned char>(0xA5 + i * 31));
    out += h;
  }
  return out;
}

void IcReaderSim::ChipAnswer(bool fallback_swipe) {
  in_chip_ = false;
  const TestCard& c = *card_;
  std::string result = TakeResult("00");
  if (fallback_swipe) {
    Reply("S5", '0', '3',
          {result, c.MaskedPan(), "", EncryptedHex(c.track2), c.holder, kKeyId, "", "", "", "", "",
           "", "", "00000"});
    wait_ = Wait::kNone;
    return;
  }
  if (c.chip_fails) {
    // The chip did not answer: the module is told so and falls back to the stripe.
    Reply("S5", '0', '2',
          {result, c.MaskedPan(), "", "", "", "", "", "", "", "", "", "", "1", "00000"});
    wait_ = Wait::kNone;
    return;
  }
  Reply("S5", '0', '2',
        {result, c.MaskedPan(), "", EncryptedHex(c.track2), c.holder, kKeyId, c.aid, c.cryptogram,
         c.atc, "1", c.tvr, Block88(), "0", "00000"});
  wait_ = Wait::kNone;
}

void IcReaderSim::CashAnswerS7() {
  char accounts[8];
  std::snprintf(accounts, sizeof accounts, "%02d", card_->accounts);
  Reply("S7", '0', '2', {TakeResult("00"), accounts, card_->MaskedPan()});
  wait_ = Wait::kNone;
}

void IcReaderSim::SetNextResult(const std::string& code) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  next_result_ = code;
}
void IcReaderSim::SetRefuseEarlyCard(bool on) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  refuse_early_card_ = on;
}
void IcReaderSim::SetIntegrityOk(bool ok) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  integrity_ok_ = ok;
}
void IcReaderSim::SetServiceNeeded(bool on) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  service_needed_ = on;
}
void IcReaderSim::SetIdentity(const std::string& name, const std::string& version,
                              const std::string& module_id, const std::string& serial) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  name_ = name;
  version_ = version;
  module_id_ = module_id;
  serial_ = serial;
}
std::string IcReaderSim::clock() const {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  return clock_;
}
std::string IcReaderSim::held_key_check() const {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  return key_.empty() ? std::string() : auth::KeyCheckValue(key_);
}
int IcReaderSim::key_generation() const {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  return key_generation_;
}
std::string IcReaderSim::last_setting() const {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  return last_setting_;
}

}  // namespace sim
