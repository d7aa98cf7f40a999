#include "terminal/service/zero_pay_handler.h"

#include <algorithm>

#include "terminal/service/activity_log.h"
#include "terminal/service/approval_access.h"
#include "terminal/service/device_access.h"
#include "terminal/service/dispatcher.h"
#include "terminal/service/module_access.h"
#include "terminal/service/opening_handlers.h"
#include "terminal/service/pending_approval.h"
#include "terminal/service/request_fields.h"
#include "terminal/service/response_frames.h"
#include "terminal/service/reversed_store.h"
#include "terminal/service/transaction_codes.h"
#include "terminal/service/van_messages.h"
#include "terminal/service/wipe.h"

namespace ordovan {
namespace {

namespace err = zero_pay_error;

constexpr int kUnconfirmedAnswer = -52;

// Positions in the zero-pay request.
constexpr size_t kSerialAt = 12, kSerialWidth = 6;
constexpr size_t kKindAt = 18;
constexpr size_t kCodeAt = 19, kCodeWidth = 60;
constexpr size_t kAmountAt = 129, kAmountWidth = 9;
constexpr size_t kMinRequest = 22;
// Positions in the card answer of a scan.
constexpr size_t kScannedAt = 1588, kScannedWidth = 1200;
// Where the approval status sits in a zero-pay answer.
constexpr size_t kStatusAt = 31;
constexpr size_t kMinCode = 24;

struct Wiper {
  std::string* s;
  ~Wiper() { Wipe(s); }
};

bool Blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\0'; });
}

}  // namespace

char ZeroPayCodeKind(std::string_view text) {
  if (text.size() < kMinCode) return 0;
  if (text[1] != '-') return 'B';
  return std::count(text.begin(), text.end(), '-') >= 4 ? 'Q' : 0;
}

ZeroPayHandler::ZeroPayHandler(ModuleAccess& config, DeviceAccess& devices,
                               ApprovalAccess& approval, PendingApproval& pending,
                               ReversedStore& reversed, ActivityLog* log)
    : config_(config),
      devices_(devices),
      approval_(approval),
      pending_(pending),
      reversed_(reversed),
      log_(log) {}

void ZeroPayHandler::Register(Dispatcher& dispatcher) {
  dispatcher.SetHandler(HandlerGroup::kZ, [this](const ParsedRequest& r, std::string* out) {
    return Handle(r, out);
  });
}

int ZeroPayHandler::Scan(const std::string& terminal_id, int amount, std::string* message) {
  std::string answer;
  Wiper answer_wiper{&answer};
  if (devices_.CardReadPassedReaders(terminal_id, amount, &answer) <= 0) return err::kReaderRead;
  if (answer.compare(0, 2, "00") != 0 || FieldAt(answer, 4, 2) != "06") return err::kScannedText;
  std::string text = TrimTrailing(FieldAt(answer, kScannedAt, kScannedWidth));
  Wiper text_wiper{&text};
  const char kind = text.size() > 3 ? ZeroPayCodeKind(text) : 0;
  // The request has 60 characters for the code: a longer one would be sent cut, or would run
  // over the fields behind it.
  if (kind == 0 || text.size() > kCodeWidth) return err::kScannedText;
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
  Wiper request_wiper{&r};
  const TransactionCode* row = FindTransactionCode(r);
  if (r.size() < kMinRequest || row == nullptr || row->group != HandlerGroup::kZ) {
    return err::kRequest;
  }
  const bool payment = r[1] != '2';
  // Payments and their cancels are matched by the serial; nothing is asked without it.
  if (payment && Blank(FieldAt(r, kSerialAt, kSerialWidth))) return err::kRequest;
  bool negative = false;
  const int amount = ParseAmountField(FieldAt(r, kAmountAt, kAmountWidth), &negative);
  // A payment's amount goes to the host as it stands, and names the payment a cancel on
  // request compares: it must be a number.
  if (payment && !IsDigits(FieldAt(r, kAmountAt, kAmountWidth))) return err::kRequest;
  const std::string terminal_id = FieldAt(r, 2, 10);

  if (payment && Blank(FieldAt(r, kCodeAt, kCodeWidth))) {
    int rc = Scan(terminal_id, amount, &r);
    if (rc < 0) return rc;
  }

  std::string message;
  Wiper message_wiper{&message};
  int rc = BuildZeroPayMessage(r, &message);
  if (rc < 0) return rc;

  pending_.SetAuthInfo("");
  pending_.SetRequest(message);
  approval_.MessageShow(VanCommMessage(config_));
  if (log_ != nullptr) log_->Write("Call KaloIcPos", 0);
  std::string answer;
  Wiper answer_wiper{&answer};
  rc = approval_.IcPos(message, "", "", "", "", &answer);
  if (log_ != nullptr) log_->Write("Result KaloIcPos", rc);
  approval_.MessageClose();

  auto keep = [&](Delivery mark) {
    ReversedEntry entry;
    // The approval's own number and date, where the host and the network cancel read them.
    entry.tran_key =
        ReversedTranKey(terminal_id, amount, FieldAt(answer, kZeroPayNumberAt, kZeroPayNumberWidth),
                        FieldAt(answer, kZeroPayDateAt, kZeroPayDateWidth));
    entry.request = message;
    entry.answer = answer;
    bool kept = reversed_.Save(entry);
    if (kept && mark == Delivery::kAwaiting) kept = reversed_.SetDelivery(mark);
    if (!kept && log_ != nullptr) log_->Write("Reversed store not written", -1);
  };
  const bool answered = AnswerReaches(answer, kStatusAt);
  if (rc == kUnconfirmedAnswer && answered && answer[kStatusAt] == 'O') {
    keep(Delivery::kAwaiting);
  }
  if (rc < 1) return rc == -18 ? err::kNotOpened : err::kApprovalFailed;
  if (!answered) {
    if (log_ != nullptr) log_->Write("Answer too short", static_cast<int>(answer.size()));
    return err::kApprovalFailed;
  }

  pending_.SetAnswer(answer);
  *response = ZeroPayFrame(answer);
  keep(Delivery::kNone);
  return static_cast<int>(response->size());
}

}  // namespace ordovan
