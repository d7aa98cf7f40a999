#include "platform/wipe.h"

#include <string.h>

#include <cstring>

namespace platform {

void SecureWipe(void* data, size_t size) {
  if (data == nullptr || size == 0) return;
  std::memset(data, 0x00, size);
  // The barrier makes each pass observable, so none of them is folded away as a dead store.
  asm volatile("" : : "r"(data) : "memory");
  std::memset(data, 0xFF, size);
  asm volatile("" : : "r"(data) : "memory");
  // Never left out by the compiler either, and at memset's speed: OPENSSL_cleanse stored
  // eight bytes at a time, several times slower over the kilobytes of a frame or log line.
  explicit_bzero(data, size);
}

void SecureWipe(std::string* s) {
  if (s == nullptr) return;
  // data() of an empty string may point at the small buffer; capacity() covers it too.
  SecureWipe(s->data(), s->capacity());
  s->clear();
}

}  // namespace platform
