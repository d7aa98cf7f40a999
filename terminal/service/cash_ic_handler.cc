#include "terminal/service/cash_ic_handler.h"

#include "platform/ascii.h"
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

namespace err = cash_ic_error;
static_assert(err::kNotOpened == kHostNotOpened && err::kApprovalFailed == kHostApprovalFailed);

constexpr size_t kAmountAt = 12, kAmountWidth = 9;
constexpr size_t kOptionAt = 60;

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

CashIcHandler::CashIcHandler(const HandlerSeams& seams)
    : devices_(seams.devices), reversed_(seams.reversed), clock_(seams.clock), host_(seams) {}

void CashIcHandler::Register(Dispatcher& dispatcher) {
  dispatcher.SetHandler(HandlerGroup::kH, [this](const ParsedRequest& r, std::string* out) {
    return Handle(r, out);
  });
}

int CashIcHandler::Handle(const ParsedRequest& request, std::string* response) {
  const std::string& r = request.message;
  const std::string code = FieldAt(r, 0, 2);
  // A request the message builder would refuse is refused before the store is touched or the
  // customer is asked for the card: the last approval stays where a Q0 can still find it.
  if (r.size() < 22 || code.size() != 2 || code[0] != 'H' || code[1] < '0' || code[1] > '4') {
    return err::kRefused;
  }
  bool negative = false;
  const int amount = ParseAmount(FieldAt(r, kAmountAt, kAmountWidth), &negative);
  if (negative) return kErrNegativeAmount;

  const ReversedStore::RequestScope store_scope = reversed_.StartRequest();
  devices_.WritePortFields(request.sign_port, request.sign_baud, request.reader_port,
                           request.reader_baud);
  const std::string terminal_id = FieldAt(r, 2, 10);

  // The card block: account number, holder and the reader's encrypted data; wiped on every
  // way out.
  std::string block;
  WipeOnExit block_wiper(&block);
  const bool option = r.size() > kOptionAt && r[kOptionAt] == 'Y';
  if (devices_.CashCardRead(option, terminal_id, &block) <= 0) return err::kReaderRead;
  if (block.compare(0, 2, "00") != 0) return err::kReaderAnswer;

  VanInputs in;
  in.cash_ic_block = block;
  std::string message;
  WipeOnExit message_wiper(&message);
  if (BuildCashIcMessage(r, in, clock_, &message) < 0) return err::kRefused;

  HostExchange exchange;
  exchange.row = FindTransactionCode(code);
  exchange.terminal_id = terminal_id;
  exchange.amount = amount;
  exchange.message = &message;
  exchange.frame = [](std::string_view answer) { return CashIcFrame(FrameSource(answer)); };
  return host_.Run(exchange, response);
}

}  // namespace ordovan
