/*
 * Handles zero-pay requests Z0–Z2. Handle checks a copy of the request, lets Scan write a code
 * read on the readers into that copy when a payment carries none, builds the VAN message from it
 * and runs it through HostApproval with the zero-pay frame. Every buffer holding the request, the
 * reader answer or the message is wiped on each return path.
 */
#include "terminal/service/zero_pay_handler.h"

#include <algorithm>

#include "platform/text.h"
#include "terminal/service/device_access.h"
#include "terminal/service/dispatcher.h"
#include "terminal/service/opening_handlers.h"
#include "terminal/service/request_fields.h"
#include "terminal/service/response_frames.h"
#include "terminal/service/reversed_store.h"
#include "terminal/service/transaction_codes.h"
#include "terminal/service/van_messages.h"
#include "terminal/service/wipe.h"

namespace ordovan {
namespace {

namespace err = zero_pay_error;
// The handler's not-opened and approval-failed codes must equal the shared host codes, so a result
// passed back from host_.Run already matches zero_pay_error.
static_assert(err::kNotOpened == kHostNotOpened && err::kApprovalFailed == kHostApprovalFailed);

// Positions in the zero-pay request.
constexpr size_t kSerialAt = 12, kSerialWidth = 6;
constexpr size_t kKindAt = 18;
constexpr size_t kCodeAt = 19, kCodeWidth = 60;
constexpr size_t kAmountAt = 129, kAmountWidth = 9;
constexpr size_t kMinRequest = 22;
// Positions in the card answer of a scan.
constexpr size_t kScannedAt = 1588, kScannedWidth = 1200;
constexpr size_t kMinCode = 24;

// Spaces and NULs both count as blank, and an empty field is blank too.
bool Blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\0'; });
}

}  // namespace

// Example: a 24-character text whose second character is '-' and that has four dashes in all gives
// 'Q'; the same text with three dashes gives 0; any other second character gives 'B'.
char ZeroPayCodeKind(std::string_view text) {
  if (text.size() < kMinCode) return 0;
  if (text[1] != '-') return 'B';
  return std::count(text.begin(), text.end(), '-') >= 4 ? 'Q' : 0;
}

ZeroPayHandler::ZeroPayHandler(const HandlerSeams& seams)
    : devices_(seams.devices), reversed_(seams.reversed), host_(seams) {}

void ZeroPayHandler::Register(Dispatcher& dispatcher) {
  dispatcher.SetHandler(HandlerGroup::kZ, [this](const ParsedRequest& r, std::string* out) {
    return Handle(r, out);
  });
}

int ZeroPayHandler::Scan(const std::string& terminal_id, int amount, std::string* message) {
  std::string answer;
  WipeOnExit answer_wiper(&answer);
  if (devices_.CardReadPassedReaders(terminal_id, amount, &answer) <= 0) return err::kReaderRead;
  // A usable answer starts with "00" and carries "06" at positions 4-5; anything else is treated
  // as no scanned text.
  if (answer.compare(0, 2, "00") != 0 || FieldAt(answer, 4, 2) != "06") return err::kScannedText;
  std::string text = platform::TrimRight(FieldAt(answer, kScannedAt, kScannedWidth));
  WipeOnExit text_wiper(&text);
  const char kind = text.size() > 3 ? ZeroPayCodeKind(text) : 0;
  // The request has 60 characters for the code: a longer one would be sent cut, or would run
  // over the fields behind it.
  if (kind == 0 || text.size() > kCodeWidth) return err::kScannedText;
  // The request copy is padded with spaces up to 79 characters, so the kind at 18 and the
  // 60-character code at 19 can be written even into a short request.
  if (message->size() < kCodeAt + kCodeWidth) message->resize(kCodeAt + kCodeWidth, ' ');
  (*message)[kKindAt] = kind;
  message->replace(kCodeAt, kCodeWidth, text + std::string(kCodeWidth - text.size(), ' '));
  return 1;
}

int ZeroPayHandler::Handle(const ParsedRequest& request, std::string* response) {
  const ReversedStore::RequestScope store_scope = reversed_.StartRequest();
  devices_.WritePortFields(request.sign_port, request.sign_baud, request.reader_port,
                           request.reader_baud);
  std::string r = request.message;
  WipeOnExit request_wiper(&r);
  const TransactionCode* row = FindTransactionCode(r);
  if (r.size() < kMinRequest || row == nullptr || row->group != HandlerGroup::kZ) {
    return err::kRequest;
  }
  // Z2 is the inquiry, and Z0 and Z1 count as payments here. Reading r[1] is in range because the
  // length check above has passed.
  const bool payment = r[1] != '2';
  // Payments and their cancels are matched by the serial; nothing is asked without it.
  if (payment && Blank(FieldAt(r, kSerialAt, kSerialWidth))) return err::kRequest;
  bool negative = false;
  const int amount = ParseAmount(FieldAt(r, kAmountAt, kAmountWidth), &negative);
  // A payment's amount goes to the host as it stands, and names the payment a cancel on
  // request compares: it must be a number.
  if (payment && !platform::AllDigits(FieldAt(r, kAmountAt, kAmountWidth))) return err::kRequest;
  const std::string terminal_id = FieldAt(r, 2, 10);

  // A payment with no code in the request gets one from the readers; the inquiry never scans.
  if (payment && Blank(FieldAt(r, kCodeAt, kCodeWidth))) {
    int rc = Scan(terminal_id, amount, &r);
    if (rc < 0) return rc;
  }

  std::string message;
  WipeOnExit message_wiper(&message);
  int rc = BuildZeroPayMessage(r, &message);
  if (rc < 0) return rc;

  HostExchange exchange;
  exchange.row = row;
  exchange.terminal_id = terminal_id;
  exchange.amount = amount;
  exchange.message = &message;
  exchange.frame = [](std::string_view answer) { return ZeroPayFrame(answer); };
  return host_.Run(exchange, response);
}

}  // namespace ordovan
