#ifndef PLATFORM_WIPE_H_
#define PLATFORM_WIPE_H_

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// Overwrites `size` bytes with zeros, then 0xFF, then zeros, in a way the compiler may not
// drop even though the buffer is dead afterwards. Every buffer that held a key, a PIN
// block, card data or a message goes through this before it is released.
void SecureWipe(void* data, size_t size);

// Wipes everything a container owns, its whole capacity and not just its length (a string
// that shrank still holds the old bytes past its end), then empties it.
void SecureWipe(std::string* s);
template <typename T, typename A>
void SecureWipe(std::vector<T, A>* v) {
  if (v == nullptr) return;
  SecureWipe(v->data(), v->capacity() * sizeof(T));
  v->clear();
}

}  // namespace platform

#endif  // PLATFORM_WIPE_H_
