// The cash IC card reading against the device simulator's readers and sign pad on real
// pseudo-terminals and the VAN host simulator on loopback TCP; the customer's screen is a
// scripted display.
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/input/pin_block.h"
#include "module/readers/cash_ic_reading.h"
#include "module/transport/busy_flags.h"
#include "module/transport/card_listeners.h"
#include "module/transport/device_codes.h"
#include "module/transport/serial_comm.h"
#include "platform/ascii.h"
#include "platform/text.h"
#include "sim/devices/device_sim.h"
#include "sim/van/van_host_sim.h"
#include "tests/support/scripted_display.h"
#include "tests/support/temp_home.h"

namespace cardelm {
namespace {

namespace ascii = platform::ascii;
using testing_support::ScriptedDisplay;

// The fields of a reader request frame (after the header's FS, before ETX and check byte).
std::vector<std::string> FieldsOf(const std::string& frame) {
  std::vector<std::string> out;
  if (frame.size() < 15) return out;
  // Bytes 0 to 12 are the header up to and including its FS, and the last two are ETX and the
  // check byte, so a 20-byte frame yields a 5-byte body taken from offset 13; a frame of exactly
  // 15 bytes gives one empty field.
  std::string body = frame.substr(13, frame.size() - 15);
  size_t from = 0;
  for (;;) {
    size_t fs = body.find(ascii::kFs, from);
    // Empty fields are kept, so an S9 frame that starts with FS gives an empty field 0, and a body
    // with no FS gives a single field.
    out.push_back(body.substr(from, fs == std::string::npos ? std::string::npos : fs - from));
    if (fs == std::string::npos) break;
    from = fs + 1;
  }
  return out;
}

// Each test gets a fresh device simulator, VAN host simulator, config file and scripted screen,
// and every Read in a test shares the same ports_.
class CashIcReadingItest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both simulators must be running before WriteConfig, because the config embeds the VAN port
    // and the device simulator's own port settings.
    ASSERT_TRUE(sim_.Start());
    ASSERT_TRUE(van_.Start({}));
    WriteConfig(true);
    context_.display = &screen_;
    // The override is installed only after the screen is attached, so the module never sees a
    // context without a display.
    use_ = std::make_unique<ScopedModuleContextOverride>(context_);
  }
  void TearDown() override {
    // The context override is released before the VAN host stops, reversing the order of SetUp.
    use_.reset();
    van_.Stop();
  }
  // The 2.5-second lower bound in NoCardTimesOut sits just under the IC_TIMEOUT=3 written here.
  void WriteConfig(bool pad) {
    testing_support::WriteFile(home_.Config(),
                               "[CONFIG]\nTYPE=TEST\nLOG=Y\nIC_TIMEOUT=3\nIC_ERR_AUTO=1\n"
                               "SIGN_BAUDRATE=38400\nSIGN_TIMEOUT=30\nKALO_IP=127.0.0.1\n"
                               "KALO_PORT=" +
                                   std::to_string(van_.port()) + "\n");
    // With pad false the third argument is 0, and the several-accounts tests then get their PIN
    // and password prompts on the scripted screen instead of the sign pad.
    ASSERT_TRUE(sim_.WriteConfig(home_.Config(), 11, 12, pad ? 13 : 0, true));
  }
  // Returns the record length on success or an error code, filling record only on success.
  int Read(int tran, const std::string& tid, std::string* record) {
    return CashIcReaderCardInfo(ports_, tran, tid, record);
  }
  // Frames the module wrote to the main reader with `code`.
  std::vector<std::string> Sent(const std::string& code) {
    std::vector<std::string> out;
    for (const sim::TraceEntry& e : sim_.trace().Entries()) {
      // '<' marks bytes the module wrote, and the size check guards the two-character command code
      // read at offsets 4 and 5.
      if (e.device == "reader" && e.dir == '<' && e.bytes.size() > 6 &&
          e.bytes.substr(4, 2) == code)
        out.push_back(e.bytes);
    }
    return out;
  }
  // Each reading, whether it succeeds or fails, must leave the busy flag and the card-window count
  // at zero and both reader ports closed.
  void ExpectClosedAndFree() {
    EXPECT_EQ(ReaderBusyFlag().load(), 0);
    EXPECT_EQ(ReadersInCardWindow().load(), 0);
    EXPECT_FALSE(ports_.IsOpen(PortRole::kReader));
    EXPECT_FALSE(ports_.IsOpen(PortRole::kReader2));
  }
  std::string LogText() {
    // The log file is chosen by the context clock's current time, so this reads the file the
    // reading just wrote.
    return testing_support::ReadFile(Log().FilePathFor(Context().clock->Now()));
  }

  testing_support::TempHome home_;
  sim::DeviceSim sim_;
  sim::VanHostSim van_;
  ScriptedDisplay screen_;
  ModuleContext context_;
  std::unique_ptr<ScopedModuleContextOverride> use_;
  DevicePorts ports_;
};

TEST_F(CashIcReadingItest, OneAccountAsksOnlyThePasswordOnThePad) {
  sim_.reader().Insert(*sim::FindTestCard("cash-one"));
  sim_.pad().SetPin("4321");
  std::string record;
  ASSERT_EQ(Read(0, "123456789", &record), kCashIcRecordLength);  // nine characters: no host
  // The fields before the 132-byte block take 2+3+16+30 = 51 bytes, the block runs from offset 51,
  // and one final byte follows, for 184 in all. That last byte is N here and Y when the host was
  // asked first.
  EXPECT_EQ(record, std::string("00") + "088" + "1100001123450   " +
                        "JUNG/HAEUN                    " + record.substr(51, 132) + "N");
  EXPECT_NE(record.substr(51, 132), std::string(132, ' '));
  EXPECT_EQ(van_.exchanges(), 0);

  // No card PIN (S8) for a card with one account: S9 with account 0 and the password's block.
  EXPECT_TRUE(Sent("S8").empty());
  std::vector<std::string> s9 = Sent("S9");
  ASSERT_EQ(s9.size(), 1u);
  std::vector<std::string> f = FieldsOf(s9[0]);
  ASSERT_EQ(f.size(), 5u);
  // Field 0 carries the host's pre-inquiry field, which is empty when no host was asked.
  EXPECT_EQ(f[0], "");
  EXPECT_EQ(f[1].substr(0, 2), "SO");
  EXPECT_EQ(f[2], "837D21E06A93C45F1B");
  EXPECT_EQ(f[4], "0");
  std::string pin;
  // The block decodes against the same 16-digit text the pad was given as input_text, and 4 is the
  // decoded PIN length.
  ASSERT_EQ(DecodePinBlock(f[3], "9410000000000001", &pin), 4);
  EXPECT_EQ(pin, "4321");
  EXPECT_EQ(sim_.pad().last_entry().max_length, 4);
  EXPECT_EQ(sim_.pad().last_entry().input_text, "9410000000000001");

  // The close event may arrive just after Read returns, hence the short wait.
  EXPECT_TRUE(screen_.WaitForEvent("cash-ic close", std::chrono::milliseconds(100)));
  ExpectClosedAndFree();
  // Neither the account, the block nor the PIN block reaches the log.
  const std::string log = LogText();
  EXPECT_EQ(log.find("1100001123450"), std::string::npos);
  EXPECT_EQ(log.find(f[3]), std::string::npos);
  // Only the first 32 bytes of the 132-byte block are searched for.
  EXPECT_EQ(log.find(record.substr(51, 32)), std::string::npos);
}

TEST_F(CashIcReadingItest, SeveralAccountsPinAndPasswordOnScreen) {
  // There is no pad here, so the queued keypads answer in order: first the six-digit card PIN sent
  // in S8, then the four-digit password sent in S9.
  WriteConfig(false);
  sim_.reader().Insert(*sim::FindTestCard("cash-multi"));
  screen_.QueueKeypad({DisplayOutcome::kDone, "123456"});
  screen_.QueueKeypad({DisplayOutcome::kDone, "9876"});
  // List index 2 selects the third account.
  screen_.QueueList({DisplayOutcome::kDone, 2});
  std::string record;
  ASSERT_EQ(Read(0, "", &record), kCashIcRecordLength);
  // The third account: index 2 travels to the card and comes back in its account number.
  EXPECT_EQ(record.substr(5, 16), "1100002123452   ");
  EXPECT_EQ(record.back(), 'N');
  EXPECT_EQ(screen_.keypads_asked(), 2);
  EXPECT_EQ(screen_.last_keypad().max_length, 4);
  // The screen receives CP949 text, so the expected title is converted from UTF-8.
  EXPECT_EQ(screen_.last_keypad().title, platform::Utf8ToCp949("계좌비밀번호 입력 (4자리)"));
  EXPECT_TRUE(screen_.WaitForEvent("list " + platform::Utf8ToCp949("결제계좌를 선택해 주세요"),
                                   std::chrono::milliseconds(100)));

  std::vector<std::string> s8 = Sent("S8"), s9 = Sent("S9");
  ASSERT_EQ(s8.size(), 1u);
  ASSERT_EQ(s9.size(), 1u);
  std::string pin;
  ASSERT_EQ(DecodePinBlock(FieldsOf(s8[0])[2], "9410000000000002", &pin), 6);
  EXPECT_EQ(pin, "123456");
  ASSERT_EQ(DecodePinBlock(FieldsOf(s9[0])[3], "9410000000000002", &pin), 4);
  EXPECT_EQ(pin, "9876");
  // The selected index travels as S9 field 4.
  EXPECT_EQ(FieldsOf(s9[0])[4], "2");
  ExpectClosedAndFree();
}

TEST_F(CashIcReadingItest, PreInquiryHandsTheHostFieldToTheCard) {
  sim_.reader().Insert(*sim::FindTestCard("cash-one"));
  std::string record;
  // A 13-character terminal id sends a host pre-inquiry, while the nine-character id in the first
  // test does not.
  ASSERT_EQ(Read(0, "1234567890   ", &record), kCashIcRecordLength);
  EXPECT_EQ(record.back(), 'Y');

  const std::string asked = van_.LastRequest();
  ASSERT_EQ(asked.size(), 235u);
  // The leading 0231 matches the 231 bytes that follow those four digits in a 235-byte request.
  EXPECT_EQ(asked.substr(0, 17), "0231\x02I51234567890");
  EXPECT_EQ(asked.substr(213, 2), "C1");
  std::vector<sim::LedgerEntry> ledger = van_.Ledger();
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0].code, "I5");
  ASSERT_EQ(ledger[0].host_field.size(), 32u);
  EXPECT_NE(sim::VanHostSim::LedgerLine(ledger[0]).find("pre-inquiry field="), std::string::npos);

  std::vector<std::string> s9 = Sent("S9");
  ASSERT_EQ(s9.size(), 1u);
  // The 32-byte host field from the ledger reaches the card unchanged as S9 field 0.
  EXPECT_EQ(FieldsOf(s9[0])[0], ledger[0].host_field);
  ExpectClosedAndFree();
}

TEST_F(CashIcReadingItest, PreInquiryFailuresEndBeforeTheReaders) {
  sim_.reader().Insert(*sim::FindTestCard("cash-one"));
  std::string record;
  van_.DeclineTerminal("1234567890");
  // A declined answer and an unreachable host give different errors.
  EXPECT_EQ(Read(0, "1234567890", &record), kErrCashPreInquiryDeclined);
  van_.Stop();
  EXPECT_EQ(Read(0, "1234567890", &record), kErrCashPreInquiry);
  EXPECT_TRUE(record.empty());
  // No S7 and an empty record show both failures end before any reader is opened.
  EXPECT_TRUE(Sent("S7").empty());
  ExpectClosedAndFree();
}

TEST_F(CashIcReadingItest, OtherTransactionsSendTheBlockOfZeros) {
  sim_.reader().Insert(*sim::FindTestCard("cash-one"));
  sim_.pad().SetPin("4321");
  std::string record;
  // With transaction 1, the password is replaced by zeros instead of being asked for.
  ASSERT_EQ(Read(1, "", &record), kCashIcRecordLength);
  std::vector<std::string> s9 = Sent("S9");
  ASSERT_EQ(s9.size(), 1u);
  std::string pin;
  ASSERT_EQ(DecodePinBlock(FieldsOf(s9[0])[3], "9410000000000001", &pin), 4);
  EXPECT_EQ(pin, "0000");
  // A command of 0 means no entry was ever recorded on the pad.
  EXPECT_EQ(sim_.pad().last_entry().command, 0);  // the pad was never asked
}

TEST_F(CashIcReadingItest, SeveralAccountsEndings) {
  WriteConfig(false);
  struct Case {
    const char* name;
    DisplayOutcome list;
    const char* s8_result;
    int expected;
    const char* s8_code = "S8";  // the answer code the reader gives instead, when not S8
  } cases[] = {
      {"list cancelled", DisplayOutcome::kCancelled, "00", kErrCashCancelled},
      {"no screen for the list", DisplayOutcome::kRefused, "00", kErrCashCancelled},
      {"wrong card PIN", DisplayOutcome::kDone, "X7", kErrCashWrongPin},
      {"reader error", DisplayOutcome::kDone, "05", kErrCashReaderAnswer},
      // A card-event report where the S8 answer belongs ends the reading, like any answer
      // the window did not ask for.
      {"unexpected answer code", DisplayOutcome::kDone, "00", kErrCashBadAnswer, "U1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_.trace().Clear();
    // After a failed reading the reader is back in its event mode and reports the card at
    // once: let that report go out before the reading opens (and flushes) the port.
    sim_.reader().Insert(*sim::FindTestCard("cash-multi"));
    // This waits up to 500 ms for the reader's report of the inserted card.
    sim_.trace().WaitFor([](const sim::TraceEntry& e) { return e.dir == '>'; }, 500, 0);
    sim::IcReaderSim& reader = sim_.reader();
    // The handler captures its own string copies rather than pointers into the case table.
    const std::string s8_result = c.s8_result;
    const std::string s8_code = c.s8_code;
    // The S8 answer: the result under test, the bank and two accounts.
    sim::PtyDevice* device = sim_.device("reader");
    reader.SetHandler("S8", [device, s8_result, s8_code](const sim::IcRequest&) {
      device->Answer(sim::IcReaderSim::Answer(
          s8_code, '0', '2', {s8_result, "088", "1ACCOUNT 1        2ACCOUNT 2       "}));
    });
    screen_.QueueKeypad({DisplayOutcome::kDone, "123456"});
    // The list outcome is the only screen answer that varies between cases, and index 0 matters
    // only when it is kDone.
    screen_.QueueList({c.list, 0});
    std::string record;
    EXPECT_EQ(Read(0, "", &record), c.expected);
    // Every ending stops before the password step, so no S9 goes out.
    EXPECT_TRUE(Sent("S9").empty());
    // The failed reading leaves the reader reset.
    std::vector<std::string> t1 = Sent("T1");
    ASSERT_FALSE(t1.empty());
    // Only the last T1 written is checked, at offset 11.
    EXPECT_EQ(t1.back()[11], 'F');
    ExpectClosedAndFree();
  }
}

TEST_F(CashIcReadingItest, CustomerCancelAndStopEndTheWait) {
  std::string record;
  // No card is inserted, so the reading waits until it is cancelled.
  auto pending = std::async(std::launch::async, [&] { return Read(0, "", &record); });
  ASSERT_TRUE(screen_.WaitForEvent("cash-ic show"));
  // The pause lets the reading settle into its wait before the cancel, so the test exercises a
  // cancel during the wait rather than one before it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  screen_.PressCancel();
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_EQ(pending.get(), kErrCashCancelled);
  ExpectClosedAndFree();

  // Another call clearing the reader's busy flag (the stop command) ends it the same way.
  auto stopped = std::async(std::launch::async, [&] { return Read(0, "", &record); });
  // Seeing S7 on the trace shows the second reading has reached the reader before its busy flag is
  // cleared.
  ASSERT_TRUE(sim_.trace().WaitFor(
      [](const sim::TraceEntry& e) { return e.bytes.size() > 6 && e.bytes.substr(4, 2) == "S7"; },
      2000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Clearing the busy flag from another thread ends the wait with the same code as a customer
  // cancel.
  ReaderBusyFlag().store(0);
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_EQ(stopped.get(), kErrCashCancelled);
  ExpectClosedAndFree();
}

TEST_F(CashIcReadingItest, NoCardTimesOut) {
  std::string record;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Read(0, "", &record), kErrCashNoCard);
  // The reading must wait out its timeout rather than failing early.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  ExpectClosedAndFree();
}

TEST_F(CashIcReadingItest, BusyReaderAndMissingPort) {
  std::string record;
  ReaderBusyFlag().store(1);
  // A busy reader is refused before any port is opened, so no S7 is sent.
  EXPECT_EQ(Read(0, "", &record), kErrReaderBusy);
  ReaderBusyFlag().store(0);
  EXPECT_TRUE(Sent("S7").empty());
  // The config is overwritten without the sign pad or VAN lines, leaving only the reader port set
  // to 0.
  testing_support::WriteFile(home_.Config(), "[CONFIG]\nTYPE=TEST\nLOG=Y\nREADER_PORT=0\n");
  EXPECT_EQ(Read(0, "", &record), kErrPortNotSet);
  // Failing on the port setting leaves the busy flag clear.
  EXPECT_EQ(ReaderBusyFlag().load(), 0);
}

}  // namespace
}  // namespace cardelm
