// Base64, hexadecimal, wiping and masking.
#include "module/core/codecs.h"

#include <string>

#include "gtest/gtest.h"
#include "module/core/secure_buffer.h"

namespace cardelm {
namespace {

std::string Str(const SecureBytes& b) { return std::string(View(b)); }

TEST(Base64Test, EncodesRfc4648Vectors) {
  const char* cases[][2] = {{"", ""},
                            {"f", "Zg=="},
                            {"fo", "Zm8="},
                            {"foo", "Zm9v"},
                            {"foob", "Zm9vYg=="},
                            {"fooba", "Zm9vYmE="},
                            {"foobar", "Zm9vYmFy"}};
  for (auto& c : cases) {
    EXPECT_EQ(Base64Encode(c[0]), c[1]);
    SecureBytes out;
    EXPECT_EQ(Base64DecodeStrict(c[1], &out), static_cast<int>(std::string(c[0]).size()));
    EXPECT_EQ(Str(out), c[0]);
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  SecureBytes back;
  Base64DecodeStrict(Base64Encode(all), &back);
  EXPECT_EQ(Str(back), all);
}

TEST(Base64Test, StrictAndLenientDisagreeWhereTheyShould) {
  struct Case {
    const char* text;
    int strict;           // expected length, or kErrBase64
    const char* lenient;  // expected bytes of the lenient decoder
  } cases[] = {
      {"QUJD==", kErrBase64, "ABC"},  // padding after a complete group
      {"QU JD", 3, "ABC"},            // a blank inside is skipped by both
      {"QU\r\nJD\t", 3, "ABC"},
      {"QUI=", 2, "AB"},
      {"QUI", 2, "AB"},  // unpadded tail
      {"QQ==", 1, "A"},
      {"QQ=", kErrBase64, "A"},  // half a padding
      {"QQ===", kErrBase64, "A"},
      {"QUI==", kErrBase64, "AB"},
      {"Q", kErrBase64, ""},         // a single character holds no byte
      {"QR==", kErrBase64, "A"},     // leftover bits not zero
      {"QUJ*D", kErrBase64, "ABC"},  // foreign character
      {"QUJ\xB0\xA1"
       "D",
       kErrBase64, "ABC"},
      {"QQ==QUJD", kErrBase64, "A\x04\x14$"},  // data after the padding
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SecureBytes strict;
    int n = Base64DecodeStrict(c.text, &strict);
    EXPECT_EQ(n, c.strict);
    if (n < 0) {
      EXPECT_TRUE(strict.empty());
    }
    SecureBytes lenient;
    EXPECT_EQ(Base64DecodeLenient(c.text, &lenient),
              static_cast<int>(std::string(c.lenient).size()));
    EXPECT_EQ(Str(lenient), c.lenient);
  }
}

TEST(Base64Test, LenientStopsAtTheOutputSize) {
  SecureBytes out;
  EXPECT_EQ(Base64DecodeLenient("Zm9vYmFy", &out, 4), 4);
  EXPECT_EQ(Str(out), "foob");
}

TEST(HexTest, BothCasesAndBack) {
  std::string bytes("\x00\x9f\xA5\xff\x10", 5);
  EXPECT_EQ(HexUpper(bytes), "009FA5FF10");
  EXPECT_EQ(HexLower(bytes), "009fa5ff10");
  EXPECT_EQ(HexToBytes("009fA5Ff10"), bytes);
  // Foreign characters count as 0; an odd last character is dropped.
  EXPECT_EQ(HexToBytes("zz1G7"), std::string("\x00\x10", 2));
}

TEST(WipeTest, LeavesZerosAndMaskTouchesOnlyTheCopy) {
  char key[32];
  for (char& c : key) c = '7';
  Wipe(key, sizeof key);
  for (char c : key) EXPECT_EQ(c, 0);

  const std::string message = "0040\x02NA1234567890 4012345678901234=2512";
  std::string logged = MaskedCopy(message, 19, 15);
  EXPECT_EQ(logged, "0040\x02NA1234567890 4***************=2512");
  EXPECT_EQ(message.substr(18, 4), "4012");
  // Ranges beyond the end are clipped.
  EXPECT_EQ(MaskedCopy("abc", 2, 10), "ab*");
  EXPECT_EQ(MaskedCopy("abc", 5, 1), "abc");
}

}  // namespace
}  // namespace cardelm
