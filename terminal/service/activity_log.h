#ifndef TERMINAL_SERVICE_ACTIVITY_LOG_H_
#define TERMINAL_SERVICE_ACTIVITY_LOG_H_

#include <string>
#include <string_view>

#include "platform/append_file.h"
#include "platform/clock.h"

namespace ordovan {

// The terminal program's daily activity log: "<home>/KaloLog/kalo_vp_LOG.YYYYMMDD", one
// line per entry, the text written as it is (link control bytes included). Every entry is
// one append, so lines from the server thread, the UI thread and workers never mix.
class ActivityLog {
 public:
  ActivityLog(std::string home, platform::Clock& clock,
              platform::FileSystem* fs = platform::DefaultFileSystem());

  void Write(std::string_view text, int number);

  std::string Directory() const;
  std::string FilePathFor(const platform::LocalTime& t) const;
  static std::string FormatLine(const platform::LocalTime& t, std::string_view text, int number);

 private:
  std::string home_;
  platform::Clock& clock_;
  platform::AppendLog file_;
};

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_ACTIVITY_LOG_H_
