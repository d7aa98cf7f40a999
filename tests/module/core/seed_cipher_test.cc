// SEED-CBC against the published vectors, the openssl command and its own inverse.
#include "module/core/seed_cipher.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdlib>
#include <string>

#include "gtest/gtest.h"
#include "module/core/codecs.h"
#include "tests/support/temp_home.h"

namespace cardelm {
namespace {

// RFC 4269, appendix B (single blocks). With a zero IV the first CBC block is the plain
// block cipher, so each vector is the first 16 bytes of our output.
TEST(SeedCipherTest, MatchesRfc4269Vectors) {
  const char* vectors[][3] = {
      {"00000000000000000000000000000000", "000102030405060708090A0B0C0D0E0F",
       "5EBAC6E0054E166819AFF1CC6D346CDB"},
      {"000102030405060708090A0B0C0D0E0F", "00000000000000000000000000000000",
       "C11F22F20140505084483597E4370F43"},
      {"4706480851E61BE85D74BFB3FD956185", "83A2F8A288641FB9A4E9A5CC2F131C7D",
       "EE54D13EBCAE706D226BC3142CD40D4A"},
      {"28DBC3BC49FFD87DCFA509B11D422BE7", "B41E6BE2EBA84A148E2EED84593C5EC7",
       "9B9B7BFCD1813CB95D0B3618F40F5122"},
  };
  for (auto& v : vectors) {
    std::string cipher;
    ASSERT_EQ(SeedEncrypt(HexToBytes(v[0]), HexToBytes(v[1]), &cipher), 32);  // + a pad block
    EXPECT_EQ(HexUpper(cipher.substr(0, 16)), v[2]);
    SecureBytes plain;
    EXPECT_EQ(SeedDecrypt(HexToBytes(v[0]), cipher, &plain), 16);
    EXPECT_EQ(HexUpper(View(plain)), v[1]);
  }
}

TEST(SeedCipherTest, PaddingLengthsAndRoundTripAcrossSlices) {
  const std::string key = "1234567890123456";
  for (size_t len : {0u, 1u, 15u, 16u, 17u, 1023u, 1024u, 1025u, 3000u}) {
    std::string plain(len, '\0');
    for (size_t i = 0; i < len; ++i) plain[i] = static_cast<char>(i * 7 + 3);
    std::string cipher;
    ASSERT_EQ(SeedEncrypt(key, plain, &cipher), static_cast<int>((len / 16 + 1) * 16)) << len;
    SecureBytes back;
    ASSERT_EQ(SeedDecrypt(key, cipher, &back), static_cast<int>(len));
    EXPECT_EQ(View(back), plain);
  }
}

TEST(SeedCipherTest, AgreesWithTheOpensslCommand) {
  if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl";
  testing_support::TempDir dir;
  std::string plain;
  for (int i = 0; i < 2500; ++i) plain.push_back(static_cast<char>((i * 31) ^ (i >> 3)));
  testing_support::WriteFile(dir.File("plain"), plain);
  const std::string key = "8203947561029384";
  std::string cmd = "openssl enc -seed-cbc -provider legacy -provider default -K " + HexUpper(key) +
                    " -iv 00000000000000000000000000000000 -in " + dir.File("plain") + " -out " +
                    dir.File("cipher") + " 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string ours;
  SeedEncrypt(key, plain, &ours);
  EXPECT_EQ(HexUpper(ours), HexUpper(testing_support::ReadFile(dir.File("cipher"))));
}

TEST(SeedCipherTest, LeavesTheHostProgramsOpenSslAlone) {
  std::string cipher;
  ASSERT_GT(SeedEncrypt("1234567890123456", "x", &cipher), 0);
  // SEED works through the module's own context; the process-wide default context still has
  // no legacy provider and so no SEED.
  EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "legacy"), 0);
  EVP_CIPHER* seed = EVP_CIPHER_fetch(nullptr, "SEED-CBC", nullptr);
  EXPECT_EQ(seed, nullptr);
  EVP_CIPHER_free(seed);
  ERR_clear_error();
}

TEST(SeedCipherTest, RefusesWhatItDidNotMake) {
  const std::string key = "1234567890123456";
  std::string cipher;
  SeedEncrypt(key, "some message", &cipher);
  SecureBytes out;
  EXPECT_EQ(SeedDecrypt("6543210987654321", cipher, &out), -1);  // wrong key: bad padding
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(SeedDecrypt(key, cipher.substr(0, 15), &out), -1);  // not whole blocks
  EXPECT_EQ(SeedDecrypt(key, "", &out), -1);
  EXPECT_EQ(SeedEncrypt("short", "x", &cipher), -1);  // not a 128-bit key
}

}  // namespace
}  // namespace cardelm
