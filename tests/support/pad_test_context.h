#ifndef TESTS_SUPPORT_PAD_TEST_CONTEXT_H_
#define TESTS_SUPPORT_PAD_TEST_CONTEXT_H_

// A program home and module context for flows on the sign pad and the readers over scripted
// ports: short device timings, a scripted display, a manual clock, and helpers for the pad's
// frames. Header only: it needs the module, which the shared test helpers do not link.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/transport/busy_flags.h"
#include "module/transport/card_listeners.h"
#include "module/transport/device_frame.h"
#include "platform/clock.h"
#include "tests/support/scripted_display.h"
#include "tests/support/scripted_port.h"
#include "tests/support/temp_home.h"

namespace testing_support {

class PadTestContext {
 public:
  // `config` is the [CONFIG] section's lines after TYPE and LOG.
  explicit PadTestContext(const std::string& config) {
    WriteFile(home_.Config(), "[CONFIG]\nTYPE=TEST\nLOG=Y\n" + config);
    clock_.SetLocal(2026, 12, 12, 9, 30, 15);
    context_.clock = &clock_;
    context_.port_opener = &opener_;
    context_.display = &screen_;
    // One pad read step is 20 ms instead of 500: a SIGN_TIMEOUT of 5 s (10 steps) runs out in
    // a fifth of a second.
    context_.devices.pad_read_ms = 20;
    context_.devices.pad_inter_byte_ms = 10;
    context_.devices.close_settle_ms = 1;
    context_.devices.reset_settle_ms = 1;
    context_.devices.handshake_retry_ms = 1;
    context_.devices.handshake_settle_ms = 1;
    context_.devices.shared_reset_settle_ms = 1;
    context_.devices.stop_poll_ms = 5;
    use_ = std::make_unique<cardelm::ScopedModuleContextOverride>(context_);
    cardelm::LoadModuleSettings();
  }
  ~PadTestContext() {
    use_.reset();
    cardelm::SignPadBusyFlag().store(0);
    cardelm::ReaderBusyFlag().store(0);
    cardelm::SecondReaderBusyFlag().store(0);
    cardelm::ReadersInCardWindow().store(0);
  }

  // Makes changes to context() take effect (the override keeps its own copy).
  void Apply() {
    use_.reset();
    use_ = std::make_unique<cardelm::ScopedModuleContextOverride>(context_);
  }

  std::string LogText() { return ReadFile(cardelm::Log().FilePathFor(clock_.Now())); }

  static std::string Ack() { return cardelm::BuildFrame(0x06, ""); }
  // A PIN answer: the block at frame bytes 8..23.
  static std::string PinAnswer(const std::string& block) {
    return cardelm::BuildFrame(0xB4, "0016" + block);
  }
  static std::string NumberAnswer(const std::string& digits) {
    char count[3];
    std::snprintf(count, sizeof count, "%02d", static_cast<int>(digits.size()));
    return cardelm::BuildFrame(0xB3, count + digits);
  }

  // Waits until the port saw `n` writes; false after two seconds.
  static bool WaitForWrites(const ScriptedPort& port, size_t n) {
    for (int i = 0; i < 400; ++i) {
      if (port.writes().size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  TempHome& home() { return home_; }
  ScriptedPortOpener& opener() { return opener_; }
  ScriptedDisplay& screen() { return screen_; }
  cardelm::ModuleContext& context() { return context_; }

 private:
  TempHome home_;
  platform::ManualClock clock_;
  ScriptedPortOpener opener_;
  ScriptedDisplay screen_;
  cardelm::ModuleContext context_;
  std::unique_ptr<cardelm::ScopedModuleContextOverride> use_;
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_PAD_TEST_CONTEXT_H_
