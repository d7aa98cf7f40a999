#ifndef TESTS_SUPPORT_FAULT_FILE_SYSTEM_H_
#define TESTS_SUPPORT_FAULT_FILE_SYSTEM_H_

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace testing_support {

// A file system for crash and failure tests, over the real one (use it in a temporary
// directory). It remembers what a power loss would keep: file contents as of their last
// Sync, names as of their directory's last SyncDir. Files that existed before it first saw
// them count as durable.
//
//  - FailNth / FailPath make a chosen call fail without effect, deterministically.
//  - StopAt makes the process "die" just before the nth call of a kind: that call and every
//    later change fail without touching the disk, as nothing runs after a crash.
//  - Crash() then brings the disk back to its durable state: unsynced data is cut off and
//    created or renamed names not yet synced in their directory are undone.
class FaultFileSystem : public platform::FileSystemWrapper {
 public:
  enum class Op { kOpen, kWrite, kSync, kRename, kRemove, kSyncDir, kMkdir, kLock, kRead, kCount };

  explicit FaultFileSystem(platform::FileSystem* target = platform::DefaultFileSystem())
      : FileSystemWrapper(target) {}

  // The nth call of `op` from now on (1 = the next one) fails, once.
  void FailNth(Op op, int n);
  // Every call of `op` on a path containing `part` fails.
  void FailPath(Op op, const std::string& part);
  // The process dies just before the nth call of `op` from now on.
  void StopAt(Op op, int n);
  bool stopped() const;
  // Drops what was not durable and lets calls through again.
  void Crash();
  // Calls of `op` so far (failed ones included).
  int Calls(Op op) const;

  // A read fails only when told to (FailNth, FailPath): a stopped process changes nothing,
  // and what it reads before the crash is for the test to look at.
  bool ReadFile(const std::string& path, std::string* out) override;
  std::unique_ptr<platform::WritableFile> NewWritableFile(const std::string& path,
                                                          unsigned mode) override;
  std::unique_ptr<platform::WritableFile> NewAppendableFile(const std::string& path) override;
  bool SetMode(const std::string& path, unsigned mode) override;
  bool RenameFile(const std::string& from, const std::string& to) override;
  bool RemoveFile(const std::string& path) override;
  bool CreateDirs(const std::string& path) override;
  bool SyncDir(const std::string& path) override;
  std::unique_ptr<platform::FileLock> LockFile(const std::string& path) override;
  // A crash brings files back behind the readers' backs: nothing read through this file
  // system may be cached, so it never tells files apart.
  bool Identify(const std::string&, platform::FileIdentity*, int64_t*) override { return false; }
  // Counts as a kWrite (the bytes reach the file) and then a kSync (they reach the disk):
  // stopped at the write the file is untouched; stopped at the sync readers see the new
  // bytes but Crash() brings back the old ones.
  bool OverwriteAt(const std::string& path, uint64_t offset, std::string_view data) override;
  // Counted as OverwriteAt is: stopped at the sync the file is cut but Crash() brings the
  // cut-off bytes back.
  bool TruncateFile(const std::string& path, uint64_t size) override;

 private:
  friend class FaultWritableFile;
  // A name change not yet synced in its directory, with what undoing it needs.
  struct NameChange {
    enum Kind { kCreate, kRename, kRemove } kind;
    std::string from, to;                 // kCreate / kRemove: `to` only
    std::optional<std::string> replaced;  // durable text of `to` before the change
  };

  // False when the call must fail (counted either way).
  bool Allow(Op op, const std::string& path);
  // Durable text of a file that existed before we saw it, noted on first sight.
  void NoteExisting(const std::string& path);
  void Synced(const std::string& path, const std::string& text);

  mutable std::mutex mu_;
  int calls_[static_cast<int>(Op::kCount)] = {};
  std::map<int, std::vector<int>> fail_nth_;  // op -> absolute call numbers
  std::vector<std::pair<Op, std::string>> fail_path_;
  std::optional<std::pair<Op, int>> stop_at_;
  bool stopped_ = false;
  std::map<std::string, std::optional<std::string>> durable_;  // path -> text (none = absent)
  std::vector<NameChange> pending_;
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_FAULT_FILE_SYSTEM_H_
