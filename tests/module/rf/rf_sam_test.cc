// The host messages of the SAM start, operating data and Payon opening, byte for byte, and
// the pieces of host answers the SAM commands are built from.
#include "module/rf/rf_sam.h"

#include <string>

#include "gtest/gtest.h"
#include "platform/ascii.h"

namespace cardelm {
namespace {

namespace ascii = platform::ascii;

TEST(RfSamTest, HostMessageLayout) {
  RfHostHeader h{"1234567890", "VI_KALO", "42"};
  const std::string body = std::string(16, 'A') + std::string(10, 'B') + std::string(16, 'S');
  const std::string c1 = BuildRfHostMessage("C1", h, "01" + body);
  // Layout: length digits, STX at 4, code at 5, the header at 7 to 30, then the body from 31. The
  // 44-byte body puts the ETX at 31 + 44 = 75 and the CR at 76, so the size is 77 and "0073" is 77
  // - 4.
  ASSERT_EQ(c1.size(), 77u);
  EXPECT_EQ(c1.substr(0, 4), "0073");
  EXPECT_EQ(c1[4], ascii::kStx);
  EXPECT_EQ(c1.substr(5, 2), "C1");
  EXPECT_EQ(c1.substr(7, 10), "1234567890");
  EXPECT_EQ(c1.substr(17, 8), "VI_KALO ");
  EXPECT_EQ(c1.substr(25, 6), "000042");
  EXPECT_EQ(c1.substr(31, 2), "01");
  EXPECT_EQ(c1[75], ascii::kEtx);
  EXPECT_EQ(c1[76], ascii::kCr);

  // The Cashbee request carries the block offset; its follow-up repeats bytes 7..74.
  const std::string e3 = BuildRfHostMessage("E3", h, "10" + body + "00");
  // The two extra body bytes move the ETX from 75 to 77.
  EXPECT_EQ(e3[77], ascii::kEtx);
  const std::string e5 =
      BuildRfFollowUp("E5", e3, std::string("17") + "      00" + ascii::kFs + ascii::kFs);
  EXPECT_EQ(e5.substr(5, 2), "E5");
  EXPECT_EQ(e5.substr(7, 68), e3.substr(7, 68));
  EXPECT_EQ(e5[87], ascii::kEtx);
  const std::string c5 = BuildRfFollowUp("C5", c1, std::string(42, 'x'));
  EXPECT_EQ(c5[117], ascii::kEtx);
  // A 42-byte body gives an ETX at 117 and 119 bytes in all, so the length field is 119 - 4 =
  // "0115".
  EXPECT_EQ(c5.substr(0, 4), "0115");
}

TEST(RfSamTest, SamTypes) {
  // Only the first character counts: 'T' gives "01", 'E' gives "10", and anything else or empty
  // gives "".
  EXPECT_EQ(SamTypeCode("T"), "01");
  EXPECT_EQ(SamTypeCode("Exx"), "10");
  EXPECT_EQ(SamTypeCode("X"), "");
  EXPECT_EQ(SamTypeCode(""), "");
}

TEST(RfSamTest, TmoneyPayloadFromTheAnswer) {
  const std::string fs(1, ascii::kFs);
  const std::string head(78, 'h');
  const std::string data(241, 'd');
  std::string payload;
  // The first 78 bytes are skipped. The two separator-ended fields and exactly 241 data bytes are
  // joined without separators; bytes after the 241 are ignored.
  ASSERT_TRUE(TmoneySamPayload(head + "KEY" + fs + "PARAM" + fs + data + "tail", &payload));
  EXPECT_EQ(payload, "KEYPARAM" + data);
  // 240 data bytes, or none at all, or an answer shorter than the skipped head, all fail.
  EXPECT_FALSE(TmoneySamPayload(head + "KEY" + fs + "PARAM" + fs + data.substr(1), &payload));
  EXPECT_FALSE(TmoneySamPayload(head + "KEY" + fs + "PARAM", &payload));
  EXPECT_FALSE(TmoneySamPayload(head.substr(0, 50), &payload));
}

TEST(RfSamTest, CashbeeBlocks) {
  struct Case {
    int records, blocks;
  } cases[] = {{0, 1}, {1, 1}, {8, 1}, {9, 2}, {16, 2}, {17, 3}, {99, 13}};
  for (const Case& c : cases) EXPECT_EQ(CashbeeBlocks(c.records), c.blocks) << c.records;
}

}  // namespace
}  // namespace cardelm
