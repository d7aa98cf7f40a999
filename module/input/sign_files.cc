/*
 * Wraps the sign codec for the exports: each logs a call line, runs the conversion and logs any
 * result at or below zero together with its code. A BMP file or buffer becomes sign data through
 * ParseSignBmp, PadImageFromBmpRows and EncodeSignData. Sign data becomes a BMP file through
 * DecodeSignData and WriteSignBmp. The BMP at the default path is read back in row order.
 */
#include "module/input/sign_files.h"

#include <cstdint>

#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/input/sign_codec.h"
#include "platform/file_system.h"

namespace cardelm {
namespace {

void LogFailure(const char* what, int code) {
  Log().Error(std::string(what) + " Error [" + std::to_string(code) + "]", code);
}

// Takes BMP rows (bottom-up, ink 0) to pad order before encoding.
int EncodeRows(const std::uint8_t* bmp_rows, std::string* text) {
  SignImage image;
  PadImageFromBmpRows(bmp_rows, &image);
  return EncodeSignData(image, text);
}

}  // namespace

int SignFromImageFile(const std::string& path, std::string* text) {
  text->clear();
  Log().Line("KaloGetSignFromImage [input_sign_file : " + path + "]");
  std::string file;
  // Starting value, so an unreadable file gives kSignFileOpen.
  int r = kSignFileOpen;
  if (ModuleFiles()->ReadFile(path, &file)) {
    std::uint8_t rows[kSignImageBytes];
    r = ParseSignBmp(file, rows);
    if (r == 1) r = EncodeRows(rows, text);
  }
  if (r <= 0) LogFailure("KaloGetSignFromImage", r);
  return r;
}

int SignFromData(std::string_view data, std::string* text) {
  text->clear();
  Log().Line("KaloGetSignFromData [length : " + std::to_string(data.size()) + "]");
  int r;
  // The length alone decides the form: 1086 bytes must be a valid BMP, while 1024 bytes are taken
  // as BMP pixel rows with no header checked.
  if (data.size() == kSignBmpBytes) {
    std::uint8_t rows[kSignImageBytes];
    r = ParseSignBmp(data, rows);
    if (r == 1) r = EncodeRows(rows, text);
  } else if (data.size() == kSignImageBytes) {
    r = EncodeRows(reinterpret_cast<const std::uint8_t*>(data.data()), text);
  } else {
    r = kSignFileShort;
  }
  if (r <= 0) LogFailure("KaloGetSignFromData", r);
  return r;
}

int BmpFileFromSign(std::string_view text, const std::string& path) {
  Log().Line("KaloGetBmpFileFromSign [length : " + std::to_string(text.size()) +
             ", output_file : " + path + "]");
  int r = kSignFileEmpty;
  if (!text.empty()) {
    SignImage image;
    // Every decode failure code becomes kSignFileNotBmp, so no file is written; a write failure
    // keeps kSignFileOpen.
    r = DecodeSignData(text, &image) == 1 ? WriteSignBmp(path, image) : kSignFileNotBmp;
  }
  if (r <= 0) LogFailure("KaloGetBmpFileFromSign", r);
  return r;
}

int SignRowsFromFile(std::string_view folder, std::string_view name, std::string* rows) {
  rows->clear();
  const std::string path = SignBmpPath(folder, name);
  SignImage image;
  int r = ReadSignBmp(path, &image);
  // A missing, empty or short file counts as no signature, not as an error: 0, a plain log line
  // and empty `rows`.
  if (r == kSignFileOpen || r == kSignFileEmpty || r == kSignFileShort) {
    Log().Line("KaloGetSignData [no sign image : " + path + "]");
    return 0;
  }
  if (r != 1) {
    LogFailure("KaloGetSignData", r);
    return r;
  }
  rows->resize(kSignImageBytes);
  RowOrderFromPadImage(image, reinterpret_cast<std::uint8_t*>(rows->data()));
  return static_cast<int>(kSignImageBytes);
}

}  // namespace cardelm
