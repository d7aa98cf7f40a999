#ifndef PLATFORM_APPEND_FILE_H_
#define PLATFORM_APPEND_FILE_H_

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
// next day, another directory) or a file removed from under it opens the file again, and a
// missing directory is created on the way.
class AppendLog {
 public:
  explicit AppendLog(FileSystem* fs = DefaultFileSystem()) : fs_(fs) {}
  ~AppendLog();
  AppendLog(const AppendLog&) = delete;
  AppendLog& operator=(const AppendLog&) = delete;

  // False when the directory or the file cannot be made or written; the entry is dropped.
  bool Append(const std::string& path, std::string_view data);

 private:
  bool OpenLocked(const std::string& path);
  void CloseLocked();

  FileSystem* const fs_;
  std::mutex mu_;
  std::unique_ptr<WritableFile> file_;
  std::string path_;
};

}  // namespace platform

#endif  // PLATFORM_APPEND_FILE_H_
