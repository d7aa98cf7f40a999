#include "platform/ini/ini_file.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "gtest/gtest.h"
#include "tests/support/temp_home.h"

namespace platform {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

const char kSample[] =
    "; shop settings\r\n"
    "[Config]\r\n"
    "Type = TESTX\r\n"
    "port=0012ab\r\n"
    "neg=-42x\r\n"
    "letters=abc\r\n"
    "empty=\r\n"
    "quoted=\"  spaced  \"\r\n"
    "dup=first\r\n"
    "dup=second\r\n"
    "[broken\r\n"
    "after_broken=still config\r\n"
    "[CONFIG]\r\n"
    "only_in_second=2\r\n"
    "dup=third\r\n";

struct StringCase {
  const char* section;
  const char* key;
  const char* def;
  int size;
  const char* want;
};

TEST(IniSnapshotTest, StringReadsFollowPrivateProfileRules) {
  IniSnapshot ini = IniSnapshot::Load("/nonexistent");
  TempDir dir;
  WriteFile(dir.File("a.ini"), kSample);
  ini = IniSnapshot::Load(dir.File("a.ini"));
  const StringCase cases[] = {
      {"CONFIG", "TYPE", "    ", 5, "TEST"},  // names without case; cut to size - 1
      {"config", "type", "", 100, "TESTX"},
      {"CONFIG", "missing", "dflt", 100, "dflt"},  // default when missing
      {"CONFIG", "missing", "default", 4, "def"},  // the default is cut as well
      {"NOSECTION", "type", "d", 100, "d"},
      {"CONFIG", "quoted", "", 100, "  spaced  "},          // one pair of quotes removed
      {"CONFIG", "dup", "", 100, "first"},                  // first key wins
      {"CONFIG", "after_broken", "", 100, "still config"},  // "[broken" is no header
      {"CONFIG", "only_in_second", "", 100, "2"},           // later duplicate section searched
      {"CONFIG", "empty", "d", 100, ""},
      {"CONFIG", "TYPE", "x", 0, ""},  // no room at all
      {"CONFIG", "TYPE", "x", 1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ini.GetString(c.section, c.key, c.def, c.size), c.want)
        << c.section << "/" << c.key << " size " << c.size;
  }
}

TEST(IniSnapshotTest, IntegersFromLeadingDigits) {
  TempDir dir;
  WriteFile(dir.File("a.ini"), kSample);
  IniSnapshot ini = IniSnapshot::Load(dir.File("a.ini"));
  EXPECT_EQ(ini.GetInt("CONFIG", "port", 7), 12);
  EXPECT_EQ(ini.GetInt("CONFIG", "neg", 7), -42);
  EXPECT_EQ(ini.GetInt("CONFIG", "letters", 7), 0);
  EXPECT_EQ(ini.GetInt("CONFIG", "empty", 7), 7);
  EXPECT_EQ(ini.GetInt("CONFIG", "missing", 7), 7);
  EXPECT_EQ(ProfileIntFromText("99999999999999", 0), 2147483647);
  EXPECT_EQ(ProfileIntFromText("-99999999999999", 0), -2147483647 - 1);
}

TEST(IniSnapshotTest, GarbageAndHugeLinesReadAsDefaults) {
  TempDir dir;
  std::string garbage;
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 131 + 7) % 256);
  std::string huge(100 * 1024, 'x');
  WriteFile(dir.File("g.ini"), garbage + "\n[CONFIG]\nbig=" + huge + "\nTYPE=REAL\n" + garbage);
  IniSnapshot ini = IniSnapshot::Load(dir.File("g.ini"));
  EXPECT_EQ(ini.GetString("CONFIG", "TYPE", "", 5), "REAL");
  EXPECT_EQ(ini.GetString("CONFIG", "big", "", 17), std::string(16, 'x'));
  EXPECT_EQ(ini.GetString("CONFIG", "big", "", 200000).size(), huge.size());
}

TEST(IniWriteTest, CreatesFileSectionAndKeyAndKeepsOtherLines) {
  TempDir dir;
  std::string path = dir.File("sub.ini");
  ASSERT_TRUE(WriteProfileString(path, "CONFIG", "TYPE", "TEST"));
  ASSERT_TRUE(WriteProfileString(path, "VIRTUAL_POS", "SERVER_PORT", "19011"));
  ASSERT_TRUE(WriteProfileString(path, "config", "log", "Y"));
  EXPECT_EQ(ReadFile(path), "[CONFIG]\nTYPE=TEST\nlog=Y\n\n[VIRTUAL_POS]\nSERVER_PORT=19011\n");

  WriteFile(path, kSample);
  ASSERT_TRUE(WriteProfileString(path, "CONFIG", "type", "REAL"));
  std::string text = ReadFile(path);
  EXPECT_NE(text.find("; shop settings\r\n"), std::string::npos);
  EXPECT_NE(text.find("Type=REAL\r\n"), std::string::npos);  // original key spelling kept
  EXPECT_NE(text.find("[broken\r\n"), std::string::npos);
  EXPECT_EQ(GetProfileString(path, "CONFIG", "dup", "", 100), "first");
}

TEST(IniWriteTest, LineBreaksInValuesCannotForgeKeys) {
  TempDir dir;
  std::string path = dir.File("a.ini");
  ASSERT_TRUE(WriteProfileString(path, "CONFIG", "NOTE", "a\r\n[CONFIG]\nTYPE=REAL"));
  EXPECT_EQ(GetProfileString(path, "CONFIG", "TYPE", "none", 10), "none");
  EXPECT_EQ(GetProfileString(path, "CONFIG", "NOTE", "", 100), "a  [CONFIG] TYPE=REAL");
}

TEST(IniWriteTest, ReadOnlyFileIsRefusedAndLeftAlone) {
  TempDir dir;
  std::string path = dir.File("ro.ini");
  WriteFile(path, "[CONFIG]\nTYPE=TEST\n");
  // Read (and perhaps kept) while still writable: what is kept of a file must not stand in
  // for the look at its permissions.
  EXPECT_EQ(GetProfileString(path, "CONFIG", "TYPE", "", 10), "TEST");
  chmod(path.c_str(), 0444);
  EXPECT_FALSE(WriteProfileString(path, "CONFIG", "TYPE", "REAL"));
  bool asked = false;
  EXPECT_FALSE(
      OverwriteProfileValue(path, "CONFIG", "TYPE", 4, [&](std::string_view, std::string* next) {
        asked = true;
        *next = "REAL";
        return true;
      }));
  EXPECT_FALSE(asked);
  EXPECT_EQ(ReadFile(path), "[CONFIG]\nTYPE=TEST\n");
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// The real files, with a file clock the test moves: change times are stamped from it when
// a file is written through here, and `now` is read from it. Reads are counted.
class ClockedFiles : public FileSystemWrapper {
 public:
  ClockedFiles() : FileSystemWrapper(DefaultFileSystem()) {}

  int64_t clock_ns = 1'000'000'000'000;
  bool tells_files_apart = true;
  int reads = 0;

  // What a change that does not come through here leaves: new content, a new change time.
  void EditInPlace(const std::string& path, const std::string& text) {
    WriteFile(path, text);
    ctime_[path] = clock_ns;
  }
  // A change whose time equals the one before: the coarse file clock's blind spot.
  void EditWithinTheSameTick(const std::string& path, const std::string& text) {
    WriteFile(path, text);
  }

  bool ReadFile(const std::string& path, std::string* out) override {
    ++reads;
    return FileSystemWrapper::ReadFile(path, out);
  }
  bool RenameFile(const std::string& from, const std::string& to) override {
    ctime_[to] = clock_ns;
    return FileSystemWrapper::RenameFile(from, to);
  }
  bool Identify(const std::string& path, FileIdentity* id, int64_t* now_ns) override {
    int64_t real_now = 0;
    if (!tells_files_apart || !FileSystemWrapper::Identify(path, id, &real_now)) return false;
    // Only the inode and the size of the real file: its times are the real clock's.
    id->mtime_ns = id->ctime_ns = ctime_[path];
    *now_ns = clock_ns;
    return true;
  }

 private:
  std::map<std::string, int64_t> ctime_;
};

constexpr int64_t kMs = 1'000'000;

TEST(IniSnapshotCacheTest, ASettledFileIsReadOnceUntilItChanges) {
  TempDir dir;
  const std::string path = dir.File("a.ini");
  ClockedFiles fs;
  fs.EditInPlace(path, "[S]\nK=1\n");
  fs.clock_ns += 1000 * kMs;

  EXPECT_EQ(IniSnapshot::Load(path, &fs).GetString("S", "K", "", 8), "1");
  EXPECT_EQ(IniSnapshot::Load(path, &fs).GetString("S", "K", "", 8), "1");
  EXPECT_EQ(fs.reads, 1);

  // Another program's edit of the same size: a new change time.
  fs.EditInPlace(path, "[S]\nK=2\n");
  EXPECT_EQ(IniSnapshot::Load(path, &fs).GetString("S", "K", "", 8), "2");
  // Just changed: read again on each load until it settles.
  EXPECT_EQ(IniSnapshot::Load(path, &fs).GetString("S", "K", "", 8), "2");
  EXPECT_EQ(fs.reads, 3);
  fs.clock_ns += 1000 * kMs;
  IniSnapshot::Load(path, &fs);
  IniSnapshot::Load(path, &fs);
  EXPECT_EQ(fs.reads, 4);

  // Replaced by rename (another inode), or removed.
  ASSERT_TRUE(WriteProfileString(path, "S", "K", "3"));  // through the real files
  EXPECT_EQ(IniSnapshot::Load(path, &fs).GetString("S", "K", "", 8), "3");
  ASSERT_EQ(std::remove(path.c_str()), 0);
  EXPECT_FALSE(IniSnapshot::Load(path, &fs).file_exists());
}

TEST(IniSnapshotCacheTest, OurOwnWriteIsServedAndConfirmedOnceItSettles) {
  TempDir dir;
  const std::string path = dir.File("b.ini");
  ClockedFiles fs;
  ASSERT_TRUE(WriteProfileString(path, "S", "K", "1", &fs));
  const int after_write = fs.reads;
  EXPECT_EQ(IniSnapshot::Load(path, &fs).GetString("S", "K", "", 8), "1");
  EXPECT_EQ(IniSnapshot::Load(path, &fs).GetString("S", "K", "", 8), "1");
  EXPECT_EQ(fs.reads, after_write) << "what we wrote ourselves needs no read";

  // A change that hid behind the same file time is found once the file has settled.
  fs.EditWithinTheSameTick(path, "[S]\nK=9\n");
  fs.clock_ns += 1000 * kMs;
  EXPECT_EQ(IniSnapshot::Load(path, &fs).GetString("S", "K", "", 8), "9");
  EXPECT_EQ(IniSnapshot::Load(path, &fs).GetString("S", "K", "", 8), "9");
  EXPECT_EQ(fs.reads, after_write + 1);
}

TEST(IniSnapshotCacheTest, AWriteBuildsOnTheCurrentFileNotAnOlderKeptOne) {
  TempDir dir;
  const std::string path = dir.File("w.ini");
  ClockedFiles fs;
  ASSERT_TRUE(WriteProfileString(path, "S", "A", "1", &fs));
  int reads = fs.reads;
  // Our own text is kept: the next write edits it without reading the file.
  ASSERT_TRUE(WriteProfileString(path, "S", "B", "2", &fs));
  EXPECT_EQ(fs.reads, reads);

  // Another program adds a key (without the writer lock); our next write keeps it.
  fs.clock_ns += 1000 * kMs;
  fs.EditInPlace(path, ReadFile(path) + "C=3\n");
  ASSERT_TRUE(WriteProfileString(path, "S", "D", "4", &fs));
  EXPECT_EQ(fs.reads, reads + 1);
  EXPECT_EQ(ReadFile(path), "[S]\nA=1\nB=2\nC=3\nD=4\n");
}

TEST(IniSnapshotCacheTest, FilesThatCannotBeToldApartAreReadEveryTime) {
  TempDir dir;
  const std::string path = dir.File("c.ini");
  ClockedFiles fs;
  fs.tells_files_apart = false;
  fs.EditInPlace(path, "[S]\nK=1\n");
  fs.clock_ns += 1000 * kMs;
  ASSERT_TRUE(WriteProfileString(path, "S", "K", "2", &fs));
  const int before = fs.reads;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(IniSnapshot::Load(path, &fs).GetString("S", "K", "", 8), "2");
  }
  EXPECT_EQ(fs.reads, before + 3);
}

}  // namespace
}  // namespace platform
