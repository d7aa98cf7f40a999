// The prepaid card texts and host messages byte for byte: the payment and refund start texts
// sent to the card, the refund request built from the card's start answer, the card end
// step's data taken from the host's answer, the completion and confirmation messages, the
// refund record and the upload message; and what short or odd input gives.
#include "module/rf/rf_payment.h"

#include <string>

#include "gtest/gtest.h"
#include "module/transport/device_frame.h"
#include "platform/ascii.h"

namespace cardelm {
namespace {

namespace ascii = platform::ascii;
using namespace rf_prepaid;
// One-character separator used to spell out the expected texts.
const std::string kFs(1, ascii::kFs);

// Reader answer frame with command 0x90 and the given status in front of the data.
std::string Answer(const std::string& data, uint8_t status = 0) {
  return BuildFrame(0x90, std::string(1, static_cast<char>(status)) + data);
}

// `value` at frame offset `at` of a data block that starts at frame offset 5.
void Put(std::string* data, size_t at, const std::string& value) {
  // Frame offset 5 is data index 0, so Put(&d, 81, "T") writes d[76], the last byte of a 77-byte
  // block.
  data->replace(at - 5, value.size(), value);
}

// A T-money start answer: balance 50000, card "1010010012345678", 'T' at 81.
std::string TmoneyStart() {
  // 77 data bytes cover frame offsets 5 to 81, so the 'T' at 81 is the block's last byte. Bytes
  // not set here stay '0'.
  std::string d(77, '0');
  Put(&d, 5, "T1");
  Put(&d, 7, "0000050000");
  Put(&d, 17, "01");
  Put(&d, 19, "1010010012345678");
  Put(&d, 35, "SEQ0000001");
  Put(&d, 45, "TSAM000000000001");
  Put(&d, 61, "SAMSEQ01");
  Put(&d, 69, "AABB");
  Put(&d, 81, "T");
  return Answer(d);
}

// A Cashbee start answer: 113 data bytes (frame offsets 5 to 117), with kind "E", the amount, an
// id, the balance, the card number and the tail fields that RefundRequest copies.
std::string CashbeeStart() {
  std::string d(113, '0');
  Put(&d, 5, "E");
  Put(&d, 6, "0000001000");
  Put(&d, 16, "CB01");
  Put(&d, 22, "0000030000");
  Put(&d, 34, "1040300098765432");
  Put(&d, 92, "0000001000");
  Put(&d, 102, "CASHBEETAIL00001");
  return Answer(d);
}

// A host answer of `code`, approved, `size` bytes, with the card's end data at 102.
std::string HostAnswer(const std::string& code, size_t size) {
  // The leading four digits, the STX at 4, the code at 5, 'O' at 31, a 10-digit value at 32 and
  // text at 76 to 95. Bytes from 102 to min(size, 146) - 1 are distinct letters, so any copied
  // slice can be told apart.
  std::string h(size, ' ');
  h.replace(0, 4, "0000");
  h[4] = ascii::kStx;
  h.replace(5, 2, code);
  h[31] = 'O';
  h.replace(32, 10, "7000000001");
  h.replace(76, 20, "HOSTTEXT765432109876");
  for (size_t i = 102; i < size && i < 146; ++i) h[i] = static_cast<char>('a' + i % 26);
  return h;
}

// Sent as bytes 7 to 30 of every host message: "1234567890", "VI_KALO" padded to 8, and "7"
// zero-padded to 6 ("000007").
const RfHostHeader kHeader{"1234567890", "VI_KALO", "7"};

TEST(RfPaymentTest, PaymentTextAndTheExtendedPart) {
  RfPrepaidRequest r;
  r.terminal_no = "1234567890";
  r.sam_type = "T";
  r.msg1 = "LINE ONE";
  r.msg2 = "A LINE THAT IS FAR TOO LONG";
  // The text is the 2-digit code, 14-digit date and time, 8-digit amount, SAM type and terminal
  // number, then separator-led msg1 and msg2, two more separators and the last argument. msg2 is
  // cut to 16 bytes ("A LINE THAT IS F").
  const std::string text = PaymentText(60, "20261212093015", "00001000", r, 1);
  EXPECT_EQ(text,
            "60"
            "20261212093015"
            "00001000"
            "T"
            "1234567890" +
                kFs + "LINE ONE" + kFs + "A LINE THAT IS F" + kFs + kFs + "1");
  // The extended part goes only with a before-amount and a card identity over 15 characters.
  r.extended = true;
  r.before_amount = "5000";
  r.card_id = "123456789012345";
  // The card id has only 15 characters, so nothing is appended.
  EXPECT_EQ(PaymentText(60, "20261212093015", "00001000", r, 1), text);
  r.card_id = "1234567890123456";
  // Appended: a separator, the before-amount left-aligned and padded to 10 ("5000" plus 6 spaces),
  // then the card id.
  EXPECT_EQ(PaymentText(60, "20261212093015", "00001000", r, 1),
            text + kFs + "5000      1234567890123456");
  r.before_amount.clear();
  // With an empty before-amount the extended part is dropped again, even with extended set and a
  // 16-character card id.
  EXPECT_EQ(PaymentText(60, "20261212093015", "00001000", r, 1), text);

  RfRefundRequest f;
  f.sam_type = "E";
  EXPECT_EQ(RefundStartText(10, "20261212093015", "00001000", f, 0),
            "10"
            "20261212093015"
            "00001000"
            "1" +
                kFs + kFs + kFs + kFs + "0E");
}

TEST(RfPaymentTest, RefundRequestFromTheStartAnswer) {
  // The T-money request is 132 bytes. Its prefix "0128" is 132 - 4. The SAM type code "01" sits at
  // 31. The start answer's bytes 71-72 ("BB") come before its kind at 5 and its bytes 69-70
  // ("AA"), so the AABB pair is sent swapped.
  const std::string t = RefundRequest(TmoneyStart(), kHeader, "1000", "20261201120000", "12");
  ASSERT_EQ(t.size(), 132u);
  EXPECT_EQ(t.substr(0, 4), "0128");
  EXPECT_EQ(t.substr(5, 2), "CC");
  EXPECT_EQ(t.substr(7, 24), "1234567890VI_KALO 000007");
  EXPECT_EQ(t.substr(31, 2), "01");
  EXPECT_EQ(t.substr(33, 2), "BB");  // start answer 71
  EXPECT_EQ(t.substr(35, 2), "T1");  // 5
  EXPECT_EQ(t.substr(37, 2), "AA");  // 69
  EXPECT_EQ(t.substr(39, 10), "0000050000");
  EXPECT_EQ(t.substr(51, 16), "1010010012345678");
  EXPECT_EQ(t.substr(77, 16), "TSAM000000000001");
  // "1000" is zero-padded to 10 digits at 101, and "12" to 5 digits ("00012") at 125.
  EXPECT_EQ(t.substr(101, 10), "0000001000");
  EXPECT_EQ(t.substr(111, 14), "20261201120000");
  EXPECT_EQ(t.substr(125, 5), "00012");
  EXPECT_EQ(t[130], ascii::kEtx);

  // Cashbee gives a 176-byte request with code "EC" and SAM type code "10". Its fields come from
  // the Cashbee start answer's offsets, with the ETX at 174.
  const std::string e = RefundRequest(CashbeeStart(), kHeader, "1000", "20261201120000", "12");
  ASSERT_EQ(e.size(), 176u);
  EXPECT_EQ(e.substr(5, 2), "EC");
  EXPECT_EQ(e.substr(31, 2), "10");
  EXPECT_EQ(e.substr(33, 4), "CB01");
  EXPECT_EQ(e.substr(37, 10), "0000001000");
  EXPECT_EQ(e.substr(49, 10), "0000030000");
  EXPECT_EQ(e.substr(61, 16), "1040300098765432");
  EXPECT_EQ(e.substr(129, 16), "CASHBEETAIL00001");
  EXPECT_EQ(e.substr(145, 10), "0000001000");
  EXPECT_EQ(e[174], ascii::kEtx);

  // A start answer that is short, or a T-money one without its 'T' at 81: no request.
  std::string no_t = TmoneyStart();
  // Without its 'T' at frame offset 81 a T-money start answer builds nothing, even though every
  // other field is present.
  no_t[81] = 'X';
  EXPECT_EQ(RefundRequest(no_t, kHeader, "1", "", ""), "");
  EXPECT_EQ(RefundRequest(TmoneyStart().substr(0, 60), kHeader, "1", "", ""), "");
  EXPECT_EQ(RefundRequest(CashbeeStart().substr(0, 100), kHeader, "1", "", ""), "");
  EXPECT_EQ(RefundRequest("", kHeader, "1", "", ""), "");
}

TEST(RfPaymentTest, EndStepDataOnlyFromAWholeRefundAnswer) {
  const std::string cd = HostAnswer("CD", 138);
  // Code "CD" gives mode 11 and code "ED" gives mode 13; any other code, or an answer too short,
  // gives 0.
  EXPECT_EQ(EndStepMode(cd), 11);
  const std::string p = EndStepPayload(cd, "M1", "", "", 1);
  // "CD" copies 34 host bytes from 102 (102 to 135, so the answer needs at least 136 bytes). Ten
  // zeros and the separator-led arguments follow.
  EXPECT_EQ(p.substr(0, 34), cd.substr(102, 34));
  EXPECT_EQ(p.substr(34), "0000000000" + kFs + "M1" + kFs + kFs + kFs + "1");
  const std::string ed = HostAnswer("ED", 148);
  EXPECT_EQ(EndStepMode(ed), 13);
  // "ED" copies 44 host bytes from 102 (102 to 145, at least 146 bytes), followed directly by the
  // separator-led arguments.
  EXPECT_EQ(EndStepPayload(ed, "", "", "", 0), ed.substr(102, 44) + kFs + kFs + kFs + kFs + "0");
  // Answers shorter than the data read, or of another code, give no end step.
  for (const std::string& h : {cd.substr(0, 135), ed.substr(0, 145), HostAnswer("CX", 148),
                               std::string("0004"), std::string()}) {
    // Answers of 135 and 145 bytes are each one byte short of their slice, so neither gives a mode
    // or a payload.
    EXPECT_EQ(EndStepMode(h), 0);
    EXPECT_EQ(EndStepPayload(h, "", "", "", 0), "");
  }
}

// Done only when the current balance reads as exactly 50000 + 1000 = 51000. An all-digit current
// card number must equal the earlier one in full; otherwise its first ten characters decide.
TEST(RfPaymentTest, RefundDoneOnlyForTheSameCardAndTheExactBalance) {
  struct Case {
    const char* card_now;
    const char* balance_now;
    bool done;
  } cases[] = {
      {"1010010012345678", "0000051000", true},
      {"1010010012345678", "0000050999", false},  // one unit short
      {"1010010012345678", "0000050000", false},  // not applied
      {"1010010012999999", "0000051000", false},  // same first ten digits, another card
      // A field in another form than the whole number: its first ten characters decide.
      {"1010010012******", "0000051000", true},
      {"1010010012      ", "0000051000", true},
      {"1010010099******", "0000051000", false},
      {"1010010012345678", "00000510A0", false},  // not a number
      {"", "0000051000", false},
      {"1010010012345678", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RefundDone("1010010012345678", c.card_now, c.balance_now, 50000, 1000), c.done)
        << c.card_now << " " << c.balance_now;
  }
  // Two empty card numbers never count as the same card, even though the balance matches 0 + 1000.
  EXPECT_FALSE(RefundDone("", "", "0000001000", 0, 1000));
  EXPECT_EQ(Amount("0000001000"), 1000);
  // Only an all-digit string parses; a leading space or an empty string gives -1.
  EXPECT_EQ(Amount(" 100"), -1);
  EXPECT_EQ(Amount(""), -1);
}

TEST(RfPaymentTest, CompletionMessages) {
  const std::string r = RefundRequest(TmoneyStart(), kHeader, "1000", "20261201120000", "12");
  std::string e(162, '0');
  Put(&e, 5, "0000001000");
  Put(&e, 17, "0000050000");
  Put(&e, 29, "1010010012345678");
  Put(&e, 113, "0000051000");
  Put(&e, 149, "9000");
  Put(&e, 153, "20261212093015");
  const std::string end = Answer(e);
  const std::string h = HostAnswer("CD", 138);
  // The 222-byte T-money completion ("0218" is 222 - 4) copies bytes 7 to 32 of the request. It
  // takes the amount, start balance, card number, new balance, status word and time from the end
  // answer at frame offsets 5, 17, 29, 113, 149 and 153. The host text from 76 goes to 200.
  const std::string ce = CompletionMessage('T', r, end, h, true, "00077");
  ASSERT_EQ(ce.size(), 222u);
  EXPECT_EQ(ce.substr(0, 4), "0218");
  EXPECT_EQ(ce.substr(5, 2), "CE");
  EXPECT_EQ(ce.substr(7, 26), r.substr(7, 26));
  EXPECT_EQ(ce.substr(39, 10), "0000050000");
  EXPECT_EQ(ce.substr(49, 10), "0000001000");
  EXPECT_EQ(ce.substr(61, 16), "1010010012345678");
  EXPECT_EQ(ce.substr(145, 10), "0000051000");
  EXPECT_EQ(ce.substr(177, 4), "9000");
  EXPECT_EQ(ce.substr(181, 14), "20261212093015");
  EXPECT_EQ(ce.substr(195, 5), "00077");
  EXPECT_EQ(ce.substr(200, 20), "HOSTTEXT765432109876");
  EXPECT_EQ(ce[220], ascii::kEtx);
  // With the flag false the status word at 177 becomes "00XX" in place of the end answer's "9000".
  EXPECT_EQ(CompletionMessage('T', r, end, h, false, "00077").substr(177, 4), "00XX");

  const std::string re = RefundRequest(CashbeeStart(), kHeader, "1000", "20261201120000", "12");
  const std::string ee =
      CompletionMessage('E', re, Answer(std::string(192, '5')), HostAnswer("ED", 148), false, "1");
  ASSERT_EQ(ee.size(), 249u);
  EXPECT_EQ(ee.substr(5, 2), "EE");
  EXPECT_EQ(ee[33], 'O');
  EXPECT_EQ(ee.substr(204, 4), "00XX");
  // The Cashbee completion pads the last argument on the right with spaces to 5 bytes.
  EXPECT_EQ(ee.substr(222, 5), "1    ");
  EXPECT_EQ(ee[247], ascii::kEtx);
  // A short end answer leaves its fields blank; nothing is read past it.
  const std::string blank = CompletionMessage('E', re, Answer(""), "", true, "");
  ASSERT_EQ(blank.size(), 249u);
  EXPECT_EQ(blank.substr(36, 10), std::string(10, ' '));
  EXPECT_EQ(blank.substr(204, 4), "0000");
}

TEST(RfPaymentTest, ConfirmationMessages) {
  const std::string r = RefundRequest(TmoneyStart(), kHeader, "1000", "20261201120000", "12");
  const std::string h = HostAnswer("CD", 138);
  // The T-money confirmation takes its fields from the request (33 to 48, the card number and the
  // request time at 181), from host bytes 102 to 117 (placed at 111) and from the arguments: the
  // balance at 145 and the status word at 177. Bytes 155 to 176 stay blank.
  const std::string ce = ConfirmationMessage('T', r, h, "0000051000", "9000", "1000", "5");
  ASSERT_EQ(ce.size(), 222u);
  EXPECT_EQ(ce.substr(33, 16), r.substr(33, 16));
  EXPECT_EQ(ce.substr(49, 10), "0000001000");
  EXPECT_EQ(ce.substr(61, 16), "1010010012345678");
  EXPECT_EQ(ce.substr(111, 16), h.substr(102, 16));
  EXPECT_EQ(ce.substr(145, 10), "0000051000");
  EXPECT_EQ(ce.substr(155, 22), std::string(22, ' '));
  EXPECT_EQ(ce.substr(177, 4), "9000");
  EXPECT_EQ(ce.substr(181, 14), "20261201120000");
  EXPECT_EQ(ce[220], ascii::kEtx);

  const std::string re = RefundRequest(CashbeeStart(), kHeader, "1000", "20261201120000", "12");
  const std::string he = HostAnswer("ED", 148);
  // The Cashbee confirmation puts the card number at 48, "CB01" at 166, host bytes 136 to 145 at
  // 190, the status word at 204 and the request time at 208. A blank balance argument stays blank
  // at 180.
  const std::string ee = ConfirmationMessage('E', re, he, "          ", "00ef", "1000", "5");
  ASSERT_EQ(ee.size(), 249u);
  EXPECT_EQ(ee[33], 'X');
  EXPECT_EQ(ee.substr(48, 16), "1040300098765432");
  EXPECT_EQ(ee.substr(166, 4), "CB01");
  EXPECT_EQ(ee.substr(180, 10), std::string(10, ' '));
  EXPECT_EQ(ee.substr(190, 10), he.substr(136, 10));
  EXPECT_EQ(ee.substr(204, 4), "00ef");
  EXPECT_EQ(ee.substr(208, 14), "20261201120000");
  EXPECT_EQ(ee[247], ascii::kEtx);

  // Not buildable: a host answer shorter than the fields it gives, or a broken request.
  EXPECT_EQ(ConfirmationMessage('T', r, h.substr(0, 135), "", "9000", "1", ""), "");
  EXPECT_EQ(ConfirmationMessage('E', re, he.substr(0, 120), "", "9000", "1", ""), "");
  EXPECT_EQ(ConfirmationMessage('T', r.substr(0, 100), h, "", "9000", "1", ""), "");
  // A Cashbee confirmation built from a T-money request is refused: the request's layout must
  // match the kind.
  EXPECT_EQ(ConfirmationMessage('E', r, he, "", "9000", "1", ""), "");
}

TEST(RfPaymentTest, RefundRecord) {
  const std::string h = HostAnswer("CF", 103);
  // The record puts host byte 31 ('O') at 0 and host bytes 32 to 41 at 1. The card number goes to
  // 45 and the three 10-digit amounts sit back to back at 61 to 90.
  const std::string rec =
      RefundRecord(h, "1010010012345678", "0000050000", "0000051000", "0000001000");
  ASSERT_EQ(rec.size(), kRfRefundRecord);
  EXPECT_EQ(rec[0], 'O');
  EXPECT_EQ(rec.substr(1, 10), "7000000001");
  EXPECT_EQ(rec.substr(45, 16), "1010010012345678");
  EXPECT_EQ(rec.substr(61, 30), "000005000000000510000000001000");
  // All-empty input still gives a 91-byte record of spaces, not an empty string.
  EXPECT_EQ(RefundRecord("", "", "", "", ""), std::string(91, ' '));
}

TEST(RfPaymentTest, UploadMessages) {
  RfUploadRequest r;
  r.header = kHeader;
  r.receipt_no = "00042";
  std::string t(142, '0');
  t[0] = 'T';
  t.replace(7, 16, "1010010012345678");
  t.replace(112, 6, "aabbcc");
  t.replace(128, 14, "20261212093015");
  r.rf_data = t;
  // A 142-byte T record gives the 181-byte "CA" message with SAM type code "01". The record's
  // "aabbcc" at 112 is sent as "aaccbb", with its last two byte pairs swapped. The card number
  // from 7 goes to 55, the time from 128 to 160, and the receipt number to 174.
  const std::string ca = UploadMessage(r);
  ASSERT_EQ(ca.size(), 181u);
  EXPECT_EQ(ca.substr(5, 2), "CA");
  EXPECT_EQ(ca.substr(31, 2), "01");
  EXPECT_EQ(ca.substr(33, 6), "aaccbb");
  EXPECT_EQ(ca.substr(55, 16), "1010010012345678");
  EXPECT_EQ(ca.substr(160, 14), "20261212093015");
  EXPECT_EQ(ca.substr(174, 5), "00042");
  EXPECT_EQ(ca[179], ascii::kEtx);
  // The earlier transaction's fields only with all three of them.
  r.org_money = "1000";
  r.org_date_time = "20261201120000";
  // With org_receipt_no still empty the message stays 181 bytes: all three earlier-transaction
  // fields are needed.
  EXPECT_EQ(UploadMessage(r).size(), 181u);
  r.org_receipt_no = "7";
  const std::string ca2 = UploadMessage(r);
  ASSERT_EQ(ca2.size(), 210u);
  // The 29 added bytes are the money zero-padded to 10, the 14-digit date and time, and the
  // receipt number zero-padded to 5 ("00007").
  EXPECT_EQ(ca2.substr(179, 29),
            "000000100020261201120000"
            "00007");
  EXPECT_EQ(ca2[208], ascii::kEtx);

  std::string e(303, '1');
  e[0] = 'E';
  r.rf_data = e;
  const std::string ea = UploadMessage(r);
  // A 303-byte 'E' record gives the 371-byte "EA" message with code "10". Its earlier-transaction
  // area at 340 is always there.
  ASSERT_EQ(ea.size(), 371u);
  EXPECT_EQ(ea.substr(5, 2), "EA");
  EXPECT_EQ(ea.substr(31, 2), "10");
  EXPECT_EQ(ea.substr(340, 29),
            "000000100020261201120000"
            "00007");
  EXPECT_EQ(ea[369], ascii::kEtx);
  r.org_receipt_no.clear();
  // Unlike the T-money message, the Cashbee one keeps its 29-byte area when a field is missing and
  // fills it with spaces.
  EXPECT_EQ(UploadMessage(r).substr(340, 29), std::string(29, ' '));

  // Another kind of record, or one too short for its fields: no message.
  for (const std::string& d :
       {"X" + e.substr(1), e.substr(0, 302), t.substr(0, 141), std::string()}) {
    r.rf_data = d;
    EXPECT_EQ(UploadMessage(r), "") << d.size();
  }
}

}  // namespace
}  // namespace cardelm
