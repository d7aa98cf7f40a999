#ifndef TERMINAL_RECORDS_RECEIPT_SIGNATURE_H_
#define TERMINAL_RECORDS_RECEIPT_SIGNATURE_H_

// The customer's signature on a receipt: the record's sign data turned into a bitmap by the
// security module. The module writes a file, so the file goes into a folder of its own that
// only this user can enter (a shared temporary folder would let another user swap the picture
// or read the signature) and is removed with its folder before the bitmap is handed on.
#include <functional>
#include <string>
#include <string_view>

namespace ordovan {

// Writes the sign data as a BMP file at `bmp_path`; > 0 once written (the module's export).
using SignBmpWriter = std::function<int(const std::string& sign_data, const std::string& bmp_path)>;
SignBmpWriter CardelmSignBmpWriter();

inline constexpr size_t kSignBmpSize = 1086;     // 62-byte header, 128 x 64 at 1 bit
inline constexpr size_t kSignBmpMaxRead = 8192;  // what the receipt reads of the file at most

// True for the signature bitmap the module writes: "BM", the size, pixel offset 62, a 40-byte
// header, 128 x 64, one plane, 1 bit, no compression, and the whole pixel data present.
bool ValidSignBmp(std::string_view bytes);

struct SignatureBitmap {
  int result = 0;     // the writer's result; 0 when there was no sign data to write
  std::string bytes;  // the validated BMP, or empty (the picture area stays white)
};

// The bitmap of `sign_data`, written by `writer` into a fresh private folder under
// `temp_root` (empty: $TMPDIR, else /tmp). Nothing is left behind, whatever the writer did.
SignatureBitmap MakeSignatureBitmap(std::string_view sign_data, const SignBmpWriter& writer,
                                    const std::string& temp_root = {});

}  // namespace ordovan

#endif  // TERMINAL_RECORDS_RECEIPT_SIGNATURE_H_
