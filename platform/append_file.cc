#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/paths.h"

namespace platform {

namespace {

bool WriteWhole(int fd, std::string_view data) {
  size_t done = 0;
  bool ok = true;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return ok;
}

// The descriptor's link count, 0 when it cannot be read. Kernels or sandboxes without statx
// get the full fstat.
unsigned long LinkCount(int fd) {
  struct statx sx {};
  if (statx(fd, "", AT_EMPTY_PATH, STATX_NLINK, &sx) == 0) return sx.stx_nlink;
  struct stat st {};
  return fstat(fd, &st) == 0 ? static_cast<unsigned long>(st.st_nlink) : 0;
}

}  // namespace

bool AppendToFile(const std::string& path, std::string_view data) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteWhole(fd, data);
  close(fd);
  return ok;
}

AppendLog::~AppendLog() {
  std::lock_guard<std::mutex> lock(mu_);
  CloseLocked();
}

void AppendLog::CloseLocked() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  path_.clear();
}

bool AppendLog::OpenLocked(const std::string& path) {
  CloseLocked();
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 && errno == ENOENT) {
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && MakeDirs(path.substr(0, slash))) {
      fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    }
  }
  if (fd < 0) return false;
  fd_ = fd;
  path_ = path;
  return true;
}

bool AppendLog::Append(const std::string& path, std::string_view data) {
  std::lock_guard<std::mutex> lock(mu_);
  if (fd_ >= 0 && path_ == path) {
    // Removed from under us (by a person or a clean-up): start a new file, as a fresh open
    // would have. A renamed file keeps the entries, as log rotation expects. Only the link
    // count is asked for: a stat that reads the file times makes the kernel stamp the next
    // write with a fine-grained time and journal the inode, which more than doubled the cost
    // of every log line.
    if (LinkCount(fd_) == 0) CloseLocked();
  }
  if ((fd_ < 0 || path_ != path) && !OpenLocked(path)) return false;
  if (WriteWhole(fd_, data)) return true;
  // A failed write (disk full, file system gone) is retried once on a fresh descriptor.
  return OpenLocked(path) && WriteWhole(fd_, data);
}

}  // namespace platform
