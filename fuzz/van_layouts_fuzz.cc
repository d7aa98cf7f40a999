// Arbitrary bytes as request messages, device inputs and VAN answers: every builder must
// give its refusal or a well-formed message within 4096 bytes, and every frame its fixed
// length without a NUL byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "terminal/service/response_frames.h"
#include "terminal/service/van_messages.h"

namespace {

// Splits the input at 0xFF bytes into up to four parts: request, card data, PIN block,
// answer. Each part may be empty.
std::string_view Next(std::string_view* rest) {
  size_t cut = rest->find('\xff');
  std::string_view part = rest->substr(0, cut);
  *rest = cut == std::string_view::npos ? std::string_view{} : rest->substr(cut + 1);
  return part;
}

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void CheckFrame(const std::string& f, size_t length) {
  Check(f.size() == length);
  Check(f.find('\0') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view request = Next(&rest);
  std::string_view card = Next(&rest);
  std::string_view pin = Next(&rest);
  std::string_view answer = Next(&rest);

  static platform::ManualClock clock(1717000000123);
  ordovan::VanInputs in;
  in.card_data = card;
  in.message_code = "IA";
  in.entry = card.empty() ? ' ' : card[0];
  in.pin_block = pin;
  in.pin_block_code = pin.substr(0, 2);
  in.option = pin.empty() ? ' ' : pin.back();
  in.card_kind = card.empty() ? ' ' : card.back();
  in.cash_ic_block = card;

  std::string message;
  // The request as it came, then under every code so each builder sees the bytes.
  static const char* kCodes[] = {"DN", "DK", "S0", "S1", "C0", "C1", "Y0", "Y1", "Y2", "Y3", "Y4",
                                 "Y5", "Y6", "Y7", "H0", "H1", "H2", "H3", "H4", "Z0", "Z1", "Z2"};
  std::string coded(request);
  for (int i = -1; i < static_cast<int>(std::size(kCodes)); ++i) {
    if (i >= 0) {
      if (coded.size() < 2) coded.resize(2, ' ');
      coded.replace(0, 2, kCodes[i]);
    }
    int n =
        ordovan::BuildVanMessage(i < 0 ? request : std::string_view(coded), in, clock, &message);
    if (n < 0) {
      Check(n == ordovan::kMessageRefused && message.empty());
      continue;
    }
    Check(static_cast<size_t>(n) == message.size() && message.size() <= 4096);
    Check(message[4] == '\x02' && message.substr(message.size() - 2) == "\x03\r");
    Check(std::stoi(message.substr(0, 4)) == n - 4);
    Check(message.find('\0') == std::string::npos);
  }

  CheckFrame(ordovan::CreditFrame(answer, false, pin, card), ordovan::kCreditFrameLength);
  CheckFrame(ordovan::CreditFrame(answer, true, pin, card), ordovan::kCreditFrameLength);
  CheckFrame(ordovan::CashReceiptFrame(answer, pin, card), ordovan::kCashReceiptFrameLength);
  std::string point = ordovan::PointFrame(answer, pin, card);
  Check(point.size() == ordovan::kPointFrameLength || point.size() == ordovan::kPointYhFrameLength);
  Check(point.find('\0') == std::string::npos);
  CheckFrame(ordovan::CashIcFrame(answer), ordovan::kCashIcFrameLength);
  CheckFrame(ordovan::ZeroPayFrame(answer), ordovan::kZeroPayFrameLength);
  CheckFrame(ordovan::OpeningFrame(answer), ordovan::kOpeningFrameLength);
  CheckFrame(ordovan::DkFrame(answer), ordovan::kDkFrameLength);
  CheckFrame(ordovan::NetworkCancelFrame(answer), ordovan::kNetworkCancelFrameLength);
  uint32_t mixed = 0;
  for (char c : pin) mixed = mixed * 31 + static_cast<unsigned char>(c);
  const int result = static_cast<int>(mixed);
  std::string device = ordovan::DeviceFrame(request, result, answer);
  Check(device.size() == ordovan::kMaintenanceFrameLength ||
        device.size() == ordovan::kInputFrameLength);
  Check(device.find('\0') == std::string::npos);
  return 0;
}
