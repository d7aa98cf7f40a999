#ifndef TERMINAL_SERVICE_READERS_READER_STORE_H_
#define TERMINAL_SERVICE_READERS_READER_STORE_H_

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "terminal/service/readers/reader_kind.h"

namespace ordovan {

// What a status query tells about a reader (each field at most 16 characters, trailing
// blanks removed).
struct ReaderIdentity {
  std::string name;  // the reader's identification number
  std::string version;
  std::string module_id;     // its serial number
  bool hardware_ok = false;  // first status character blank
};

// The process-wide reader state: per reader the identity of its last status query and
// whether its last integrity check passed. One store for the whole program: the start-up
// checks and the server start's gate, the POS program's I2/R2/I3/R3 requests and the sales
// (reader hiding, the RF credit check, the authentication information) all read and write
// this one, so what one of them learned the others use without asking the reader again.
//
// The checks run on the user interface thread, the requests and sales on the server thread.
class ReaderStore {
 public:
  ReaderIdentity identity(ReaderKind kind) const;
  bool passed(ReaderKind kind) const { return passed_[Index(kind)].load() != 0; }

  // The outcome of a check: its identity (empty after a failed status query) and result.
  void Remember(ReaderKind kind, const ReaderIdentity& identity, bool passed);
  void SetIdentity(ReaderKind kind, const ReaderIdentity& identity);
  // A status query is about to ask: a failed one leaves the reader unknown, not with an
  // older identity.
  void ForgetIdentity(ReaderKind kind) { SetIdentity(kind, ReaderIdentity()); }
  void SetPassed(ReaderKind kind, bool passed) { passed_[Index(kind)].store(passed ? 1 : 0); }

  // The reader's authentication information from its kept identity; none while its name or
  // version is unknown.
  std::optional<std::string> AuthInfo(ReaderKind kind) const;

 private:
  static int Index(ReaderKind kind) { return ReaderNumber(kind) - 1; }

  mutable std::mutex mu_;
  ReaderIdentity identities_[3];
  std::atomic<int> passed_[3] = {0, 0, 0};
};

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_READERS_READER_STORE_H_
