// Reading the contactless reader's answers: status byte, card kinds, the fixed copies, the
// credit split and records, and what a short or malformed answer gives.
#include "module/rf/rf_answer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "module/core/codecs.h"
#include "module/core/secure_buffer.h"
#include "module/rf/rf_codes.h"
#include "module/transport/device_frame.h"
#include "platform/ascii.h"

namespace cardelm {
namespace {

namespace ascii = platform::ascii;
// One-character field separator string, so Slots can put it between slot values with plain string
// concatenation.
const std::string kFsText(1, ascii::kFs);

// Builds a reader answer frame whose data is the status byte followed by `data`; every Rf* reader
// call below is given such a frame, never the bare data.
std::string Answer(uint8_t status, const std::string& data, uint8_t command = 0x90) {
  return BuildFrame(command, std::string(1, static_cast<char>(status)) + data);
}

// A status byte of 0 gives 1. A nonzero status s gives -(2000 + s), so 3 gives -2003 and 0xFF
// gives -2255. A frame with no room for a status gives kRfStatusBase instead of a computed code.
TEST(RfAnswerTest, StatusByteAndData) {
  EXPECT_EQ(RfStatus(Answer(0, "T123")), 1);
  EXPECT_EQ(RfStatus(Answer(3, "T123")), -2003);
  EXPECT_EQ(RfStatus(Answer(0xFF, "")), -2255);
  EXPECT_EQ(RfStatus("\x02\x00"), kRfStatusBase);  // too short to carry a status
  EXPECT_EQ(RfData(Answer(0, "T123")), "T123");
  EXPECT_EQ(RfData("\x02\x00\x03"), "");
  // With empty data, the byte after the status is the frame's ETX, so RfKind returns that byte and
  // not a card kind letter.
  EXPECT_EQ(RfKind(Answer(0, "")), ascii::kEtx);  // the byte after the status: no card kind
}

// Each case gives the expected return of both copy calls. A positive value is the number of
// leading data bytes copied to `out`. Kind 'T' copies 63 or 27 bytes and 'E' copies 69 or 31. 'A'
// and 'v' only have a 1-byte common copy. An unknown kind, data shorter than the copy, or no data
// gives kErrRfCardKind.
TEST(RfAnswerTest, FixedCopiesByKind) {
  // 63 bytes exactly, the T prepaid length; the trailing "XX" added in the case must be left out
  // of the copy.
  const std::string t = "T" + std::string(62, '1');
  const std::string e = "E" + std::string(68, '2');
  struct Case {
    std::string data;
    int prepaid;
    int common;
  } cases[] = {
      {t + "XX", 63, 27},
      {e, 69, 31},
      {"A", kErrRfCardKind, 1},
      {"v", kErrRfCardKind, 1},
      {"Z" + std::string(80, '0'), kErrRfCardKind, kErrRfCardKind},
      {"T12345", kErrRfCardKind, kErrRfCardKind},  // card data cut short
      {"E" + std::string(29, '0'), kErrRfCardKind, kErrRfCardKind},
      {"", kErrRfCardKind, kErrRfCardKind},
  };
  for (const Case& c : cases) {
    // Only the first 8 characters are traced, because the long cases would flood the failure
    // output.
    SCOPED_TRACE(c.data.substr(0, 8));
    std::string out;
    EXPECT_EQ(RfPrepaidCardInfo(Answer(0, c.data), &out), c.prepaid);
    // A non-positive return makes no promise about `out`, so it is checked only on success.
    if (c.prepaid > 0) {
      EXPECT_EQ(out, c.data.substr(0, static_cast<size_t>(c.prepaid)));
    }
    EXPECT_EQ(RfCommonCardInfo(Answer(0, c.data), &out), c.common);
    if (c.common > 0) {
      EXPECT_EQ(out, c.data.substr(0, static_cast<size_t>(c.common)));
    }
  }
  std::string sam;
  // RfFixedData copies the requested count when the data holds at least that many bytes: 17 of 17
  // succeed, while 10 bytes for a request of 17 fail with kErrRfCardKind.
  EXPECT_EQ(RfFixedData(Answer(0, "TTSAM000000000001"), 17, &sam), 17);
  EXPECT_EQ(RfFixedData(Answer(0, "TTSAM00000"), 17, &sam), kErrRfCardKind);
}

// Joins slots with a separator between neighbours only, with none leading or trailing:
// {"a","b","c"} becomes a FS b FS c.
std::string Slots(const std::vector<std::string>& slots) {
  std::string s;
  for (size_t i = 0; i < slots.size(); ++i) s += (i ? kFsText : "") + slots[i];
  return s;
}

// A 17-slot chip-card credit answer. Slots 5 to 8 stay empty, and slot 15 is the caller's, because
// its prefix decides the chip items' indicator.
std::vector<std::string> ChipSlots(const std::string& slot15) {
  std::vector<std::string> s(17);
  s[0] = "v1";
  s[1] = "34313131";
  s[2] = "411111******1111";
  s[3] = "KEY01";
  s[4] = "29120";
  s[9] = "123456789012XYZ";
  s[10] = "9F2608AA";
  s[11] = "A0000000031010";
  s[12] = "0042";
  s[13] = "0000008000";
  s[14] = std::string(88, '7');
  s[15] = slot15;
  s[16] = "0";
  return s;
}

// Success returns 1. Dropping the first frame byte loses the start marker (kErrRfCreditNoStx), as
// does empty input. Dropping the last three bytes loses the end marker (kErrRfCreditNoEtx).
TEST(RfAnswerTest, CreditSplitRejectsBrokenFrames) {
  RfCreditSlots slots;
  std::string good = Answer(0, Slots(ChipSlots("0001")), 0x90);
  EXPECT_EQ(SplitRfCreditAnswer(good, &slots), 1);
  EXPECT_EQ(slots[3], "KEY01");
  EXPECT_EQ(SplitRfCreditAnswer(good.substr(1), &slots), kErrRfCreditNoStx);
  EXPECT_EQ(SplitRfCreditAnswer(good.substr(0, good.size() - 3), &slots), kErrRfCreditNoEtx);
  EXPECT_EQ(SplitRfCreditAnswer("", &slots), kErrRfCreditNoStx);
  // A field longer than its slot is not taken; the others still are.
  std::vector<std::string> s = ChipSlots("0001");
  // 50 characters is more than slot 0 holds. That slot comes back empty, while the following
  // slots, down to slot 16, are still filled.
  s[0] = std::string(50, 'C');
  EXPECT_EQ(SplitRfCreditAnswer(Answer(0, Slots(s)), &slots), 1);
  EXPECT_EQ(slots[0], "");
  EXPECT_EQ(slots[16], "0");
}

// Decodes the record's Base64 item block so the items can be checked at plain-text offsets.
std::string Decoded(const std::string& b64) {
  SecureBytes bytes;
  Base64DecodeStrict(b64, &bytes);
  return std::string(bytes.data(), bytes.size());
}

TEST(RfAnswerTest, CreditRecordOfAChipCard) {
  RfCreditSlots slots;
  ASSERT_EQ(SplitRfCreditAnswer(Answer(0, Slots(ChipSlots("0001"))), &slots), 1);
  const std::string record = RfCreditRecord(slots, false);
  ASSERT_EQ(record.size(), kRfCreditRecord);
  // Record layout checked here: kind at 0 (lowercase "v1" becomes "V1"), "EN02" at 2, the card
  // number at 514, a blank 512-byte track at 559, Base64 items at 1116, and a blank 40-byte field
  // at 1628.
  EXPECT_EQ(record.substr(0, 2), "V1");  // chip kinds are upper-cased
  EXPECT_EQ(record.substr(2, 4), "EN02");
  EXPECT_EQ(record.substr(514, 16), "411111******1111");
  EXPECT_EQ(record.substr(559, 512), std::string(512, ' '));  // no second track
  EXPECT_EQ(record.substr(1628, 40), std::string(40, ' '));
  // The item block is space-padded to 512 bytes. find_last_not_of(' ') + 1 cuts the padding before
  // decoding; an all-space block would wrap npos + 1 to 0 and decode nothing.
  const std::string items = Decoded(std::string(record.substr(1116, 512))
                                        .erase(record.substr(1116, 512).find_last_not_of(' ') + 1));
  // Slot 9 ("123456789012XYZ") is cut to the 12-byte first item, and its separator at 12 puts the
  // indicator at 13. Slot 15 "0001" gives "00" and 24 separators.
  EXPECT_EQ(items.substr(0, 12), "123456789012");
  EXPECT_EQ(items.substr(13, 2), "00");
  EXPECT_EQ(std::count(items.begin(), items.end(), ascii::kFs), 24);

  const std::string ex = RfCreditRecord(slots, true);
  ASSERT_EQ(ex.size(), kRfCreditRecordEx);
  EXPECT_EQ(ex.substr(1668, 4), "0001");  // slot 15 for chip cards

  // A chip card whose slot 15 starts with "0002": indicator "01" and a 25th item.
  ASSERT_EQ(SplitRfCreditAnswer(Answer(0, Slots(ChipSlots("0002AA12345678"))), &slots), 1);
  // A slot 15 that starts with "0002" sets the indicator to "01" and adds a 25th item. The last 9
  // bytes are the slot's final 8 digits followed by one closing byte.
  const std::string two = RfCreditChipItems(slots);
  EXPECT_EQ(two.substr(13, 2), "01");
  EXPECT_EQ(std::count(two.begin(), two.end(), ascii::kFs), 25);
  EXPECT_EQ(two.substr(two.size() - 9, 8), "12345678");

  // The log copy keeps only the 2-byte card kind and masks every other byte with '*', keeping the
  // full length.
  EXPECT_EQ(RfCreditRecordLogCopy(record), "V1" + std::string(record.size() - 2, '*'));
}

// For an "M1" card the track area at 2 and the item block at 1116 stay blank. Slot 9 goes to 1628
// and, in the extended record, slot 10 goes to 1668, where a chip card puts slot 15.
TEST(RfAnswerTest, CreditRecordOfAStripeCardAndOtherCards) {
  std::vector<std::string> s(17);
  s[0] = "M1";
  s[9] = "555555******4444";
  s[10] = "EXTENDED";
  RfCreditSlots slots;
  ASSERT_EQ(SplitRfCreditAnswer(Answer(0, Slots(s)), &slots), 1);
  const std::string record = RfCreditRecord(slots, true);
  EXPECT_EQ(record.substr(0, 2), "M1");
  EXPECT_EQ(record.substr(2, 512), std::string(512, ' '));  // no track, no block
  EXPECT_EQ(record.substr(1116, 512), std::string(512, ' '));
  EXPECT_EQ(record.substr(1628, 16), "555555******4444");
  EXPECT_EQ(record.substr(1668, 8), "EXTENDED");

  // Only 5 slots; the split still succeeds, so a missing trailing slot is not an error.
  std::vector<std::string> e = {"Q", "CARDNO", "NAME", "", "20291231"};
  ASSERT_EQ(SplitRfCreditAnswer(Answer(0, Slots(e)), &slots), 1);
  const std::string etc = RfEtcRecord(slots, "261213");
  ASSERT_EQ(etc.size(), kRfEtcRecord);
  EXPECT_EQ(etc.substr(0, 7), "QCARDNO");
  // The item block starts at 81. Length last - 80 equals last - 81 + 1, so it runs up to the last
  // non-space byte.
  const std::string items = Decoded(etc.substr(81, etc.find_last_not_of(' ') - 80));
  // Items 10 and 13 sit after items 1..9 (12, 2, 0, 0, 0, 1, 0, 16, 2 wide, each with FS).
  const size_t item10 = 12 + 2 + 0 + 0 + 0 + 1 + 0 + 16 + 2 + 9;
  EXPECT_EQ(items.substr(item10, 8), "20291231");
  // Item 10 takes 8 + 1 bytes, item 11 takes 4 + 1 and item 12 takes 10 + 1, so item 13, the date
  // passed to RfEtcRecord, starts at 42 + 25 = 67.
  EXPECT_EQ(items.substr(item10 + 9 + 5 + 11, 6), "261213");
}

TEST(RfAnswerTest, StoreCardSeparatorsAreSkipped) {
  int skipped = 0;
  // Exactly 4 positions below kRfStoreCardSize are reported as separators; position 52 is one of
  // them and position 0 is not.
  for (size_t i = 0; i < kRfStoreCardSize; ++i) skipped += RfStoreCardSkips(i) ? 1 : 0;
  EXPECT_EQ(skipped, 4);
  EXPECT_TRUE(RfStoreCardSkips(52));
  EXPECT_FALSE(RfStoreCardSkips(0));
}

}  // namespace
}  // namespace cardelm
