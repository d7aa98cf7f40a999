// The cash IC reading and the issuer check over scripted ports: the messages byte for byte,
// and how each kind of bad answer ends the reading.
#include "module/readers/cash_ic_reading.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/readers/issuer_check.h"
#include "module/transport/busy_flags.h"
#include "module/transport/card_listeners.h"
#include "module/transport/device_codes.h"
#include "module/transport/device_frame.h"
#include "module/transport/serial_comm.h"
#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "tests/support/scripted_display.h"
#include "tests/support/scripted_port.h"
#include "tests/support/temp_home.h"

namespace cardelm {
namespace {

namespace ascii = platform::ascii;
using testing_support::FailAfterBytesPort;
using testing_support::ScriptedDisplay;
using testing_support::ScriptedPort;
using testing_support::ScriptedPortOpener;

// Builds a reader answer from the two-letter code, "0300", the state and kind bytes (by default
// '0' and '2'), then each field behind an FS, all wrapped by BuildFrame with 0xEF. With no fields
// the body carries no FS at all, which the short-answer cases rely on.
std::string Answer(const std::string& code, const std::vector<std::string>& fields,
                   char state = '0', char kind = '2') {
  std::string body = code + "0300" + state + kind;
  for (const std::string& f : fields) body += ascii::kFs + f;
  return BuildFrame(0xEF, body);
}

// A complete S9 answer whose first field is "00". Its fields become the 184-byte record checked
// below.
const std::string kS9Good =
    Answer("S9", {"00", "088", "1100001123450", "JUNG/HAEUN", std::string(132, 'E')});

TEST(CashPreInquiryTest, MessageByteForByte) {
  const std::string m = BuildCashPreInquiry("1234567", "093015");
  // The four digits count what follows them. STX (1), code, number and time (26), blanks (162), FS
  // (1), blanks (19), "C1" with blanks (20), ETX and CR (2) make 231, and 235 with the prefix.
  std::string want = "0231";
  want += ascii::kStx;
  want +=
      "I5"
      "0001234567"
      "        "
      "093015";
  want += std::string(162, ' ');
  want += ascii::kFs;
  want += std::string(19, ' ');
  want += "C1" + std::string(18, ' ');
  want += ascii::kEtx;
  want += ascii::kCr;
  EXPECT_EQ(m, want);
  EXPECT_EQ(m.size(), static_cast<size_t>(kCashPreInquiryLength));
}

TEST(CashPreInquiryTest, HostFieldOfTheAnswer) {
  std::string ok(185, ' ');
  // Offset 31 holds 'O'. Any other byte there makes the answer declined, as the last case shows.
  ok[31] = 'O';
  ok.replace(142, 32, "HF000000700000011234567890KSIMCI");
  // The cases make 175 bytes the shortest answer accepted. At 174 bytes, or when empty, the result
  // is kErrCashPreInquiry.
  struct Case {
    std::string answer;
    int rc;
    std::string field;
  } cases[] = {
      {ok, 1, "HF000000700000011234567890KSIMCI"},
      {ok.substr(0, 175), 1, "HF000000700000011234567890KSIMCI"},
      {ok.substr(0, 174), kErrCashPreInquiry, ""},
      {"", kErrCashPreInquiry, ""},
      {std::string(ok).replace(31, 1, "X"), kErrCashPreInquiryDeclined, ""},
  };
  for (const Case& c : cases) {
    // Seeded with "stale" so that each failing case proves the function clears the field rather
    // than leaving it as it was.
    std::string field = "stale";
    EXPECT_EQ(HostFieldOfPreInquiry(c.answer, &field), c.rc);
    EXPECT_EQ(field, c.field);
  }
}

TEST(CashRecordTest, RecordAndItsLogCopy) {
  DeviceResponse r;
  // ParseReaderFrame returns a positive value when the bytes form a whole reader frame, and the
  // record is built from the parsed response.
  ASSERT_GT(ParseReaderFrame(reinterpret_cast<const uint8_t*>(kS9Good.data()),
                             static_cast<int>(kS9Good.size()), &r),
            0);
  const std::string rec = CashIcRecord(r, true);
  ASSERT_EQ(rec.size(), 184u);
  // These 21 bytes are the result "00", the three-byte "088" and the thirteen digits padded with
  // blanks to sixteen.
  EXPECT_EQ(rec.substr(0, 21),
            "00088"
            "1100001123450   ");
  // The name fills bytes 21 to 50 padded with blanks and the 132-byte field fills 51 to 182. Byte
  // 183 is 'Y' because CashIcRecord was passed true.
  EXPECT_EQ(rec.substr(21, 30), "JUNG/HAEUN" + std::string(20, ' '));
  EXPECT_EQ(rec.substr(51, 132), std::string(132, 'E'));
  EXPECT_EQ(rec[183], 'Y');
  // The log copy keeps the first two bytes and the last one, and masks the 181 between them with
  // '*'.
  EXPECT_EQ(CashIcRecordLogCopy(rec), "00" + std::string(181, '*') + "Y");

  const std::string bad = Answer("S9", {"05"});
  ASSERT_GT(ParseReaderFrame(reinterpret_cast<const uint8_t*>(bad.data()),
                             static_cast<int>(bad.size()), &r),
            0);
  // With only the result present and false passed, the record is the result followed by 182
  // blanks, so byte 183 is a blank too.
  EXPECT_EQ(CashIcRecord(r, false), "05" + std::string(182, ' '));
}

class CashIcFaultTest : public ::testing::Test {
 protected:
  // context_ is filled before use_ installs the override, so the reading sees the fixed clock,
  // scripted opener and display from its first call.
  void SetUp() override {
    // IC_ERR_AUTO defaults to "1". One test rewrites the file with Configure("0") to reach the
    // other behaviour.
    Configure("1");
    clock_.SetLocal(2026, 12, 12, 9, 30, 15);
    context_.clock = &clock_;
    context_.port_opener = &opener_;
    context_.display = &screen_;
    // Settle pauses are cut to 1 ms so each reset and close returns quickly.
    context_.devices.close_settle_ms = 1;
    context_.devices.reset_settle_ms = 1;
    use_ = std::make_unique<ScopedModuleContextOverride>(context_);
  }
  // Writes the config the reading loads: the reader on port 3, READER_PORT2 and SIGN_PORT at 0,
  // IC_TIMEOUT of 1 and the given IC_ERR_AUTO.
  void Configure(const char* err_auto) {
    testing_support::WriteFile(home_.Config(),
                               std::string("[CONFIG]\nTYPE=TEST\nLOG=Y\nREADER_PORT=3\n"
                                           "READER_PORT2=0\nSIGN_PORT=0\nIC_TIMEOUT=1\n"
                                           "IC_ERR_AUTO=") +
                                   err_auto + "\n");
  }
  // A one-account card read with transaction type 1 (no entry): T1, S7, S9, then the reset.
  int ReadWith(ScriptedPort* port, platform::DevicePort* handed, std::string* record) {
    // Port 3 matches READER_PORT. A non-null handed port is given out in place of the script, so a
    // FailAfterBytesPort wrapping it can cut the line.
    opener_.Add(3, port, handed);
    DevicePorts ports;
    return CashIcReaderCardInfo(ports, 1, "", record);
  }
  // Takes the two bytes at offset 4 of every written frame, the command code after the first four
  // bytes, in write order.
  static std::vector<std::string> Codes(const ScriptedPort& p) {
    std::vector<std::string> out;
    for (const std::string& w : p.writes()) out.push_back(w.substr(4, 2));
    return out;
  }

  testing_support::TempHome home_;
  platform::ManualClock clock_;
  ScriptedPortOpener opener_;
  ScriptedDisplay screen_;
  ModuleContext context_;
  // Declared last so it is destroyed first, ending the override before the context and the fakes
  // it points at go away.
  std::unique_ptr<ScopedModuleContextOverride> use_;
};

TEST_F(CashIcFaultTest, GoodReadingForReference) {
  ScriptedPort reader;
  // T1 gets an empty answer and the reading still goes on to S7.
  reader.AnswerNextWrite("");
  reader.AnswerNextWrite(Answer("S7", {"00", "01", "941000******0001"}));
  reader.AnswerNextWrite(kS9Good);
  std::string record;
  // Success returns kCashIcRecordLength, not 1.
  ASSERT_EQ(ReadWith(&reader, nullptr, &record), kCashIcRecordLength);
  EXPECT_EQ(record.substr(0, 5), "00088");
  // A good reading writes no closing T1, unlike the failure paths below, yet still closes the
  // port.
  EXPECT_EQ(Codes(reader), (std::vector<std::string>{"T1", "S7", "S9"}));
  EXPECT_FALSE(reader.IsOpen());
}

TEST_F(CashIcFaultTest, BadAnswersEndWithTheirCode) {
  // An answer with no frame counts as no card, as does the 0x15 frame below.
  std::string garbage = "\x15\x15garbage bytes, no frame at all";
  std::string refusal = BuildFrame(0x15, "");
  std::string cut = Answer("S7", {"00", "01", "941000******0001"});
  // Dropping the last five bytes leaves a frame that ends early, which counts as a bad answer
  // rather than a missing card.
  cut.resize(cut.size() - 5);
  std::string bad_bcc = Answer("S7", {"00", "01", "941000******0001"});
  // XOR with 0x5A alters the final byte, the one the case treats as the check byte.
  bad_bcc.back() ^= 0x5A;
  std::string huge = std::string("\x02\x7F\xFF\xEF", 4) + "S7";
  struct Case {
    const char* name;
    std::string s7_answer;
    std::string s9_answer;
    int expected;
  } cases[] = {
      {"S7 reader error", Answer("S7", {"X3"}), "", kErrCashReaderAnswer},
      {"S7 account count short", Answer("S7", {"00", "1"}), "", kErrCashBadAnswer},
      {"S7 account count not digits", Answer("S7", {"00", "A1"}), "", kErrCashBadAnswer},
      {"S7 account slot absent", Answer("S7", {"00"}), "", kErrCashBadAnswer},
      {"unexpected answer code", Answer("S2", {"00", "01", "x"}, '0', '1'), "", kErrCashBadAnswer},
      {"S9 wrong password", Answer("S7", {"00", "01", "9410"}), Answer("S9", {"X7"}),
       kErrCashWrongPin},
      {"S9 reader error", Answer("S7", {"00", "01", "9410"}), Answer("S9", {"05"}),
       kErrCashReaderAnswer},
      {"garbage only", garbage, "", kErrCashNoCard},
      {"other device's frame", refusal, "", kErrCashNoCard},
      {"frame cut short", cut, "", kErrCashBadAnswer},
      {"check byte wrong", bad_bcc, "", kErrCashBadAnswer},
      {"length beyond any frame", huge, "", kErrCashBadAnswer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPort reader;
    reader.AnswerNextWrite("");
    reader.AnswerNextWrite(c.s7_answer);
    // Only the two S9 cases script an S9 answer. Every other case must end before S9 is sent.
    if (!c.s9_answer.empty()) reader.AnswerNextWrite(c.s9_answer);
    std::string record;
    EXPECT_EQ(ReadWith(&reader, nullptr, &record), c.expected);
    // No partial record is kept on any failure.
    EXPECT_TRUE(record.empty());
    // The reader is reset, its port closed, the flags clear.
    std::vector<std::string> codes = Codes(reader);
    // At least T1, S7 and the closing T1 are written, whichever step failed.
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(codes.back(), "T1");
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(ReaderBusyFlag().load(), 0);
    EXPECT_EQ(ReadersInCardWindow().load(), 0);
  }
}

TEST_F(CashIcFaultTest, LineFailingMidFrameIsAReadError) {
  ScriptedPort reader;
  reader.AnswerNextWrite("");
  reader.AnswerNextWrite(Answer("S7", {"00", "01", "941000******0001"}));
  // Only 10 bytes can be read, which cuts the S7 answer inside its frame. A line failing this way
  // gives kErrCashReadError, while a whole but shortened frame above gives kErrCashBadAnswer.
  FailAfterBytesPort cut(&reader, FailAfterBytesPort::Direction::kRead, 10);
  std::string record;
  EXPECT_EQ(ReadWith(&reader, &cut, &record), kErrCashReadError);
  EXPECT_EQ(ReaderBusyFlag().load(), 0);
}

TEST_F(CashIcFaultTest, ErrorsShownWhenTheyDoNotCloseByThemselves) {
  // With IC_ERR_AUTO=0 the same reader error ends as kErrCashCancelled instead of
  // kErrCashReaderAnswer, and its text goes to the display.
  Configure("0");
  ScriptedPort reader;
  reader.AnswerNextWrite("");
  reader.AnswerNextWrite(Answer("S7", {"X3"}));
  std::string record;
  EXPECT_EQ(ReadWith(&reader, nullptr, &record), kErrCashCancelled);
  EXPECT_TRUE(screen_.WaitForEvent("cash-ic update " +
                                   platform::Utf8ToCp949("[오류] 카드 읽기 오류 발생")));

  // A failed password entry: nothing more goes to the card.
  ScriptedPort second;
  second.AnswerNextWrite("");
  second.AnswerNextWrite(Answer("S7", {"00", "01", "941000******0001"}));
  // The keypad answers cancelled, so the password entry that type 0 asks for fails.
  screen_.QueueKeypad({DisplayOutcome::kCancelled, ""});
  opener_.Add(3, &second);
  DevicePorts ports;
  EXPECT_EQ(CashIcReaderCardInfo(ports, 0, "", &record), kErrCashCancelled);
  EXPECT_TRUE(screen_.WaitForEvent("cash-ic update " +
                                   platform::Utf8ToCp949("[오류] 비밀번호 수신 오류 발생")));
  // After the failed entry only the reset T1 follows S7, and S9 is never sent.
  EXPECT_EQ(Codes(second), (std::vector<std::string>{"T1", "S7", "T1"}));
}

TEST_F(CashIcFaultTest, FailedEntryKeepsItsCodeWhenErrorsCloseAtOnce) {
  ScriptedPort reader;
  reader.AnswerNextWrite("");
  reader.AnswerNextWrite(Answer("S7", {"00", "01", "941000******0001"}));
  screen_.QueueKeypad({DisplayOutcome::kCancelled, ""});
  opener_.Add(3, &reader);
  DevicePorts ports;
  std::string record;
  // With IC_ERR_AUTO=1 the keypad's own cancel code comes back rather than kErrCashCancelled.
  EXPECT_EQ(CashIcReaderCardInfo(ports, 0, "", &record), KALO_ERR_KEYPAD_CANCELLED);
  EXPECT_EQ(Codes(reader), (std::vector<std::string>{"T1", "S7", "T1"}));
}

// --- Issuer check -------------------------------------------------------------------------

std::string Secured(const std::string& code, char result, const std::string& tail) {
  // STX sits at 4, the code at 5, the ten digits at 7, the blanks at 17, the time at 25, "SP" at
  // 31, "00" at 33 and the result byte at 35. The "plain layout" case blanks offsets 31 and 32.
  std::string body = std::string(1, ascii::kStx) + code + "1234567890" + "        " + "093015" +
                     "SP" + "00" + result + tail + ascii::kEtx + ascii::kCr;
  char digits[8];
  // %04d writes the body size as four digits, which fit in the eight-byte buffer with its
  // terminator.
  std::snprintf(digits, sizeof digits, "%04d", static_cast<int>(body.size()));
  return digits + body;
}

TEST(IssuerDataTest, ChecksInOrder) {
  const std::string fs(1, ascii::kFs), gs(1, ascii::kGs);
  const std::string ia = Secured("IA", ' ', "4111" + fs + "rest");
  const std::string ic = Secured("IC", ' ', "4111" + fs + "rest");
  const std::string ib =
      Secured("IB", 'O', "xx" + fs + "91AB" + fs + "72" + fs + "86" + fs + "00" + gs + "T1");
  const std::string id = Secured("ID", 'O', "xx" + fs + "91AB" + gs + "T1");
  std::string wrong_length = ib;
  // ib's body is 32 fixed bytes, a 19-byte tail and ETX CR, 53 in all. Its prefix "0053" becomes
  // "0059", no longer its size.
  wrong_length[3] = '9';
  struct Case {
    const char* name;
    std::string request, auth, response;
    int rc;
    std::string data;
  } cases[] = {
      {"approval", ia, "AUTH", ib, 1, "91AB" + fs + "72" + fs + "86" + fs + "00"},
      {"cancel gets three FS", ic, "AUTH", id, 1, "91AB" + fs + fs + fs},
      {"nothing for the card", ia, "AUTH", Secured("IB", 'O', "xx" + fs + "91" + gs + "S0"), 0, ""},
      {"no request", "", "AUTH", ib, kErrIssuerEmpty, ""},
      {"no response", ia, "AUTH", "", kErrIssuerEmpty, ""},
      {"no authentication data", ia, "", ib, kErrIssuerNoAuth, ""},
      {"length digits", ia, "AUTH", wrong_length, kErrIssuerLength, ""},
      {"pair", ia, "AUTH", id, kErrIssuerPair, ""},
      {"pair from a short request", "0001", "AUTH", ib, kErrIssuerPair, ""},
      {"response of nothing but its length", ia, "AUTH", "0000", kErrIssuerPair, ""},
      {"plain layout", ia, "AUTH", std::string(ib).replace(31, 2, "  "), kErrIssuerNotSecured, ""},
      {"declined", ia, "AUTH", Secured("IB", 'X', "xx" + fs + "91" + gs), kErrIssuerNotApproved,
       ""},
      {"no GS", ia, "AUTH", Secured("IB", 'O', "xx" + fs + "91"), kErrIssuerNoData, ""},
      {"no FS before GS", ia, "AUTH", Secured("IB", 'O', "xx" + gs + fs + "91"), kErrIssuerNoData,
       ""},
      {"empty issuer data", ia, "AUTH", Secured("IB", 'O', "xx" + fs + gs + "T1"), kErrIssuerNoData,
       ""},
  };
  // Approved data is what lies between the first FS and the GS. The IC/ID pair's single part comes
  // back followed by three FS. The approved "91" answer with "S0" after the GS returns 0 and no
  // data.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data = "stale";
    EXPECT_EQ(IssuerDataOfExchange(c.request, c.auth, c.response, &data), c.rc);
    // The data is cleared whenever rc is not 1, the rc 0 case included.
    EXPECT_EQ(data, c.rc == 1 ? c.data : "");
  }
}

// Reuses the cash fixture for its config, clock and scripted port 3.
class IssuerToCardTest : public CashIcFaultTest {};

TEST_F(IssuerToCardTest, SendsTheFourPartsAndJudgesTheAnswer) {
  const std::string fs(1, ascii::kFs);
  const std::string data = "91AB" + fs + std::string(30, 'B') + fs + "72" + fs + "";
  struct Case {
    std::string answer;
    int rc;
  } cases[] = {
      {Answer("U6", {"00", "KSIMISSUER", "ISSUER", "DATA"}), 1},
      {Answer("U6", {"01", "KSIMISSUER"}), kErrIssuerCardRefused},
      {Answer("T2", {"00"}), kErrIssuerCardRefused},
  };
  for (const Case& c : cases) {
    ScriptedPort reader;
    reader.AnswerNextWrite(c.answer);
    opener_.Add(3, &reader);
    DevicePorts ports;
    EXPECT_EQ(SendIssuerDataToCard(ports, PortRole::kReader, 3, 115200, data), c.rc);
    ASSERT_EQ(reader.writes().size(), 1u);
    const std::string w = reader.writes()[0];
    // Bytes 4 to 11 hold U6, "0300" and "02".
    EXPECT_EQ(w.substr(4, 8),
              "U60300"
              "02");
    // Field 1 "00", the parts (cut to 3 and 26), an empty field 6.
    EXPECT_EQ(w.substr(12, w.size() - 14),
              fs + "00" + fs + "91A" + fs + std::string(26, 'B') + fs + "72" + fs + fs);
    // The port is closed after every answer, whether it was accepted or refused.
    EXPECT_FALSE(ports.IsOpen(PortRole::kReader));
  }
  ScriptedPort untouched;
  opener_.Add(3, &untouched);
  DevicePorts ports;
  // Two parts instead of four gives kErrIssuerParts, returned before any write reaches the port.
  EXPECT_EQ(SendIssuerDataToCard(ports, PortRole::kReader, 3, 115200, "91" + fs + "72"),
            kErrIssuerParts);
  EXPECT_TRUE(untouched.writes().empty());
}

TEST_F(IssuerToCardTest, NothingForTheCardTouchesNoReader) {
  const std::string fs(1, ascii::kFs), gs(1, ascii::kGs);
  ScriptedPort reader;
  opener_.Add(3, &reader);
  DevicePorts ports;
  EXPECT_EQ(CheckIcCardIssuer(ports, 1, Secured("IA", ' ', "4111" + fs), "AUTH",
                              Secured("IB", 'O', "xx" + fs + "91" + gs + "S0")),
            1);
  // The exchange that yields 0 makes CheckIcCardIssuer return 1 without opening any port.
  EXPECT_TRUE(opener_.opens().empty());
}

}  // namespace
}  // namespace cardelm
