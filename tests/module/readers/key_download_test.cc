// The key download's host messages byte by byte, and its reading of the host's answers:
// nothing is taken from an answer that is declined, carries another code, or is too short to
// hold what would be read.
#include "module/readers/key_download.h"

#include <gtest/gtest.h>

#include <string>

#include "include/cardelm.h"

namespace {

using cardelm::BuildK2Message;
using cardelm::BuildK4Message;
using cardelm::View;

// Each assert fails the build if a public error code differs from the module's constant.
static_assert(KALO_ERR_KEYDL_K2_INPUT == cardelm::kErrK2Input);
static_assert(KALO_ERR_KEYDL_K2_ANSWER == cardelm::kErrK2Answer);
static_assert(KALO_ERR_KEYDL_K4_INPUT == cardelm::kErrK4Input);
static_assert(KALO_ERR_KEYDL_K4_ANSWER == cardelm::kErrK4Answer);

const std::string kAuth = "##KSIM-IC1001203#KALORNDPOS1122C";  // 32 (one '#' on each half)

TEST(KeyDownloadMessages, K2AndK4KeepTheirLayout) {
  std::string k2 = BuildK2Message("1234567890", "12130915300123", kAuth, "01");
  // The prefix "0133" counts the 133 bytes after it.
  ASSERT_EQ(k2.size(), 137u);
  EXPECT_EQ(k2.substr(0, 4), "0133");
  EXPECT_EQ(k2[4], '\x02');
  EXPECT_EQ(k2.substr(5, 12), "K21234567890");
  EXPECT_EQ(k2.substr(17, 14), "12130915300123");
  EXPECT_EQ(k2.substr(31, 4), "SP02");
  // The authentication text is padded with blanks to 48 bytes at 35 to 82, followed by the
  // two-character sequence at 83 and 50 blanks.
  EXPECT_EQ(k2.substr(35, 48), kAuth + std::string(16, ' '));
  EXPECT_EQ(k2.substr(83, 2), "01");
  EXPECT_EQ(k2.substr(85, 50), std::string(50, ' '));
  EXPECT_EQ(k2.substr(135), "\x03\r");

  std::string block(512, 'B');
  std::string k4 =
      BuildK4Message("1234567890", "12130915300123", kAuth + std::string(20, 'Z'), "02", block);
  // The total of 649 is 137 plus the 512-byte block at 85, and the prefix is 649 minus 4.
  ASSERT_EQ(k4.size(), 649u);
  EXPECT_EQ(k4.substr(0, 4), "0645");
  EXPECT_EQ(k4.substr(5, 2), "K4");
  EXPECT_EQ(k4.substr(35, 48), kAuth + std::string(16, 'Z'));  // cut at 48
  EXPECT_EQ(k4.substr(83, 2), "02");
  EXPECT_EQ(k4.substr(85, 512), block);
  EXPECT_EQ(k4.substr(597, 50), std::string(50, ' '));
  EXPECT_EQ(k4.substr(647), "\x03\r");
}

// A host answer: header, result at 35, code at 79, the data from 83, trailer, ETX CR.
std::string Answer(char result, const std::string& code, const std::string& data) {
  // The prefix, STX, "K3" with ten digits, 14 blanks and "SP02" take 35 bytes, so the result lands
  // at offset 35.
  std::string a = "0771\x02K31234567890" + std::string(14, ' ') + "SP02";
  a += result;
  a += std::string(43, ' ');
  a += code;
  a += data;
  // Padded to 773 bytes, so with ETX and CR the answer is 775 bytes, matching "0771".
  a.resize(773, ' ');
  return a + "\x03\r";
}

TEST(KeyDownloadAnswers, OnlyAnApprovedCompleteAnswerIsRead) {
  // K2 reads A at 83 to 146, B at 147 to 210 and C at 211 to 722. K4 reads 512 bytes from 83,
  // ending at 594.
  const std::string data = std::string(64, 'A') + std::string(64, 'B') + std::string(512, 'C');
  const std::string good = Answer('O', "0000", data);
  cardelm::K2HostData k2;
  ASSERT_EQ(cardelm::ReadK2Answer(good, &k2), 1);
  EXPECT_EQ(View(k2.a), std::string(64, 'A'));
  EXPECT_EQ(View(k2.b), std::string(64, 'B'));
  EXPECT_EQ(View(k2.c), std::string(512, 'C'));
  cardelm::SecureBytes d;
  ASSERT_EQ(cardelm::ReadK4Answer(good, &d), 1);
  EXPECT_EQ(View(d), data.substr(0, 512));

  struct Case {
    const char* name;
    std::string answer;
    int k2, k4;
  };
  // Cutting at 722 loses C's last byte while K4's block still fits. Cutting at 594 leaves K4's
  // block one byte short.
  const Case cases[] = {
      {"declined", Answer('X', "0000", data), cardelm::kErrK2Answer, cardelm::kErrK4Answer},
      {"other code", Answer('O', "8101", data), cardelm::kErrK2Answer, cardelm::kErrK4Answer},
      {"short of C", good.substr(0, 722), cardelm::kErrK2Answer, 1},
      {"short of D", good.substr(0, 594), cardelm::kErrK2Answer, cardelm::kErrK4Answer},
      {"header only", good.substr(0, 36), cardelm::kErrK2Answer, cardelm::kErrK4Answer},
      {"before the result", good.substr(0, 35), cardelm::kErrK2Answer, cardelm::kErrK4Answer},
      {"empty", "", cardelm::kErrK2Answer, cardelm::kErrK4Answer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cardelm::K2HostData host;
    EXPECT_EQ(cardelm::ReadK2Answer(c.answer, &host), c.k2);
    if (c.k2 != 1) {
      EXPECT_TRUE(host.a.empty() && host.c.empty());
    }
    cardelm::SecureBytes block;
    EXPECT_EQ(cardelm::ReadK4Answer(c.answer, &block), c.k4);
  }
}

}  // namespace
