#ifndef TERMINAL_SERVICE_READERS_INTEGRITY_LOG_H_
#define TERMINAL_SERVICE_READERS_INTEGRITY_LOG_H_

#include <mutex>
#include <string>

#include "platform/clock.h"
#include "terminal/service/readers/reader_kind.h"
#include "terminal/service/readers/reader_store.h"

namespace ordovan {

// The daily integrity logs in <home>/Integrity: "integrity.YYYYMMDD" for both IC readers,
// "integrity_rf.YYYYMMDD" for the contactless one. One line per check, CR LF ended:
// time HHMMSSmmm, S/F/G, A(utomatic)/M(anual), model name (16) and version (16). A file
// that cannot be written is passed over silently.
class IntegrityLog {
 public:
  IntegrityLog(std::string home, const platform::Clock& clock)
      : home_(std::move(home)), clock_(clock) {}
  static std::string Path(const std::string& home, bool rf, const std::string& yyyymmdd);
  static std::string Line(const platform::LocalTime& at, int result, bool automatic,
                          const std::string& name, const std::string& version);
  void Write(ReaderKind kind, bool automatic, int result, const ReaderIdentity& identity);

 private:
  std::string home_;
  const platform::Clock& clock_;
  std::mutex mu_;
};

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_READERS_INTEGRITY_LOG_H_
