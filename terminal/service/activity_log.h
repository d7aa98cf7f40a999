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

  // While one lives, the lines its thread writes are held and written together when it
  // flushes or goes: one write for a run of lines with no wait on anything slow between them.
  // Other threads' lines are written as they come.
  class Holding {
   public:
    explicit Holding(ActivityLog& log);
    ~Holding();
    Holding(const Holding&) = delete;
    Holding& operator=(const Holding&) = delete;
    // Writes the held lines; later ones are held again.
    void Flush();

   private:
    friend class ActivityLog;
    ActivityLog& log_;
    Holding* outer_;
    std::string lines_;
    std::string file_;  // the day's file of the held lines
  };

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
