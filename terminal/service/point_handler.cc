#include "terminal/service/point_handler.h"

#include <algorithm>
#include <cstdlib>

#include "platform/ascii.h"
#include "platform/text.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/approval_access.h"
#include "terminal/service/device_access.h"
#include "terminal/service/dispatcher.h"
#include "terminal/service/module_access.h"
#include "terminal/service/network_cancel.h"
#include "terminal/service/opening_handlers.h"
#include "terminal/service/request_fields.h"
#include "terminal/service/response_frames.h"
#include "terminal/service/reversed_store.h"
#include "terminal/service/transaction_codes.h"
#include "terminal/service/van_messages.h"
#include "terminal/service/wipe.h"

namespace ordovan {
namespace {

namespace err = point_error;
static_assert(err::kNotOpened == kHostNotOpened && err::kApprovalFailed == kHostApprovalFailed);

// The request message.
constexpr size_t kAmountAt = 17, kAmountWidth = 9;
constexpr size_t kServiceAt = 14;
constexpr size_t kSourceAt = 592, kPasswordOptionAt = 593;
constexpr size_t kGivenAt = 614, kGivenWidth = 64;
// The inquiry's copy of the request: the tail after the RS is rebuilt from two of its fields.
constexpr size_t kTailAt = 392, kTailEnd = 592;
// Positions in the card answer of the reader.
constexpr size_t kCardDataAt = 6, kCardDataWidth = 512;
constexpr size_t kMaskedAt = 1030, kMaskedWidth = 37;
constexpr size_t kKeyInAt = 1072, kKeyedNumberAt = 1077, kKeyedNumberEnd = 1584;
constexpr size_t kReaderIndexAt = 1584;
constexpr size_t kScannedAt = 1588, kScannedWidth = 1200;
// Positions in the RF card answer.
constexpr size_t kRfCardAt = 2, kRfMaskedAt = 514, kRfMaskedWidth = 40;
// Positions in the secured card text.
constexpr size_t kSecuredAt = 2, kSecuredMaskedAt = 514;
// The response frame: where the host says whether the point password is needed.
constexpr size_t kPasswordFlagAt = 664;

std::string Part(std::string_view s, size_t pos, size_t n) {
  if (pos >= s.size()) return {};
  return std::string(s.substr(pos, n));
}

std::string Trim(std::string s) {
  s = platform::TrimRight(std::move(s));
  size_t lead = 0;
  while (lead < s.size() && s[lead] == ' ') ++lead;
  s.erase(0, lead);
  return s;
}

const char* EntryCodeOf(char entry) {
  switch (entry) {
    case 'K':
      return "01";
    case 'S':
      return "02";
    case 'B':
      return "03";
    default:
      return "04";
  }
}

// Services whose numbers the POS program may hand over as they are.
bool TakesGivenNumbers(std::string_view service) {
  for (std::string_view s : {"SMP", "KKO", "LGT", "PCO", "LPY", "LPO"}) {
    if (service == s) return true;
  }
  return false;
}

// The star point service takes 16 digits as they come from its card (entry "B"), or the
// 17-character number of its barcode without its mark (entry "M"); nothing else.
int QrvNumber(std::string* number, char* entry) {
  if (number->size() == 16) {
    *entry = 'B';
    return 1;
  }
  if (IsMarkedQrvNumber(*number)) {
    (*number)[16] = ' ';
    number->resize(16);
    *entry = 'M';
    return 1;
  }
  return err::kNotForService;
}

// The answer as the frames read it: without the envelope's closing ETX and CR, which are no
// field of it (a short answer would otherwise put them into the fields it does not reach).
std::string_view FrameSource(std::string_view answer) {
  if (answer.size() >= 2 && answer[answer.size() - 2] == platform::ascii::kEtx &&
      answer[answer.size() - 1] == platform::ascii::kCr) {
    answer.remove_suffix(2);
  }
  return answer;
}

}  // namespace

PointService PointServiceFor(std::string_view code) {
  struct Row {
    const char* code;
    const char* name;
    const char* prompt;
  };
  static const Row kRows[] = {
      {"QRV", "별빛포인트", "포인트 카드정보를 입력해주세요."},
      {"ALP", "알리페이", "카드정보를 입력해주세요."},
      {"SMP", "스마일페이", "카드정보를 입력해주세요."},
      {"OCB", "OK 캐시백", "카드정보를 입력해주세요."},
      {"SKT", "SK 멤버쉽", "멤버쉽 카드정보를 입력해주세요."},
      {"KTF", "KT 멤버쉽", "멤버쉽 카드정보를 입력해주세요."},
      {"LGT", "LG 멤버쉽", "멤버쉽 카드정보를 입력해주세요."},
      {"ANY", "O2POINT", "카드정보를 입력해주세요."},
      {"TPY", "T-PAY", "카드정보를 입력해주세요."},
      {"QRG", "별빛기프트", "카드정보를 입력해주세요."},
      {"KKO", "카카오페이", "카드정보를 입력해주세요."},
      {"PCO", "페이코", "카드정보를 입력해주세요."},
      {"LPY", "L페이", "카드정보를 입력해주세요."},
      {"LPO", "L포인트", "카드정보를 입력해주세요."},
  };
  for (const Row& row : kRows) {
    if (code == row.code) return {platform::Ko(row.name), platform::Ko(row.prompt)};
  }
  return {KO("포인트카드"), KO("카드정보를 입력해주세요.")};
}

bool IsMarkedQrvNumber(std::string_view number) {
  return number.size() == 17 && std::string_view("~)!@#$%^&(").find(number[16]) != number.npos;
}

// What the acquisition produced; every part is wiped with it.
struct PointHandler::Card {
  std::string card_data;  // for the VAN message
  std::string masked;     // the masked-number source for the response
  char entry = ' ';
  std::string entry_code;
  bool secured_here = false;  // a number this handler had secured (not the reader's data)
  ~Card() {
    Wipe(&card_data);
    Wipe(&masked);
  }
};

PointHandler::PointHandler(const HandlerSeams& seams)
    : config_(seams.config),
      devices_(seams.devices),
      approval_(seams.approval),
      reversed_(seams.reversed),
      log_(seams.log),
      clock_(seams.clock),
      host_(seams) {}

void PointHandler::Register(Dispatcher& dispatcher) {
  dispatcher.SetHandler(HandlerGroup::kY, [this](const ParsedRequest& r, std::string* out) {
    return Handle(r, out);
  });
}

int PointHandler::SecureNumber(const std::string& number, char entry, Card* card) {
  std::string answer;
  WipeOnExit wiper(&answer);
  if (devices_.CardEncrypt(number, &answer) < 1) return err::kSecuring;
  if (answer.compare(0, 2, "00") != 0) return err::kSecuredAnswer;
  card->card_data = Trim(Part(answer, kSecuredAt, kCardDataWidth));
  // The masked source is a blank-filled field: its blanks are no part of the number.
  card->masked = platform::TrimRight(Part(answer, kSecuredMaskedAt, kMaskedWidth));
  card->entry = entry;
  card->entry_code = EntryCodeOf(entry);
  card->secured_here = true;
  return 1;
}

int PointHandler::FromRequest(const std::string& service, const std::string& given, Card* card) {
  std::string number = given;
  WipeOnExit wiper(&number);
  char entry = 'M';
  if (service == "QRV") {
    int rc = QrvNumber(&number, &entry);
    if (rc < 0) return rc;
  } else if (!TakesGivenNumbers(service)) {
    return err::kNotForService;
  }
  return SecureNumber(number, entry, card);
}

int PointHandler::Acquire(const ParsedRequest& request, int amount, Card* card) {
  const std::string& r = request.message;
  const std::string terminal_id = Part(r, 2, 10);
  const std::string service = Part(r, kServiceAt, 3);
  const char source = r.size() > kSourceAt ? r[kSourceAt] : ' ';
  const bool qrv = service == "QRV";

  if (source == 'Y') {
    const PointService shown = PointServiceFor(service);
    std::string number;
    WipeOnExit wiper(&number);
    int rc = devices_.IdentityNumber(2, request.kiosk, shown.title, shown.prompt, &number);
    if (rc <= 0 || number.empty()) return err::kNothingEntered;
    const bool marked = rc == 2;
    if (qrv && number.size() == 17) {
      number[16] = ' ';
      number.resize(16);
    }
    return SecureNumber(number, !marked ? 'K' : qrv ? 'M' : 'B', card);
  }

  std::string given = source == 'I' ? Trim(Part(r, kGivenAt, kGivenWidth)) : std::string();
  WipeOnExit given_wiper(&given);
  if (!given.empty()) return FromRequest(service, given, card);

  // A card read: on the readers that passed their integrity check when the POS program
  // announced card data and sent none, else on the reader as configured.
  std::string answer;
  WipeOnExit answer_wiper(&answer);
  int rc = source == 'I' ? devices_.CardReadPassedReaders(terminal_id, amount, &answer)
                         : devices_.CardRead(2, 0, terminal_id, amount, &answer);
  if (rc <= 0) return err::kReaderRead;
  // The card answer rules: a number keyed on the reader or scanned is secured here; card data
  // the reader secured itself, or an RF card's, is used as it is.
  if (answer.compare(0, 2, "00") != 0) return err::kReaderAnswer;

  std::string number;
  WipeOnExit number_wiper(&number);
  const std::string type = Part(answer, 4, 2);
  if (type == "04") {
    if (Part(answer, kKeyInAt, 5) != "KEYIN") return err::kKeyedWithoutMark;
    number = Trim(Part(answer, kKeyedNumberAt, kKeyedNumberEnd - kKeyedNumberAt));
  } else if (type == "06") {
    number = Trim(Part(answer, kScannedAt, kScannedWidth));
  } else if (type == "05") {
    // An RF card presented to the IC reader: read through that reader's port.
    const int reader = answer.size() >= kReaderIndexAt + 4 &&
                               std::atoi(Part(answer, kReaderIndexAt, 4).c_str()) == 2
                           ? 2
                           : 1;
    // The star point service takes numbers only.
    if (qrv && source == 'I') return err::kNotForService;
    devices_.ReaderInitEx("F");
    std::string rf;
    WipeOnExit rf_wiper(&rf);
    rc = devices_.RfCreditCard(ReaderKindOf(reader), terminal_id, amount, &rf);
    std::string data = rc > 0 ? Trim(Part(rf, kRfCardAt, kCardDataWidth)) : std::string();
    if (data.size() < 4) {
      Wipe(&data);
      return err::kRfRead;
    }
    card->card_data = std::move(data);
    card->masked = platform::TrimRight(Part(rf, kRfMaskedAt, kRfMaskedWidth));
    card->entry = 'S';
    card->entry_code = EntryCodeOf('S');
    return 1;
  } else {
    if (Part(answer, kCardDataAt, 2) != "EN") return err::kReaderAnswer;
    // Card data the reader secured itself is no number the star point service can take.
    if (qrv && source == 'I') return err::kNotForService;
    card->card_data = Trim(Part(answer, kCardDataAt, kCardDataWidth));
    card->masked = platform::TrimRight(Part(answer, kMaskedAt, kMaskedWidth));
    card->entry = 'S';
    card->entry_code = EntryCodeOf('S');
    return 1;
  }
  if (number.size() < 4) return err::kShortNumber;
  char entry = 'K';
  if (source == 'I') {
    entry = 'M';
    if (qrv) {
      rc = QrvNumber(&number, &entry);
      if (rc < 0) return rc;
    }
  }
  return SecureNumber(number, entry, card);
}

bool PointHandler::InquirePassword(const std::string& r, const Card& card) {
  // The copy may hold the POS program's card number: room for all of it first, so growing
  // it leaves no unwiped block behind.
  std::string copy;
  WipeOnExit copy_wiper(&copy);
  copy.reserve(std::max(r.size(), kTailEnd));
  copy = r;
  if (copy.size() < kTailEnd) copy.resize(kTailEnd, ' ');
  copy.replace(0, 2, "Y6");
  copy.replace(kAmountAt, kAmountWidth, "000000000");
  std::fill(copy.begin() + kTailAt, copy.begin() + kTailEnd, ' ');
  std::string first = Part(r, 393, 10), second = Part(r, 415, 12);
  copy.replace(392, first.size(), first);
  copy.replace(402, second.size(), second);

  VanInputs in;
  in.card_data = card.card_data;
  in.entry = !card.secured_here ? 'S' : card.entry == 'K' ? 'K' : 'M';
  std::string message, answer;
  WipeOnExit message_wiper(&message), answer_wiper(&answer);
  if (BuildPointMessage(copy, in, clock_, &message) < 0) return true;
  approval_.MessageShow(VanCommMessage(config_));
  if (log_ != nullptr) log_->Write("Call KaloIcPos", 0);
  int rc = approval_.IcPos(message, "", "", "", "", &answer);
  if (log_ != nullptr) log_->Write("Result KaloIcPos", rc);
  approval_.MessageClose();
  if (rc < 1) return true;
  std::string frame = PointFrame(FrameSource(answer), card.entry_code, card.masked);
  WipeOnExit frame_wiper(&frame);
  const bool needed = frame.compare(12, 4, "0000") == 0 && frame.size() > kPasswordFlagAt &&
                      frame[kPasswordFlagAt] == 'Y';
  if (log_ != nullptr) log_->Write("Point Password Inquiry", needed ? 1 : 0);
  return needed;
}

int PointHandler::Handle(const ParsedRequest& request, std::string* response) {
  const std::string& r = request.message;
  const std::string code = Part(r, 0, 2);
  // What the message builder would refuse is refused before the store is touched or the
  // customer is asked for a card: the last approval stays where a Q0 can still find it.
  if (r.size() < 22 || code.size() != 2 || code[0] != 'Y' || code[1] < '0' || code[1] > '7') {
    return err::kRefused;
  }
  {
    std::string probe;
    WipeOnExit probe_wiper(&probe);
    VanInputs in;
    in.card_data = "EN";
    if (BuildPointMessage(r, in, clock_, &probe) < 0) return err::kRefused;
  }
  bool negative = false;
  const int amount = ParseAmount(FieldAt(r, kAmountAt, kAmountWidth), &negative);
  if (negative) return kErrNegativeAmount;

  const ReversedStore::RequestScope store_scope = reversed_.StartRequest();
  devices_.WritePortFields(request.sign_port, request.sign_baud, request.reader_port,
                           request.reader_baud);
  const std::string terminal_id = Part(r, 2, 10);
  const bool password_option =
      (code == "Y2" || code == "Y3") && r.size() > kPasswordOptionAt && r[kPasswordOptionAt] == 'Y';
  const bool inquiry = password_option && Part(r, kServiceAt, 3) == "QRV";

  Card card;
  int rc = Acquire(request, amount, &card);
  if (rc < 0) return rc;

  std::string password;
  WipeOnExit password_wiper(&password);
  if (password_option && (!inquiry || InquirePassword(r, card))) {
    const bool pad_off = !request.sign_port.empty() && request.sign_port[0] == '0';
    if (card.secured_here) {
      if (pad_off) return err::kPassword;
      if (devices_.PinLikeEntry(request.kiosk, &password) < 1) return err::kPassword;
    } else if (!pad_off) {
      // The reader's own data goes without; a password given anyway is passed on.
      if (devices_.PinLikeEntry(request.kiosk, &password) < 1) Wipe(&password);
    }
  }

  VanInputs in;
  in.card_data = card.card_data;
  in.entry = card.entry;
  in.pin_block = password;
  std::string message;
  WipeOnExit message_wiper(&message);
  if (BuildPointMessage(r, in, clock_, &message) < 0) return err::kRefused;

  HostExchange exchange;
  exchange.row = FindTransactionCode(code);
  exchange.terminal_id = terminal_id;
  exchange.amount = amount;
  exchange.message = &message;
  exchange.frame = [&](std::string_view answer) {
    return PointFrame(FrameSource(answer), card.entry_code, card.masked);
  };
  return host_.Run(exchange, response);
}

}  // namespace ordovan
