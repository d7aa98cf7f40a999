#include "sim/van/van_ledger.h"

#include <sstream>

namespace sim {

std::string VanLedger::IssueApprovalNumber() {
  std::lock_guard<std::mutex> lock(mu_);
  return std::to_string(next_approval_++);
}

std::string VanLedger::InquiryCode(const std::string& number) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::string code = "80ZX";
  for (const auto& e : entries_) {
    if (!e.approval_number.empty() && e.approval_number == number) {
      code = e.cancelled ? "80ZY" : "80ZZ";
    }
  }
  return code;
}

std::string VanLedger::TakeBack(std::string_view message, size_t from) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& e : entries_) {
    if (!e.approval_number.empty() && !e.cancelled &&
        message.find(e.approval_number, from) != std::string_view::npos) {
      e.cancelled = true;
      return e.approval_number;
    }
  }
  return std::string();
}

void VanLedger::Append(LedgerEntry entry) {
  std::lock_guard<std::mutex> lock(mu_);
  entry.seq = static_cast<int>(entries_.size()) + 1;
  entries_.push_back(std::move(entry));
}

std::vector<LedgerEntry> VanLedger::Entries() const {
  std::lock_guard<std::mutex> lock(mu_);
  return entries_;
}

std::vector<LedgerEntry> VanLedger::OpenApprovals() const {
  std::vector<LedgerEntry> open;
  for (const auto& e : Entries()) {
    if (!e.approval_number.empty() && !e.cancelled) open.push_back(e);
  }
  return open;
}

void VanLedger::Reset() {
  std::lock_guard<std::mutex> lock(mu_);
  entries_.clear();
}

std::string VanLedger::Line(const LedgerEntry& e) {
  std::ostringstream s;
  s << e.seq << ' ' << e.code << " tid=" << e.terminal_id;
  if (!e.masked_card.empty()) s << " card=" << e.masked_card;
  if (e.amount >= 0) s << " amount=" << e.amount;
  s << (e.approved ? " approved" : " declined");
  if (!e.approval_number.empty()) s << " no=" << e.approval_number;
  if (e.cancel) s << " cancel-of=" << (e.cancels.empty() ? "?" : e.cancels);
  if (e.cancelled) s << " cancelled";
  if (!e.host_field.empty()) {
    // A prepaid completion or confirmation keeps the refund status the terminal reported.
    const bool refund_status = e.code == "CE" || e.code == "EE";
    s << (refund_status ? " refund status=" : " pre-inquiry field=") << e.host_field;
  }
  if (!e.key_check.empty()) s << " reader-key=" << e.key_check;
  s << " delivery=" << e.delivery;
  return s.str();
}

}  // namespace sim
