// Reader maintenance through the shared library, against the device simulator on real
// pseudo-terminals.
#include <time.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "include/cardelm.h"
#include "sim/devices/device_sim.h"
#include "tests/support/temp_home.h"

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

// Each test gets a temporary home and a device simulator whose reader, second reader and sign pad
// answer on ports 11, 12 and 13.
class ReaderMaintenanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.Start());
    WriteConfig("");
  }
  // Replaces the whole file, so `extra` lands in [CONFIG]. READER_BAUDRATE2 is the rate the second
  // reader's calls use, 57600 in the log.
  void WriteConfig(const std::string& extra) {
    WriteFile(
        home_.Config(),
        "[CONFIG]\nTYPE=TEST\nLOG=Y\nREADER_BAUDRATE=115200\nREADER_BAUDRATE2=57600\n" + extra);
    ASSERT_TRUE(sim_.WriteConfig(home_.Config(), 11, 12, 13, true));
  }
  std::string LogText() const {
    return testing_support::ReadDailyFiles(home_.path() + "/KaloLog/", "kalo_LOG.%Y%m%d");
  }
  // Reader commands the device `name` received, in order ("T1", "T2", ...).
  std::string CodesSeen(const std::string& name) const {
    std::string codes;
    for (const sim::TraceEntry& e : sim_.trace().Entries()) {
      // '<' frames are those the device received. Byte 3 equal to 0xEF marks a reader command,
      // whose code is bytes 4 and 5.
      if (e.device == name && e.dir == '<' && e.bytes.size() > 6 &&
          static_cast<uint8_t>(e.bytes[3]) == 0xEF) {
        codes += e.bytes.substr(4, 2) + " ";
      }
    }
    return codes;
  }
  struct StatusOut {
    // Six outputs of 16 characters plus a terminator each. ext holds the 83-character extended
    // status and its terminator.
    char o[6][17] = {};
    char ext[84] = {};
  };

  testing_support::TempHome home_;
  mutable sim::DeviceSim sim_;
};

TEST_F(ReaderMaintenanceTest, StatusFillsOutputsAndResetsFirst) {
  StatusOut s;
  ASSERT_EQ(KaloIcReaderStatusEx(s.o[0], s.o[1], s.o[2], s.o[3], s.o[4], s.o[5], s.ext), 1);
  EXPECT_STREQ(s.o[0], " ");
  EXPECT_STREQ(s.o[3], "KSIM-IC100");
  EXPECT_STREQ(s.o[4], "1203");
  EXPECT_STREQ(s.o[5], "KSIMM00001");
  std::string ext = s.ext;
  // The extended status is exactly 83 characters.
  ASSERT_EQ(ext.size(), 83u);
  EXPECT_EQ(ext.substr(0, 14), "KSIM2026000001");
  EXPECT_EQ(ext.substr(62, 8), "20260101");
  EXPECT_EQ(ext.substr(82), "1");
  // Index 1 resets the main reader only.
  EXPECT_EQ(CodesSeen("reader"), "T1 T2 ");
  EXPECT_EQ(CodesSeen("reader2"), "");
  std::string log = LogText();
  EXPECT_NE(log.find("KaloIcReaderStatusEx [com_port : 11, baud_rate : 115200]"),
            std::string::npos);
  EXPECT_NE(log.find("[POS Send    ] [1   ]"), std::string::npos);
  EXPECT_NE(log.find("KaloIcReaderStatusEx OK"), std::string::npos);
}

TEST_F(ReaderMaintenanceTest, StatusWithRefusingResultStillFillsOutputs) {
  // A refusing result with service needed still returns 1 and fills the outputs, the first output
  // marked "E" instead of " ".
  sim_.reader(1).SetNextResult("01");
  sim_.reader(1).SetServiceNeeded(true);
  StatusOut s;
  EXPECT_EQ(KaloIcReaderStatus(s.o[0], s.o[1], s.o[2], s.o[3], s.o[4], s.o[5]), 1);
  EXPECT_STREQ(s.o[0], "E");
  EXPECT_STREQ(s.o[3], "KSIM-IC100");
}

TEST_F(ReaderMaintenanceTest, ShortStatusAnswerGivesBlankExtendedStatus) {
  // Seven fields are too few for the extended part, so the call succeeds with 83 blanks there.
  sim_.reader(1).SetHandler("T2", [this](const sim::IcRequest&) {
    sim_.device("reader")->Answer(
        sim::IcReaderSim::Answer("T2", '0', '0', {"00", " ", "00", "00", "SHORT", "0001", "M"}));
  });
  StatusOut s;
  ASSERT_EQ(KaloIcReaderStatusEx(s.o[0], s.o[1], s.o[2], s.o[3], s.o[4], s.o[5], s.ext), 1);
  EXPECT_EQ(std::string(s.ext), std::string(83, ' '));
}

TEST_F(ReaderMaintenanceTest, SecondReaderByIndex) {
  sim_.reader(2).SetIdentity("SECOND", "0002", "M2", "S2");
  StatusOut s;
  // Index 2 uses only the second reader on port 12; the main reader sees nothing.
  ASSERT_EQ(KaloIcReaderStatusIdxEx(2, s.o[0], s.o[1], s.o[2], s.o[3], s.o[4], s.o[5], s.ext), 1);
  EXPECT_STREQ(s.o[3], "SECOND");
  EXPECT_EQ(CodesSeen("reader"), "");

  ASSERT_EQ(KaloIcReaderSetTimeIdx(2), 1);
  // The second reader's clock is set to 14 characters, while the main reader's clock stays empty.
  EXPECT_EQ(sim_.reader(2).clock().size(), 14u);
  EXPECT_EQ(sim_.reader(1).clock(), "");
  EXPECT_NE(LogText().find("KaloIcReaderSetTimeIdx [com_port : 12, baud_rate : 57600]"),
            std::string::npos);

  ASSERT_EQ(KaloIcReaderSettingDevice_2nd("01", "ABC"), 1);
  // The setting reaches the reader as code=value.
  EXPECT_EQ(sim_.reader(2).last_setting(), "01=ABC");
  ASSERT_EQ(KaloIcReaderSettingDevice("02", "X"), 1);
  EXPECT_EQ(sim_.reader(1).last_setting(), "02=X");
  sim_.reader(1).SetNextResult("01");
  // A refusing result on the setting gives -1.
  EXPECT_EQ(KaloIcReaderSettingDevice("02", "X"), -1);
  // Any other index resets both readers and then works on the main one.
  sim_.trace().Clear();
  // The main reader gets T1 and then P1, the command SetTime sends, as the no-reset test shows.
  ASSERT_EQ(KaloIcReaderSetTimeIdx(3), 1);
  EXPECT_EQ(CodesSeen("reader2"), "T1 ");
  EXPECT_EQ(CodesSeen("reader"), "T1 P1 ");
}

TEST_F(ReaderMaintenanceTest, IntegrityResults) {
  char out[600] = {};
  ASSERT_EQ(KaloIcReaderIntegrity(out), 1);
  EXPECT_STREQ(out, "INTEGRITY OK KSIM2026000001");

  sim_.reader(1).SetIntegrityOk(false);
  // A failed integrity check gives -152. Answering the T3 request with a T2 frame gives -153.
  EXPECT_EQ(KaloIcReaderIntegrityIdx(1, out), -152);

  sim_.reader(1).SetHandler("T3", [this](const sim::IcRequest&) {
    sim_.device("reader")->Answer(sim::IcReaderSim::Answer("T2", '0', '0', {"00"}));
  });
  EXPECT_EQ(KaloIcReaderIntegrity(out), -153);
}

// For "KSIMR100" and "12" the half is "    KSIMR100" and "0012". 8 + 2 falls 6 short of 16, so six
// '#' give "######IMR1000012". Lengths are counted after cutting: "ABCDEFGHIJKL" and "7" make 13,
// hence three '#'.
TEST_F(ReaderMaintenanceTest, AuthenticationInformation) {
  // Each half is "%12s%04s" of a name and a version, its front overwritten with '#' for as
  // many characters as the two fall short of 16; over-long texts are cut to 12 and 4.
  struct Case {
    const char* what;
    const char* reader_name;
    const char* reader_version;
    const char* pos_id;
    const char* pos_version;
    const char* expected;
  };
  const Case cases[] = {
      {"full versions", "KSIMR100", "1203", "KALORNDPOS1", "122C",
       "####KSIMR1001203#KALORNDPOS1122C"},
      {"short versions zero-filled, the name overwritten", "KSIMR100", "12", "POS", "1",
       "######IMR1000012############0001"},
      {"over-long texts cut", "AVERYLONGREADERNAME", "12345", "ABCDEFGHIJKLMN", "7",
       "AVERYLONGREA1234###DEFGHIJKL0007"},
      {"empty version", "KSIMREADER12", "", "", "", "####READER120000################"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim_.reader(1).SetIdentity(c.reader_name, c.reader_version, "MODULE01", "S");
    char info[40] = {};
    char extra[17] = {};
    ASSERT_EQ(KaloIcReaderGetAuthInfoIdx(1, c.pos_id, c.pos_version, info, extra), 32);
    EXPECT_STREQ(info, c.expected);
    // extra receives the module name given to SetIdentity.
    EXPECT_STREQ(extra, "MODULE01");
  }
}

TEST_F(ReaderMaintenanceTest, InitSendsTheMediaCharacterToBothReaders) {
  ASSERT_EQ(KaloIcReaderInitEx("f"), 1);
  ASSERT_EQ(KaloIcReaderInit(), 1);
  // Collects bytes 10 and 11 of every T1 frame the device received.
  auto t1_media = [&](const std::string& device) {
    std::string media;
    for (const sim::TraceEntry& e : sim_.trace().Entries()) {
      if (e.device == device && e.dir == '<' && e.bytes.substr(4, 2) == "T1") {
        media += e.bytes[10];
        media += e.bytes[11];
        media += ' ';
      }
    }
    return media;
  };
  // One pair comes from the Ex call with "f" and one from the plain Init; both readers receive
  // both.
  EXPECT_EQ(t1_media("reader"), "3F 30 ");
  EXPECT_EQ(t1_media("reader2"), "3F 30 ");
}

TEST_F(ReaderMaintenanceTest, NoResetWhenSwitchedOff) {
  WriteConfig("NO_USE_IC_INIT=1\n");
  StatusOut s;
  char out[600];
  ASSERT_EQ(KaloIcReaderStatus(s.o[0], s.o[1], s.o[2], s.o[3], s.o[4], s.o[5]), 1);
  ASSERT_EQ(KaloIcReaderSetTime(), 1);
  ASSERT_EQ(KaloIcReaderIntegrity(out), 1);
  // With NO_USE_IC_INIT=1 no T1 is sent: status, set time and integrity send T2, P1 and T3 alone.
  EXPECT_EQ(CodesSeen("reader"), "T2 P1 T3 ");
}

TEST_F(ReaderMaintenanceTest, RfFormsUseTheSignPadPort) {
  StatusOut s;
  // The RF forms talk to the sign pad on port 13.
  ASSERT_EQ(KaloRfReaderStatus(s.o[0], s.o[1], s.o[2], s.o[3], s.o[4], s.o[5]), 1);
  EXPECT_STREQ(s.o[3], "KSIM-RF200");
  // RF reset: the RF reader, then the second IC reader.
  EXPECT_EQ(CodesSeen("pad"), "T1 T2 ");
  EXPECT_EQ(CodesSeen("reader2"), "T1 ");
  EXPECT_EQ(CodesSeen("reader"), "");
  char out[600] = {};
  EXPECT_EQ(KaloRfReaderIntegrity(out), 1);
  EXPECT_EQ(KaloRfReaderSetTime(), 1);
  EXPECT_EQ(sim_.rf_reader().clock().size(), 14u);
  char info[40] = {}, extra[17] = {};
  EXPECT_EQ(KaloRfReaderGetAuthInfo("KALORNDPOS1", "122C", info, extra), 32);
  // "KSIM-RF200" and "0107" make 14 characters, so the front two are '#'.
  EXPECT_EQ(std::string(info).substr(0, 16), "##KSIM-RF2000107");
  EXPECT_EQ(KaloRfReaderInit(), 1);
  EXPECT_EQ(KaloRfReaderInitEx("2"), 1);

  // The issuer check on the RF reader: the sign-pad port, never the main reader.
  sim_.trace().Clear();
  const std::string data =
      "A01\x1C"
      "B\x1C"
      "C\x1C"
      "D";
  char issuer[1200] = {};
  // Four fields separated by 0x1C give 68 characters beginning "00"; the Ex form gives 1092.
  EXPECT_EQ(KaloRfReaderCardIssuer(data.c_str(), issuer), 68);
  EXPECT_EQ(std::string(issuer).substr(0, 2), "00");
  EXPECT_EQ(KaloRfReaderCardIssuerEx("01", data.c_str(), "F6", issuer), 1092);
  EXPECT_EQ(std::strlen(issuer), 1092u);
  EXPECT_EQ(KaloRfReaderCardIssuer("A\x1C"
                                   "B",
                                   issuer),
            KALO_ERR_ISSUER_DATA);
  // Only two U6 frames were sent, so the two-field data was refused before anything went out.
  EXPECT_EQ(CodesSeen("pad"), "U6 U6 ");
  EXPECT_EQ(CodesSeen("reader"), "");
  EXPECT_NE(LogText().find("KaloInnerRfReaderCardIssuer [com_port : 13"), std::string::npos);
}

TEST_F(ReaderMaintenanceTest, BusyReaderRefusesAtOnce) {
  // Each answer from the main reader is held back 1200 ms.
  sim_.device("reader")->SetDelay(1200);
  StatusOut s;
  std::thread slow(
      [&] { EXPECT_EQ(KaloIcReaderStatus(s.o[0], s.o[1], s.o[2], s.o[3], s.o[4], s.o[5]), 1); });
  // Wait until the slow call holds the reader (its status request is out).
  ASSERT_TRUE(sim_.trace().WaitFor(
      [](const sim::TraceEntry& e) { return e.dir == '<' && e.bytes.substr(4, 2) == "T1"; }, 3000));
  char out[600];
  auto start = std::chrono::steady_clock::now();
  // The RF call is refused with -161 while the IC status call runs, well before the 1200 ms delay
  // would end.
  EXPECT_EQ(KaloRfReaderIntegrity(out), -161);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  slow.join();
  EXPECT_EQ(CodesSeen("pad"), "");  // the refused call never touched its port
  EXPECT_NE(LogText().find("RF READER IS RUNNING [1]"), std::string::npos);
  // Released afterwards.
  sim_.device("reader")->SetDelay(0);
  EXPECT_EQ(KaloIcReaderStatus(s.o[0], s.o[1], s.o[2], s.o[3], s.o[4], s.o[5]), 1);
}

TEST_F(ReaderMaintenanceTest, UnreadableConfiguration) {
  // TYPE=NEITHER makes the file unreadable to the module, so each export gives -80 before any
  // frame is sent.
  WriteFile(home_.Config(), "[CONFIG]\nTYPE=NEITHER\nLOG=Y\nREADER_PORT=11\n");
  StatusOut s;
  char out[600];
  EXPECT_EQ(KaloIcReaderStatus(s.o[0], s.o[1], s.o[2], s.o[3], s.o[4], s.o[5]), -80);
  EXPECT_EQ(KaloIcReaderSetTime(), -80);
  EXPECT_EQ(KaloIcReaderIntegrity(out), -80);
  std::string log = LogText();
  EXPECT_NE(log.find("KaloIcReaderStatus Fail (Ini)"), std::string::npos);
  EXPECT_NE(log.find("Error Read IniFile"), std::string::npos);
  EXPECT_EQ(CodesSeen("reader"), "");
}

TEST_F(ReaderMaintenanceTest, MissingPort) {
  // Written without the simulator's ports: index 1 has port 0 and index 2 has none, and both give
  // -101.
  WriteFile(home_.Config(), "[CONFIG]\nTYPE=TEST\nLOG=Y\nREADER_PORT=0\n");
  StatusOut s;
  EXPECT_EQ(KaloIcReaderStatus(s.o[0], s.o[1], s.o[2], s.o[3], s.o[4], s.o[5]), -101);
  EXPECT_NE(LogText().find("KaloIcReaderStatus Fail [Port : 0]"), std::string::npos);
  EXPECT_EQ(KaloIcReaderStatusIdx(2, s.o[0], s.o[1], s.o[2], s.o[3], s.o[4], s.o[5]), -101);
}

TEST_F(ReaderMaintenanceTest, DeviceFaultsLeaveNothingHeld) {
  struct Case {
    const char* control;
    int code;
  } cases[] = {
      {"corrupt", -116},
      {"half", -115},
      {"silent on", -111},
      {"refuse 15", -1},  // a refusal frame is no status answer
  };
  // Without the reset, each status call is a single T2 exchange, so each fault hits that one
  // answer.
  WriteConfig("NO_USE_IC_INIT=1\n");
  for (const Case& c : cases) {
    ASSERT_EQ(sim_.Control(c.control), "ok\n");
    StatusOut s;
    EXPECT_EQ(KaloIcReaderStatus(s.o[0], s.o[1], s.o[2], s.o[3], s.o[4], s.o[5]), c.code)
        << c.control;
    // Must come before the next call, or after "silent on" the reader would still not answer.
    sim_.Control("silent off");
    // The port was closed and the flag cleared: the next call works.
    EXPECT_EQ(KaloIcReaderStatus(s.o[0], s.o[1], s.o[2], s.o[3], s.o[4], s.o[5]), 1) << c.control;
  }
  // An unplugged reader fails both calls. Integrity's failure is not -161, so the failed status
  // call did not leave the reader marked as running.
  sim_.Control("unplug");
  StatusOut s;
  EXPECT_LT(KaloIcReaderStatus(s.o[0], s.o[1], s.o[2], s.o[3], s.o[4], s.o[5]), 0);
  char out[600];
  EXPECT_LT(KaloIcReaderIntegrity(out), 0);
  EXPECT_NE(KaloIcReaderIntegrity(out), -161);
}

}  // namespace
