#include "terminal/service/readers/auth_info.h"

namespace ordovan {
namespace {

std::string Half(std::string_view name, std::string_view version) {
  // "%12s%04s", then as many leading characters as the texts fall short of 16 become '#'
  // (for a short version that covers the front of the name: the reader's own block does
  // the same). Over-long texts are cut first so the half stays 16 characters.
  name = name.substr(0, 12);
  version = version.substr(0, 4);
  const size_t hashes = 16 - name.size() - version.size();
  std::string half = std::string(12 - name.size(), ' ') + std::string(name) +
                     std::string(4 - version.size(), '0') + std::string(version);
  half.replace(0, hashes, hashes, '#');
  return half;
}

}  // namespace

std::string AuthInfoFromIdentity(std::string_view name, std::string_view version) {
  return Half(name, version) + Half(kPosIdentification, kPosVersion);
}

}  // namespace ordovan
