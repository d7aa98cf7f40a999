/*
 * Handles credit approval and cancel requests. Handle first refuses what it can from the request
 * alone (code, length, entry mode, missing data, RF settings, negative amount), then fetches the
 * readers' authentication information. Acquire then dispatches on the entry-mode byte to a card
 * source, and each source fills one Card. Text that is not yet secured goes through Secure, which
 * has the device encrypt it and fills card_data and masked. After an optional PIN and signature,
 * the VAN message is built and HostApproval::Run sends it and frames the answer with the card's
 * entry code and masked number; intermediate answers and the Card itself are wiped.
 */
#include "terminal/service/credit_handler.h"

#include <cstdlib>

#include "platform/text.h"
#include "terminal/service/device_access.h"
#include "terminal/service/dispatcher.h"
#include "terminal/service/module_access.h"
#include "terminal/service/network_cancel.h"
#include "terminal/service/opening_handlers.h"
#include "terminal/service/pending_approval.h"
#include "terminal/service/readers/reader_kind.h"
#include "terminal/service/request_fields.h"
#include "terminal/service/response_frames.h"
#include "terminal/service/reversed_store.h"
#include "terminal/service/transaction_codes.h"
#include "terminal/service/van_messages.h"
#include "terminal/service/wipe.h"

namespace ordovan {
namespace {

namespace err = credit_error;
// Keeps the two codes HostApproval returns equal to this handler's own, so host_.Run's results
// pass through Handle unchanged.
static_assert(err::kNotOpened == kHostNotOpened && err::kApprovalFailed == kHostApprovalFailed);

// Positions in the card answer of the reader.
constexpr size_t kCardDataAt = 6, kCardDataWidth = 512;
// The fields lie back to back: card data 6..517, chip data 518 (6+512) to 1029, masked number from
// 1030 (518+512).
constexpr size_t kChipAt = 518, kChipWidth = 512;
constexpr size_t kMaskedAt = 1030, kMaskedWidth = 37;
// Four characters read with atoi give the answering reader's index; the scanned text starts right
// after, at 1588.
constexpr size_t kReaderIndexAt = 1584;
constexpr size_t kScannedAt = 1588, kScannedWidth = 1200;
// Positions in the QR card information.
constexpr size_t kQrCardAt = 3, kQrChipAt = 515, kQrMaskedAt = 1027;
// Positions in the RF card answer.
constexpr size_t kRfCardAt = 2, kRfMaskedAt = 514, kRfMaskedWidth = 40, kRfChipAt = 1116;
// Positions in the secured card text.
constexpr size_t kSecuredAt = 2, kSecuredMaskedAt = 514;

// A part of `s`; positions past its end read as nothing.
std::string Part(std::string_view s, size_t pos, size_t n) {
  // std::string_view::substr throws when pos is past the end, so that case returns empty; a short
  // tail gives what remains, since substr clamps n.
  if (pos >= s.size()) return {};
  return std::string(s.substr(pos, n));
}

// The card number the PIN block is bound to: the masked-number source up to "=", with the
// masking stars read as zeros.
std::string PinCardNumber(std::string_view masked) {
  // With no '=', find gives npos and the whole text is kept; for example "4518****1234=2512"
  // becomes "4518****1234", then "451800001234".
  std::string number(masked.substr(0, masked.find('=')));
  number = platform::TrimRight(std::move(number));
  for (char& c : number) {
    if (c == '*') c = '0';
  }
  return number;
}

}  // namespace

// What the card acquisition produced; every part is wiped with it.
struct CreditHandler::Card {
  std::string card_data;  // for the VAN message
  std::string chip_data;  // Base64 chip-data block, empty when none
  std::string masked;     // the masked-number source for the response
  std::string pin_block;
  // "AA" means no PIN block; Handle then passes an empty view, and "BB" (POS-side block) or "83"
  // (PIN pad) replace it.
  std::string pin_code = "AA";
  // Stays blank until a source sets it; the VAN message receives it as the entry letter.
  char entry = ' ';
  // Set by each source; the QR and RF sources set it exactly when chip data is non-empty.
  bool chip = false;  // chooses the "IA"/"IC" message code
  // Goes into the response frame beside the masked number.
  std::string entry_code;
  // Together with kind, taken from the first two bytes of an RF answer and passed to the VAN
  // message.
  char option = ' ';
  char kind = ' ';
  // Handle uses this to pick reader 2's authentication information when reader 2 answered.
  int reader = 1;          // the reader that answered
  bool needs_pin = false;  // mode Y
  ~Card() {
    Wipe(&card_data);
    Wipe(&chip_data);
    Wipe(&masked);
    Wipe(&pin_block);
  }
};

CreditHandler::CreditHandler(const HandlerSeams& seams)
    : config_(seams.config),
      devices_(seams.devices),
      pending_(seams.pending),
      reversed_(seams.reversed),
      clock_(seams.clock),
      host_(seams) {}

std::string CreditHandler::receipt_sign_data() const {
  // The copy is made under the lock, because Handle replaces this value under the same lock.
  std::lock_guard<std::mutex> lock(receipt_mu_);
  return receipt_sign_;
}

void CreditHandler::Register(Dispatcher& dispatcher) {
  dispatcher.SetHandler(HandlerGroup::kS, [this](const ParsedRequest& r, std::string* out) {
    return Handle(r, out);
  });
}

// Only the first two answer bytes decide success ("00"); the card data is taken from 2 (512 wide)
// and the masked source from 514 (37 wide). The entry letter and code are left to the caller.
int CreditHandler::Secure(const std::string& card_text, Card* card) {
  std::string answer;
  int rc = devices_.CardEncrypt(card_text, &answer);
  if (rc <= 0) return err::kSecuring;
  if (answer.compare(0, 2, "00") != 0) {
    Wipe(&answer);
    return err::kSecuredAnswer;
  }
  card->card_data = platform::TrimRight(Part(answer, kSecuredAt, kCardDataWidth));
  card->masked = Part(answer, kSecuredMaskedAt, kMaskedWidth);
  Wipe(&answer);
  return 1;
}

// The converted text is wiped before the securing result is checked, so it is wiped on failure as
// well.
int CreditHandler::FromBarcode(const std::string& barcode, Card* card) {
  std::string text;
  if (!BarcodeToCardText(barcode, &text)) return err::kBarcodeConversion;
  int rc = Secure(text, card);
  Wipe(&text);
  if (rc < 0) return rc;
  card->entry = 'S';
  card->entry_code = "01";
  return 1;
}

int CreditHandler::FromQr(const std::string& qr, const std::string& terminal_id, int amount,
                          Card* card) {
  std::string answer;
  int rc = devices_.QrCardInfo(qr, terminal_id, amount, &answer);
  // An answer code under 3 counts as incomplete QR information.
  if (rc < 3) {
    Wipe(&answer);
    return err::kQrIncomplete;
  }
  if (answer.compare(0, 2, "00") != 0) {
    Wipe(&answer);
    return err::kQrAnswer;
  }
  // Layout like the reader's, shifted by three: card 3, chip 515 (3+512), masked 1027 (515+512).
  card->card_data = platform::TrimRight(Part(answer, kQrCardAt, kCardDataWidth));
  card->chip_data = platform::TrimRight(Part(answer, kQrChipAt, kChipWidth));
  card->masked = Part(answer, kQrMaskedAt, kMaskedWidth);
  card->chip = !card->chip_data.empty();
  card->entry = 'Q';
  card->entry_code = "06";
  Wipe(&answer);
  return 1;
}

int CreditHandler::FromRf(int reader, const std::string& terminal_id, int amount, Card* card) {
  std::string answer;
  int rc = devices_.RfCreditCard(ReaderKindOf(reader), terminal_id, amount, &answer);
  // At least the kind and option bytes must be present before any field is read.
  if (rc <= 0 || answer.size() < 2) {
    Wipe(&answer);
    return err::kRfRead;
  }
  card->kind = answer[0];
  card->option = answer[1];
  card->card_data = platform::TrimRight(Part(answer, kRfCardAt, kCardDataWidth));
  card->masked = Part(answer, kRfMaskedAt, kRfMaskedWidth);
  card->chip_data = platform::TrimRight(Part(answer, kRfChipAt, kChipWidth));
  card->chip = !card->chip_data.empty();
  card->entry = 'R';
  card->entry_code = "05";
  Wipe(&answer);
  return 1;
}

int CreditHandler::ReaderRead(const std::string& terminal_id, int amount, int tran_type,
                              bool prompts, Card* card) {
  std::string answer;
  // The prompted read serves mode H when the POS sent no card number.
  int rc = prompts ? devices_.CardReadWithPrompts(terminal_id, amount, &answer)
                   : devices_.CardRead(tran_type, 0, terminal_id, amount, &answer);
  if (rc <= 0) return err::kReaderRead;
  WipeOnExit answer_wipe(&answer);
  if (answer.compare(0, 2, "00") != 0) return err::kReaderAnswer;
  // The reader index is read only when the answer reaches its field; otherwise the default reader
  // 1 stays.
  if (answer.size() >= kReaderIndexAt + 4) {
    card->reader = std::atoi(Part(answer, kReaderIndexAt, 4).c_str()) == 2 ? 2 : 1;
  }
  if (prompts) {
    // The reading for a POS-side PIN block: the card as a stripe whatever it was.
    card->card_data = platform::TrimRight(Part(answer, kCardDataAt, kCardDataWidth));
    card->masked = Part(answer, kMaskedAt, kMaskedWidth);
    card->entry = 'S';
    card->entry_code = "02";
    return 1;
  }
  // Bytes 4 and 5 give the card type; 05 (RF) and 06 (scanned) are handled first, and the rest are
  // reader cards.
  const std::string type = Part(answer, 4, 2);
  if (type == "05") {
    // The reader is reinitialised before the RF read, which goes through the reader that answered.
    devices_.ReaderInitEx("F");
    return FromRf(card->reader, terminal_id, amount, card);
  }
  // Scanned text is a CMP QR when the device says so, a barcode when it is 21 characters, and
  // otherwise a keyed number that is secured.
  if (type == "06") {
    std::string scanned = platform::TrimRight(Part(answer, kScannedAt, kScannedWidth));
    int result;
    if (scanned.empty()) {
      result = err::kNoCardData;
    } else if (devices_.QrIsCmp(scanned) == 1) {
      result = FromQr(scanned, terminal_id, amount, card);
    } else if (scanned.size() == 21) {
      result = FromBarcode(scanned, card);
    } else {
      result = Secure(scanned, card);
      card->entry = 'K';
      card->entry_code = "01";
    }
    Wipe(&scanned);
    return result;
  }
  // Byte 2 must be '0' and byte 3 names the read kind. Kind 2 needs type "03", while kinds 1 and 3
  // need "02".
  if (Part(answer, 2, 1) != "0") return err::kAnswerState;
  const char kind = answer.size() > 3 ? answer[3] : ' ';
  if (kind != '1' && kind != '2' && kind != '3') return err::kReadKind;
  if (type != (kind == '2' ? "03" : "02")) return err::kTypeMismatch;
  card->card_data = platform::TrimRight(Part(answer, kCardDataAt, kCardDataWidth));
  card->masked = Part(answer, kMaskedAt, kMaskedWidth);
  // Kind 1 is a plain stripe (S/02). Kind 2 carries chip data and enters as C/03; kind 3 carries
  // chip data but enters as S/04.
  if (kind == '1') {
    card->entry = 'S';
    card->entry_code = "02";
  } else {
    card->chip_data = platform::TrimRight(Part(answer, kChipAt, kChipWidth));
    card->chip = true;
    card->entry = kind == '2' ? 'C' : 'S';
    card->entry_code = kind == '2' ? "03" : "04";
  }
  return 1;
}

int CreditHandler::Acquire(const ParsedRequest& request, char mode, int amount, Card* card) {
  const std::string& r = request.message;
  const std::string terminal_id = Part(r, 2, 10);
  // The request's supplied card text starts at 153 and is up to 1024 wide; mode H reads its own
  // narrower fields from the same area.
  std::string supplied = platform::TrimRight(Part(r, 153, 1024));
  WipeOnExit supplied_wipe(&supplied);
  switch (mode) {
    case 'A': {
      // A 21-character supplied barcode is used directly; otherwise the barcode window is shown
      // and must give exactly 21 characters.
      if (supplied.size() == 21) return FromBarcode(supplied, card);
      EntryResult scanned = devices_.AskBarcode();
      if (scanned.code <= 0 || scanned.text.size() != 21) return err::kBarcodeDialog;
      return FromBarcode(scanned.text, card);
    }
    case 'R':
      return FromRf(ReaderNumber(ReaderKind::kRf), terminal_id, amount, card);
    case 'Q':
      return FromQr(supplied, terminal_id, amount, card);
    case 'I':
    case 'P':
    case 'L': {
      int rc = Secure(supplied, card);
      if (rc < 0) return rc;
      card->entry = mode == 'I' ? 'O' : mode;
      card->entry_code = "07";
      return 1;
    }
    case 'H': {
      // The number (153, 16 wide) and the POS PIN block (169, up to 1008) overlap the supplied
      // area; a block longer than one character is marked "BB".
      std::string number = platform::TrimRight(Part(r, 153, 16));
      card->pin_block = platform::TrimRight(Part(r, 169, 1008));
      if (card->pin_block.size() > 1) card->pin_code = "BB";
      // Without a number the card is read with prompts, and any PIN block already taken stays on
      // the Card.
      if (number.empty()) return ReaderRead(terminal_id, amount, 0, true, card);
      int rc = Secure(number, card);
      Wipe(&number);
      if (rc < 0) return rc;
      card->entry = 'B';
      card->entry_code = "08";
      return 1;
    }
    case 'Y':
      card->needs_pin = true;
      return ReaderRead(terminal_id, amount, 0, false, card);
    case 'M':
      // Mode M reads with transaction type 99; every other reader mode uses 0.
      return ReaderRead(terminal_id, amount, 99, false, card);
    default:
      return ReaderRead(terminal_id, amount, 0, false, card);
  }
}

int CreditHandler::Handle(const ParsedRequest& request, std::string* response) {
  const std::string& r = request.message;
  const ReversedStore::RequestScope store_scope = reversed_.StartRequest();
  devices_.WritePortFields(request.sign_port, request.sign_baud, request.reader_port,
                           request.reader_baud);
  const std::string code = Part(r, 0, 2);
  // The checks down to the amount all run before any device asks the customer for anything.
  if (code != "S0" && code != "S1") return err::kNotCredit;
  const bool cancel = code == "S1";
  // A request the builder will refuse is refused before the customer is asked for a card.
  if (r.size() < 22) return cancel ? err::kCancelMessage : err::kApprovalMessage;

  const std::string terminal_id = Part(r, 2, 10);
  // Byte 65 sets the signature-reuse mark: 'M' turns it on, 'C' leaves it as it was, and any other
  // value turns it off.
  devices_.SetSignReuseMark(r.size() > 65 ? r[65] : ' ');
  const char mode = r.size() > 66 ? r[66] : ' ';
  if (mode == 'K') return err::kEntryRefused;
  const std::string supplied = platform::TrimRight(Part(r, 153, 1024));
  if (mode == 'Q' && supplied.empty()) return err::kNoQrData;
  if ((mode == 'I' || mode == 'P' || mode == 'L') && supplied.empty()) return err::kNoCardData;
  if (mode == 'R') {
    if (!RfCreditUse(config_.GetFlag("VIRTUAL_POS", "RF_CREDIT_USE", 8))) {
      return err::kRfNotEnabled;
    }
    if (!devices_.reader_store().passed(ReaderKind::kRf)) return err::kRfIntegrity;
  }
  bool negative = false;
  const int amount = ParseAmount(FieldAt(r, 14, 9), &negative);
  if (negative) return ordovan::kErrNegativeAmount;

  // The readers' authentication information: reader 2's too when it is configured, in case
  // the card turns up there.
  std::string auth[3];
  WipeOnExit auth_wipe(auth, 3);
  if (mode == 'R') {
    int rc = devices_.RfAuthInfo(&auth[1]);
    // The device result is returned as it stands when it is not positive.
    if (rc <= 0) return rc;
  } else {
    int rc = devices_.ReaderAuthInfo(1, &auth[1]);
    if (rc <= 0) return rc;
    if (devices_.ReaderConfigured(2) == 1) {
      rc = devices_.ReaderAuthInfo(2, &auth[2]);
      if (rc <= 0) return rc;
    }
  }
  // Reader 1's information is set first; after the card is read it is replaced when reader 2
  // answered and has information.
  pending_.SetAuthInfo(auth[1]);

  Card card;
  int rc = Acquire(request, mode, amount, &card);
  if (rc < 0) return rc;
  const std::string& auth_info = card.reader == 2 && !auth[2].empty() ? auth[2] : auth[1];
  pending_.SetAuthInfo(auth_info);

  // A sign port starting with '0' means no pad: no PIN entry (a card that needs one is refused)
  // and no signature.
  const bool pad_off = !request.sign_port.empty() && request.sign_port[0] == '0';
  if (card.needs_pin) {
    if (pad_off) return err::kPin;
    std::string number = PinCardNumber(card.masked);
    // The PIN block is bound to the card number taken from the masked source, with stars read as
    // zeros.
    rc = devices_.Pin(request.kiosk, number, &card.pin_block);
    Wipe(&number);
    if (rc < 1) return err::kPin;
    card.pin_code = "83";
  }

  std::string sign_data;
  WipeOnExit sign_wipe(&sign_data);
  if (!pad_off) {
    bool captured = false;
    // Signature returns 0 without asking when the amount is within the no-CVM threshold; only a
    // negative result fails the request.
    if (devices_.Signature(request.kiosk, amount, &sign_data, &captured) < 0) {
      return err::kSignature;
    }
  }

  const TransactionCode* row = FindTransactionCode(code);
  VanInputs in;
  in.card_data = card.card_data;
  // The transaction row holds two VAN message codes: index 1 for chip cards and 0 otherwise.
  in.message_code = row->van[card.chip ? 1 : 0];
  in.entry = card.entry;
  in.pin_block = card.pin_code == "AA" ? std::string_view() : std::string_view(card.pin_block);
  in.pin_block_code = card.pin_code;
  in.option = card.option;
  in.card_kind = card.kind;
  std::string message;
  WipeOnExit message_wipe(&message);
  if (BuildCreditMessage(r, in, clock_, &message) < 0) {
    return cancel ? err::kCancelMessage : err::kApprovalMessage;
  }

  HostExchange exchange;
  exchange.row = row;
  exchange.terminal_id = terminal_id;
  exchange.amount = amount;
  exchange.message = &message;
  exchange.sign_data = sign_data;
  if (card.chip) exchange.chip_data = card.chip_data;
  exchange.auth_info = auth_info;
  // The frame callback refers to card and cancel, which live until Handle returns after host_.Run.
  exchange.frame = [&](std::string_view answer) {
    return CreditFrame(answer, cancel, card.entry_code, card.masked);
  };
  rc = host_.Run(exchange, response);
  if (rc < 0) return rc;
  // Only after a successful exchange, and only when own_ui_ asks, the signature is kept for the
  // receipt and the previous one is wiped.
  if (own_ui_ && own_ui_()) {
    std::lock_guard<std::mutex> lock(receipt_mu_);
    Wipe(&receipt_sign_);
    receipt_sign_ = sign_data;
  }
  return rc;
}

}  // namespace ordovan
