// Every reader command against the simulated reader over a pseudo-terminal: the request
// the reader sees, and what the module makes of the answer.
#include <string>

#include "gtest/gtest.h"
#include "module/core/module_state.h"
#include "module/transport/chip_data.h"
#include "module/transport/device_codes.h"
#include "module/transport/ic_commands.h"
#include "sim/auth/mutual_auth.h"
#include "sim/devices/device_sim.h"
#include "tests/support/temp_home.h"

namespace cardelm {
namespace {

// Each step of SetUp asserts: simulator start, config, settings load, and opening port 11 at
// 115200 with 2000 and 1000 ms. A test body therefore runs only with a reader attached and an
// IcReader wrapped around its port.
class IcCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.Start());
    testing_support::WriteFile(home_.Config(), "[CONFIG]\nTYPE=TEST\nLOG=Y\n");
    ASSERT_TRUE(sim_.WriteConfig(home_.Config(), 11, 12, 13, true));
    ASSERT_EQ(LoadModuleSettings(), 1);
    ASSERT_EQ(ports_.OpenReaderMs(PortRole::kReader, 11, 115200, 2000, 1000), 1);
    reader_ = std::make_unique<IcReader>(ports_.Get(PortRole::kReader));
  }
  void TearDown() override { ports_.Close(PortRole::kReader); }

  // The next answer of a send-only command, as the polling loops read it.
  int NextAnswer(DeviceResponse* r) {
    // Read errors pass through as their negative codes. A frame that fails to parse becomes -1,
    // and a parsed frame becomes 1.
    uint8_t buf[kFrameBufferSize];
    int n = ReadReaderFrame(ports_.Get(PortRole::kReader).get(), buf, sizeof buf);
    if (n < 0) return n;
    return ParseReaderFrame(buf, n, r) > 0 ? 1 : -1;
  }
  // The last request the main reader received.
  std::string LastRequest() {
    std::string last;
    // The whole trace is scanned and the last matching entry wins, so earlier requests never
    // shadow the newest one.
    for (const sim::TraceEntry& e : sim_.trace().Entries()) {
      if (e.device == "reader" && e.dir == '<') last = e.bytes;
    }
    return last;
  }
  // Starts a reading and waits until the reader has it, so a card event that follows is
  // seen by a waiting reader.
  void StartRead(char tran = '0', char media = '0') {
    // The mark is taken before S2 is sent, so WaitFor cannot match an S2 from an earlier reading.
    size_t mark = sim_.trace().size();
    ASSERT_EQ(reader_->S2(tran, media), 1);
    WaitFor("S2", mark);
  }
  void WaitFor(const std::string& code, size_t from = 0) {
    ASSERT_TRUE(sim_.trace().WaitFor(
        [&](const sim::TraceEntry& e) {
          // Bytes 4 and 5 of a request are its code, after STX, two length bytes and the command.
          return e.device == "reader" && e.dir == '<' && e.bytes.substr(4, 2) == code;
        },
        2000, from));
  }

  testing_support::TempHome home_;
  sim::DeviceSim sim_;
  DevicePorts ports_;
  std::unique_ptr<IcReader> reader_;
};

TEST_F(IcCommandsTest, MaintenanceCommands) {
  DeviceResponse r;
  // T1 gives no parsed answer, so the request itself is compared with one built locally.
  ASSERT_EQ(reader_->T1('F'), 1);
  WaitFor("T1");
  EXPECT_EQ(LastRequest(), BuildIcRequest("T1", '3', 'F', ic_payload::T1()));

  ASSERT_EQ(reader_->T2(&r), 1);
  EXPECT_EQ(r.Code(), "T2");
  EXPECT_EQ(r.Text(5), "KSIM-IC100");
  ASSERT_EQ(reader_->T3(&r), 1);
  EXPECT_EQ(r.Code(), "T3");
  EXPECT_EQ(r.Result(), "00");
  // P1 and T5 are checked through the simulator's state rather than through the answer.
  ASSERT_EQ(reader_->P1("20261212093000", &r), 1);
  EXPECT_EQ(sim_.reader(1).clock(), "20261212093000");
  ASSERT_EQ(reader_->T5("01", "9", &r), 1);
  EXPECT_EQ(sim_.reader(1).last_setting(), "01=9");
  ASSERT_EQ(reader_->T6('3', '0', '1', "00", "", &r), 1);
  EXPECT_EQ(r.Code(), "T6");
  EXPECT_EQ(r.Text(3), "20260101120000");
  // The amount 500 travels as "0500", and "X" is padded to 10 both in the request and in the
  // answer.
  ASSERT_EQ(reader_->T7('3', '0', 500, '1', "X", &r), 1);
  EXPECT_EQ(r.Text(2), "X         ");
  // The expected tail borrows the request's own last byte, so this compares the payload and ETX
  // but not the check byte.
  EXPECT_EQ(LastRequest().substr(12), std::string("\x1C") +
                                          "0500\x1C"
                                          "1\x1C"
                                          "X         \x03" +
                                          LastRequest().back());
}

TEST_F(IcCommandsTest, MutualAuthenticationSteps) {
  DeviceResponse r;
  // L1's value seeds the host challenge, which is why it is copied before r is reused.
  ASSERT_EQ(reader_->L1(&r), 1);
  const std::string l1(r.Text(2));
  EXPECT_EQ(l1, "00");  // no key taken yet
  // The host's half, as the simulated host plays it for this reader model.
  const std::string key = sim::auth::LoadingKey(sim::auth::ReaderHalf("KSIM-IC100", "1203"));
  const sim::auth::HostChallenge c = sim::auth::IssueChallenge(key, l1);
  ASSERT_EQ(reader_->L2(c.a, c.b, c.c, &r), 1);
  EXPECT_EQ(r.Result(), "00");
  EXPECT_EQ(r.Text(2), "02");
  EXPECT_EQ(r.Length(3), 512);
  std::string d, check;
  // The reader's 512-character slot 3 goes back to the host side, which derives the key data d and
  // a check value. The simulator's held check must then match, showing the reader stored that key.
  ASSERT_TRUE(sim::auth::IssueKey(key, c.a, "02", r.Text(3), &d, &check));
  ASSERT_EQ(reader_->L3(d, &r), 1);
  EXPECT_EQ(r.Code(), "L3");
  EXPECT_EQ(r.Result(), "00");
  EXPECT_EQ(sim_.reader().held_key_check(), check);
  // Keys never reach the log in the clear.
  std::string log = testing_support::ReadFile(Log().FilePathFor(platform::DefaultClock().Now()));
  // Only the first 32 characters of each key value are searched for.
  EXPECT_EQ(log.find(d.substr(0, 32)), std::string::npos);
  EXPECT_EQ(log.find(c.c.substr(0, 32)), std::string::npos);
}

TEST_F(IcCommandsTest, CardUtilities) {
  DeviceResponse r;
  ASSERT_EQ(reader_->U6({"1", "2", "3", "4", "5", "6"}, &r), 1);
  EXPECT_EQ(r.Text(2), "KSIMISSUER");
  EXPECT_EQ(r.Length(5), 64);
  // The card number sent with U7 must not reach the log, and the answer gives a 32-character slot
  // 2 and a key identifier in slot 3.
  ASSERT_EQ(reader_->U7("4111111111111111", &r), 1);
  EXPECT_EQ(r.Length(2), 32);
  EXPECT_EQ(r.Text(3), "KSIMKEY0000000000001");
  std::string log = testing_support::ReadFile(Log().FilePathFor(platform::DefaultClock().Now()));
  EXPECT_EQ(log.find("4111111111111111"), std::string::npos);
  // The card-event wait ends as soon as a card arrives.
  sim_.Control("insert visa");
  ASSERT_EQ(reader_->U8(2, &r), 1);
  EXPECT_EQ(LastRequest().substr(12, 2),
            "\x1C"
            "5");
  EXPECT_EQ(r.Text(2), "1");
}

TEST_F(IcCommandsTest, ChipTransaction) {
  // StartRead waits until the reader has S2, so the insertion that follows is answered to that
  // reading.
  StartRead();
  sim_.Control("insert visa");
  DeviceResponse r;
  ASSERT_EQ(NextAnswer(&r), 1);
  EXPECT_EQ(r.Code(), "S2");
  EXPECT_EQ(r.Kind(), '2');
  size_t mark = sim_.trace().size();
  // The amount 5000 is zero-padded to 9 in the request. In the chip data it appears as the
  // 10-digit "0000005000".
  ASSERT_EQ(reader_->S5('0', '2', "1234", 5000, "20261212093000", "0007"), 1);
  WaitFor("S5", mark);
  EXPECT_EQ(LastRequest().substr(12, 41), std::string("\x1C") +
                                              "1234      \x1C"
                                              "000005000\x1C" +
                                              "20261212093000\x1C"
                                              "0007");
  ASSERT_EQ(NextAnswer(&r), 1);
  EXPECT_EQ(r.Code(), "S5");
  EXPECT_EQ(r.Kind(), '2');
  EXPECT_EQ(r.Text(2), "411111******1111");
  EXPECT_EQ(r.Text(13), "0");
  EXPECT_EQ(r.Length(12), 88);
  // The amount travels into the chip data.
  std::string items = ChipDataItems(r);
  EXPECT_NE(items.find("0000005000"), std::string::npos);
  // The key identifier is 20 characters, so after "EN02" it fills the padded key field exactly and
  // the first 24 characters are fixed.
  std::string block = BuildEncryptedDataBlock(r.Field(6), r.Field(4));
  EXPECT_EQ(block.substr(0, 24), "EN02KSIMKEY0000000000001");
}

TEST_F(IcCommandsTest, StripeSmartphoneAndQrReads) {
  DeviceResponse r;
  StartRead();
  // A stripe-only card gives kind '1' with result "00". A chip card swiped also gives kind '1',
  // but with "11".
  sim_.Control("swipe visa-nochip");
  ASSERT_EQ(NextAnswer(&r), 1);
  EXPECT_EQ(r.Kind(), '1');
  EXPECT_EQ(r.Result(), "00");
  EXPECT_EQ(r.Text(3), "401288******1881");
  // A chip card swiped: the reader wants the chip ("11").
  StartRead();
  sim_.Control("swipe visa");
  ASSERT_EQ(NextAnswer(&r), 1);
  EXPECT_EQ(r.Result(), "11");
  EXPECT_EQ(r.Kind(), '1');
  StartRead();
  sim_.Control("phone jcb");
  ASSERT_EQ(NextAnswer(&r), 1);
  EXPECT_EQ(r.Kind(), '8');
  // MediaChar(10) is 'A', the kind the QR answer then reports.
  StartRead('0', MediaChar(10));
  sim_.Control("qr 1234567890123456");
  ASSERT_EQ(NextAnswer(&r), 1);
  EXPECT_EQ(r.Kind(), 'A');
  // A scanned text is card type "06" and arrives whole in the extended slot, blanks too.
  EXPECT_EQ(r.Text(2), "06");
  EXPECT_EQ(r.Field(9), "1234567890123456");
  StartRead('0', MediaChar(10));
  sim_.Control("qrline reader: hQVDUFYwMWFl Tw  ig");
  ASSERT_EQ(NextAnswer(&r), 1);
  EXPECT_EQ(r.Text(2), "06");
  EXPECT_EQ(r.Field(9), "hQVDUFYwMWFl Tw  ig");
  // For scans slot 5 stays empty. Only Field(9) carries the text.
  EXPECT_EQ(r.Field(5), "");
}

// The first S5 reports "1" in slot 13. The second S5 with media '3' waits for a swipe and answers
// kind '3' with data in slot 4.
TEST_F(IcCommandsTest, ChipFailureFallsBackToTheStripe) {
  DeviceResponse r;
  StartRead();
  sim_.Control("insert visa-badchip");
  ASSERT_EQ(NextAnswer(&r), 1);
  ASSERT_EQ(reader_->S5('0', '2', "1234", 1000, "20261212093000", "0001"), 1);
  ASSERT_EQ(NextAnswer(&r), 1);
  EXPECT_EQ(r.Kind(), '2');
  EXPECT_EQ(r.Text(13), "1");
  size_t mark = sim_.trace().size();
  ASSERT_EQ(reader_->S5('0', '3', "1234", 1000, "20261212093000", "0002"), 1);
  WaitFor("S5", mark);
  sim_.Control("swipe visa-badchip");
  ASSERT_EQ(NextAnswer(&r), 1);
  EXPECT_EQ(r.Code(), "S5");
  EXPECT_EQ(r.Kind(), '3');
  EXPECT_FALSE(r.Field(4).empty());
}

TEST_F(IcCommandsTest, ApplicationChoiceAndCardPin) {
  DeviceResponse r;
  // This card gets a U3 answer before any S5 result. U3(2) picks an entry, then the S5 answer
  // follows.
  sim_.Control("insert amex-multi");
  ASSERT_EQ(reader_->S5('0', '2', "1234", 1000, "20261212093000", "0001"), 1);
  ASSERT_EQ(NextAnswer(&r), 1);
  ASSERT_EQ(r.Code(), "U3");
  EXPECT_EQ(r.Slot(1).size(), 35u);  // two entries of 18 characters less the last separator
  ASSERT_EQ(reader_->U3(2), 1);
  ASSERT_EQ(NextAnswer(&r), 1);
  EXPECT_EQ(r.Code(), "S5");
  sim_.Control("remove");

  sim_.Control("insert master-pin");
  ASSERT_EQ(reader_->S5('0', '2', "1234", 1000, "20261212093000", "0002"), 1);
  ASSERT_EQ(NextAnswer(&r), 1);
  ASSERT_EQ(r.Code(), "U4");
  EXPECT_EQ(r.Text(1).substr(0, 1), "1");
  EXPECT_EQ(r.Text(2), "555555******4444");
  // U4 sends the card number read from slot 2. The fourth argument must not appear in the log
  // afterwards.
  ASSERT_EQ(reader_->U4(r.Text(2), "83", "0123456789ABCDEF", "1234567890ABCDEF", '0'), 1);
  ASSERT_EQ(NextAnswer(&r), 1);
  EXPECT_EQ(r.Code(), "S5");
  EXPECT_EQ(r.Result(), "00");
  std::string log = testing_support::ReadFile(Log().FilePathFor(platform::DefaultClock().Now()));
  EXPECT_EQ(log.find("1234567890ABCDEF"), std::string::npos);
}

TEST_F(IcCommandsTest, CashCardCommands) {
  // The second constructor argument is true for this reader, the one used for S7 to S9.
  IcReader cash(ports_.Get(PortRole::kReader), true);
  DeviceResponse r;
  ASSERT_EQ(cash.S7('4', '2', "20261212093000"), 1);
  sim_.Control("insert cash-multi");
  ASSERT_EQ(NextAnswer(&r), 1);
  EXPECT_EQ(r.Code(), "S7");
  EXPECT_EQ(r.Text(2), "03");
  ASSERT_EQ(cash.S8("SO20261212093000", "0123456789ABCDEF", "PINBLOCK"), 1);
  ASSERT_EQ(NextAnswer(&r), 1);
  EXPECT_EQ(r.Code(), "S8");
  // Slot 3 is 3 * 17 + 2 = 53 characters.
  EXPECT_EQ(r.Length(3), 3 * 17 + 2);
  ASSERT_EQ(cash.S9("", "SO20261212093000", "0123456789ABCDEF", "ACCTPIN", 1), 1);
  ASSERT_EQ(NextAnswer(&r), 1);
  EXPECT_EQ(r.Code(), "S9");
  EXPECT_EQ(r.Text(2), "088");
  EXPECT_EQ(r.Length(3), 16);
}

TEST_F(IcCommandsTest, RefusalAndResetDropTheReading) {
  DeviceResponse r;
  // After "refuse BC" the reader answers with a 6-byte frame of command 0xBC. This is the size of
  // a frame with an empty body: STX, two length bytes, the command, ETX and the check byte.
  sim_.Control("refuse BC");
  StartRead();
  sim_.Control("insert visa");
  uint8_t buf[64];
  int n = ReadReaderFrame(ports_.Get(PortRole::kReader).get(), buf, sizeof buf);
  ASSERT_EQ(n, 6);
  EXPECT_EQ(buf[3], 0xBC);
  sim_.Control("remove");
  // After a reset the reader no longer answers the dropped reading. (The maintenance reset:
  // one with media 'F' leaves the reader reporting card events by itself.)
  StartRead();
  size_t mark = sim_.trace().size();
  ASSERT_EQ(reader_->T1('0'), 1);
  WaitFor("T1", mark);
  sim_.Control("insert visa");
  // The timeouts are cut to 300 and 150 ms, so the missing answer ends as kErrReadHeader without
  // waiting out the fixture's 2000 and 1000.
  ports_.Get(PortRole::kReader)->port()->SetTimeouts(300, 150);
  EXPECT_EQ(NextAnswer(&r), kErrReadHeader);
}

}  // namespace
}  // namespace cardelm
