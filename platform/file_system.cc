/*
 * Implements the FileSystem interface on POSIX calls, and adds DirName. DefaultFileSystem hands
 * out one PosixFileSystem, made on first use and never freed. Opened files come back as
 * PosixWritableFile objects that own their descriptor until Close or destruction; after that,
 * Append fails and Removed reports true. LockFile holds an exclusive flock for as long as the
 * returned FileLock lives. Reads, in-place overwrites and truncation each open and close their own
 * descriptor per call.
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/paths.h"

namespace platform {
namespace {

class PosixWritableFile : public WritableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}
  ~PosixWritableFile() override { Close(); }

  bool Append(std::string_view data) override {
    // write may take only part of the data, so the loop goes on from where it stopped; an
    // interrupted call is retried, and a zero-byte write counts as failure so the loop cannot
    // spin.
    if (fd_ < 0) return false;
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = write(fd_, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  bool Sync() override { return fd_ >= 0 && fdatasync(fd_) == 0; }
  bool Close() override {
    // A second Close returns false, so closing explicitly and then destroying the object closes
    // the descriptor only once.
    if (fd_ < 0) return false;
    bool ok = close(fd_) == 0;
    fd_ = -1;
    return ok;
  }
  // Only the link count is asked for: a stat that reads the file times makes the kernel
  // stamp the next write with a fine-grained time and journal the inode, which more than
  // doubled the cost of every log line. Kernels or sandboxes without statx get the fstat.
  bool Removed() override {
    if (fd_ < 0) return true;
    struct statx sx {};
    // A link count of 0 means every name is gone while the descriptor stays open; a renamed file
    // still has a link and is not reported.
    if (statx(fd_, "", AT_EMPTY_PATH, STATX_NLINK, &sx) == 0) return sx.stx_nlink == 0;
    struct stat st {};
    return fstat(fd_, &st) != 0 || st.st_nlink == 0;
  }
  // Size and link count only, for the reason Removed gives.
  bool CurrentSize(uint64_t* size) override {
    if (fd_ < 0) return false;
    struct statx sx {};
    if (statx(fd_, "", AT_EMPTY_PATH, STATX_NLINK | STATX_SIZE, &sx) == 0) {
      *size = sx.stx_size;
      // When the file was removed, the size is still stored but the result is false.
      return sx.stx_nlink != 0;
    }
    struct stat st {};
    if (fstat(fd_, &st) != 0 || st.st_nlink == 0) return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
  }

 private:
  int fd_;
};

class PosixFileLock : public FileLock {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}
  ~PosixFileLock() override { close(fd_); }  // closing drops the lock

 private:
  int fd_;
};

class PosixFileSystem : public FileSystem {
 public:
  std::unique_ptr<WritableFile> NewWritableFile(const std::string& path, unsigned mode) override {
    // The mode applies only when the file is created, and the process umask still clears bits from
    // it; an existing file is emptied.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixWritableFile>(fd);
  }
  std::unique_ptr<WritableFile> NewAppendableFile(const std::string& path) override {
    // With O_APPEND every write lands at the current end, even when other descriptors are writing
    // to the same file.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixWritableFile>(fd);
  }
  bool ReadFile(const std::string& path, std::string* out) override {
    out->clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[65536];
    bool ok = true;
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      // A read error leaves the output empty and returns false; a return of 0 is the normal end of
      // the file.
      if (n < 0) ok = false;
      if (n <= 0) break;
      out->append(buf, static_cast<size_t>(n));
    }
    close(fd);
    if (!ok) out->clear();
    return ok;
  }
  bool FileExists(const std::string& path) override { return access(path.c_str(), F_OK) == 0; }
  bool Stat(const std::string& path, FileInfo* info) override {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    info->regular = S_ISREG(st.st_mode);
    info->mode = st.st_mode & 07777;
    // A file without write bits is read-only even for root, who passes access().
    info->writable = (st.st_mode & 0222) != 0 && access(path.c_str(), W_OK) == 0;
    info->size = static_cast<uint64_t>(st.st_size);
    return true;
  }
  bool Writable(const std::string& path) override { return access(path.c_str(), W_OK) == 0; }
  bool SetMode(const std::string& path, unsigned mode) override {
    return chmod(path.c_str(), mode) == 0;
  }
  bool RenameFile(const std::string& from, const std::string& to) override {
    return rename(from.c_str(), to.c_str()) == 0;
  }
  bool RemoveFile(const std::string& path) override { return unlink(path.c_str()) == 0; }
  bool CreateDirs(const std::string& path) override { return MakeDirs(path); }
  bool SyncDir(const std::string& path) override {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int rc = fsync(fd);
    // Some file systems cannot sync a directory at all; their entries are as durable as
    // they get.
    bool ok = rc == 0 || errno == EINVAL || errno == ENOTSUP;
    // ok was taken from errno before close, so an error set by close cannot change the result.
    close(fd);
    return ok;
  }
  std::unique_ptr<FileLock> LockFile(const std::string& path) override {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    // Blocks until the lock is granted; only an interrupted wait is tried again.
    while (flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        close(fd);
        return nullptr;
      }
    }
    return std::make_unique<PosixFileLock>(fd);
  }
  bool Identify(const std::string& path, FileIdentity* id, int64_t* now_ns) override {
    struct stat st {};
    // stat follows links, so a link to a regular file counts as that file.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    id->device = static_cast<uint64_t>(st.st_dev);
    id->inode = static_cast<uint64_t>(st.st_ino);
    id->size = static_cast<uint64_t>(st.st_size);
    // Seconds and nanoseconds combine into one count: 2 s and 5 ns give 2000000005.
    id->mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id->ctime_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    id->mode = st.st_mode & 07777;
    // File times come from the wall clock.
    struct timespec ts {};
    // Taken right after the stat, so the caller can compare now_ns with mtime_ns and ctime_ns on
    // the same scale.
    clock_gettime(CLOCK_REALTIME, &ts);
    *now_ns = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    return true;
  }

  bool OverwriteAt(const std::string& path, uint64_t offset, std::string_view data) override {
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // Never past the end: that would grow the file, which then needs more than a data sync.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              offset + data.size() <= static_cast<uint64_t>(st.st_size);
    size_t done = 0;
    while (ok && done < data.size()) {
      ssize_t n =
          pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ok = false;
      // Partial writes move the offset forward, so the next pwrite goes on exactly where the last
      // one stopped.
      if (n > 0) done += static_cast<size_t>(n);
    }
    // The size stays, so a data sync makes the bytes durable without journaling the times.
    if (ok) ok = fdatasync(fd) == 0;
    // A failing close also fails the call, even when the data sync succeeded.
    if (close(fd) != 0) ok = false;
    return ok;
  }

  bool ReadAt(const std::string& path, uint64_t offset, size_t length, std::string* out) override {
    out->clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out->resize(length);
    size_t done = 0;
    bool ok = true;
    while (done < length) {
      // pread may return fewer bytes than asked for, so the loop repeats until it has the full
      // length or reaches the end of the file.
      ssize_t n = pread(fd, out->data() + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
    // On an error the output is empty; at the end of the file it is cut to the bytes read. For
    // example, a 10-byte file read at offset 8 for 5 bytes gives 2 bytes and true.
    out->resize(ok ? done : 0);
    return ok;
  }

  bool TruncateFile(const std::string& path, uint64_t size) override {
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok =
        fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size <= static_cast<uint64_t>(st.st_size);
    if (ok && size < static_cast<uint64_t>(st.st_size)) {
      // A changed size is metadata: only a full sync makes it durable.
      ok = ftruncate(fd, static_cast<off_t>(size)) == 0 && fsync(fd) == 0;
    }
    if (close(fd) != 0) ok = false;
    return ok;
  }

  bool ListDir(const std::string& path, std::vector<std::string>* names) override {
    names->clear();
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return false;
    // Names come back in the order readdir gives them, unsorted.
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names->push_back(std::move(name));
    }
    closedir(dir);
    return true;
  }
};

}  // namespace

FileSystem* DefaultFileSystem() {
  // Never deleted, so it still works from destructors that run at process exit.
  static FileSystem* fs = new PosixFileSystem();
  return fs;
}

std::string DirName(const std::string& path) {
  // Examples: "a/b" gives "a", "/a" gives "/", "a" gives ".", and "a/b/" gives "a/b".
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace platform
