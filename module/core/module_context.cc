/*
 * Holds the current context as an atomic pointer to a test override, with a default context built
 * on first use and never freed. The override constructor fills its null members from the default
 * before publishing its own copy, and the destructor puts back the pointer it replaced.
 */
#include "module/core/module_context.h"

#include <atomic>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/file_system.h"

namespace cardelm {
namespace {

std::atomic<const ModuleContext*> g_override{nullptr};

class ContextFileSystem : public platform::FileSystemWrapper {
 public:
  ContextFileSystem() : FileSystemWrapper(nullptr) {}
  // The target is looked up on each call, so an override begun after ModuleFiles() was taken still
  // receives the calls.
  platform::FileSystem* target() const override { return Context().files; }
};

}  // namespace

void ApplyDeviceSettleOverride(const char* text, DeviceTimings* t) {
  if (text == nullptr || *text == '\0') return;
  char* end = nullptr;
  long ms = std::strtol(text, &end, 10);
  // Only a whole decimal text from 0 to 10000 counts: "50ms" stops strtol at 'm' and is ignored,
  // as are "-1" and "20000". One value then sets all five waits.
  if (end == nullptr || *end != '\0' || ms < 0 || ms > 10000) return;
  const int v = static_cast<int>(ms);
  t->close_settle_ms = v;
  t->reset_settle_ms = v;
  t->handshake_retry_ms = v;
  t->handshake_settle_ms = v;
  t->shared_reset_settle_ms = v;
}

const ModuleContext& DefaultModuleContext() {
  // Never destroyed: exports may run on other threads while the host program exits.
  static const ModuleContext* context = [] {
    auto* c = new ModuleContext;
    c->clock = &platform::DefaultClock();
    c->files = platform::DefaultFileSystem();
    c->port_opener = &AssembledPortOpener();
    c->display = AssembledDisplay();
    ApplyDeviceSettleOverride(std::getenv(kDeviceSettleEnv), &c->devices);
    return c;
  }();
  return *context;
}

platform::FileSystem* ModuleFiles() {
  static ContextFileSystem files;
  return &files;
}

const ModuleContext& Context() {
  const ModuleContext* c = g_override.load(std::memory_order_acquire);
  return c != nullptr ? *c : DefaultModuleContext();
}

ScopedModuleContextOverride::ScopedModuleContextOverride(const ModuleContext& context)
    : context_(context), previous_(g_override.load()) {
  const ModuleContext& base = DefaultModuleContext();
  if (context_.clock == nullptr) context_.clock = base.clock;
  if (context_.files == nullptr) context_.files = base.files;
  if (context_.port_opener == nullptr) context_.port_opener = base.port_opener;
  if (context_.display == nullptr) context_.display = base.display;
  g_override.store(&context_, std::memory_order_release);
}

ScopedModuleContextOverride::~ScopedModuleContextOverride() {
  g_override.store(previous_, std::memory_order_release);
}

}  // namespace cardelm
