/*
 * Wraps the real file system so crash tests can fail chosen calls and then roll the disk back to
 * what a power loss would keep. Every gated call goes through Allow, which counts it per kind and
 * decides whether it fails from the stop point, the one-shot call numbers and the path parts.
 * Alongside that, durable_ holds each file's text as of its last sync (or its absence), and
 * pending_ holds the name changes no SyncDir has covered yet; writes, syncs, renames and removes
 * update both under mu_. Crash replays pending_ backwards and then rewrites every tracked file to
 * its durable text.
 */
#include "tests/support/fault_file_system.h"

#include <algorithm>

namespace testing_support {

using platform::FileLock;
using platform::WritableFile;

// Counts its appends and syncs against its owner's kWrite and kSync rules; close, removal and size
// queries pass straight through and are not counted.
class FaultWritableFile : public WritableFile {
 public:
  FaultWritableFile(FaultFileSystem* fs, std::string path, std::unique_ptr<WritableFile> file)
      : fs_(fs), path_(std::move(path)), file_(std::move(file)) {}

  bool Append(std::string_view data) override {
    return fs_->Allow(FaultFileSystem::Op::kWrite, path_) && file_->Append(data);
  }
  // A successful sync reads the whole file back from the real file system and records it as
  // durable, so everything appended so far survives a later Crash.
  bool Sync() override {
    if (!fs_->Allow(FaultFileSystem::Op::kSync, path_) || !file_->Sync()) return false;
    std::string text;
    fs_->target()->ReadFile(path_, &text);
    fs_->Synced(path_, text);
    return true;
  }
  bool Close() override { return file_->Close(); }
  bool Removed() override { return file_->Removed(); }
  bool CurrentSize(uint64_t* size) override { return file_->CurrentSize(size); }

 private:
  FaultFileSystem* fs_;
  std::string path_;
  std::unique_ptr<WritableFile> file_;
};

void FaultFileSystem::FailNth(Op op, int n) {
  std::lock_guard<std::mutex> lock(mu_);
  // Stores an absolute call number: with 3 calls of op so far and n = 2, call 5 fails. Allow
  // counts before it compares, so n = 1 is the next call.
  fail_nth_[static_cast<int>(op)].push_back(calls_[static_cast<int>(op)] + n);
}

void FaultFileSystem::FailPath(Op op, const std::string& part) {
  std::lock_guard<std::mutex> lock(mu_);
  fail_path_.emplace_back(op, part);
}

void FaultFileSystem::StopAt(Op op, int n) {
  std::lock_guard<std::mutex> lock(mu_);
  // Only one stop point is kept; a later StopAt replaces the earlier one.
  stop_at_ = std::make_pair(op, calls_[static_cast<int>(op)] + n);
}

bool FaultFileSystem::stopped() const {
  std::lock_guard<std::mutex> lock(mu_);
  return stopped_;
}

int FaultFileSystem::Calls(Op op) const {
  std::lock_guard<std::mutex> lock(mu_);
  return calls_[static_cast<int>(op)];
}

bool FaultFileSystem::Allow(Op op, const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  // The counter rises even for calls refused below, so Calls reports attempts and the call numbers
  // given to FailNth and StopAt stay aligned.
  int n = ++calls_[static_cast<int>(op)];
  // Once stopped, everything but reads fails; this check comes before the one-shot list, so a
  // refused call after the stop never uses up a FailNth entry.
  if (stopped_ && op != Op::kRead) return false;
  if (stop_at_ && stop_at_->first == op && stop_at_->second == n) {
    stopped_ = true;
    return false;
  }
  std::vector<int>& nth = fail_nth_[static_cast<int>(op)];
  auto it = std::find(nth.begin(), nth.end(), n);
  if (it != nth.end()) {
    // Erasing the matched number makes each FailNth fire once.
    nth.erase(it);
    return false;
  }
  for (const auto& [fail_op, part] : fail_path_) {
    if (fail_op == op && path.find(part) != std::string::npos) return false;
  }
  return true;
}

bool FaultFileSystem::ReadFile(const std::string& path, std::string* out) {
  return Allow(Op::kRead, path) && target()->ReadFile(path, out);
}

void FaultFileSystem::NoteExisting(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  // Only the first sighting counts, so live, possibly unsynced contents never overwrite a durable
  // text that is already tracked.
  if (durable_.count(path) != 0) return;
  std::string text;
  if (target()->ReadFile(path, &text)) {
    durable_[path] = text;
  } else {
    // A file absent on first sight is durably absent, so Crash removes it if it has appeared
    // since.
    durable_[path] = std::nullopt;
  }
}

void FaultFileSystem::Synced(const std::string& path, const std::string& text) {
  std::lock_guard<std::mutex> lock(mu_);
  durable_[path] = text;
}

std::unique_ptr<WritableFile> FaultFileSystem::NewWritableFile(const std::string& path,
                                                               unsigned mode) {
  if (!Allow(Op::kOpen, path)) return nullptr;
  bool existed = target()->FileExists(path);
  std::unique_ptr<WritableFile> file = target()->NewWritableFile(path, mode);
  if (file == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(mu_);
  // The truncation may reach the disk before any of the new data does.
  durable_[path] = std::string();
  // Only a newly created name is pending; opening an existing file for writing changes no name.
  if (!existed) pending_.push_back({NameChange::kCreate, "", path, std::nullopt});
  return std::make_unique<FaultWritableFile>(this, path, std::move(file));
}

std::unique_ptr<WritableFile> FaultFileSystem::NewAppendableFile(const std::string& path) {
  if (!Allow(Op::kOpen, path)) return nullptr;
  bool existed = target()->FileExists(path);
  // An appendable open keeps the old bytes, so the file's prior contents are noted as durable
  // before anything can be appended.
  if (existed) NoteExisting(path);
  std::unique_ptr<WritableFile> file = target()->NewAppendableFile(path);
  if (file == nullptr) return nullptr;
  if (!existed) {
    std::lock_guard<std::mutex> lock(mu_);
    durable_[path] = std::string();
    pending_.push_back({NameChange::kCreate, "", path, std::nullopt});
  }
  return std::make_unique<FaultWritableFile>(this, path, std::move(file));
}

bool FaultFileSystem::SetMode(const std::string& path, unsigned mode) {
  // Mode changes are neither counted nor failable; they are only refused after a stop.
  return !stopped() && target()->SetMode(path, mode);
}

bool FaultFileSystem::RenameFile(const std::string& from, const std::string& to) {
  if (!Allow(Op::kRename, from)) return false;
  // Both names are noted before the rename so their earlier durable texts are known; replaced
  // keeps the destination's text for Crash to put back.
  NoteExisting(from);
  NoteExisting(to);
  if (!target()->RenameFile(from, to)) return false;
  std::lock_guard<std::mutex> lock(mu_);
  pending_.push_back({NameChange::kRename, from, to, durable_[to]});
  // The durable text moves with the name: after renaming a to b, b is treated as holding a's
  // synced text, unless Crash undoes the still-pending rename.
  durable_[to] = durable_[from];
  durable_.erase(from);
  return true;
}

bool FaultFileSystem::RemoveFile(const std::string& path) {
  if (!Allow(Op::kRemove, path)) return false;
  NoteExisting(path);
  if (!target()->RemoveFile(path)) return false;
  std::lock_guard<std::mutex> lock(mu_);
  // The removed file's durable text is kept so Crash can recreate it if its directory was never
  // synced.
  pending_.push_back({NameChange::kRemove, "", path, durable_[path]});
  durable_.erase(path);
  return true;
}

bool FaultFileSystem::CreateDirs(const std::string& path) {
  return Allow(Op::kMkdir, path) && target()->CreateDirs(path);
}

bool FaultFileSystem::SyncDir(const std::string& path) {
  if (!Allow(Op::kSyncDir, path) || !target()->SyncDir(path)) return false;
  std::lock_guard<std::mutex> lock(mu_);
  // Only changes whose new name sits directly in this directory become durable: SyncDir("/h")
  // settles "/h/a" but not "/h/d/a", and a rename is judged by its destination alone.
  std::string prefix = path == "/" ? path : path + "/";
  auto in_dir = [&](const std::string& p) {
    return p.compare(0, prefix.size(), prefix) == 0 &&
           p.find('/', prefix.size()) == std::string::npos;
  };
  std::erase_if(pending_, [&](const NameChange& c) { return in_dir(c.to); });
  return true;
}

std::unique_ptr<FileLock> FaultFileSystem::LockFile(const std::string& path) {
  if (!Allow(Op::kLock, path)) return nullptr;
  return target()->LockFile(path);
}

bool FaultFileSystem::OverwriteAt(const std::string& path, uint64_t offset, std::string_view data) {
  // Noted before Allow, so the durable text reflects the file as it was before this overwrite,
  // even when the call is refused.
  NoteExisting(path);
  if (!Allow(Op::kWrite, path)) return false;
  if (!Allow(Op::kSync, path)) {
    // The bytes are in the file but not on the disk: write them through the real file and
    // leave the durable text as it was.
    target()->OverwriteAt(path, offset, data);
    return false;
  }
  if (!target()->OverwriteAt(path, offset, data)) return false;
  std::lock_guard<std::mutex> lock(mu_);
  std::optional<std::string>& durable = durable_[path];
  // When the durable text covers the range, it is patched in place: durable "abcdef" with "XY" at
  // offset 2 gives "abXYef". Otherwise (absent, or the write reaches past it), the whole file is
  // reread as the new durable text.
  if (durable && offset + data.size() <= durable->size()) {
    durable->replace(offset, data.size(), data);
  } else {
    std::string text;
    if (target()->ReadFile(path, &text)) durable = text;
  }
  return true;
}

bool FaultFileSystem::TruncateFile(const std::string& path, uint64_t size) {
  NoteExisting(path);
  if (!Allow(Op::kWrite, path)) return false;
  if (!Allow(Op::kSync, path)) {
    target()->TruncateFile(path, size);
    return false;
  }
  if (!target()->TruncateFile(path, size)) return false;
  std::lock_guard<std::mutex> lock(mu_);
  std::optional<std::string>& durable = durable_[path];
  // Only a shrink is applied to the durable text; a size beyond it leaves the text as it was.
  if (durable && size <= durable->size()) durable->resize(size);
  return true;
}

void FaultFileSystem::Crash() {
  std::lock_guard<std::mutex> lock(mu_);
  platform::FileSystem* fs = target();
  // restore works on the real file system directly, bypassing Allow, so it runs even while
  // stopped; a present text is rewritten in full at mode 0644.
  auto restore = [&](const std::string& path, const std::optional<std::string>& text) {
    if (!text) {
      fs->RemoveFile(path);
      durable_.erase(path);
      return;
    }
    std::unique_ptr<WritableFile> file = fs->NewWritableFile(path, 0644);
    if (file != nullptr) {
      file->Append(*text);
      file->Close();
    }
    durable_[path] = text;
  };
  // Names first, newest change first, carrying each file's durable text along.
  for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
    // Newest first matters: for "write tmp, rename tmp to real", the rename is undone first (real
    // moves back to tmp, and real gets its replaced text or is removed), then undoing the create
    // removes tmp.
    switch (it->kind) {
      case NameChange::kCreate:
        restore(it->to, std::nullopt);
        break;
      case NameChange::kRename:
        fs->RenameFile(it->to, it->from);
        durable_[it->from] = durable_[it->to];
        restore(it->to, it->replaced);
        break;
      case NameChange::kRemove:
        restore(it->to, it->replaced);
        break;
    }
  }
  pending_.clear();
  // Then every file's data back to its last sync.
  for (const auto& [path, text] : durable_) {
    std::string now;
    bool exists = fs->ReadFile(path, &now);
    if (!text) {
      if (exists) fs->RemoveFile(path);
    } else if (!exists || now != *text) {
      std::unique_ptr<WritableFile> file = fs->NewWritableFile(path, 0644);
      if (file != nullptr) {
        file->Append(*text);
        file->Close();
      }
    }
  }
  // Only the stop is cleared; call counts, unused FailNth entries and FailPath rules stay in force
  // after the crash.
  stopped_ = false;
  stop_at_.reset();
}

}  // namespace testing_support
