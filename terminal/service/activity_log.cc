#include "terminal/service/activity_log.h"

#include <cstdio>

#include "platform/append_file.h"
#include "platform/paths.h"

namespace ordovan {

ActivityLog::ActivityLog(std::string home, platform::Clock& clock, platform::FileSystem* fs)
    : home_(std::move(home)), clock_(clock), file_(fs) {}

std::string ActivityLog::Directory() const { return platform::JoinPath(home_, "KaloLog"); }

std::string ActivityLog::FilePathFor(const platform::LocalTime& t) const {
  return platform::JoinPath(Directory(), "kalo_vp_LOG." + t.Date8());
}

std::string ActivityLog::FormatLine(const platform::LocalTime& t, std::string_view text,
                                    int number) {
  char num[32];
  std::snprintf(num, sizeof num, "              [%-4d] [", number);
  std::string line = t.LogStamp();
  line += num;
  line.append(text);
  line += "]\n";
  return line;
}

void ActivityLog::Write(std::string_view text, int number) {
  platform::LocalTime t = clock_.Now();
  file_.Append(FilePathFor(t), FormatLine(t, text, number));
}

}  // namespace ordovan
