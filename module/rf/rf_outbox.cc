#include "module/rf/rf_outbox.h"

#include "module/core/config_file.h"
#include "module/core/module_context.h"
#include "module/core/protected_value.h"
#include "module/core/secure_buffer.h"
#include "platform/ini/ini_file.h"
#include "platform/paths.h"
#include "platform/wipe.h"

namespace cardelm {
namespace {

constexpr char kSection[] = "RF_OUTBOX";
constexpr char kCountKey[] = "COUNT";
// Between the transaction key and the message inside an entry's value: never in a key.
constexpr char kSeparator = '\x1f';

std::string EntryKey(size_t i) { return "E" + std::to_string(i + 1); }

std::vector<RfOutboxEntry> Parse(const platform::IniDocument& doc) {
  std::vector<RfOutboxEntry> out;
  const std::string* count = doc.Find(kSection, kCountKey);
  const int n = count == nullptr ? 0 : platform::ProfileIntFromText(*count, 0);
  for (int i = 0; i < n && i < 1000; ++i) {
    const std::string* stored = doc.Find(kSection, EntryKey(static_cast<size_t>(i)));
    if (stored == nullptr || stored->empty()) continue;
    SecureBytes plain;
    RfOutboxEntry e;
    std::string_view v;
    size_t sep = std::string_view::npos;
    if (DecodeProtectedValue(*stored, &plain) > 0) {
      v = View(plain);
      sep = v.find(kSeparator);
    }
    if (sep == std::string_view::npos) {
      // Still owed, perhaps: the stored text goes back into the file as it was.
      e.undecoded = *stored;
    } else {
      e.transaction.assign(v.substr(0, sep));
      e.message.assign(v.substr(sep + 1));
    }
    out.push_back(std::move(e));
  }
  return out;
}

void AppendCopy(const RfOutboxEntry& e, std::vector<RfOutboxEntry>* to) {
  to->emplace_back();
  to->back().transaction = e.transaction;
  to->back().message = e.message;
  to->back().undecoded = e.undecoded;
}

}  // namespace

RfOutboxEntry::~RfOutboxEntry() {
  platform::SecureWipe(&transaction);
  platform::SecureWipe(&message);
}

bool RfOutbox::Write(const std::vector<RfOutboxEntry>& entries) {
  return platform::ModifyProfile(
      path_,
      [&](platform::IniDocument& doc) {
        // The whole outbox anew: an entry delivered leaves no trace behind.
        doc = platform::IniDocument();
        doc.Set(kSection, kCountKey, std::to_string(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i) {
          if (!entries[i].undecoded.empty()) {
            doc.Set(kSection, EntryKey(i), entries[i].undecoded);
            continue;
          }
          std::string plain = entries[i].transaction + kSeparator + entries[i].message;
          doc.Set(kSection, EntryKey(i), EncodeProtectedValue(plain));
          platform::SecureWipe(&plain);
        }
        return true;
      },
      ModuleFiles());
}

bool RfOutbox::Load(std::vector<RfOutboxEntry>* entries) const {
  entries->clear();
  std::string text;
  if (!ModuleFiles()->ReadFile(path_, &text)) return !ModuleFiles()->FileExists(path_);
  *entries = Parse(platform::IniDocument::Parse(text));
  platform::SecureWipe(&text);
  return true;
}

std::vector<RfOutboxEntry> RfOutbox::Entries() const {
  std::vector<RfOutboxEntry> entries;
  Load(&entries);
  return entries;
}

bool RfOutbox::NothingOwed() const {
  std::vector<RfOutboxEntry> entries;
  return Load(&entries) && entries.empty();
}

bool RfOutbox::Add(const std::string& transaction, const std::string& message) {
  // An outbox that is there but cannot be read is not rewritten from nothing: that would
  // drop what earlier refunds still owe.
  std::vector<RfOutboxEntry> entries;
  if (!Load(&entries)) return false;
  entries.emplace_back();
  entries.back().transaction = transaction;
  entries.back().message = message;
  return Write(entries);
}

bool RfOutbox::Pending(const std::string& transaction) const {
  std::vector<RfOutboxEntry> entries;
  // Unreadable: whether a message is owed is unknown, so a second refund must wait.
  if (!Load(&entries)) return true;
  for (const RfOutboxEntry& e : entries) {
    if (e.undecoded.empty() && e.transaction == transaction) return true;
  }
  return false;
}

int RfOutbox::Deliver(const std::function<int(const std::string& message)>& send) {
  std::vector<RfOutboxEntry> entries;
  // Unreadable: nothing can be sent, and something may still be owed.
  if (!Load(&entries)) return 1;
  std::vector<RfOutboxEntry> left;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].undecoded.empty() || send(entries[i].message) <= 0) {
      AppendCopy(entries[i], &left);
      continue;
    }
    // Delivered: out of the file before the next one goes, so a crash sends no more than this
    // one again. When the file cannot be rewritten the message stays owed (the host may hear
    // it twice, never not at all) and the rest waits, as every later delivery would stay owed
    // too: what the file still holds is what is owed.
    std::vector<RfOutboxEntry> rest;
    for (const RfOutboxEntry& e : left) AppendCopy(e, &rest);
    for (size_t j = i + 1; j < entries.size(); ++j) AppendCopy(entries[j], &rest);
    if (!Write(rest)) return static_cast<int>(left.size() + entries.size() - i);
  }
  return static_cast<int>(left.size());
}

std::string RfOutboxPath() { return platform::JoinPath(ModuleHome(), "rf_outbox"); }

std::string RefundTransactionKey(const std::string& terminal_no, const std::string& org_date_time,
                                 const std::string& org_receipt_no, const std::string& org_money) {
  return terminal_no + "|" + org_date_time + "|" + org_receipt_no + "|" + org_money;
}

}  // namespace cardelm
