#include "ledger/record_store.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/paths.h"
#include "platform/text.h"

namespace ordovan {
namespace {

namespace rr = record_result;

constexpr size_t kTerminalIdSize = 10;
constexpr size_t kDateSize = 8;

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string DateDaysBefore(const platform::LocalTime& today, int days) {
  // From noon, so a daylight-saving hour can never move the result to another date.
  int64_t noon = platform::LocalToEpochMillis(today.year, today.month, today.day, 12, 0, 0, 0);
  return platform::Clock::ToLocal(noon - static_cast<int64_t>(days) * 86400000).Date8();
}

RecordStore::RecordStore(std::string home, const platform::Clock& clock, platform::FileSystem* fs)
    : home_(std::move(home)),
      folder_(platform::JoinPath(home_, kRecordFolderName)),
      clock_(clock),
      fs_(fs) {}

bool RecordStore::UsableTerminalId(std::string_view terminal_id) {
  if (terminal_id.size() != kTerminalIdSize) return false;
  if (terminal_id.find("..") != std::string_view::npos) return false;
  return std::all_of(terminal_id.begin(), terminal_id.end(),
                     [](char c) { return c > ' ' && c < 0x7f && c != '/' && c != '\\'; });
}

bool RecordStore::SplitFileName(std::string_view name, std::string* terminal_id,
                                std::string* date8) {
  if (name.size() != kTerminalIdSize + 1 + kDateSize || name[kTerminalIdSize] != '.') return false;
  std::string_view date = name.substr(kTerminalIdSize + 1);
  if (!platform::AllDigits(date)) return false;
  if (terminal_id != nullptr) terminal_id->assign(name.substr(0, kTerminalIdSize));
  if (date8 != nullptr) date8->assign(date);
  return true;
}

std::string RecordStore::FileFor(std::string_view terminal_id, std::string_view date8) const {
  if (!UsableTerminalId(terminal_id) || date8.size() != kDateSize || !platform::AllDigits(date8))
    return {};
  std::string name(terminal_id);
  name += '.';
  name += date8;
  return platform::JoinPath(folder_, name);
}

std::string RecordStore::Today() const { return clock_.Now().Date8(); }

bool RecordStore::OwnFile(const std::string& file) const {
  return platform::DirName(file) == folder_ && SplitFileName(BaseName(file), nullptr, nullptr) &&
         UsableTerminalId(BaseName(file).substr(0, kTerminalIdSize));
}

std::unique_ptr<platform::WritableFile> RecordStore::OpenForAppend(const std::string& path,
                                                                   uint64_t* size, bool* created,
                                                                   int* error) {
  if (!fs_->FileExists(folder_)) {
    if (!fs_->CreateDirs(folder_)) {
      *error = rr::kFolder;
      return nullptr;
    }
    // The folder's own name must survive as well as the file made in it.
    fs_->SyncDir(home_);
  }
  platform::FileInfo info;
  const bool existed = fs_->Stat(path, &info);
  if (existed && !info.regular) {
    *error = rr::kOpen;
    return nullptr;
  }
  std::unique_ptr<platform::WritableFile> file = fs_->NewAppendableFile(path);
  if (file == nullptr) *error = rr::kOpen;
  *size = existed ? info.size : 0;
  *created = !existed;
  return file;
}

int RecordStore::Append(std::string_view terminal_id, const std::string& line,
                        RecordLocation* where) {
  if (line.size() != kRecordLineSize || line.compare(kRecordLineSize - 2, 2, "\r\n") != 0 ||
      (line[0] != kStatusActive && line[0] != kStatusCancelled)) {
    return rr::kBadLine;
  }
  std::lock_guard<std::mutex> lock(mu_);
  // Today's file by the clock. Its name is worked out again only when the day or the
  // terminal changes: the local date costs more than the write it names on a memory file
  // system.
  const int64_t now = clock_.NowMillis();
  if (now < day_begin_ms_ || now >= day_end_ms_ || terminal_id != day_terminal_id_) {
    const platform::LocalTime today = platform::Clock::ToLocal(now);
    day_path_ = FileFor(terminal_id, today.Date8());
    if (day_path_.empty()) {
      day_end_ms_ = day_begin_ms_;  // nothing cached
      return rr::kBadTerminalId;
    }
    day_terminal_id_.assign(terminal_id);
    day_begin_ms_ = platform::LocalToEpochMillis(today.year, today.month, today.day, 0, 0, 0, 0);
    day_end_ms_ = platform::LocalToEpochMillis(today.year, today.month, today.day + 1, 0, 0, 0, 0);
  }
  const std::string& path = day_path_;
  // The file of the last append, still open: its size from the descriptor. Another day's,
  // or one removed or replaced since, is let go and the path opened afresh.
  uint64_t size = 0;
  bool created = false;
  if (open_ != nullptr && (open_path_ != path || !open_->CurrentSize(&size))) {
    open_->Close();
    open_.reset();
  }
  if (open_ == nullptr) {
    int error = rr::kOk;
    open_ = OpenForAppend(path, &size, &created, &error);
    if (open_ == nullptr) return error;
    open_path_ = path;
  }
  if (size % kRecordLineSize != 0) {
    // A line cut short: only the incomplete tail goes, so the line appended now starts
    // where its index says.
    const uint64_t whole = size - size % kRecordLineSize;
    if (!fs_->TruncateFile(path, whole)) {
      open_.reset();
      return rr::kRepair;
    }
    size = whole;
  }
  // A file made here has its name synced with the first line that stands. Until then it is
  // owed, whatever step failed: the next append finds the file there and must still sync it,
  // or a crash could take the file, and lines reported written, with it.
  if (created) folder_sync_owed_ = true;
  int rc = rr::kOk;
  if (!open_->Append(line)) {
    rc = rr::kWrite;
  } else if (!open_->Sync()) {
    rc = rr::kSync;
  } else if (folder_sync_owed_) {
    if (fs_->SyncDir(folder_)) {
      folder_sync_owed_ = false;
    } else {
      rc = rr::kSync;
    }
  }
  if (rc != rr::kOk) {
    // A file that failed once is not trusted with the next line: it is opened again.
    open_->Close();
    open_.reset();
    // Whatever part of the line got in must not stand as a record nobody was told about;
    // when this fails too, the next append cuts it.
    fs_->TruncateFile(path, size);
    return rc;
  }
  if (where != nullptr) {
    where->file = path;
    where->index = static_cast<int>(size / kRecordLineSize);
  }
  return rr::kOk;
}

Record RecordStore::ReadRecord(const std::string& file, int index) const {
  if (index < 0) return Record{};
  std::string line;
  if (!fs_->ReadAt(file, static_cast<uint64_t>(index) * kRecordLineSize, kRecordLineSize, &line) ||
      line.size() < kRecordLineSize) {
    return Record{};
  }
  return ParseRecordLine(line, index);
}

std::vector<Record> RecordStore::ReadFileRecords(const std::string& file,
                                                 const RecordFieldMask& wanted) const {
  std::vector<Record> records;
  std::string text;
  if (!fs_->ReadFile(file, &text)) return records;
  // A torn tail is no line yet: the next append cuts it off.
  const size_t lines = text.size() / kRecordLineSize;
  records.reserve(lines);
  std::string_view all(text);
  for (size_t i = 0; i < lines; ++i) {
    records.push_back(ParseRecordLine(all.substr(i * kRecordLineSize, kRecordLineSize),
                                      static_cast<int>(i), wanted));
  }
  return records;
}

std::vector<Record> RecordStore::ReadFileRecords(const std::string& file) const {
  RecordFieldMask all;
  all.fill(true);
  return ReadFileRecords(file, all);
}

std::vector<Record> RecordStore::ReadDay(std::string_view terminal_id,
                                         std::string_view date8) const {
  const std::string path = FileFor(terminal_id, date8);
  if (path.empty()) return {};
  return ReadFileRecords(path);
}

int RecordStore::MarkCancelled(const std::string& file, int index,
                               std::string_view approval_number) {
  if (!OwnFile(file)) return rr::kBadFile;
  std::lock_guard<std::mutex> lock(mu_);
  Record r = ReadRecord(file, index);
  if (!r.valid()) return rr::kNotFound;
  if (r.status != kStatusActive) return rr::kAlreadyCancelled;
  std::string_view wanted = approval_number;
  while (!wanted.empty() && wanted.back() == ' ') wanted.remove_suffix(1);
  if (!r.is_approval() || wanted.empty() || r[RecordField::kApprovalNumber] != wanted) {
    return rr::kMismatch;
  }
  const char mark[1] = {kStatusCancelled};
  if (!fs_->OverwriteAt(file, static_cast<uint64_t>(index) * kRecordLineSize,
                        std::string_view(mark, 1))) {
    return rr::kWrite;
  }
  return rr::kOk;
}

int RecordStore::Housekeeping() {
  if (!fs_->FileExists(folder_)) return 0;
  std::vector<std::string> names;
  if (!fs_->ListDir(folder_, &names)) return -1;
  const long cutoff = std::atol(DateDaysBefore(clock_.Now(), kRecordKeepDays).c_str());
  int removed = 0;
  std::lock_guard<std::mutex> lock(mu_);
  for (const std::string& name : names) {
    std::string date;
    // Anything else in the folder is someone's file, not an old record.
    if (!SplitFileName(name, nullptr, &date)) continue;
    const std::string path = platform::JoinPath(folder_, name);
    platform::FileInfo info;
    if (!fs_->Stat(path, &info) || !info.regular) continue;
    if (std::atol(date.c_str()) < cutoff && fs_->RemoveFile(path)) ++removed;
  }
  if (removed > 0) fs_->SyncDir(folder_);
  return removed;
}

std::vector<std::string> RecordStore::FilesBetween(std::string_view from,
                                                   std::string_view to) const {
  std::vector<std::string> files;
  std::vector<std::string> names;
  if (!fs_->ListDir(folder_, &names)) return files;
  for (const std::string& name : names) {
    std::string tid, date;
    if (!SplitFileName(name, &tid, &date) || !UsableTerminalId(tid)) continue;
    if (date < from || date > to) continue;
    files.push_back(platform::JoinPath(folder_, name));
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace ordovan
