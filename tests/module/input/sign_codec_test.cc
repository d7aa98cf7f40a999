// The sign data codec: compression, the cipher and Base64 layers, the byte orders and the
// BMP file.
#include "module/input/sign_codec.h"

#include <cstring>
#include <string>

#include "gtest/gtest.h"
#include "module/core/codecs.h"
#include "module/core/des_cipher.h"
#include "module/core/module_context.h"
#include "platform/file_system.h"
#include "tests/support/temp_home.h"

namespace cardelm {
namespace {

// A signature-like image: a few strokes, long empty stretches, some dense bands.
SignImage Strokes() {
  SignImage img{};
  for (std::size_t c = 10; c < 118; ++c) img[128 * 3 + c] = static_cast<std::uint8_t>(1 << (c % 8));
  for (std::size_t c = 40; c < 60; ++c) img[128 * 5 + c] = 0xFF;
  for (std::size_t b = 0; b < 8; ++b) img[128 * b + 64] = 0x18;
  img[1023] = 0x80;
  return img;
}

// Wraps the output-parameter call so a test can take the compressed bytes as a value.
std::string Compressed(const SignImage& img) {
  std::string s;
  CompressSignImage(img, &s);
  return s;
}

// Returns what DecompressSignImage returns; the tests treat 1 as success.
int Decompress(const std::string& s, SignImage* img) {
  return DecompressSignImage(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), img);
}

TEST(SignCodecTest, EmptyImageIsFourFullZeroRunsAndARest) {
  // Stream 00 FF x4, 00 04: ten bytes, BCD 0010, then packets.
  SignImage img{};
  const std::string c = Compressed(img);
  EXPECT_EQ(HexUpper(c.substr(0, 2)), "0010");
  const std::string stream = HexToBytes("00FF00FF00FF00FF0004");
  const std::string packets = HexToBytes("F600FF00FF00FF00FF0004");  // literal of 10
  EXPECT_EQ(c.substr(2), packets);
  SignImage back;
  // The 0x77 fill means the equality check below shows that the decoder writes every byte of the
  // image rather than relying on it already being zero.
  back.fill(0x77);
  // The hand-built bytes are decoded, not c, so the decoder is checked against the expected format
  // independently of the encoder.
  ASSERT_EQ(Decompress(HexToBytes("0010") + packets, &back), 1);
  EXPECT_EQ(back, img);
  (void)stream;
}

// Both the all-zero image and the strokes must survive compression, cipher and Base64 and come
// back unchanged.
TEST(SignCodecTest, RoundTripsThroughEveryLayer) {
  for (const SignImage& img : {SignImage{}, Strokes()}) {
    std::string text;
    const int n = EncodeSignData(img, &text);
    ASSERT_GT(n, 0);
    // The positive return of EncodeSignData is the length of the text it produced.
    EXPECT_EQ(static_cast<std::size_t>(n), text.size());
    SignImage back{};
    ASSERT_EQ(DecodeSignData(text, &back), 1);
    EXPECT_EQ(back, img);
  }
}

// The path is image, BMP bytes, parsed rows, pad image, sign text, decoded image, BMP file. The
// file must match the first BMP byte for byte, and reading it back must give the original strokes.
TEST(SignCodecTest, BmpRoundTripIsByteForByte) {
  testing_support::TempDir dir;
  const SignImage img = Strokes();
  const std::string first = SignBmpBytes(img);
  ASSERT_EQ(first.size(), kSignBmpBytes);
  std::uint8_t rows[kSignImageBytes];
  ASSERT_EQ(ParseSignBmp(first, rows), 1);
  SignImage from_bmp;
  PadImageFromBmpRows(rows, &from_bmp);
  std::string text;
  ASSERT_GT(EncodeSignData(from_bmp, &text), 0);
  SignImage decoded;
  ASSERT_EQ(DecodeSignData(text, &decoded), 1);
  const std::string path = dir.File("sign.bmp");
  ASSERT_EQ(WriteSignBmp(path, decoded), 1);
  std::string second;
  ASSERT_TRUE(platform::DefaultFileSystem()->ReadFile(path, &second));
  EXPECT_EQ(second, first);
  SignImage read;
  EXPECT_EQ(ReadSignBmp(path, &read), 1);
  EXPECT_EQ(read, img);
}

}  // namespace
}  // namespace cardelm
