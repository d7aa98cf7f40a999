/*
 * Tests BuildVanMessage, which turns a fixed-column POS request and its VanInputs into one VAN
 * message. The message is a four-digit length counting what follows it, STX, a two-character
 * message code, the terminal ID, an eight-character POS identification and six-character serial,
 * the body, then ETX and CR. A fixed ManualClock makes the fallback serial predictable.
 * ExpectLayout checks each column. Further cases check that variable card data shifts every later
 * field, and that a bad request gives kMessageRefused with out_ emptied.
 */
#include "terminal/service/van_messages.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "tests/terminal/service/fixed_text.h"

namespace ordovan {
namespace {

using fixed::At;
using fixed::ExpectLayout;
using fixed::FixedText;
using fixed::L;
using fixed::Sp;

const std::string kStx = "\x02";
const std::string kFs = "\x1c";
const std::string kGs = "\x1d";
const std::string kRs = "\x1e";
// ETX followed by CR closes every message built here.
const std::string kEnd = "\x03\r";

class VanMessageTest : public ::testing::Test {
 protected:
  // 10:42:17.389 gives minute 42, second 17 and 389 mod 100 = 89, hence kSerial "421789".
  void SetUp() override { clock_.SetLocal(2024, 5, 6, 10, 42, 17, 389); }
  // What the clock above gives: minute 42, second 17, 389 % 100.
  static constexpr const char* kSerial = "421789";

  // Returns the message length or kMessageRefused; the message goes to out_.
  int Build(std::string_view request, const VanInputs& in = {}) {
    return BuildVanMessage(request, in, clock_, &out_);
  }

  platform::ManualClock clock_;
  std::string out_;
};

// A credit request as the manual dialogs lay it out (1207 characters).
FixedText CreditRequest(std::string_view code) {
  // The columns hold distinct values so a field copied from the wrong place shows up. R[66] "I"
  // and R[93] "XY12345" check that the entry comes from VanInputs and that only six characters of
  // R[93] are sent.
  FixedText r(1207);
  r.Put(0, code)
      .Put(2, "1234567890")     // terminal ID
      .Put(12, "03")            // installment months
      .Put(14, "000050000")     // amount
      .Put(23, "000004545")     // tax
      .Put(32, "000000500")     // service charge
      .Put(59, "ABCDEF")        // passed through
      .Put(66, "I")             // entry mode
      .Put(67, "MEMBER000001")  // reference behind "#"
      .Put(79, "POS00001")      // POS identification
      .Put(87, "123456")        // message serial
      .Put(93, "XY12345")
      .Put(100, "REF0000000001")
      .Put(113, "FORTY CHARACTERS OF PASS-THROUGH DATA 40")
      .Put(153, "9410123412341234=2512")
      .Put(1177, "TWENTY CHARACTERS 20")
      .Put(1197, "TEN CHARS.");
  return r;
}

// NA code, entry 'O', PIN block code AA and card kind 'C', with no PIN block.
VanInputs CardText(std::string_view card) {
  VanInputs in;
  in.card_data = card;
  in.message_code = "NA";
  in.entry = 'O';
  in.pin_block_code = "AA";
  in.card_kind = 'C';
  return in;
}

// DN: the short request gives no POS identification or serial, so "VI_KALO " and the clock serial
// fill them. The business number at R[12] lands at 72, and total length 104 gives "0100".
TEST_F(VanMessageTest, OpeningAndDkEveryPosition) {
  FixedText dn(22);
  dn.Put(0, "DN").Put(2, "1234567890").Put(12, "2148612345");
  ASSERT_EQ(Build(dn), 104);
  ExpectLayout(out_, {{0, "0100"},
                      {4, kStx},
                      {5, "DN"},
                      {7, "1234567890"},
                      {17, "VI_KALO "},
                      {25, kSerial},
                      {31, Sp(16)},
                      {47, "122C"},
                      {51, Sp(21)},
                      {72, "2148612345"},
                      {82, Sp(20)},
                      {102, kEnd}});

  FixedText dk(50);
  // DK: the 38 characters from R[12] are split into pieces of 8, 2, 4, 2, 10, 6 and 6, then 20
  // spaces.
  dk.Put(0, "DK").Put(2, "1234567890").Put(12, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!@");
  ASSERT_EQ(Build(dk), 91);
  ExpectLayout(out_, {{0, "0087"},
                      {4, kStx},
                      {5, "DK"},
                      {7, "1234567890"},
                      {17, "VI_KALO "},
                      {25, kSerial},
                      {31, "ABCDEFGH"},
                      {39, "IJ"},
                      {41, "KLMN"},
                      {45, "OP"},
                      {47, "QRSTUVWXYZ"},
                      {57, "012345"},
                      {63, "6789!@"},
                      {69, Sp(20)},
                      {89, kEnd}});
}

// Card text that is neither "EN" nor one or two characters is filled to 37, so FS sits at n = 36 +
// 37 = 73. The entry 'O' from VanInputs, not R[66], goes to 35, and the PIN block is zeros with
// mark "5".
TEST_F(VanMessageTest, CreditApprovalEveryPosition) {
  FixedText r = CreditRequest("S0");
  ASSERT_EQ(Build(r, CardText("9410123412341234=2512")), 222);
  ExpectLayout(out_, {{0, "0218"},
                      {4, kStx},
                      {5, "NA"},
                      {7, "1234567890"},
                      {17, "POS00001"},
                      {25, "123456"},
                      {31, "SP02"},
                      {35, "O"},
                      {36, L("9410123412341234=2512", 37)},
                      {73, kFs},  // n = 73
                      {74, "03"},
                      {76, "000050000"},
                      {85, "000004545"},
                      {94, kGs},
                      {95, "000000500"},
                      {104, "AA"},
                      {106, "0000000000000000"},
                      {122, "XY1234"},
                      {128, "REF0000000001"},
                      {141, "5"},  // R[99]: no PIN entered here
                      {142, "FORTY CHARACTERS OF PASS-THROUGH DATA 40"},
                      {182, "TWENTY CHARACTERS 20"},
                      {202, "TEN CHARS."},
                      {212, "ABCD"},
                      {216, " "},
                      {217, " "},  // option
                      {218, " "},
                      {219, "B"},  // card kind "C" goes out as "B"
                      {220, kEnd}});
}

// "EN0123" goes in whole, so n = 42 and the fields move 31 columns earlier than in the approval.
// The approval number and date replace the pass-through blocks, and code 83 with a block gives
// mark "E".
TEST_F(VanMessageTest, CreditCancelEveryPosition) {
  FixedText r = CreditRequest("S1");
  r.Put(41, "87654321XXXX").Put(53, "240505");
  VanInputs in = CardText("EN0123");
  in.message_code = "NC";
  in.pin_block = "A1B2C3D4E5F60718";
  in.pin_block_code = "83";
  in.option = '1';
  in.card_kind = 'v';
  ASSERT_EQ(Build(r, in), 137);  // n = 42: the "EN" block goes in whole
  ExpectLayout(out_, {{0, "0133"},
                      {4, kStx},
                      {5, "NC"},
                      {7, "1234567890"},
                      {17, "POS00001"},
                      {25, "123456"},
                      {31, "SP02"},
                      {35, "O"},
                      {36, "EN0123"},
                      {42, kFs},
                      {43, "03"},
                      {45, "000050000"},
                      {54, "000004545"},
                      {63, kGs},
                      {64, "000000500"},
                      {73, "83"},
                      {75, "A1B2C3D4E5F60718"},
                      {91, "87654321"},  // only the first 8 of the 12-character field
                      {99, "240505"},
                      {105, "XY1234"},
                      {111, "REF0000000001"},
                      {124, "E"},  // PIN entered here travels encrypted
                      {125, "ABCDEF"},
                      {131, " "},
                      {132, "1"},
                      {133, " "},
                      {134, "V"},
                      {135, kEnd}});
}

// Length is 185 plus what is placed at 36. For the 37-character fill that is 222; for "EN" plus
// 100 it is 287; empty card text gives 185. Every later field follows n, checked here through FS
// and the amount after it and the card kind just before ETX.
TEST_F(VanMessageTest, CreditCardDataRule) {
  struct Case {
    std::string card;
    int length;          // of the message
    std::string placed;  // what lands at 36
  };
  const std::string en100 = "EN" + std::string(100, '7');
  const std::vector<Case> cases = {
      {en100, 185 + 102, en100},  // placed whole: every later field moves by 102
      {"Q1", 185 + 2, "Q1"},      // two characters: n = 38
      {"", 185, ""},
      {"123", 222, L("123", 37)},  // three characters, not "EN": filled to 37
      {std::string(50, '4'), 222, std::string(37, '4')},  // long card text: cut to 37
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    ASSERT_EQ(Build(CreditRequest("S0"), CardText(c.card)), c.length);
    EXPECT_EQ(out_.substr(36, c.placed.size()), c.placed);
    const size_t n = 36 + c.placed.size();
    EXPECT_EQ(out_.substr(n, 3), kFs + "03");
    EXPECT_EQ(out_.substr(n + 3, 9), "000050000");
    EXPECT_EQ(out_.substr(n + 146, 3), "B" + kEnd);
  }
}

// The code at 104 is AA whenever there is no block. A block with no usable two-character code gets
// 83. Mark "E" comes only with code 83 and a block, and a block longer than 16 is cut to 16.
TEST_F(VanMessageTest, CreditPinBlockCodeAndMark) {
  struct Case {
    std::string pin_block, code;
    std::string expect_code, expect_block, expect_mark;
  };
  const std::vector<Case> cases = {
      {"", "AA", "AA", "0000000000000000", "5"},
      {"", "83", "AA", "0000000000000000", "5"},  // no block: no PIN, whatever the code says
      {"1111222233334444", "83", "83", "1111222233334444", "E"},
      {"1111222233334444", "BB", "BB", "1111222233334444", "5"},  // from the POS: not "E"
      {"1111222233334444", "", "83", "1111222233334444", "E"},    // no 2-character code: 83
      {"1111222233334444", "8", "83", "1111222233334444", "E"},
      {"11112222333344445555", "BB", "BB", "1111222233334444", "5"},  // cut to 16
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pin_block + "/" + c.code);
    VanInputs in = CardText("9410123412341234=2512");
    in.pin_block = c.pin_block;
    in.pin_block_code = c.code;
    ASSERT_EQ(Build(CreditRequest("S0"), in), 222);
    EXPECT_EQ(out_.substr(104, 2), c.expect_code);
    EXPECT_EQ(out_.substr(106, 16), c.expect_block);
    EXPECT_EQ(out_.substr(141, 1), c.expect_mark);
  }
}

// C becomes B and D becomes C; j, p and v are raised to capitals. J, P, Q, Y and V stay, and every
// other listed character becomes a space.
TEST(CardKindTest, Mapping) {
  const std::string from = "CDJjPpQYVvAcdxyq ";
  const std::string to = "BCJJPPQYVV       ";
  for (size_t i = 0; i < from.size(); ++i) EXPECT_EQ(MapCardKind(from[i]), to[i]) << from[i];
}

TEST_F(VanMessageTest, EnvelopeDefaultsAndReference) {
  // Blank POS identification and serial: "VI_KALO " and the clock serial. A blank
  // R[100..112] gives way to "#" and R[67..78]; both blank give spaces.
  FixedText r = CreditRequest("S0");
  // Card "1" is placed as it is, so n = 37 and the reference field starts at 37 + 55 = 92, the
  // same offset as 73 + 55 = 128 in the full approval.
  r.Put(79, Sp(8)).Put(87, Sp(6)).Put(100, Sp(13));
  ASSERT_EQ(Build(r, CardText("1")), 186);
  EXPECT_EQ(out_.substr(17, 14), std::string("VI_KALO ") + kSerial);
  EXPECT_EQ(out_.substr(37 + 55, 13), L("#MEMBER000001", 13));
  r.Put(67, Sp(12));
  ASSERT_EQ(Build(r, CardText("1")), 186);
  EXPECT_EQ(out_.substr(37 + 55, 13), Sp(13));
  // A POS identification with trailing spaces keeps what it has.
  r.Put(79, "AB      ").Put(87, "12    ");
  ASSERT_EQ(Build(r, CardText("1")), 186);
  EXPECT_EQ(out_.substr(17, 14), "AB      12    ");
}

// C0 becomes "bq". Purpose "01" goes out as "1", and the service charge, tax and amount appear in
// reverse of request order. "#" plus R[128] is filled to 30, and the 67 pass-through characters
// from R[60] come last.
TEST_F(VanMessageTest, CashReceiptEveryPosition) {
  FixedText r(210);
  r.Put(0, "C0")
      .Put(2, "1234567890")
      .Put(12, "01")
      .Put(14, "000011000")
      .Put(23, "000001000")
      .Put(32, "000000000")
      .Put(60, std::string(67, 'p'))
      .Put(127, "I")
      .Put(128, "CUST12")
      .Put(140, "POS00002")
      .Put(148, "654321")
      .Put(154, "CAT123")
      .Put(160, "Q7")
      .Put(162, "THIRTY CHARACTER FIELD IS HERE");
  VanInputs in;
  in.card_data = "01012345678";
  in.entry = 'K';
  ASSERT_EQ(Build(r, in), 221);
  ExpectLayout(out_, {{0, "0217"},
                      {4, kStx},
                      {5, "bq"},
                      {7, "1234567890"},
                      {17, "POS00002"},
                      {25, "654321"},
                      {31, "SP02"},
                      {35, "0"},
                      {36, "K"},
                      {37, L("01012345678", 37)},
                      {74, kFs},  // n = 74
                      {75, "000000000"},
                      {84, "000000000"},   // service charge
                      {93, "000001000"},   // tax
                      {102, "000011000"},  // amount
                      {111, "1"},          // expense proof
                      {112, " "},          // c = n + 38
                      {113, kFs},
                      {114, "CAT123"},
                      {120, "Q7"},
                      {122, L("#CUST12", 30)},
                      {152, std::string(67, 'p')},
                      {219, kEnd}});

  // C1: the cancelled approval goes in, and the 67 pass-through characters start at R[59].
  r.Put(0, "C1").Put(12, "02").Put(41, "123456789").Put(53, "240501").Put(59, "q");
  r.Put(128, Sp(12));
  ASSERT_EQ(Build(r, in), 248);
  ExpectLayout(out_, {{0, "0244"},
                      {4, kStx},
                      {5, "bs"},
                      {7, "1234567890"},
                      {17, "POS00002"},
                      {25, "654321"},
                      {31, "SP02"},
                      {35, "0"},
                      {36, "K"},
                      {37, L("01012345678", 37)},
                      {74, kFs},
                      {75, "000000000"},
                      {84, "000000000"},
                      {93, "000001000"},
                      {102, "000011000"},
                      {111, "0"},  // self-issued goes out as income deduction
                      {112, "123456789"},
                      {121, Sp(12)},
                      {133, "240501"},
                      {139, " "},  // c = n + 65
                      {140, kFs},
                      {141, "CAT123"},
                      {147, "Q7"},
                      {149, "THIRTY CHARACTER FIELD IS HERE"},
                      {179, "q" + std::string(66, 'p')},
                      {246, kEnd}});
}

// Y1 becomes "ym" and carries the approval number and date. The PIN block is sent as zeros despite
// the input. Both variable parts lose their trailing blanks: "VARIABLE PART", RS, then "AFTER RS".
// The length is 165, written "0161".
TEST_F(VanMessageTest, PointEveryPosition) {
  FixedText r(678);
  r.Put(0, "Y1")
      .Put(2, "1234567890")
      .Put(12, "AB")
      .Put(14, "OCB")
      .Put(17, "000003000")
      .Put(32, "APPROVAL0001")
      .Put(44, "240430")
      .Put(50, std::string(38, 'm'))
      .Put(88, "VARIABLE PART")
      .Put(392, "AFTER RS")
      .Put(594, "POS00003")
      .Put(602, "111111")
      .Put(608, "SIXSIX");
  const std::string card = "EN" + std::string(10, 'e');
  VanInputs in;
  in.card_data = card;
  in.entry = 'S';
  in.pin_block = "IGNORED_FOR_Y1!!";
  const int length = Build(r, in);
  ExpectLayout(out_, {{0, "0161"},
                      {4, kStx},
                      {5, "ym"},
                      {7, "1234567890"},
                      {17, "POS00003"},
                      {25, "111111"},
                      {31, "SP02"},
                      {35, "S"},
                      {36, "EN" + std::string(10, 'e')},
                      {48, kFs},  // n = 48
                      {49, "000003000"},
                      {58, "AB"},
                      {60, "APPROVAL0001"},
                      {72, "240430"},
                      {78, "0000000000000000"},
                      {94, "OCB"},
                      {97, "SIXSIX"},
                      {103, std::string(38, 'm')},
                      {141, "VARIABLE PART"},
                      {154, kRs},
                      {155, "AFTER RS"},
                      {163, kEnd}});
  EXPECT_EQ(length, 165);
}

// Y0 to Y7 map to yk through yy. The length is 38 + 93 + 1 + 2: header and two-character card to n
// = 38, 93 fixed columns, RS and the end. Approval fields go only with Y1, Y3 and Y5, and the PIN
// block only with Y2.
TEST_F(VanMessageTest, PointCodesCancelFieldsAndPinBlock) {
  FixedText r(678);
  r.Put(0, "Y0").Put(2, "1234567890").Put(32, "APPROVAL0001").Put(44, "240430");
  VanInputs in;
  in.card_data = "12";
  in.pin_block = "PINPINPINPINPINP";
  const char* codes[] = {"yk", "ym", "yo", "yq", "ys", "yu", "yw", "yy"};
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    r.Put(0, "Y" + std::to_string(i));
    // Blank tails: nothing variable, so RS right after the fixed part.
    ASSERT_EQ(Build(r, in), 38 + 93 + 1 + 2);
    EXPECT_EQ(out_.substr(5, 2), codes[i]);
    const bool cancel = i == 1 || i == 3 || i == 5;
    // Y0 and the other approvals send spaces even when the POS filled the fields.
    EXPECT_EQ(out_.substr(38 + 12, 18), cancel ? "APPROVAL0001240430" : Sp(18));
    EXPECT_EQ(out_.substr(38 + 30, 16), i == 2 ? "PINPINPINPINPINP" : "0000000000000000");
  }
}

// The cash IC block is split as result (2), C3, C16, C30, C132 and flag, and its parts are
// rearranged per code: H0 to I1, H1 to I3, H2 to I5, H3 to I7, H4 to I9. The 132-character part is
// sent only by H0 to H2, so H3 and H4 are 122 shorter.
TEST_F(VanMessageTest, CashIcEveryPosition) {
  // Card block: result (2), C3, C16, C30, C132, flag.
  std::string block = "00" + std::string("KB1") + L("1111222233334444", 16) +
                      L("CASH IC ISSUER DATA", 30) + std::string(132, 'x') + "Y";
  FixedText r(61);
  r.Put(0, "H0")
      .Put(2, "1234567890")
      .Put(12, "000010000")
      .Put(21, "000000909")
      .Put(30, "000000000")
      .Put(39, "THIRTEEN CHRS")
      .Put(52, "APPROVAL")
      .Put(60, "Y");
  VanInputs in;
  in.cash_ic_block = block;
  ASSERT_EQ(Build(r, in), 265);
  const std::vector<At> head = {{0, "0261"},       {4, kStx},        {5, "I1"},
                                {7, "1234567890"}, {17, "VI_KALO "}, {25, kSerial}};
  std::vector<At> h0 = head;
  h0[2].text = "I1";
  h0.insert(h0.end(), {{31, std::string(132, 'x')},
                       {163, L("CASH IC ISSUER DATA", 30)},
                       {193, kFs},
                       {194, "1111222233334444"},
                       {210, "KB1"},
                       {213, "01"},
                       {215, "000010000"},
                       {224, "000000909"},
                       {233, "000000000"},
                       {242, L("C2", 21)},
                       {263, kEnd}});
  ExpectLayout(out_, h0);

  r.Put(0, "H1");
  ASSERT_EQ(Build(r, in), 286);
  std::vector<At> h1 = head;
  h1[0].text = "0282";
  h1[2].text = "I3";
  h1.insert(h1.end(), {{31, std::string(132, 'x')},
                       {163, L("CASH IC ISSUER DATA", 30)},
                       {193, kFs},
                       {194, "1111222233334444"},
                       {210, "000010000"},
                       {219, "000000909"},
                       {228, "000000000"},
                       {237, "APPROVAL"},
                       {245, "THIRTEEN CHRS"},
                       {258, " "},
                       {259, L("C2", 25)},
                       {284, kEnd}});
  ExpectLayout(out_, h1);

  r.Put(0, "H2");
  // Only the block's last character is changed to 'N' before H2 is built.
  block.back() = 'N';
  ASSERT_EQ(Build(r, in), 235);
  std::vector<At> h2 = head;
  h2[0].text = "0231";
  h2[2].text = "I5";
  h2.insert(h2.end(), {{31, std::string(132, 'x')},
                       {163, L("CASH IC ISSUER DATA", 30)},
                       {193, kFs},
                       {194, "1111222233334444"},
                       {210, "KB1"},
                       {213, L("00", 20)},
                       {233, kEnd}});
  ExpectLayout(out_, h2);

  for (const char* code : {"H3", "H4"}) {
    r.Put(0, code);
    ASSERT_EQ(Build(r, in), 143);
    std::vector<At> h3 = head;
    h3[0].text = "0139";
    h3[2].text = code[1] == '3' ? "I7" : "I9";
    h3.insert(h3.end(), {{31, L("CASH IC ISSUER DATA", 30)},
                         {61, kFs},
                         {62, "1111222233334444"},
                         {78, "000010000"},
                         {87, "000000909"},
                         {96, "000000000"},
                         {105, "APPROVAL"},
                         {113, "THIRTEEN CHRS"},
                         {126, Sp(15)},
                         {141, kEnd}});
    ExpectLayout(out_, h3);
  }
}

// A 289-column ZeroPay request, with the serial at R[12] and a 113-character tail of 't'.
FixedText ZeroPayRequest(std::string_view code) {
  FixedText r(289);
  r.Put(0, code)
      .Put(2, "1234567890")
      .Put(12, "777777")
      .Put(18, "Q")
      .Put(19, L("QR-TEXT-WITH-DASHES-0001", 60))
      .Put(79, std::string(50, 'f'))
      .Put(129, "000012000")
      .Put(138, "000001090")
      .Put(147, "000000000")
      .Put(156, "MERCH1")
      .Put(162, "THIRTEEN CHRS")
      .Put(175, "Z")
      .Put(176, std::string(113, 't'));
  return r;
}

// Z0 becomes "i1" at 304 bytes with its serial taken from R[12]. Z2 becomes "i5" with a shorter
// body, only 98 of the 113 tail characters, and no QR text or amounts.
TEST_F(VanMessageTest, ZeroPayEveryPosition) {
  ASSERT_EQ(Build(ZeroPayRequest("Z0")), 304);
  ExpectLayout(out_, {{0, "0300"},
                      {4, kStx},
                      {5, "i1"},
                      {7, "1234567890"},
                      {17, "VI_KALO "},
                      {25, "777777"},
                      {31, "Q"},
                      {32, L("QR-TEXT-WITH-DASHES-0001", 60)},
                      {92, std::string(50, 'f')},
                      {142, "000012000"},
                      {151, "000001090"},
                      {160, "000000000"},
                      {169, "MERCH1"},
                      {175, "THIRTEEN CHRS"},
                      {188, "Z"},
                      {189, std::string(113, 't')},
                      {302, kEnd}});
  ASSERT_EQ(Build(ZeroPayRequest("Z2")), 200);
  ExpectLayout(out_, {{0, "0196"},
                      {4, kStx},
                      {5, "i5"},
                      {7, "1234567890"},
                      {17, "VI_KALO "},
                      {25, "777777"},
                      {31, std::string(50, 'f')},
                      {81, "MERCH1"},
                      {87, "THIRTEEN CHRS"},
                      {100, std::string(98, 't')},
                      {198, kEnd}});
  ASSERT_EQ(Build(ZeroPayRequest("Z1")), 304);
  EXPECT_EQ(out_.substr(5, 2), "i3");

  // The serial is the request's own, never the clock's: Z0/Z1 need one, Z2 sends spaces.
  FixedText blank = ZeroPayRequest("Z0");
  blank.Put(12, Sp(6));
  // A blank serial refuses Z0 rather than falling back to the clock, while Z2 sends six spaces.
  EXPECT_EQ(Build(blank), kMessageRefused);
  blank.Put(0, "Z2");
  ASSERT_EQ(Build(blank), 200);
  EXPECT_EQ(out_.substr(25, 6), Sp(6));
}

TEST_F(VanMessageTest, Refusals) {
  FixedText s1 = CreditRequest("S1");
  s1.Put(41, "87654321").Put(53, "240505");
  FixedText c1(210);
  c1.Put(0, "C1").Put(2, "1234567890").Put(12, "00").Put(41, "123456789").Put(53, "240501");
  FixedText y3(678);
  y3.Put(0, "Y3").Put(32, "APPROVAL0001").Put(44, "240430");
  struct Case {
    const char* what;
    std::string request;
    size_t at;  // blank this field
    size_t width;
  };
  const std::vector<Case> cases = {
      {"credit cancel without approval number", s1.str(), 41, 8},
      {"credit cancel without approval date", s1.str(), 53, 6},
      {"cash cancel without approval number", c1.str(), 41, 9},
      {"cash cancel without approval date", c1.str(), 53, 6},
      {"point cancel without approval number", y3.str(), 32, 12},
      {"point cancel without approval date", y3.str(), 44, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VanInputs in = CardText("1234");
    // Each request first builds; blanking just the one required field must then refuse and leave
    // out_ empty.
    ASSERT_GT(Build(c.request, in), 0);
    std::string blanked = c.request;
    blanked.replace(c.at, c.width, Sp(c.width));
    EXPECT_EQ(Build(blanked, in), kMessageRefused);
    EXPECT_TRUE(out_.empty());
  }
  // Cash receipt purpose: "00" and "02" → "0", "01" → "1", anything else refused.
  for (const char* purpose : {"03", "  ", "1 ", "10"}) {
    FixedText c0(210);
    c0.Put(0, "C0").Put(12, purpose);
    EXPECT_EQ(Build(c0), kMessageRefused) << purpose;
  }
}

// Short, over-long, blank and CP949 requests for every builder: a defined refusal or a
// message of the builder's length, never garbage or a read past the request.
TEST_F(VanMessageTest, BadRequestsPerBuilder) {
  struct Builder {
    std::string code;
    size_t min_length;  // shortest request accepted
    int blank_length;   // message length for a blank request of 2048 characters (-14: refused)
  };
  const std::vector<Builder> builders = {
      {"DN", 22, 104}, {"DK", 50, 91},  {"S0", 22, 222}, {"S1", 22, -14}, {"C0", 22, -14},
      {"C1", 22, -14}, {"Y0", 22, 169}, {"Y1", 22, -14}, {"Y2", 22, 169}, {"Y7", 22, 169},
      {"H0", 22, 265}, {"H1", 22, 286}, {"H2", 22, 235}, {"H3", 22, 143}, {"H4", 22, 143},
      {"Z0", 22, -14}, {"Z1", 22, -14}, {"Z2", 22, 200},
  };
  const std::string korean = platform::Utf8ToCp949("가맹점 한글 상호 테스트 ");
  VanInputs in = CardText("1234");
  for (const Builder& b : builders) {
    SCOPED_TRACE(b.code);
    // The shortest request is min_length characters of '0'. One character less, the bare code and
    // a single letter must each refuse.
    std::string shortest = b.code + std::string(b.min_length - 2, '0');
    // Cash receipt requests need a valid purpose at R[12], or every one would be refused for that
    // reason alone.
    if (b.code[0] == 'C') shortest.replace(12, 2, "00");
    EXPECT_EQ(Build(shortest.substr(0, b.min_length - 1), in), kMessageRefused);
    EXPECT_EQ(Build(b.code, in), kMessageRefused);
    EXPECT_EQ(Build(b.code.substr(0, 1), in), kMessageRefused);

    // Blank beyond the code letters: refused only where a required field is blank.
    std::string blank = b.code + std::string(2046, ' ');
    const int blank_result = Build(blank, in);
    EXPECT_EQ(blank_result, b.blank_length);

    // Far longer than any layout reads: the same message as the 2048-character one.
    std::string longer = blank + std::string(20000, 'Z');
    std::string first = out_;
    EXPECT_EQ(Build(longer, in), blank_result);
    if (blank_result > 0) {
      // Everything after the envelope must match, showing that the 20000 extra characters were
      // never read.
      EXPECT_EQ(out_.substr(31), first.substr(31));
    }

    // Korean text everywhere: the builder's length (or its refusal), bytes copied as they are.
    std::string ko = b.code;
    while (ko.size() < 1300) ko += korean;
    const int ko_result = Build(ko, in);
    if (ko_result > 0) {
      // The terminal ID bytes at R[2..11] reach columns 7 to 16 unchanged, whatever encoding they
      // are in.
      EXPECT_EQ(out_.substr(7, 10), ko.substr(2, 10));
      EXPECT_EQ(out_.size(), static_cast<size_t>(ko_result));
      EXPECT_EQ(out_.find('\0'), std::string::npos);
    } else {
      EXPECT_EQ(ko_result, kMessageRefused);
    }
  }
  EXPECT_EQ(Build(""), kMessageRefused);
  EXPECT_EQ(Build("XX" + std::string(100, ' ')), kMessageRefused);
  EXPECT_EQ(Build("S9" + std::string(100, ' ')), kMessageRefused);
}

// The NUL is the seventh character of the amount R[14..22], so it goes out as a space in "000050
// 00". Columns past the 22 given read as spaces, and the envelope falls back to "VI_KALO ".
TEST_F(VanMessageTest, ShortRequestReadsAsSpacesAndNulAsSpace) {
  // 22 characters is enough for a credit approval; everything past them is spaces.
  std::string r = "S0123456789003000050000";
  r[20] = '\0';
  ASSERT_EQ(Build(r, CardText("1234")), 222);
  EXPECT_EQ(out_.substr(17, 8), "VI_KALO ");
  EXPECT_EQ(out_.substr(73, 12), kFs + "03" + "000050 00");
  EXPECT_EQ(out_.substr(122, 97), Sp(97));
  EXPECT_EQ(out_.substr(219, 3), "B" + kEnd);
  EXPECT_EQ(out_.find('\0'), std::string::npos);
}

TEST_F(VanMessageTest, NeverPastTheOutputCapacity) {
  // The encrypted block goes in whole; one that would not fit the 4096-byte message is
  // refused instead of written past it.
  const size_t fits = kVanMessageCapacity - 185;
  ASSERT_EQ(Build(CreditRequest("S0"), CardText("EN" + std::string(fits - 2, 'e'))),
            static_cast<int>(kVanMessageCapacity));
  EXPECT_EQ(out_.substr(0, 4), "4092");
  EXPECT_EQ(Build(CreditRequest("S0"), CardText("EN" + std::string(fits - 1, 'e'))),
            kMessageRefused);
  EXPECT_TRUE(out_.empty());

  // Point messages have two variable parts besides the card data.
  FixedText y(678);
  y.Put(0, "Y0").Put(88, std::string(304, 'v')).Put(392, std::string(200, 'w'));
  VanInputs in;
  const std::string too_long = "EN" + std::string(4000, 'e');
  const std::string fitting = "EN" + std::string(3000, 'e');
  in.card_data = too_long;
  EXPECT_EQ(Build(y, in), kMessageRefused);
  in.card_data = fitting;
  // The 3002-byte card, 36 header bytes, 93 fixed columns, the 304-character first part, RS, the
  // 200-character second part and the 2-byte end.
  EXPECT_EQ(Build(y, in), 3002 + 36 + 93 + 304 + 1 + 200 + 2);
}

TEST_F(VanMessageTest, DispatchByCode) {
  struct Case {
    std::string code, message_code;
  };
  const std::vector<Case> cases = {
      {"DN", "DN"}, {"DK", "DK"}, {"S0", "NA"}, {"C0", "bq"}, {"Y4", "ys"},
      {"Y6", "yw"}, {"H3", "I7"}, {"H4", "I9"}, {"Z1", "i3"},
  };
  for (const Case& c : cases) {
    FixedText r(1207);
    // Each code gets the same 1207-column request, so only the code picks the builder.
    r.Put(0, c.code).Put(12, "00").Put(13, "0").Put(17, "ZZZZZZ");
    ASSERT_GT(Build(r, CardText("1234")), 0) << c.code;
    EXPECT_EQ(out_.substr(5, 2), c.message_code) << c.code;
  }
  platform::ManualClock other;
  other.SetLocal(2024, 1, 1, 23, 5, 9, 7);
  // 23:05:09.007 gives "050907": the hour plays no part, and 7 ms mod 100 is written as two
  // digits.
  EXPECT_EQ(ClockSerial(other), "050907");
}

}  // namespace
}  // namespace ordovan
