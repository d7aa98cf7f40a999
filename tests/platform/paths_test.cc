/*
 * Tests how ProgramHome picks the program's home folder: an ORDOVAN_HOME override, else the
 * install folder when it is writable and not a system install, else an "ordovan" folder under
 * XDG_DATA_HOME. The chosen folder is created. It also checks InSystemInstall, JoinPath and
 * MakeDirs.
 */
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
  // An empty ORDOVAN_HOME counts as unset, so the writable install folder is taken.
  ScopedEnv no_home("ORDOVAN_HOME", "");
  EXPECT_EQ(ProgramHome(install.path()), install.path());  // portable install

  ScopedEnv xdg("XDG_DATA_HOME", data.path());
  // The folder "gone" does not exist, so it cannot be written and the user data folder is used
  // instead.
  EXPECT_EQ(ProgramHome(install.File("gone")), data.File("ordovan"));  // not writable
  EXPECT_TRUE(DirExists(data.File("ordovan")));
}

TEST(ProgramHomeTest, SystemInstallFoldersAreNeverTheHomeEvenWhenWritable) {
  TempDir root, data;
  ASSERT_TRUE(MakeDirs(root.File("usr/bin")));
  ASSERT_TRUE(MakeDirs(root.File("usr/lib/x86_64-linux-gnu")));
  ASSERT_TRUE(MakeDirs(root.File("opt/portable")));
  ScopedEnv no_home("ORDOVAN_HOME", "");
  ScopedEnv xdg("XDG_DATA_HOME", data.path());
  // Without the package's data folder the prefix is a portable tree (the build's bin).
  EXPECT_FALSE(InSystemInstall(root.File("usr/bin")));
  // A share/ordovan folder under usr marks usr as a system install, so usr/bin and the library
  // folder beside it both count.
  ASSERT_TRUE(MakeDirs(root.File("usr/share/ordovan")));
  for (const char* dir : {"usr/bin", "usr/lib/x86_64-linux-gnu"}) {
    SCOPED_TRACE(dir);
    EXPECT_TRUE(InSystemInstall(root.File(dir)));
    // The program and the module it loads agree on the user's data folder.
    EXPECT_EQ(ProgramHome(root.File(dir)), data.File("ordovan"));
  }
  // There is no share/ordovan under opt, so opt/portable stays portable and is its own home.
  EXPECT_FALSE(InSystemInstall(root.File("opt/portable")));
  EXPECT_EQ(ProgramHome(root.File("opt/portable")), root.File("opt/portable"));
}

TEST(PathsTest, JoinAndMakeDirs) {
  EXPECT_EQ(JoinPath("/a/b/", "/c"), "/a/b/c");
  EXPECT_EQ(JoinPath("/", "c"), "/c");
  EXPECT_EQ(JoinPath("a", "b/c"), "a/b/c");
  TempDir dir;
  EXPECT_TRUE(MakeDirs(dir.File("x/y/z/")));
  EXPECT_TRUE(DirExists(dir.File("x/y/z")));
  testing_support::WriteFile(dir.File("file"), "");
  // A plain file partway down the path makes MakeDirs fail.
  EXPECT_FALSE(MakeDirs(dir.File("file/sub")));
}

}  // namespace
}  // namespace platform
