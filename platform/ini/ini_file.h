#ifndef PLATFORM_INI_INI_FILE_H_
#define PLATFORM_INI_INI_FILE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace platform {

// One line of INI text, classified. Both the editable document and the read-only snapshot
// use this, so they agree on what a section, a key and a value are.
struct IniLine {
  enum Kind { kOther, kSection, kKey } kind = kOther;
  std::string_view name;   // section name or key, trimmed
  std::string_view value;  // key lines: trimmed, one pair of quotes removed
};
IniLine ClassifyIniLine(std::string_view raw);

// INI text with private-profile semantics:
//  - section and key names compare without regard to case; the first section of a name
//    and the first key of a name within it win;
//  - blanks around names and values are dropped, and one pair of double quotes around a
//    value is removed;
//  - lines that are neither a section header nor a key (comments, garbage) are kept as
//    they are when the text is written back.
class IniDocument {
 public:
  IniDocument() = default;
  static IniDocument Parse(std::string_view text);

  // The value, or nullptr when the section or the key is missing.
  const std::string* Find(std::string_view section, std::string_view key) const;
  // Creates the section and the key when missing; other lines stay untouched. CR and LF
  // inside a value would split the line and let a value forge keys, so they become blanks.
  void Set(std::string_view section, std::string_view key, std::string_view value);
  std::string Serialize() const;
  bool empty() const { return lines_.empty(); }

 private:
  struct Line {
    explicit Line(std::string text) : raw(std::move(text)) {}
    std::string raw;   // without the line break
    int section = -1;  // index into sections_ of the section this line belongs to
    bool is_header = false;
    std::string key_lower;  // empty when the line is not a key line
    std::string value;      // parsed value of a key line
  };
  struct Section {
    std::string name_lower;
    std::unordered_map<std::string, size_t> keys;  // key -> line index (first wins)
  };
  int FindSection(const std::string& lower) const;
  void Reindex();

  std::vector<Line> lines_;
  std::vector<Section> sections_;
  std::unordered_map<std::string, int> first_section_;  // lower name -> first section
  std::string eol_ = "\n";
  bool trailing_eol_ = true;
};

// A file read once and parsed once; any number of private-profile reads follow without
// touching the disk again. A missing or unreadable file reads as empty. The lookups are
// hashed over views into the file's text, so a load of many keys costs little more than
// reading the file. Copies share the parsed text.
//
// Load keeps the last parse of each file and hands it out again while the file is the same
// one (device, inode, size and both file times unchanged), so the many reads of one
// configuration file a transaction makes cost a stat each. A file changed so recently that
// another change in the same tick of the file clock could hide behind an equal time is
// read again on every load until it has settled; file systems that cannot tell their
// files apart (test doubles) are read every time.
class IniSnapshot {
 public:
  IniSnapshot() = default;
  static IniSnapshot Load(const std::string& path, FileSystem* fs = DefaultFileSystem());
  static IniSnapshot FromText(std::string text);

  bool file_exists() const { return data_ != nullptr && data_->exists; }
  // Both hold the one parse of an existing file: a load that found nothing new.
  bool SameParse(const IniSnapshot& other) const {
    return data_ != nullptr && data_ == other.data_;
  }
  // The text the snapshot was parsed from (empty for a missing file).
  std::string_view text() const { return data_ != nullptr ? data_->text : std::string_view(); }
  // The value, or nullptr when missing. Valid as long as the snapshot lives.
  const std::string_view* Find(std::string_view section, std::string_view key) const;
  // The value (or the default when missing), cut to size - 1 characters; size <= 0 gives "".
  std::string GetString(std::string_view section, std::string_view key,
                        std::string_view default_value, int size) const;
  // The default when missing or empty; otherwise the leading decimal digits (after an
  // optional minus), 0 when there are none.
  int GetInt(std::string_view section, std::string_view key, int default_value) const;

 private:
  struct Entry {
    uint64_t hash;
    std::string_view section, key, value;
  };
  // Never changes once built: the views point into `text`.
  struct Data {
    std::string text;
    std::vector<Entry> entries;
    std::vector<int32_t> table;  // open addressing into entries, -1 = empty
    bool exists = false;
  };
  static void Index(Data* data);

  std::shared_ptr<const Data> data_;
};

// Tells the snapshot cache that the caller, holding the file's writer lock, has just made
// `text` the whole content of `path` and has it on disk. The next loads hand it out without
// reading the file again, as long as nothing else changes the file.
void RememberProfileText(const std::string& path, std::string text,
                         FileSystem* fs = DefaultFileSystem());
// The whole text of `path` as last kept, when the file is still the same one; false means
// the caller has to read it. For writers holding the writer lock: under it, only a program
// that does not take the lock can change the file, and that shows in its identity.
bool KeptProfileText(const std::string& path, std::string* text,
                     FileSystem* fs = DefaultFileSystem());

// Leading-digits integer of a private-profile value (exposed for callers that read text).
int ProfileIntFromText(std::string_view text, int default_value);

// One-shot private-profile calls on a file by path.
std::string GetProfileString(const std::string& path, std::string_view section,
                             std::string_view key, std::string_view default_value, int size);
int GetProfileInt(const std::string& path, std::string_view section, std::string_view key,
                  int default_value);

// Writes keys of one section in one locked read-modify-replace. Two processes writing the
// same file never lose each other's keys (an advisory lock on "<file>.lock" serialises the
// writers) and readers never see a half-written file (the new text goes to a temporary file
// in the same directory, which then replaces the old one by rename). False when the file
// cannot be written (read-only file or directory); the old file is then untouched. True only
// once the new file and its name are on disk.
bool WriteProfileStrings(const std::string& path, std::string_view section,
                         const std::vector<std::pair<std::string, std::string>>& values,
                         FileSystem* fs = DefaultFileSystem());
bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value, FileSystem* fs = DefaultFileSystem());

// Where the value of the first `key` of a `section` starts in `text` when its line is
// exactly "<key>=<value>" (no blanks), the value `width` characters ended by LF, CRLF or the
// end of the text, and all of the value within one 512-byte sector; npos for anything else.
// Section and key names compare without case, as lookups do.
size_t PlainValueAt(std::string_view text, std::string_view section, std::string_view key,
                    size_t width);

// The cheap write of a value that keeps its length: under the writer lock, when the file
// holds the key in the plain form above, `change` sees the stored value and puts the new one
// (of the same width) in `next`; its bytes are overwritten where they stand and synced,
// without replacing the file. A disk writes a sector whole or not at all, so a crash leaves
// the old value or the new one. True once the new value is on disk (or `change` returned
// false: nothing to write). False when the file is not there, not writable or not in that
// form, or the overwrite failed: the caller then writes the file the usual way, which also
// settles a value an unsynced overwrite may have left behind.
bool OverwriteProfileValue(
    const std::string& path, std::string_view section, std::string_view key, size_t width,
    const std::function<bool(std::string_view stored, std::string* next)>& change,
    FileSystem* fs = DefaultFileSystem());

// The general form behind the writers: under the writer lock, `change` edits the current
// text of the file (empty when it does not exist) and the result replaces the file
// atomically. `change` returns false to leave the file as it is. Use it when a value must
// be read and written back without another process slipping in between.
//
// Order of the steps, and what a crash between them leaves: lock; write "<file>.tmp.<pid>";
// fsync it (crash: old file whole, a stray temporary file); rename over the file (crash:
// old or new file whole, as the disk kept the name change or not); fsync the directory, then
// true. Any failed step removes the temporary file and answers false; a failed directory sync
// answers false although readers may already see the new text, because nothing says it would
// survive a power loss.
bool ModifyProfile(const std::string& path, const std::function<bool(IniDocument&)>& change,
                   FileSystem* fs = DefaultFileSystem());

}  // namespace platform

#endif  // PLATFORM_INI_INI_FILE_H_
