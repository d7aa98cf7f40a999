#include "platform/append_file.h"

namespace platform {

bool AppendToFile(const std::string& path, std::string_view data, FileSystem* fs) {
  std::unique_ptr<WritableFile> file = fs->NewAppendableFile(path);
  if (file == nullptr) return false;
  bool ok = file->Append(data);
  return file->Close() && ok;
}

AppendLog::~AppendLog() {
  std::lock_guard<std::mutex> lock(mu_);
  CloseLocked();
}

void AppendLog::CloseLocked() {
  if (file_ != nullptr) file_->Close();
  file_.reset();
  path_.clear();
}

bool AppendLog::OpenLocked(const std::string& path) {
  CloseLocked();
  std::unique_ptr<WritableFile> file = fs_->NewAppendableFile(path);
  if (file == nullptr) {
    // A missing directory is made on the way (a new log folder, a folder cleaned away).
    std::string dir = DirName(path);
    if (dir == "." || dir == "/" || fs_->FileExists(dir) || !fs_->CreateDirs(dir)) return false;
    file = fs_->NewAppendableFile(path);
  }
  if (file == nullptr) return false;
  file_ = std::move(file);
  path_ = path;
  next_removed_check_ = std::chrono::steady_clock::now() + removed_check_;
  return true;
}

bool AppendLog::Append(const std::string& path, std::string_view data) {
  std::lock_guard<std::mutex> lock(mu_);
  // Removed from under us (by a person or a clean-up): start a new file, as a fresh open
  // would have. A renamed file keeps the entries, as log rotation expects.
  if (file_ != nullptr && path_ == path) {
    auto now = std::chrono::steady_clock::now();
    if (now >= next_removed_check_) {
      next_removed_check_ = now + removed_check_;
      if (file_->Removed()) CloseLocked();
    }
  }
  if ((file_ == nullptr || path_ != path) && !OpenLocked(path)) return false;
  if (file_->Append(data)) return true;
  // A failed write (disk full, file system gone) is retried once on a fresh descriptor.
  return OpenLocked(path) && file_->Append(data);
}

}  // namespace platform
