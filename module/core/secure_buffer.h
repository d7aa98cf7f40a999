#ifndef MODULE_CORE_SECURE_BUFFER_H_
#define MODULE_CORE_SECURE_BUFFER_H_

#include <cstddef>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace cardelm {

// The module's names for platform::SecureWipe (zeros, 0xFF, zeros, in a way the compiler
// may not drop). Every buffer that held a key, a PIN block, card data or a message goes
// through it before it is released; a string is wiped over its whole capacity and emptied.
void Wipe(void* data, size_t size);
void Wipe(std::string* s);

// Overwrites `count` bytes of `text` from `offset` with '*', clipped to the text. Used on log
// copies only; the message itself is never masked.
void Mask(std::string& text, size_t offset, size_t count);
std::string MaskedCopy(std::string_view text, size_t offset, size_t count);

// Tests register an observer to see every secret block just before it goes back to the
// heap (after the wipe), so they can prove nothing readable is left behind.
using WipeObserver = void (*)(const void* data, size_t size);
void SetWipeObserver(WipeObserver observer);
void NotifyWiped(const void* data, size_t size);

// Allocator that wipes a block before freeing it, growth included: a vector that reallocates
// leaves no copy of the secret in the block it moved out of.
template <typename T>
struct WipeAllocator {
  using value_type = T;
  WipeAllocator() noexcept = default;
  template <typename U>
  WipeAllocator(const WipeAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept {
    Wipe(p, n * sizeof(T));
    NotifyWiped(p, n * sizeof(T));
    ::operator delete(p);
  }
  template <typename U>
  bool operator==(const WipeAllocator<U>&) const noexcept {
    return true;
  }
};

// Bytes that hold a secret (keys, plaintext messages, decrypted values). No small-buffer
// storage, so every byte lives in a block the allocator wipes.
using SecureBytes = std::vector<char, WipeAllocator<char>>;

inline std::string_view View(const SecureBytes& b) { return {b.data(), b.size()}; }
inline SecureBytes ToSecure(std::string_view s) { return SecureBytes(s.begin(), s.end()); }
inline void Append(SecureBytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }

}  // namespace cardelm

#endif  // MODULE_CORE_SECURE_BUFFER_H_
