// The configuration through the real module: several keys read at once answer exactly what
// the module's single reads answer (same file, same cut to the buffer, "" when missing), also
// when the file is missing and the module creates it with its defaults.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "terminal/service/module_access.h"
#include "tests/support/temp_home.h"

namespace ordovan {
namespace {

TEST(ModuleAccessItest, ReadingKeysAtOnceAnswersAsTheModulesSingleReads) {
  testing_support::TempHome home;
  CardelmModule module;
  const char* const keys[] = {"SIGN_PORT", "SIGN_BAUDRATE", "READER_PORT", "NO_SUCH_KEY",
                              "LONG_VALUE"};
  auto expect_same = [&](const char* section, int size) {
    std::vector<std::string> at_once = module.GetFlags(section, keys, size);
    ASSERT_EQ(at_once.size(), std::size(keys));
    for (size_t i = 0; i < std::size(keys); ++i) {
      EXPECT_EQ(at_once[i], module.GetFlag(section, keys[i], size)) << section << "/" << keys[i];
    }
  };

  // No file yet: the module creates it with its defaults, the values are theirs.
  expect_same("CONFIG", 17);
  EXPECT_TRUE(testing_support::ReadFile(home.Config()).find("TYPE=TEST") != std::string::npos);
  EXPECT_EQ(module.GetFlags("CONFIG", keys, 17)[1], module.GetFlag("CONFIG", "SIGN_BAUDRATE", 17));

  testing_support::WriteFile(home.Config(),
                             "[CONFIG]\nTYPE=TEST\nSIGN_PORT=13\nSIGN_BAUDRATE=38400\n"
                             "READER_PORT=11\nLONG_VALUE=" +
                                 std::string(40, '7') + "\n[OTHER]\nSIGN_PORT=99\n");
  expect_same("CONFIG", 17);  // the long value cut to 16 characters
  expect_same("CONFIG", 1);   // nothing fits
  expect_same("OTHER", 17);
  EXPECT_EQ(module.GetFlags("CONFIG", keys, 17)[0], "13");
}

}  // namespace
}  // namespace ordovan
