// ISO 9564 format 0 PIN blocks: the clear blocks of published examples, the DES step, and
// the length rules the pads share.
#include "module/input/pin_block.h"

#include <cctype>
#include <cstring>
#include <string>

#include "gtest/gtest.h"
#include "module/core/codecs.h"
#include "module/core/des_cipher.h"

namespace cardelm {
namespace {

std::string Hex8(const std::uint8_t* p) {
  return HexUpper(std::string_view(reinterpret_cast<const char*>(p), 8));
}

TEST(PinBlockTest, ClearBlocksMatchFormat0Examples) {
  struct Case {
    const char* pin;
    const char* account;
    const char* clear;
  } cases[] = {
      // The textbook example: PIN 1234, account field 0000 987654321098.
      {"1234", "43219876543210987", "0412AC89ABCDEF67"},
      {"1234", "5432101234567891", "041215FEDCBA9876"},
      // Four digits: "04", the digits, twelve F; a 16-digit text gives its digits 4 to 15.
      {"4321", "1234567890123456", "0443649876FEDCBA"},
      // A short text is right-aligned in zeros, its last character left out.
      {"1234", "123", "041234FFFFFFFFED"},
      {"987654", "", "06987654FFFFFFFF"},
      // 14 digits fill the field; a 15th is cut.
      {"12345678901234", "", "1412345678901234"},
      {"123456789012345", "", "1412345678901234"},
  };
  for (const Case& c : cases) {
    std::uint8_t out[8];
    ASSERT_EQ(ClearPinBlock(c.pin, c.account, out), 8) << c.pin;
    EXPECT_EQ(Hex8(out), c.clear) << c.pin << " / " << c.account;
  }
}

TEST(PinBlockTest, EncryptsTheClearBlockWithDes) {
  // A key with a known DES vector: the clear block 0123456789ABCDEF is no PIN field, so the
  // DES step is checked on the encryption of a real clear block against DesEcbEncrypt, and
  // DesEcbEncrypt itself against the published vector in des_cipher_test.
  const std::string key = HexToBytes("133457799BBCDFF1");
  const auto* k = reinterpret_cast<const std::uint8_t*>(key.data());
  char hex[17];
  ASSERT_EQ(MakePinBlockWithKey("1234", "43219876543210987", k, hex), 16);
  EXPECT_EQ(std::strlen(hex), 16u);
  std::uint8_t clear[8];
  const std::string want = HexToBytes("0412AC89ABCDEF67");
  ASSERT_TRUE(DesEcbEncrypt(k, reinterpret_cast<const std::uint8_t*>(want.data()), 8, clear));
  EXPECT_EQ(hex, Hex8(clear));

  std::string digits;
  EXPECT_EQ(DecodePinBlockWithKey(hex, "43219876543210987", k, &digits), 4);
  EXPECT_EQ(digits, "1234");
}

TEST(PinBlockTest, WorkingKeyRoundTripAndBadInput) {
  char hex[17];
  ASSERT_EQ(MakePinBlock("123456789012345", "9410123456789012", hex), 16);
  for (char ch : std::string(hex)) EXPECT_TRUE(std::isxdigit(ch) && !std::islower(ch)) << hex;
  std::string digits;
  EXPECT_EQ(DecodePinBlock(hex, "9410123456789012", &digits), 14);
  EXPECT_EQ(digits, "12345678901234");
  // Lower-case hex is read too.
  std::string lower(hex);
  for (char& ch : lower) ch = static_cast<char>(std::tolower(ch));
  EXPECT_EQ(DecodePinBlock(lower, "9410123456789012", &digits), 14);

  for (const char* pin : {"", "12a4", "12 4"}) {
    std::memset(hex, 'X', sizeof hex);
    EXPECT_EQ(MakePinBlock(pin, "1234567890123456", hex), kPinBlockDigits) << pin;
    EXPECT_EQ(hex[0], '\0');
  }
  for (const char* block : {"", "0123456789ABCDE", "0123456789ABCDEF0", "0123456789ABCDEG"}) {
    EXPECT_EQ(DecodePinBlock(block, "", &digits), kPinBlockHex) << block;
    EXPECT_TRUE(digits.empty());
  }
  // Under another account the first two PIN digits come out as 0xF4: not a PIN.
  ASSERT_EQ(MakePinBlock("1234", "1234567890123456", hex), 16);
  EXPECT_EQ(DecodePinBlock(hex, "1238567890123456", &digits), kPinBlockFormat);
  EXPECT_TRUE(digits.empty());
}

}  // namespace
}  // namespace cardelm
