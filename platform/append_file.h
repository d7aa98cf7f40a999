#ifndef PLATFORM_APPEND_FILE_H_
#define PLATFORM_APPEND_FILE_H_

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace platform {

// Appends `data` to the file (created when missing) with one write on a descriptor opened
// with O_APPEND, so entries from concurrent writers, threads or processes, never interleave
// within an entry. False when the file cannot be opened or written.
bool AppendToFile(const std::string& path, std::string_view data,
                  FileSystem* fs = DefaultFileSystem());

// A log file kept open between entries. Daily logs take a dozen entries per request, and
// opening, appending and closing for each made the logging cost more than the work it
// records. Every entry is still one write on an O_APPEND descriptor, so lines from other
// threads and processes never interleave. The descriptor follows the path: a new path (the
// next day, another directory) opens the file again at once, a file removed from under it
// within the removal check interval, and a missing directory is created on the way.
class AppendLog {
 public:
  // How often, at most, the open file is asked whether it was removed. Asking before every
  // entry cost a system call per log line; a file removed meanwhile loses at most the
  // entries of this long before the next one starts a fresh file.
  static constexpr std::chrono::milliseconds kRemovedCheckInterval{200};

  explicit AppendLog(FileSystem* fs = DefaultFileSystem(),
                     std::chrono::milliseconds removed_check = kRemovedCheckInterval)
      : fs_(fs), removed_check_(removed_check) {}
  ~AppendLog();
  AppendLog(const AppendLog&) = delete;
  AppendLog& operator=(const AppendLog&) = delete;

  // False when the directory or the file cannot be made or written; the entry is dropped.
  bool Append(const std::string& path, std::string_view data);

 private:
  bool OpenLocked(const std::string& path);
  void CloseLocked();

  FileSystem* const fs_;
  const std::chrono::milliseconds removed_check_;
  std::mutex mu_;
  std::chrono::steady_clock::time_point next_removed_check_{};
  std::unique_ptr<WritableFile> file_;
  std::string path_;
};

}  // namespace platform

#endif  // PLATFORM_APPEND_FILE_H_
