#include "terminal/service/cash_receipt_handler.h"

#include <cstdlib>

#include "platform/text.h"
#include "terminal/service/device_access.h"
#include "terminal/service/dispatcher.h"
#include "terminal/service/module_access.h"
#include "terminal/service/opening_handlers.h"
#include "terminal/service/request_fields.h"
#include "terminal/service/response_frames.h"
#include "terminal/service/reversed_store.h"
#include "terminal/service/transaction_codes.h"
#include "terminal/service/van_messages.h"
#include "terminal/service/wipe.h"

namespace ordovan {
namespace {

namespace err = cash_receipt_error;
static_assert(err::kNotOpened == kHostNotOpened && err::kApprovalFailed == kHostApprovalFailed);

// Positions in the cash receipt request.
constexpr size_t kPurposeAt = 12;
constexpr size_t kAmountAt = 14, kAmountWidth = 9;
constexpr size_t kSourceAt = 127;
constexpr size_t kIdentityAt = 192, kIdentityWidth = 18;
// Positions in the card answer of the reader.
constexpr size_t kCardDataAt = 6, kCardDataWidth = 512;
constexpr size_t kMaskedAt = 1030, kMaskedWidth = 37;
constexpr size_t kKeyInMarkAt = 1072;
constexpr size_t kKeyedAt = 1077, kKeyedWidth = 507;
constexpr size_t kReaderIndexAt = 1584;
constexpr size_t kScannedAt = 1588, kScannedWidth = 1200;
// Positions in the RF card answer and in the secured number.
constexpr size_t kRfCardAt = 2, kRfMaskedAt = 514, kRfMaskedWidth = 40;
constexpr size_t kSecuredAt = 2;

constexpr size_t kMinNumber = 4;

}  // namespace

// The customer's identity as the handler obtained it; every part is wiped with it.
struct CashReceiptHandler::Identity {
  std::string number;     // typed, keyed or scanned: to be secured here
  std::string card_data;  // for the VAN message
  std::string masked;     // the source of the masked identity in the frame
  bool reader_secured = false;
  char entry = 'K';
  const char* entry_code = "01";
  ~Identity() {
    Wipe(&number);
    Wipe(&card_data);
    Wipe(&masked);
  }
};

CashReceiptHandler::CashReceiptHandler(const HandlerSeams& seams)
    : config_(seams.config),
      devices_(seams.devices),
      reversed_(seams.reversed),
      clock_(seams.clock),
      host_(seams) {}

void CashReceiptHandler::Register(Dispatcher& dispatcher) {
  dispatcher.SetHandler(HandlerGroup::kC, [this](const ParsedRequest& r, std::string* out) {
    return Handle(r, out);
  });
}

int CashReceiptHandler::Secure(Identity* id) {
  std::string answer;
  WipeOnExit answer_wipe(&answer);
  if (devices_.CardEncrypt(id->number, &answer) < 1) return err::kSecuring;
  if (answer.compare(0, 2, "00") != 0) return err::kSecuredAnswer;
  id->card_data = platform::TrimRight(FieldAt(answer, kSecuredAt, kCardDataWidth));
  // The receipt shows the identity the customer gave, masked by its kind.
  id->masked = id->number;
  id->entry = 'K';
  id->entry_code = "01";
  return 1;
}

int CashReceiptHandler::FromCardAnswer(const std::string& answer, const std::string& terminal_id,
                                       int amount, Identity* id) {
  if (answer.compare(0, 2, "00") != 0) return err::kReaderAnswer;
  const std::string type = FieldAt(answer, 4, 2);
  if (type == "04") {
    // A number keyed on the reader's own keys.
    if (FieldAt(answer, kKeyInMarkAt, 5) != "KEYIN") return err::kKeyedUnmarked;
    id->number = platform::TrimRight(FieldAt(answer, kKeyedAt, kKeyedWidth));
    return id->number.size() < kMinNumber ? err::kShortNumber : 1;
  }
  if (type == "06") {
    id->number = platform::TrimRight(FieldAt(answer, kScannedAt, kScannedWidth));
    return id->number.size() < kMinNumber ? err::kShortNumber : 1;
  }
  if (type == "05") {
    // An RF card held to the reader: read through the port of the reader that answered.
    const int reader = std::atoi(FieldAt(answer, kReaderIndexAt, 4).c_str()) == 2 ? 2 : 1;
    devices_.ReaderInitEx("F");
    std::string rf;
    WipeOnExit rf_wipe(&rf);
    if (devices_.RfCreditCard(ReaderKindOf(reader), terminal_id, amount, &rf) <= 0)
      return err::kRfRead;
    id->card_data = platform::TrimRight(FieldAt(rf, kRfCardAt, kCardDataWidth));
    if (id->card_data.size() < kMinNumber) return err::kRfRead;
    id->masked = platform::TrimRight(FieldAt(rf, kRfMaskedAt, kRfMaskedWidth));
    id->reader_secured = true;
    return 1;
  }
  if (FieldAt(answer, kCardDataAt, 2) != "EN") return err::kNoCardData;
  id->card_data = platform::TrimRight(FieldAt(answer, kCardDataAt, kCardDataWidth));
  id->masked = platform::TrimRight(FieldAt(answer, kMaskedAt, kMaskedWidth));
  id->reader_secured = true;
  return 1;
}

int CashReceiptHandler::Obtain(const ParsedRequest& request, int amount, Identity* id) {
  const std::string& r = request.message;
  const std::string terminal_id = FieldAt(r, 2, 10);
  if (FieldAt(r, kPurposeAt, 2) == "02") {
    id->number = kSelfIssuedIdentity;
    return 1;
  }
  const char source = r.size() > kSourceAt ? r[kSourceAt] : ' ';
  switch (source) {
    case 'Y': {
      if (devices_.IdentityNumber(1, request.kiosk, "", "", &id->number) <= 0) {
        return err::kNoIdentity;
      }
      return platform::AllDigits(id->number) ? 1 : err::kNoIdentity;
    }
    case 'I': {
      std::string given = FieldAt(r, kIdentityAt, kIdentityWidth);
      WipeOnExit given_wipe(&given);
      id->number =
          platform::TrimRight(given.compare(0, 8, "15880000") == 0 ? given : given.substr(0, 13));
      // A number the POS program gave: only digits make an identity the host can take.
      return platform::AllDigits(id->number) ? 1 : err::kNoIdentity;
    }
    case 'A': {
      DeviceAccess::RaceSettings race;
      race.sign_port = request.sign_port;
      race.reader_port = request.reader_port;
      race.combined =
          platform::TrimRight(config_.GetFlag("VIRTUAL_POS", "INTEGRAL_TYPE", 8)) == "Y";
      race.kiosk = request.kiosk;
      std::string result;
      WipeOnExit result_wipe(&result);
      NumberSource from = NumberSource::kNone;
      if (devices_.GetAllTypeNumber(terminal_id, race, amount, &result, &from) <= 0) {
        return err::kNoCardData;
      }
      if (result.size() < kMinNumber) return err::kShortNumber;
      if (from == NumberSource::kReader) return FromCardAnswer(result, terminal_id, amount, id);
      id->number = platform::TrimRight(result);
      return id->number.size() < kMinNumber ? err::kShortNumber : 1;
    }
    default: {
      std::string answer;
      WipeOnExit answer_wipe(&answer);
      if (devices_.CardRead(1, 0, terminal_id, amount, &answer) <= 0) return err::kReaderRead;
      return FromCardAnswer(answer, terminal_id, amount, id);
    }
  }
}

int CashReceiptHandler::Handle(const ParsedRequest& request, std::string* response) {
  const std::string& r = request.message;
  const ReversedStore::RequestScope store_scope = reversed_.StartRequest();
  devices_.WritePortFields(request.sign_port, request.sign_baud, request.reader_port,
                           request.reader_baud);
  bool negative = false;
  const int amount = ParseAmount(FieldAt(r, kAmountAt, kAmountWidth), &negative);

  // What the message builder would refuse (code letters, length, purpose, a cancel without
  // the approval it names) is refused before the customer is asked for anything.
  {
    std::string probe;
    WipeOnExit probe_wipe(&probe);
    VanInputs in;
    in.card_data = "00";
    in.entry = 'K';
    int built = BuildCashReceiptMessage(r, in, clock_, &probe);
    if (built < 0) return built;
  }
  if (negative) return kErrNegativeAmount;
  // The amount field goes to the host as it stands: one that is not a number would be a
  // receipt of an amount nobody can tell.
  if (!platform::AllDigits(FieldAt(r, kAmountAt, kAmountWidth))) return err::kRequest;

  Identity id;
  int rc = Obtain(request, amount, &id);
  if (rc < 0) return rc;
  if (id.reader_secured) {
    id.entry = 'S';
    id.entry_code = "02";
  } else {
    rc = Secure(&id);
    if (rc < 0) return rc;
  }

  VanInputs in;
  in.card_data = id.card_data;
  in.entry = id.entry;
  std::string message;
  WipeOnExit message_wipe(&message);
  rc = BuildCashReceiptMessage(r, in, clock_, &message);
  if (rc < 0) return rc;

  const std::string terminal_id = FieldAt(r, 2, 10);
  HostExchange exchange;
  exchange.row = FindTransactionCode(r);
  exchange.terminal_id = terminal_id;
  exchange.amount = amount;
  exchange.message = &message;
  exchange.frame = [&](std::string_view answer) {
    return CashReceiptFrame(answer, id.entry_code, id.masked);
  };
  return host_.Run(exchange, response);
}

}  // namespace ordovan
