// Point (Y) and cash IC (H) requests as a POS program might send them, with the module's
// card, secured-text, cash card and RF answers, the typed number and the VAN answers taken
// from the same input, through the two handlers. The input is split at the first three 0xFF
// bytes: request message, card answer (or cash card block), other device answers, VAN answer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "terminal/service/approval_access.h"
#include "terminal/service/cash_ic_handler.h"
#include "terminal/service/device_access.h"
#include "terminal/service/pending_approval.h"
#include "terminal/service/point_handler.h"
#include "terminal/service/reversed_store.h"
#include "tests/terminal/service/fake_module.h"
#include "tests/terminal/service/scripted_devices.h"

namespace {

// Answers every exchange (the point password inquiry and the approval) with the same text.
class FixedApproval : public ordovan::ApprovalAccess {
 public:
  std::string answer;
  int IcPos(const std::string&, const std::string&, const std::string&, const std::string&,
            const std::string&, std::string* out) override {
    if (answer.empty()) return -35;
    *out = answer;
    return static_cast<int>(answer.size());
  }
  void MessageShow(const std::string&) override {}
  void MessageClose() override {}
};

std::string_view Take(std::string_view* rest) {
  size_t at = rest->find('\xff');
  std::string_view part = rest->substr(0, at);
  *rest = at == std::string_view::npos ? std::string_view() : rest->substr(at + 1);
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string message(Take(&rest));
  if (message.size() > 2048) return 0;
  const std::string card(Take(&rest));
  const std::string other(Take(&rest));
  const std::string van(rest);

  ordovan::FakeModule config;
  config.flags["CONFIG/READER_PORT"] = "11";
  config.flags["CONFIG/READER_BAUDRATE"] = "115200";
  ordovan::ScriptedDevices devices;
  auto answer = [](const std::string& text) {
    return [text](std::string* out) {
      *out = text;
      return text.empty() ? -1 : static_cast<int>(text.size());
    };
  };
  devices.card_info = answer(card);
  devices.cash = answer(card);
  devices.encrypt = answer(other);
  devices.rf_card = answer(other);
  devices.msg2 = answer(other);
  devices.msg = answer(other);
  FixedApproval approval;
  approval.answer = van;
  ordovan::EntryWaits waits;
  ordovan::DeviceAccess access(config, devices, nullptr, nullptr, waits, "/nonexistent/saved");
  access.reader_store().SetPassed(ordovan::ReaderKind::kMain, true);
  ordovan::PendingApproval pending;
  ordovan::ReversedStore reversed(config, "reversed");
  ordovan::PointHandler points(ordovan::HandlerSeams{config, access, approval, pending, reversed,
                                                     nullptr, platform::DefaultClock()});
  ordovan::CashIcHandler cash_ic(ordovan::HandlerSeams{config, access, approval, pending, reversed,
                                                       nullptr, platform::DefaultClock()});
  ordovan::ParsedRequest request;
  request.sign_port = "13";
  request.message = message;
  std::string response;
  const bool point = !message.empty() && message[0] == 'Y';
  int rc = point ? points.Handle(request, &response) : cash_ic.Handle(request, &response);
  if (rc > 0 && static_cast<size_t>(rc) != response.size()) __builtin_trap();
  if (rc > 0 && response.find('\0') != std::string::npos) __builtin_trap();
  if (rc <= 0 && !response.empty()) __builtin_trap();
  const size_t expected = point ? (response.size() == 358 ? 358 : 1058) : 199;
  if (rc > 0 && response.size() != expected) __builtin_trap();
  return 0;
}
