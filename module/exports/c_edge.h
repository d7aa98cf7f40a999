#ifndef MODULE_EXPORTS_C_EDGE_H_
#define MODULE_EXPORTS_C_EDGE_H_

// The edge between a caller's C memory and the module: how a caller's text is read and how
// an answer goes into a caller's buffer. Every export reads and writes through these, so
// no export reads a text without a bound or writes past the buffer it was promised.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/wipe.h"

namespace cardelm {

// The longest text read from a caller's pointer: four answer buffers, far above any field
// the interface takes. Texts are promised NUL-terminated; one that is not (a buffer filled
// to its end) is cut here instead of being read on into memory that is not the caller's.
inline constexpr size_t kCallerTextMax = 4 * 8192;

// A caller's text: empty for null, up to its NUL or `max` bytes, whichever comes first.
inline std::string_view CallerText(const char* text, size_t max = kCallerTextMax) {
  if (text == nullptr) return {};
  return std::string_view(text, strnlen(text, max));
}
// A text given with its length: at most `length` bytes, never past its own NUL; empty for
// null or a length of 0 or less.
inline std::string_view CallerText(const char* text, int length) {
  if (text == nullptr || length <= 0) return {};
  return std::string_view(text, strnlen(text, static_cast<size_t>(length)));
}
// The same as an owned string, for the fields of a request.
inline std::string CallerString(const char* text, size_t max = kCallerTextMax) {
  return std::string(CallerText(text, max));
}

// Whether an answer is followed by a NUL in the caller's buffer.
enum class Nul {
  kNone,    // the bytes alone (records of a documented width, PIN blocks)
  kAlways,  // the text and a NUL: the NUL takes the buffer's last byte when the text is long
  kIfRoom,  // a NUL only when the text left room for one
};

// The buffer of an answer whose width the interface gives as the answer's own (the
// caller learns it from the result): the copy is the answer as the module made it.
inline constexpr size_t kAnswerWidth = static_cast<size_t>(-1);

// Copies `answer` into the caller's `out`, which holds `capacity` bytes, and wipes the work
// copy: answers carry card data, PIN blocks and keys. An answer longer than the buffer is
// cut at its end, never written past it. A null `out` receives nothing. Returns the bytes
// of the answer copied.
inline size_t CopyOut(std::string_view answer, char* out, size_t capacity, Nul nul) {
  if (out == nullptr || capacity == 0) return 0;
  const size_t room = nul == Nul::kAlways ? capacity - 1 : capacity;
  const size_t n = std::min(answer.size(), room);
  std::memcpy(out, answer.data(), n);
  if (nul != Nul::kNone && n < capacity) out[n] = '\0';
  return n;
}
template <class Buffer>
size_t CopyOut(Buffer* answer, char* out, size_t capacity, Nul nul) {
  const size_t n = CopyOut(std::string_view(answer->data(), answer->size()), out, capacity, nul);
  platform::SecureWipe(answer);
  return n;
}

}  // namespace cardelm

#endif  // MODULE_EXPORTS_C_EDGE_H_
