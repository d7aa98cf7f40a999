/*
 * These unit checks of the framing layer need no device. BuildFrame and BuildIcRequest produce
 * STX, a two-byte length, the command, the body, ETX and an XOR check byte. ParseReaderFrame and
 * ParseSignPadFrame split answers into the numbered slots of a DeviceResponse. Answers are built
 * with the same BuildFrame, so each direction checks the other. The tests also pin slot wiping of
 * card data, dropping of oversize and surplus fields, the error code for each malformed frame, and
 * the header-character, payload, chip-data and encrypted-block helpers.
 */
#include "module/transport/device_frame.h"

#include <string>

#include "gtest/gtest.h"
#include "module/core/codecs.h"
#include "module/transport/chip_data.h"
#include "module/transport/device_codes.h"
#include "module/transport/ic_commands.h"
#include "platform/ascii.h"

namespace cardelm {

namespace ascii = platform::ascii;
namespace {

// U8 and Len adapt a string to the pointer and int length the parsers take. The narrowing cast is
// harmless for these short frames.
const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
int Len(const std::string& s) { return static_cast<int>(s.size()); }

// A reader answer: header with code, state and kind, then the fields.
std::string ReaderAnswer(const std::string& code, char state, char kind,
                         const std::vector<std::string>& fields) {
  // The header is the code, "0300", the state and the kind: 8 characters, so "T2" with '0', '0'
  // gives "T2030000". Each field after it is led by FS.
  std::string body = code + "0300" + state + kind;
  for (const std::string& f : fields) body += ascii::kFs + f;
  return BuildFrame(0xEF, body);
}

TEST(DeviceFrameTest, EmptyPayloadFrameBytes) {
  // The length counts the command byte and ETX: two.
  const std::string f = BuildFrame(0xEF, "");
  // The check byte XORs the length bytes, the command and ETX. STX is left out.
  const std::string expected{'\x02', '\x00', '\x02',
                             '\xEF', '\x03', static_cast<char>(0x00 ^ 0x02 ^ 0xEF ^ 0x03)};
  EXPECT_EQ(f, expected);
}

TEST(DeviceFrameTest, StatusRequestBytes) {
  // The body length 0x000A counts the command byte, "T203003", "0" and ETX: 1 + 7 + 1 + 1 = 10.
  std::string f = BuildIcRequest("T2", '3', '0', "");
  std::string body = std::string("\x00\x0A\xEF", 3) + "T203003" + "0" + "\x03";
  uint8_t bcc = 0;
  // The check byte covers every byte after STX, including the length, as in the empty-frame case.
  for (char c : body) bcc ^= static_cast<uint8_t>(c);
  EXPECT_EQ(f, "\x02" + body + static_cast<char>(bcc));
}

TEST(DeviceFrameTest, ThreeFieldAnswerMarksSlotFourAbsent) {
  std::string f = ReaderAnswer("T2", '0', '0', {"00", "A", "BC"});
  DeviceResponse r;
  // On success the parser returns the number of bytes it consumed, here the whole frame, so a
  // positive result can be told from the error codes checked below.
  ASSERT_EQ(ParseReaderFrame(U8(f), Len(f), &r), Len(f));
  EXPECT_EQ(r.Code(), "T2");
  // Slot 0 is everything before the first FS: STX, two length bytes, the command and the
  // 8-character header, 1 + 2 + 1 + 8 = 12 bytes.
  EXPECT_EQ(r.Slot(0).size(), 12u);
  EXPECT_EQ(r.Result(), "00");
  EXPECT_EQ(r.Text(2), "A");
  EXPECT_EQ(r.Text(3), "BC");
  // The slot after the last field is absent, yet its text is the ETX byte. Callers must test
  // Absent rather than expect an empty text.
  EXPECT_TRUE(r.Absent(4));
  EXPECT_EQ(r.Text(4), "\x03");
  // Every slot beyond the absent one keeps length 0.
  for (int k = 5; k < DeviceResponse::kSlots; ++k) EXPECT_EQ(r.Length(k), 0) << k;
}

TEST(DeviceFrameTest, AnswerLeavesNoCardDataBehindWhenClearedOrDropped) {
  // Card data parsed into a longer field, then a shorter one in the same slot: neither a
  // clear nor the end of the answer may leave any of it in memory.
  const std::string track = "4111111111111111=29122010000012345678";
  // Slots 2 and 3 both get the full track, then the second answer reuses them with only two
  // characters.
  const std::string first = ReaderAnswer("S5", '0', '2', {"00", track, track});
  const std::string second = ReaderAnswer("S5", '0', '2', {"00", "41", "41"});
  // The DeviceResponse is built by placement new in raw storage. The test can then scan all of its
  // bytes, including those past each field's current length and after the destructor has run.
  alignas(DeviceResponse) unsigned char storage[sizeof(DeviceResponse)];
  auto holds_card = [&] {
    // The search looks for seven 1s from the track. The shorter "41" values can never match.
    return std::string(reinterpret_cast<const char*>(storage), sizeof storage).find("1111111") !=
           std::string::npos;
  };
  auto* r = new (storage) DeviceResponse();
  ASSERT_EQ(ParseReaderFrame(U8(first), Len(first), r), Len(first));
  ASSERT_TRUE(holds_card());
  ASSERT_EQ(ParseReaderFrame(U8(second), Len(second), r), Len(second));
  EXPECT_EQ(r->Text(2), "41");
  EXPECT_FALSE(holds_card());  // parsing clears the last answer first
  // Clear leaves slot 2 with length 0 and an empty view.
  r->Clear();
  EXPECT_EQ(r->Length(2), 0);
  EXPECT_EQ(r->Slot(2), "");
  ASSERT_EQ(ParseReaderFrame(U8(first), Len(first), r), Len(first));
  // Store writes only 2 bytes over a longer track. For the final check to pass, the destructor
  // must wipe the rest of slot 2 and the track still held in slot 3.
  ASSERT_TRUE(r->Store(2, "41", 2));  // shorter than the track it replaces
  r->~DeviceResponse();
  EXPECT_FALSE(holds_card());
}

TEST(DeviceFrameTest, OversizeFieldDroppedLaterFieldsKept) {
  // The 600-character field is too long for its slot and is dropped to length 0. The following
  // fields still land in slots 3 and 4, and slot 5 is absent.
  std::string f = ReaderAnswer("U1", '0', '1', {"00", std::string(600, 'x'), "after", "more"});
  DeviceResponse r;
  ASSERT_EQ(ParseReaderFrame(U8(f), Len(f), &r), Len(f));
  EXPECT_EQ(r.Length(2), 0);
  EXPECT_EQ(r.Text(3), "after");
  EXPECT_EQ(r.Text(4), "more");
  EXPECT_TRUE(r.Absent(5));
}

TEST(DeviceFrameTest, FieldsPastSlotFifteenAreDropped) {
  std::vector<std::string> fields;
  // Field i goes to slot i by position. Slot 15 holds "x", field 15, which shows numbering stays
  // positional up to the last slot and fields 16 to 20 are dropped.
  for (int i = 1; i <= 20; ++i) fields.push_back(i == 10 || i == 13 || i == 15 ? "x" : "f");
  std::string f = ReaderAnswer("S5", '0', '2', fields);
  DeviceResponse r;
  ASSERT_EQ(ParseReaderFrame(U8(f), Len(f), &r), Len(f));
  EXPECT_EQ(r.Text(15), "x");
  EXPECT_FALSE(r.Absent(15));
}

TEST(DeviceFrameTest, MalformedFramesGetTheirCodes) {
  // Each variant damages one part of a good answer: the first byte, the byte before the check
  // byte, or the check byte itself.
  const std::string good = ReaderAnswer("T2", '0', '0', {"00"});
  std::string bad_stx = good;
  bad_stx[0] = 'X';
  std::string bad_etx = good;
  bad_etx[bad_etx.size() - 2] = 'X';
  std::string bad_bcc = good;
  bad_bcc.back() ^= 0x55;
  struct Case {
    std::string frame;
    int reader, sign;
  } cases[] = {
      {bad_stx, kErrParseStx, kErrSignParseStx},
      {bad_etx, kErrParseEtx, kErrSignParseEtx},
      {bad_bcc, kErrParseBcc, kErrSignParseBcc},
      {good.substr(0, 8), kErrParseEtx, kErrSignParseEtx},  // half a frame
      {"", kErrParseStx, kErrSignParseStx},
      {"\x02", kErrParseEtx, kErrSignParseEtx},
  };
  // Both parsers detect the same framing faults but report them with separate code families. A cut
  // frame or a lone STX fails at ETX, and an empty buffer fails at STX.
  for (const Case& c : cases) {
    DeviceResponse r;
    EXPECT_EQ(ParseReaderFrame(U8(c.frame), Len(c.frame), &r), c.reader);
    EXPECT_EQ(ParseSignPadFrame(U8(c.frame), Len(c.frame), &r), c.sign);
  }
}

TEST(DeviceFrameTest, SignPadFieldsStartAfterFourByteHeader) {
  // Slot 0 is four bytes here. The first field starts right after the payload byte 'X' with no
  // leading separator, and later fields split on FS as in reader answers.
  std::string f = BuildFrame(0xF2, std::string("X") + "ab" + ascii::kFs + "cd");
  DeviceResponse r;
  ASSERT_EQ(ParseSignPadFrame(U8(f), Len(f), &r), Len(f));
  EXPECT_EQ(r.Slot(0).size(), 4u);
  EXPECT_EQ(r.Text(1), "ab");
  EXPECT_EQ(r.Text(2), "cd");
  EXPECT_TRUE(r.Absent(3));
}

TEST(IcCommandTest, HeaderCharacters) {
  // A number from 10 to 35 maps to 'A' to 'Z', and 36 gives '0'. A one-character string that is a
  // letter or digit comes back upper-cased, and anything else, including two characters or empty,
  // gives '0'.
  EXPECT_EQ(MediaChar(10), 'A');
  EXPECT_EQ(MediaChar(35), 'Z');
  EXPECT_EQ(MediaChar(36), '0');
  EXPECT_EQ(MediaChar("f"), 'F');
  EXPECT_EQ(MediaChar("Q"), 'Q');
  EXPECT_EQ(MediaChar("2"), '2');
  EXPECT_EQ(MediaChar("#"), '0');
  EXPECT_EQ(MediaChar("1x"), '0');
  EXPECT_EQ(MediaChar(""), '0');
  EXPECT_EQ(TranChar(3), '3');
}

TEST(IcCommandTest, PayloadFields) {
  // S5 fields are FS-led: the first is right-padded with blanks to 10, the amount is zero-padded
  // to 9, the timestamp passes as given, and "7" becomes "0007".
  std::string s5 = ic_payload::S5("1234", 5000, "20260101120000", "7");
  EXPECT_EQ(s5, std::string("\x1C") + "1234      " + "\x1C" + "000005000" + "\x1C" +
                    "20260101120000" + "\x1C" + "0007");
  // ClampU8Wait raises 2 so that the payload carries "5", and it caps 1000 at 999.
  EXPECT_EQ(ic_payload::U8(ClampU8Wait(2)),
            "\x1C"
            "5");
  EXPECT_EQ(ClampU8Wait(1000), 999);
  EXPECT_EQ(ic_payload::T1(),
            "\x1C\x1E\x1E\x1E\x1C"
            "00");
  std::string l2 = ic_payload::L2("a", "b", "c");
  // L2 has fixed widths: three separators plus 64, 64 and 512 characters, even for one-character
  // inputs.
  EXPECT_EQ(l2.size(), 3u + 64 + 64 + 512);
  // T6TimeoutSeconds falls back to 5 for "00", blanks and a non-digit, and passes "12".
  EXPECT_EQ(T6TimeoutSeconds("00"), 5);
  EXPECT_EQ(T6TimeoutSeconds("  "), 5);
  EXPECT_EQ(T6TimeoutSeconds("12"), 12);
  EXPECT_EQ(T6TimeoutSeconds("x1"), 5);
  // U3/U4 travel with version 0210.
  std::string u3 = BuildIcRequest("U3", '0', '2', ic_payload::U3(2), "0210");
  // Bytes 4 to 11 are the code, the given version and the two header characters, so "0210"
  // replaces the default "0300" seen in the T2 request.
  EXPECT_EQ(u3.substr(4, 8), "U3021002");
}

TEST(IcCommandTest, ClockWithNonDigitWritesNothing) {
  // With no port, P1 checks the 14-character clock first and refuses the non-digit with
  // kErrIcParameter. T2 and S2 return kErrIcClass.
  IcReader reader(nullptr);
  DeviceResponse r;
  EXPECT_EQ(reader.P1("2026010112000X", &r), kErrIcParameter);
  EXPECT_EQ(reader.T2(&r), kErrIcClass);
  EXPECT_EQ(reader.S2('3', '0'), kErrIcClass);
}

TEST(ChipDataTest, ItemsFromTransactionAnswer) {
  std::string block88;
  // Letters cycling through the alphabet make each slice of the 88-byte block distinct.
  for (int i = 0; i < 88; ++i) block88 += static_cast<char>('A' + i % 26);
  std::string f =
      ReaderAnswer("S5", '0', '2',
                   {"00", "4111********1111", "", "ABCD", "add", "KEYID", "A0000000031010",
                    "ARQC1234", "0001", "1", "TVR0000000000000", block88, "0", "12345"});
  DeviceResponse r;
  ASSERT_GT(ParseReaderFrame(U8(f), Len(f), &r), 0);
  std::string items = ChipDataItems(r);
  std::string fs(1, ascii::kFs);
  // The items are 12 blanks, then slots 1 and 7 to 11, then the slot 12 slices, then slot 13, each
  // ending in FS. Slots 2 to 6 and 14 are left out.
  std::string expect = std::string(12, ' ') + fs + "00" + fs + "A0000000031010" + fs + "ARQC1234" +
                       fs + "0001" + fs + "1" + fs + "TVR0000000000000" + fs;
  // The sixteen widths sum to 88, so slot 12 is cut end to end: 16 + 2 + 8 + ... + 4 = 88.
  const int widths[] = {16, 2, 8, 4, 10, 6, 2, 4, 6, 6, 2, 8, 2, 4, 4, 4};
  int off = 0;
  for (int w : widths) {
    expect += block88.substr(static_cast<size_t>(off), static_cast<size_t>(w)) + fs;
    off += w;
  }
  expect += "0" + fs;
  EXPECT_EQ(items, expect);
  // The block is the Base64 of the same item string.
  EXPECT_EQ(BuildChipDataBlock(r), Base64Encode(expect));
}

TEST(ChipDataTest, EncryptedBlock) {
  std::string b = BuildEncryptedDataBlock("KEY1", "666f6fZZ");
  // "foo" and a byte from two non-hex digits (0).
  EXPECT_EQ(b, "EN02" + std::string("KEY1") + std::string(16, ' ') + "008" +
                   Base64Encode(std::string("foo\0", 4)));
  // The key is padded to 20 characters, and a three-digit length follows it. For "foo" plus the
  // zero byte, the Base64 of the 4 bytes is 8 characters, giving "008". With 2000 hex digits the
  // data part stops at 485 characters and the length field says "485".
  std::string big = BuildEncryptedDataBlock("K", std::string(2000, 'A'));
  EXPECT_EQ(big.size(), 4u + 20 + 3 + 485);
  EXPECT_EQ(big.substr(24, 3), "485");
}

}  // namespace
}  // namespace cardelm
