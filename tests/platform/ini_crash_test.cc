// The configuration file writer against a file system that fails chosen calls and
// simulates a crash: whatever happens, the file is the old one or the new one, whole, and
// the writer never reports success for a text a power loss could take back.
#include <dirent.h>

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/ini/ini_file.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/temp_home.h"

namespace platform {
namespace {

using testing_support::FaultFileSystem;
using testing_support::TempDir;
using Op = FaultFileSystem::Op;

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") out.push_back(name);
  }
  closedir(d);
  return out;
}

class IniCrashTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  // A new directory with the file as an earlier run left it.
  void Fresh() {
    dir_ = std::make_unique<TempDir>();
    path_ = dir_->File("CardelmCfg.ini");
    // Written before the fault file system looks: durable, as a file from an earlier run.
    ASSERT_TRUE(WriteProfileStrings(path_, "CONFIG", {{"TYPE", "TEST"}, {"GEN", "1"}}));
    ASSERT_TRUE(WriteProfileString(path_, "BULK", "DATA", std::string(64 * 1024, 'b')));
    ReadFileText(path_, &old_text_);
  }
  static void ReadFileText(const std::string& path, std::string* out) {
    ASSERT_TRUE(DefaultFileSystem()->ReadFile(path, out));
  }
  // One generation: two keys in one replace, so a reader sees both or neither.
  bool WriteGeneration(FileSystem* fs) {
    return WriteProfileStrings(path_, "CONFIG", {{"GEN", "2"}, {"ECHO", "2"}}, fs);
  }
  void ExpectOldFile() {
    std::string text;
    ReadFileText(path_, &text);
    EXPECT_EQ(text, old_text_);
  }
  void ExpectNewFile() {
    IniSnapshot snap = IniSnapshot::Load(path_);
    EXPECT_EQ(snap.GetString("CONFIG", "GEN", "", 8), "2");
    EXPECT_EQ(snap.GetString("CONFIG", "ECHO", "", 8), "2");
    EXPECT_EQ(snap.GetString("CONFIG", "TYPE", "", 8), "TEST");
    EXPECT_EQ(snap.GetString("BULK", "DATA", "", 70000).size(), 64u * 1024);
  }
  void ExpectOnlyTheFileAndItsLock() {
    for (const std::string& name : Names(dir_->path())) {
      EXPECT_TRUE(name == "CardelmCfg.ini" || name == "CardelmCfg.ini.lock") << name;
    }
  }

  std::unique_ptr<TempDir> dir_;
  std::string path_;
  std::string old_text_;
};

// The writer dies just before a step; after the crash the old file is there, whole.
TEST_F(IniCrashTest, CrashAtAnyStepBeforeTheDirectorySyncLeavesTheOldFileWhole) {
  const struct {
    const char* step;
    Op op;
  } kCases[] = {
      {"before creating the temporary file", Op::kOpen},
      {"before writing the temporary file", Op::kWrite},
      {"before syncing the temporary file", Op::kSync},
      {"before the rename", Op::kRename},
      // The rename reached the directory in memory only: the disk keeps the old name.
      {"after the rename, before the directory sync", Op::kSyncDir},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.step);
    Fresh();
    FaultFileSystem fs;
    fs.StopAt(c.op, 1);
    EXPECT_FALSE(WriteGeneration(&fs));
    EXPECT_TRUE(fs.stopped());
    fs.Crash();
    ExpectOldFile();
    ExpectOnlyTheFileAndItsLock();
    // The dead writer's lock died with it.
    EXPECT_TRUE(WriteGeneration(&fs));
    ExpectNewFile();
  }
}

// A write that answered true survives the crash right after it: the data was synced before
// the rename and the rename before the answer.
TEST_F(IniCrashTest, CompletedWriteSurvivesACrash) {
  FaultFileSystem fs;
  ASSERT_TRUE(WriteGeneration(&fs));
  fs.Crash();
  ExpectNewFile();
  ExpectOnlyTheFileAndItsLock();
}

// A step that fails (full disk, a read-only directory, an I/O error) is reported, never
// taken for success; the old file stays and no temporary file is left behind.
TEST_F(IniCrashTest, FailedStepReportsFailureAndKeepsTheOldFile) {
  const struct {
    const char* step;
    Op op;
    bool old_file;  // false: the new text is visible but not known to be on disk
  } kCases[] = {
      {"lock", Op::kLock, true},     {"create", Op::kOpen, true},
      {"write", Op::kWrite, true},   {"sync", Op::kSync, true},
      {"rename", Op::kRename, true}, {"directory sync", Op::kSyncDir, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.step);
    TempDir dir;
    const std::string path = dir.File("CardelmCfg.ini");
    ASSERT_TRUE(WriteProfileString(path, "CONFIG", "GEN", "1"));
    FaultFileSystem fs;
    fs.FailNth(c.op, 1);
    EXPECT_FALSE(WriteProfileString(path, "CONFIG", "GEN", "2", &fs));
    EXPECT_EQ(GetProfileString(path, "CONFIG", "GEN", "", 8), c.old_file ? "1" : "2");
    for (const std::string& name : Names(dir.path())) {
      EXPECT_EQ(name.find(".tmp."), std::string::npos) << name;
    }
    // The failure was one call's: the next write goes through.
    EXPECT_TRUE(WriteProfileString(path, "CONFIG", "GEN", "3", &fs));
    EXPECT_EQ(GetProfileString(path, "CONFIG", "GEN", "", 8), "3");
  }
}

// Failures by path: a rename onto the configuration file never succeeds, so nothing can be
// written, and every attempt says so.
TEST_F(IniCrashTest, RenameRefusedByPathIsReportedEveryTime) {
  FaultFileSystem fs;
  fs.FailPath(Op::kRename, "CardelmCfg.ini.tmp");
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(WriteGeneration(&fs));
  ExpectOldFile();
  ExpectOnlyTheFileAndItsLock();
}

// The fault file system itself: what it keeps across a crash is what a disk would.
TEST(FaultFileSystemTest, CrashKeepsOnlySyncedDataAndSyncedNames) {
  TempDir dir;
  FaultFileSystem fs;
  const std::string a = dir.File("a"), b = dir.File("b"), c = dir.File("c");
  auto synced = fs.NewWritableFile(a, 0644);
  ASSERT_TRUE(synced->Append("kept") && synced->Sync() && synced->Append("-lost"));
  synced->Close();
  ASSERT_TRUE(fs.SyncDir(dir.path()));
  auto unsynced_name = fs.NewWritableFile(b, 0644);
  ASSERT_TRUE(unsynced_name->Append("data") && unsynced_name->Sync());
  unsynced_name->Close();  // synced data, but the name was never synced
  auto renamed = fs.NewWritableFile(c, 0644);
  ASSERT_TRUE(renamed->Append("new") && renamed->Sync());
  renamed->Close();
  ASSERT_TRUE(fs.RenameFile(c, a));  // replaces "a", name change not synced

  fs.Crash();
  std::string text;
  ASSERT_TRUE(DefaultFileSystem()->ReadFile(a, &text));
  EXPECT_EQ(text, "kept");
  EXPECT_FALSE(DefaultFileSystem()->FileExists(b));
  EXPECT_FALSE(DefaultFileSystem()->FileExists(c));
}

}  // namespace
}  // namespace platform
