// Reader key download through the shared library: the readers of the device simulator on
// pseudo-terminals take part in the mutual authentication with the VAN host simulator on
// loopback TCP, and hold the key the host handed them.
#include <time.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "include/cardelm.h"
#include "platform/text.h"
#include "sim/devices/device_sim.h"
#include "sim/van/van_host_sim.h"
#include "tests/support/temp_home.h"

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

// Ten characters long. The "terminal ID of 9" case drops one character and is refused before the
// host is asked. Each successful run checks that the host's K2 entry carries this value.
constexpr char kTid[] = "1234567890";

// Each test gets its own temporary home, a device simulator whose readers sit on pseudo-terminals,
// and a VAN host simulator on loopback TCP; the configuration file ties them together.
class KeyDownloadItest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.Start());
    // Must start before WriteConfig, because WriteConfig writes this host's port into KALO_PORT.
    ASSERT_TRUE(van_.Start({})) << van_.error();
    WriteConfig("");
  }
  void TearDown() override { van_.Stop(); }

  // Replaces the whole file, so `extra` lands inside [CONFIG] after KALO_PORT. The simulator then
  // adds ports 11, 12 and 13 for the reader, the second reader and the sign pad, which the log
  // later shows as com_port.
  void WriteConfig(const std::string& extra) {
    WriteFile(home_.Config(),
              "[CONFIG]\nTYPE=TEST\nLOG=Y\nREADER_BAUDRATE=115200\nREADER_BAUDRATE2=57600\n"
              "SIGN_BAUDRATE=38400\nKALO_IP=127.0.0.1\nKALO_PORT=" +
                  std::to_string(van_.port()) + "\n" + extra);
    // An ASSERT here leaves only this helper, so SetUp carries on even when the simulator could
    // not write its ports.
    ASSERT_TRUE(sim_.WriteConfig(home_.Config(), 11, 12, 13, true));
  }
  std::string LogText() const {
    return testing_support::ReadDailyFiles(home_.path() + "/KaloLog/", "kalo_LOG.%Y%m%d");
  }
  // Reader commands `name` received, in order ("T1 L1 L2 L3 ").
  std::string CodesSeen(const std::string& name) const {
    std::string codes;
    for (const sim::TraceEntry& e : sim_.trace().Entries()) {
      // Direction '<' marks a frame the device received. Byte 3 equal to 0xEF marks a reader
      // command, whose code is bytes 4 and 5. The size check keeps substr(4, 2) inside the frame.
      if (e.device == name && e.dir == '<' && e.bytes.size() > 6 &&
          static_cast<uint8_t>(e.bytes[3]) == 0xEF) {
        codes += e.bytes.substr(4, 2) + " ";
      }
    }
    return codes;
  }
  // The frame of reader command `code` that `name` received last.
  std::string FrameSeen(const std::string& name, const std::string& code) const {
    // Unlike CodesSeen, this takes any frame whose bytes 4 and 5 match, each later frame replacing
    // the earlier one. It gives "" when none came, which the stop test polls for.
    std::string frame;
    for (const sim::TraceEntry& e : sim_.trace().Entries()) {
      if (e.device == name && e.dir == '<' && e.bytes.size() > 6 && e.bytes.substr(4, 2) == code) {
        frame = e.bytes;
      }
    }
    return frame;
  }
  std::string AuthInfo(int reader) {
    char info[49] = {};
    char extra[17] = {};
    // Reader 3 goes through the RF export, which has no index. Both forms fill 32 characters of
    // info, so the zeroed 49-byte buffer stays terminated.
    int rc = reader == 3 ? KaloRfReaderGetAuthInfo("KALORNDPOS1", "122C", info, extra)
                         : KaloIcReaderGetAuthInfoIdx(reader, "KALORNDPOS1", "122C", info, extra);
    EXPECT_EQ(rc, 32);
    return info;
  }
  std::string LedgerCodes() const {
    std::string codes;
    for (const sim::LedgerEntry& e : van_.Ledger()) {
      // One entry per host request in order. For example "K2+ K4- " means the host approved K2 and
      // declined K4.
      codes += e.code + (e.approved ? "+ " : "- ");
    }
    return codes;
  }

  testing_support::TempHome home_;
  // Mutable so the const helpers can read its trace.
  mutable sim::DeviceSim sim_;
  sim::VanHostSim van_;
};

TEST_F(KeyDownloadItest, EachReaderTakesTheKeyTheHostIssued) {
  struct Case {
    const char* name;
    int reader;  // 3: the RF reader on the sign-pad port
    std::string device;
    std::function<int(const std::string&)> download;
  };
  const std::vector<Case> cases = {
      {"reader 1", 1, "reader",
       [](const std::string& a) { return KaloIcReaderKeyDownload(kTid, a.c_str()); }},
      {"reader 2", 2, "reader2",
       [](const std::string& a) { return KaloIcReaderKeyDownloadIdx(2, kTid, a.c_str()); }},
      {"RF reader", 3, "pad",
       [](const std::string& a) { return KaloRfReaderKeyDownload(kTid, a.c_str()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fetched before the trace is cleared, so this call's commands do not show in CodesSeen and
    // the T1 seen afterwards belongs to the download.
    const std::string auth = AuthInfo(c.reader);
    sim_.trace().Clear();
    van_.ResetLedger();
    // ASSERT ends the whole test, so a failing reader also skips the readers after it.
    ASSERT_EQ(c.download(auth), 1);
    EXPECT_EQ(CodesSeen(c.device), "T1 L1 L2 L3 ");
    ASSERT_EQ(LedgerCodes(), "K2+ K4+ ");
    // Case 3 maps to the RF reader; cases 1 and 2 map to the IC readers by index.
    sim::IcReaderSim& reader = c.reader == 3 ? sim_.rf_reader() : sim_.reader(c.reader);
    EXPECT_EQ(reader.key_generation(), 1);
    EXPECT_FALSE(reader.held_key_check().empty());
    // With the ledger "K2+ K4+ ", entry 1 is the K4 request, whose key check the reader must now
    // hold, and entry 0 is the K2 request.
    EXPECT_EQ(reader.held_key_check(), van_.Ledger()[1].key_check);
    EXPECT_EQ(van_.Ledger()[0].terminal_id, kTid);
  }
  // The readers hold keys of their own.
  EXPECT_NE(sim_.reader(1).held_key_check(), sim_.reader(2).held_key_check());
  std::string log = LogText();
  // The AuthInfo is logged whole. For reader 1 it starts from "KSIM-IC100" and "1203", 14
  // characters, so its front two characters are '#'.
  EXPECT_NE(log.find("KaloIcReaderKeyDownload [com_port : 11, baud_rate : 115200, TrmlId : "
                     "1234567890, AuthInfo : ##KSIM-IC1001203#KALORNDPOS1122C]"),
            std::string::npos);
  // The RF and indexed forms log success under their own names.
  EXPECT_NE(log.find("KaloRfReaderDownload3 OK"), std::string::npos);
  EXPECT_NE(log.find("KaloIcReaderKeyDownloadIdx OK"), std::string::npos);
}

TEST_F(KeyDownloadItest, ProgressFollowsTheStepsAndKeyMaterialStaysOutOfTheLog) {
  // DISP_STATUS=1 turns the progress messages on, and with no screen adapter they reach the module
  // log.
  WriteConfig("DISP_STATUS=1\n");
  ASSERT_EQ(KaloIcReaderKeyDownload(kTid, AuthInfo(1).c_str()), 1);
  const std::string log = LogText();
  size_t at = 0;
  for (int step = 1; step <= 5; ++step) {
    // Converted to CP949 because that is the form in which the log holds this text.
    const std::string text =
        platform::Utf8ToCp949("상호인증 진행 중 [" + std::to_string(step) + "/5]");
    size_t found = log.find(text, at);
    ASSERT_NE(found, std::string::npos) << "step " << step;
    // `at` moves to each match, so step n+1 must come after step n, and the close must follow step
    // 5.
    at = found;
  }
  EXPECT_NE(log.find("message closed", at), std::string::npos);

  // What crossed the line in the clear, taken from the readers' side: host data A, B and C
  // (L2 request), the reader's block (L2 answer, also in the K4 request) and the key block D
  // (L3 request).
  const std::string l2 = FrameSeen("reader", "L2");
  const std::string l3 = FrameSeen("reader", "L3");
  // These guards keep every substr below inside its frame: 143 + 512 for the L2 request, 13 + 512
  // for L3, and 85 + 512 = 597 for K4.
  ASSERT_GT(l2.size(), 143u + 512u);
  ASSERT_GT(l3.size(), 13u + 512u);
  const std::string k4 = van_.LastRequest();
  ASSERT_GE(k4.size(), 597u);
  for (const std::string& secret : {l2.substr(13, 64), l2.substr(78, 64), l2.substr(143, 512),
                                    l3.substr(13, 512), k4.substr(85, 512)}) {
    // The first 32 characters of each block are enough to show the block was never written to the
    // log.
    EXPECT_EQ(log.find(secret.substr(0, 32)), std::string::npos);
  }
}

TEST_F(KeyDownloadItest, FailuresEndWithTheirCodeAndLeaveTheKeyAlone) {
  // Taken once from the fixture's reader. The fresh readers of each case accept it, as the cases
  // that reach K4 show.
  const std::string auth = AuthInfo(1);
  using Devices = sim::DeviceSim;
  // A reader command answered with these fields instead of the reader's own.
  auto reply = [](Devices& d, const std::string& code, std::vector<std::string> fields) {
    // The handler captures `d` by reference and the fields by copy. It answers with result
    // characters '0' and '0' and the given fields in place of the reader's own data.
    d.reader().SetHandler(code, [&d, code, fields](const sim::IcRequest&) {
      d.device("reader")->Answer(sim::IcReaderSim::Answer(code, '0', '0', fields));
    });
  };
  // A 512-character block of '0', the same length as the blocks the log test cuts out of the L2
  // and L3 frames.
  const std::string zeros(512, '0');
  struct Case {
    const char* name;
    std::function<void(Devices&)> arrange;
    std::string tid, auth;
    int code;
    std::string ledger;  // the host's entries afterwards
    // Only the last case uses the second reader.
    int reader = 1;
  };
  // The expected ledger shows how far each failure got. Input and port errors leave it empty,
  // failures around L2 stop after "K2+ ", and only the refused key follows an approved K4.
  const std::vector<Case> cases = {
      {"terminal ID of 9", [](Devices&) {}, "123456789", auth, KALO_ERR_KEYDL_K2_INPUT, ""},
      {"authInfo of 31", [](Devices&) {}, kTid, auth.substr(0, 31), KALO_ERR_KEYDL_K2_INPUT, ""},
      {"reader refuses L1", [](Devices& d) { d.reader().SetNextResult("01"); }, kTid, auth,
       KALO_ERR_READER_ANSWER, ""},
      {"L1 data of 3",
       [&](Devices& d) {
         reply(d, "L1", {"00", "001"});
       },
       kTid, auth, KALO_ERR_KEYDL_K2_INPUT, ""},
      {"host declines K2", [this](Devices&) { van_.DeclineTerminal(kTid); }, kTid, auth,
       KALO_ERR_KEYDL_K2_ANSWER, "K2- "},
      {"reader refuses the host", [&](Devices& d) { reply(d, "L2", {"X5"}); }, kTid, auth,
       KALO_ERR_READER_ANSWER, "K2+ "},
      {"L2 data of 1",
       [&](Devices& d) {
         reply(d, "L2", {"00", "2", zeros});
       },
       kTid, auth, KALO_ERR_KEYDL_K4_INPUT, "K2+ "},
      {"reader block without proof",
       [&](Devices& d) {
         reply(d, "L2", {"00", "02", zeros});
       },
       kTid, auth, KALO_ERR_KEYDL_K4_ANSWER, "K2+ K4- "},
      {"reader refuses the key", [&](Devices& d) { reply(d, "L3", {"X6"}); }, kTid, auth,
       KALO_ERR_READER_ANSWER, "K2+ K4+ "},
      {"authInfo of another reader", [](Devices&) {}, kTid, "#######OTHER0001#KALORNDPOS1122C",
       KALO_ERR_READER_ANSWER, "K2+ "},
      {"reader port does not open",
       [](Devices&) { KaloSetFlag("SERIAL", "COM11", "/nonexistent/tty-reader"); }, kTid, auth,
       KALO_ERR_PORT_OPEN, ""},
      {"second reader not configured", [](Devices&) { KaloSetFlag("CONFIG", "READER_PORT2", ""); },
       kTid, auth, KALO_ERR_PORT_NOT_SET, "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New readers for each case, so handlers and results set by an earlier case do not carry over.
    // WriteConfig points the ports at this instance again, which also undoes the previous case's
    // KaloSetFlag changes.
    Devices devices;  // fresh readers with their own commands for every case
    ASSERT_TRUE(devices.Start());
    ASSERT_TRUE(devices.WriteConfig(home_.Config(), 11, 12, 13, true));
    van_.ResetLedger();
    // Undoes DeclineTerminal from an earlier case.
    van_.ApproveAll();
    // Runs after the configuration is written, so its KaloSetFlag changes hold for this case only.
    c.arrange(devices);
    EXPECT_EQ(KaloIcReaderKeyDownloadIdx(c.reader, c.tid.c_str(), c.auth.c_str()), c.code);
    EXPECT_EQ(LedgerCodes(), c.ledger);
    // After every failure the reader still has key generation 0 and holds no key check.
    EXPECT_EQ(devices.reader(c.reader).key_generation(), 0);
    EXPECT_TRUE(devices.reader(c.reader).held_key_check().empty());
  }
  // At least one failure of the second reader is logged under the indexed form's own name.
  EXPECT_NE(LogText().find("KaloIcReaderDownload2 Fail"), std::string::npos);
}

TEST_F(KeyDownloadItest, ReaderThatStopsHalfwayIsLetGoByTheStopCommand) {
  const std::string auth = AuthInfo(1);
  // The empty handler swallows L2, so the download is left waiting on the reader.
  sim_.reader().SetHandler("L2", [](const sim::IcRequest&) {});  // never answers
  std::thread stopper([this] {
    // Once the reader has the host's challenge, the operator stops the process.
    for (int i = 0; i < 500 && FrameSeen("reader", "L2").empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    KaloStopProcess(1);
  });
  const int rc = KaloIcReaderKeyDownload(kTid, auth.c_str());
  stopper.join();
  EXPECT_LT(rc, 0);
  // The call ends through the stop, not through the busy refusal.
  EXPECT_NE(rc, KALO_ERR_READER_BUSY);
  EXPECT_EQ(LedgerCodes(), "K2+ ");  // the host never saw a K4
  EXPECT_EQ(sim_.reader().key_generation(), 0);
  // Nothing is left held: the reader answers the next call at once.
  EXPECT_EQ(AuthInfo(1), auth);
  // The second reader still completes a download after the stop.
  EXPECT_EQ(KaloIcReaderKeyDownloadIdx(2, kTid, AuthInfo(2).c_str()), 1);
}

}  // namespace
