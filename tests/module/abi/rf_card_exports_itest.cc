// The contactless card queries through the shared library, against the simulated sign-pad
// device and its contactless reader on a pseudo-terminal. The module's display is headless:
// prompts are logged, and the cancel comes from KaloStopProcess.
#include <dirent.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "include/cardelm.h"
#include "platform/ascii.h"
#include "sim/devices/device_sim.h"
#include "tests/support/temp_home.h"

namespace {

namespace ascii = platform::ascii;

class RfCardExportsItest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.Start());
    WriteConfig("5");
  }
  void TearDown() override {
    KaloStopProcess(0);
    // No card number reaches the module log or the simulator's trace in the clear.
    const std::string logs = AllLogs() + sim_.trace().Dump();
    for (const sim::RfTestCard& c : sim::RfTestCards()) {
      if (!c.number.empty()) {
        EXPECT_EQ(logs.find(c.number), std::string::npos) << c.id;
      }
    }
  }
  void WriteConfig(const std::string& rf_timeout) {
    testing_support::WriteFile(home_.Config(),
                               "[CONFIG]\nTYPE=TEST\nLOG=Y\nSIGN_BAUDRATE=38400\n"
                               "[RF]\nRF_TIMEOUT=" +
                                   rf_timeout + "\nRF_BEEP=Y\n");
    ASSERT_TRUE(sim_.WriteConfig(home_.Config(), 11, 12, 13, true));
  }
  std::string AllLogs() const {
    std::string all;
    const std::string dir = home_.path() + "/KaloLog";
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') all += testing_support::ReadFile(dir + "/" + e->d_name);
      }
      closedir(d);
    }
    return all;
  }
  // The payload of the last contactless command with this command byte ("" when none).
  std::string LastCommand(const char* hex) {
    std::string found;
    for (const std::string& c : sim_.rf_cards().commands()) {
      if (c.compare(0, 3, std::string(hex) + ":") == 0) found = c.substr(3);
    }
    return found;
  }
  // Whether the pad gets the handshake command ("27") after the last command `after`.
  bool HandshakeAfter(uint8_t after) {
    size_t from = 0;
    const std::vector<sim::TraceEntry> entries = sim_.trace().Entries();
    for (size_t i = 0; i < entries.size(); ++i) {
      const sim::TraceEntry& e = entries[i];
      if (e.device == "pad" && e.dir == '<' && e.bytes.size() > 3 &&
          static_cast<uint8_t>(e.bytes[3]) == after) {
        from = i + 1;
      }
    }
    return sim_.trace().WaitFor(
        [](const sim::TraceEntry& e) {
          return e.device == "pad" && e.dir == '<' && e.bytes.size() > 5 &&
                 static_cast<uint8_t>(e.bytes[3]) == 0xA0 && e.bytes.substr(4, 2) == "27";
        },
        3000, from);
  }

  testing_support::TempHome home_;
  sim::DeviceSim sim_;
};

TEST_F(RfCardExportsItest, PrepaidAndCommonCardQueries) {
  char out[256];
  sim_.rf_cards().Tap("tmoney");
  ASSERT_EQ(KaloRfPrepaidCardInfo(out), 63);
  EXPECT_EQ(std::string(out, 17), "T1010010012345678");
  EXPECT_EQ(std::string(out + 17, 10), "0000050000");
  EXPECT_EQ(LastCommand("20"),
            "10 \x1C"
            "1");  // RF_TIMEOUT 5: ten half seconds

  ASSERT_EQ(KaloRfCommonCardInfo("T", out), 27);
  EXPECT_EQ(out[0], 'T');
  EXPECT_EQ(LastCommand("21").substr(0, 4), "101T");

  sim_.rf_cards().Tap("cashbee");
  EXPECT_EQ(KaloRfPrepaidCardInfo(out), 69);
  EXPECT_EQ(KaloRfCommonCardInfoEx("E", "N", out), 31);
  EXPECT_EQ(LastCommand("21").back(), '0');  // the beep forced off

  sim_.rf_cards().Tap("rf-transit-a");
  ASSERT_EQ(KaloRfCommonCardInfo("T", out), 1);
  EXPECT_EQ(out[0], 'A');
  EXPECT_EQ(KaloRfPrepaidCardInfo(out), KALO_ERR_RF_CARD_KIND);

  sim_.rf_cards().Tap("rf-unknown");
  EXPECT_EQ(KaloRfCommonCardInfo("T", out), KALO_ERR_RF_CARD_KIND);
}

TEST_F(RfCardExportsItest, ReaderRefusalsAndStatusBytes) {
  char out[256];
  sim_.rf_cards().Tap("tmoney");
  struct Case {
    uint8_t refuse;  // 0: a status byte instead
    uint8_t status;
    int expected;
  } cases[] = {
      {0x15, 0, KALO_ERR_RF_NAK},
      {0xBC, 0, KALO_ERR_RF_GIVE_UP},
      {0x10, 0, KALO_ERR_RF_DEVICE},
      {0, 3, KALO_ERR_RF_STATUS_BASE - 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    if (c.refuse != 0) sim_.rf_cards().RefuseNext(c.refuse);
    if (c.status != 0) sim_.rf_cards().SetNextStatus(c.status);
    EXPECT_EQ(KaloRfPrepaidCardInfo(out), c.expected);
  }
  // A card lost mid-exchange: the answer is short of its card data.
  sim_.rf_cards().CutNext(10);
  EXPECT_EQ(KaloRfPrepaidCardInfo(out), KALO_ERR_RF_CARD_KIND);
  // The pad is free again after every one of them.
  EXPECT_EQ(KaloRfPrepaidCardInfo(out), 63);
}

TEST_F(RfCardExportsItest, SamIdentity) {
  char out[64] = {};
  ASSERT_EQ(KaloRfGetSamId("T", out), 17);
  EXPECT_EQ(std::string(out, 17), "TTSAM000000000001");
  // Two characters: the window opens, the handshake runs, the command is never sent.
  const size_t sent = sim_.rf_cards().commands().size();
  EXPECT_EQ(KaloRfGetSamId("TE", out), KALO_ERR_RF_NOT_STARTED);
  EXPECT_EQ(sim_.rf_cards().commands().size(), sent);
  // A SAM identity of the wrong length.
  sim_.rf_cards().SetSamId('E', "SHORT");
  EXPECT_EQ(KaloRfGetSamId("E", out), KALO_ERR_RF_CARD_KIND);
}

TEST_F(RfCardExportsItest, ContactlessCreditCards) {
  static char out[4096];
  sim_.rf_cards().Tap("rf-visa");
  ASSERT_EQ(KaloRfCreditCardInfo("1234567890", "1", "1004", "msg1", "msg2", "msg3", out), 1668);
  EXPECT_EQ(std::string(out, 2), "C1");
  EXPECT_EQ(std::string(out + 2, 4), "EN02");
  const std::string payload = LastCommand("30");
  EXPECT_EQ(payload.substr(0, 4),
            "101"
            "1");
  EXPECT_NE(payload.find("00001004"
                         "1234567890"),
            std::string::npos);

  ASSERT_EQ(KaloRfCreditCardInfoNt("1234567890", "1", "1004", "", "", "", out), 2692);
  EXPECT_EQ(std::string(out + 1668, 4), "0001");  // a chip card: slot 15

  sim_.rf_cards().Tap("rf-stripe");
  ASSERT_EQ(KaloRfCreditCardInfoSe(13, "38400", "1234567890", "1", "500", "", "", "", out), 2692);
  EXPECT_EQ(std::string(out, 2), "M1");
  EXPECT_EQ(std::string(out + 1628, 16), "555555******4444");
  EXPECT_EQ(std::string(out + 1668, 6), "STRIPE");  // slot 10 for the others

  // An amount the reader cannot take is not sent at all.
  EXPECT_EQ(KaloRfCreditCardInfo("1234567890", "1", "123456789", "", "", "", out),
            KALO_ERR_RF_NOT_STARTED);
}

TEST_F(RfCardExportsItest, EmployeeAndOtherCards) {
  char out[1024];
  sim_.rf_cards().Tap("employee");
  ASSERT_EQ(KaloRfEmployeeCardInfo(out), 17);
  EXPECT_EQ(std::string(out, 1), "S");
  EXPECT_EQ(LastCommand("28"), "10S");

  std::memset(out, '#', sizeof out);
  ASSERT_EQ(KaloRfEmployeeStoreCardInfo("STORE01", out), 72);
  EXPECT_EQ(out[0], 'S');
  for (int i : {1, 18, 35, 52}) EXPECT_EQ(out[i], '#') << i;
  EXPECT_EQ(out[72], '#');
  EXPECT_EQ(LastCommand("81"), "SSTORE01         ");

  sim_.rf_cards().Tap("rf-transit-a");
  ASSERT_EQ(KaloRfEtcCardInfo("1234567890", "T", "1000", "a", "b", "c", out), 593);
  EXPECT_EQ(out[0], 'A');
}

TEST_F(RfCardExportsItest, StoredTransactions) {
  int count = -1;
  ASSERT_EQ(KaloRfGetTranCount("T", &count), 4);
  EXPECT_EQ(count, 0);
  char out[256];
  EXPECT_EQ(KaloRfGetLastTran("T", out), KALO_ERR_RF_STATUS_BASE - 0x11);
  sim_.rf_cards().AddStoredTran('T', "TRAN-ONE");
  sim_.rf_cards().AddStoredTran('T', "TRAN-TWO");
  ASSERT_EQ(KaloRfGetTranCount("T", &count), 4);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(KaloRfGetLastTran("T", out), 8);
  EXPECT_EQ(std::string(out, 8), "TRAN-TWO");
  ASSERT_EQ(KaloRfGetTranIndex("T", 1, out), 8);
  EXPECT_EQ(std::string(out, 8), "TRAN-ONE");
  EXPECT_EQ(LastCommand("62"),
            "T0001\x1C"
            "1");
  ASSERT_EQ(KaloRfGetTranOrder("T", 1, out), 8);
  EXPECT_EQ(std::string(out, 8), "TRAN-TWO");
  EXPECT_EQ(LastCommand("63"),
            "T01\x1C"
            "1");
  EXPECT_EQ(KaloRfGetTranIndex("T", 3, out), KALO_ERR_RF_STATUS_BASE - 0x12);
  EXPECT_EQ(KaloRfDeleteTran("T"), 1);
  ASSERT_EQ(KaloRfGetTranCount("T", &count), 4);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(KaloRfCheckUse("X1", out), -1);
  EXPECT_EQ(KaloRfCheckUse("T1", out), 0);  // nothing stored yet
}

TEST_F(RfCardExportsItest, StopProcessEndsTheWaitAndFreesThePad) {
  char out[256];
  auto call = std::async(std::launch::async, [&] { return KaloRfPrepaidCardInfo(out); });
  // Wait until the window's command reached the reader, then stop it.
  ASSERT_TRUE(sim_.trace().WaitFor(
      [](const sim::TraceEntry& e) {
        return e.device == "pad" && e.dir == '<' && e.bytes.size() > 3 &&
               static_cast<uint8_t>(e.bytes[3]) == 0x20;
      },
      5000));
  // A second sign-pad call meanwhile is refused at once.
  EXPECT_EQ(KaloRfCommonCardInfo("T", out), KALO_ERR_SIGNPAD_BUSY);
  KaloStopProcess(2);
  ASSERT_EQ(call.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(call.get(), KALO_ERR_RF_CANCELLED);
  // The stop reached the module, not the reader: it forgets the command by itself.
  sim_.rf_cards().CancelWait();
  sim_.rf_cards().Tap("tmoney");
  EXPECT_EQ(KaloRfPrepaidCardInfo(out), 63);
}

TEST_F(RfCardExportsItest, NoCardWithinTheTimeout) {
  WriteConfig("3");  // clamped to 5 s
  char out[256];
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(KaloRfPrepaidCardInfo(out), KALO_ERR_RF_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_EQ(LastCommand("20").substr(0, 2), "10");
  EXPECT_TRUE(HandshakeAfter(0x20));  // mode 0 sends the handshake command before it ends
}

}  // namespace
