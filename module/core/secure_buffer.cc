/*
 * Wipes and masks buffers and passes each wiped block to one process-wide test observer. The
 * observer is held as an atomic function pointer, and NotifyWiped does nothing while none is set.
 */
#include "module/core/secure_buffer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "platform/wipe.h"

namespace cardelm {
namespace {
std::atomic<WipeObserver> g_observer{nullptr};
}  // namespace

void Wipe(void* data, size_t size) { platform::SecureWipe(data, size); }

void Wipe(std::string* s) { platform::SecureWipe(s); }

// For a 10-character text, offset 6 and count 8 star the last 4; an offset at or past the end
// changes nothing.
void Mask(std::string& text, size_t offset, size_t count) {
  if (offset >= text.size()) return;
  size_t n = std::min(count, text.size() - offset);
  std::memset(text.data() + offset, '*', n);
}

std::string MaskedCopy(std::string_view text, size_t offset, size_t count) {
  std::string copy(text);
  Mask(copy, offset, count);
  return copy;
}

void SetWipeObserver(WipeObserver observer) { g_observer.store(observer); }

void NotifyWiped(const void* data, size_t size) {
  WipeObserver o = g_observer.load(std::memory_order_relaxed);
  if (o != nullptr) o(data, size);
}

}  // namespace cardelm
