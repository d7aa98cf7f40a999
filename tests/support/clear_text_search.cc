#include "tests/support/clear_text_search.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

namespace testing_support {
namespace {

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes `run` from `skip` on, four characters at a time, as far as it goes.
std::string DecodeFrom(std::string_view run, size_t skip) {
  std::string out;
  for (size_t i = skip; i + 4 <= run.size(); i += 4) {
    int v[4];
    for (int k = 0; k < 4; ++k) v[k] = Base64Value(run[i + k]);
    out += static_cast<char>((v[0] << 2) | (v[1] >> 4));
    out += static_cast<char>(((v[1] & 15) << 4) | (v[2] >> 2));
    out += static_cast<char>(((v[2] & 3) << 6) | v[3]);
  }
  return out;
}

bool HoldsInClear(const std::string& text, const std::string& needle) {
  if (text.find(needle) != std::string::npos) return true;
  // Base64 runs long enough to carry the needle.
  const size_t min_run = (needle.size() + 2) / 3 * 4;
  size_t i = 0;
  while (i < text.size()) {
    if (Base64Value(text[i]) < 0) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && Base64Value(text[j]) >= 0) ++j;
    if (j - i >= min_run) {
      std::string_view run(text.data() + i, j - i);
      for (size_t skip = 0; skip < 4; ++skip) {
        if (DecodeFrom(run, skip).find(needle) != std::string::npos) return true;
      }
    }
    i = j;
  }
  return false;
}

}  // namespace

std::vector<std::string> FilesHoldingInClear(const std::string& dir, const std::string& needle) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (HoldsInClear(text.str(), needle)) found.push_back(it->path().string());
  }
  return found;
}

std::string ClearTextFindings(const std::string& dir, const std::vector<std::string>& needles) {
  std::string report;
  for (const std::string& needle : needles) {
    for (const std::string& path : FilesHoldingInClear(dir, needle)) {
      report += needle + " in " + path + "\n";
    }
  }
  return report;
}

}  // namespace testing_support
