/*
 * Converts the signature image between the pad's band order, row order, BMP rows and the encrypted
 * text form. To encode, each zero run becomes a zero byte and a count, the stream length goes
 * first as two packed BCD bytes and the stream follows as run-length packets. That block sits
 * behind a "NULL" prefix, is zero-filled to whole DES blocks, encrypted DES-ECB and Base64
 * encoded. Decoding reverses each step, checks every bound and writes the image only after it
 * succeeds. The BMP helpers build and check the 1086-byte file, and writes go to a temporary file
 * that is then renamed over the target.
 */
#include "module/input/sign_codec.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

#include "module/core/codecs.h"
#include "module/core/config_file.h"
#include "module/core/des_cipher.h"
#include "module/core/module_context.h"
#include "module/core/secure_buffer.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace cardelm {
namespace {

// Four bytes before the compressed block; decoding skips them without comparing their content.
constexpr std::string_view kPlainPrefix = "NULL";
constexpr std::size_t kRowBytes = kSignWidth / 8;  // 16
// The largest count a signed packet byte can carry in either direction.
constexpr int kPacketMax = 127;

// The run-length packets of `in`: a count 1..127 and one byte for a run of two or more equal
// bytes; a count -1..-127 and that many bytes for anything else, a literal ending where three
// equal bytes begin.
void RunLengthEncode(const std::uint8_t* in, std::size_t n, std::string* out) {
  // Example: A A A B C D D D gives (3,A), then a literal from B that stops at the first D because
  // three Ds follow, so (-2,B,C), then (3,D). Two equal bytes in the middle stay in a literal,
  // while two at a packet's start make a run packet.
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = 1;
    while (i + run < n && run < kPacketMax && in[i + run] == in[i]) ++run;
    if (run >= 2) {
      out->push_back(static_cast<char>(run));
      out->push_back(static_cast<char>(in[i]));
      i += run;
      continue;
    }
    std::size_t j = i + 1;
    while (j < n && j - i < kPacketMax) {
      if (j + 2 < n && in[j] == in[j + 1] && in[j] == in[j + 2]) break;
      ++j;
    }
    // The negative length is stored as its two's-complement byte, so a literal of 2 is the byte
    // 0xFE.
    out->push_back(static_cast<char>(-static_cast<int>(j - i)));
    out->append(reinterpret_cast<const char*>(in + i), j - i);
    i = j;
  }
}

// Packed BCD digit pair; -1 when a nibble is not a decimal digit.
int BcdByte(std::uint8_t b) {
  // Example: 0x15 gives 15; 0x1A gives -1.
  int hi = b >> 4, lo = b & 0x0F;
  if (hi > 9 || lo > 9) return -1;
  return hi * 10 + lo;
}

// Only meant for 0..99; CompressSignImage passes at most 15 and 99.
std::uint8_t ToBcd(int v) { return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10)); }

// Put16, Put32, Get16 and Get32 are little-endian, the byte order of BMP header fields.
void Put16(std::string* s, std::size_t at, std::uint16_t v) {
  (*s)[at] = static_cast<char>(v & 0xFF);
  (*s)[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string* s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
}
std::uint32_t Get32(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(s[at + i]);
  return v;
}
std::uint16_t Get16(std::string_view s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(s[at]) |
                                    static_cast<std::uint8_t>(s[at + 1]) << 8);
}

}  // namespace

// Nonzero bytes pass through unchanged, and each zero run becomes a 0 byte followed by its length.
// Runs longer than 255 are split into (0,255) pairs: 300 zeros give 0 FF 0 2D, and exactly 255
// gives 0 FF. The worst case, alternating nonzero bytes and lone zeros, is 512 + 512*2 = 1536
// bytes, which is kSignStreamMax.
void CompressSignImage(const SignImage& pad_image, std::string* out) {
  std::uint8_t stream[kSignStreamMax];
  std::size_t n = 0;
  for (std::size_t i = 0; i < kSignImageBytes;) {
    if (pad_image[i] != 0) {
      stream[n++] = pad_image[i++];
      continue;
    }
    std::size_t run = 0;
    while (i < kSignImageBytes && pad_image[i] == 0) ++run, ++i;
    for (; run > 255; run -= 255) stream[n++] = 0, stream[n++] = 0xFF;
    stream[n++] = 0;
    stream[n++] = static_cast<std::uint8_t>(run);
  }
  // The stream length as two BCD bytes of hundreds and units: n = 1234 is written 0x12 0x34.
  out->push_back(static_cast<char>(ToBcd(static_cast<int>(n / 100))));
  out->push_back(static_cast<char>(ToBcd(static_cast<int>(n % 100))));
  RunLengthEncode(stream, n, out);
}

int DecompressSignImage(const std::uint8_t* data, std::size_t len, SignImage* pad_image) {
  if (len < 2) return kSignDataLength;
  int hi = BcdByte(data[0]), lo = BcdByte(data[1]);
  if (hi < 0 || lo < 0) return kSignDataLength;
  // Example: 0x12 0x34 gives 1234; anything above 1536 is refused before any packet is read.
  const std::size_t want = static_cast<std::size_t>(hi * 100 + lo);
  if (want > kSignStreamMax) return kSignDataLength;

  // Packets until the stream has its length; what follows (the block filling) is ignored.
  std::uint8_t stream[kSignStreamMax];
  std::size_t n = 0;
  std::size_t at = 2;
  while (n < want) {
    if (at >= len) return kSignDataImage;
    // The count is read as a signed byte: 0x03 is a run of 3, 0xFE a literal of 2, and 0 is
    // refused.
    const int count = static_cast<std::int8_t>(data[at++]);
    if (count == 0) return kSignDataImage;
    const std::size_t k = static_cast<std::size_t>(count > 0 ? count : -count);
    // A packet that would go past the announced length is refused rather than cut short.
    if (k > want - n) return kSignDataImage;
    if (count > 0) {
      if (at >= len) return kSignDataImage;
      std::memset(stream + n, data[at++], k);
    } else {
      if (k > len - at) return kSignDataImage;
      std::memcpy(stream + n, data + at, k);
      at += k;
    }
    n += k;
  }

  // Second stage: the zero pairs are expanded into a local image, which is copied out only after
  // the size check, so a failure leaves *pad_image untouched.
  SignImage image;
  std::size_t out = 0;
  for (std::size_t i = 0; i < n;) {
    std::uint8_t b = stream[i++];
    if (b != 0) {
      if (out >= kSignImageBytes) return kSignDataImage;
      image[out++] = b;
      continue;
    }
    // A zero as the last stream byte has no count byte after it.
    if (i >= n) return kSignDataImage;
    std::size_t run = stream[i++];
    if (run > kSignImageBytes - out) return kSignDataImage;
    std::memset(image.data() + out, 0, run);
    out += run;
  }
  // The stream must fill the image exactly: fewer bytes are refused as well as more.
  if (out != kSignImageBytes) return kSignDataImage;
  *pad_image = image;
  return 1;
}

int EncodeSignDataWithKey(const SignImage& pad_image, const std::uint8_t key[8],
                          std::string* text) {
  std::string plain(kPlainPrefix);
  CompressSignImage(pad_image, &plain);
  // Zero fill to whole DES blocks: a 13-byte plain block (prefix included) becomes 16.
  plain.resize((plain.size() + kDesBlock - 1) / kDesBlock * kDesBlock, '\0');
  auto* p = reinterpret_cast<std::uint8_t*>(plain.data());
  // Encrypted in place. On failure the plain copy is wiped and `text` is left empty.
  if (!DesEcbEncrypt(key, p, plain.size(), p)) {
    Wipe(&plain);
    text->clear();
    return kSignDataCrypto;
  }
  *text = Base64Encode(plain);
  return static_cast<int>(text->size());
}

int EncodeSignData(const SignImage& pad_image, std::string* text) {
  std::uint8_t key[kDesKeySize];
  // The working key sits in a local buffer that is wiped whatever the result.
  SignWorkingKey(key);
  int r = EncodeSignDataWithKey(pad_image, key, text);
  Wipe(key, sizeof key);
  return r;
}

int DecodeSignDataWithKey(std::string_view text, const std::uint8_t key[8], SignImage* pad_image) {
  SecureBytes bytes;
  int n = Base64DecodeLenient(text, &bytes, kSignCipherMax + 1);
  // Zero or negative means Base64 gave no bytes.
  if (n <= 0) return kSignDataText;
  if (bytes.size() % kDesBlock != 0 || bytes.size() > kSignCipherMax) return kSignDataCipher;
  auto* p = reinterpret_cast<std::uint8_t*>(bytes.data());
  if (!DesEcbDecrypt(key, p, bytes.size(), p)) return kSignDataCrypto;
  // Decryption is in place in `bytes`; the prefix is dropped by offset only.
  return DecompressSignImage(p + kPlainPrefix.size(), bytes.size() - kPlainPrefix.size(),
                             pad_image);
}

int DecodeSignData(std::string_view text, SignImage* pad_image) {
  std::uint8_t key[kDesKeySize];
  SignWorkingKey(key);
  int r = DecodeSignDataWithKey(text, key, pad_image);
  Wipe(key, sizeof key);
  return r;
}

// Example: pad byte 128*1 + 10 with bit 3 set is row 11, column 10, so byte 11*16 + 1 gets mask
// 0x80 >> 2 = 0x20. The output is cleared first, because bits are only ever ORed in.
void RowOrderFromPadImage(const SignImage& pad_image, std::uint8_t* rows) {
  std::memset(rows, 0, kSignImageBytes);
  for (std::size_t band = 0; band < kSignHeight / 8; ++band) {
    for (std::size_t c = 0; c < kSignWidth; ++c) {
      const std::uint8_t b = pad_image[band * kSignWidth + c];
      if (b == 0) continue;
      const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (c % 8));
      for (std::size_t k = 0; k < 8; ++k) {
        if (b >> k & 1) rows[(band * 8 + k) * kRowBytes + c / 8] |= mask;
      }
    }
  }
}

// Exact inverse of RowOrderFromPadImage: the bit (0x80 >> j) of row r, byte m sets bit r%8 of byte
// 128*(r/8) + 8m + j.
void PadImageFromRowOrder(const std::uint8_t* rows, SignImage* pad_image) {
  pad_image->fill(0);
  for (std::size_t r = 0; r < kSignHeight; ++r) {
    for (std::size_t m = 0; m < kRowBytes; ++m) {
      const std::uint8_t b = rows[r * kRowBytes + m];
      if (b == 0) continue;
      for (std::size_t j = 0; j < 8; ++j) {
        if (b & (0x80 >> j)) {
          (*pad_image)[(r / 8) * kSignWidth + m * 8 + j] |= static_cast<std::uint8_t>(1 << (r % 8));
        }
      }
    }
  }
}

void PadImageFromBmpRows(const std::uint8_t* bmp_rows, SignImage* pad_image) {
  std::uint8_t rows[kSignImageBytes];
  for (std::size_t r = 0; r < kSignHeight; ++r) {
    // BMP rows are stored bottom-up, so row r of row order comes from BMP row 63 - r, and the bits
    // are inverted because the BMP marks ink with 0.
    const std::uint8_t* from = bmp_rows + (kSignHeight - 1 - r) * kRowBytes;
    for (std::size_t m = 0; m < kRowBytes; ++m) {
      rows[r * kRowBytes + m] = static_cast<std::uint8_t>(~from[m]);
    }
  }
  PadImageFromRowOrder(rows, pad_image);
}

// Goes through row order and then flips rows and bits, the mirror image of PadImageFromBmpRows.
void BmpRowsFromPadImage(const SignImage& pad_image, std::uint8_t* bmp_rows) {
  std::uint8_t rows[kSignImageBytes];
  RowOrderFromPadImage(pad_image, rows);
  for (std::size_t r = 0; r < kSignHeight; ++r) {
    std::uint8_t* to = bmp_rows + (kSignHeight - 1 - r) * kRowBytes;
    for (std::size_t m = 0; m < kRowBytes; ++m) {
      to[m] = static_cast<std::uint8_t>(~rows[r * kRowBytes + m]);
    }
  }
}

// An empty folder falls back to ModuleHome() and an empty name to kSignDefaultName.
std::string SignBmpPath(std::string_view folder, std::string_view name) {
  std::string dir = folder.empty() ? ModuleHome() : std::string(folder);
  return platform::JoinPath(dir, name.empty() ? kSignDefaultName : name);
}

// Builds a 14-byte file header, a 40-byte info header and a two-entry palette ending at byte 62.
// The height is positive, so rows are bottom-up. Planes and bit count are 1, and the compression
// field at 30 stays zero. A row of 16 bytes is already a multiple of 4, so the pixels need no
// padding.
std::string SignBmpBytes(const SignImage& pad_image) {
  std::string f(kSignBmpBytes, '\0');
  f[0] = 'B';
  f[1] = 'M';
  Put32(&f, 2, kSignBmpBytes);
  Put32(&f, 10, kSignBmpHeaderBytes);
  Put32(&f, 14, 40);
  Put32(&f, 18, kSignWidth);
  Put32(&f, 22, kSignHeight);
  Put16(&f, 26, 1);
  Put16(&f, 28, 1);
  Put32(&f, 34, kSignImageBytes);
  Put32(&f, 38, 3780);
  Put32(&f, 42, 3780);
  // Palette: entry 0 black, entry 1 white (blue, green, red, reserved).
  f[58] = f[59] = f[60] = static_cast<char>(0xFF);
  BmpRowsFromPadImage(pad_image, reinterpret_cast<std::uint8_t*>(f.data() + kSignBmpHeaderBytes));
  return f;
}

int WriteSignBmp(const std::string& path, const SignImage& pad_image) {
  // A name of our own beside the target, so that a rename is atomic and two writers of the
  // same path never share a temporary file.
  static std::atomic<unsigned> serial{0};
  // The process id and a per-process counter make the name distinct per process and per call.
  const std::string temp =
      path + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(serial.fetch_add(1));
  platform::FileSystem* fs = ModuleFiles();
  const std::string bytes = SignBmpBytes(pad_image);
  std::unique_ptr<platform::WritableFile> file = fs->NewWritableFile(temp, 0644);
  if (!file) return kSignFileOpen;
  // Close is attempted even when Append or Sync failed, and its failure also counts.
  bool ok = file->Append(bytes) && file->Sync();
  ok = file->Close() && ok;
  // The file object is destroyed before the rename.
  file.reset();
  if (ok) ok = fs->RenameFile(temp, path);
  if (!ok) {
    // On any failure the temporary file is removed and the target is not touched.
    fs->RemoveFile(temp);
    return kSignFileOpen;
  }
  return 1;
}

// Checks run in this order: empty, at most 1024 bytes, below 62 bytes, "BM", then the header
// fields. The palette and the stored file size are not read, so 0 bits are always taken as ink.
int ParseSignBmp(std::string_view file, std::uint8_t* bmp_rows) {
  if (file.empty()) return kSignFileEmpty;
  if (file.size() <= kSignImageBytes) return kSignFileShort;
  if (file.size() < kSignBmpHeaderBytes) return kSignFileShort;
  if (file[0] != 'B' || file[1] != 'M') return kSignFileNotBmp;
  const std::uint32_t offset = Get32(file, 10);
  if (Get32(file, 14) != 40 || Get32(file, 18) != kSignWidth || Get32(file, 22) != kSignHeight ||
      Get16(file, 26) != 1 || Get16(file, 28) != 1 || Get32(file, 30) != 0) {
    return kSignFileNotBmp;
  }
  // The pixels sit after the header and the two palette entries, and inside the file.
  if (offset < kSignBmpHeaderBytes) return kSignFileNotBmp;
  // Written as a subtraction so that a large offset cannot wrap around; size is at least 1024 at
  // this point.
  if (file.size() < kSignImageBytes || offset > file.size() - kSignImageBytes) {
    return kSignFileShort;
  }
  std::memcpy(bmp_rows, file.data() + offset, kSignImageBytes);
  return 1;
}

int ReadSignBmp(const std::string& path, SignImage* pad_image) {
  std::string file;
  if (!ModuleFiles()->ReadFile(path, &file)) return kSignFileOpen;
  std::uint8_t rows[kSignImageBytes];
  int r = ParseSignBmp(file, rows);
  if (r != 1) return r;
  // The pixels are only converted after every check passed, so *pad_image is unchanged on failure.
  PadImageFromBmpRows(rows, pad_image);
  return 1;
}

}  // namespace cardelm
