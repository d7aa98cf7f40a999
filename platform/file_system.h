#ifndef PLATFORM_FILE_SYSTEM_H_
#define PLATFORM_FILE_SYSTEM_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A file open for writing. Append is one write call, so on a file opened for appending,
// entries from other threads and processes never interleave within an entry.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual bool Append(std::string_view data) = 0;
  // Data appended so far survives a power loss once this returns true.
  virtual bool Sync() = 0;
  // Also closes; later calls fail.
  virtual bool Close() = 0;
  // True when the file was removed from under the open descriptor.
  virtual bool Removed() = 0;
  // The file's size as it stands, asked of the open descriptor (no path lookup), for a writer
  // that keeps its file open between entries. False when the file was removed from under the
  // descriptor or the size cannot be had: the writer then opens the path again.
  virtual bool CurrentSize(uint64_t* size) = 0;
};

// Held while it lives: an exclusive advisory lock on a lock file.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

struct FileInfo {
  bool regular = false;
  unsigned mode = 0;      // permission bits
  bool writable = false;  // has write bits and the caller may write it
  uint64_t size = 0;
};

// What tells one version of a file from another without reading it: a replacement by
// rename has another inode, a change in place new file times (and mostly another size).
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;
  // The permission bits, so that one look tells a read-only file too. Not part of the
  // version (a change of them moves the change time anyway), nor of the stored stamps.
  unsigned mode = 0;
  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size && mtime_ns == o.mtime_ns &&
           ctime_ns == o.ctime_ns;
  }
};

// The file operations our writers use: the configuration file, the logs, the records. Code
// takes a FileSystem (the POSIX one by default) so tests can put a wrapper in between that
// fails a chosen call or simulates a crash.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Creates or truncates the file, with `mode` for a new file.
  virtual std::unique_ptr<WritableFile> NewWritableFile(const std::string& path,
                                                        unsigned mode = 0644) = 0;
  // Opens for appending, creating the file when missing.
  virtual std::unique_ptr<WritableFile> NewAppendableFile(const std::string& path) = 0;
  // False when the file cannot be read; `out` then is empty.
  virtual bool ReadFile(const std::string& path, std::string* out) = 0;
  virtual bool FileExists(const std::string& path) = 0;
  virtual bool Stat(const std::string& path, FileInfo* info) = 0;
  // Whether the caller may write the file (its permissions and the file system's), without
  // looking at its write bits: root passes even where there are none.
  virtual bool Writable(const std::string& path) = 0;
  virtual bool SetMode(const std::string& path, unsigned mode) = 0;
  // Replaces `to` atomically: a reader sees the old file or the new one, never a mix.
  virtual bool RenameFile(const std::string& from, const std::string& to) = 0;
  virtual bool RemoveFile(const std::string& path) = 0;
  // mkdir -p; true when the directory exists afterwards.
  virtual bool CreateDirs(const std::string& path) = 0;
  // Makes the directory's entries (created, renamed, removed names) durable.
  virtual bool SyncDir(const std::string& path) = 0;
  // Waits for the exclusive lock on `path` (created when missing); nullptr on failure.
  virtual std::unique_ptr<FileLock> LockFile(const std::string& path) = 0;
  // The identity of the file at `path`, and the file clock's time now in the same units as
  // its change time. False when the file is missing or this file system cannot tell (then
  // callers must not cache what they read).
  virtual bool Identify(const std::string& path, FileIdentity* id, int64_t* now_ns) = 0;

  // ---- In-place overwrite ----
  // Overwrites data.size() bytes of an existing file from `offset` on, where the file
  // already has bytes (the size, the name and every other byte stay), and makes them
  // durable before answering true. No rename and no directory sync, so it is far cheaper
  // than a replacement; meant for a few bytes within one disk sector, which a crash leaves
  // either old or new. False when the file is missing, too short or cannot be written.
  virtual bool OverwriteAt(const std::string& path, uint64_t offset, std::string_view data) = 0;

  // ---- Fixed-size records ----
  // Up to `length` bytes from `offset` on; fewer at the end of the file. False when the file
  // cannot be read (`out` then is empty).
  virtual bool ReadAt(const std::string& path, uint64_t offset, size_t length,
                      std::string* out) = 0;
  // Cuts an existing file to `size` bytes (never grows it) and makes the new size durable.
  virtual bool TruncateFile(const std::string& path, uint64_t size) = 0;
  // The names in a directory (no "." or ".."), unsorted. False when it cannot be listed.
  virtual bool ListDir(const std::string& path, std::vector<std::string>* names) = 0;
};

// The process-wide POSIX file system; never destroyed.
FileSystem* DefaultFileSystem();

// Forwards every call to another file system. Tests subclass it and override the calls
// they want to fail or watch.
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem* target) : target_(target) {}
  // Where the calls go; a wrapper that follows something else (the current module context)
  // overrides this.
  virtual FileSystem* target() const { return target_; }

  std::unique_ptr<WritableFile> NewWritableFile(const std::string& path, unsigned mode) override {
    return target()->NewWritableFile(path, mode);
  }
  std::unique_ptr<WritableFile> NewAppendableFile(const std::string& path) override {
    return target()->NewAppendableFile(path);
  }
  bool ReadFile(const std::string& path, std::string* out) override {
    return target()->ReadFile(path, out);
  }
  bool FileExists(const std::string& path) override { return target()->FileExists(path); }
  bool Stat(const std::string& path, FileInfo* info) override { return target()->Stat(path, info); }
  bool Writable(const std::string& path) override { return target()->Writable(path); }
  bool SetMode(const std::string& path, unsigned mode) override {
    return target()->SetMode(path, mode);
  }
  bool RenameFile(const std::string& from, const std::string& to) override {
    return target()->RenameFile(from, to);
  }
  bool RemoveFile(const std::string& path) override { return target()->RemoveFile(path); }
  bool CreateDirs(const std::string& path) override { return target()->CreateDirs(path); }
  bool SyncDir(const std::string& path) override { return target()->SyncDir(path); }
  std::unique_ptr<FileLock> LockFile(const std::string& path) override {
    return target()->LockFile(path);
  }
  bool Identify(const std::string& path, FileIdentity* id, int64_t* now_ns) override {
    return target()->Identify(path, id, now_ns);
  }

  bool OverwriteAt(const std::string& path, uint64_t offset, std::string_view data) override {
    return target()->OverwriteAt(path, offset, data);
  }
  bool ReadAt(const std::string& path, uint64_t offset, size_t length, std::string* out) override {
    return target()->ReadAt(path, offset, length, out);
  }
  bool TruncateFile(const std::string& path, uint64_t size) override {
    return target()->TruncateFile(path, size);
  }
  bool ListDir(const std::string& path, std::vector<std::string>* names) override {
    return target()->ListDir(path, names);
  }

 private:
  FileSystem* target_;
};

// The directory part of a path ("." for a bare name).
std::string DirName(const std::string& path);

}  // namespace platform

#endif  // PLATFORM_FILE_SYSTEM_H_
