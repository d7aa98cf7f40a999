// Unpacking a release safely, staging it and handing over to it, with real zip archives
// (made here with minizip) and the real helper program starting a stand-in program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <random>
#include <sstream>

#include "platform/paths.h"
#include "platform/spawn.h"
#include "sim/tms/release_archive.h"
#include "terminal/tms/hand_over.h"
#include "terminal/tms/release_sets.h"
#include "terminal/tms/release_unpack.h"
#include "tests/support/temp_home.h"

namespace ordovan {
namespace {

namespace stdfs = std::filesystem;
using sim::ArchiveEntry;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// A fixed seed gives the same bytes on every run, and the random bytes barely compress, so the
// archives keep their size.
std::string Bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  // Only the low byte of each 32-bit draw is kept.
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// Every file below `dir` with its bytes, so a test can tell that nothing changed.
std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> out;
  // The error_code overloads turn a missing folder into an empty map instead of an exception. The
  // digest test below relies on this before any set exists.
  std::error_code ec;
  for (auto it = stdfs::recursive_directory_iterator(dir, ec); it != stdfs::end(it);
       it.increment(ec)) {
    const std::string rel = stdfs::relative(it->path(), dir).string();
    // Links are recorded by their target and are not followed, so a link into another folder shows
    // as changed only if the link itself changes.
    if (it->is_symlink()) {
      out[rel] = "-> " + stdfs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      out[rel] = ReadFile(it->path().string());
    }
  }
  return out;
}

// Each call overwrites the file of the same name in `dir`. The empty-archive check is non-fatal,
// so the test still goes on to the unpack call.
std::string WriteZip(const TempDir& dir, const std::vector<ArchiveEntry>& entries,
                     const char* name = "release.zip") {
  const std::string zip = sim::BuildZip(entries);
  EXPECT_FALSE(zip.empty());
  WriteFile(dir.File(name), zip);
  return dir.File(name);
}

TEST(ReleaseUnpack, RefusesEveryEntryThatWouldLandOutsideOrIsNoFile) {
  TempDir dir;
  const ArchiveEntry good{.name = "ordovan", .data = "program"};
  struct Case {
    const char* what;
    ArchiveEntry bad;
    int want;
  } cases[] = {
      {"parent", {.name = "../escaped", .data = "x"}, unpack_result::kUnsafeName},
      {"parent inside", {.name = "lib/../../escaped", .data = "x"}, unpack_result::kUnsafeName},
      {"absolute", {.name = "/tmp/ordo-absolute-entry", .data = "x"}, unpack_result::kUnsafeName},
      {"backslash", {.name = "..\\escaped", .data = "x"}, unpack_result::kUnsafeName},
      {"drive", {.name = "C:/escaped", .data = "x"}, unpack_result::kUnsafeName},
      {"empty part", {.name = "lib//x", .data = "x"}, unpack_result::kUnsafeName},
      {"dot part", {.name = "./x", .data = "x"}, unpack_result::kUnsafeName},
      {"link", {.name = "lib", .data = "/etc", .link = true}, unpack_result::kNotAFile},
  };
  // Every case reuses the same archive name and output folder, so each case also checks that the
  // one before left nothing behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The bad entry last: nothing of the good one may be written either.
    const std::string zip = WriteZip(dir, {good, c.bad});
    const std::string dest = dir.File("out");
    std::vector<std::string> files;
    std::string why;
    // `why` must name the offending entry, so a refusal can be traced to it.
    EXPECT_EQ(UnpackRelease(zip, dest, &files, &why), c.want);
    EXPECT_EQ(why, c.bad.name);
    // The output folder must not even be created: every entry is checked before anything is
    // written.
    EXPECT_FALSE(stdfs::exists(dest));
    EXPECT_FALSE(stdfs::exists(dir.File("escaped")));
  }
  // The absolute entry would have landed outside the temporary folder, so that path is checked on
  // its own.
  EXPECT_FALSE(stdfs::exists("/tmp/ordo-absolute-entry"));
}

// Both entries are stored uncompressed, so SpoilEntryData can change the second one's raw bytes.
// Its CRC then fails after the first entry has already read fine, and the first entry must not be
// left behind either.
TEST(ReleaseUnpack, AnEntryThatFailsItsCrcFailsTheWhole) {
  TempDir dir;
  const ArchiveEntry first{.name = "ordovan", .data = Bytes(5000, 1), .stored = true};
  const ArchiveEntry second{.name = "libcardelm.so.0", .data = Bytes(5000, 2), .stored = true};
  const std::string spoilt = sim::SpoilEntryData(sim::BuildZip({first, second}), second);
  ASSERT_FALSE(spoilt.empty());
  WriteFile(dir.File("release.zip"), spoilt);
  std::vector<std::string> files;
  std::string why;
  EXPECT_EQ(UnpackRelease(dir.File("release.zip"), dir.File("out"), &files, &why),
            unpack_result::kDamaged);
  EXPECT_EQ(why, "libcardelm.so.0");
  EXPECT_FALSE(stdfs::exists(dir.File("out")));

  // The file starts with the zip signature letters but is no archive.
  WriteFile(dir.File("not.zip"), "PK but not really");
  EXPECT_EQ(UnpackRelease(dir.File("not.zip"), dir.File("out"), &files, &why),
            unpack_result::kCannotOpen);
  // An archive without entries (minizip may not even open it) is refused as well.
  EXPECT_LT(UnpackRelease(WriteZip(dir, {}), dir.File("out"), &files, &why), 0);
  EXPECT_FALSE(stdfs::exists(dir.File("out")));
}

TEST(ReleaseUnpack, AGoodArchiveUnpacksWholeWithItsFoldersAndProgramBits) {
  TempDir dir;
  const std::string program = Bytes(70000, 3), data = Bytes(100, 4);
  // The program carries a set-uid bit (04755), and "share/" is a folder entry with no data.
  const std::string zip = WriteZip(dir, {{.name = "ordovan", .data = program, .mode = 04755},
                                         {.name = "share/", .data = ""},
                                         {.name = "share/notes.txt", .data = data, .mode = 0644}});
  std::vector<std::string> files;
  std::string why;
  // Success is reported as 1. On failure, `why` is printed to help diagnose it.
  ASSERT_EQ(UnpackRelease(zip, dir.File("out"), &files, &why), 1) << why;
  // Only regular files are listed, in archive order; the folder entry "share/" is not.
  EXPECT_EQ(files, (std::vector<std::string>{"ordovan", "share/notes.txt"}));
  EXPECT_EQ(ReadFile(dir.File("out/ordovan")), program);
  EXPECT_EQ(ReadFile(dir.File("out/share/notes.txt")), data);
  struct stat st;
  ASSERT_EQ(stat(dir.File("out/ordovan").c_str(), &st), 0);
  // The owner's execute bit from the archive mode is kept.
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  EXPECT_FALSE(st.st_mode & S_ISUID);  // never a set-id bit from an archive
  ASSERT_EQ(stat(dir.File("out/share/notes.txt").c_str(), &st), 0);
  // Mode 0644 stays non-executable.
  EXPECT_FALSE(st.st_mode & S_IXUSR);
}

TEST(ReleaseSets, StagingChecksTheProgramAndTheDigest) {
  TempDir dir;
  ReleaseSets sets(dir.File("programs"));
  std::string set, why;
  const std::string no_program = WriteZip(dir, {{.name = "readme", .data = "x"}}, "a.zip");
  // The archive has no entry named "ordovan", so staging refuses it. The empty digest here does
  // not get in the way.
  EXPECT_EQ(sets.Stage(no_program, "122D", "", &set, &why), stage_result::kNoProgram);
  const std::string zip = WriteZip(dir, {{.name = "ordovan", .data = "program"}}, "b.zip");
  // A digest of 64 zeros cannot match, so staging refuses the archive.
  EXPECT_EQ(sets.Stage(zip, "122D", std::string(64, '0'), &set, &why), stage_result::kBadDigest);
  // Neither refusal may leave a set folder behind.
  EXPECT_TRUE(Tree(sets.SetsDir()).empty());
  std::string digest = FileSha256(zip);
  // The digest is turned to upper case, so staging must compare hex digits without regard to case.
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_EQ(sets.Stage(zip, "122D", digest, &set, &why), 1) << why;
  EXPECT_EQ(ReadFile(set + "/ordovan"), "program");
  // Two stagings of one release never share a folder.
  std::string again;
  // An empty digest skips the digest check, and a second staging of the same release gets a new
  // folder.
  ASSERT_EQ(sets.Stage(zip, "122D", "", &again, &why), 1);
  EXPECT_NE(again, set);
}

// The helper program, started as the terminal program starts it.
class HandOverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The probe program built next to the test binary becomes the installed "ordovan". An empty
    // read means it was not built, and the test stops.
    probe_ = ReadFile(platform::JoinPath(platform::ExecutableDir(), "tms_probe"));
    ASSERT_FALSE(probe_.empty());
    installed_ = dir_.File("installed");
    ASSERT_TRUE(platform::MakeDirs(installed_));
    WriteFile(installed_ + "/ordovan", probe_);
    // Without the execute bit the installed program could not be started by the rollback.
    chmod((installed_ + "/ordovan").c_str(), 0755);
    // A snapshot of the install folder, so tests can prove the helper never wrote there.
    before_ = Tree(installed_);
  }
  void TearDown() override {
    // Each pid collected by Started is killed, so no probe outlives the test.
    for (pid_t pid : started_) {
      platform::SignalProcess(pid, SIGKILL);
      platform::WaitProcessEnd(pid, 2000);
    }
  }
  // Runs `ordoupdate` for the staged set as the terminal program does; its exit code.
  int RunHelper(const std::string& set, const std::string& release) {
    // `wait_pid` is 0 unless a test sets `waited_`. `program_args` are expected on the started
    // program's command line.
    HandOverOptions o{.root = dir_.File("programs"),
                      .set_dir = set,
                      .release = release,
                      .installed_dir = installed_,
                      .home = dir_.path(),
                      .wait_pid = waited_,
                      .grace_ms = 400,
                      .program_args = {"--home", dir_.path()}};
    pid_t helper = platform::StartProgram(
        platform::JoinPath(platform::ExecutableDir(), "ordoupdate"), HandOverArgs(o));
    EXPECT_GT(helper, 0);
    int status = 0;
    // The helper gets up to 10 s; an abnormal end shows as -1.
    EXPECT_TRUE(platform::WaitProcessEnd(helper, 10000, &status));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The stand-in programs that started in `set_dir`: their notes, and the pids to end later.
  std::vector<std::string> Started(const std::string& set_dir) {
    std::vector<std::string> lines;
    // Each line written to the set's "started" file begins with the probe's pid, which atol reads
    // from the leading digits.
    std::istringstream in(ReadFile(set_dir + "/started"));
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line);
      started_.push_back(static_cast<pid_t>(std::atol(line.c_str())));
    }
    return lines;
  }
  std::string Stage(const std::vector<ArchiveEntry>& entries, const std::string& release) {
    // Staged with an empty digest, so only the archive's contents are checked.
    ReleaseSets sets(dir_.File("programs"));
    std::string set, why;
    EXPECT_EQ(sets.Stage(WriteZip(dir_, entries), release, "", &set, &why), 1) << why;
    return set;
  }

  TempDir dir_;
  std::string probe_, installed_;
  std::map<std::string, std::string> before_;
  std::vector<pid_t> started_;
  pid_t waited_ = 0;
};

TEST_F(HandOverTest, AGoodReleaseIsPutInPlaceAndStarted) {
  // The handing-over program: the helper waits for it to end before it swaps.
  waited_ = platform::StartProgram("/bin/sleep", {"0.3"});
  const std::string set = Stage({{.name = "ordovan", .data = probe_, .mode = 0755},
                                 {.name = "libcardelm.so.0", .data = "module"}},
                                "122D");
  // Exit code 0 means the new set was put in place and started.
  EXPECT_EQ(RunHelper(set, "122D"), 0);
  EXPECT_FALSE(platform::ProcessRunning(waited_));
  ReleaseSets sets(dir_.File("programs"));
  EXPECT_EQ(sets.Current(), set);
  // The first handover has no earlier set, so the install folder becomes the previous one.
  EXPECT_EQ(sets.Previous(), installed_);
  EXPECT_EQ(sets.Applied(), "122D");
  const std::vector<std::string> started = Started(set);
  ASSERT_EQ(started.size(), 1u);
  // The program arguments follow a "noupdate2" argument on the started probe's command line.
  EXPECT_NE(started[0].find(" noupdate2 --home " + dir_.path()), std::string::npos);
  EXPECT_TRUE(platform::ProcessRunning(started_.back()));
  // The install folder itself is never started when the new set comes up.
  EXPECT_TRUE(Started(installed_).empty());
  EXPECT_EQ(Tree(installed_), before_);  // the install folder is never written

  // The next release keeps this one as previous; older sets go.
  const std::string next = Stage({{.name = "ordovan", .data = probe_, .mode = 0755}}, "122E");
  EXPECT_EQ(RunHelper(next, "122E"), 0);
  EXPECT_EQ(sets.Current(), next);
  // Only current and previous are checked; the older set is not looked at here.
  EXPECT_EQ(sets.Previous(), set);
  // Called only so the new probe's pid is collected for TearDown.
  Started(next);
}

TEST_F(HandOverTest, AReleaseThatCannotStartIsRolledBack) {
  // This set differs from the good one only by an entry named "broken".
  const std::string set = Stage(
      {{.name = "ordovan", .data = probe_, .mode = 0755}, {.name = "broken", .data = "x"}}, "122D");
  // Exit code 3 reports a new release that could not start and was rolled back.
  EXPECT_EQ(RunHelper(set, "122D"), 3);
  ReleaseSets sets(dir_.File("programs"));
  // After the rollback, the install folder is current again, and the release is recorded as
  // failed, not applied.
  EXPECT_EQ(sets.Current(), installed_);
  EXPECT_EQ(sets.Failed(), "122D");
  EXPECT_TRUE(sets.Applied().empty());
  // The new one was tried once, the previous one runs.
  EXPECT_EQ(Started(set).size(), 1u);
  ASSERT_EQ(Started(installed_).size(), 1u);
  EXPECT_TRUE(platform::ProcessRunning(started_.back()));
  // The failed release is listed as settled.
  EXPECT_EQ(sets.Settled(), (std::vector<std::string>{"122D"}));
}

}  // namespace
}  // namespace ordovan
