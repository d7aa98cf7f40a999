#include "platform/text.h"

#include <iconv.h>

#include <cerrno>

namespace platform {
namespace {

// iconv descriptors keep shift state, so each conversion opens its own.
std::string Convert(std::string_view in, const char* from, const char* to,
                    std::string_view replacement) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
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
      if (std::string_view(from) == "UTF-8") {
        while (skip < src_left && (static_cast<unsigned char>(src[skip]) & 0xC0) == 0x80) ++skip;
      }
      src += skip;
      src_left -= skip;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::string Utf8ToCp949(std::string_view utf8) { return Convert(utf8, "UTF-8", "CP949", "?"); }

std::string Cp949ToUtf8(std::string_view cp949) {
  return Convert(cp949, "CP949", "UTF-8", "\xEF\xBF\xBD");
}

}  // namespace platform
