#include "terminal/service/module_access.h"

#include <algorithm>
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

int CardelmModule::GetSignData(const std::string& dir, const std::string& file, std::string* out) {
  out->clear();
  // The module's answer buffer as the link's response buffer: 4096 bytes.
  std::vector<char> buf(4096, '\0');
  int n = KaloGetSignData(dir.c_str(), file.c_str(), buf.data());
  if (n > 0) out->assign(buf.data(), static_cast<size_t>(std::min<int>(n, 4096)));
  return n;
}

int CardelmModule::StopProcess(int) {
  // No device operation of the module can be running before its device exports exist.
  return 0;
}

}  // namespace ordovan
