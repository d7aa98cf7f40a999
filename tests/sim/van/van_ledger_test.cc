// The VAN host simulator's ledger: which approval a cancel takes back, what an inquiry
// answers, and how much it keeps.
#include "sim/van/van_ledger.h"

#include <string>

#include "gtest/gtest.h"

namespace sim {
namespace {

LedgerEntry Approval(const std::string& number) {
  LedgerEntry e;
  e.code = "IA";
  e.approved = true;
  e.approval_number = number;
  e.delivery = "ACK";
  return e;
}

LedgerEntry Decline() {
  LedgerEntry e;
  e.code = "IA";
  e.delivery = "ACK";
  return e;
}

TEST(VanLedgerTest, CancelTakesBackTheOldestOpenApprovalNamedAfterItsStart) {
  VanLedger ledger;
  ledger.Append(Approval("70000001"));
  ledger.Append(Decline());
  ledger.Append(Approval("70000002"));
  ledger.Append(Approval("70000003"));

  // Both numbers occur; the older approval goes first, the other on the next cancel.
  const std::string both = "IC....70000003....70000002..";
  EXPECT_EQ(ledger.TakeBack(both, 0), "70000002");
  EXPECT_EQ(ledger.TakeBack(both, 0), "70000003");
  EXPECT_EQ(ledger.TakeBack(both, 0), "");
  // A number before `from` does not count; one inside a longer run of digits does.
  EXPECT_EQ(ledger.TakeBack("70000001 tail", 1), "");
  EXPECT_EQ(ledger.TakeBack("x170000001", 1), "70000001");

  EXPECT_EQ(ledger.InquiryCode("70000001"), "80ZY");
  EXPECT_EQ(ledger.InquiryCode("70000009"), "80ZX");
  EXPECT_EQ(ledger.InquiryCode(""), "80ZX");
  ledger.Append(Approval("70000004"));
  EXPECT_EQ(ledger.InquiryCode("70000004"), "80ZZ");

  const std::vector<LedgerEntry> open = ledger.OpenApprovals();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].approval_number, "70000004");
  EXPECT_EQ(open[0].seq, 5);
}

TEST(VanLedgerTest, KeepsTheLatestEntriesAndForgetsOlderApprovals) {
  VanLedger ledger(3);
  for (int i = 1; i <= 5; ++i) ledger.Append(Approval("7000000" + std::to_string(i)));

  const std::vector<LedgerEntry> kept = ledger.Entries();
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept.front().seq, 3);
  EXPECT_EQ(kept.back().seq, 5);
  // A forgotten approval is unknown to inquiries and cancels; a kept one is still found.
  EXPECT_EQ(ledger.InquiryCode("70000002"), "80ZX");
  EXPECT_EQ(ledger.TakeBack("70000002", 0), "");
  EXPECT_EQ(ledger.TakeBack("70000003", 0), "70000003");
  EXPECT_EQ(ledger.OpenApprovals().size(), 2u);

  // Sequence numbers go on past what was forgotten and start again after a reset; the
  // approval numbers the host issues never repeat.
  ledger.Append(Decline());
  EXPECT_EQ(ledger.Entries().back().seq, 6);
  const std::string before = ledger.IssueApprovalNumber();
  ledger.Reset();
  EXPECT_TRUE(ledger.Entries().empty());
  EXPECT_EQ(ledger.InquiryCode("70000005"), "80ZX");
  ledger.Append(Decline());
  EXPECT_EQ(ledger.Entries().back().seq, 1);
  EXPECT_EQ(std::stol(ledger.IssueApprovalNumber()), std::stol(before) + 1);
}

}  // namespace
}  // namespace sim
