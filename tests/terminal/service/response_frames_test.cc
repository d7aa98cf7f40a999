/*
 * Checks the builders that turn a VAN answer text into the fixed-width frames sent back to the POS
 * program, for credit, cash receipt, point, cash IC, zero pay, opening, DK, device and network
 * cancel. Each test writes distinct texts at known offsets of a FixedText answer, calls one
 * builder, and uses ExpectLayout or substr to check where each text lands. The masking of card
 * numbers and identities is checked on its own, as each frame shows them. Short and odd answers
 * are fed to every builder, and DecodeFrame is checked to split each family's frame back into
 * named fields that join to the whole frame.
 */
#include "terminal/service/response_frames.h"

#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/terminal/service/fixed_text.h"

namespace ordovan {
namespace {

using fixed::At;
using fixed::ExpectLayout;
using fixed::FixedText;
using fixed::L;
using fixed::Sp;

// Thirty-eight distinct letters, so a test can tell exactly which slice of the answer's message
// area reached each frame field.
const std::string kAlpha = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL";  // V[157..194]

// A credit answer with a distinct text in every field the frame reads.
FixedText CreditAnswer(std::string_view code, char status) {
  // The answer is 200 bytes; each Put below writes its text at that answer offset. The status
  // character goes at 35, with 'O' for an approved answer and 'X' for a declined one in these
  // tests.
  FixedText v(200);
  v.Put(0, "0196")
      .Put(4, "\x02")
      .Put(5, code)
      .Put(7, "1234567890")
      .Put(35, std::string(1, status))
      .Put(36, "24050610")
      .Put(44, "42")
      .Put(46, "APPROVED LINE 1.")
      .Put(62, "LINE TWO IS HERE")
      .Put(78, "12345678")
      .Put(86, "ISSUER NAME 16CH")
      .Put(102, "01")
      .Put(104, "ACQUIRER NAME 16")
      .Put(120, "02")
      .Put(122, "MERCHANT0001")
      .Put(134, "AB")
      .Put(136, "C")
      .Put(155, "01")
      .Put(157, kAlpha);
  return v;
}

// With message variant "01" at V[155], the 38 characters from V[157] are split 18, 13, 6 and 1:
// V[157..174] at 177, V[175..187] at 209, V[189..194] at 241, and V[188] alone at 247. The last
// field ends at 248, the credit frame's length. The card text is cut at "=" and shown as its first
// six digits and stars.
TEST(CreditFrameTest, ApprovedEveryPosition) {
  std::string f = CreditFrame(CreditAnswer("IB", 'O'), false, "03", "9410123412341234=2512");
  ExpectLayout(f, {{0, "SA"},
                   {2, "1234567890"},
                   {12, "0000"},
                   {16, "03"},
                   {18, L("941012**********", 20)},
                   {38, "24050610"},
                   {46, "42"},
                   {48, L("12345678", 12)},
                   {60, "ISSUER NAME 16CH"},
                   {76, "01"},
                   {78, "ACQUIRER NAME 16"},
                   {94, "02"},
                   {96, "MERCHANT0001"},
                   {108, "AB"},
                   {110, "C"},
                   {111, "01"},
                   {113, L("APPROVED LINE 1.", 32)},
                   {145, L("LINE TWO IS HERE", 32)},
                   {177, L("abcdefghijklmnopqr", 32)},  // V[157..174]
                   {209, L("stuvwxyzABCDE", 32)},       // V[175..187]
                   {241, "GHIJKL"},                     // V[189..194]
                   {247, "F"}});                        // V[188]
}

// Variant "02" splits the same 38 characters 27 and 11 and leaves the 7 bytes from 241 blank, so
// the frame keeps its length.
TEST(CreditFrameTest, MessageLineVariant02) {
  FixedText v = CreditAnswer("IB", 'O');
  v.Put(155, "02");
  std::string f = CreditFrame(v, false, "03", "");
  ASSERT_EQ(f.size(), kCreditFrameLength);
  EXPECT_EQ(f.substr(111, 2), "02");
  EXPECT_EQ(f.substr(177, 32), L("abcdefghijklmnopqrstuvwxyzA", 32));  // V[157..183]
  EXPECT_EQ(f.substr(209, 32), L("BCDEFGHIJKL", 32));                  // V[184..194]
  EXPECT_EQ(f.substr(241, 7), Sp(7));
  EXPECT_EQ(f.substr(18, 20), Sp(20));  // no card text: nothing to mask
}

// A declined answer puts the VAN result code from V[78] at 12 and blanks the approval field. With
// the second argument true, the frame code depends on the answer code: ND and ID give SB, while NB
// and an unknown XX give SC.
TEST(CreditFrameTest, DeclinedAndCancelCodes) {
  FixedText declined = CreditAnswer("NB", 'X');
  declined.Put(78, "7001");
  std::string f = CreditFrame(declined, false, "02", "4111");
  ASSERT_EQ(f.size(), kCreditFrameLength);
  EXPECT_EQ(f.substr(0, 2), "SA");
  EXPECT_EQ(f.substr(12, 4), "7001");
  EXPECT_EQ(f.substr(48, 12), Sp(12));
  EXPECT_EQ(f.substr(60, 16), "ISSUER NAME 16CH");

  for (auto [code, frame] : std::vector<std::pair<std::string, std::string>>{
           {"ND", "SB"}, {"ID", "SB"}, {"NB", "SC"}, {"XX", "SC"}}) {
    EXPECT_EQ(CreditFrame(CreditAnswer(code, 'O'), true, "03", "").substr(0, 2), frame) << code;
  }
}

// The part before "=" is kept to its first six characters and the rest is starred. The result is
// capped at 20 characters, so 30 nines give 6 digits and 14 stars, and five characters or fewer
// pass unchanged.
TEST(MaskTest, CardNumber) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1234567890123456=2512", "123456**********"},
      {"1234567890123456", "123456**********"},
      {"123456", "123456"},
      {"12345", "12345"},
      {"", ""},
      {"=1234", ""},
      {std::string(30, '9'), "999999" + std::string(14, '*')},  // at most 20
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(MaskCardNumber(in), out) << in;
}

// The kept digits depend on length and prefix: 11 digits keep 3 and 4; 10 beginning "01" keep 3
// and 4; other 10 keep 2 and 4; 18 beginning "158800" keep 8 and 6; other 18 keep only the first
// 6. Seven keeps 6, and everything is cut at "=" and capped at 20.
TEST(MaskTest, Identity) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"01012345678", "010****5678"},  // 11-digit mobile number
      {"0112345678", "011***5678"},    // 10 digits beginning "01"
      {"1234567890", "12****7890"},    // 10 digits: business number
      {"158800001234567890", "15880000****567890"},
      {"158812341234567890", "158812************"},  // 18 but not "158800": from 6 on
      {"123456", "123456"},                          // under 7: unchanged
      {"1234567", "123456*"},
      {"0101234567=99", "010***4567"},  // masked up to "="
      {std::string(25, '1'), "111111" + std::string(14, '*')},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(MaskIdentity(in), out) << in;
}

// The approval number is copied from V[79..87] into a 12-wide field, and the texts at V[88] and
// V[390] are padded to 32. Answer code "br" gives CA; the later "bt" with status X gives CB, the
// result code from V[79], and a blank approval field.
TEST(CashReceiptFrameTest, EveryPositionAndDecline) {
  FixedText v(420);
  v.Put(5, "br")
      .Put(7, "1234567890")
      .Put(35, "O")
      .Put(36, "24050610")
      .Put(44, "42")
      .Put(46, "CASH LINE ONE...")
      .Put(62, "CASH LINE TWO...")
      .Put(79, "123456789")
      .Put(88, "TWENTY CHARACTERS 20")
      .Put(390, "TWENTY-FIVE CHARACTERS 25");
  std::string f = CashReceiptFrame(v, "01", "01012345678");
  ExpectLayout(f, {{0, "CA"},
                   {2, "1234567890"},
                   {12, "0000"},
                   {16, "01"},
                   {18, L("010****5678", 20)},
                   {38, "24050610"},
                   {46, "42"},
                   {48, L("123456789", 12)},
                   {60, L("CASH LINE ONE...", 32)},
                   {92, L("CASH LINE TWO...", 32)},
                   {124, L("TWENTY CHARACTERS 20", 32)},
                   {156, L("TWENTY-FIVE CHARACTERS 25", 32)}});
  v.Put(5, "bt").Put(35, "X").Put(79, "8001");
  f = CashReceiptFrame(v, "02", "");
  EXPECT_EQ(f.substr(0, 2), "CB");
  EXPECT_EQ(f.substr(12, 4), "8001");
  EXPECT_EQ(f.substr(48, 12), Sp(12));
}

// 356 fixed bytes: two message lines, a 12-character approval number, four 9-digit amounts from
// V[90] to V[125], a 15-character text, then 160 and 55 byte blocks.
FixedText PointAnswer(std::string_view code) {
  FixedText v(356);
  v.Put(5, code)
      .Put(7, "1234567890")
      .Put(35, "O")
      .Put(36, "2405061042")
      .Put(46, "POINT LINE ONE..")
      .Put(62, "POINT LINE TWO..")
      .Put(78, "APPROVAL0001")
      .Put(90, "000001000")
      .Put(99, "000002000")
      .Put(108, "000003000")
      .Put(117, "000004000")
      .Put(126, "FIFTEEN CHARS15")
      .Put(141, std::string(160, 'L'))
      .Put(301, std::string(55, 'M'));
  return v;
}

// The frame reorders the answer, putting the amounts before the two lines. Text after the 356
// fixed bytes up to the first RS (0x1e) fills a 300-wide field at 358. Text from there up to GS
// (0x1d) fills a 400-wide field at 658, ending the frame at 1058, and anything after GS is
// dropped.
TEST(PointFrameTest, EveryPositionWithItsSeparators) {
  std::string v = PointAnswer("yl").str() + std::string(20, 'a') + "\x1e" + std::string(30, 'b') +
                  "\x1d" + "ignored after GS";
  std::string f = PointFrame(v, "04", "9410123412341234");
  ExpectLayout(f, {{0, "YA"},
                   {2, "1234567890"},
                   {12, "0000"},
                   {16, "04"},
                   {18, L("941012**********", 20)},
                   {38, "2405061042"},
                   {48, "APPROVAL0001"},
                   {60, "000001000"},
                   {69, "000002000"},
                   {78, "000003000"},
                   {87, "000004000"},
                   {96, "FIFTEEN CHARS15"},
                   {111, "POINT LINE ONE.."},
                   {127, "POINT LINE TWO.."},
                   {143, std::string(160, 'L')},
                   {303, std::string(55, 'M')},
                   {358, L(std::string(20, 'a'), 300)},
                   {658, L(std::string(30, 'b'), 400)}});
}

// Each point answer code maps to its own frame code, and an unknown code such as q9 passes through
// unchanged. Only YH has the shorter length.
TEST(PointFrameTest, CodesAndTheShortYhFrame) {
  const std::vector<std::pair<std::string, std::string>> codes = {
      {"yl", "YA"}, {"yn", "YB"}, {"yp", "YC"}, {"yr", "YD"}, {"yt", "YE"},
      {"yv", "YF"}, {"yx", "YG"}, {"yz", "YH"}, {"q9", "q9"}};
  for (const auto& [answer, frame] : codes) {
    std::string f = PointFrame(PointAnswer(answer), "01", "");
    EXPECT_EQ(f.substr(0, 2), frame);
    EXPECT_EQ(f.size(), frame == "YH" ? kPointYhFrameLength : kPointFrameLength) << answer;
  }

  // "YH": no lines, and from 303 the 11 characters in front of the first RS onwards.
  std::string v = PointAnswer("yz").str() + "BALANCE0001" + "\x1e" + "AFTER";
  // 358 bytes: the YH frame ends after the 55-byte field at 303, with no room for the two text
  // fields.
  std::string f = PointFrame(v, "01", "");
  ASSERT_EQ(f.size(), 358u);
  EXPECT_EQ(f.substr(143, 160), Sp(160));
  EXPECT_EQ(f.substr(303, 55), L("BALANCE0001\x1e"
                                 "AFTER",
                                 55));
  // Without any RS the field keeps V[301..355].
  EXPECT_EQ(PointFrame(PointAnswer("yz"), "01", "").substr(303, 55), std::string(55, 'M'));

  // Declined: the VAN result code, no approval number; no RS: the tail up to the end.
  FixedText declined = PointAnswer("yp");
  declined.Put(35, "X").Put(78, "9999");
  // "TAIL" has no RS, so all of it goes to the 300-wide field and the 400-wide field stays blank.
  f = PointFrame(declined.str() + "TAIL", "01", "");
  EXPECT_EQ(f.substr(12, 4), "9999");
  EXPECT_EQ(f.substr(48, 12), Sp(12));
  EXPECT_EQ(f.substr(358, 300), L("TAIL", 300));
  EXPECT_EQ(f.substr(658, 400), Sp(400));
}

// The date is the ten characters from V[32]. Each byte from 42 to 182 is '!' plus its offset mod
// 90, so every position in that range holds a different character and V(a, b) below names the
// exact slice expected.
FixedText CashIcAnswer(std::string_view code) {
  FixedText v(183);
  v.Put(5, code).Put(7, "1234567890").Put(31, "O").Put(32, "2405061042");
  for (size_t i = 42; i < 183; ++i) v.Put(i, std::string(1, static_cast<char>('!' + i % 90)));
  return v;
}

// The date field at 48 is "20" in front of the answer's ten-character date, giving 12 characters.
// I2 and I4 share one column map and differ only in code (HA, HB). I6 (HC) moves most columns, I8
// (HD) and an unknown code (HE) share a third, smaller map, and a declined status blanks the 13
// bytes at 60.
TEST(CashIcFrameTest, EveryColumn) {
  FixedText v = CashIcAnswer("I2");
  std::string_view s = v;
  auto V = [&](size_t a, size_t b) { return std::string(s.substr(a, b - a + 1)); };
  std::vector<At> ab = {{0, "HA"},         {2, "1234567890"}, {12, "O"},
                        {13, V(133, 147)}, {28, V(148, 167)}, {48, "202405061042"},
                        {60, V(74, 86)},   {73, V(87, 109)},  {96, V(110, 132)},
                        {119, V(42, 73)},  {151, Sp(32)},     {183, L(V(168, 182), 16)}};
  ExpectLayout(CashIcFrame(v), ab);
  ab[0].text = "HB";
  ExpectLayout(CashIcFrame(CashIcAnswer("I4")), ab);

  ExpectLayout(CashIcFrame(CashIcAnswer("I6")), {{0, "HC"},
                                                 {2, "1234567890"},
                                                 {12, "O"},
                                                 {13, Sp(15)},
                                                 {28, V(142, 161)},
                                                 {48, "202405061042"},
                                                 {60, V(106, 118)},
                                                 {73, V(119, 141)},
                                                 {96, Sp(23)},
                                                 {119, V(42, 73)},
                                                 {151, V(74, 105)},
                                                 {183, L(V(174, 174), 16)}});
  std::vector<At> de = {{0, "HD"},    {2, "1234567890"},    {12, "O"},       {13, Sp(15)},
                        {28, Sp(20)}, {48, "202405061042"}, {60, V(74, 86)}, {73, Sp(23)},
                        {96, Sp(23)}, {119, V(42, 73)},     {151, Sp(32)},   {183, V(87, 102)}};
  ExpectLayout(CashIcFrame(CashIcAnswer("I8")), de);
  de[0].text = "HE";
  ExpectLayout(CashIcFrame(CashIcAnswer("zz")), de);

  FixedText declined = CashIcAnswer("I2");
  declined.Put(31, "X");
  std::string f = CashIcFrame(declined);
  EXPECT_EQ(f.substr(12, 1), "X");
  EXPECT_EQ(f.substr(60, 13), Sp(13));
}

// i2 and i4 copy V[34..297] whole. i6 (ZC) and i8 (ZX) move V[34..35] and V[91..99] to the end.
// Both layouts end at 290: 15 + 264 + 11 for the first, and 15 + 55 + 198 + 11 + 2 + 9 for the
// second.
TEST(ZeroPayFrameTest, BothLayouts) {
  FixedText v(298);
  v.Put(5, "i2").Put(7, "1234567890").Put(31, "O");
  for (size_t i = 32; i < 298; ++i) v.Put(i, std::string(1, static_cast<char>('#' + i % 80)));
  std::string_view s = v;
  auto V = [&](size_t a, size_t b) { return std::string(s.substr(a, b - a + 1)); };
  std::vector<At> ab = {{0, "ZA"},       {2, "1234567890"}, {12, "O"},
                        {13, V(32, 33)}, {15, V(34, 297)},  {279, Sp(11)}};
  ExpectLayout(ZeroPayFrame(v), ab);
  v.Put(5, "i4");
  ab[0].text = "ZB";
  ExpectLayout(ZeroPayFrame(v), ab);
  for (auto [code, frame] :
       std::vector<std::pair<std::string, std::string>>{{"i6", "ZC"}, {"i8", "ZX"}}) {
    v.Put(5, code);
    ExpectLayout(ZeroPayFrame(v), {{0, frame},
                                   {2, "1234567890"},
                                   {12, "O"},
                                   {13, V(32, 33)},
                                   {15, V(36, 90)},
                                   {70, V(100, 297)},
                                   {268, Sp(11)},
                                   {279, V(34, 35)},
                                   {281, V(91, 99)}});
  }
}

// The result at 12 comes from V[58]. The business number, name and owner are copied as they are,
// the phone is padded from 12 to 16 and the address from 18 to 40. Each row of kOpeningFields must
// fit inside the frame, and row 2 must name the business-name field.
TEST(OpeningAndDkFrameTest, EveryPosition) {
  FixedText v(168);
  v.Put(5, "DO")
      .Put(7, "1234567890")
      .Put(58, "0000")
      .Put(72, "2148612345")
      .Put(82, "BUSINESS NAME 20 CHR")
      .Put(102, "OWNER NAME")
      .Put(112, "02-1234-5678")
      .Put(128, "SEOUL ADDRESS LINE");
  ExpectLayout(OpeningFrame(v), {{0, "DO"},
                                 {2, "1234567890"},
                                 {12, "0000"},
                                 {16, "2148612345"},
                                 {26, "BUSINESS NAME 20 CHR"},
                                 {46, "OWNER NAME"},
                                 {56, L("02-1234-5678", 16)},
                                 {72, L("SEOUL ADDRESS LINE", 40)}});
  std::string f = OpeningFrame(v);
  for (const OpeningField& field : kOpeningFields) {
    EXPECT_LE(static_cast<size_t>(field.offset + field.width), f.size()) << field.key;
  }
  EXPECT_EQ(f.substr(kOpeningFields[2].offset, kOpeningFields[2].width), "BUSINESS NAME 20 CHR");

  // The DK frame copies a 10-character and a 64-character block and takes its result code from
  // V[106].
  FixedText dk(110);
  dk.Put(5, "DL").Put(7, "1234567890").Put(32, "ABCDEFGHIJ").Put(42, std::string(64, 'k'));
  dk.Put(106, "0000");
  ExpectLayout(
      DkFrame(dk),
      {{0, "DL"}, {2, "1234567890"}, {12, "0000"}, {16, "ABCDEFGHIJ"}, {26, std::string(64, 'k')}});
}

// The request's first two characters choose the frame code, and an unknown or too-short request
// gives XX with a blank result. Its characters from 2 on fill the 10-byte terminal field. A result
// of zero or more gives "0000"; a negative one gives its absolute value zero-padded to four
// digits, so -999 gives "0999". When it is wider, only the first four digits are kept: -123456
// gives "1234" and INT_MIN gives "2147". P frames are 2064 bytes and the others 80.
TEST(DeviceFrameTest, CodesResultsAndData) {
  struct Case {
    std::string request;
    int result;
    std::string data;
    std::string code, result_field;
    size_t length;
  };
  const std::vector<Case> cases = {
      {"I01234567890", 1, "", "IA", "0000", 80},
      {"I71234567890", 0, "", "IH", "0000", 80},
      {"I31234567890", -1046, "", "ID", "1046", 80},
      {"I31234567890", 5, "0011234567890123456V1.0", "ID", "0000", 80},
      {"R51234567890", -999, "", "RF", "0999", 80},
      {"R01234567890", 1, "", "RA", "0000", 80},
      {"P01234567890", 1, std::string(2048, 's'), "PA", "0000", 2064},
      {"P11234567890", -1062, "", "PB", "1062", 2064},
      {"I81234567890", -15, "", "XX", "    ", 80},
      {"R6", 1, "", "XX", "    ", 80},
      {"I31234567890", -123456, "", "ID", "1234", 80},  // wider than four digits: cut
      {"I3", -2147483647 - 1, "", "ID", "2147", 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    std::string f = DeviceFrame(c.request, c.result, c.data);
    ASSERT_EQ(f.size(), c.length);
    EXPECT_EQ(f.substr(0, 2), c.code);
    EXPECT_EQ(f.substr(2, 10), L(c.request.size() > 2 ? c.request.substr(2) : "", 10));
    EXPECT_EQ(f.substr(12, 4), c.result_field);
    EXPECT_EQ(f.substr(16), L(c.data, c.length - 16));
  }
}

// A credit-style cancel takes its date from V[36], the approval from V[78] into 12 bytes, and the
// two lines into 32 bytes each. A cash IC cancel (I4) takes its date from V[32], the first 12 of
// the 13 characters at V[74], and the 32 at V[42]. An unknown code gives XXXX and leaves all 86
// bytes after the result blank, for a length of 102.
TEST(NetworkCancelFrameTest, KindsAndUnknown) {
  FixedText credit(200);
  credit.Put(5, "ND")
      .Put(7, "1234567890")
      .Put(35, "O")
      .Put(36, "2405061042")
      .Put(46, "CANCEL LINE ONE.")
      .Put(62, "CANCEL LINE TWO.")
      .Put(78, "12345678");
  ExpectLayout(NetworkCancelFrame(credit), {{0, "QA"},
                                            {2, "1234567890"},
                                            {12, "0000"},
                                            {16, "2405061042"},
                                            {26, L("12345678", 12)},
                                            {38, L("CANCEL LINE ONE.", 32)},
                                            {70, L("CANCEL LINE TWO.", 32)}});

  FixedText cash_ic(200);
  cash_ic.Put(5, "I4").Put(7, "1234567890").Put(31, "O").Put(32, "2405061042");
  cash_ic.Put(42, std::string(32, 'm')).Put(74, "1234567890123");
  std::string f = NetworkCancelFrame(cash_ic);
  ASSERT_EQ(f.size(), kNetworkCancelFrameLength);
  EXPECT_EQ(f.substr(12, 26), "00002405061042123456789012");
  EXPECT_EQ(f.substr(38, 64), std::string(32, 'm') + Sp(32));

  credit.Put(5, "Q9");
  f = NetworkCancelFrame(credit);
  EXPECT_EQ(f.substr(0, 16), "QA1234567890XXXX");
  EXPECT_EQ(f.substr(16), Sp(86));
}

// Every frame keeps its length and turns missing answer positions into spaces, whatever
// short or odd answer it is given; no frame holds a NUL byte.
TEST(FramesTest, ShortAndOddAnswers) {
  // The cases are an empty answer, a header alone, a header with a code but nothing after it, a
  // code followed by NULs, 36 'O' characters so the status position is set, 40 RS bytes, and 5000
  // GS bytes.
  const std::vector<std::string> answers = {
      "",
      "0010\x02",
      "0010\x02yz",
      std::string("0010\x02I2\0\0\0", 10),
      std::string(35, 'O') + "O",
      std::string(40, '\x1e'),
      std::string(5000, '\x1d'),
  };
  for (const std::string& v : answers) {
    SCOPED_TRACE(v.size());
    const std::vector<std::pair<std::string, size_t>> frames = {
        {CreditFrame(v, false, "01", "4111111111111111"), kCreditFrameLength},
        {CreditFrame(v, true, "", ""), kCreditFrameLength},
        {CashReceiptFrame(v, "01", "01012345678"), kCashReceiptFrameLength},
        {CashIcFrame(v), kCashIcFrameLength},
        {ZeroPayFrame(v), kZeroPayFrameLength},
        {OpeningFrame(v), kOpeningFrameLength},
        {DkFrame(v), kDkFrameLength},
        {NetworkCancelFrame(v), kNetworkCancelFrameLength},
        {DeviceFrame(v, -1, v),
         v.size() >= 2 && v[0] == 'P' ? kInputFrameLength : kMaintenanceFrameLength},
    };
    for (const auto& [f, length] : frames) {
      EXPECT_EQ(f.size(), length);
      EXPECT_EQ(f.find('\0'), std::string::npos);
    }
    std::string p = PointFrame(v, "01", "");
    // Which point length comes out depends on whether the answer's code mapped to YH.
    EXPECT_TRUE(p.size() == kPointFrameLength || p.size() == kPointYhFrameLength);
    EXPECT_EQ(p.find('\0'), std::string::npos);
  }
  // An answer that stops inside a field: what it has, then spaces.
  std::string f = CreditFrame("0010\x02IB12345", false, "01", "");
  // The answer ends five characters into the terminal field, which therefore holds those five and
  // then spaces.
  EXPECT_EQ(f.substr(2, 10), L("12345", 10));
  EXPECT_EQ(f.substr(38), Sp(248 - 38));
  // The status position 35 lies past the end of this answer, so the frame shows neither "0000" nor
  // a code.
  EXPECT_EQ(f.substr(12, 4), Sp(4));  // not approved, and no result code in the answer
}

// A client reads each frame back by the rows the frame was built from: the fields cover the
// whole frame in order, and a family whose offset 12 is a status character shows a status,
// not a result code.
TEST(FrameDecodingTest, EachFamilyByItsOwnLayout) {
  FixedText zero_pay(298);
  // The "02" at V[32] is expected back in zero pay's field 13.
  zero_pay.Put(5, "i2").Put(7, "1234567890").Put(31, "O").Put(32, "02");
  FixedText cash_ic = CashIcAnswer("I6");
  struct Case {
    const char* what;
    std::string frame;
    std::vector<std::pair<std::string, std::string>> expected;  // some of the fields
    // Names a field this family's layout does not have: a status family has no "result", a result
    // family has no "status", and YH has no "text 1".
    const char* absent;                                         // a field it has not
  };
  const Case cases[] = {
      {"zero pay",
       ZeroPayFrame(zero_pay),
       {{"code", "ZA"}, {"terminal", "1234567890"}, {"status", "O"}, {"field 13", "02"}},
       "result"},
      {"cash IC balance",
       CashIcFrame(cash_ic),
       {{"code", "HC"}, {"status", "O"}, {"field 48", "202405061042"}},
       "result"},
      {"credit",
       CreditFrame(CreditAnswer("IB", 'O'), false, "03", "9410123412341234"),
       {{"code", "SA"}, {"result", "0000"}, {"approval", L("12345678", 12)}},
       "status"},
      {"point YH",
       PointFrame("0010\x02yz1234567890", "01", ""),
       {{"code", "YH"}, {"terminal", "1234567890"}},
       "text 1"},
      {"device",
       DeviceFrame("I31234567890", -1046, "DATA"),
       {{"code", "ID"}, {"result", "1046"}, {"data", L("DATA", 64)}},
       "status"},
      {"network cancel",
       NetworkCancelFrame("0010\x02zz1234567890"),
       {{"code", "QA"}, {"result", "XXXX"}},
       "status"},
  };
  // Joining the field values in order must rebuild the frame byte for byte, which fails on any
  // gap, overlap or reordering of the rows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<ordolink::frames::FrameField> fields = ordolink::frames::DecodeFrame(c.frame);
    ASSERT_FALSE(fields.empty());
    std::string joined;
    std::map<std::string, std::string> by_name;
    for (const auto& f : fields) {
      joined += f.value;
      by_name[std::string(f.name)] = std::string(f.value);
    }
    EXPECT_EQ(joined, c.frame);
    for (const auto& [name, value] : c.expected) EXPECT_EQ(by_name[name], value) << name;
    EXPECT_EQ(by_name.count(c.absent), 0u) << c.absent;
  }
  // Texts that are no frame of these layouts are not taken apart.
  EXPECT_TRUE(ordolink::frames::DecodeFrame("XX0014").empty());
  EXPECT_TRUE(ordolink::frames::DecodeFrame("").empty());
}

}  // namespace
}  // namespace ordovan
