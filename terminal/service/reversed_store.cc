#include "terminal/service/reversed_store.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "terminal/service/module_access.h"
#include "terminal/service/wipe.h"

namespace ordovan {

namespace {

constexpr char kSection[] = "VIRTUAL_POS";
constexpr char kDeliveryKey[] = "RRD";
constexpr int kValueMax = 4096;

std::string Padded(std::string_view text, size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

const char* DeliveryText(Delivery d) {
  switch (d) {
    case Delivery::kAwaiting:
      return "0";
    case Delivery::kConfirmed:
      return "1";
    case Delivery::kSettled:
      return "2";
    case Delivery::kNone:
      break;
  }
  return "";
}

}  // namespace

ReversedEntry::~ReversedEntry() { Wipe(); }

void ReversedEntry::Wipe() {
  ordovan::Wipe(&tran_key);
  ordovan::Wipe(&request);
  ordovan::Wipe(&answer);
  ordovan::Wipe(&auth_info);
}

ReversedStore::ReversedStore(ModuleAccess& module, std::string path)
    : module_(module), path_(std::move(path)) {}

ReversedStore::RequestScope ReversedStore::StartRequest() {
  PayOwedEmptying();
  if (before_new_request_) before_new_request_();
  saved_by_link_request_.store(false);
  emptying_owed_.store(true);
  return RequestScope(this);
}

void ReversedStore::PayOwedEmptying() {
  if (emptying_owed_.exchange(false)) ClearNow();
}

void ReversedStore::Clear() {
  emptying_owed_.store(false);
  ClearNow();
}

void ReversedStore::ClearNow() {
  // One replacement of the file through the module. Where values are written one by one (a
  // stand-in module), the answer goes first: an entry without it cannot be cancelled, so a
  // program that dies halfway leaves nothing a later start would act on; the mark goes last
  // for the same reason.
  std::vector<ModuleAccess::FlagValue> values;
  for (const char* key : {"RRS", "RRT", "RRQ", "RRA", kDeliveryKey})
    values.push_back({key, "", false});
  module_.SetFlagsEx(kSection, values, path_);
  saved_by_link_request_.store(false);
}

bool ReversedStore::Save(const ReversedEntry& entry) {
  return SaveMarked(entry, link_request_.load() ? Delivery::kAwaiting : Delivery::kConfirmed);
}

bool ReversedStore::SaveAwaiting(const ReversedEntry& entry) {
  return SaveMarked(entry, Delivery::kAwaiting);
}

bool ReversedStore::SaveMarked(const ReversedEntry& entry, Delivery mark) {
  if (module_.WritesValuesAtOnce()) {
    // The replacement below leaves nothing of the earlier entry: the emptying is not owed.
    emptying_owed_.store(false);
  } else {
    // Written one by one, a crash halfway must not leave new values beside an earlier
    // entry's: the store is emptied first.
    PayOwedEmptying();
  }
  // The whole entry with its mark in one replacement of the file. Written one by one, the mark
  // goes before the entry and the answer last: whatever part of this a crash leaves, a later
  // start either finds the whole entry awaiting its confirmation or no answer at all.
  const bool link = link_request_.load();
  std::vector<ModuleAccess::FlagValue> values = {
      {kDeliveryKey, DeliveryText(mark), false},
      {"RRT", entry.tran_key, true},
      {"RRQ", entry.request, true},
      {"RRA", entry.auth_info, true},
      {"RRS", entry.answer, true},
  };
  const bool ok = module_.SetFlagsEx(kSection, values, path_);
  for (ModuleAccess::FlagValue& v : values) ordovan::Wipe(&v.value);
  if (link) saved_by_link_request_.store(true);
  return ok;
}

ReversedEntry ReversedStore::Load() const {
  ReversedEntry e;
  if (emptying_owed_.load()) return e;
  e.tran_key = module_.GetFlagEx(kSection, "RRT", kValueMax, path_, true);
  e.request = module_.GetFlagEx(kSection, "RRQ", kValueMax, path_, true);
  e.answer = module_.GetFlagEx(kSection, "RRS", kValueMax, path_, true);
  e.auth_info = module_.GetFlagEx(kSection, "RRA", kValueMax, path_, true);
  return e;
}

void ReversedStore::BeginLinkRequest() {
  saved_by_link_request_.store(false);
  link_request_.store(true);
}

void ReversedStore::EndLinkRequest() {
  link_request_.store(false);
  saved_by_link_request_.store(false);
}

bool ReversedStore::MarkDelivered() {
  // Only the entry of this request: one kept from an earlier connection whose cancel failed
  // is not confirmed by a later client's EOT run.
  PayOwedEmptying();
  if (!saved_by_link_request_.exchange(false)) return true;
  return SetDelivery(Delivery::kConfirmed);
}

Delivery ReversedStore::LoadDelivery() const {
  if (emptying_owed_.load()) return Delivery::kNone;
  std::string mark = module_.GetFlagEx(kSection, kDeliveryKey, 8, path_, false);
  if (mark == "0") return Delivery::kAwaiting;
  if (mark == "1") return Delivery::kConfirmed;
  if (mark == "2") return Delivery::kSettled;
  return Delivery::kNone;
}

bool ReversedStore::SetDelivery(Delivery delivery) {
  PayOwedEmptying();
  return module_.SetFlagEx(kSection, kDeliveryKey, DeliveryText(delivery), path_, false);
}

std::string ReversedTranKey(std::string_view terminal_id, long long amount,
                            std::string_view approval_number, std::string_view approval_date) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%09lld", amount < 0 ? 0 : amount % 1000000000LL);
  return Padded(terminal_id, 10) + digits + Padded(approval_number, 13) + Padded(approval_date, 6);
}

}  // namespace ordovan
