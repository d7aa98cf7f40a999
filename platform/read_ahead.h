#ifndef PLATFORM_READ_AHEAD_H_
#define PLATFORM_READ_AHEAD_H_

#include <cstddef>
#include <memory>

namespace platform {

// Bytes one read took from a socket or a line beyond what its receive asked for, kept for
// the next receive. They are wiped as they leave and when dropped: what peers and devices
// send carries card data. Capacity 0 keeps nothing (every read goes straight to its caller).
class ReadAhead {
 public:
  explicit ReadAhead(size_t capacity);
  ~ReadAhead() { Clear(); }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  size_t capacity() const { return capacity_; }
  size_t size() const { return end_ - begin_; }
  // Where one read may put up to capacity() bytes; only while size() is 0. Filled(n) then
  // says how many it put there.
  char* space() { return bytes_.get(); }
  void Filled(size_t n);
  // Moves up to n of the kept bytes to `out`; the count moved.
  size_t Take(void* out, size_t n);
  // Wipes and drops the kept bytes.
  void Clear();

 private:
  std::unique_ptr<char[]> bytes_;
  size_t capacity_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

}  // namespace platform

#endif  // PLATFORM_READ_AHEAD_H_
