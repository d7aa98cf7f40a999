#ifndef MODULE_INPUT_SIGN_CODEC_H_
#define MODULE_INPUT_SIGN_CODEC_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cardelm {

// The signature: 128 columns by 64 rows, one bit per pixel.
//
// Pad order (what SignImage holds): 8 bands of 128 bytes; byte 128*B + c is column c of rows
// 8B..8B+7, bit k (least significant first) being row 8B+k. A set bit is ink.
// Row order: 64 rows of 16 bytes, top row first, leftmost pixel in the most significant bit.
// A set bit is ink.
// BMP rows: row order stored bottom row first, with ink as 0 bits (palette entry 0 is black).
inline constexpr std::size_t kSignWidth = 128, kSignHeight = 64;
inline constexpr std::size_t kSignImageBytes = 1024, kSignBmpBytes = 1086;
inline constexpr std::size_t kSignBmpHeaderBytes = kSignBmpBytes - kSignImageBytes;  // 62
using SignImage = std::array<std::uint8_t, kSignImageBytes>;

// The zero-run stream of a 1024-byte image never exceeds this (every other byte a lone zero).
inline constexpr std::size_t kSignStreamMax = 1536;
// Decrypted sign data above this is refused before it is decrypted: the worst encoding of the
// largest stream (a one-byte literal packet per byte) stays below it.
inline constexpr std::size_t kSignCipherMax = 4096;

// Results of DecodeSignData and the sign BMP helpers.
inline constexpr int kSignDataText = -1;    // no bytes in the text once Base64 is decoded
inline constexpr int kSignDataCipher = -2;  // not whole DES blocks, too long, or under 8 bytes
inline constexpr int kSignDataLength = -3;  // length is not packed BCD, or above 1536
inline constexpr int kSignDataImage = -4;   // packets broken, or the image is not 1024 bytes
inline constexpr int kSignDataCrypto = -5;  // the cipher failed
// The codes of the sign file exports.
inline constexpr int kSignFileOpen = -96;    // file cannot be opened (read) or written
inline constexpr int kSignFileEmpty = -97;   // empty file, or no data
inline constexpr int kSignFileShort = -98;   // too short to hold the image
inline constexpr int kSignFileNotBmp = -99;  // not a 1-bit 128 by 64 BMP, or undecodable sign data

// Image to sign data: compressed (packed BCD length of the zero-run stream, then its
// run-length packets), prefixed "NULL", zero-filled to whole blocks, DES-ECB under the
// working key, Base64. Returns the text length (`text` replaced), or kSignDataCrypto.
int EncodeSignData(const SignImage& pad_image, std::string* text);
int EncodeSignDataWithKey(const SignImage& pad_image, const std::uint8_t key[8], std::string* text);

// Sign data back to the image: lenient Base64, DES, the first four bytes dropped, the packets
// and zero runs undone with every bound checked. Returns 1, or a kSignData* code; on failure
// nothing is written to *pad_image.
int DecodeSignData(std::string_view text, SignImage* pad_image);
int DecodeSignDataWithKey(std::string_view text, const std::uint8_t key[8], SignImage* pad_image);

// The compression step alone (exposed for tests and the fuzz target): the plain block after
// "NULL". CompressSignImage appends; DecompressSignImage returns 1 or kSignDataLength /
// kSignDataImage and writes nothing on failure.
void CompressSignImage(const SignImage& pad_image, std::string* out);
int DecompressSignImage(const std::uint8_t* data, std::size_t len, SignImage* pad_image);

// Conversions between the orders above; every buffer is 1024 bytes.
void PadImageFromBmpRows(const std::uint8_t* bmp_rows, SignImage* pad_image);
void BmpRowsFromPadImage(const SignImage& pad_image, std::uint8_t* bmp_rows);
void RowOrderFromPadImage(const SignImage& pad_image, std::uint8_t* rows);
void PadImageFromRowOrder(const std::uint8_t* rows, SignImage* pad_image);

// The BMP path the sign exports use: "" folder is the module's folder, "" name
// "kalosign.bmp"; joined with '/'.
inline constexpr std::string_view kSignDefaultName = "kalosign.bmp";
std::string SignBmpPath(std::string_view folder, std::string_view name);

// The 1086-byte BMP file of an image.
std::string SignBmpBytes(const SignImage& pad_image);
// Writes the BMP through the module's file system to a temporary file beside `path`, then
// renames it over `path`: a reader sees the old file or the whole new one, and a failure
// leaves nothing behind. Returns 1 or kSignFileOpen.
int WriteSignBmp(const std::string& path, const SignImage& pad_image);

// Checks a BMP file image (the whole file) and takes its pixels. Returns 1, or
// kSignFileEmpty (no bytes), kSignFileShort (too short for header and pixels) or
// kSignFileNotBmp (not "BM", not a 40-byte header, not 128 by 64 bottom-up, not one plane of
// 1 bit uncompressed, or pixels outside the file). `bmp_rows` (1024 bytes) is written only
// on success.
int ParseSignBmp(std::string_view file, std::uint8_t* bmp_rows);
// Reads and checks the BMP file at `path`: kSignFileOpen when it cannot be read, else as
// ParseSignBmp, the image in pad order.
int ReadSignBmp(const std::string& path, SignImage* pad_image);

}  // namespace cardelm

#endif  // MODULE_INPUT_SIGN_CODEC_H_
