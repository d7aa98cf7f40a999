#include "terminal/service/module_access.h"

#include <vector>

#include "include/cardelm.h"

namespace ordovan {

std::string CardelmModule::GetFlag(const char* section, const char* key, int size) {
  if (size <= 0) return std::string();
  std::vector<char> buf(static_cast<size_t>(size), '\0');
  KaloGetFlag(section, key, buf.data(), size);
  buf.back() = '\0';
  return std::string(buf.data());
}

void CardelmModule::SetFlag(const char* section, const char* key, const std::string& value) {
  KaloSetFlag(section, key, value.c_str());
}

int CardelmModule::GetSignData(const std::string&, const std::string&, std::string* out) {
  // The module's sign image export is not linked in yet: there is never a kept image.
  out->clear();
  return 0;
}

int CardelmModule::StopProcess(int) {
  // No device operation of the module can be running before its device exports exist.
  return 0;
}

}  // namespace ordovan
