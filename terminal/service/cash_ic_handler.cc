#include "terminal/service/cash_ic_handler.h"

#include <cstdlib>

#include "platform/ascii.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/approval_access.h"
#include "terminal/service/device_access.h"
#include "terminal/service/dispatcher.h"
#include "terminal/service/module_access.h"
#include "terminal/service/network_cancel.h"
#include "terminal/service/opening_handlers.h"
#include "terminal/service/pending_approval.h"
#include "terminal/service/response_frames.h"
#include "terminal/service/reversed_store.h"
#include "terminal/service/van_messages.h"
#include "terminal/service/wipe.h"

namespace ordovan {
namespace {

namespace err = cash_ic_error;

// The module's answer for an exchange whose closing EOT was lost and not made good by its
// own cancel: the host's answer comes back with it.
constexpr int kUnconfirmedAnswer = -52;

constexpr size_t kAmountAt = 12, kAmountWidth = 9;
constexpr size_t kOptionAt = 60;

std::string Part(std::string_view s, size_t pos, size_t n) {
  if (pos >= s.size()) return {};
  return std::string(s.substr(pos, n));
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The amount field: digits as they stand, a minus sign in front of digits is a negative
// amount, anything else counts as 0.
int ParseAmount(std::string_view field, bool* negative) {
  *negative = false;
  size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  std::string_view rest = field.substr(i);
  if (!rest.empty() && rest[0] == '-') {
    std::string_view digits = rest.substr(1);
    while (!digits.empty() && digits.back() == ' ') digits.remove_suffix(1);
    if (AllDigits(digits)) *negative = std::atoi(std::string(digits).c_str()) > 0;
    return 0;
  }
  return AllDigits(field) ? std::atoi(std::string(field).c_str()) : 0;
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

struct Wiper {
  std::string* s;
  ~Wiper() { Wipe(s); }
};

}  // namespace

CashIcHandler::CashIcHandler(ModuleAccess& config, DeviceAccess& devices, ApprovalAccess& approval,
                             PendingApproval& pending, ReversedStore& reversed, ActivityLog* log,
                             const platform::Clock& clock)
    : config_(config),
      devices_(devices),
      approval_(approval),
      pending_(pending),
      reversed_(reversed),
      log_(log),
      clock_(clock) {}

void CashIcHandler::Register(Dispatcher& dispatcher) {
  dispatcher.SetHandler(HandlerGroup::kH, [this](const ParsedRequest& r, std::string* out) {
    return Handle(r, out);
  });
}

int CashIcHandler::Handle(const ParsedRequest& request, std::string* response) {
  const std::string& r = request.message;
  const std::string code = Part(r, 0, 2);
  // A request the message builder would refuse is refused before the store is touched or the
  // customer is asked for the card: the last approval stays where a Q0 can still find it.
  if (r.size() < 22 || code.size() != 2 || code[0] != 'H' || code[1] < '0' || code[1] > '4') {
    return err::kRefused;
  }
  bool negative = false;
  const int amount = ParseAmount(Part(r, kAmountAt, kAmountWidth), &negative);
  if (negative) return kErrNegativeAmount;

  const ReversedStore::RequestScope store_scope = reversed_.StartRequest();
  devices_.WritePortFields(request.sign_port, request.sign_baud, request.reader_port,
                           request.reader_baud);
  const std::string terminal_id = Part(r, 2, 10);

  // The card block: account number, holder and the reader's encrypted data; wiped on every
  // way out.
  std::string block;
  Wiper block_wiper{&block};
  const bool option = r.size() > kOptionAt && r[kOptionAt] == 'Y';
  if (devices_.CashCardRead(option, terminal_id, &block) <= 0) return err::kReaderRead;
  if (block.compare(0, 2, "00") != 0) return err::kReaderAnswer;

  VanInputs in;
  in.cash_ic_block = block;
  std::string message;
  Wiper message_wiper{&message};
  if (BuildCashIcMessage(r, in, clock_, &message) < 0) return err::kRefused;

  pending_.SetAuthInfo("");
  pending_.SetRequest(message);
  approval_.MessageShow(VanCommMessage(config_));
  if (log_ != nullptr) log_->Write("Call KaloIcPos", 0);
  std::string answer;
  Wiper answer_wiper{&answer};
  int rc = approval_.IcPos(message, "", "", "", "", &answer);
  if (log_ != nullptr) log_->Write("Result KaloIcPos", rc);
  approval_.MessageClose();

  auto entry_for = [&](const std::string& frame) {
    ReversedEntry entry;
    entry.tran_key = ReversedTranKey(terminal_id, amount, Part(frame, 60, 13), Part(frame, 50, 6));
    entry.request = message;
    entry.answer = answer;
    return entry;
  };
  if (rc == kUnconfirmedAnswer && code == "H0" && AnswerApproved(answer)) {
    // A purchase the host approved whose closing EOT and the module's own cancel were both
    // lost: the POS program only hears of a failure, so it is kept awaiting a confirmation
    // that never comes and taken back before the next request or at the next start.
    std::string frame = CashIcFrame(FrameSource(answer));
    const bool kept =
        reversed_.Save(entry_for(frame)) && reversed_.SetDelivery(Delivery::kAwaiting);
    if (!kept && log_ != nullptr) log_->Write("Reversed store not written", -1);
    Wipe(&frame);
  }
  if (rc < 1) return rc == -18 ? err::kNotOpened : err::kApprovalFailed;

  pending_.SetAnswer(answer);
  *response = CashIcFrame(FrameSource(answer));
  if (!reversed_.Save(entry_for(*response)) && log_ != nullptr) {
    log_->Write("Reversed store not written", -1);
  }
  return static_cast<int>(response->size());
}

}  // namespace ordovan
