#ifndef MODULE_CORE_MODULE_LOG_H_
#define MODULE_CORE_MODULE_LOG_H_

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/append_file.h"
#include "platform/clock.h"

namespace cardelm {

// Traffic kinds of a log entry: the tag printed before the data.
enum LogKind : int {
  kLogText = 1,
  kLogSocketRecv = 2,
  kLogSocketSend = 3,
  kLogSignPadRecv = 4,
  kLogSignPadSend = 5,
  kLogIcRecv = 6,
  kLogIcSend = 7,
  kLogPosRecv = 8,
  kLogPosSend = 9,
  kLogInnerRecv = 10,
  kLogInnerSend = 11,
  kLogKioskRecv = 12,
  kLogKioskSend = 13,
  kLogMore = 14,
};

// The module's daily diagnostic log. Each entry is composed in its own buffer and written
// with one append, so entries from the caller's thread, device threads and listeners come
// out whole. A directory or file that cannot be made drops the entry silently.
class ModuleLog {
 public:
  explicit ModuleLog(platform::Clock& clock,
                     platform::FileSystem* fs = platform::DefaultFileSystem())
      : clock_(clock), fs_(fs), file_(fs) {}

  // Called on every settings load: the switch, the program home (default directory
  // "<home>/KaloLog") and CUSTOM_LOG_PATH (used instead when not empty). A custom path that
  // is not an absolute path here (a drive path such as the creation default
  // "C:\ZPOS\BIN\Direct_Log\", or a relative one) would put the logs under whatever
  // directory the calling program runs in; it becomes a folder of the program home named
  // after its last component ("<home>/Direct_Log"), and the first entry after such a
  // setting says so.
  void Configure(bool on, const std::string& home, const std::string& custom_path);
  void SetSwitch(bool on) { on_.store(on); }
  bool on() const { return on_.load(); }

  // One entry when the switch is on. Kind 1 prints `data` as text up to its first NUL;
  // kinds 2 to 14 print `shown` bytes of `data` (never more than it holds), non-printable
  // bytes as '~', plus a hexadecimal line when `hex` is 1. Other kinds write nothing.
  void Write(int kind, int first, std::string_view data, int shown, int hex = 0);
  // Kind 1 with both numbers given.
  void Text(std::string_view text, int first = 0, int second = 0) {
    Write(kLogText, first, text, second, 0);
  }
  // An error text carries its code in both numbers.
  void Error(std::string_view text, int code) { Write(kLogText, code, text, code, 0); }
  // Kind 1 with first number 0 and the text's length as second.
  void Line(std::string_view text) { Write(kLogText, 0, text, static_cast<int>(text.size()), 0); }

  // Written at the approval entry points whatever the switch says.
  void WriteModelLine();
  // Deletes log files whose date is older than today minus `days`.
  void RemoveOldFiles(int days = 30);

  // Composition, exposed for tests and for the writers above.
  static std::string FormatEntry(const platform::LocalTime& t, int kind, int first,
                                 std::string_view data, int shown, int hex);
  std::string Directory() const;
  // The directory a non-empty custom path stands for on this system.
  static std::string CustomDirectory(const std::string& home, const std::string& custom_path);
  std::string FilePathFor(const platform::LocalTime& t) const;

 private:
  void Append(const std::string& entry, const platform::LocalTime& t, bool force);

  platform::Clock& clock_;
  platform::FileSystem* const fs_;
  std::atomic<bool> on_{false};
  mutable std::mutex mu_;  // guards the paths below
  std::string home_;
  std::string custom_path_;
  std::string dir_;           // resolved from the two above
  std::string pending_note_;  // said with the next entry: where a mapped custom path went
  std::string noted_custom_;  // the custom path the last note was about
  std::string swept_;         // directory and cut-off date of the last removal of old files
  platform::AppendLog file_;
};

}  // namespace cardelm

#endif  // MODULE_CORE_MODULE_LOG_H_
