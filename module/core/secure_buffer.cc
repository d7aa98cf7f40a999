#include "module/core/secure_buffer.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

namespace cardelm {
namespace {
std::atomic<WipeObserver> g_observer{nullptr};
}  // namespace

void Wipe(void* data, size_t size) {
  if (data == nullptr || size == 0) return;
  std::memset(data, 0x00, size);
  // The barrier makes each pass observable, so none of them is folded away as a dead store.
  asm volatile("" : : "r"(data) : "memory");
  std::memset(data, 0xFF, size);
  asm volatile("" : : "r"(data) : "memory");
  OPENSSL_cleanse(data, size);
}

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
