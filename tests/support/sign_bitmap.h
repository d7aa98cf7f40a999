#ifndef TESTS_SUPPORT_SIGN_BITMAP_H_
#define TESTS_SUPPORT_SIGN_BITMAP_H_

// A signature picture as the sign pad and drawing programs write it: a 1-bit, 128 by 64
// bitmap file of 1086 bytes (file and information headers, a black and white palette, then
// 64 rows of 16 bytes from the bottom up), white where nothing is drawn. Header only, so
// the benchmarks use it too.
//
//   testing_support::SignBitmap bmp;
//   for (int i = 0; i < 60; ++i) bmp.Ink(2 + i, 5 + 2 * i);
//   std::string file = bmp.File();

#include <cstddef>
#include <string>

namespace testing_support {

class SignBitmap {
 public:
  static constexpr size_t kFileSize = 1086;
  static constexpr size_t kPixelsAt = 62;
  static constexpr size_t kPixelBytes = 1024;

  // Blackens the dot at `row` (0 at the top) and `col`.
  void Ink(int row, int col) {
    char& b = pixels_[static_cast<size_t>((63 - row) * 16 + col / 8)];
    b = static_cast<char>(b & ~(0x80 >> (col % 8)));
  }
  // The pixel rows as they stand in the file (bottom row first), to fill directly.
  std::string& pixels() { return pixels_; }

  // The whole file. `pixels_per_metre` fills the resolution fields (3780 as most drawing
  // programs write them); the pad leaves them 0.
  std::string File(unsigned pixels_per_metre = 0) const {
    std::string f(kPixelsAt, '\0');
    f[0] = 'B';
    f[1] = 'M';
    Put32(&f, 2, kFileSize);
    Put32(&f, 10, kPixelsAt);
    Put32(&f, 14, 40);
    Put32(&f, 18, 128);
    Put32(&f, 22, 64);
    f[26] = 1;
    f[28] = 1;
    Put32(&f, 34, kPixelBytes);
    Put32(&f, 38, pixels_per_metre);
    Put32(&f, 42, pixels_per_metre);
    f[58] = f[59] = f[60] = static_cast<char>(0xFF);  // palette: black, then white
    return f + pixels_;
  }

  // A little-endian 32-bit header field, to make a file the reader must refuse.
  static void Put32(std::string* s, size_t at, unsigned v) {
    for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
  }

 private:
  std::string pixels_ = std::string(kPixelBytes, static_cast<char>(0xFF));
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_SIGN_BITMAP_H_
