/*
 * Records each request the host handled in a bounded deque whose entries carry consecutive
 * sequence numbers, and indexes each approval number to the sequence numbers of the entries that
 * carry it. Append numbers an entry, indexes it and trims the oldest entries, removing them from
 * the index too. InquiryCode and TakeBack find numbers through the index and turn a sequence
 * number into a deque place with PlaceLocked. Every public method takes mu_; PlaceLocked expects
 * the caller to hold it.
 */
#include "sim/van/van_ledger.h"

#include <algorithm>
#include <sstream>

namespace sim {

// A `kept` of 0 becomes 1, so the trimming in Append always leaves at least the newest entry.
VanLedger::VanLedger(size_t kept) : kept_(kept > 0 ? kept : 1) {}

std::string VanLedger::IssueApprovalNumber() {
  std::lock_guard<std::mutex> lock(mu_);
  // Reset leaves next_approval_ alone, so numbers keep counting up across resets: "70000001", then
  // "70000002", and so on.
  return std::to_string(next_approval_++);
}

// The entries hold consecutive sequence numbers, so an entry's place follows from its own;
// entries_.size() for an entry no longer kept.
size_t VanLedger::PlaceLocked(int seq) const {
  // Example: with the front entry at seq 5, seq 8 is at place 3. A seq older than the front has
  // been trimmed and gives entries_.size(), as does any seq past the back.
  if (entries_.empty() || seq < entries_.front().seq) return entries_.size();
  return std::min(static_cast<size_t>(seq - entries_.front().seq), entries_.size());
}

std::string VanLedger::InquiryCode(const std::string& number) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = approvals_.find(number);
  // An empty number or one with no kept entry answers unknown.
  if (number.empty() || it == approvals_.end()) return "80ZX";
  // The newest entry carrying the number decides the answer.
  const size_t at = PlaceLocked(it->second.back());
  return at < entries_.size() && entries_[at].cancelled ? "80ZY" : "80ZZ";
}

std::string VanLedger::TakeBack(std::string_view message, size_t from) {
  std::lock_guard<std::mutex> lock(mu_);
  // Every stretch of the message that could be a number is looked up; of the open approvals
  // found, the oldest is the one taken back, as a walk through the ledger would find it.
  LedgerEntry* first = nullptr;
  // Each known number length is tried at each offset from `from`. The cost grows with the message
  // and the count of distinct lengths, not with the ledger. Example: "xx70000001" with `from` 2
  // and length 8 looks up "70000001" at offset 2.
  for (size_t length : number_lengths_) {
    for (size_t at = from; length > 0 && at + length <= message.size(); ++at) {
      auto it = approvals_.find(message.substr(at, length));
      if (it == approvals_.end()) continue;
      // Within one number, its oldest entry that is still kept and not cancelled is the candidate.
      // The break stops at that entry.
      for (int seq : it->second) {
        const size_t place = PlaceLocked(seq);
        if (place == entries_.size() || entries_[place].cancelled) continue;
        // Across all numbers found, the lowest sequence number wins.
        if (first == nullptr || seq < first->seq) first = &entries_[place];
        break;
      }
    }
  }
  // With no match, nothing is marked.
  if (first == nullptr) return std::string();
  first->cancelled = true;
  return first->approval_number;
}

void VanLedger::Append(LedgerEntry entry) {
  std::lock_guard<std::mutex> lock(mu_);
  // Any seq the caller set is overwritten here.
  entry.seq = next_seq_++;
  if (!entry.approval_number.empty()) {
    // Sequence numbers are pushed in rising order, so each vector stays oldest first, as the
    // trimming below relies on.
    approvals_[entry.approval_number].push_back(entry.seq);
    number_lengths_.insert(entry.approval_number.size());
  }
  entries_.push_back(std::move(entry));
  while (entries_.size() > kept_) {
    const LedgerEntry& oldest = entries_.front();
    // The entry being trimmed is the oldest, so its seq is the front of its number's vector. An
    // emptied vector is erased, so later lookups answer unknown.
    if (!oldest.approval_number.empty()) {
      auto it = approvals_.find(oldest.approval_number);
      if (it != approvals_.end()) {
        std::vector<int>& seqs = it->second;
        if (!seqs.empty() && seqs.front() == oldest.seq) seqs.erase(seqs.begin());
        if (seqs.empty()) approvals_.erase(it);
      }
    }
    entries_.pop_front();
  }
}

std::vector<LedgerEntry> VanLedger::Entries() const {
  std::lock_guard<std::mutex> lock(mu_);
  return std::vector<LedgerEntry>(entries_.begin(), entries_.end());
}

std::vector<LedgerEntry> VanLedger::OpenApprovals() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<LedgerEntry> open;
  for (const auto& e : entries_) {
    if (!e.approval_number.empty() && !e.cancelled) open.push_back(e);
  }
  return open;
}

void VanLedger::Reset() {
  std::lock_guard<std::mutex> lock(mu_);
  entries_.clear();
  approvals_.clear();
  number_lengths_.clear();
  next_seq_ = 1;
}

std::string VanLedger::Line(const LedgerEntry& e) {
  std::ostringstream s;
  s << e.seq << ' ' << e.code << " tid=" << e.terminal_id;
  if (!e.masked_card.empty()) s << " card=" << e.masked_card;
  if (e.amount >= 0) s << " amount=" << e.amount;
  s << (e.approved ? " approved" : " declined");
  if (!e.approval_number.empty()) s << " no=" << e.approval_number;
  // A cancel that matched no approval shows "cancel-of=?".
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
