/*
 * Formats and appends the daily log entries and works out where the files go. Configure turns home
 * and custom path into a directory and queues a note when a custom path is remapped. Append writes
 * that note ahead of the next entry in the same dated file. RemoveOldFiles deletes files whose
 * dated name falls before a cut-off, at most once per directory, day and age.
 */
#include "module/core/module_log.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/append_file.h"
#include "platform/paths.h"

namespace cardelm {
namespace {

// Kind 1 is handled before this is reached; any kind outside 2 to 14 gets null, which FormatEntry
// turns into an empty entry that Append drops.
const char* TagFor(int kind) {
  switch (kind) {
    case 2:
      return "[Socket Recv ]";
    case 3:
      return "[Socket Send ]";
    case 4:
      return "[SignPad Recv]";
    case 5:
      return "[SignPad Send]";
    case 6:
      return "[Ic Recv     ]";
    case 7:
      return "[Ic Send     ]";
    case 8:
      return "[POS Recv    ]";
    case 9:
      return "[POS Send    ]";
    case 10:
      return "[Inner Recv  ]";
    case 11:
      return "[Inner Send  ]";
    case 12:
      return "[Kiosk Recv  ]";
    case 13:
      return "[Kiosk Send  ]";
    case 14:
      return "[            ]";
    default:
      return nullptr;
  }
}

// A configured Windows-style path ("D:\logs\kalo\") is taken with its separators turned
// around.
std::string NormaliseDir(const std::string& path) {
  std::string out = path;
  for (char& c : out) {
    // Trailing slashes are stripped but a lone "/" is kept: "D:\logs\kalo\" becomes
    // "D:/logs/kalo".
    if (c == '\\') c = '/';
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

bool IsDrivePath(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

bool AllDigits8(const std::string& s) {
  if (s.size() != 8) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string ModuleLog::CustomDirectory(const std::string& home, const std::string& custom_path) {
  std::string dir = NormaliseDir(custom_path);
  // A path starting with '/' stands as it is. Otherwise the drive letter goes and only the last
  // component is kept under home: "C:\ZPOS\BIN\Direct_Log\" gives "<home>/Direct_Log", and "..\"
  // or "C:" gives "<home>/KaloLog".
  if (!dir.empty() && dir.front() == '/' && !IsDrivePath(custom_path)) return dir;
  if (IsDrivePath(dir)) dir.erase(0, 2);
  size_t slash = dir.rfind('/');
  std::string last = slash == std::string::npos ? dir : dir.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") last = "KaloLog";
  return platform::JoinPath(home, last);
}

void ModuleLog::Configure(bool on, const std::string& home, const std::string& custom_path) {
  on_.store(on);
  std::lock_guard<std::mutex> lock(mu_);
  // Same home and custom path return here, keeping the directory, the sweep record and any pending
  // note; only the switch is stored on every load.
  if (home_ == home && custom_path_ == custom_path) return;
  swept_.clear();
  home_ = home;
  custom_path_ = custom_path;
  if (custom_path.empty()) {
    dir_ = platform::JoinPath(home, "KaloLog");
    return;
  }
  dir_ = CustomDirectory(home, custom_path);
  // A note is queued only for a remapped path, and not again while the same path is reloaded.
  // Switching back to it after another remapped path notes it again.
  if (dir_ != NormaliseDir(custom_path) && noted_custom_ != custom_path) {
    noted_custom_ = custom_path;
    pending_note_ = "CUSTOM_LOG_PATH [" + custom_path +
                    "] is not an absolute path on this system, logs go to [" + dir_ + "]";
  }
}

std::string ModuleLog::Directory() const {
  std::lock_guard<std::mutex> lock(mu_);
  // Before any Configure, dir_ is empty and the default under the current home is given.
  return dir_.empty() ? platform::JoinPath(home_, "KaloLog") : dir_;
}

std::string ModuleLog::FilePathFor(const platform::LocalTime& t) const {
  bool custom;
  {
    std::lock_guard<std::mutex> lock(mu_);
    custom = !custom_path_.empty();
  }
  std::string date = t.Date8();
  // Names are "<Date8>_KALO.log" in a custom directory and "kalo_LOG.<Date8>" otherwise;
  // RemoveOldFiles reads the date back from exactly these two shapes.
  return platform::JoinPath(Directory(), custom ? date + "_KALO.log" : "kalo_LOG." + date);
}

std::string ModuleLog::FormatEntry(const platform::LocalTime& t, int kind, int first,
                                   std::string_view data, int shown, int hex) {
  std::string out = t.LogStamp();
  char nums[48];
  if (kind == kLogText) {
    size_t nul = data.find('\0');
    if (nul != std::string_view::npos) data = data.substr(0, nul);
    // Fifteen spaces fill the place of a traffic tag. The second number is `shown`, not the text's
    // length.
    std::snprintf(nums, sizeof nums, "               [%-4d][%-4d] [", first, shown);
    out += nums;
    out.append(data);
    out += "]\n";
    return out;
  }
  const char* tag = TagFor(kind);
  if (tag == nullptr) return std::string();
  // Zero or negative `shown` prints no bytes, and one above the data's size prints only what is
  // there: shown 10 of a 4-byte buffer prints 4 bytes but logs 10.
  size_t count = shown <= 0 ? 0 : std::min<size_t>(static_cast<size_t>(shown), data.size());
  std::snprintf(nums, sizeof nums, " [%-4d][%-4d] [", first, shown);
  out += tag;
  out += nums;
  for (size_t i = 0; i < count; ++i) {
    unsigned char c = static_cast<unsigned char>(data[i]);
    out += (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '~';
  }
  out += "]\n";
  if (hex == 1) {
    static const char kHex[] = "0123456789ABCDEF";
    // The hex line has a fixed 43-space indent and two uppercase digits per printed byte, e.g.
    // byte 0x1B as "1B".
    out.append(43, ' ');
    out += '[';
    for (size_t i = 0; i < count; ++i) {
      unsigned char c = static_cast<unsigned char>(data[i]);
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
    out += "]\n";
  }
  return out;
}

void ModuleLog::Append(const std::string& entry, const platform::LocalTime& t, bool force) {
  // `force` lets WriteModelLine write with the switch off.
  if (entry.empty() || (!force && !on_.load())) return;
  std::string note;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Swapping the note out under the lock means only one entry carries it.
    note.swap(pending_note_);
  }
  const std::string path = FilePathFor(t);
  if (!note.empty())
    file_.Append(path, FormatEntry(t, kLogText, 0, note, static_cast<int>(note.size()), 0));
  file_.Append(path, entry);
}

void ModuleLog::Write(int kind, int first, std::string_view data, int shown, int hex) {
  if (!on_.load()) return;
  platform::LocalTime t = clock_.Now();
  Append(FormatEntry(t, kind, first, data, shown, hex), t, false);
}

void ModuleLog::WriteModelLine() {
  char line[160];
  int n =
      std::snprintf(line, sizeof line, "MODEL_NAME : %s, MODEL_VERSION : %s, MODEL_POS_NAME : %s",
                    "CARDELM_N", "303X", "RUMA");
  platform::LocalTime t = clock_.Now();
  Append(FormatEntry(t, kLogText, 0, std::string_view(line, n), n, 0), t, true);
}

void ModuleLog::RemoveOldFiles(int days) {
  std::string dir = Directory();
  bool custom;
  {
    std::lock_guard<std::mutex> lock(mu_);
    custom = !custom_path_.empty();
  }
  // A file only grows old when the date moves on: one sweep per directory, day and age is
  // enough, however many exports run that day. The check comes before the cut-off date is
  // worked out, since turning a local midnight back into a time reads the zone data again.
  platform::LocalTime now = clock_.Now();
  // The key joins directory, today's date and age; a change in any of them allows a new sweep.
  const std::string swept = dir + '\n' + now.Date8() + '\n' + std::to_string(days);
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (swept_ == swept) return;
  }
  // Midnight of today, minus whole days, read back as a calendar date.
  int64_t midnight = platform::LocalToEpochMillis(now.year, now.month, now.day, 0, 0, 0, 0);
  // Stepping back from local midnight rather than from now gives a cut-off on a day boundary;
  // files dated before the date of that instant are removed.
  platform::LocalTime cut = platform::Clock::ToLocal(midnight - int64_t{days} * 86400 * 1000);
  long cutoff = std::atol(cut.Date8().c_str());
  DIR* d = opendir(dir.c_str());
  // An unreadable directory returns before the key is recorded, so the next call tries again.
  if (d == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    swept_ = swept;
  }
  std::vector<std::string> doomed;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    std::string date;
    if (custom) {
      size_t us = name.rfind('_');
      // Custom names take the eight characters before the last '_', default names all after the
      // last '.'; names not matching the digit test stay.
      if (us == std::string::npos || us < 8) continue;
      date = name.substr(us - 8, 8);
    } else {
      size_t dot = name.rfind('.');
      if (dot == std::string::npos) continue;
      date = name.substr(dot + 1);
    }
    if (AllDigits8(date) && std::atol(date.c_str()) < cutoff) doomed.push_back(name);
  }
  closedir(d);
  // Names are gathered first and removed after closedir, through the file system given at
  // construction.
  for (const std::string& name : doomed) fs_->RemoveFile(platform::JoinPath(dir, name));
}

}  // namespace cardelm
