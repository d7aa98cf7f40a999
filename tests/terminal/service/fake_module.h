/*
 * Serves configuration from an in-memory map keyed "section/key". Each SetFlag is recorded as
 * "section/key=value" in writes, and each StopProcess type in stops, so tests can check which keys
 * were stored and in what order. Other INI files live in files, one map per path. GetSignData
 * hands back sign_data with sign_result. The fields are public so tests set them directly; mu_ is
 * taken only inside the overrides.
 */
#ifndef TESTS_TERMINAL_SERVICE_FAKE_MODULE_H_
#define TESTS_TERMINAL_SERVICE_FAKE_MODULE_H_

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "terminal/service/module_access.h"

namespace ordovan {

// Configuration in memory; remembers every write and stop.
class FakeModule : public ModuleAccess {
 public:
  std::string GetFlag(const char* section, const char* key, int size) override {
    std::lock_guard<std::mutex> lock(mu_);
    // A missing key is inserted as empty by operator[] and read back as empty.
    std::string v = flags[std::string(section) + "/" + key];
    // Cut to size - 1 characters: size 16 yields at most 15, and size 0 or below yields empty.
    return v.substr(0, size > 0 ? static_cast<size_t>(size - 1) : 0);
  }
  void SetFlag(const char* section, const char* key, const std::string& value) override {
    std::lock_guard<std::mutex> lock(mu_);
    flags[std::string(section) + "/" + key] = value;
    writes.push_back(std::string(section) + "/" + key + "=" + value);
  }
  // Ignores both path arguments and takes no lock.
  int GetSignData(const std::string&, const std::string&, std::string* out) override {
    *out = sign_data;
    return sign_result;
  }
  // Always reports 1.
  int StopProcess(int type) override {
    stops.push_back(type);
    return 1;
  }
  // Other INI files: kept per path, protected or not alike.
  std::string GetFlagEx(const char* section, const char* key, int size, const std::string& path,
                        bool) override {
    std::lock_guard<std::mutex> lock(mu_);
    std::string v = files[path][std::string(section) + "/" + key];
    // Unlike GetFlag, this cuts to size characters, not size - 1.
    return v.substr(0, size > 0 ? static_cast<size_t>(size) : 0);
  }
  bool SetFlagEx(const char* section, const char* key, const std::string& value,
                 const std::string& path, bool) override {
    std::lock_guard<std::mutex> lock(mu_);
    files[path][std::string(section) + "/" + key] = value;
    return true;
  }

  std::map<std::string, std::string> flags;
  std::vector<std::string> writes;
  std::vector<int> stops;
  std::map<std::string, std::map<std::string, std::string>> files;
  std::string sign_data;
  int sign_result = 0;

 private:
  std::mutex mu_;
};

}  // namespace ordovan

#endif  // TESTS_TERMINAL_SERVICE_FAKE_MODULE_H_
