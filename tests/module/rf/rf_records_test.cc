// The SAM opening records: their fixed shape and what makes one current.
#include "module/rf/rf_records.h"

#include <functional>
#include <string>

#include "gtest/gtest.h"
#include "module/core/codecs.h"

namespace cardelm {
namespace {

// The current values that a stored SAM record is compared against in CheckSamRecordText.
SamRecord Present() {
  SamRecord r;
  r.terminal_id = "1234567890";
  r.field_a = "KSIM-SP300";
  r.field_b = "SN0001";
  r.sam_id = "TSAM000000000001";
  return r;
}

TEST(RfRecordsTest, SamRecordKeepsItsShapeAndCompares) {
  SamRecord r = Present();
  r.status = 'O';
  r.host_field = "261213OP01";
  // FormatSamRecord cuts the 28-character field to its width, so the text is still exactly
  // kSamRecordSize bytes and sam_id parses back unchanged.
  r.field_a = std::string(28, 'A');  // longer than its field: cut, never shifting the rest
  const std::string text = FormatSamRecord(r);
  ASSERT_EQ(text.size(), kSamRecordSize);
  SamRecord back;
  ASSERT_EQ(ParseSamRecord(text, &back), 1);
  EXPECT_EQ(back.sam_id, "TSAM000000000001");
  // 40 bytes is shorter than a whole record, so parsing fails with -1.
  EXPECT_EQ(ParseSamRecord(text.substr(0, 40), &back), -1);

  SamRecord present = Present();
  // present keeps the uncut 28 characters, yet the "same" case gives 1 against the stored, cut
  // copy.
  present.field_a = std::string(28, 'A');
  // CheckSamRecordText takes the record as Base64 text.
  const std::string stored = Base64Encode(text);
  struct Case {
    const char* what;
    std::function<void(SamRecord*)> change;
    std::string today;
    int expected;
  } cases[] = {
      {"same", [](SamRecord*) {}, "", 1},
      {"same day", [](SamRecord*) {}, "261213", 1},
      {"next day", [](SamRecord*) {}, "261214", -6},
      {"terminal", [](SamRecord* p) { p->terminal_id = "0000000000"; }, "", -3},
      {"pad", [](SamRecord* p) { p->field_b = "SN0002"; }, "", -4},
      {"sam", [](SamRecord* p) { p->sam_id = "TSAM000000000002"; }, "", -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SamRecord p = present;
    c.change(&p);
    // Mismatches give -3 for terminal_id, -4 for field_b and -5 for sam_id.
    EXPECT_EQ(CheckSamRecordText(stored, p, c.today), c.expected);
  }
  r.status = 'X';
  // A stored status other than 'O' gives -2. Text that is not Base64, or that decodes to too few
  // bytes, gives -1.
  EXPECT_EQ(CheckSamRecordText(Base64Encode(FormatSamRecord(r)), present, ""), -2);
  EXPECT_EQ(CheckSamRecordText("not base64!", present, ""), -1);
  EXPECT_EQ(CheckSamRecordText(Base64Encode("O123"), present, ""), -1);
}

TEST(RfRecordsTest, PayonRecord) {
  PayonRecord r;
  r.status = 'O';
  r.identity = "PAYONID001";
  r.terminal_id = "1234567890";
  r.field_a = "KSIM";
  r.field_b = "SN";
  r.payon_b = "PB000001";
  r.payon_c = "PAYONC0000000001";
  const std::string text = FormatPayonRecord(r);
  ASSERT_EQ(text.size(), kPayonRecordSize);
  PayonRecord present = r;
  present.status = 'X';
  present.identity.clear();
  // The current record's status 'X' and empty identity do not stop a match; a different payon_c
  // gives -5.
  EXPECT_EQ(CheckPayonRecordText(Base64Encode(text), present), 1);
  present.payon_c = "PAYONC0000000002";
  EXPECT_EQ(CheckPayonRecordText(Base64Encode(text), present), -5);
}

TEST(RfRecordsTest, CheckUseTypes) {
  EXPECT_STREQ(RfRecordKeyForType("T1"), "TMONEY_START");
  EXPECT_STREQ(RfRecordKeyForType("T2"), "TMONEY_OP");
  EXPECT_STREQ(RfRecordKeyForType("E1"), "CASHBEE_START");
  EXPECT_STREQ(RfRecordKeyForType("E2"), "CASHBEE_OP");
  EXPECT_STREQ(RfRecordKeyForType("Yes"), "PAYON");
  // A type with no key, or an empty one, gives nullptr, not an empty string.
  EXPECT_EQ(RfRecordKeyForType("X1"), nullptr);
  EXPECT_EQ(RfRecordKeyForType(""), nullptr);
}

}  // namespace
}  // namespace cardelm
