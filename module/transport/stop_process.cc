#include "module/transport/stop_process.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/transport/busy_flags.h"
#include "module/transport/card_listeners.h"

namespace cardelm {
namespace {

std::vector<PortRole> RolesOf(int type) {
  switch (type) {
    case 1:
      return {PortRole::kReader, PortRole::kReader2};
    case 2:
      return {PortRole::kSignPad};
    default:
      return {PortRole::kReader, PortRole::kReader2, PortRole::kSignPad};
  }
}

bool AnyOpen(const DevicePorts& ports, const std::vector<PortRole>& roles) {
  for (PortRole role : roles) {
    if (ports.IsOpen(role)) return true;
  }
  return false;
}

}  // namespace

int StopProcess(DevicePorts& ports, int type) {
  const bool known = type == 0 || type == 1 || type == 2;
  const std::vector<PortRole> roles = RolesOf(type);
  if (type == 0 || type == 1) {
    DropCardCallbacks();
    StopCardListeners();
    ReaderBusyFlag().store(0);
    SecondReaderBusyFlag().store(0);
  }
  if (type == 0 || type == 2) SignPadBusyFlag().store(0);
  // A flow may be waiting on the customer's screen instead of a port (an application list,
  // the on-screen keypad or signature): those windows end as the customer's cancel.
  if (known && Context().display != nullptr) EndCustomerAsks(*Context().display);
  // A cleared flag alone is seen only at the holder's next step; cancelling the port ends
  // the read it is blocked in now.
  if (known) {
    for (PortRole role : roles) ports.Cancel(role);
  }

  const DeviceTimings& t = Context().devices;
  for (int i = 0; i < t.stop_polls; ++i) {
    if (!AnyOpen(ports, roles)) return known ? 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(t.stop_poll_ms));
  }
  if (!AnyOpen(ports, roles)) return known ? 1 : 0;
  for (PortRole role : roles) {
    if (ports.IsOpen(role)) {
      char line[64];
      std::snprintf(line, sizeof line, "KaloStopProcess closing port [role : %d]",
                    static_cast<int>(role));
      Log().Line(line);
      ports.Close(role);
    }
  }
  return 1;
}

}  // namespace cardelm
