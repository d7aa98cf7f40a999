#include "platform/text.h"

#include "gtest/gtest.h"

namespace platform {
namespace {

TEST(TextTest, KoreanRoundTripsThroughCp949) {
  const std::string utf8 = "수신 데이터 길이 오류";
  std::string cp = Utf8ToCp949(utf8);
  // Hangul syllables are two bytes each in CP949, three in UTF-8.
  EXPECT_EQ(cp.size(), 2u * 9 + 3);
  EXPECT_EQ(static_cast<unsigned char>(cp[0]), 0xBC);  // 수 = 0xBCF6
  EXPECT_EQ(static_cast<unsigned char>(cp[1]), 0xF6);
  EXPECT_EQ(Cp949ToUtf8(cp), utf8);
  EXPECT_EQ(KO("가상단말기"), Utf8ToCp949("가상단말기"));
}

TEST(TextTest, UnconvertibleInputIsMarkedNotDropped) {
  EXPECT_EQ(Utf8ToCp949("a\xF0\x9F\x98\x80z"), "a?z");  // emoji has no CP949 form
  EXPECT_EQ(Utf8ToCp949("a\xC3"), "a?");                // truncated sequence
  EXPECT_EQ(Cp949ToUtf8("a\xBC"), "a\xEF\xBF\xBD");     // half a Hangul pair
}

}  // namespace
}  // namespace platform
