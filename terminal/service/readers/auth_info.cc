#include "terminal/service/readers/auth_info.h"

namespace ordovan {
namespace {

std::string Half(std::string_view name, std::string_view version) {
  name = name.substr(0, 12);
  version = version.substr(0, 4);
  return std::string(16 - name.size() - version.size(), '#') + std::string(name) +
         std::string(version);
}

}  // namespace

std::string AuthInfoFromIdentity(std::string_view name, std::string_view version) {
  return Half(name, version) + Half(kPosIdentification, kPosVersion);
}

}  // namespace ordovan
