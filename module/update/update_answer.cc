/*
 * Builds the update query URL, reads the update service's answer into an UpdateAnswer, and maps
 * server paths to local file names. ParseUpdateAnswer runs ParseInto, which drives a small Reader
 * over the answer text. If any step fails, ParseUpdateAnswer returns a default answer whose
 * result_code is -1. FileBit and FileLogName map each UpdateFile to its result bit and its log
 * line.
 */
#include "module/update/update_answer.h"

#include <cstdint>
#include <optional>

#include "include/cardelm.h"

namespace cardelm::update {
namespace {

// Indexed by UpdateFile: position k of each list names the path key and the flag key of files[k].
constexpr std::array<std::string_view, 3> kPathNames = {"exe_path", "dll_path", "lib_path"};
constexpr std::array<std::string_view, 3> kUpdateNames = {"exe_update", "dll_update", "lib_update"};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A whole decimal number with an optional sign, nothing else; a flag of "1x" or a result
// code of "ok" is not a number, and must not read as one.
std::optional<int> WholeNumber(std::string_view v) {
  size_t i = 0;
  bool negative = false;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
  // A lone sign or an empty text is rejected. At most nine digits keeps n below 1,000,000,000, so
  // the sum cannot overflow int. For example, "-42" gives -42 and "+7" gives 7.
  if (i == v.size() || v.size() - i > 9) return std::nullopt;
  int n = 0;
  for (; i < v.size(); ++i) {
    if (v[i] < '0' || v[i] > '9') return std::nullopt;
    n = n * 10 + (v[i] - '0');
  }
  return negative ? -n : n;
}

// Writes one to four bytes by range; for example, 0xE9 becomes 0xC3 0xA9 (0xC0|3, then 0x80|0x29).
void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// A small reader over the answer text; every step either advances or reports failure, so a
// hostile answer cannot make it loop.
class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  bool AtEnd() const { return i_ >= s_.size(); }
  char Peek() const { return AtEnd() ? '\0' : s_[i_]; }
  void SkipBlanks() {
    while (!AtEnd() && IsBlank(s_[i_])) ++i_;
  }
  bool Take(char c) {
    // At the end Peek yields '\0', and the AtEnd test keeps Take('\0') from matching there.
    if (Peek() != c || AtEnd()) return false;
    ++i_;
    return true;
  }
  // Consumes up to and including the next c; false when c never occurs, which leaves the reader at
  // the end.
  bool Find(char c) {
    while (!AtEnd() && s_[i_] != c) ++i_;
    return Take(c);
  }

  // A quoted text after its opening quote, up to the closing one.
  bool Quoted(std::string* out) {
    while (!AtEnd()) {
      char c = s_[i_++];
      if (c == '"') return true;
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      // A backslash as the last character leaves no escape to read, so the text counts as
      // unterminated.
      if (AtEnd()) return false;
      char e = s_[i_++];
      switch (e) {
        case 'b':
          out->push_back('\b');
          break;
        case 'f':
          out->push_back('\f');
          break;
        case 'n':
          out->push_back('\n');
          break;
        case 'r':
          out->push_back('\r');
          break;
        case 't':
          out->push_back('\t');
          break;
        case 'u': {
          uint32_t cp = 0;
          if (!Hex4(&cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00 && s_.substr(i_, 2) == "\\u") {
            i_ += 2;
            uint32_t low = 0;
            if (!Hex4(&low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(cp, out);
          break;
        }
        default:
          out->push_back(e);  // \" \\ \/ and anything else as itself
      }
    }
    return false;
  }

  // A bare value: up to the next "," or "}", blanks around it dropped.
  std::string Bare() {
    // The caller has already skipped leading blanks. The stopping ',' or '}' is left for the main
    // loop to take.
    size_t start = i_;
    while (!AtEnd() && s_[i_] != ',' && s_[i_] != '}') ++i_;
    std::string_view v = s_.substr(start, i_ - start);
    while (!v.empty() && IsBlank(v.back())) v.remove_suffix(1);
    return std::string(v);
  }

  // Steps over a nested object or list (values nobody asked for), quotes respected.
  bool SkipNested() {
    // Entered with the reader still on the opening '{' or '[', so the first character raises depth
    // to 1. Quoted consumes quoted texts, so brackets inside them are not counted. Returns false
    // when the text ends first.
    int depth = 0;
    while (!AtEnd()) {
      char c = s_[i_++];
      if (c == '"') {
        std::string ignored;
        if (!Quoted(&ignored)) return false;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) return true;
      }
    }
    return false;
  }

 private:
  bool Hex4(uint32_t* cp) {
    // Needs four characters left, each a hex digit, accumulated into *cp; callers start *cp at
    // zero.
    if (s_.size() - i_ < 4) return false;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_++];
      int v = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (v < 0) return false;
      *cp = *cp * 16 + static_cast<uint32_t>(v);
    }
    return true;
  }

  std::string_view s_;
  size_t i_ = 0;
};

// Whole-answer parse; false leaves the caller's answer to be thrown away.
bool ParseInto(std::string_view text, UpdateAnswer* a) {
  // Text before the first '{' is skipped. Each round takes one name:value pair, stray commas are
  // passed over, and '}' ends with success. A text cut off before '}' fails at the colon test,
  // because the name loop stops at the end.
  Reader r(text);
  if (!r.Find('{')) return false;
  for (;;) {
    r.SkipBlanks();
    if (r.Take('}')) return true;
    if (r.Take(',')) continue;
    std::string name;
    if (r.Take('"')) {
      if (!r.Quoted(&name)) return false;
    } else {
      // A bare name up to the colon.
      while (!r.AtEnd() && r.Peek() != ':' && r.Peek() != '}' && r.Peek() != ',') {
        if (!IsBlank(r.Peek())) name.push_back(r.Peek());
        r.Take(r.Peek());
      }
    }
    r.SkipBlanks();
    if (!r.Take(':')) return false;
    r.SkipBlanks();
    std::string value;
    if (r.Take('"')) {
      if (!r.Quoted(&value)) return false;
    } else if (r.Peek() == '{' || r.Peek() == '[') {
      if (!r.SkipNested()) return false;
      // The pair is dropped, and any name it had is ignored.
      continue;
    } else {
      value = r.Bare();
    }
    if (name == "result_code") {
      // If a name appears twice, the later value wins.
      a->result_code = WholeNumber(value).value_or(-1);
      continue;
    }
    for (size_t k = 0; k < 3; ++k) {
      if (name == kPathNames[k]) {
        if (value.size() > kMaxServerPath) return false;
        a->files[k].path = value;
      } else if (name == kUpdateNames[k]) {
        // An unreadable flag reads as 0, so that file is not fetched.
        a->files[k].update = WholeNumber(value).value_or(0);
      }
    }
  }
}

}  // namespace

int FileBit(UpdateFile file) {
  switch (file) {
    case UpdateFile::kExe:
      return KALO_UPDATE_EXE;
    case UpdateFile::kDll:
      return KALO_UPDATE_DLL;
    case UpdateFile::kLib:
      return KALO_UPDATE_LIB;
  }
  // Values outside the three enumerators map to no bit.
  return 0;
}

const char* FileLogName(UpdateFile file) {
  switch (file) {
    case UpdateFile::kExe:
      return "Update Exe File";
    case UpdateFile::kDll:
      return "Update Dll File";
    case UpdateFile::kLib:
      return "Update Lib File";
  }
  return "";
}

std::string NormaliseVersion(std::string_view version) {
  std::string out;
  out.reserve(version.size());
  for (char c : version) {
    if (c == ' ' || c == '\t') continue;
    out.push_back(c == ',' ? '.' : c);
  }
  return out;
}

std::string UrlEncode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size() * 3);
  for (unsigned char c : value) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // Each reserved byte becomes % and two upper-case hex digits; for example, a space (0x20)
      // becomes %20.
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::string BuildQueryUrl(std::string_view url, std::string_view app_name,
                          std::string_view app_code, std::string_view app_version,
                          std::string_view dll_version) {
  // Encoded once and sent as both dll_version and lib_version.
  const std::string dll = UrlEncode(NormaliseVersion(dll_version));
  std::string q(url);
  q += url.find('?') == std::string_view::npos ? "?" : "&";
  q += "app_name=" + UrlEncode(app_name);
  q += "&app_code=" + UrlEncode(app_code);
  q += "&exe_version=" + UrlEncode(NormaliseVersion(app_version));
  q += "&dll_version=" + dll;
  q += "&lib_version=" + dll;
  return q;
}

UpdateAnswer ParseUpdateAnswer(std::string_view text) {
  UpdateAnswer a;
  // A failed parse returns a fresh default, so no field filled before the failure survives.
  if (!ParseInto(text, &a)) return UpdateAnswer{};
  return a;
}

std::string LocalNameFor(std::string_view server_path) {
  for (unsigned char c : server_path) {
    if (c < 0x20 || c == 0x7F || c == '\\') return "";
  }
  // Walks the '/'-separated segments, rejecting "." or "..", and returns the last one. So
  // "bin/app.exe" gives "app.exe", "bin/" gives an empty name, and "a/../b" gives an empty name.
  size_t start = 0;
  for (;;) {
    size_t slash = server_path.find('/', start);
    std::string_view segment = server_path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (segment == "." || segment == "..") return "";
    if (slash == std::string_view::npos) return std::string(segment);
    start = slash + 1;
  }
}

}  // namespace cardelm::update
