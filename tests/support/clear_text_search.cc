#include "tests/support/clear_text_search.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/paths.h"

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

// Calls `visit(path, text)` for every regular file under `dir`.
template <class Visit>
void EachFile(const std::string& dir, Visit visit) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    visit(it->path().string(), text.str());
  }
}

// A companion file the terminal program copied into its home (the client library, its
// header, the update helper, the watchdog) holds the bytes of the build's own file of that
// name, which no test run writes to. Scanning those megabytes of machine code for every test
// card costs tens of seconds per home under the sanitizers and can find nothing a run put
// there; a file that differs from the build's in any byte is scanned as any other.
bool IsProgramCopy(const std::string& path, const std::string& text) {
  const std::string name = std::filesystem::path(path).filename().string();
  const std::string own_path = platform::JoinPath(platform::ExecutableDir(), name);
  std::error_code ec;
  if (text.size() < 4096 || std::filesystem::file_size(own_path, ec) != text.size() || ec)
    return false;
  std::ifstream in(own_path, std::ios::binary);
  std::stringstream own;
  own << in.rdbuf();
  return own.str() == text;
}

}  // namespace

std::vector<std::string> FilesHoldingInClear(const std::string& dir, const std::string& needle) {
  std::vector<std::string> found;
  EachFile(dir, [&](const std::string& path, const std::string& text) {
    if (HoldsInClear(text, needle)) found.push_back(path);
  });
  return found;
}

std::string ClearTextFindings(const std::string& dir, const std::vector<std::string>& needles) {
  std::string report;
  EachFile(dir, [&](const std::string& path, const std::string& text) {
    for (const std::string& needle : needles) {
      if (HoldsInClear(text, needle)) report += needle + " in " + path + "\n";
    }
  });
  return report;
}

const std::vector<std::string>& TestCardSecrets() {
  static const std::vector<std::string> secrets = {
      // The simulated readers' cards (sim/devices/test_cards.cc) and their track 2 texts.
      "4111111111111111",
      "4111111111111111=29121011234567890",
      "4012888888881881",
      "4012888888881881=29121011234567890",
      "4222222222222",
      "4222222222222=29122011234567890",
      "5555555555554444",
      "5555555555554444=28082011234500000",
      "378282246310005",
      "378282246310005=27051011234500000",
      "3530111333300000",
      "3530111333300000=26111011234500000",
      "9410000000000001",
      "9410000000000001=30120000000000000",
      "9410000000000002",
      "9410000000000002=30120000000000000",
      // Numbers the tests key in, scan or hand over as card data.
      "6210000000000007",
      "9410123412341234",
      kTestPinBlock,
  };
  return secrets;
}

std::string TestCardSecretFindings(const std::string& dir) {
  std::string report;
  EachFile(dir, [&](const std::string& path, const std::string& text) {
    if (IsProgramCopy(path, text)) return;
    for (const std::string& needle : TestCardSecrets()) {
      if (HoldsInClear(text, needle)) report += needle + " in " + path + "\n";
    }
  });
  return report;
}

}  // namespace testing_support
