#ifndef MODULE_UPDATE_UPDATE_ANSWER_H_
#define MODULE_UPDATE_UPDATE_ANSWER_H_

#include <array>
#include <string>
#include <string_view>

namespace cardelm::update {

// The three files an update may bring, in the order they are fetched, with their bit in the
// result of KaloUpdate and their line in the log.
enum class UpdateFile { kExe = 0, kDll = 1, kLib = 2 };
inline constexpr std::array<UpdateFile, 3> kUpdateFiles = {UpdateFile::kExe, UpdateFile::kDll,
                                                           UpdateFile::kLib};
int FileBit(UpdateFile file);
const char* FileLogName(UpdateFile file);  // "Update Exe File" ...

// Longest server path the answer may carry; a longer one makes the answer unusable.
inline constexpr size_t kMaxServerPath = 1024;

// What the update web service answered.
struct UpdateAnswer {
  struct Entry {
    std::string path;  // server path, UTF-8
    int update = 0;    // 1: fetch it
  };
  std::array<Entry, 3> files;
  int result_code = -1;  // missing, unreadable or not a whole number reads as -1
  const Entry& file(UpdateFile f) const { return files[static_cast<size_t>(f)]; }
  // Whether this file is to be fetched: flagged and with a path of more than one character.
  bool Wanted(UpdateFile f) const { return file(f).update == 1 && file(f).path.size() > 1; }
};

// Blanks out, "," becomes ".": "1, 0, 3" is sent as "1.0.3".
std::string NormaliseVersion(std::string_view version);

// Percent-encoding of a query value: everything but the unreserved characters of RFC 3986,
// byte by byte (CP949 text goes out as its bytes).
std::string UrlEncode(std::string_view value);

// The query URL: the service URL, then app_name, app_code, exe_version, dll_version and
// lib_version (the module version twice), each value encoded. A URL that already carries a
// query gets the values appended with "&".
std::string BuildQueryUrl(std::string_view url, std::string_view app_name,
                          std::string_view app_code, std::string_view app_version,
                          std::string_view dll_version);

// Reads the answer: inside braces, names and values, the value quoted (JSON escapes
// understood) or bare up to the next separator. Names other than the seven known ones are
// ignored. An answer that does not parse, or a path longer than kMaxServerPath, keeps
// result_code at -1.
UpdateAnswer ParseUpdateAnswer(std::string_view text);

// The local file name for a server path: the part after its last "/". Empty when that part
// could lead anywhere but into the target folder: a backslash, a "." or ".." anywhere in the
// path, a control character, or nothing after the last "/".
std::string LocalNameFor(std::string_view server_path);

}  // namespace cardelm::update

#endif  // MODULE_UPDATE_UPDATE_ANSWER_H_
