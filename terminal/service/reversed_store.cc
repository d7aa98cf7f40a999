#include "terminal/service/reversed_store.h"

#include <cstdio>
#include <utility>

#include "terminal/service/module_access.h"
#include "terminal/service/wipe.h"

namespace ordovan {

namespace {

constexpr char kSection[] = "VIRTUAL_POS";
constexpr int kValueMax = 4096;

std::string Padded(std::string_view text, size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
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

void ReversedStore::Clear() {
  for (const char* key : {"RRT", "RRQ", "RRS", "RRA"}) {
    module_.SetFlagEx(kSection, key, std::string(), path_, false);
  }
}

bool ReversedStore::Save(const ReversedEntry& entry) {
  bool ok = module_.SetFlagEx(kSection, "RRT", entry.tran_key, path_, true);
  ok = module_.SetFlagEx(kSection, "RRQ", entry.request, path_, true) && ok;
  ok = module_.SetFlagEx(kSection, "RRS", entry.answer, path_, true) && ok;
  ok = module_.SetFlagEx(kSection, "RRA", entry.auth_info, path_, true) && ok;
  return ok;
}

ReversedEntry ReversedStore::Load() const {
  ReversedEntry e;
  e.tran_key = module_.GetFlagEx(kSection, "RRT", kValueMax, path_, true);
  e.request = module_.GetFlagEx(kSection, "RRQ", kValueMax, path_, true);
  e.answer = module_.GetFlagEx(kSection, "RRS", kValueMax, path_, true);
  e.auth_info = module_.GetFlagEx(kSection, "RRA", kValueMax, path_, true);
  return e;
}

std::string ReversedTranKey(std::string_view terminal_id, long long amount,
                            std::string_view approval_number, std::string_view approval_date) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%09lld", amount < 0 ? 0 : amount % 1000000000LL);
  return Padded(terminal_id, 10) + digits + Padded(approval_number, 13) + Padded(approval_date, 6);
}

}  // namespace ordovan
