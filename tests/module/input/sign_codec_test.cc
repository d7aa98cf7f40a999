// The sign data codec: compression, the cipher and Base64 layers, the byte orders and the
// BMP file.
#include "module/input/sign_codec.h"

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "module/core/codecs.h"
#include "module/core/des_cipher.h"
#include "module/core/module_context.h"
#include "platform/file_system.h"
#include "tests/support/fault_file_system.h"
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

std::vector<std::string> Files(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Compressed(const SignImage& img) {
  std::string s;
  CompressSignImage(img, &s);
  return s;
}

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
  back.fill(0x77);
  ASSERT_EQ(Decompress(HexToBytes("0010") + packets, &back), 1);
  EXPECT_EQ(back, img);
  (void)stream;
}

TEST(SignCodecTest, RoundTripsThroughEveryLayer) {
  for (const SignImage& img : {SignImage{}, Strokes()}) {
    std::string text;
    const int n = EncodeSignData(img, &text);
    ASSERT_GT(n, 0);
    EXPECT_EQ(static_cast<std::size_t>(n), text.size());
    SignImage back{};
    ASSERT_EQ(DecodeSignData(text, &back), 1);
    EXPECT_EQ(back, img);
  }
}

// Sign data made outside this code (the seed of the decoder's fuzz target, written by a
// separate script with the openssl command): the same image, and our encoder agrees.
TEST(SignCodecTest, ReadsSignDataMadeElsewhere) {
  std::string seed = testing_support::ReadFile(std::string(ORDO_SOURCE_DIR) +
                                               "/fuzz/corpus/sign_image/text_strokes");
  ASSERT_GT(seed.size(), 1u);
  seed.erase(0, 1);  // the fuzz target's mode byte
  SignImage img;
  ASSERT_EQ(DecodeSignData(seed, &img), 1);
  EXPECT_EQ(img, Strokes());
  std::string ours;
  ASSERT_GT(EncodeSignData(Strokes(), &ours), 0);
  EXPECT_EQ(ours, seed);
}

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

// Sign data of arbitrary plain blocks, as a pad or an attacker could send them.
std::string SignText(std::string plain) {
  plain.resize((plain.size() + 7) / 8 * 8, '\0');
  std::uint8_t key[8];
  SignWorkingKey(key);
  auto* p = reinterpret_cast<std::uint8_t*>(plain.data());
  EXPECT_TRUE(DesEcbEncrypt(key, p, plain.size(), p));
  return Base64Encode(plain);
}

TEST(SignCodecTest, RefusesDataThatDoesNotDecodeAndWritesNothing) {
  const std::string empty_packets = HexToBytes("F600FF00FF00FF00FF0004");
  std::string good = SignText("NULL" + HexToBytes("0010") + empty_packets);
  std::string seven_bytes = Base64Encode(std::string(7, 'x'));
  struct Case {
    const char* what;
    std::string text;
    int code;
  } cases[] = {
      {"nothing", "", kSignDataText},
      {"no Base64 characters", "!!!!", kSignDataText},
      {"not whole DES blocks", seven_bytes, kSignDataCipher},
      {"one byte short", good.substr(0, good.size() - 4) + "AAA=", kSignDataCipher},
      {"too long to be a signature", Base64Encode(std::string(kSignCipherMax + 8, 'x')),
       kSignDataCipher},
      {"length zero", SignText("NULL"), kSignDataImage},
      {"length not BCD", SignText("NULL" + HexToBytes("0A10") + empty_packets), kSignDataLength},
      {"length above 1536", SignText("NULL" + HexToBytes("1537") + empty_packets), kSignDataLength},
      // 00 FF x4 and 00 05: one zero too many.
      {"image over 1024", SignText("NULL" + HexToBytes("0010F600FF00FF00FF00FF0005")),
       kSignDataImage},
      {"image under 1024", SignText("NULL" + HexToBytes("0010F600FF00FF00FF00FF0003")),
       kSignDataImage},
      // Stream longer than the image: 1030 literal non-zero bytes.
      {"stream past the image",
       SignText("NULL" + HexToBytes("1030") +
                [] {
                  std::string p;
                  for (int i = 0; i < 10; ++i) p += std::string(1, '\x7F') + std::string(1, '\x11');
                  return p + std::string(1, '\x04') + std::string(1, '\x11');
                }()),
       kSignDataImage},
      {"packets end early", SignText("NULL" + HexToBytes("0010F600FF00")), kSignDataImage},
      {"literal runs past the data", SignText("NULL" + HexToBytes("0010F8")), kSignDataImage},
      {"zero count", SignText("NULL" + HexToBytes("0010") + std::string(1, '\0')), kSignDataImage},
      {"a zero without its run length",
       SignText("NULL" + HexToBytes("0001") +
                "\xFF"
                "\x00"),
       kSignDataImage},
      {"a packet longer than the stream", SignText("NULL" + HexToBytes("0002") + "\x03\x00"),
       kSignDataImage},
  };
  SignImage img;
  ASSERT_EQ(DecodeSignData(good, &img), 1);
  for (const Case& c : cases) {
    img.fill(0x5A);
    EXPECT_EQ(DecodeSignData(c.text, &img), c.code) << c.what;
    for (std::uint8_t b : img) ASSERT_EQ(b, 0x5A) << c.what;
  }
}

TEST(SignCodecTest, WorstCaseImagesStayInsideTheirBounds) {
  // Every other byte a lone zero: the longest zero-run stream, 1536 bytes.
  SignImage sparse{};
  for (std::size_t i = 1; i < kSignImageBytes; i += 2) sparse[i] = 0x01;
  std::string c = Compressed(sparse);
  EXPECT_EQ(HexUpper(c.substr(0, 2)), "1536");
  // No two neighbours alike: all literals.
  SignImage noisy;
  for (std::size_t i = 0; i < kSignImageBytes; ++i)
    noisy[i] = static_cast<std::uint8_t>(1 + i % 255);
  SignImage full;
  full.fill(0xFF);
  for (const SignImage& img : {sparse, noisy, full}) {
    std::string text;
    ASSERT_GT(EncodeSignData(img, &text), 0);
    SignImage back;
    ASSERT_EQ(DecodeSignData(text, &back), 1);
    EXPECT_EQ(back, img);
  }
}

TEST(SignCodecTest, ByteOrders) {
  // One ink pixel at row 10, column 3: pad band 1, byte 128 + 3, bit 2.
  SignImage img{};
  img[128 + 3] = 0x04;
  std::uint8_t rows[kSignImageBytes];
  RowOrderFromPadImage(img, rows);
  for (std::size_t i = 0; i < kSignImageBytes; ++i) {
    ASSERT_EQ(rows[i], i == 10 * 16 + 0 ? 0x10 : 0) << i;
  }
  std::uint8_t bmp[kSignImageBytes];
  BmpRowsFromPadImage(img, bmp);
  // Bottom-up and inverted: row 10 is the 54th stored row.
  for (std::size_t i = 0; i < kSignImageBytes; ++i) {
    ASSERT_EQ(bmp[i], i == 53 * 16 + 0 ? 0xEF : 0xFF) << i;
  }
  SignImage back;
  PadImageFromBmpRows(bmp, &back);
  EXPECT_EQ(back, img);
  PadImageFromRowOrder(rows, &back);
  EXPECT_EQ(back, img);
}

TEST(SignCodecTest, BmpHeaderChecks) {
  const std::string good = SignBmpBytes(Strokes());
  // The header as the format prescribes it.
  EXPECT_EQ(HexUpper(good.substr(0, 62)),
            "424D3E04000000000000"
            "3E000000280000008000000040000000010001000000000000040000C40E0000C40E0000"
            "0000000000000000"
            "00000000FFFFFF00");
  auto with = [&](std::size_t at, std::string bytes) {
    std::string f = good;
    f.replace(at, bytes.size(), bytes);
    return f;
  };
  struct Case {
    const char* what;
    std::string file;
    int code;
  } cases[] = {
      {"empty", "", kSignFileEmpty},
      {"1024 bytes", good.substr(0, 1024), kSignFileShort},
      {"1085 bytes", good.substr(0, 1085), kSignFileShort},
      {"not BM", with(0, "BA"), kSignFileNotBmp},
      {"old header", with(14, std::string("\x0C\0\0\0", 4)), kSignFileNotBmp},
      {"width 256", with(18, std::string("\0\x01\0\0", 4)), kSignFileNotBmp},
      {"height 64 + 2^16", with(22, std::string("\x40\0\x01\0", 4)), kSignFileNotBmp},
      {"top-down", with(22, std::string("\xC0\xFF\xFF\xFF", 4)), kSignFileNotBmp},
      {"8 bits", with(28, std::string("\x08\0", 2)), kSignFileNotBmp},
      {"two planes", with(26, std::string("\x02\0", 2)), kSignFileNotBmp},
      {"compressed", with(30, std::string("\x01\0\0\0", 4)), kSignFileNotBmp},
      {"pixels inside the header", with(10, std::string("\x10\0\0\0", 4)), kSignFileNotBmp},
      {"pixels past the end", with(10, std::string("\x3F\0\0\0", 4)), kSignFileShort},
      {"huge pixel offset", with(10, std::string("\xFF\xFF\xFF\xFF", 4)), kSignFileShort},
  };
  for (const Case& c : cases) {
    std::uint8_t rows[kSignImageBytes];
    std::memset(rows, 0x5A, sizeof rows);
    EXPECT_EQ(ParseSignBmp(c.file, rows), c.code) << c.what;
    for (std::uint8_t b : rows) ASSERT_EQ(b, 0x5A) << c.what;
  }
  // Trailing bytes after the pixels do no harm.
  std::uint8_t rows[kSignImageBytes];
  EXPECT_EQ(ParseSignBmp(good + "tail", rows), 1);
}

TEST(SignCodecTest, FailedWriteLeavesTheOldFileAndNoTemporary) {
  testing_support::TempDir dir;
  const std::string path = dir.File("kalosign.bmp");
  const SignImage first = Strokes();
  ASSERT_EQ(WriteSignBmp(path, first), 1);
  using Op = testing_support::FaultFileSystem::Op;
  for (Op op : {Op::kOpen, Op::kWrite, Op::kSync, Op::kRename}) {
    testing_support::FaultFileSystem faults;
    faults.FailNth(op, 1);
    ModuleContext context;
    context.files = &faults;
    ScopedModuleContextOverride use(context);
    EXPECT_EQ(WriteSignBmp(path, SignImage{}), kSignFileOpen) << static_cast<int>(op);
    SignImage read;
    ASSERT_EQ(ReadSignBmp(path, &read), 1);
    EXPECT_EQ(read, first);
    EXPECT_EQ(Files(dir.path()), std::vector<std::string>{"kalosign.bmp"});
  }
  EXPECT_EQ(ReadSignBmp(dir.File("missing.bmp"), nullptr), kSignFileOpen);
}

TEST(SignCodecTest, SignBmpPathDefaults) {
  testing_support::TempHome home;
  EXPECT_EQ(SignBmpPath("", ""), home.File("kalosign.bmp"));
  EXPECT_EQ(SignBmpPath("/pos/sign", ""), "/pos/sign/kalosign.bmp");
  EXPECT_EQ(SignBmpPath("/pos/sign/", "a.bmp"), "/pos/sign/a.bmp");
  EXPECT_EQ(SignBmpPath("", "a.bmp"), home.File("a.bmp"));
}

}  // namespace
}  // namespace cardelm
