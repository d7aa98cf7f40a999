// Manual transactions end to end: the request goes through the dispatcher and the real
// handlers, the real security module (libcardelm.so), the simulated readers and sign pad on
// pseudo-terminals and the simulated VAN host on loopback TCP; the records are then read
// back as the history and the receipt show them.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <string>

#include "ledger/daily_totals.h"
#include "ledger/record_store.h"
#include "platform/clock.h"
#include "platform/ini/ini_file.h"
#include "platform/text.h"
#include "sim/devices/device_sim.h"
#include "sim/devices/test_cards.h"
#include "sim/van/van_host_sim.h"
#include "terminal/records/history_rows.h"
#include "terminal/records/manual_transaction.h"
#include "terminal/records/receipt_text.h"
#include "terminal/service/cash_receipt_handler.h"
#include "terminal/service/credit_handler.h"
#include "terminal/service/dispatcher.h"
#include "terminal/service/terminal_setup_procedures.h"
#include "tests/support/clear_text_search.h"
#include "tests/support/handler_rig.h"
#include "tests/terminal/fake_operator_ui.h"

namespace ordovan {
namespace {

using Kind = ManualOutcome::Kind;
using F = RecordField;
// The same TID that SetUp writes into the configuration, so records and history are filed under
// it.
constexpr char kTid[] = "1234567890";

class ManualTransactionItest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The no-signature limit of 50000 makes the 55000 sale below ask for a signature on the pad.
    ASSERT_TRUE(rig_.Start(12, "NO_CVM=50000\n"));
    // With TAX_USE on at 10 percent, the 55000 sale includes a VAT of 55000 × 10 / 110 = 5000,
    // which the approval record holds.
    ASSERT_TRUE(platform::WriteProfileStrings(rig_.home.Config(), "VIRTUAL_TRAN_INFO",
                                              {{"TAX_USE", "Y"},
                                               {"TAX_PER", "10"},
                                               {"BIZ_NUM", "1018112345"},
                                               {"TID", "1234567890"},
                                               {"BIZ_TEL", "02-123-4567"},
                                               {"BIZ_NAME", platform::Ko("한국상점")},
                                               {"BIZ_MAN", platform::Ko("홍길동")}}));
    // own_ui_ is also handed to manual_, so the handler and the manual transaction read the same
    // flag.
    credit_.SetOwnUiRequest([this] { return own_ui_.load() != 0; });
    credit_.Register(dispatcher_);
    cash_.Register(dispatcher_);
  }
  void TearDown() override {
    // The rig stops before the home is scanned, so no late write escapes the search.
    rig_.Stop();
    // No test card's number anywhere under the home in the clear: records (Base64 decoded),
    // logs, the reversed store.
    std::vector<std::string> pans;
    for (const sim::TestCard& card : sim::TestCards()) pans.push_back(card.pan);
    EXPECT_EQ(testing_support::ClearTextFindings(rig_.home.path(), pans), "");
  }

  // Runs `step` while the card `id` goes into reader 1 once the reader waits for it.
  ManualOutcome WithCard(const char* id, std::function<ManualOutcome()> step) {
    // WaitFor looks only at trace entries after this mark, so an earlier card wait cannot match.
    size_t mark = sim_.trace().size();
    // The step blocks until a card is read, so it runs on another thread while this one watches
    // the trace.
    auto run = std::async(std::launch::async, std::move(step));
    bool waiting = sim_.trace().WaitFor(
        [](const sim::TraceEntry& e) {
          // The wait matches a reader trace entry with "S2" in bytes 4–5; the first such entry
          // after the mark triggers the insert.
          return e.device == "reader" && e.dir == '<' && e.bytes.size() > 6 &&
                 e.bytes.substr(4, 2) == "S2";
        },
        5000, mark);
    EXPECT_TRUE(waiting) << "no card reading started";
    // Without a card the step still has to end on its own, and run.get() waits for that.
    if (waiting) sim_.reader(1).Insert(*sim::FindTestCard(id));
    ManualOutcome o = run.get();
    // The card comes out so that the next WithCard starts with an empty reader.
    sim_.reader(1).Remove();
    return o;
  }

  // Members are built in declaration order. ui_ comes before the rig that uses it, the rig before
  // the references and handlers taken from it, and the dispatcher before manual_.
  FakeOperatorUi ui_;
  testing_support::HandlerRig rig_{ui_};
  sim::VanHostSim& host_ = rig_.host;
  sim::DeviceSim& sim_ = rig_.sim;
  CreditHandler credit_{rig_.seams};
  CashReceiptHandler cash_{rig_.seams};
  Dispatcher dispatcher_{rig_.module, &rig_.log};
  std::atomic<int> own_ui_{0};
  RecordStore store_{rig_.home.path(), platform::DefaultClock()};
  ManualTransaction manual_{rig_.module, store_, TerminalSetupProcedures::Through(dispatcher_),
                            &own_ui_, [this] { return credit_.receipt_sign_data(); }};
};

TEST_F(ManualTransactionItest, SignedSaleAndItsCancelAreRecordedShownAndTotalled) {
  // Above the no-signature limit: the customer signs on the pad.
  ManualOutcome sale = WithCard("visa", [this] {
    return manual_.Credit({kTid, "00", "55000", ' '});
  });
  ASSERT_EQ(sale.kind, Kind::kApproved) << sale.dispatch_result << " " << sale.response;
  EXPECT_EQ(sale.record_result, record_result::kOk);
  EXPECT_EQ(sim_.pad().signature_starts(), 1);
  auto ledger = host_.Ledger();
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0].amount, 55000);

  const std::string today = store_.Today();
  std::vector<HistoryRow> rows = LoadHistoryDay(store_, kTid, today);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][HistoryColumn::kKind], platform::Ko("신용승인"));
  EXPECT_EQ(rows[0][HistoryColumn::kType], "IC");
  EXPECT_EQ(rows[0][HistoryColumn::kAmount], "000055000");
  EXPECT_EQ(rows[0][HistoryColumn::kApprovalNumber], ledger[0].approval_number);
  const std::string& card = rows[0][HistoryColumn::kCardNumber];
  // Only the first six digits stay; every later character must be '*'.
  EXPECT_EQ(card.substr(0, 6), "411111");
  EXPECT_EQ(card.find_first_not_of('*', 6), std::string::npos) << card;

  // The history row gives the record's index within the sale's file.
  Record approval = store_.ReadRecord(sale.location.file, rows[0].index);
  ASSERT_TRUE(approval.valid());
  EXPECT_EQ(approval[F::kVat], "000005000");
  EXPECT_EQ(approval[F::kMerchantName], platform::Ko("한국상점"));
  EXPECT_FALSE(approval[F::kSignData].empty());
  ReceiptText receipt = BuildReceiptText(approval);
  ASSERT_TRUE(receipt.shown);
  EXPECT_TRUE(receipt.signature);
  EXPECT_NE(receipt.text.find(ReceiptRightAligned(KO("합    계 : "), "55,000")), std::string::npos);
  EXPECT_NE(receipt.text.find(ledger[0].approval_number), std::string::npos);

  // The cancel, from the history's copy of the record.
  ManualOutcome cancel =
      WithCard("visa", [&] { return manual_.Cancel(approval, sale.location.file); });
  ASSERT_EQ(cancel.kind, Kind::kApproved) << cancel.response;
  EXPECT_EQ(cancel.mark_result, record_result::kOk);
  rows = LoadHistoryDay(store_, kTid, today);
  ASSERT_EQ(rows.size(), 2u);
  // The original row is restyled as cancelled, and the cancel is appended after it.
  EXPECT_EQ(rows[0].style, HistoryRowStyle::kCancelledApproval);
  EXPECT_EQ(rows[1][HistoryColumn::kKind], platform::Ko("신용취소"));
  EXPECT_TRUE(BuildReceiptText(store_.ReadRecord(cancel.location.file, 1)).shown);
  // Already cancelled: nothing goes to the host.
  const size_t exchanges = host_.Ledger().size();
  // Record 0 is read fresh, so it now carries the cancel mark; Cancel gives kIgnored and the host
  // sees no new exchange.
  EXPECT_EQ(manual_.Cancel(store_.ReadRecord(sale.location.file, 0), sale.location.file).kind,
            Kind::kIgnored);
  EXPECT_EQ(host_.Ledger().size(), exchanges);

  // One approval of 55000 and one cancel of it net to 0.
  DailyTotals totals = ComputeTotals(store_, today, today);
  EXPECT_EQ(totals.credit.approvals, 1);
  EXPECT_EQ(totals.credit.approved, 55000);
  EXPECT_EQ(totals.credit.cancels, 1);
  EXPECT_EQ(totals.credit.net(), 0);
}

TEST_F(ManualTransactionItest, CashReceiptsWithoutACardAndARefusal) {
  ManualOutcome self = manual_.Cash({kTid, platform::Ko("자진발급"), "11000", ""});
  ASSERT_EQ(self.kind, Kind::kApproved) << self.dispatch_result << " " << self.response;
  ManualOutcome deduction = manual_.Cash({kTid, platform::Ko("소득공제"), "22000", "01012345678"});
  ASSERT_EQ(deduction.kind, Kind::kApproved) << deduction.response;
  std::vector<Record> day = store_.ReadDay(kTid, store_.Today());
  ASSERT_EQ(day.size(), 2u);
  EXPECT_EQ(day[0][F::kKind], "2");
  EXPECT_EQ(day[0][F::kType], "2");
  EXPECT_EQ(day[1][F::kType], "0");
  EXPECT_EQ(day[1][F::kAmount], "000022000");
  // The identity number given for the deduction must not appear in the stored card-number field.
  EXPECT_EQ(day[1][F::kCardNumber].find("01012345678"), std::string::npos);

  ManualOutcome cancel =
      manual_.Cancel(day[1], store_.FileFor(kTid, store_.Today()), "01012345678");
  ASSERT_EQ(cancel.kind, Kind::kApproved) << cancel.response;
  // Index 1 is the deduction's own record, which the cancel marks with status '1'.
  EXPECT_EQ(store_.ReadRecord(cancel.location.file, 1).status, '1');

  // The host refuses what it cannot take: the lines of its answer, and no record.
  host_.DeclineAll(true);
  ManualOutcome refused = manual_.Cash({kTid, platform::Ko("자진발급"), "5000", ""});
  EXPECT_EQ(refused.kind, Kind::kRefused) << refused.response;
  // The three records are the two receipts and the cancel; the refused request added none.
  EXPECT_EQ(store_.ReadDay(kTid, store_.Today()).size(), 3u);
}

}  // namespace
}  // namespace ordovan
