/*
 * Builds each log line from the clock's local time and appends it to that day's file, one append
 * per line. A Holding puts itself at the head of a per-thread chain and, when it goes, flushes and
 * then restores the outer one. Write collects lines into the innermost Holding only when that
 * Holding belongs to this log; in any other case it appends at once.
 */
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
  // %-4d pads the number on the right to four columns, so 7 gives "[7   ]"; a longer number widens
  // the field.
  std::snprintf(num, sizeof num, "              [%-4d] [", number);
  std::string line = t.LogStamp();
  line += num;
  line.append(text);
  line += "]\n";
  return line;
}

namespace {
thread_local ActivityLog::Holding* t_holding = nullptr;
}  // namespace

ActivityLog::Holding::Holding(ActivityLog& log) : log_(log), outer_(t_holding) { t_holding = this; }

ActivityLog::Holding::~Holding() {
  Flush();
  t_holding = outer_;
}

void ActivityLog::Holding::Flush() {
  if (lines_.empty()) return;
  log_.file_.Append(file_, lines_);
  lines_.clear();
}

void ActivityLog::Write(std::string_view text, int number) {
  platform::LocalTime t = clock_.Now();
  std::string file = FilePathFor(t);
  Holding* held = t_holding;
  if (held == nullptr || &held->log_ != this) {
    file_.Append(file, FormatLine(t, text, number));
    return;
  }
  // A run that goes past midnight starts the next day's file.
  if (file != held->file_) {
    held->Flush();
    held->file_ = std::move(file);
  }
  held->lines_ += FormatLine(t, text, number);
}

}  // namespace ordovan
