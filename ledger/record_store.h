#ifndef LEDGER_RECORD_STORE_H_
#define LEDGER_RECORD_STORE_H_

// The daily transaction record files of the program home:
//   <home>/KaloSelfTran/<terminal ID>.<YYYYMMDD>
// one 3199-byte line per record (record_line.h), appended, and one change in place: an
// approval's status turning from "0" to "1" when it is cancelled.
//
// What keeps the files sound when the machine stops at any moment:
//  - a line is appended with one write and then data-synced; a new file's name is synced
//    in its folder; the caller learns whether the line is on the disk. Today's file stays
//    open between appends (its size asked of the descriptor each time); any failure, a
//    removed file or another day closes it, and the next append opens the path again;
//  - a file whose size is not a whole number of lines (a line cut short by a crash or a
//    full disk) gets its torn tail cut off before the next line is appended, so the next
//    line still starts at its index x 3199; whole lines are never touched;
//  - a status is turned to "1" only in the line whose approval number is the one being
//    cancelled, with an in-place write of one byte and a data sync;
//  - the start-up clean-up removes only names of the form <10 characters>.<8 digits>;
//  - a terminal ID that could leave the folder ("/", "..", control characters) never
//    becomes a file name.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ledger/record_line.h"
#include "platform/clock.h"
#include "platform/file_system.h"

namespace ordovan {

inline constexpr char kRecordFolderName[] = "KaloSelfTran";
inline constexpr int kRecordKeepDays = 90;

// Results of the store's writes.
namespace record_result {
inline constexpr int kOk = 1;
inline constexpr int kAlreadyCancelled = 0;  // MarkCancelled: the status was not "0"
inline constexpr int kBadTerminalId = -1;    // could not name a file
inline constexpr int kBadLine = -2;          // not a 3199-byte record line
inline constexpr int kFolder = -3;           // the folder could not be made
inline constexpr int kOpen = -4;             // the file could not be opened or examined
inline constexpr int kRepair = -5;           // the torn tail could not be cut off
inline constexpr int kWrite = -6;            // the line or the status did not reach the file
inline constexpr int kSync = -7;             // ... or not the disk
inline constexpr int kNotFound = -8;         // MarkCancelled: no readable record at the index
inline constexpr int kMismatch = -9;         // MarkCancelled: another approval, or not an approval
inline constexpr int kBadFile = -10;         // MarkCancelled: not a record file of this store
}  // namespace record_result

// Where a record went: its file and line number.
struct RecordLocation {
  std::string file;
  int index = -1;
};

class RecordStore {
 public:
  // `home` is the program home; the folder is made when the first record is written.
  RecordStore(std::string home, const platform::Clock& clock,
              platform::FileSystem* fs = platform::DefaultFileSystem());

  const std::string& folder() const { return folder_; }

  // A terminal ID names a file when it is exactly 10 printable ASCII characters other than
  // "/" and "\\" and without "..".
  static bool UsableTerminalId(std::string_view terminal_id);
  // The file of a terminal ID and a date (YYYYMMDD), or empty when either cannot name one.
  std::string FileFor(std::string_view terminal_id, std::string_view date8) const;
  // Today's date, YYYYMMDD, by the store's clock.
  std::string Today() const;

  // Appends `line` (ComposeRecordLine) to today's file of `terminal_id`. kOk once the line
  // is on the disk, with its place in `*where`; otherwise a negative record_result, and the
  // file holds only whole lines it held before (or is cut back to them at the next append).
  int Append(std::string_view terminal_id, const std::string& line,
             RecordLocation* where = nullptr);

  // The record at `index` of `file`; invalid when missing or unreadable.
  Record ReadRecord(const std::string& file, int index) const;
  // Every whole line of a day's file, in order: element n is line n (an invalid one with
  // index -1 and empty fields). Empty for a missing or unreadable file.
  std::vector<Record> ReadDay(std::string_view terminal_id, std::string_view date8) const;
  std::vector<Record> ReadFileRecords(const std::string& file) const;
  std::vector<Record> ReadFileRecords(const std::string& file, const RecordFieldMask& wanted) const;

  // Turns the status of the approval at `index` of `file` from "0" to "1", only when that
  // line is an approval whose approval number is `approval_number`. kOk once on the disk,
  // kAlreadyCancelled when its status was not "0" (left as it is), else negative.
  int MarkCancelled(const std::string& file, int index, std::string_view approval_number);

  // The start-up clean-up: removes the record files dated more than 90 days before today.
  // The number removed, or -1 when the folder exists but cannot be listed.
  int Housekeeping();

  // The record file names of the folder whose dates lie in [from, to] (YYYYMMDD), sorted.
  std::vector<std::string> FilesBetween(std::string_view from, std::string_view to) const;

  // Splits a record file name "<10>.<8 digits>"; false for any other name.
  static bool SplitFileName(std::string_view name, std::string* terminal_id, std::string* date8);

 private:
  bool OwnFile(const std::string& file) const;

  // Under mu_: today's file, once opened and checked, and the size it had then.
  std::unique_ptr<platform::WritableFile> OpenForAppend(const std::string& path, uint64_t* size,
                                                        bool* created, int* error);

  const std::string home_;
  const std::string folder_;
  const platform::Clock& clock_;
  platform::FileSystem* const fs_;
  std::mutex mu_;  // one write at a time (a user interface and a worker may both write)
  // The file the last append went to, kept open for the next one (under mu_).
  std::unique_ptr<platform::WritableFile> open_;
  std::string open_path_;
  bool folder_sync_owed_ = false;  // a file was made in the folder and its name not synced
  // Today's file of the last terminal ID, valid from day_begin_ms_ to day_end_ms_ (under mu_).
  std::string day_terminal_id_;
  std::string day_path_;
  int64_t day_begin_ms_ = 0;
  int64_t day_end_ms_ = 0;
};

// Today's YYYYMMDD minus `days` calendar days, by local time.
std::string DateDaysBefore(const platform::LocalTime& today, int days);

}  // namespace ordovan

#endif  // LEDGER_RECORD_STORE_H_
