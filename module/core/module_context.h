#ifndef MODULE_CORE_MODULE_CONTEXT_H_
#define MODULE_CORE_MODULE_CONTEXT_H_

#include "module/core/device_timings.h"
#include "module/core/van_link.h"

namespace platform {
class Clock;
class FileSystem;
}  // namespace platform

namespace cardelm {

class CustomerDisplay;
class PortOpener;

// Everything the module takes from its surroundings, in one place: the clock, the file
// operations, how ports are opened, the customer's screen and the waits. Module code asks
// Context() for these instead of reaching for the system itself, so a test swaps the lot
// with one override. In the context Context() returns only `files` may be null.
struct ModuleContext {
  const platform::Clock* clock = nullptr;
  platform::FileSystem* files = nullptr;
  const PortOpener* port_opener = nullptr;
  CustomerDisplay* display = nullptr;
  VanLinkTimings van_link;
  DeviceTimings devices;
};

// The settle pauses of the serial layer (after a reset, before a close, around the sign
// pad's handshake) are there for the electronics of real devices. Devices simulated on
// pseudo-terminals answer at once, and a program driven by them for hours (the soak run,
// an integrator's test bench) may shorten those pauses with this variable: milliseconds,
// 0 to 10000, read once when the module starts; anything else leaves the product values.
inline constexpr char kDeviceSettleEnv[] = "CARDELM_DEVICE_SETTLE_MS";
void ApplyDeviceSettleOverride(const char* text, DeviceTimings* timings);

// The current context: the module's own (system clock, termios ports, headless display,
// product timings) unless a test override is active.
const ModuleContext& Context();

// The module's own context, whatever override is active.
const ModuleContext& DefaultModuleContext();

// The module's own ports and screen are built in rooms above the core (the transport, the
// display). The core only names them: the room where the module is assembled
// (module/assembly) defines these, so nothing here includes a room built on the core.
const PortOpener& AssembledPortOpener();
// The screen library when a display is there, headless otherwise; the module's own context
// asks once and keeps it for good.
CustomerDisplay* AssembledDisplay();
// Ends the questions `display` is asking the customer, as the customer's cancel (what the
// stop command does on the screen while the transport stops the devices).
void EndCustomerAsks(CustomerDisplay& display);

// A file system that sends every call to the current context's `files`. Module code that
// writes the configuration file or its logs takes this one, so a test's fault-injecting file
// system sees those writes without each caller passing it along.
platform::FileSystem* ModuleFiles();

// Makes `context` the current one for the scope; members left null are taken from the
// module's own context. Overrides nest (the previous one comes back on destruction). Set
// one up before starting threads that use the module and end it after they finished: the
// context is read without a lock.
class ScopedModuleContextOverride {
 public:
  explicit ScopedModuleContextOverride(const ModuleContext& context);
  ~ScopedModuleContextOverride();
  ScopedModuleContextOverride(const ScopedModuleContextOverride&) = delete;
  ScopedModuleContextOverride& operator=(const ScopedModuleContextOverride&) = delete;

  const ModuleContext& context() const { return context_; }

 private:
  ModuleContext context_;
  const ModuleContext* previous_;
};

}  // namespace cardelm

#endif  // MODULE_CORE_MODULE_CONTEXT_H_
