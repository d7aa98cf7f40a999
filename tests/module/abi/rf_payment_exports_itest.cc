// Prepaid card payments, refunds and uploads through the shared library, against the
// simulated sign-pad device and its contactless reader on a pseudo-terminal and the VAN host
// simulator on loopback TCP. The card's balance in the device simulator and the host's
// ledger are the oracle: a refund reaches the card once or not at all, and the host hears
// which.
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "include/cardelm.h"
#include "sim/devices/device_sim.h"
#include "sim/van/van_host_sim.h"
#include "tests/support/temp_home.h"

namespace {

constexpr const char* kTid = "1234567890";

class RfPaymentExportsItest : public ::testing::Test {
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
    // No card number reaches the module log or the simulator's trace in the clear.
    const std::string logs = AllLogs() + sim_.trace().Dump();
    for (const sim::RfTestCard& c : sim::RfTestCards()) {
      if (!c.number.empty()) {
        EXPECT_EQ(logs.find(c.number), std::string::npos) << c.id;
      }
    }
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
  std::string Codes() const {
    std::string codes;
    for (const sim::LedgerEntry& e : van_.Ledger()) codes += e.code + " ";
    return codes;
  }
  const sim::LedgerEntry* Entry(const std::string& code) const {
    static thread_local std::vector<sim::LedgerEntry> entries;
    entries = van_.Ledger();
    for (const sim::LedgerEntry& e : entries) {
      if (e.code == code) return &e;
    }
    return nullptr;
  }
  std::string LastCommand(const char* hex) {
    std::string found;
    for (const std::string& c : sim_.rf_cards().commands()) {
      if (c.compare(0, 3, std::string(hex) + ":") == 0) found = c.substr(3);
    }
    return found;
  }
  long Balance(const char* card) { return sim_.rf_cards().balance(card); }
  int Refund(const char* sam, const char* money, std::string* out) {
    char buf[700];
    std::memset(buf, '#', sizeof buf);
    int rc = KaloRfPrepaidCardCancel(kTid, "VI_KALO", "1", sam, "", "", "", "00077", money,
                                     "20261201120000", "12", buf);
    const size_t n = std::string(buf, sizeof buf).find('#');
    out->assign(buf, n == std::string::npos ? sizeof buf : n);
    return rc;
  }
  std::string Outbox() const { return home_.path() + "/rf_outbox"; }
  // The sign pad is free again: a quick query goes through.
  void ExpectPadFree() {
    char out[64];
    EXPECT_NE(KaloRfCommonCardInfo("T", out), KALO_ERR_SIGNPAD_BUSY);
  }

  testing_support::TempHome home_;
  sim::DeviceSim sim_;
  sim::VanHostSim van_;
};

TEST_F(RfPaymentExportsItest, PaymentFamilyMovesTheBalanceOnce) {
  sim_.rf_cards().Tap("tmoney");
  char out[256];
  ASSERT_EQ(KaloRfPrepaidCardApprove(kTid, "T", "1000", "PAY", "", "", out), 53);
  EXPECT_EQ(out[0], 'T');
  EXPECT_EQ(std::string(out + 17, 10), "0000050000");
  EXPECT_EQ(std::string(out + 37, 10), "0000049000");
  EXPECT_EQ(Balance("tmoney"), 49000);
  const std::string sent = LastCommand("22");
  EXPECT_EQ(sent.substr(0, 2), "10");  // RF_TIMEOUT 5 in half seconds
  EXPECT_EQ(sent.substr(16, 8), "00001000");
  EXPECT_EQ(sent.substr(24, 11), "T1234567890");

  // The retry of a payment the card already made is not taken twice.
  ASSERT_EQ(KaloRfPrepaidCardApproveRe(kTid, "T", "1000", "", "", "", out), 53);
  EXPECT_EQ(Balance("tmoney"), 49000);
  // The immediate cancel gives it back, once.
  ASSERT_EQ(KaloRfPrepaidCardProcCancel(kTid, "T", "", "", "", "1000", "20261212", "1", out), 53);
  EXPECT_EQ(LastCommand("24").substr(16, 8), "00001000");
  EXPECT_EQ(Balance("tmoney"), 50000);
  EXPECT_EQ(KaloRfPrepaidCardProcCancel(kTid, "T", "", "", "", "1000", "20261212", "1", out),
            KALO_ERR_RF_STATUS_BASE - 0x52);
  EXPECT_EQ(Balance("tmoney"), 50000);
  // The cash refund sends no amount whatever the earlier one was.
  ASSERT_EQ(KaloRfPrepaidCardVoidCash(kTid, "T", "", "", "", "5000", "20261212093000", "1", out),
            53);
  EXPECT_EQ(LastCommand("22").substr(16, 8), "00000000");
  EXPECT_EQ(Balance("tmoney"), 50000);

  // The extended forms add beforeAmount and cardId only for a card identity over 15.
  ASSERT_EQ(
      KaloRfPrepaidCardApprove_Ex(kTid, "T", "100", "", "", "", "50000", "999988887777666", out),
      53);
  EXPECT_EQ(LastCommand("22").find("999988887777666"), std::string::npos);
  ASSERT_EQ(
      KaloRfPrepaidCardApproveRe_Ex(kTid, "T", "200", "", "", "", "49900", "9999888877776666", out),
      53);
  EXPECT_NE(LastCommand("23").find("\x1C"
                                   "49900     9999888877776666"),
            std::string::npos);
  ASSERT_EQ(
      KaloRfPrepaidCardProcCancel_Ex(kTid, "T", "", "", "", "200", "20261212", "2", "", "", out),
      53);
  ASSERT_EQ(KaloRfPrepaidCardVoidCash_Ex(kTid, "T", "", "", "", "100", "20261212093000", "3", "",
                                         "", out),
            53);
  EXPECT_EQ(Balance("tmoney"), 49900);

  // A Cashbee card pays the same way.
  sim_.rf_cards().Tap("cashbee");
  ASSERT_EQ(KaloRfPrepaidCardApprove(kTid, "E", "500", "", "", "", out), 53);
  EXPECT_EQ(out[0], 'E');
  EXPECT_EQ(Balance("cashbee"), 29500);
}

TEST_F(RfPaymentExportsItest, PaymentRefusalsAndBadInput) {
  sim_.rf_cards().Tap("tmoney");
  char out[256];
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* amount;
    int rc;
  } cases[] = {
      {"status byte", [&] { sim_.rf_cards().SetNextStatus(0x33); }, "1000",
       KALO_ERR_RF_STATUS_BASE - 0x33},
      {"balance short", [] {}, "50001", KALO_ERR_RF_STATUS_BASE - 0x51},
      {"amount not digits", [] {}, "12a", KALO_ERR_RF_NOT_STARTED},
      {"amount over 8 digits", [] {}, "123456789", KALO_ERR_RF_NOT_STARTED},
      {"answer without data", [&] { sim_.rf_cards().CutNext(0); }, "1000", KALO_ERR_RF_CARD_KIND},
      {"reader gives up", [&] { sim_.rf_cards().RefuseNext(0xBC); }, "1000", KALO_ERR_RF_GIVE_UP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    EXPECT_EQ(KaloRfPrepaidCardApprove(kTid, "T", c.amount, "", "", "", out), c.rc);
    ExpectPadFree();
  }
  // A card lost mid-answer after it paid: the balance moved, and the retry does not take it
  // a second time.
  EXPECT_EQ(Balance("tmoney"), 49000);
  ASSERT_EQ(KaloRfPrepaidCardApproveRe(kTid, "T", "1000", "", "", "", out), 53);
  EXPECT_EQ(Balance("tmoney"), 49000);
}

TEST_F(RfPaymentExportsItest, StopEndsAPaymentWaitAndFreesThePad) {
  char out[256];
  auto call = std::async(std::launch::async, [&] {
    return KaloRfPrepaidCardApprove(kTid, "T", "1000", "", "", "", out);
  });
  ASSERT_TRUE(sim_.trace().WaitFor(
      [](const sim::TraceEntry& e) {
        return e.device == "pad" && e.dir == '<' && e.bytes.size() > 3 &&
               static_cast<uint8_t>(e.bytes[3]) == 0x22;
      },
      5000));
  char other[256];
  EXPECT_EQ(KaloRfPrepaidCardApprove(kTid, "T", "1000", "", "", "", other), KALO_ERR_SIGNPAD_BUSY);
  KaloStopProcess(2);
  ASSERT_EQ(call.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(call.get(), KALO_ERR_RF_PAY_NO_CARD);
  EXPECT_EQ(Balance("tmoney"), 50000);
  // The stop reached the module, not the reader (its handshake command may not have left a
  // cancelled port): the reader forgets the command by itself. The pad is free for the next
  // call, which runs its handshake and is refused for its amount.
  sim_.rf_cards().CancelWait();
  EXPECT_EQ(KaloRfPrepaidCardApprove(kTid, "T", "12a", "", "", "", out), KALO_ERR_RF_NOT_STARTED);
  EXPECT_EQ(Balance("tmoney"), 50000);
}

TEST_F(RfPaymentExportsItest, RefundOntoTheCard) {
  sim_.rf_cards().Tap("tmoney");
  std::string out;
  ASSERT_EQ(Refund("T", "1000", &out), 91);
  ASSERT_EQ(out.size(), 91u);
  EXPECT_EQ(out[0], 'O');
  EXPECT_EQ(out.substr(45, 16), "1010010012345678");
  EXPECT_EQ(out.substr(61, 30), "000005000000000510000000001000");
  EXPECT_EQ(Balance("tmoney"), 51000);
  EXPECT_EQ(Codes(), "CC CE ");
  ASSERT_NE(Entry("CE"), nullptr);
  EXPECT_EQ(Entry("CE")->host_field, "9000");
  EXPECT_EQ(Entry("CC")->amount, 1000);
  EXPECT_EQ(sim_.rf_cards().refunds_applied(), 1);

  sim_.rf_cards().Tap("cashbee");
  char record[700];
  ASSERT_EQ(KaloRfPrepaidCardCancel_Ex(kTid, "VI_KALO", "2", "E", "", "", "", "00078", "2500",
                                       "20261201120000", "13", "30000", "9999888877776666", record),
            91);
  EXPECT_EQ(std::string(record + 81, 10), "0000002500");
  EXPECT_EQ(Balance("cashbee"), 32500);
  EXPECT_EQ(Codes(), "CC CE EC EE ");
  EXPECT_EQ(Entry("EE")->host_field, "0000");
  EXPECT_NE(LastCommand("25").find("30000     9999888877776666"), std::string::npos);
}

// The recovery table: each way the refund can go wrong, with the card's balance and the
// host's ledger afterwards.
TEST_F(RfPaymentExportsItest, RefundRecovery) {
  struct Case {
    const char* name;
    const char* card;
    std::function<void()> arrange;
    int rc;
    long credited;       // what the card gained
    const char* codes;   // the host's ledger
    const char* status;  // the refund status the host was told ("" none)
    std::function<void(const std::string&)> check;
  };
  const std::string failed = "X" + std::string(90, ' ');
  auto& cards = sim_.rf_cards();
  const Case cases[] = {
      {"host silent", "tmoney", [&] { van_.InjectFault(sim::VanFault::kNoAnswer); },
       KALO_ERR_RF_REFUND_NO_ANSWER, 0, "CC ", "",
       [&](const std::string& out) { EXPECT_EQ(out, failed); }},
      {"host declines", "tmoney", [&] { van_.DeclineAll(true); }, KALO_ERR_RF_REFUND_DECLINED, 0,
       "CC ", "",
       [](const std::string& out) {
         ASSERT_EQ(out.size(), 91u);
         EXPECT_EQ(out[0], 'X');
         EXPECT_EQ(out.substr(45), std::string(46, '\0'));
       }},
      {"card removed, refund on the card", "tmoney",
       [&] { cards.SetEndFault(sim::RfCardSim::kEndFailApplied); }, 91, 1000, "CC CE ", "9000",
       [](const std::string& out) {
         EXPECT_EQ(out[0], 'O');
         EXPECT_EQ(out.substr(45, 16), "1010010012345678");
         EXPECT_EQ(out.substr(61, 30), "000005000000000510000000001000");
       }},
      {"card removed, refund not on the card", "tmoney",
       [&] { cards.SetEndFault(sim::RfCardSim::kEndFailNotApplied); }, KALO_ERR_RF_REFUND_NOT_DONE,
       0, "CC CE ", "00ef", [&](const std::string& out) { EXPECT_EQ(out, failed); }},
      {"completion lost", "tmoney",
       [&] {
         van_.InjectFaultSequence({sim::VanFault::kNone, sim::VanFault::kNoAnswer});
       },
       KALO_ERR_RF_REFUND_UNREPORTED, 1000, "CC CE ", "9000",
       [](const std::string& out) {
         ASSERT_EQ(out.size(), 301u);
         EXPECT_EQ(out.substr(0, 7),
                   "X0218\x02"
                   "C");
       }},
      {"confirmation lost", "tmoney",
       [&] {
         cards.SetEndFault(sim::RfCardSim::kEndFailNotApplied);
         van_.InjectFaultSequence({sim::VanFault::kNone, sim::VanFault::kNoAnswer});
       },
       KALO_ERR_RF_REFUND_CONFIRM_LOST, 0, "CC CE ", "00ef",
       [](const std::string& out) {
         ASSERT_EQ(out.size(), 301u);
         EXPECT_EQ(out.substr(6, 2), "CE");
       }},
      {"card unreadable after the end step", "tmoney",
       [&] {
         cards.SetEndFault(sim::RfCardSim::kEndFailApplied);
         cards.BlindQueries(2);
       },
       KALO_ERR_RF_REFUND_CARD_UNKNOWN, 1000, "CC ", "",
       [](const std::string& out) {
         ASSERT_EQ(out.size(), 601u);
         EXPECT_EQ(out.substr(0, 8),
                   "X0128\x02"
                   "CC");
         EXPECT_EQ(out.substr(306, 2), "CD");
       }},
      {"host answers another code", "tmoney", [&] { van_.SetRefundAnswer("CX", -1); },
       KALO_ERR_RF_REFUND_NOT_DONE, 0, "CC CE ", "0022",
       [&](const std::string& out) { EXPECT_EQ(out, failed); }},
      {"host answer shorter than its card data", "tmoney", [&] { van_.SetRefundAnswer("", 120); },
       KALO_ERR_RF_REFUND_NO_CONFIRM, 0, "CC ", "",
       [&](const std::string& out) { EXPECT_EQ(out, failed); }},
      {"Cashbee card removed, refund on the card", "cashbee",
       [&] { cards.SetEndFault(sim::RfCardSim::kEndFailApplied); }, 91, 1000, "EC EE ", "9000",
       [](const std::string& out) {
         EXPECT_EQ(out[0], 'O');
         EXPECT_EQ(out.substr(45, 16), "1040300098765432");
         EXPECT_EQ(out.substr(61, 30), "000003000000000310000000001000");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts with nothing owed from the one before (the outbox has its own test):
    // the same transaction refunded again would be refused while a message is owed.
    std::remove(Outbox().c_str());
    van_.ResetLedger();
    van_.ClearFaults();
    van_.ApproveAll();
    van_.DeclineAll(false);
    van_.SetRefundAnswer("", -1);
    cards.SetEndFault(sim::RfCardSim::kEndNormal);
    cards.BlindQueries(0);
    cards.Tap(c.card);
    const long before = Balance(c.card);
    c.arrange();
    std::string out;
    EXPECT_EQ(Refund(c.card[0] == 'c' ? "E" : "T", "1000", &out), c.rc);
    c.check(out);
    EXPECT_EQ(Balance(c.card) - before, c.credited);
    EXPECT_EQ(Codes(), c.codes);
    const char* status_code = c.card[0] == 'c' ? "EE" : "CE";
    if (*c.status != '\0') {
      ASSERT_NE(Entry(status_code), nullptr);
      EXPECT_EQ(Entry(status_code)->host_field, c.status);
    }
    // Exactly one refund request per refund: a double refund would show here.
    int requests = 0;
    for (const sim::LedgerEntry& e : van_.Ledger()) requests += e.code == "CC" || e.code == "EC";
    EXPECT_EQ(requests, 1);
    ExpectPadFree();
  }
}

// A refund on the card whose completion did not get through: the message waits in the outbox
// (card number protected), a second refund of the same transaction is refused without
// touching the card while it waits, and the next prepaid operation delivers it first.
TEST_F(RfPaymentExportsItest, UndeliveredCompletionIsKeptAndBlocksASecondRefund) {
  auto& cards = sim_.rf_cards();
  cards.Tap("tmoney");
  const long before = Balance("tmoney");
  van_.InjectFaultSequence({sim::VanFault::kNone, sim::VanFault::kNoAnswer});
  std::string out;
  ASSERT_EQ(Refund("T", "1000", &out), KALO_ERR_RF_REFUND_UNREPORTED);
  EXPECT_EQ(Balance("tmoney") - before, 1000);
  const std::string kept = testing_support::ReadFile(Outbox());
  ASSERT_NE(kept.find("[RF_OUTBOX]"), std::string::npos) << "nothing kept";
  for (const sim::RfTestCard& c : sim::RfTestCards()) {
    if (!c.number.empty()) {
      EXPECT_EQ(kept.find(c.number), std::string::npos) << c.id;
    }
  }
  EXPECT_EQ(Codes(), "CC CE ");

  // The host is still away: the delivery fails, the second refund is refused.
  van_.InjectFault(sim::VanFault::kNoAnswer);
  const size_t commands = cards.commands().size();
  EXPECT_EQ(Refund("T", "1000", &out), KALO_ERR_RF_REFUND_PENDING);
  EXPECT_EQ(cards.commands().size(), commands) << "the card was touched";
  EXPECT_EQ(Balance("tmoney") - before, 1000);
  EXPECT_EQ(Codes(), "CC CE CE ");

  // Back: the next prepaid operation delivers it before its own work.
  van_.ClearFaults();
  char pay[256];
  ASSERT_EQ(KaloRfPrepaidCardApprove(kTid, "T", "500", "PAY", "", "", pay), 53);
  EXPECT_EQ(Codes(), "CC CE CE CE ");
  EXPECT_EQ(testing_support::ReadFile(Outbox()).find("E1="), std::string::npos);
  // Nothing owed any more: a refund of another transaction is served.
  char record[700];
  EXPECT_EQ(KaloRfPrepaidCardCancel(kTid, "VI_KALO", "1", "T", "", "", "", "00078", "700",
                                    "20261201130000", "13", record),
            91);
  ExpectPadFree();
}

// A stop while the card's end step waits ends that wait, but not the recovery: the card is
// read and the host told that the refund did not reach it.
TEST_F(RfPaymentExportsItest, StopDuringTheEndStepStillTellsTheHost) {
  sim_.rf_cards().Tap("tmoney");
  sim_.rf_cards().SetEndFault(sim::RfCardSim::kEndSilent);
  std::string out;
  auto call = std::async(std::launch::async, [&] { return Refund("T", "1000", &out); });
  ASSERT_TRUE(sim_.trace().WaitFor(
      [](const sim::TraceEntry& e) {
        return e.device == "pad" && e.dir == '<' && e.bytes.size() > 3 &&
               static_cast<uint8_t>(e.bytes[3]) == 0x26;
      },
      5000));
  KaloStopProcess(2);
  ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(call.get(), KALO_ERR_RF_REFUND_NOT_DONE);
  EXPECT_EQ(Balance("tmoney"), 50000);
  EXPECT_EQ(Codes(), "CC CE ");
  ASSERT_NE(Entry("CE"), nullptr);
  EXPECT_EQ(Entry("CE")->host_field, "00ac");  // the cancel (-84) as the end code
  ExpectPadFree();
}

TEST_F(RfPaymentExportsItest, RefundBadInputNeverTouchesTheCard) {
  sim_.rf_cards().Tap("tmoney");
  std::string out;
  for (const char* money : {"0", "", "12x", "123456789"}) {
    SCOPED_TRACE(money);
    EXPECT_EQ(Refund("T", money, &out), KALO_ERR_RF_NOT_STARTED);
    EXPECT_EQ(out, "X" + std::string(90, ' '));
  }
  // A status byte on the start answer: -(2000 + status), nothing sent to the host.
  sim_.rf_cards().SetNextStatus(0x33);
  EXPECT_EQ(Refund("T", "1000", &out), KALO_ERR_RF_STATUS_BASE - 0x33);
  EXPECT_EQ(out, "X" + std::string(90, ' '));
  // A start answer cut short: no request goes to the host.
  sim_.rf_cards().CutNext(40);
  EXPECT_EQ(Refund("T", "1000", &out), -1);
  EXPECT_EQ(Balance("tmoney"), 50000);
  EXPECT_EQ(van_.Ledger().size(), 0u);
  ExpectPadFree();
}

TEST_F(RfPaymentExportsItest, StoredTransactionsCountedUploadedAndDeleted) {
  sim_.rf_cards().Tap("tmoney");
  char out[512];
  ASSERT_EQ(KaloRfPrepaidCardApprove(kTid, "T", "1000", "", "", "", out), 53);
  ASSERT_EQ(KaloRfPrepaidCardApprove(kTid, "T", "2000", "", "", "", out), 53);
  int count = 0;
  ASSERT_EQ(KaloRfGetTranCount("T", &count), 4);
  EXPECT_EQ(count, 2);
  char tran[512] = {};
  ASSERT_EQ(KaloRfGetLastTran("T", tran), 142);
  EXPECT_EQ(tran[0], 'T');
  char answer[128];
  std::memset(answer, '#', sizeof answer);
  ASSERT_EQ(KaloRfUploadTran(kTid, "VI_KALO", "3", "00042", "", "", "", tran, answer), 71);
  EXPECT_EQ(answer[0], 'O');
  EXPECT_EQ(answer[71], '#');
  EXPECT_EQ(Codes(), "CA ");
  EXPECT_EQ(Entry("CA")->amount, 2000);
  // A record of another kind is not sent.
  tran[0] = 'X';
  EXPECT_EQ(KaloRfUploadTran(kTid, "VI_KALO", "4", "00043", "", "", "", tran, answer), -1);
  EXPECT_EQ(Codes(), "CA ");
  ASSERT_EQ(KaloRfDeleteTran("T"), 1);
  ASSERT_EQ(KaloRfGetTranCount("T", &count), 4);
  EXPECT_EQ(count, 0);
}

}  // namespace
