/*
 * Keeps each reader's identity under the mutex and its check result in a separate atomic. Remember
 * writes the identity and then the result, one after the other, so the two are not updated as one
 * step. AuthInfo is derived only from the kept name and version, never from the reader itself.
 */
#include "terminal/service/readers/reader_store.h"

#include "platform/text.h"
#include "terminal/service/readers/auth_info.h"

namespace ordovan {

ReaderIdentity ReaderStore::identity(ReaderKind kind) const {
  std::lock_guard<std::mutex> lock(mu_);
  return identities_[Index(kind)];
}

void ReaderStore::SetIdentity(ReaderKind kind, const ReaderIdentity& identity) {
  // Trimming is done before the lock is taken, so the lock is held only for the move.
  ReaderIdentity kept{.name = std::string(platform::TrimRight(identity.name)),
                      .version = std::string(platform::TrimRight(identity.version)),
                      .module_id = std::string(platform::TrimRight(identity.module_id)),
                      .hardware_ok = identity.hardware_ok};
  std::lock_guard<std::mutex> lock(mu_);
  identities_[Index(kind)] = std::move(kept);
}

void ReaderStore::Remember(ReaderKind kind, const ReaderIdentity& identity, bool passed) {
  SetIdentity(kind, identity);
  SetPassed(kind, passed);
}

std::optional<std::string> ReaderStore::AuthInfo(ReaderKind kind) const {
  std::lock_guard<std::mutex> lock(mu_);
  const ReaderIdentity& id = identities_[Index(kind)];
  // After ForgetIdentity, or after a status query that filled only part of the identity, there is
  // none rather than information built from blanks.
  if (id.name.empty() || id.version.empty()) return std::nullopt;
  return AuthInfoFromIdentity(id.name, id.version);
}

}  // namespace ordovan
