// The companion files at start-up: written whole by temporary file and rename, never through
// a link, from a read-only install folder into the program home, and a crash at any step
// leaves each file old or new.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/clock.h"
#include "platform/ini/ini_file.h"
#include "platform/paths.h"
#include "terminal/setup/deploy.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/temp_home.h"

namespace ordovan {
namespace {

using testing_support::FaultFileSystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

class DeployTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = top_.File("bin");
    home_ = top_.File("home");
    ASSERT_TRUE(platform::MakeDirs(bin_));
    ASSERT_TRUE(platform::MakeDirs(home_));
    WriteSources("1");
  }
  void TearDown() override { chmod(bin_.c_str(), 0755); }
  void WriteSources(const std::string& version) {
    chmod(bin_.c_str(), 0755);
    WriteFile(bin_ + "/libordolink.so", "library " + version);
    WriteFile(bin_ + "/ordolink.h", "header " + version);
    WriteFile(bin_ + "/ordoupdate", "helper " + version);
    WriteFile(bin_ + "/ordowatch", "watchdog " + version);
    // The install folder of a package: nobody writes there.
    chmod(bin_.c_str(), 0555);
  }
  std::string Home(const std::string& name) const { return home_ + "/" + name; }
  std::string Log() const {
    return testing_support::ReadDailyFiles(home_ + "/KaloLog", "/kalo_vp_LOG.%Y%m%d");
  }

  TempDir top_;
  std::string bin_, home_;
  ActivityLog log_{top_.File("home"), platform::DefaultClock()};
};

TEST_F(DeployTest, WritesEveryCompanionFromTheReadOnlyInstallIntoTheHome) {
  CompanionDeploy deploy(home_, &log_);
  CompanionDeploy::Report r = deploy.DeployAll(DefaultCompanionFiles(bin_));
  EXPECT_EQ(r.written, 5);
  EXPECT_EQ(r.failed, 0);
  EXPECT_EQ(ReadFile(Home("KaloLibrary/libordolink.so")), "library 1");
  EXPECT_EQ(ReadFile(Home("KaloLibrary/ordolink.h")), "header 1");
  EXPECT_EQ(ReadFile(Home("ordoupdate")), "helper 1");
  EXPECT_EQ(ReadFile(Home("ordowatch")), "watchdog 1");
  EXPECT_EQ(ReadFile(Home("Ordowatch.ini")), kWatchIniText);
  struct stat st;
  ASSERT_EQ(stat(Home("ordowatch").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);

  // The next start: nothing to write. A new program version brings new copies, except the
  // watchdog, which is only written when missing (it may be running), and the ini the
  // operator may have changed.
  WriteFile(Home("Ordowatch.ini"), "[CONFIG]\nWATCH_DOG=1\n");
  r = deploy.DeployAll(DefaultCompanionFiles(bin_));
  EXPECT_EQ(r.written, 0);
  EXPECT_EQ(r.unchanged, 4);
  WriteSources("2");
  r = deploy.DeployAll(DefaultCompanionFiles(bin_));
  EXPECT_EQ(r.written, 3);
  EXPECT_EQ(ReadFile(Home("KaloLibrary/libordolink.so")), "library 2");
  EXPECT_EQ(ReadFile(Home("ordowatch")), "watchdog 1");
  EXPECT_EQ(ReadFile(Home("Ordowatch.ini")), "[CONFIG]\nWATCH_DOG=1\n");
  // Deleting the watchdog makes the next start write it again.
  unlink(Home("ordowatch").c_str());
  EXPECT_EQ(deploy.DeployAll(DefaultCompanionFiles(bin_)).written, 1);
  EXPECT_EQ(ReadFile(Home("ordowatch")), "watchdog 2");
}

TEST_F(DeployTest, NeverWritesThroughALinkAndGoesOnAfterAFailure) {
  WriteFile(top_.File("elsewhere"), "not ours");
  ASSERT_TRUE(platform::MakeDirs(Home("KaloLibrary")));
  ASSERT_EQ(symlink(top_.File("elsewhere").c_str(), Home("KaloLibrary/libordolink.so").c_str()), 0);
  FaultFileSystem fs;
  fs.FailPath(FaultFileSystem::Op::kRename, "ordoupdate");
  CompanionDeploy deploy(home_, &log_, &fs);
  CompanionDeploy::Report r = deploy.DeployAll(DefaultCompanionFiles(bin_));
  EXPECT_EQ(r.failed, 2);
  EXPECT_EQ(r.written, 3);  // header, watchdog, ini
  EXPECT_EQ(ReadFile(top_.File("elsewhere")), "not ours");
  EXPECT_FALSE(platform::FileExists(Home("ordoupdate")));
  EXPECT_EQ(ReadFile(Home("ordowatch")), "watchdog 1");
  // No temporary file stays behind.
  std::vector<std::string> names;
  ASSERT_TRUE(platform::DefaultFileSystem()->ListDir(home_, &names));
  for (const std::string& n : names) EXPECT_EQ(n.find(".tmp."), std::string::npos) << n;
  const std::string log = Log();
  EXPECT_NE(log.find("not a regular file"), std::string::npos);
  EXPECT_NE(log.find("Companion file not written: ordoupdate"), std::string::npos);
}

// Counts what reaches the disk's contents: files read and files created.
class CountingFileSystem : public platform::FileSystemWrapper {
 public:
  CountingFileSystem() : FileSystemWrapper(platform::DefaultFileSystem()) {}
  bool ReadFile(const std::string& path, std::string* out) override {
    ++reads;
    return FileSystemWrapper::ReadFile(path, out);
  }
  std::unique_ptr<platform::WritableFile> NewWritableFile(const std::string& path,
                                                          unsigned mode) override {
    ++writes;
    return FileSystemWrapper::NewWritableFile(path, mode);
  }
  int reads = 0;
  int writes = 0;
};

// A start after one that put everything in place reads and writes nothing but the stamp;
// any change to a source or a copy, however small, brings back the whole compare and the
// copy. The sources lie in a read-only folder throughout.
TEST_F(DeployTest, AStartWithNothingChangedCopiesNothingAndAnyChangeIsDeployed) {
  // File times only tell changes apart once the file clock has moved on.
  auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(80)); };
  auto set_mtime = [](const std::string& path, const timespec& when) {
    timespec times[2] = {when, when};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  auto mtime_of = [](const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mtim;
  };
  auto start = [&](CountingFileSystem& fs) {
    return CompanionDeploy(home_, &log_, &fs).DeployAll(DefaultCompanionFiles(bin_));
  };
  settle();
  {
    CountingFileSystem fs;
    EXPECT_EQ(start(fs).written, 5);
  }
  std::vector<std::string> bin_before;
  ASSERT_TRUE(platform::DefaultFileSystem()->ListDir(bin_, &bin_before));
  {
    CountingFileSystem fs;
    CompanionDeploy::Report r = start(fs);
    EXPECT_EQ(r.unchanged, 4);
    EXPECT_EQ(r.written, 0);
    EXPECT_EQ(fs.reads, 1);  // the stamp
    EXPECT_EQ(fs.writes, 0);
  }

  // A change to the read-only source folder, opened for it and closed again.
  auto in_source = [&](const std::function<void()>& change) {
    chmod(bin_.c_str(), 0755);
    change();
    chmod(bin_.c_str(), 0555);
  };
  struct Change {
    const char* what;
    std::function<void()> make;
    const char* companion;  // the copy that must then hold `expected`
    std::string expected;
  };
  const std::vector<Change> changes = {
      {"a source of the same size with a new time",
       [&] { in_source([&] { WriteFile(bin_ + "/ordoupdate", "helper 2"); }); }, "ordoupdate",
       "helper 2"},
      {"a source of the same size whose time was put back",
       [&] {
         in_source([&] {
           const timespec old = mtime_of(bin_ + "/ordolink.h");
           WriteFile(bin_ + "/ordolink.h", "header 3");
           set_mtime(bin_ + "/ordolink.h", old);
         });
       },
       "KaloLibrary/ordolink.h", "header 3"},
      {"a source of another size",
       [&] { in_source([&] { WriteFile(bin_ + "/libordolink.so", "library 10"); }); },
       "KaloLibrary/libordolink.so", "library 10"},
      {"a copy changed in place, its time put back",
       [&] {
         const timespec old = mtime_of(Home("ordoupdate"));
         WriteFile(Home("ordoupdate"), "helper 9");
         set_mtime(Home("ordoupdate"), old);
       },
       "ordoupdate", "helper 2"},
      {"a copy removed", [&] { unlink(Home("KaloLibrary/ordolink.h").c_str()); },
       "KaloLibrary/ordolink.h", "header 3"},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    change.make();
    settle();
    CountingFileSystem fs;
    EXPECT_EQ(start(fs).written, 1);
    EXPECT_EQ(ReadFile(Home(change.companion)), change.expected);
    // And the start after it is quiet again.
    CountingFileSystem next;
    EXPECT_EQ(start(next).written, 0);
    EXPECT_EQ(next.reads, 1);
    EXPECT_EQ(next.writes, 0);
  }

  // A spoilt stamp costs a compare, never a wrong answer.
  settle();
  for (const char* spoilt : {"", "ordovan companions 1\nordoupdate\tx\t1 2\n", "garbage"}) {
    WriteFile(Home(kDeployStampName), spoilt);
    CountingFileSystem fs;
    EXPECT_EQ(start(fs).written, 0);
    EXPECT_GT(fs.reads, 1);
    EXPECT_EQ(fs.writes, 1);  // the stamp again
    CountingFileSystem next;
    start(next);
    EXPECT_EQ(next.reads, 1);
  }
  // Nothing ever appeared beside the sources.
  std::vector<std::string> bin_after;
  ASSERT_TRUE(platform::DefaultFileSystem()->ListDir(bin_, &bin_after));
  EXPECT_EQ(bin_after.size(), bin_before.size());
  EXPECT_NE(Log().find("Companion file written: ordoupdate"), std::string::npos);
}

// A crash before any write, sync, rename or directory sync: after it every companion file is
// the old one or the new one whole, never a mix or a cut file.
TEST_F(DeployTest, ACrashAtAnyStepLeavesEachFileOldOrNew) {
  CompanionDeploy(home_, nullptr).DeployAll(DefaultCompanionFiles(bin_));
  WriteSources("2");
  const char* files[] = {"KaloLibrary/libordolink.so", "KaloLibrary/ordolink.h", "ordoupdate"};
  for (FaultFileSystem::Op op :
       {FaultFileSystem::Op::kOpen, FaultFileSystem::Op::kWrite, FaultFileSystem::Op::kSync,
        FaultFileSystem::Op::kRename, FaultFileSystem::Op::kSyncDir}) {
    for (int n = 1;; ++n) {
      // Back to version 1 on disk.
      for (const char* f : files) {
        std::string old = ReadFile(Home(f));
        old.replace(old.size() - 1, 1, "1");
        WriteFile(Home(f), old);
      }
      FaultFileSystem fs;
      fs.StopAt(op, n);
      CompanionDeploy(home_, nullptr, &fs).DeployAll(DefaultCompanionFiles(bin_));
      const bool stopped = fs.stopped();
      fs.Crash();
      for (const char* f : files) {
        const std::string text = ReadFile(Home(f));
        EXPECT_TRUE(text.size() > 2 && (text.back() == '1' || text.back() == '2') &&
                    text.find(' ') == text.size() - 2)
            << f << ": " << text << " (op " << static_cast<int>(op) << ", n " << n << ")";
      }
      if (!stopped) break;
    }
  }
}

TEST_F(DeployTest, TheClientLibraryIsRefreshedOnlyOverARegularFileAndRetriedAfterAFailure) {
  CompanionDeploy deploy(home_, &log_);
  deploy.DeployAll(DefaultCompanionFiles(bin_));
  const std::string config = Home("CardelmCfg.ini");
  const std::string pos = top_.File("pos");
  ASSERT_TRUE(platform::MakeDirs(pos));
  auto set = [&](const std::string& path, const std::string& info) {
    platform::WriteProfileStrings(config, "VIRTUAL_POS", {{"DLL_PATH", path}, {"DLL_INFO", info}});
  };
  auto info = [&] { return platform::GetProfileString(config, "VIRTUAL_POS", "DLL_INFO", "", 16); };

  // A link where the POS program's library should be: not replaced, tried again next time.
  WriteFile(top_.File("real.so"), "pos library 0");
  ASSERT_EQ(symlink(top_.File("real.so").c_str(), (pos + "/libordolink.so").c_str()), 0);
  set(pos + "/libordolink.so", "");
  EXPECT_EQ(RefreshClientLibrary(config, deploy, &log_), -1);
  EXPECT_EQ(ReadFile(top_.File("real.so")), "pos library 0");
  EXPECT_EQ(info(), "");
  EXPECT_NE(Log().find("DLL UPDATE [-1]"), std::string::npos);

  // A regular file (and its header beside it): replaced, then "1111".
  unlink((pos + "/libordolink.so").c_str());
  WriteFile(pos + "/libordolink.so", "pos library 0");
  WriteFile(pos + "/ordolink.h", "pos header 0");
  EXPECT_EQ(RefreshClientLibrary(config, deploy, &log_), 1);
  EXPECT_EQ(ReadFile(pos + "/libordolink.so"), "library 1");
  EXPECT_EQ(ReadFile(pos + "/ordolink.h"), "header 1");
  EXPECT_EQ(info(), "1111");
  EXPECT_NE(Log().find("LIB UPDATE [1]"), std::string::npos);
  // Up to date: nothing happens.
  WriteFile(pos + "/libordolink.so", "pos library 0");
  EXPECT_EQ(RefreshClientLibrary(config, deploy, &log_), 0);
  EXPECT_EQ(ReadFile(pos + "/libordolink.so"), "pos library 0");

  // A missing file is never created in a folder we were only told of.
  set(top_.File("nowhere/libordolink.so"), "");
  EXPECT_EQ(RefreshClientLibrary(config, deploy, &log_), -1);
  EXPECT_FALSE(platform::FileExists(top_.File("nowhere/libordolink.so")));
  // Another client kind has no counterpart here.
  set("C:\\POS\\Ordocx.ocx", "");
  EXPECT_EQ(RefreshClientLibrary(config, deploy, &log_), 0);
}

}  // namespace
}  // namespace ordovan
