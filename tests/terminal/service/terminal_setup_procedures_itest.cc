// The opening and key-download procedures of the settings, run as the easy payment tab runs
// them: requests through the dispatcher, the real security module, the device simulator's
// readers on pseudo-terminals and the VAN host simulator on loopback TCP; the operator's
// messages read back from the operator interface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/text.h"
#include "sim/devices/device_sim.h"
#include "sim/van/van_host_sim.h"
#include "terminal/service/approval_access.h"
#include "terminal/service/dispatcher.h"
#include "terminal/service/module_access.h"
#include "terminal/service/opening_handlers.h"
#include "terminal/service/readers/port_swap.h"
#include "terminal/service/readers/saved_device_keys.h"
#include "terminal/service/setup_access.h"
#include "terminal/service/terminal_setup_procedures.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/fake_operator_ui.h"

namespace ordovan {
namespace {

// Ten characters; the "short terminal ID" case passes five to trip the length check.
constexpr char kTid[] = "1234567890";
// Ten digits; the opening case that passes "1" is refused before anything is sent.
constexpr char kBiz[] = "1018123456";

// Runs the device simulator and the VAN host simulator for each test, and registers the opening
// handlers and the procedures on one dispatcher. The procedures' own requests therefore take the
// same dispatch path as a POS request.
class TerminalSetupItest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.Start());
    // The VAN simulator must be listening before WriteConfig, which writes its port into the
    // configuration.
    ASSERT_TRUE(van_.Start({})) << van_.error();
    WriteConfig("", 12);
    opening_.Register(dispatcher_);
    procedures_.Register(dispatcher_);
    // The procedures send their requests through the dispatcher rather than calling the handlers
    // directly.
    procedures_.SetSubmit(TerminalSetupProcedures::Through(dispatcher_));
    procedures_.SetOwnUiFlag(&own_ui_);
    // A zero pause keeps the SAM registration from waiting in tests.
    procedures_.SetTimings({.sam_pause_ms = 0});
    procedures_.SetPortSwap(&swap_);
  }
  void TearDown() override { van_.Stop(); }

  // Rewrites the whole configuration each time, so a table case starts from its own extra lines
  // only. The simulator gets reader ports 11, reader2_com and 13; a reader2_com of 0 gives a setup
  // with no second reader.
  void WriteConfig(const std::string& extra, int reader2_com) {
    testing_support::WriteFile(
        home_.Config(),
        "[CONFIG]\nTYPE=TEST\nLOG=Y\nREADER_BAUDRATE=115200\nREADER_BAUDRATE2=57600\n"
        "SIGN_BAUDRATE=38400\nKALO_IP=127.0.0.1\nKALO_PORT=" +
            std::to_string(van_.port()) + "\n" + extra);
    ASSERT_TRUE(sim_.WriteConfig(home_.Config(), 11, reader2_com, 13, true));
  }
  // One "code+" or "code-" per host ledger entry, by approval, e.g. an approved then a declined
  // opening give "DN+ DN- ".
  std::string LedgerCodes() const {
    std::string codes;
    for (const sim::LedgerEntry& e : van_.Ledger()) codes += e.code + (e.approved ? "+ " : "- ");
    return codes;
  }
  std::vector<std::string> Messages() const { return ui_.messages(); }

  testing_support::TempHome home_;
  sim::DeviceSim sim_;
  sim::VanHostSim van_;
  CardelmModule module_;
  CardelmApproval approval_;
  CardelmSetup setup_;
  FakeOperatorUi ui_;
  std::atomic<int> own_ui_{0};
  // Members are built in declaration order. module_, approval_ and setup_ come before the
  // dispatcher and handlers that take them, clock_ before procedures_, and saved_ before swap_.
  Dispatcher dispatcher_{module_, nullptr};
  OpeningHandlers opening_{module_, approval_, nullptr, platform::DefaultClock()};
  // The procedures' clock: the serial of the SAM registration comes from it.
  platform::ManualClock clock_{platform::LocalToEpochMillis(2026, 3, 4, 10, 5, 9, 907)};
  TerminalSetupProcedures procedures_{module_, setup_, approval_, ui_, nullptr, clock_};
  // The program's RF port swap, as the reader requests hand it over.
  SavedDeviceKeys saved_{module_, home_.File("saved_device_keys"), nullptr};
  PortSwap swap_{module_, saved_, nullptr};
};

// Ledger entries 2 and 5 are the two K4 exchanges (DN, K2, K4, AQ, K2, K4, AQ). Each reader must
// end up holding the key check that its own K4 carried, and own_ui_ must stay 0 throughout.
TEST_F(TerminalSetupItest, OpeningThenBothReadersKeys) {
  ASSERT_EQ(procedures_.Opening(kTid, kBiz), 1);
  EXPECT_EQ(module_.GetFlag("VIRTUAL_TRAN_INFO", "TID", 64), kTid);
  EXPECT_EQ(procedures_.IcKeyDownloads(kTid), kSetupDone);
  EXPECT_EQ(own_ui_.load(), 0);
  // Each reader: K2, K4, then the log-on's notice.
  EXPECT_EQ(LedgerCodes(), "DN+ K2+ K4+ AQ+ K2+ K4+ AQ+ ");
  EXPECT_EQ(sim_.reader(1).key_generation(), 1);
  EXPECT_EQ(sim_.reader(2).key_generation(), 1);
  EXPECT_EQ(sim_.reader(1).held_key_check(), van_.Ledger()[2].key_check);
  EXPECT_EQ(sim_.reader(2).held_key_check(), van_.Ledger()[5].key_check);
  EXPECT_EQ(Messages(), (std::vector<std::string>{KO("개시거래 성공"),
                                                  KO("기본 IC리더기 상호인증(키다운로드) 성공"),
                                                  KO("추가 IC리더기 상호인증(키다운로드) 성공")}));
}

// Reader 1 answers its L3 with X6, so IcKeyDownloads returns refused after reader 1. The host
// exchanges for reader 1 are already in the ledger, and reader 2's key generation stays 0.
TEST_F(TerminalSetupItest, ReaderOneFailingStopsBeforeReaderTwo) {
  sim_.reader(1).SetHandler("L3", [this](const sim::IcRequest&) {
    sim_.device("reader")->Answer(sim::IcReaderSim::Answer("L3", '0', '0', {"X6"}));
  });
  EXPECT_EQ(procedures_.IcKeyDownloads(kTid), kSetupRefused);
  EXPECT_EQ(LedgerCodes(), "K2+ K4+ AQ+ ");  // the log-on and its notice still ran
  EXPECT_EQ(sim_.reader(2).key_generation(), 0);
  EXPECT_EQ(Messages(), std::vector<std::string>{KO("기본 IC리더기 상호인증(키다운로드) 실패")});
}

// Each case rewrites the configuration and resets the ledger, then compares the result and the
// last operator message. Reader 2's key generation still being 0 at the end shows that no case
// reached it.
TEST_F(TerminalSetupItest, SettingsThatStopAnActionBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    std::string extra;
    int reader2_com;
    std::function<int()> run;
    int result;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no second reader: reader 1 only", "", 0, [&] { return procedures_.IcKeyDownloads(kTid); },
       kSetupDone, KO("기본 IC리더기 상호인증(키다운로드) 성공")},
      {"second reader asked for but absent", "", 0,
       [&] { return procedures_.IcKeyDownload(2, kTid); }, kSetupReaderNotConfigured,
       KO("일반설정 내 (추가)IC리더기 정보를 수정해 주세요")},
      {"short terminal ID", "", 12, [&] { return procedures_.IcKeyDownload(1, "12345"); },
       kSetupNoTerminalId, KO("단말기번호 정보를 입력해 주세요")},
      {"opening without business number", "", 12, [&] { return procedures_.Opening(kTid, "1"); }, 0,
       KO("사업자번호 정보를 입력해 주세요")},
      {"RF not in use", "[VIRTUAL_POS]\nRF_READER_PORT=13\nRF_READER_BAUDRATE=38400\n", 12,
       [&] { return procedures_.RfKeyDownloadAndSam(kTid); }, kSetupReaderNotConfigured,
       KO("RF설정 내 장치설정 정보를 수정해 주세요\r\n(* RF기능이 있는 동글일 경우에만 해당 기능 "
          "사용가능)")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteConfig(c.extra, c.reader2_com);
    van_.ResetLedger();
    // SCOPED_TRACE tags any failure with the case name, since every case runs in this one loop.
    EXPECT_EQ(c.run(), c.result);
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages().back(), c.message);
  }
  EXPECT_EQ(sim_.reader(2).key_generation(), 0);
}

// SIGN_PORT is set to 9 before the RF procedure runs and must read 9 again after it; the ledger
// holds K2, K4 and DQ.
TEST_F(TerminalSetupItest, RfKeysThenTheSamRegistration) {
  WriteConfig("[VIRTUAL_POS]\nRF_CREDIT_USE=Y\nRF_READER_PORT=13\nRF_READER_BAUDRATE=38400\n", 12);
  module_.SetFlag("CONFIG", "SIGN_PORT", "9");  // the pad's own port, swapped out and back
  EXPECT_EQ(procedures_.RfKeyDownloadAndSam(kTid), kSetupDone);
  EXPECT_EQ(sim_.rf_reader().key_generation(), 1);
  EXPECT_EQ(LedgerCodes(), "K2+ K4+ DQ+ ");
  EXPECT_EQ(module_.GetFlag("CONFIG", "SIGN_PORT", 16), "9");
  EXPECT_EQ(Messages(), std::vector<std::string>{KO("상호인증(키다운로드) 및 후불SAM 등록 성공")});
  // The registration carries the clock serial (minute, second, milliseconds mod 100).
  const std::string log =
      testing_support::ReadDailyFiles(home_.path() + "/KaloLog/", "kalo_LOG.%Y%m%d");
  // "050907" is the clock's minute, second and milliseconds mod 100; "100509" would be hour,
  // minute and second, and must not appear.
  EXPECT_NE(log.find("docSeq : 050907"), std::string::npos);
  EXPECT_EQ(log.find("docSeq : 100509"), std::string::npos);

  // A POS request for the registration is answered in its frame.
  std::string response;
  ParsedRequest parsed;
  // An R5 request wrapped by OwnRequestFrame is dispatched like a POS request; its answer starts
  // with "RF", the terminal ID and "0000".
  ASSERT_EQ(dispatcher_.Dispatch(TerminalSetupProcedures::OwnRequestFrame("R5" + std::string(kTid)),
                                 &parsed, &response),
            80);
  EXPECT_EQ(response.substr(0, 16), "RF" + std::string(kTid) + "0000");
}

// Each message is wrapped in the procedures' own frame. Only cases with a positive result produce
// a frame whose first 16 characters (code, terminal ID, four-character result) are compared.
TEST_F(TerminalSetupItest, RequestsAnswerInTheirFrames) {
  struct Case {
    const char* name;
    std::string message;
    int result;
    std::string head;  // frame code, terminal ID, result
  };
  const std::vector<Case> cases = {
      {"I1 reader 2", "I1" + std::string(kTid) + "2", 80, "IB" + std::string(kTid) + "0000"},
      {"I1 reader 1 silent", "I1" + std::string(kTid) + "1", 80, "IB" + std::string(kTid) + "1043"},
      {"R1 with RF not in use", "R1" + std::string(kTid), kErrRfNotInUse, ""},
      {"I9", "I9" + std::string(kTid), kErrUnknownSubCode, ""},
  };
  // Reader 1 does not answer its status: no authentication information, no key download.
  sim_.reader(1).SetHandler("T2", [](const sim::IcRequest&) {});
  // Reader 1's T2 handler does nothing, so its I1 answers with result "1043" and no key. Reader
  // 2's I1 succeeds, which the key generations after the loop confirm.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string response;
    ParsedRequest parsed;
    EXPECT_EQ(dispatcher_.Dispatch(TerminalSetupProcedures::OwnRequestFrame(c.message), &parsed,
                                   &response),
              c.result);
    if (c.result > 0) {
      EXPECT_EQ(response.substr(0, 16), c.head);
    }
  }
  EXPECT_EQ(sim_.reader(2).key_generation(), 1);
  EXPECT_EQ(sim_.reader(1).key_generation(), 0);
}

// DirectOpening shows the merchant but stores no terminal ID. A declined opening returns 0, and a
// three-digit business number also returns 0 without reaching the host, which is why the ledger
// holds only two DN entries.
TEST_F(TerminalSetupItest, AdvancedDialogGoesStraightToTheModule) {
  // The opening: the merchant shown, nothing stored.
  EXPECT_EQ(procedures_.DirectOpening(kBiz, kTid), 1);
  EXPECT_EQ(module_.GetFlag("VIRTUAL_TRAN_INFO", "TID", 64), "");
  van_.DeclineAll(true);
  EXPECT_EQ(procedures_.DirectOpening(kBiz, kTid), 0);
  van_.ApproveAll();
  EXPECT_EQ(procedures_.DirectOpening("123", kTid), 0);

  // Reader 1 refuses its key; reader 2 is still tried, its lists being chosen.
  sim_.reader(1).SetHandler("L3", [this](const sim::IcRequest&) {
    sim_.device("reader")->Answer(sim::IcReaderSim::Answer("L3", '0', '0', {"X6"}));
  });
  // In the first call both readers are tried, and reader 1's refusal does not stop reader 2. In
  // the second call reader 2's second flag is false, so only reader 1 runs. DirectKeyDownload of
  // reader 2 with its first flag false returns 0 and sends nothing.
  procedures_.DirectKeyDownloads({true, true}, {true, true}, kTid);
  EXPECT_EQ(sim_.reader(2).key_generation(), 1);
  // Without a speed chosen, reader 2 is left alone.
  procedures_.DirectKeyDownloads({true, true}, {true, false}, kTid);
  EXPECT_EQ(sim_.reader(2).key_generation(), 1);
  EXPECT_EQ(procedures_.DirectKeyDownload(2, {false, true}, kTid), 0);

  EXPECT_EQ(Messages(),
            (std::vector<std::string>{
                KO("개시거래에 성공하였습니다.\r\n\r\n[가맹점명:칼로상회 / 대표자명:홍길동]"),
                KO("개시거래에 실패하였습니다.\r\n\r\n[미등록 단말기]"),
                KO("사업자번호 10자리를 정확히 입력해 주세요."),
                KO("1번 리더기 상호인증 오류.[-1]"),
                KO("2번 리더기 상호인증 성공"),
                KO("1번 리더기 상호인증 오류.[-1]"),
                KO("2번 리더기 포트번호를 정확히 선택해 주세요."),
            }));
  // Each reader's log-on led to its notice.
  EXPECT_EQ(LedgerCodes(), "DN+ DN- K2+ K4+ AQ+ K2+ K4+ AQ+ K2+ K4+ AQ+ ");
}

// AQ: "0117" counts the 117 bytes after it (121 in all). The three log-on fields after its leading
// "00" are copied with their widths of 20, 16 and 10 to 33, 53 and 69. DN: "0100" counts 100 of
// 104 bytes.
TEST(TerminalSetupMessages, AqKeepsItsLayout) {
  std::string logon = "00" + std::string("FIELD ONE") + std::string(11, ' ') + "FIELD2" +
                      std::string(10, ' ') + "F3        " + "rest";
  std::string aq = BuildAqMessage(logon);
  ASSERT_EQ(aq.size(), 121u);
  EXPECT_EQ(aq.substr(0, 7),
            "0117\x02"
            "AQ");
  EXPECT_EQ(aq.substr(7, 10), "AEU8324819");
  EXPECT_EQ(aq.substr(17, 16), "        00000001");
  EXPECT_EQ(aq.substr(33, 20), "FIELD ONE" + std::string(11, ' '));
  EXPECT_EQ(aq.substr(53, 16), "FIELD2" + std::string(10, ' '));
  EXPECT_EQ(aq.substr(69, 10), "F3        ");
  EXPECT_EQ(aq.substr(79, 40), std::string(40, ' '));
  EXPECT_EQ(aq.substr(119), "\x03\r");
  std::string dn = BuildDirectOpeningMessage(kTid, kBiz);
  ASSERT_EQ(dn.size(), 104u);
  EXPECT_EQ(dn.substr(0, 31),
            "0100\x02"
            "DN1234567890VI_KALO 000000");
  EXPECT_EQ(dn.substr(31, 41), std::string(41, ' '));
  EXPECT_EQ(dn.substr(72, 10), kBiz);
  EXPECT_EQ(dn.substr(82), std::string(20, ' ') + "\x03\r");
  // A short answer gives blank fields, never a read past it.
  EXPECT_EQ(BuildAqMessage("00").substr(33, 46), std::string(46, ' '));
}

}  // namespace
}  // namespace ordovan
