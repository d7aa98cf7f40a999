#ifndef TERMINAL_SERVICE_MODULE_ACCESS_H_
#define TERMINAL_SERVICE_MODULE_ACCESS_H_

#include <span>
#include <string>
#include <vector>

namespace ordovan {

// What the service asks of the security module. Production code goes through the module's
// C interface (CardelmModule); service tests substitute their own.
class ModuleAccess {
 public:
  virtual ~ModuleAccess() = default;

  // Configuration value, at most size - 1 characters ("" when missing).
  virtual std::string GetFlag(const char* section, const char* key, int size) = 0;
  virtual void SetFlag(const char* section, const char* key, const std::string& value) = 0;
  // Several values of one section as they stand at one moment, in the order of `keys`. A
  // request that looks at a handful of keys reads the file once instead of once per key;
  // this default asks one by one, for stand-ins.
  virtual std::vector<std::string> GetFlags(const char* section, std::span<const char* const> keys,
                                            int size) {
    std::vector<std::string> out;
    out.reserve(keys.size());
    for (const char* key : keys) out.push_back(GetFlag(section, key, size));
    return out;
  }

  // Pixel bytes of the kept sign image: the byte count, or <= 0 when there is none.
  virtual int GetSignData(const std::string& dir, const std::string& file, std::string* out) = 0;

  // Ends a running device operation (type 0, 1 or 2).
  virtual int StopProcess(int type) = 0;

  // A value of another INI file (`path`), protected (encrypted by the module) when `protect`.
  // Returns the value ("" when missing or unreadable); at most `size` bytes.
  virtual std::string GetFlagEx(const char* section, const char* key, int size,
                                const std::string& path, bool protect) = 0;
  // Writes the value; false when the file cannot be written.
  virtual bool SetFlagEx(const char* section, const char* key, const std::string& value,
                         const std::string& path, bool protect) = 0;
  // Several values of one section at once. The module writes them in one replacement of the
  // file (all of them or none survive a crash); this default writes one value after the
  // other, in order, for stand-ins that only know single values.
  struct FlagValue {
    std::string key;
    std::string value;
    bool protect = false;
  };
  virtual bool SetFlagsEx(const char* section, const std::vector<FlagValue>& values,
                          const std::string& path) {
    bool ok = true;
    for (const FlagValue& v : values) {
      ok = SetFlagEx(section, v.key.c_str(), v.value, path, v.protect) && ok;
    }
    return ok;
  }

  // True when SetFlagsEx replaces its values in one step, so that a crash never leaves some
  // of the new values beside some of the old.
  virtual bool WritesValuesAtOnce() const { return false; }
};

// The real module, through include/cardelm.h.
class CardelmModule : public ModuleAccess {
 public:
  std::string GetFlag(const char* section, const char* key, int size) override;
  void SetFlag(const char* section, const char* key, const std::string& value) override;
  std::vector<std::string> GetFlags(const char* section, std::span<const char* const> keys,
                                    int size) override;
  int GetSignData(const std::string& dir, const std::string& file, std::string* out) override;
  int StopProcess(int type) override;
  std::string GetFlagEx(const char* section, const char* key, int size, const std::string& path,
                        bool protect) override;
  bool SetFlagEx(const char* section, const char* key, const std::string& value,
                 const std::string& path, bool protect) override;
  bool SetFlagsEx(const char* section, const std::vector<FlagValue>& values,
                  const std::string& path) override;
  bool WritesValuesAtOnce() const override { return true; }
};

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_MODULE_ACCESS_H_
