// The card answer record: where each field comes from for the answer codes the simulator
// does not send (U1, U2), the failed-read record and the log copy.
#include "module/readers/card_answer.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "module/transport/device_frame.h"

namespace cardelm {
namespace {

namespace ca = card_answer;

void Parse(const std::string& code, char kind, const std::vector<std::string>& fields,
           DeviceResponse* out) {
  // The state byte is always '0' here; kind is the only byte a test chooses.
  std::string body = code + "0300" + '0' + kind;
  for (const std::string& f : fields) body += '\x1C' + f;
  std::string frame = BuildFrame(0xEF, body);
  // ASSERT in a void helper returns only from the helper. The calling test goes on running, and
  // its later checks show the parse failure.
  ASSERT_GT(ParseReaderFrame(reinterpret_cast<const uint8_t*>(frame.data()),
                             static_cast<int>(frame.size()), out),
            0);
}

std::string At(const SecureBytes& r, int offset, int width) {
  // string_view substr clamps at the end, so a short record yields a short string instead of
  // throwing.
  return std::string(View(r).substr(offset, width));
}

TEST(CardAnswerTest, SourcesByAnswerCode) {
  struct Case {
    const char* code;
    // Slot 1 is the first field after the header, so the slot numbers in the case comments count
    // from here.
    std::vector<std::string> fields;  // slot 1 onwards
    const char* number;
    const char* short_field;
    const char* additional;
    const char* extended;
    const char* key;
  };
  const Case cases[] = {
      // U1: key 8, hex 6, number 3, short 4, additional 7, extended 9
      {"U1",
       {"00", "01", "NUM3", "SHRT4", "", "0A0B", "ADD7", "KEY8", "EXT9"},
       "NUM3",
       "SHRT4",
       "ADD7",
       "EXT9",
       "KEY8"},
      // U2: key 7, hex 5, number 3, no short field, additional 6, extended 8
      {"U2",
       {"00", "01", "NUM3", "x", "0A0B", "ADD6", "KEY7", "EXT8"},
       "NUM3",
       "     ",
       "ADD6",
       "EXT8",
       "KEY7"},
      // S2: key 7, hex 5, number 3, short 8, additional 6, extended 9
      {"S2",
       {"00", "01", "NUM3", "x", "0A0B", "ADD6", "KEY7", "SHRT8", "EXT9"},
       "NUM3",
       "SHRT8",
       "ADD6",
       "EXT9",
       "KEY7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    DeviceResponse a;
    Parse(c.code, '1', c.fields, &a);
    SecureBytes r;
    // With both flags set the record is 2788 long. The third option value, 2, comes out as the
    // index "0002" checked below.
    ASSERT_EQ(BuildCardAnswer(1, a, {true, true, 2, {}}, &r), 2788);
    EXPECT_EQ(At(r, 0, 6), "0001" + std::string("01"));
    // The encrypted block starts with the marker EN02, and its next four bytes come from the key
    // slot.
    EXPECT_EQ(At(r, ca::kEncrypted, 4), "EN02");
    EXPECT_EQ(At(r, ca::kEncrypted + 4, 4), c.key);
    EXPECT_EQ(At(r, ca::kNumber, 4), c.number);
    // U2 has no short field, so its 5-wide place stays blank even though slot 4 carries "x".
    EXPECT_EQ(At(r, ca::kShort, 5), c.short_field);
    EXPECT_EQ(At(r, ca::kAdditional, 4), c.additional);
    EXPECT_EQ(At(r, ca::kIndex, 4), "0002");
    EXPECT_EQ(At(r, ca::kExtended, 4), c.extended);
  }
}

TEST(CardAnswerTest, FailedReadAndBarcodeCarryNoBlock) {
  DeviceResponse a;
  // Result "05" is a failed read. Only the result code is kept, though the full 2788-byte length
  // is still returned.
  Parse("S2", '1', {"05", "01", "NUM"}, &a);
  SecureBytes r;
  ASSERT_EQ(BuildCardAnswer(1, a, {true, true, 1, {}}, &r), 2788);
  EXPECT_EQ(At(r, 0, 2), "05");
  // npos from find_first_not_of means every byte after the code is a space.
  EXPECT_EQ(View(r).substr(2).find_first_not_of(' '), std::string::npos);

  // A kind 'A' answer with both flags clear gives 1584 bytes. Its encrypted block stays blank
  // although the answer carries hex and key slots.
  Parse("S2", 'A', {"00", "06", "", "", "0A0B", "", "KEY", "", "QRTEXT"}, &a);
  ASSERT_EQ(BuildCardAnswer(1, a, {false, false, 1, {}}, &r), 1584);
  EXPECT_EQ(At(r, ca::kEncrypted, 512), std::string(512, ' '));
}

TEST(CardAnswerTest, LogCopyHidesCardDataAndKeptPin) {
  DeviceResponse a;
  Parse("S5", '2',
        {"00", "4111111111111111", "", "0A0B", "ADD", "KEY", "A000", "CRYPT", "0042", "1", "TVR",
         std::string(88, '1'), "0", "12345"},
        &a);
  SecureBytes r;
  // The 16-character fourth option is kept after "PASS" in the additional field.
  ASSERT_EQ(BuildCardAnswer(3, a, {false, false, 1, "FEDCBA9876543210"}, &r), 1584);
  EXPECT_EQ(At(r, ca::kAdditional, 20), "PASSFEDCBA9876543210");
  // The log copy keeps the record's offsets, so the record's constants index it directly.
  std::string shown = CardAnswerLogCopy(View(r));
  EXPECT_EQ(shown.find("4111111111111111"), std::string::npos);
  EXPECT_EQ(shown.find("FEDCBA9876543210"), std::string::npos);
  EXPECT_EQ(shown.substr(ca::kNumber, 7), "411111*");
  // The short field is not card data and is left as it was.
  EXPECT_EQ(shown.substr(ca::kShort, 5), "12345");
}

TEST(CardAnswerTest, LogCopyStarsKeyedAndScannedNumbers) {
  struct Case {
    const char* name;
    std::vector<std::string> fields;  // S2 slots 1 onwards
    const char* hidden;
    int at;
    const char* kept;
  };
  // A keyed number sits in the additional field with or without its "KEYIN" mark, and a scanned
  // one sits in the extended field. In each case six digits stay and the rest becomes stars.
  const Case cases[] = {
      {"keyed with its mark",
       {"00", "04", "", "", "", "KEYIN6210000000000007", "", "", ""},
       "6210000000000007",
       ca::kAdditional,
       "KEYIN621000*"},
      {"keyed without its mark",
       {"00", "04", "", "", "", "6210000000000007", "", "", ""},
       "6210000000000007",
       ca::kAdditional,
       "621000*"},
      {"scanned",
       {"00", "06", "", "", "", "", "", "", "6210000000000007"},
       "6210000000000007",
       ca::kExtended,
       "621000*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceResponse a;
    Parse("S2", 'A', c.fields, &a);
    SecureBytes r;
    ASSERT_EQ(BuildCardAnswer(1, a, {true, true, 1, ""}, &r), 2788);
    std::string shown = CardAnswerLogCopy(View(r));
    EXPECT_EQ(shown.find(c.hidden), std::string::npos);
    EXPECT_EQ(shown.substr(static_cast<size_t>(c.at), std::string(c.kept).size()), c.kept);
    // Masking leaves the index alone; option value 1 gives "0001".
    EXPECT_EQ(shown.substr(ca::kIndex, 4), "0001");
  }
}

}  // namespace
}  // namespace cardelm
