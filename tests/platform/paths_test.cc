#include "platform/paths.h"

#include <sys/stat.h>

#include "gtest/gtest.h"
#include "tests/support/temp_home.h"

namespace platform {
namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;

TEST(ProgramHomeTest, OverrideThenWritableInstallDirThenUserData) {
  TempDir install, data;
  {
    ScopedEnv home("ORDOVAN_HOME", data.File("explicit/home"));
    EXPECT_EQ(ProgramHome(install.path()), data.File("explicit/home"));
    EXPECT_TRUE(DirExists(data.File("explicit/home")));
  }
  ScopedEnv no_home("ORDOVAN_HOME", "");
  EXPECT_EQ(ProgramHome(install.path()), install.path());  // portable install

  ScopedEnv xdg("XDG_DATA_HOME", data.path());
  EXPECT_EQ(ProgramHome(install.File("gone")), data.File("ordovan"));  // not writable
  EXPECT_TRUE(DirExists(data.File("ordovan")));
}

TEST(PathsTest, JoinAndMakeDirs) {
  EXPECT_EQ(JoinPath("/a/b/", "/c"), "/a/b/c");
  EXPECT_EQ(JoinPath("/", "c"), "/c");
  EXPECT_EQ(JoinPath("a", "b/c"), "a/b/c");
  TempDir dir;
  EXPECT_TRUE(MakeDirs(dir.File("x/y/z/")));
  EXPECT_TRUE(DirExists(dir.File("x/y/z")));
  testing_support::WriteFile(dir.File("file"), "");
  EXPECT_FALSE(MakeDirs(dir.File("file/sub")));
}

}  // namespace
}  // namespace platform
