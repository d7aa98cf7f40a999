// Whatever an idle reader sends, as the card-event listener reads it: no crash, no read past
// the bytes, an event the callback contract knows, data of the event's own length, and a log
// copy that shows no more than the tag and the first six characters of the masked number.
#include <cstddef>
#include <cstdint>
#include <string>

#include "module/readers/card_events.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool extended = (data[0] & 1) != 0;
  cardelm::CardEventPlan plan =
      cardelm::PlanCardEvent(data + 1, static_cast<int>(size - 1), extended);
  switch (plan.event) {
    case 549:
    case 1066:
    case 1200:
      if (plan.data.size() != static_cast<size_t>(plan.event)) __builtin_trap();
      break;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
      if (!plan.data.empty()) __builtin_trap();
      break;
    default:
      __builtin_trap();
  }
  const std::string log = cardelm::MaskedEventData(plan.data);
  for (size_t i = 4; i < log.size(); ++i) {
    if ((i < 512 || i >= 518) && log[i] != '*') __builtin_trap();
  }
  return 0;
}
