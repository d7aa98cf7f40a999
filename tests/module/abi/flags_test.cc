// KaloGetFlag and KaloSetFlag through the shared library, as the terminal program calls them.
#include <cstdio>
#include <cstring>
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

  // A file removed while the program runs is made again by the next read, which answers
  // from the defaults it wrote.
  std::remove(home.Config().c_str());
  char type[8] = "junk";
  char* out[] = {type};
  const char* keys[] = {"TYPE"};
  EXPECT_EQ(KaloGetFlags("CONFIG", 1, keys, out, sizeof type), 1);
  EXPECT_STREQ(type, "TEST");
  EXPECT_EQ(ReadFile(home.Config()), text);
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

TEST(FlagExportsTest, SeveralValuesAtOneLookAndRefusedArguments) {
  TempHome home;
  WriteFile(home.Config(), "[CONFIG]\nREADER_PORT=11\nREADER_BAUDRATE=115200\n[OTHER]\nX=1\n");
  char a[8] = "junk", b[8] = "junk", c[8] = "junk";
  char* out[] = {a, b, c};
  const char* keys[] = {"reader_port", "READER_BAUDRATE", "X"};
  // Each value as KaloGetFlag copies it: cut to the buffer, "" for a key of another section.
  EXPECT_EQ(KaloGetFlags("CONFIG", 3, keys, out, 5), 1);
  EXPECT_STREQ(a, "11");
  EXPECT_STREQ(b, "1152");
  EXPECT_STREQ(c, "");
  // Another writer's change is seen at once.
  WriteFile(home.Config(), "[CONFIG]\nREADER_PORT=7\n");
  EXPECT_EQ(KaloGetFlags("CONFIG", 2, keys, out, 8), 1);
  EXPECT_STREQ(a, "7");
  EXPECT_STREQ(b, "");

  // Refused: every given buffer is left empty.
  const char* with_null[] = {"READER_PORT", nullptr};
  struct Case {
    const char* section;
    int count;
    const char* const* keys;
    int size;
  } refused[] = {{"CONFIG", 0, keys, 8}, {"CONFIG", 65, keys, 8},     {"CONFIG", 2, nullptr, 8},
                 {nullptr, 2, keys, 8},  {"CONFIG", 2, with_null, 8}, {"CONFIG", 2, keys, 0}};
  for (const Case& r : refused) {
    std::strcpy(a, "junk");
    EXPECT_EQ(KaloGetFlags(r.section, r.count, r.keys, out, r.size), 0) << r.count;
    if (r.count > 0 && r.count <= 64 && r.size > 0) {
      EXPECT_STREQ(a, "");
    }
  }
  EXPECT_EQ(KaloGetFlags("CONFIG", 1, keys, nullptr, 8), 0);
}

TEST(FlagExportsTest, ExistingFileIsNotGivenDefaults) {
  TempHome home;
  WriteFile(home.Config(), "[CONFIG]\nTYPE=REAL\n");
  KaloSetFlag("CONFIG", "LOG", "N");
  EXPECT_EQ(ReadFile(home.Config()), "[CONFIG]\nTYPE=REAL\nLOG=N\n");
}

}  // namespace
