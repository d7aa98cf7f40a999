/*
 * Test scaffolding for a throwaway program home. TempDir creates a private directory and deletes
 * it with its contents. ScopedEnv sets an environment variable and later puts the old value back.
 * TempHome joins the two and, before the directory goes, searches it for test card secrets. The
 * free helpers read and write whole files in binary mode, and ReadDailyFiles joins the files for
 * two dates.
 */
#include "tests/support/temp_home.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "gtest/gtest.h"
#include "tests/support/clear_text_search.h"

namespace testing_support {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the trailing six X's in place,
  // so templ itself becomes the new path.
  std::string templ = std::string(base && *base ? base : "/tmp") + "/ordo-test-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner rights are added back first so that a test which left something read-only or
  // unsearchable does not stop remove_all; both calls report into ec, so the destructor never
  // throws.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

TempHome::~TempHome() {
  // The destructor body runs before the members are destroyed, so the directory still exists and
  // ORDOVAN_HOME still names it while it is searched.
  if (allow_clear_) return;
  const std::string found = TestCardSecretFindings(dir_.path());
  if (!found.empty()) ADD_FAILURE() << "card data in the clear under the program home:\n" << found;
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  // had_old_ tells an unset variable apart from one set to empty text, so the destructor can
  // either restore the value or unset the variable.
  if (const char* old = std::getenv(name)) {
    had_old_ = true;
    old_ = old;
  }
  setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (had_old_) {
    setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string ReadDailyFiles(const std::string& dir, const char* name_pattern) {
  const time_t now = time(nullptr);
  tm today;
  localtime_r(&now, &today);
  tm yesterday = today;
  // On the first of a month this makes tm_mday 0; mktime then turns it into the last day of the
  // month before, and tm_isdst -1 lets it decide daylight saving for that day.
  yesterday.tm_mday -= 1;
  yesterday.tm_isdst = -1;
  mktime(&yesterday);  // normalises the day before the first of a month
  std::string text;
  for (const tm* day : {&yesterday, &today}) {
    char name[128];
    // strftime gives 0 when the name is empty or does not fit in 128 bytes, and that day is then
    // skipped; a missing file reads as empty text.
    if (strftime(name, sizeof name, name_pattern, day) > 0) text += ReadFile(dir + name);
  }
  return text;
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

}  // namespace testing_support
