#include "platform/ini/ini_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/file_system.h"

namespace platform {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string CleanValue(std::string_view value) {
  std::string out(value);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

}  // namespace

IniLine ClassifyIniLine(std::string_view raw) {
  IniLine out;
  std::string_view t = Trim(raw);
  if (t.empty()) return out;
  if (t.front() == '[') {
    size_t close = t.find(']');
    if (close != std::string_view::npos) {
      out.kind = IniLine::kSection;
      out.name = Trim(t.substr(1, close - 1));
      return out;
    }
  }
  if (t.front() == ';' || t.front() == '#') return out;
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return out;
  std::string_view key = Trim(t.substr(0, eq));
  if (key.empty()) return out;
  std::string_view value = Trim(t.substr(eq + 1));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  out.kind = IniLine::kKey;
  out.name = key;
  out.value = value;
  return out;
}

IniDocument IniDocument::Parse(std::string_view text) {
  IniDocument doc;
  if (text.find("\r\n") != std::string_view::npos) doc.eol_ = "\r\n";
  doc.trailing_eol_ = text.empty() || text.back() == '\n';
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view raw = text.substr(pos, end - pos);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    doc.lines_.push_back(Line(std::string(raw)));
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
  }
  doc.Reindex();
  return doc;
}

void IniDocument::Reindex() {
  sections_.clear();
  first_section_.clear();
  int current = -1;
  for (size_t i = 0; i < lines_.size(); ++i) {
    Line& line = lines_[i];
    line.is_header = false;
    line.key_lower.clear();
    line.value.clear();
    IniLine parsed = ClassifyIniLine(line.raw);
    if (parsed.kind == IniLine::kSection) {
      Section s;
      s.name_lower = Lower(parsed.name);
      sections_.push_back(std::move(s));
      current = static_cast<int>(sections_.size()) - 1;
      first_section_.emplace(sections_.back().name_lower, current);
      line.is_header = true;
      line.section = current;
      continue;
    }
    line.section = current;
    if (current < 0 || parsed.kind != IniLine::kKey) continue;
    line.key_lower = Lower(parsed.name);
    line.value = std::string(parsed.value);
    sections_[current].keys.emplace(line.key_lower, i);
  }
}

int IniDocument::FindSection(const std::string& lower) const {
  auto it = first_section_.find(lower);
  return it == first_section_.end() ? -1 : it->second;
}

const std::string* IniDocument::Find(std::string_view section, std::string_view key) const {
  std::string key_lower = Lower(Trim(key));
  std::string sec_lower = Lower(Trim(section));
  // Every section of that name is searched in file order, so a key written into a later
  // duplicate by another tool is still found.
  for (const Section& s : sections_) {
    if (s.name_lower != sec_lower) continue;
    auto it = s.keys.find(key_lower);
    if (it != s.keys.end()) return &lines_[it->second].value;
  }
  return nullptr;
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  std::string sec_name(Trim(section));
  std::string key_name(Trim(key));
  std::string sec_lower = Lower(sec_name);
  std::string key_lower = Lower(key_name);
  std::string clean = CleanValue(value);
  for (Section& s : sections_) {
    if (s.name_lower != sec_lower) continue;
    auto it = s.keys.find(key_lower);
    if (it == s.keys.end()) continue;
    Line& line = lines_[it->second];
    std::string_view t = Trim(line.raw);
    std::string_view orig_key = Trim(t.substr(0, t.find('=')));
    line.raw = std::string(orig_key) + "=" + clean;
    line.value = clean;
    return;
  }
  int sec = FindSection(sec_lower);
  std::string new_line = key_name + "=" + clean;
  if (sec < 0) {
    if (!lines_.empty() && !Trim(lines_.back().raw).empty()) lines_.push_back(Line(""));
    lines_.push_back(Line("[" + sec_name + "]"));
    lines_.push_back(Line(new_line));
  } else {
    // After the last non-blank line of the section.
    size_t insert_at = 0;
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i].section == sec && !Trim(lines_[i].raw).empty()) insert_at = i + 1;
    }
    lines_.insert(lines_.begin() + static_cast<long>(insert_at), Line(new_line));
  }
  trailing_eol_ = true;
  Reindex();
}

std::string IniDocument::Serialize() const {
  std::string out;
  for (size_t i = 0; i < lines_.size(); ++i) {
    out += lines_[i].raw;
    if (i + 1 < lines_.size() || trailing_eol_) out += eol_;
  }
  return out;
}

namespace {

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a == b) return true;  // callers mostly spell names as the file does
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

// A cheap hash that agrees for names differing only in case ('A' | 0x20 == 'a'): lengths
// and a few characters. Equal hashes are confirmed by EqualNoCase, so names that share
// them only cost an extra compare.
uint64_t HashNames(std::string_view section, std::string_view key) {
  constexpr uint64_t kFold = 0x2020202020202020ull;
  auto word = [](const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  const size_t n = key.size();
  uint64_t h = (n * 0x9E3779B97F4A7C15ull) ^ (section.size() * 0xC2B2AE3D27D4EB4Full);
  if (n >= 8) {
    // The first and the last eight characters of the key, case folded a word at a time.
    h ^= (word(key.data()) | kFold) ^ ((word(key.data() + n - 8) | kFold) * 0x100000001B3ull);
  } else {
    for (char c : key) h = (h << 7) ^ (static_cast<unsigned char>(c) | 0x20u);
  }
  if (!section.empty())
    h ^= static_cast<uint64_t>(static_cast<unsigned char>(section[0]) | 0x20u) << 56;
  h *= 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 32);
}

}  // namespace

IniSnapshot IniSnapshot::FromText(std::string text) {
  // Built in place: the views of the index point into the text, which must not move.
  auto data = std::make_shared<Data>();
  data->exists = true;
  data->text = std::move(text);
  Index(data.get());
  IniSnapshot snap;
  snap.data_ = std::move(data);
  return snap;
}

namespace {

// How long after its last change a file counts as settled: longer than a tick of the
// coarsest file clock we run on, so that no later change can carry the same time.
constexpr int64_t kSettleNs = 50 * 1000000ll;
// Paths kept at once; more are not expected (configuration, stores), and a program that
// reads many files simply starts over.
constexpr size_t kMaxCachedFiles = 32;

struct CachedText {
  FileIdentity id;
  IniSnapshot snapshot;
  // Known to be the file's content without a look at it: written by us under the writer
  // lock. Such an entry is served even before the file has settled, and read once more
  // after, in case a change that does not take the lock hid behind an equal file time.
  bool ours = false;
};

struct SnapshotCache {
  std::mutex mu;
  std::unordered_map<std::string, CachedText> files;
};

SnapshotCache& Cache() {
  static SnapshotCache* cache = new SnapshotCache();  // used by threads that outlive main
  return *cache;
}

void Store(const std::string& path, const FileIdentity& id, const IniSnapshot& snapshot,
           bool ours) {
  SnapshotCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mu);
  if (cache.files.size() >= kMaxCachedFiles && cache.files.find(path) == cache.files.end()) {
    cache.files.clear();
  }
  cache.files[path] = CachedText{id, snapshot, ours};
}

void Forget(const std::string& path) {
  SnapshotCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mu);
  cache.files.erase(path);
}

}  // namespace

namespace {

bool IsSettled(const FileIdentity& id, int64_t now) { return now - id.ctime_ns >= kSettleNs; }

// The kept parse of `path` when it may be handed out, `before` and `now` describing the file
// as it is: a read (only ever kept once the file had settled) while the file is the same; our
// own write too until the file settles, when one more read confirms that no change hid
// behind an equal time.
bool FindKept(const std::string& path, const FileIdentity& before, int64_t now, IniSnapshot* out) {
  SnapshotCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mu);
  auto it = cache.files.find(path);
  if (it == cache.files.end() || !(it->second.id == before)) return false;
  if (it->second.ours && IsSettled(before, now)) {
    return false;
  }
  *out = it->second.snapshot;
  return true;
}

}  // namespace

IniSnapshot IniSnapshot::Load(const std::string& path, FileSystem* fs) {
  if (fs == nullptr) fs = DefaultFileSystem();
  FileIdentity before;
  int64_t now = 0;
  const bool known = fs->Identify(path, &before, &now);
  const bool settled = known && IsSettled(before, now);
  IniSnapshot kept;
  if (known && FindKept(path, before, now, &kept)) return kept;
  std::string text;
  if (!fs->ReadFile(path, &text)) {
    if (known) Forget(path);
    return IniSnapshot();
  }
  IniSnapshot snapshot = FromText(std::move(text));
  // Kept only when the file had settled before the read began and did not change during it.
  FileIdentity after;
  int64_t later = 0;
  if (settled && fs->Identify(path, &after, &later) && after == before) {
    Store(path, before, snapshot, false);
  } else if (known) {
    Forget(path);
  }
  return snapshot;
}

namespace {

enum class Look { kMissing, kRefused, kRead };

// The one look a writer takes at its file under the writer lock: whether it is a regular file
// it may write, its permission bits, and its text, from what is kept of it when that still
// holds (under the lock only a writer that does not take it could have changed the file since
// it was kept, and that shows in its identity). `ask_access` asks the file system whether the
// caller may write it; without it only the write bits count, for a writer whose own open for
// writing fails on a file it may not write.
Look LookBeforeWriting(const std::string& path, bool ask_access, FileSystem* fs, std::string* text,
                       unsigned* mode) {
  FileIdentity id;
  int64_t now = 0;
  if (fs->Identify(path, &id, &now)) {
    // A file without write bits is read-only even for root, who passes access().
    if ((id.mode & 0222) == 0 || (ask_access && !fs->Writable(path))) return Look::kRefused;
    *mode = id.mode;
    IniSnapshot kept;
    if (FindKept(path, id, now, &kept)) {
      text->assign(kept.text());
      return Look::kRead;
    }
  } else {
    // Missing, not a regular file, or a file system that cannot tell versions apart.
    FileInfo info;
    if (!fs->Stat(path, &info)) return Look::kMissing;
    if (!info.regular || !info.writable) return Look::kRefused;
    *mode = info.mode;
  }
  return fs->ReadFile(path, text) ? Look::kRead : Look::kRefused;
}

}  // namespace

bool KeptProfileText(const std::string& path, std::string* text, FileSystem* fs) {
  if (fs == nullptr) fs = DefaultFileSystem();
  FileIdentity id;
  int64_t now = 0;
  IniSnapshot kept;
  if (!fs->Identify(path, &id, &now) || !FindKept(path, id, now, &kept)) return false;
  text->assign(kept.text());
  return true;
}

void RememberProfileText(const std::string& path, std::string text, FileSystem* fs) {
  if (fs == nullptr) fs = DefaultFileSystem();
  FileIdentity id;
  int64_t now = 0;
  if (!fs->Identify(path, &id, &now) || id.size != text.size()) {
    Forget(path);
    return;
  }
  Store(path, id, IniSnapshot::FromText(std::move(text)), true);
}

void IniSnapshot::Index(Data* data) {
  std::string_view text = data->text;
  std::vector<Entry>& entries = data->entries;
  std::vector<int32_t>& slots = data->table;
  std::string_view section;
  bool in_section = false;
  entries.reserve(text.size() / 16 + 4);  // roughly one key per short line
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    IniLine line = ClassifyIniLine(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.kind == IniLine::kSection) {
      section = line.name;
      in_section = true;
    } else if (line.kind == IniLine::kKey && in_section) {
      entries.push_back(Entry{HashNames(section, line.name), section, line.name, line.value});
    }
  }
  size_t cap = 16;
  while (cap < entries.size() * 2) cap <<= 1;
  slots.assign(cap, -1);
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    for (size_t s = e.hash & (cap - 1);; s = (s + 1) & (cap - 1)) {
      if (slots[s] < 0) {
        slots[s] = static_cast<int32_t>(i);
        break;
      }
      const Entry& other = entries[slots[s]];
      // The first key of a name wins, searching the sections of a name in file order.
      if (other.hash == e.hash && EqualNoCase(other.section, e.section) &&
          EqualNoCase(other.key, e.key)) {
        break;
      }
    }
  }
}

const std::string_view* IniSnapshot::Find(std::string_view section, std::string_view key) const {
  if (data_ == nullptr || data_->table.empty()) return nullptr;
  section = Trim(section);
  key = Trim(key);
  uint64_t h = HashNames(section, key);
  const std::vector<int32_t>& slots = data_->table;
  size_t mask = slots.size() - 1;
  for (size_t s = h & mask; slots[s] >= 0; s = (s + 1) & mask) {
    const Entry& e = data_->entries[slots[s]];
    if (e.hash == h && EqualNoCase(e.section, section) && EqualNoCase(e.key, key)) {
      return &e.value;
    }
  }
  return nullptr;
}

std::string IniSnapshot::GetString(std::string_view section, std::string_view key,
                                   std::string_view default_value, int size) const {
  if (size <= 0) return std::string();
  const std::string_view* v = Find(section, key);
  std::string_view value = v != nullptr ? *v : default_value;
  size_t limit = static_cast<size_t>(size) - 1;
  return std::string(value.substr(0, std::min(limit, value.size())));
}

int ProfileIntFromText(std::string_view text, int default_value) {
  text = Trim(text);
  if (text.empty()) return default_value;
  bool negative = false;
  if (text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  long long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    if (n > static_cast<long long>(INT_MAX) + 1) n = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) n = -n;
  if (n > INT_MAX) n = INT_MAX;
  if (n < INT_MIN) n = INT_MIN;
  return static_cast<int>(n);
}

int IniSnapshot::GetInt(std::string_view section, std::string_view key, int default_value) const {
  const std::string_view* v = Find(section, key);
  if (v == nullptr) return default_value;
  return ProfileIntFromText(*v, default_value);
}

std::string GetProfileString(const std::string& path, std::string_view section,
                             std::string_view key, std::string_view default_value, int size) {
  return IniSnapshot::Load(path).GetString(section, key, default_value, size);
}

int GetProfileInt(const std::string& path, std::string_view section, std::string_view key,
                  int default_value) {
  return IniSnapshot::Load(path).GetInt(section, key, default_value);
}

bool ModifyProfile(const std::string& path, const std::function<bool(IniDocument&)>& change,
                   FileSystem* fs) {
  if (path.empty()) return false;
  if (fs == nullptr) fs = DefaultFileSystem();
  std::unique_ptr<FileLock> lock = fs->LockFile(path + ".lock");
  if (lock == nullptr) return false;

  std::string text;
  unsigned mode = 0644;
  const Look look = LookBeforeWriting(path, /*ask_access=*/true, fs, &text, &mode);
  if (look == Look::kRefused) return false;
  const bool exists = look == Look::kRead;
  IniDocument doc = IniDocument::Parse(text);
  if (!change(doc)) return true;
  std::string out = doc.Serialize();
  if (exists && out == text) return true;

  // The new text is whole and on disk before it takes the old file's name, and the name
  // change is on disk before we answer: a crash at any point leaves the old file or the new
  // one, and true means the new one survives a power loss.
  std::string tmp = path + ".tmp." + std::to_string(getpid());
  std::unique_ptr<WritableFile> file = fs->NewWritableFile(tmp, mode);
  if (file == nullptr) return false;
  bool ok = file->Append(out);
  if (ok && exists) ok = fs->SetMode(tmp, mode);  // the creation mask may have cut bits
  if (ok) ok = file->Sync();
  if (!file->Close()) ok = false;
  if (ok) ok = fs->RenameFile(tmp, path);
  if (!ok) {
    fs->RemoveFile(tmp);
    return false;
  }
  if (!fs->SyncDir(DirName(path))) return false;
  RememberProfileText(path, std::move(out), fs);
  return true;
}

namespace {

// Disks write a sector whole or not at all; a value that straddles two could tear.
constexpr size_t kSectorBytes = 512;

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
    char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 'a' + 'A') : b[i];
    if (x != y) return false;
  }
  return true;
}

}  // namespace

size_t PlainValueAt(std::string_view text, std::string_view section, std::string_view key,
                    size_t width) {
  constexpr size_t npos = std::string_view::npos;
  bool in_section = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == npos ? text.size() : nl;
    std::string_view raw = text.substr(pos, end - pos);
    IniLine line = ClassifyIniLine(raw);
    if (line.kind == IniLine::kSection) {
      in_section = SameNoCase(line.name, section);
    } else if (line.kind == IniLine::kKey && in_section && SameNoCase(line.name, key)) {
      const size_t at = static_cast<size_t>(line.value.data() - text.data());
      const size_t after = at + width;
      if (width == 0 || line.value.size() != width || at != pos + key.size() + 1) return npos;
      if (!SameNoCase(raw.substr(0, key.size()), key) || text[at - 1] != '=') return npos;
      if (after < text.size() && text[after] != '\n' &&
          text.substr(after, 2) != std::string_view("\r\n")) {
        return npos;
      }
      if (at / kSectorBytes != (after - 1) / kSectorBytes) return npos;
      return at;
    }
    pos = end + 1;
  }
  return npos;
}

bool OverwriteProfileValue(
    const std::string& path, std::string_view section, std::string_view key, size_t width,
    const std::function<bool(std::string_view stored, std::string* next)>& change, FileSystem* fs) {
  if (path.empty()) return false;
  if (fs == nullptr) fs = DefaultFileSystem();
  std::unique_ptr<FileLock> lock = fs->LockFile(path + ".lock");
  if (lock == nullptr) return false;
  std::string text;
  unsigned mode = 0;
  // A file this process may not write fails the overwrite's own open.
  if (LookBeforeWriting(path, /*ask_access=*/false, fs, &text, &mode) != Look::kRead) return false;
  const size_t at = PlainValueAt(text, section, key, width);
  if (at == std::string_view::npos) return false;
  std::string next;
  if (!change(std::string_view(text).substr(at, width), &next)) return true;
  if (next.size() != width || next.find_first_of("\r\n") != std::string::npos) return false;
  // True means the new bytes are on the disk.
  if (!fs->OverwriteAt(path, at, next)) return false;
  // The file's new text is known: later reads need not look again.
  text.replace(at, width, next);
  RememberProfileText(path, std::move(text), fs);
  return true;
}

bool WriteProfileStrings(const std::string& path, std::string_view section,
                         const std::vector<std::pair<std::string, std::string>>& values,
                         FileSystem* fs) {
  return ModifyProfile(
      path,
      [&](IniDocument& doc) {
        for (const auto& [key, value] : values) doc.Set(section, key, value);
        return true;
      },
      fs);
}

bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value, FileSystem* fs) {
  return WriteProfileStrings(path, section, {{std::string(key), std::string(value)}}, fs);
}

}  // namespace platform
