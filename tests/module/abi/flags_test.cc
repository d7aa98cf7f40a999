// KaloGetFlag and KaloSetFlag through the shared library, as the terminal program calls them.
#include <string>

#include "gtest/gtest.h"
#include "include/cardelm.h"
#include "tests/support/temp_home.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempHome;
using testing_support::WriteFile;

TEST(FlagExportsTest, FirstCallCreatesDefaultsWithoutDispTran) {
  TempHome home;
  char buf[64] = "junk";
  EXPECT_EQ(KaloGetFlag("CONFIG", "NOT_THERE", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "");
  std::string text = ReadFile(home.Config());
  EXPECT_EQ(text.find("DISP_TRAN"), std::string::npos);
  EXPECT_EQ(text.rfind("[CONFIG]\nTYPE=TEST\nLOG=Y\n", 0), 0u);
  EXPECT_NE(text.find("DISP_STATUS=0\nIC_ERR_AUTO=1\n"), std::string::npos);
}

TEST(FlagExportsTest, SetThenGetAndCutToBuffer) {
  TempHome home;
  EXPECT_EQ(KaloSetFlag("VIRTUAL_TRAN_INFO", "BIZ_NAME", "\xC4\xAB\xB5\xE5 shop"), 1);
  char buf[64];
  EXPECT_EQ(KaloGetFlag("virtual_tran_info", "biz_name", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "\xC4\xAB\xB5\xE5 shop");
  char small[5];
  KaloGetFlag("VIRTUAL_TRAN_INFO", "BIZ_NAME", small, sizeof small);
  EXPECT_STREQ(small, "\xC4\xAB\xB5\xE5");
  // Null arguments and empty buffers are harmless.
  EXPECT_EQ(KaloGetFlag(nullptr, "x", buf, sizeof buf), 1);
  EXPECT_EQ(KaloGetFlag("CONFIG", "TYPE", nullptr, 10), 1);
  EXPECT_EQ(KaloGetFlag("CONFIG", "TYPE", buf, 0), 1);
  EXPECT_EQ(KaloSetFlag("CONFIG", nullptr, "x"), 1);
  EXPECT_EQ(KaloSetFlag("CONFIG", "EMPTY", nullptr), 1);
}

TEST(FlagExportsTest, ExistingFileIsNotGivenDefaults) {
  TempHome home;
  WriteFile(home.Config(), "[CONFIG]\nTYPE=REAL\n");
  KaloSetFlag("CONFIG", "LOG", "N");
  EXPECT_EQ(ReadFile(home.Config()), "[CONFIG]\nTYPE=REAL\nLOG=N\n");
}

}  // namespace
