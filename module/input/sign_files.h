#ifndef MODULE_INPUT_SIGN_FILES_H_
#define MODULE_INPUT_SIGN_FILES_H_

#include <string>
#include <string_view>

namespace cardelm {

// The sign file operations behind the exports, with the exports' result codes
// (kSignFile* of sign_codec.h). Each logs its call and its failures in the module log.

// BMP file to sign data text. Returns the text length, or kSignFileOpen, kSignFileEmpty,
// kSignFileShort, kSignFileNotBmp.
int SignFromImageFile(const std::string& path, std::string* text);

// A BMP file image (1086 bytes, header checked) or its bare pixel rows (1024 bytes) to sign
// data. Any other length gives kSignFileShort, a bad header kSignFileNotBmp.
int SignFromData(std::string_view data, std::string* text);

// Sign data to a BMP file at `path`. Returns 1 after the whole file was written; data that
// does not decode gives kSignFileNotBmp (empty data kSignFileEmpty) and leaves any file at
// `path` as it was; a failed write gives kSignFileOpen and leaves no partial file.
int BmpFileFromSign(std::string_view text, const std::string& path);

// The pixels of the BMP at SignBmpPath(folder, name) in row order (top row first, ink 1):
// 1024, 0 when the file is missing or too short to hold the image, kSignFileNotBmp when it
// is no 1-bit 128 by 64 BMP.
int SignRowsFromFile(std::string_view folder, std::string_view name, std::string* rows);

}  // namespace cardelm

#endif  // MODULE_INPUT_SIGN_FILES_H_
