// Single DES through the module's context against published vectors, and the working key.
#include "module/core/des_cipher.h"

#include <cstring>
#include <string>

#include "gtest/gtest.h"
#include "module/core/codecs.h"

namespace cardelm {
namespace {

std::string Bytes(const std::uint8_t* p, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(p), n);
}

TEST(DesCipherTest, MatchesPublishedVectors) {
  // Key, plaintext, ciphertext: the worked example of the standard's tutorials, the
  // "Now is the time for all " text of FIPS 81, and a weak-key zero block.
  const char* vectors[][3] = {
      {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
      {"0123456789ABCDEF", "4E6F77206973207468652074696D6520666F7220616C6C20",
       "3FA40E8A984D48156A271787AB8883F9893D51EC4B563B53"},
      {"0101010101010101", "95F8A5E5DD31D900", "8000000000000000"},
  };
  for (auto& v : vectors) {
    const std::string key = HexToBytes(v[0]), plain = HexToBytes(v[1]);
    const auto* k = reinterpret_cast<const std::uint8_t*>(key.data());
    std::string out(plain.size(), '\0');
    auto* o = reinterpret_cast<std::uint8_t*>(out.data());
    ASSERT_TRUE(
        DesEcbEncrypt(k, reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(), o));
    EXPECT_EQ(HexUpper(out), v[2]) << v[0];
    ASSERT_TRUE(DesEcbDecrypt(k, o, out.size(), o));  // in place
    EXPECT_EQ(out, plain);
  }
}

TEST(DesCipherTest, RefusesPartialBlocksWithoutTouchingOutput) {
  const std::uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::uint8_t in[16] = {}, out[16];
  std::memset(out, 0xAA, sizeof out);
  for (std::size_t len : {1u, 7u, 9u, 15u}) {
    EXPECT_FALSE(DesEcbEncrypt(key, in, len, out));
    EXPECT_FALSE(DesEcbDecrypt(key, in, len, out));
  }
  for (std::uint8_t b : out) EXPECT_EQ(b, 0xAA);
  EXPECT_TRUE(DesEcbEncrypt(key, in, 0, out));
}

TEST(DesCipherTest, WorkingKeyIsTheKeyStringDecryptedUnderTheFixedKey) {
  std::uint8_t key[8];
  SignWorkingKey(key);
  // Encrypting the working key under the fixed key gives the key string back.
  const std::string fixed = HexToBytes("5E9B02C7A14D83F6");
  std::uint8_t back[8];
  ASSERT_TRUE(DesEcbEncrypt(reinterpret_cast<const std::uint8_t*>(fixed.data()), key, 8, back));
  EXPECT_EQ(HexUpper(Bytes(back, 8)), kSignKeyString);

  std::uint8_t lower[8];
  ASSERT_TRUE(SignWorkingKeyFromKeyString("7d21e06a93c45f1b", lower));
  EXPECT_EQ(Bytes(lower, 8), Bytes(key, 8));

  for (const char* bad : {"", "7D21E06A93C45F1", "7D21E06A93C45F1BX", "7D21E06A93C45F1G"}) {
    std::uint8_t k[8];
    std::memset(k, 0x55, sizeof k);
    EXPECT_FALSE(SignWorkingKeyFromKeyString(bad, k)) << bad;
    EXPECT_EQ(Bytes(k, 8), std::string(8, '\0')) << bad;
  }
}

}  // namespace
}  // namespace cardelm
