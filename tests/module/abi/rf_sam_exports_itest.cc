// The SAM start, operating-data download and Payon opening through the shared library,
// against the simulated pad, reader and SAM on a pseudo-terminal and the VAN host simulator
// on loopback TCP. The host's ledger and the SAM's state are the oracle; the records in
// section RF make the second call of the day do nothing.
#include <cstring>
#include <string>

#include "gtest/gtest.h"
#include "include/cardelm.h"
#include "platform/ini/ini_file.h"
#include "sim/devices/device_sim.h"
#include "sim/van/van_host_sim.h"
#include "tests/support/temp_home.h"

namespace {

std::string Base64(const std::string& in) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    if (i + 2 < in.size()) v |= static_cast<unsigned char>(in[i + 2]);
    out += k[(v >> 18) & 63];
    out += k[(v >> 12) & 63];
    out += i + 1 < in.size() ? k[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? k[v & 63] : '=';
  }
  return out;
}

class RfSamExportsItest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.Start());
    ASSERT_TRUE(van_.Start({}));
    testing_support::WriteFile(home_.Config(),
                               "[CONFIG]\nTYPE=TEST\nLOG=Y\nSIGN_BAUDRATE=38400\n"
                               "KALO_IP=127.0.0.1\nKALO_PORT=" +
                                   std::to_string(van_.port()) + "\n[RF]\nRF_TIMEOUT=5\n");
    ASSERT_TRUE(sim_.WriteConfig(home_.Config(), 11, 12, 13, true));
  }
  void TearDown() override {
    KaloStopProcess(0);
    van_.Stop();
  }
  std::string Codes() const {
    std::string codes;
    for (const sim::LedgerEntry& e : van_.Ledger()) codes += e.code + " ";
    return codes;
  }
  std::string Record(const char* type) {
    char out[256] = {};
    int n = KaloRfCheckUse(type, out);
    return n > 0 ? std::string(out, static_cast<size_t>(n)) : std::string();
  }

  testing_support::TempHome home_;
  sim::DeviceSim sim_;
  sim::VanHostSim van_;
};

TEST_F(RfSamExportsItest, StartOnceForTheSameTerminalPadAndSam) {
  char out[64];
  std::memset(out, '#', sizeof out);
  ASSERT_EQ(KaloRfStart("1234567890", "VI_KALO", "1", "T", out), 1);
  EXPECT_EQ(out[0], 'O');
  EXPECT_EQ(out[57], '#');
  EXPECT_EQ(Codes(), "C1 ");
  const std::string request = van_.LastRequest();
  EXPECT_EQ(request.substr(31, 2), "01");
  EXPECT_EQ(request.substr(59, 16), "TSAM000000000001");
  const std::string record = Record("T1");
  ASSERT_EQ(record.size(), 63u);
  EXPECT_EQ(record[0], 'O');
  EXPECT_EQ(record.substr(11, 10), "1234567890");
  EXPECT_EQ(record.substr(47, 16), "TSAM000000000001");

  // The second call does not reach the host.
  EXPECT_EQ(KaloRfStart("1234567890", "VI_KALO", "2", "T", out), 2);
  EXPECT_EQ(std::string(out, 2), "O ");
  EXPECT_EQ(van_.Ledger().size(), 1u);
  // Another SAM in the reader: started again.
  sim_.rf_cards().SetSamId('T', "TSAM000000000002");
  EXPECT_EQ(KaloRfStart("1234567890", "VI_KALO", "3", "T", out), 1);
  EXPECT_EQ(Codes(), "C1 C1 ");

  // Declined: -201 and the record says so, so the next call tries again.
  van_.DeclineAll(true);
  EXPECT_EQ(KaloRfStart("1234567890", "VI_KALO", "4", "E", out), -201);
  EXPECT_EQ(out[0], 'X');
  EXPECT_EQ(Record("E1")[0], 'X');
  van_.DeclineAll(false);
  EXPECT_EQ(KaloRfStart("1234567890", "VI_KALO", "5", "E", out), 1);
  EXPECT_EQ(Record("E1")[0], 'O');

  EXPECT_EQ(KaloRfStart("1234567890", "VI_KALO", "6", "X", out), KALO_ERR_RF_SAM_TYPE);
}

TEST_F(RfSamExportsItest, TmoneyOperatingDataOncePerDay) {
  char out[64];
  ASSERT_EQ(KaloRfDownOperatingData("1234567890", "VI_KALO", "1", "T", out), 1);
  EXPECT_EQ(out[0], 'O');
  EXPECT_EQ(Codes(), "C3 C5 ");
  const sim::SimSam sam = sim_.rf_cards().sam('T');
  EXPECT_EQ(sam.data_loads, 1);
  ASSERT_EQ(sam.payloads.size(), 1u);
  EXPECT_EQ(sam.payloads[0].substr(0, 23), "T00KEYSET0001PARAM00002");
  // C5 carries the SAM's 40 bytes split by FS.
  const std::string c5 = van_.LastRequest();
  EXPECT_EQ(c5.substr(75, 11), "SAMRESP001\x1C");
  EXPECT_EQ(Record("T2")[0], 'O');

  EXPECT_EQ(KaloRfDownOperatingData("1234567890", "VI_KALO", "2", "T", out), 2);
  EXPECT_EQ(van_.Ledger().size(), 2u);

  // A record of another day is not current: the download runs again.
  const std::string stored = platform::GetProfileString(home_.Config(), "RF", "TMONEY_OP", "", 512);
  std::string text = Record("T2");
  text.replace(1, 6, "000101");
  ASSERT_TRUE(platform::WriteProfileString(home_.Config(), "RF", "TMONEY_OP", Base64(text)));
  EXPECT_EQ(KaloRfDownOperatingData("1234567890", "VI_KALO", "3", "T", out), 1);
  EXPECT_EQ(van_.Ledger().size(), 4u);
  EXPECT_NE(stored, "");
}

TEST_F(RfSamExportsItest, TmoneyDeclinedLeavesTheRecordOpen) {
  char out[64];
  van_.DeclineAll(true);
  EXPECT_EQ(KaloRfDownOperatingData("1234567890", "VI_KALO", "1", "T", out), -202);
  EXPECT_EQ(out[0], 'X');
  EXPECT_EQ(Record("T2")[0], 'X');
  EXPECT_EQ(sim_.rf_cards().sam('T').data_loads, 0);
}

TEST_F(RfSamExportsItest, CashbeeDownloadInBlocksOfEight) {
  char out[64];
  van_.SetCashbeeRecords(17);
  ASSERT_EQ(KaloRfDownOperatingData("1234567890", "VI_KALO", "1", "E", out), 1);
  EXPECT_EQ(Codes(), "E3 E3 E3 E5 ");
  const sim::SimSam sam = sim_.rf_cards().sam('E');
  ASSERT_EQ(sam.payloads.size(), 3u);
  const int counts[] = {8, 8, 1};
  for (int k = 0; k < 3; ++k) {
    const std::string& p = sam.payloads[static_cast<size_t>(k)];
    EXPECT_EQ(p.substr(0, 3), "E01");
    EXPECT_EQ(p.substr(3, 20), "0000000003" + std::string("000000000") + std::to_string(k + 1));
    EXPECT_EQ(p.substr(23, 4),
              "98" + std::string(counts[k] < 10 ? "0" : "") + std::to_string(counts[k]));
    EXPECT_EQ(p.size(), 27u + 98u * static_cast<size_t>(counts[k]) + 2u);
  }
  EXPECT_EQ(sam.payloads[2].substr(27, 8), "CBREC017");
  EXPECT_EQ(sam.data_loads, 1);
  EXPECT_EQ(Record("E2")[0], 'O');
  EXPECT_EQ(KaloRfDownOperatingData("1234567890", "VI_KALO", "2", "E", out), 2);
}

TEST_F(RfSamExportsItest, CashbeeSamThatWantsMoreOrAnswersNonsense) {
  char out[64];
  van_.SetCashbeeRecords(9);
  // The SAM still expects data after the last block: 0, no final message, record 'X'.
  sim_.rf_cards().SetCashbeeProgress('1');
  EXPECT_EQ(KaloRfDownOperatingData("1234567890", "VI_KALO", "1", "E", out), 0);
  EXPECT_EQ(Codes(), "E3 E3 ");
  EXPECT_EQ(out[0], 'X');
  EXPECT_EQ(Record("E2")[0], 'X');
  sim_.rf_cards().SetCashbeeProgress('9');
  EXPECT_EQ(KaloRfDownOperatingData("1234567890", "VI_KALO", "2", "E", out), -207);
  EXPECT_EQ(Record("E2")[0], 'X');
  // Back to a SAM that takes it all: the next call repeats the whole download.
  sim_.rf_cards().SetCashbeeProgress(0);
  EXPECT_EQ(KaloRfDownOperatingData("1234567890", "VI_KALO", "3", "E", out), 1);
  EXPECT_EQ(Record("E2")[0], 'O');
}

TEST_F(RfSamExportsItest, PayonOpening) {
  // The reader holds no Payon identity: a new opening, whose fields go into the reader.
  sim_.rf_cards().SetPayon("PAYONB01", "");
  sim_.rf_cards().SetPayonType('P');
  EXPECT_EQ(KaloRfPayonOpen("1234567890", "VI_KALO", "1", "P"), 2);
  EXPECT_EQ(Codes(), "DQ ");
  EXPECT_EQ(van_.LastRequest().substr(31, 2), "21");
  EXPECT_EQ(sim_.rf_cards().payon_b().substr(0, 2), "PB");
  EXPECT_EQ(sim_.rf_cards().payon_c().substr(0, 6), "PAYONC");
  std::string record = Record("Y");
  ASSERT_EQ(record.size(), 65u);
  EXPECT_EQ(record[0], 'O');
  EXPECT_EQ(record.substr(1, 7), "PAYONID");

  // Now the reader reports that identity and the record is current: nothing to do.
  EXPECT_EQ(KaloRfPayonOpen("1234567890", "VI_KALO", "2", "P"), 3);
  EXPECT_EQ(van_.Ledger().size(), 1u);

  // Another terminal: opened again with the reader's identity, no record written on failure.
  van_.DeclineAll(true);
  EXPECT_EQ(KaloRfPayonOpen("0987654321", "VI_KALO", "3", "P"), -212);
  EXPECT_EQ(Record("Y"), record);
  van_.DeclineAll(false);
  EXPECT_EQ(KaloRfPayonOpen("0987654321", "VI_KALO", "4", "P"), 1);
  EXPECT_EQ(van_.LastRequest().substr(31, 2), "11");

  // An answer for another Payon type.
  EXPECT_EQ(KaloRfPayonOpen("0987654321", "VI_KALO", "5", "Q"), -210);
}

TEST_F(RfSamExportsItest, HostSilentAndPadBusy) {
  char out[64];
  van_.InjectFault(sim::VanFault::kNoAnswer);
  EXPECT_LT(KaloRfStart("1234567890", "VI_KALO", "1", "T", out), 0);
  EXPECT_EQ(out[0], 'X');
  EXPECT_EQ(Record("T1")[0], 'X');
  // The pad is not held after the failure.
  EXPECT_EQ(KaloRfStart("1234567890", "VI_KALO", "2", "T", out), 1);
}

}  // namespace
