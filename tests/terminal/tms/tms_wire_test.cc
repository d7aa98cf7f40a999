/*
 * Unit tests of the tms::wire framing. They pin the 16-bit check value against a bytewise
 * reference, the layout of the check and download requests at fixed offsets, and where answers
 * place their fields. They also cover each ParseResult a damaged frame yields, and how check and
 * download data areas split on FS and RS. The whole file is built from wire's own builders, so a
 * frame made by one function is read back by another.
 */
#include "link/tms_wire.h"

#include <gtest/gtest.h>

#include <random>

namespace {

namespace wire = tms::wire;

TEST(TmsWire, CheckValueIsTheLeftShiftingUpdateOverTheArcTable) {
  EXPECT_EQ(wire::Crc("abc"), 0x82C0);
  // Not CRC-16/ARC itself (0x9738 over "abc"), which the right-shifting update would give.
  EXPECT_NE(wire::Crc("abc"), 0x9738);
  // Empty input leaves the check value at 0.
  EXPECT_EQ(wire::Crc(""), 0);
  // Sixteen bytes per step gives what one byte per step gives, whatever the length's rest.
  std::mt19937 gen(5);
  // Lengths below, at and around multiples of 16, plus large ones, reach every remainder the
  // 16-byte step must finish bytewise.
  for (size_t n :
       {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 1000u, 9001u, 9006u}) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    EXPECT_EQ(wire::Crc(s), wire::CrcBytewise(s)) << n;
  }
}

TEST(TmsWire, RequestsKeepTheirLayout) {
  const std::string p0 = wire::CheckRequest();
  // STX sits at 0, the length field at 1–4, then 43 bytes up to ETX at 48. The length "0043"
  // counts only those middle bytes, and two check bytes follow.
  ASSERT_EQ(p0.size(), 49u + 2u);
  EXPECT_EQ(p0[0], wire::kStx);
  EXPECT_EQ(p0.substr(1, 4), "0043");
  EXPECT_EQ(p0.substr(5, 4), "P001");
  EXPECT_EQ(p0.substr(9, 10), "0000000000");
  EXPECT_EQ(p0.substr(19, 10), std::string(10, ' '));
  EXPECT_EQ(p0[29], '4');
  EXPECT_EQ(p0.substr(30, 14), std::string(14, ' '));
  EXPECT_EQ(p0[44], wire::kFs);
  EXPECT_EQ(p0.substr(45, 3), "1VT");
  EXPECT_EQ(p0[48], wire::kEtx);
  // The check covers the length field through ETX, leaving out STX, and is stored high byte first.
  const uint16_t crc = wire::Crc(std::string_view(p0).substr(1, 48));
  EXPECT_EQ(static_cast<unsigned char>(p0[49]), crc >> 8);
  EXPECT_EQ(static_cast<unsigned char>(p0[50]), crc & 0xFF);

  const std::string first = wire::DownloadRequest(0, 1);
  // 56 framed bytes leave 50 between the length field and ETX, hence "0050".
  ASSERT_EQ(first.size(), 56u + 2u);
  EXPECT_EQ(first.substr(1, 4), "0050");
  EXPECT_EQ(first.substr(5, 2), "P1");
  EXPECT_EQ(first.substr(30, 7), std::string(7, ' '));
  EXPECT_EQ(first.substr(37, 7), "0000001");
  EXPECT_EQ(first.substr(45, 9), "1VTVT122A");
  EXPECT_EQ(first[54], wire::kFs);
  EXPECT_EQ(first[55], wire::kEtx);
  const std::string later = wire::DownloadRequest(12, 3);
  // Two 7-digit fields at 30 and 37: 12 as "0000012" and 3 as "0000003". Block 0 leaves the first
  // one blank.
  EXPECT_EQ(later.substr(30, 14), "00000120000003");
  wire::Parsed parsed;
  EXPECT_EQ(wire::Parse(later, &parsed), wire::ParseResult::kOk);
  EXPECT_EQ(parsed.code, "P1");
}

TEST(TmsWire, AnswersPutTheirFieldsWhereTheClientReadsThem) {
  const std::string p0 = wire::CheckAnswer("00", "a");
  EXPECT_EQ(p0.substr(5, 2), "P0");
  EXPECT_EQ(p0.substr(45, 2), "00");
  EXPECT_EQ(p0[48], 'a');
  const std::string p1 = wire::DownloadAnswer(7, 3, true, "00", "data");
  EXPECT_EQ(wire::NumberAt(p1, wire::kBlocksAt), 7);
  EXPECT_EQ(wire::NumberAt(p1, wire::kBlockAt), 3);
  EXPECT_EQ(p1[45], 'Y');
  EXPECT_EQ(p1.substr(47, 2), "00");
  EXPECT_EQ(p1.substr(50, 4), "data");
}

TEST(TmsWire, ParseJudgesEveryWayAFrameCanBeWrong) {
  // Each bad frame differs from a good one in one place.
  const std::string good = wire::CheckAnswer("00", "x");
  std::string bad_check = good;
  bad_check.back() ^= 1;
  std::string letters = good;
  letters[2] = 'A';
  std::string zero = good;
  // "0000" is a bad length outright, while "0042" is a valid number that puts ETX one byte off,
  // which gives kWrongSize instead.
  zero.replace(1, 4, "0000");
  std::string moved_etx = good;
  moved_etx.replace(1, 4, "0042");
  struct Case {
    const char* name;
    std::string frame;
    wire::ParseResult want;
  } cases[] = {
      {"good", good, wire::ParseResult::kOk},
      {"nak", wire::Run(wire::kNak), wire::ParseResult::kRefused},
      {"letters in the length", letters, wire::ParseResult::kBadLength},
      {"zero length", zero, wire::ParseResult::kBadLength},
      {"etx not where the length says", moved_etx, wire::ParseResult::kWrongSize},
      {"cut short", good.substr(0, good.size() - 1), wire::ParseResult::kWrongSize},
      {"one byte too many", good + "x", wire::ParseResult::kWrongSize},
      {"check value", bad_check, wire::ParseResult::kBadCheck},
  };
  for (const Case& c : cases) {
    wire::Parsed parsed;
    EXPECT_EQ(wire::Parse(c.frame, &parsed), c.want) << c.name;
  }
}

TEST(TmsWire, DataAreasSplitAsTheServerLaysThemOut) {
  const std::string fs(1, wire::kFs), rs(1, wire::kRs);
  // RS separates groups and FS separates fields. The 8 fields span both groups, the release comes
  // from the first group only, and "last" gives size 4.
  wire::CheckFields f = wire::SplitCheckData("KALO" + fs + "X" + fs + "122D" + fs + "20261214" +
                                             rs + "G2" + fs + "Y" + fs + "999A" + fs + "last");
  EXPECT_EQ(f.release, "122D");  // field 2 of the first group only
  EXPECT_EQ(f.last_field_size, 4u);
  EXPECT_EQ(f.fields.size(), 8u);

  std::vector<std::string> headers;
  std::string_view file;
  const std::string data = "h0" + fs + "h1" + rs + "h2" + fs + "bin" + fs + rs + "ary";
  // Here the first three fields, split on FS or RS, are headers, and everything after the FS that
  // ends "h2" is the file. With only two fields there is no file, so the split fails.
  ASSERT_TRUE(wire::SplitDownloadData(data, &headers, &file));
  EXPECT_EQ(headers, (std::vector<std::string>{"h0", "h1", "h2"}));
  EXPECT_EQ(file, "bin" + fs + rs + "ary");  // separators inside the file data stay
  EXPECT_FALSE(wire::SplitDownloadData("h0" + fs + "h1", &headers, &file));
}

}  // namespace
