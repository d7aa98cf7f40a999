// The approval interface against the simulated host: terminal opening, the opening check,
// the automatic cancel of an approval whose closing EOT was lost, the card request completion
// and the manual cancel.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "module/approval/approval.h"
#include "module/core/cancel_request.h"
#include "module/core/codecs.h"
#include "module/core/message_security.h"
#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/core/opening_record.h"
#include "module/display/message_window.h"
#include "platform/ini/ini_file.h"
#include "sim/van/van_host_sim.h"
#include "tests/sim/van/van_messages.h"
#include "tests/support/temp_home.h"

namespace {

using van_test::kFs;
using van_test::kGs;

class ApprovalTest : public ::testing::Test {
 protected:
  // Short link timings keep the fault cases below from waiting long; the host is started before
  // the configuration is written because the file needs its port.
  void SetUp() override {
    cardelm::VanLinkTimings t;
    t.response_ms = 1500;
    t.closing_ms = 500;
    t.connect_grace_ms = 10;
    t.stall_attempts = 30;
    cardelm::ModuleContext context;
    context.van_link = t;
    context_.emplace(context);
    ASSERT_TRUE(host_.Start(sim::VanSimOptions{})) << host_.error();
    WriteConfig(true);
  }
  void TearDown() override {
    host_.Stop();
    context_.reset();
    // Whatever a test sent, no card number of the test messages reaches a log.
    std::string log = LogText();
    // Host log lines are added so the card check covers the simulator's side as well.
    for (const std::string& host_line : host_.LogLines()) log += host_line;
    for (const char* card : {"9410123412341234", "5555666677778888", "1111222233334444"}) {
      EXPECT_EQ(log.find(card), std::string::npos) << card;
    }
  }

  // With `explicit_host` the configured host is the simulator (and the opening check is not
  // made, as for any configured host); without it the built-in host is used.
  void WriteConfig(bool explicit_host) {
    // LOG=Y makes the module write the KaloLog files that LogText reads.
    std::string ini = "[CONFIG]\nTYPE=TEST\nLOG=Y\nDISP_STATUS=1\n";
    if (explicit_host) {
      ini += "KALO_IP=127.0.0.1\nKALO_PORT=" + std::to_string(host_.port()) + "\n";
      ini += "VAN_IP_TEST=127.0.0.1\nVAN_PORT_TEST=" + std::to_string(host_.port()) + "\n";
    }
    testing_support::WriteFile(home_.Config(), ini);
  }

  std::string LogText() {
    // Every file not starting with a dot is appended; a missing directory gives an empty text.
    std::string all, dir = home_.path() + "/KaloLog";
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') all += testing_support::ReadFile(dir + "/" + e->d_name);
      }
      closedir(d);
    }
    return all;
  }

  // The host records an entry once the exchange has ended on its side.
  std::vector<sim::LedgerEntry> LedgerOf(size_t n) {
    // Polls up to 100 times at 20 ms, about two seconds, and returns the ledger whatever its size,
    // leaving the size check to the caller.
    for (int i = 0; i < 100 && host_.Ledger().size() < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return host_.Ledger();
  }

  testing_support::TempHome home_;
  sim::VanHostSim host_;
  std::optional<cardelm::ScopedModuleContextOverride> context_;
};

TEST_F(ApprovalTest, ApprovalBeforeOpeningIsRefusedAndOpeningLetsItThrough) {
  WriteConfig(false);
  std::string response;
  cardelm::ApprovalCall call;
  // On the built-in host with no opening record the approval is refused and logged, and nothing
  // reaches the host.
  EXPECT_EQ(cardelm::RunApproval(van_test::CreditRequest(), call, &response),
            cardelm::kErrNotOpened);
  EXPECT_NE(LogText().find("KaloInnerPos Check Ini Error"), std::string::npos);
  EXPECT_EQ(host_.exchanges(), 0);

  WriteConfig(true);
  int n = cardelm::RunApproval(van_test::OpeningRequest(), call, &response);
  ASSERT_GT(n, 0);
  // Offsets 58, 62 and 72 of the opening answer hold the result code and two ten-digit numbers.
  EXPECT_EQ(response.substr(58, 4), "0000");
  EXPECT_EQ(response.substr(62, 10), "1234567890");
  EXPECT_EQ(response.substr(72, 10), "1018123456");

  // Back on the built-in host, the record of this terminal now lets the approval go.
  platform::WriteProfileString(home_.Config(), "CONFIG", "KALO_IP", "");
  platform::WriteProfileString(home_.Config(), "CONFIG", "KALO_PORT", "");
  // Settings are reloaded after the host keys are emptied so the check runs against the built-in
  // host.
  ASSERT_EQ(cardelm::LoadModuleSettings(), 1);
  EXPECT_EQ(cardelm::CheckOpeningRecord(van_test::CreditRequest()), 1);
  // With different request fields, as here, the stored record does not match and the request is
  // refused.
  EXPECT_EQ(cardelm::CheckOpeningRecord(van_test::CreditRequest("NA", "9410", 1, "9999999999")),
            cardelm::kErrNotOpened);
}

// KaloIcPos loads the settings once for the whole call; the opening check it owes on the
// built-in host still holds a card or cash receipt approval back before anything is sent.
TEST_F(ApprovalTest, IcPosChecksTheOpeningOnTheBuiltInHost) {
  for (const std::string& request : {van_test::CreditRequest(), van_test::CashRequest()}) {
    SCOPED_TRACE(request.substr(5, 2));
    WriteConfig(false);
    std::string response;
    const int before = host_.exchanges();
    EXPECT_EQ(cardelm::IcPos(request, "", "", "", "AUTH", &response), cardelm::kErrNotOpened);
    // An unchanged exchange count shows the refusal came before anything was sent.
    EXPECT_EQ(host_.exchanges(), before);
    WriteConfig(true);
    EXPECT_GT(cardelm::IcPos(request, "", "", "", "AUTH", &response), 0);
  }
}

TEST_F(ApprovalTest, DeclinedOpeningWritesNoRecord) {
  host_.DeclineTerminal("1234567890");
  std::string response;
  ASSERT_GT(cardelm::RunApproval(van_test::OpeningRequest(), {}, &response), 0);
  // Byte 31 of the answer marks the decline, and no INFO entry is written to the terminal's
  // opening section.
  EXPECT_EQ(response[31], 'X');
  EXPECT_EQ(platform::GetProfileString(home_.Config(), cardelm::OpeningSection("1234567890"),
                                       "INFO", "", 100),
            "");
}

TEST_F(ApprovalTest, RequestsRefusedBeforeAnythingIsSent) {
  std::string opening_without_biz = van_test::OpeningRequest("1234567890", "          ");
  std::string wl = van_test::CreditRequest("WL");
  std::string response;
  // The ten blanks in the opening's field show up in the log as an empty bizNum.
  EXPECT_EQ(cardelm::RunApproval(opening_without_biz, {}, &response), cardelm::kErrOpeningFields);
  EXPECT_EQ(cardelm::RunApproval(wl, {}, &response), cardelm::kErrRefusedCode);
  // A declared length of 1 gives kErrLayout, a length with a non-digit gives -13.
  EXPECT_EQ(cardelm::RunApproval("0001\x02", {}, &response), cardelm::kErrLayout);
  EXPECT_EQ(cardelm::RunApproval("00a1\x02NA", {}, &response), -13);
  EXPECT_EQ(host_.exchanges(), 0);
  std::string log = LogText();
  EXPECT_NE(log.find("Proc_Download_Msg Error devNum : [1234567890], seqNum : [123456], "
                     "bizNum : []"),
            std::string::npos);
  EXPECT_NE(log.find("[POS Recv    ]"), std::string::npos);
  EXPECT_NE(log.find("WL1234567890"), std::string::npos) << "the refused request is logged";
}

struct LostEotCase {
  const char* name;
  std::string request;
  sim::VanFault fault;
  bool decline;
  // expected is what RunApproval returns; cancel_sent says whether the host should record an
  // automatic cancel as a second ledger entry.
  int expected;
  bool cancel_sent;
};

class LostEotTest : public ApprovalTest, public ::testing::WithParamInterface<LostEotCase> {};

TEST_P(LostEotTest, ApprovalWithoutClosingEotIsCancelledAtOnce) {
  const LostEotCase& c = GetParam();
  if (c.decline) host_.DeclineAll(true);
  host_.InjectFault(c.fault, 1);
  std::string response;
  int r = cardelm::RunApproval(c.request, {}, &response);
  EXPECT_EQ(r, c.expected);
  auto ledger = LedgerOf(c.cancel_sent ? 2 : 1);
  ASSERT_EQ(ledger.size(), c.cancel_sent ? 2u : 1u);
  // No approval stays open either way: it was cancelled or never approved.
  EXPECT_TRUE(host_.OpenApprovals().empty()) << sim::VanHostSim::LedgerLine(ledger[0]);
  if (c.cancel_sent) {
    EXPECT_TRUE(ledger[1].cancel);
    EXPECT_EQ(ledger[1].cancels, ledger[0].approval_number);
    EXPECT_TRUE(response.empty()) << "a cancelled approval hands nothing back";
  } else {
    EXPECT_FALSE(response.empty()) << "the unconfirmed answer is handed back";
  }
}

// Each approving family that loses its closing EOT returns -40 and is cancelled; a declined sale
// and a cancel code return -52 and send no cancel.
INSTANTIATE_TEST_SUITE_P(
    Codes, LostEotTest,
    ::testing::Values(
        LostEotCase{"credit", van_test::CreditRequest(), sim::VanFault::kNoEot, false, -40, true},
        LostEotCase{"credit_bad_closing", van_test::CreditRequest(), sim::VanFault::kBadClosing,
                    false, -40, true},
        LostEotCase{"cash_receipt", van_test::CashRequest(), sim::VanFault::kNoEot, false, -40,
                    true},
        LostEotCase{"points", van_test::PointsRequest(), sim::VanFault::kNoEot, false, -40, true},
        LostEotCase{"cash_ic", van_test::CashIcRequest(), sim::VanFault::kNoEot, false, -40, true},
        LostEotCase{"declined", van_test::CreditRequest(), sim::VanFault::kNoEot, true, -52, false},
        LostEotCase{"cancel_code", van_test::CreditRequest("IC"), sim::VanFault::kNoEot, false, -52,
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApprovalTest, LostEotAndALostCancelHandTheApprovalUp) {
  // The approval loses its EOT and the automatic cancel gets no answer: the approval stands
  // at the host, so the terminal must get it (-52) to cancel it through its own store.
  host_.InjectFaultSequence({sim::VanFault::kNoEot, sim::VanFault::kNoAnswer});
  std::string response;
  EXPECT_EQ(cardelm::RunApproval(van_test::CreditRequest(), {}, &response),
            cardelm::kErrUnconfirmed);
  ASSERT_GT(response.size(), 86u);
  // Byte 35 'O' marks the approval, and its number at 78 to 85 is the one still open at the host.
  EXPECT_EQ(response[35], 'O');
  auto open = host_.OpenApprovals();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].approval_number, response.substr(78, 8));
  // A declined sale that loses its EOT has nothing to cancel: it is handed up as it is.
  host_.ResetLedger();
  host_.InjectFaultSequence({sim::VanFault::kNoEot});
  host_.DeclineAll(true);
  EXPECT_EQ(cardelm::RunApproval(van_test::CreditRequest(), {}, &response),
            cardelm::kErrUnconfirmed);
}

TEST_F(ApprovalTest, IcPosCompletesAChipApprovalAndRefusesShortChipData) {
  std::string chip_plain;
  // 24 fields F0 to F23, each ended by kFs, are Base64-encoded as the chip data.
  for (int i = 0; i < 24; ++i) chip_plain += "F" + std::to_string(i) + kFs;
  std::string chip = cardelm::Base64Encode(chip_plain);
  std::string sign = cardelm::Base64Encode(std::string("\x01\x02SIGN", 6));
  std::string request = van_test::CreditRequest("IA");
  std::string response;
  int n = cardelm::IcPos(request, sign, chip, "EXTRA", "AUTHINFO", &response);
  ASSERT_GT(n, 0);
  EXPECT_EQ(response.substr(5, 2), "IB");
  std::string sent = host_.LastRequest();
  size_t f = sent.find(kFs);
  // Past the first kFs come 146 fixed bytes, then the reordered chip fields.
  std::string after_fixed = sent.substr(f + 1 + 146);
  std::string expected_chip = std::string("F0") + kFs + "F1" + kFs + "F5" + kFs + "F2" + kFs +
                              "F6" + kFs + "F23" + kFs + "F3" + kFs + "F4" + kFs + "F7";
  // The expected order is F0, F1, F5, F2, F6, F23, F3, F4, F7, each with kFs, then F8 to F22 run
  // together without separators.
  for (int i = 8; i <= 22; ++i) expected_chip += "F" + std::to_string(i);
  EXPECT_EQ(after_fixed.substr(0, expected_chip.size()), expected_chip);
  std::string tail = after_fixed.substr(expected_chip.size());
  // The sign block is GS, "8300", 16 blanks, a two-byte length 0x0006, the six decoded sign bytes
  // and kFs.
  std::string sign_block = std::string(1, kGs) + "8300" + std::string(16, ' ') +
                           std::string("\x00\x06\x01\x02SIGN", 8) + kFs;
  EXPECT_EQ(tail.substr(0, sign_block.size()), sign_block);
  // The authentication text is padded to 48: AUTHINFO's 8 bytes plus 40 blanks, as AUTH's 4 plus
  // 44 further down; then "0000", ETX and CR.
  std::string end =
      std::string(1, kGs) + "EXTRA" + kGs + "AUTHINFO" + std::string(40, ' ') + "0000\x03\r";
  EXPECT_EQ(tail.substr(sign_block.size()), end);

  std::string short_chip;
  for (int i = 0; i < 23; ++i) short_chip += "F" + std::to_string(i) + kFs;
  int before = host_.exchanges();
  // 23 fields are too few, no chip data is missing data, and "%%%" or a bad sign fail Base64, each
  // refused with its own code.
  EXPECT_EQ(cardelm::IcPos(request, "", cardelm::Base64Encode(short_chip), "", "AUTH", &response),
            cardelm::kErrChipFields);
  EXPECT_EQ(cardelm::IcPos(request, "", "", "", "AUTH", &response), cardelm::kErrChipMissing);
  EXPECT_EQ(cardelm::IcPos(request, "", "%%%", "", "AUTH", &response), cardelm::kErrChipBase64);
  EXPECT_EQ(cardelm::IcPos(request, "not base64!", chip, "", "AUTH", &response),
            cardelm::kErrSignBase64);
  EXPECT_EQ(cardelm::IcPos(van_test::CreditRequest("NA"), "", "", "", "", &response),
            cardelm::kErrChipMissing);
  // A request with no kFs at all is refused with kErrNoFs; none of these refusals reached the
  // host.
  std::string no_fs = van_test::WithLength(std::string("\x02NA1234567890VI_KALO 123456SP02S") +
                                           std::string(60, '9') + "\x03\r");
  EXPECT_EQ(cardelm::IcPos(no_fs, "", "", "", "AUTH", &response), cardelm::kErrNoFs);
  EXPECT_EQ(host_.exchanges(), before);
}

TEST_F(ApprovalTest, IcPosSwipeApprovalWithoutSignOrExtraEndsWithAuthentication) {
  std::string response;
  ASSERT_GT(cardelm::IcPos(van_test::CreditRequest("NA"), "", "", "", "AUTH", &response), 0);
  std::string sent = host_.LastRequest();
  size_t f = sent.find(kFs);
  // With no sign or extra data the two GS separators stand side by side before the padded AUTH.
  std::string expected = std::string(1, kGs) + kGs + "AUTH" + std::string(44, ' ') + "0000\x03\r";
  EXPECT_EQ(sent.substr(f + 1 + 146), expected);
  // Codes outside the credit group pass unchanged.
  std::string cash = van_test::CashRequest();
  ASSERT_GT(cardelm::IcPos(cash, "c2lnbg==", "", "", "AUTH", &response), 0);
  // The cash request is forwarded byte for byte, its sign argument ignored.
  EXPECT_EQ(host_.LastRequest(), cash);
}

TEST_F(ApprovalTest, ReversalCancelsAnApprovalAndRefusesAnUnapprovedOne) {
  std::string request = van_test::CreditRequest();
  std::string approval;
  ASSERT_GT(cardelm::RunApproval(request, {}, &approval), 0);
  std::string declined = approval;
  // Byte 35 changed to 'X' makes the answer a decline, which Reversal refuses without contacting
  // the host.
  declined[35] = 'X';
  std::string response;
  int before = host_.exchanges();
  EXPECT_EQ(cardelm::Reversal(request, declined, "AUTH", &response), cardelm::kErrNotCancellable);
  EXPECT_EQ(host_.exchanges(), before);
  EXPECT_EQ(cardelm::Reversal(request, approval, "AUTH", &response), 1);
  // The reversal's answer code is ND and no approval stays open.
  EXPECT_EQ(response.substr(5, 2), "ND");
  EXPECT_TRUE(host_.OpenApprovals().empty());
  EXPECT_NE(LogText().find("KaloReversal Result : 1"), std::string::npos);
}

TEST_F(ApprovalTest, ForcedCancelOfAChipApprovalTheCardRefused) {
  std::string chip_plain;
  for (int i = 0; i < 24; ++i) chip_plain += "F" + std::to_string(i) + kFs;
  std::string request = van_test::CreditRequest("IA");
  std::string approval;
  ASSERT_GT(cardelm::IcPos(request, "", cardelm::Base64Encode(chip_plain), "", "AUTH", &approval),
            0);
  // The completed request the host last saw, not the caller's, is the base of the forced cancel,
  // which goes out as IY.
  std::string completed = host_.LastRequest();
  EXPECT_EQ(cardelm::IcForceCancelApproval(completed, "AUTH", approval), 1);
  EXPECT_EQ(host_.LastRequest().substr(5, 2), "IY");
  EXPECT_TRUE(host_.OpenApprovals().empty());
  // A secured request without any GS cannot be placed.
  std::string no_gs = van_test::WithLength(std::string("\x02IA1234567890VI_KALO 123456SP02S") +
                                           std::string(60, '9') + "\x03\r");
  EXPECT_EQ(cardelm::IcForceCancelApproval(no_gs, "AUTH", approval), cardelm::kErrForceNoGs);
}

TEST_F(ApprovalTest, FurtherFamiliesAndInquiry) {
  std::string response, code;
  // Mode Q is refused with 0303 and a two-byte request with 0301, both returning -1.
  EXPECT_EQ(cardelm::FnaisCrdVan("Q", "0004ABCD", 5, &response, &code), -1);
  EXPECT_EQ(code, "0303");
  EXPECT_EQ(cardelm::FnaisCrdVan("T", "AB", 5, &response, &code), -1);
  EXPECT_EQ(code, "0301");
  EXPECT_GT(cardelm::FnaisCrdVan("T", "0010FNAIS-TEST", 5, &response, &code), 0);
  EXPECT_EQ(code, "0000");
  EXPECT_GT(cardelm::CPos(van_test::CreditRequest(), &response), 0);
  // Type 2 is refused; type 0 returns a 55-byte record whose first two bytes give the approval's
  // state.
  EXPECT_EQ(cardelm::Inquiry(2, "1234567890", "", "", "", "", &response), cardelm::kErrInquiryType);
  std::string record;
  EXPECT_EQ(cardelm::Inquiry(0, "1234567890", "261212", "79999999", "1018123456", "0", &record),
            55);
  EXPECT_EQ(record.substr(0, 2), "X0");  // no such approval

  std::string approval;
  ASSERT_GT(cardelm::RunApproval(van_test::CreditRequest(), {}, &approval), 0);
  std::string number = approval.substr(78, 8);
  // The approval is looked up by the date at 36 to 41 and the number at 78 to 85 of its answer.
  EXPECT_EQ(
      cardelm::Inquiry(0, "1234567890", approval.substr(36, 6), number, "1018123456", "0", &record),
      55);
  EXPECT_EQ(record.substr(0, 5), "O0100");
  // The record carries the amount as 16 digits from offset 5, here 50000.
  EXPECT_EQ(record.substr(5, 16), "0000000000050000");
  ASSERT_EQ(cardelm::Reversal(van_test::CreditRequest(), approval, "AUTH", &response), 1);
  EXPECT_EQ(
      cardelm::Inquiry(0, "1234567890", approval.substr(36, 6), number, "1018123456", "0", &record),
      55);
  EXPECT_EQ(record.substr(0, 2), "M0");  // cancelled since
  // Only the sale sent through KaloCPos above stays open: an inquiry approves nothing.
  EXPECT_EQ(host_.OpenApprovals().size(), 1u);
}

TEST_F(ApprovalTest, MutualAuthenticationShowsItsProgress) {
  std::string k2 = van_test::CreditRequest("K2", "0000000000000000");
  std::string response;
  ASSERT_GT(cardelm::RunApproval(k2, {}, &response), 0);
  EXPECT_TRUE(cardelm::MessageWindow::Instance().shown());
  // MessageWindow is one shared instance, so it is closed here to leave it hidden for later tests.
  cardelm::MessageWindow::Instance().Close();
  // Its key material never reaches the log.
  EXPECT_EQ(LogText().find(response.substr(83, 64)), std::string::npos);
}

TEST(CancelRequest, CreditCancelCarriesTheApprovalInItsPlaces) {
  std::string r = van_test::CreditRequest();
  std::string s(200, ' ');
  s.replace(35, 1, "O");
  s.replace(36, 6, "261212");
  s.replace(78, 8, "70000042");
  std::string out;
  // The approval answer supplies 'O' at 35, the date at 36 and the number at 78, the only fields
  // set in 200 blanks.
  ASSERT_EQ(cardelm::BuildCancelRequest(r, s, cardelm::AuthBlock("AUTH"), &out), 1);
  EXPECT_EQ(out.substr(5, 2), "NC");
  EXPECT_EQ(out.substr(17, 8), "99999999");
  EXPECT_EQ(out.substr(31, 4), "SP02");
  size_t f = out.find(kFs);
  ASSERT_EQ(f, r.find(kFs));
  size_t g = f + 31;
  // From 31 past kFs, 18 bytes are copied from the request, then the approval number and date are
  // placed behind them.
  EXPECT_EQ(out.substr(g, 18), r.substr(g, 18));
  EXPECT_EQ(out.substr(g + 18, 8), "70000042");
  EXPECT_EQ(out.substr(g + 26, 6), "261212");
  // The tail is 55 bytes: GS, AUTH padded to 48, "0000", ETX and CR, that is 1 + 48 + 4 + 2.
  EXPECT_EQ(out.substr(out.size() - 55),
            std::string(1, kGs) + "AUTH" + std::string(44, ' ') + "0000\x03\r");
  // The four-digit prefix counts every byte after itself.
  EXPECT_EQ(std::stoi(out.substr(0, 4)), static_cast<int>(out.size()) - 4);
}

TEST(CancelRequest, CodesAndRefusals) {
  // Each sale code maps to its cancel code; NC, itself a cancel code, maps to nothing.
  EXPECT_EQ(cardelm::CancelCodeFor("YK"), "YM");
  EXPECT_EQ(cardelm::CancelCodeFor("YO"), "YQ");
  EXPECT_EQ(cardelm::CancelCodeFor("YS"), "YU");
  EXPECT_EQ(cardelm::CancelCodeFor("ia"), "IC");
  EXPECT_EQ(cardelm::CancelCodeFor("bq"), "bs");
  EXPECT_EQ(cardelm::CancelCodeFor("NC"), "");
  std::string out;
  // Too short a request, or one without kFs, cannot be cancelled.
  EXPECT_EQ(cardelm::BuildCancelRequest("short", "", "", &out), cardelm::kErrNotCancellable);
  std::string no_fs = van_test::WithLength(std::string("\x02NA1234567890VI_KALO 123456SP02S") +
                                           std::string(40, '9') + "\x03\r");
  EXPECT_EQ(cardelm::BuildCancelRequest(no_fs, "", "", &out), cardelm::kErrNotCancellable);
  // A cash IC cancel has its fixed 286-byte shape.
  ASSERT_EQ(cardelm::BuildCancelRequest(van_test::CashIcRequest(), std::string(190, '1'), "", &out),
            1);
  // 190 bytes of '1' serve as the approval answer; the cancel comes out 286 bytes long with code
  // I3.
  EXPECT_EQ(out.size(), 286u);
  EXPECT_EQ(out.substr(5, 2), "I3");
}

}  // namespace
