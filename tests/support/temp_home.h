#ifndef TESTS_SUPPORT_TEMP_HOME_H_
#define TESTS_SUPPORT_TEMP_HOME_H_

#include <string>

namespace testing_support {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets an environment variable for the scope and restores the previous value.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();

 private:
  std::string name_;
  std::string old_;
  bool had_old_ = false;
};

// A temporary program home that the module and the terminal code both use (ORDOVAN_HOME).
// Before it is removed, every file under it is searched for the test card numbers, track 2
// texts and PIN blocks (TestCardSecrets in clear_text_search.h): a test that put one
// through the programs fails when any of them was left in the clear, in a log, a record or
// any other file. A test that writes such a number itself, to see it found, says so.
class TempHome {
 public:
  TempHome() : env_("ORDOVAN_HOME", dir_.path()) {}
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  void AllowCardDataInClear() { allow_clear_ = true; }
  const std::string& path() const { return dir_.path(); }
  std::string File(const std::string& name) const { return dir_.File(name); }
  std::string Config() const { return dir_.File("CardelmCfg.ini"); }

 private:
  TempDir dir_;
  ScopedEnv env_;
  bool allow_clear_ = false;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);
// A daily file, `dir` followed by `name_pattern` (strftime fields of the local date):
// yesterday's text, then today's. Lines written just before midnight are in yesterday's
// file when a test reads just after it.
std::string ReadDailyFiles(const std::string& dir, const char* name_pattern);

}  // namespace testing_support

#endif  // TESTS_SUPPORT_TEMP_HOME_H_
