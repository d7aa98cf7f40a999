#include "platform/text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace platform {
namespace {

// One descriptor per direction and thread: opening one costs far more than most of the short
// texts it converts. Descriptors keep shift state, so each conversion starts with a reset.
class Converter {
 public:
  Converter(const char* from, const char* to) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() { return cd_; }

 private:
  iconv_t cd_;
};

bool IsAscii(std::string_view in) {
  for (char c : in) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string Convert(std::string_view in, Converter& converter, bool from_utf8,
                    std::string_view replacement) {
  // Both encodings keep ASCII as it is.
  if (IsAscii(in) || !converter.ok()) return std::string(in);
  iconv_t cd = converter.get();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out;
  out.reserve(in.size() * 3 / 2 + 4);
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char buf[512];
  while (src_left > 0) {
    char* dst = buf;
    size_t dst_left = sizeof buf;
    size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    out.append(buf, static_cast<size_t>(dst - buf));
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL: an unconvertible or truncated sequence. Skip one byte (and for
      // UTF-8 input the continuation bytes that belong to it) and mark the gap.
      out.append(replacement);
      size_t skip = 1;
      if (from_utf8) {
        while (skip < src_left && (static_cast<unsigned char>(src[skip]) & 0xC0) == 0x80) ++skip;
      }
      src += skip;
      src_left -= skip;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

}  // namespace

std::string Utf8ToCp949(std::string_view utf8) {
  thread_local Converter to_cp949("UTF-8", "CP949");
  return Convert(utf8, to_cp949, true, "?");
}

std::string Cp949ToUtf8(std::string_view cp949) {
  thread_local Converter to_utf8("CP949", "UTF-8");
  return Convert(cp949, to_utf8, false, "\xEF\xBF\xBD");
}

std::string_view CutWholeChars(std::string_view v, size_t width) {
  size_t n = 0;
  while (n < v.size() && n < width) {
    const bool lead = static_cast<unsigned char>(v[n]) >= 0x81;
    if (lead && n + 1 >= width) break;
    n += lead ? 2 : 1;
  }
  return v.substr(0, n < v.size() ? n : v.size());
}

std::string Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(out.data(), out.size() + 1, format, again);
  va_end(again);
  return out;
}

}  // namespace platform
