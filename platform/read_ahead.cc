/*
 * Keeps unread bytes as the window begin_..end_ of one fixed buffer: Filled opens the window at
 * the start, Take drains it from the front and wipes every byte it hands out, and Clear wipes what
 * is left.
 */
#include "platform/read_ahead.h"

#include <algorithm>
#include <cstring>

#include "platform/wipe.h"

namespace platform {

ReadAhead::ReadAhead(size_t capacity)
    : bytes_(capacity > 0 ? new char[capacity] : nullptr), capacity_(capacity) {}

void ReadAhead::Filled(size_t n) {
  begin_ = 0;
  end_ = std::min(n, capacity_);
}

size_t ReadAhead::Take(void* out, size_t n) {
  const size_t k = std::min(n, size());
  if (k == 0) return 0;
  std::memcpy(out, bytes_.get() + begin_, k);
  SecureWipe(bytes_.get() + begin_, k);
  begin_ += k;
  if (begin_ == end_) begin_ = end_ = 0;
  return k;
}

void ReadAhead::Clear() {
  if (size() > 0) SecureWipe(bytes_.get() + begin_, size());
  begin_ = end_ = 0;
}

}  // namespace platform
