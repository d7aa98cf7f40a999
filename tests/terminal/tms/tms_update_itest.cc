// The whole update from the simulated TMS: check, block download, unpacking, staging and the
// hand-over by the real helper, with the archive faults the server can play.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/spawn.h"
#include "sim/tms/tms_sim.h"
#include "terminal/tms/tms_update.h"
#include "tests/support/temp_home.h"

namespace ordovan {
namespace {

namespace stdfs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Maps each path under dir, relative to dir, to the file's bytes or to "<dir>", so two snapshots
// are equal only if both the layout and every file's content match. Errors go into ec. If dir
// cannot be opened, the iterator starts at the end and the map is empty, which lets an absent sets
// folder count as empty.
std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = stdfs::recursive_directory_iterator(dir, ec); it != stdfs::end(it);
       it.increment(ec)) {
    const std::string rel = stdfs::relative(it->path(), dir).string();
    out[rel] = it->is_regular_file() ? ReadFile(it->path().string()) : "<dir>";
  }
  return out;
}

class TmsUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The probe built beside the test is both the installed program and the release the simulator
    // offers, so the staged copy can be compared with these same bytes.
    probe_ = ReadFile(platform::JoinPath(platform::ExecutableDir(), "tms_probe"));
    ASSERT_FALSE(probe_.empty());
    // The install folder beside the home, read-only as an installed package's.
    installed_ = top_.File("installed");
    home_ = top_.File("home");
    ASSERT_TRUE(platform::MakeDirs(installed_));
    ASSERT_TRUE(platform::MakeDirs(home_));
    WriteFile(installed_ + "/ordovan", probe_);
    // Mode 0555 on the program and then on its folder makes writes into the install folder fail.
    // Any change the update managed anyway shows up against installed_before_.
    chmod((installed_ + "/ordovan").c_str(), 0555);
    chmod(installed_.c_str(), 0555);
    installed_before_ = Tree(installed_);
    // The fixed seed gives the same 20000 module bytes on every run, so a failure repeats the same
    // way.
    std::mt19937 gen(7);
    std::string module(20000, '\0');
    for (char& c : module) c = static_cast<char>(gen() & 0xFF);
    sim::TmsSimOptions options;
    options.release = "122D";
    options.files = {{.name = "ordovan", .data = probe_, .mode = 0755},
                     {.name = "libcardelm.so.0", .data = module, .mode = 0644}};
    options.block_size = 8000;
    ASSERT_TRUE(sim_.Start(options));
    log_ = std::make_unique<ActivityLog>(home_, platform::DefaultClock());
  }
  void TearDown() override {
    // The probe otherwise runs for about a minute (600 × 100 ms), so each program a test recorded
    // is killed and then reaped.
    for (pid_t pid : started_) {
      platform::SignalProcess(pid, SIGKILL);
      platform::WaitProcessEnd(pid, 2000);
    }
    // Write permission on the folder is given back so that its entries can be deleted again.
    chmod(installed_.c_str(), 0755);
  }
  TmsUpdate Update() {
    // A handing-over program that has already ended: the helper need not wait.
    pid_t gone = platform::StartProgram("/bin/true", {});
    platform::WaitProcessEnd(gone, 2000);
    return TmsUpdate(
        {.host = "127.0.0.1", .port = sim_.port()}, log_.get(),
        {.home = home_,
         .installed_dir = installed_,
         .helper = platform::JoinPath(platform::ExecutableDir(), "ordoupdate"),
         .sha256 = "",
         .timeouts =
             {.connect_ms = 1000, .enq_ms = 1000, .answer_ms = 1000, .eot_ms = 500, .pause_ms = 10},
         .grace_ms = 300,
         .wait_pid = gone,
         .program_args = {}});
  }
  // Waits for the helper's outcome: a note in the releases folder.
  bool WaitFor(const std::string& note) {
    // 200 polls of 25 ms give up after about 5 s. The note is looked for under the releases folder
    // inside the home.
    for (int i = 0; i < 200; ++i) {
      if (platform::FileExists(
              platform::JoinPath(home_, std::string(kReleasesDirName) + "/" + note)))
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }

  TempDir top_;
  std::string home_, installed_, probe_;
  std::map<std::string, std::string> installed_before_;
  std::unique_ptr<ActivityLog> log_;
  sim::TmsSim sim_;
  std::vector<pid_t> started_;
};

TEST_F(TmsUpdateTest, AGoodReleaseIsDownloadedInstalledStartedAndNotFetchedAgain) {
  TmsUpdate update = Update();
  // The hand-over goes on in the helper after RunAtStart returns, so the sets are read only once
  // the "applied" note exists.
  EXPECT_EQ(update.RunAtStart(false), 1);
  ASSERT_TRUE(WaitFor("applied"));
  const std::string current = update.sets().Current();
  ASSERT_FALSE(current.empty());
  EXPECT_EQ(ReadFile(current + "/ordovan"), probe_);
  std::string started = ReadFile(current + "/started");
  ASSERT_FALSE(started.empty());
  // The probe writes its pid first in the note, so atol reads it. Recording it lets TearDown end
  // the new program.
  started_.push_back(static_cast<pid_t>(std::atol(started.c_str())));
  EXPECT_NE(started.find("noupdate2"), std::string::npos);
  // The install folder becomes the previous set, yet its tree is byte for byte what SetUp saw, and
  // the temporary download is gone.
  EXPECT_EQ(update.sets().Previous(), installed_);
  EXPECT_EQ(Tree(installed_), installed_before_);
  EXPECT_FALSE(platform::FileExists(update.TempPath()));

  // The next start asks again and finds the release in place: no second download.
  const int connections = sim_.connections();
  TmsUpdate again = Update();
  EXPECT_EQ(again.RunAtStart(false), 0);
  // Exactly one more connection, ending with "DLE". Each run sent one "P0" check, so the count is
  // 2.
  EXPECT_EQ(sim_.connections(), connections + 1);
  EXPECT_EQ(sim_.Requests().back(), "DLE");
  const std::vector<std::string> requests = sim_.Requests();
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "P0"), 2);
  // "noupdate2" skips the check altogether.
  EXPECT_EQ(Update().RunAtStart(true), 0);
  // The connection count stays at connections + 1.
  EXPECT_EQ(sim_.connections(), connections + 1);
}

TEST_F(TmsUpdateTest, AOneBlockReleaseIsAppliedOnce) {
  // With 0, the fault stays on for every answer. The release then arrives as a single block, and
  // the next run still finds it in place and returns 0.
  sim_.InjectFault(sim::TmsFault::kOneBlock, 0);
  TmsUpdate update = Update();
  EXPECT_EQ(update.RunAtStart(false), 1);
  ASSERT_TRUE(WaitFor("applied"));
  std::string started = ReadFile(update.sets().Current() + "/started");
  started_.push_back(static_cast<pid_t>(std::atol(started.c_str())));
  EXPECT_EQ(Update().RunAtStart(false), 0);
}

// Every way the download or the archive can fail: the program goes on as it is, the
// installed files are unchanged and nothing was written outside the program home.
TEST_F(TmsUpdateTest, AFailedUpdateLeavesEverythingAsItWas) {
  // A snapshot of the whole temporary tree, install folder and home included, taken before any
  // fault runs.
  const std::map<std::string, std::string> top_before = [&] {
    auto t = Tree(top_.path());
    return t;
  }();
  for (sim::TmsFault fault :
       {sim::TmsFault::kNak, sim::TmsFault::kBadCheck, sim::TmsFault::kNoEot, sim::TmsFault::kCut,
        sim::TmsFault::kDotDotEntry, sim::TmsFault::kAbsoluteEntry, sim::TmsFault::kBadEntryCrc}) {
    SCOPED_TRACE(sim::TmsFaultName(fault));
    // Only the current fault stays active, and each round builds a new TmsUpdate on the same home.
    sim_.ClearFaults();
    // On every answer and connection, so no resend heals them.
    sim_.InjectFault(fault, 0);
    TmsUpdate update = Update();
    // No result above 0: nothing was handed over, nothing became current, and the sets folder is
    // empty or absent.
    EXPECT_LE(update.RunAtStart(false), 0);
    EXPECT_EQ(Tree(installed_), installed_before_);
    EXPECT_TRUE(update.sets().Current().empty());
    EXPECT_TRUE(Tree(update.sets().SetsDir()).empty());
    EXPECT_FALSE(platform::FileExists(update.TempPath()));
  }
  // The targets that the refused "../escaped" and "/tmp/kalo-tmssim-absolute" entries would have
  // reached if they had been unpacked.
  EXPECT_FALSE(stdfs::exists(top_.File("escaped")));
  EXPECT_FALSE(stdfs::exists(home_ + "/releases/escaped"));
  EXPECT_FALSE(stdfs::exists("/tmp/kalo-tmssim-absolute"));
  // Outside the home, the tree is as it was.
  auto after = Tree(top_.path());
  // rfind(x, 0) == 0 tests for a prefix. Paths under "home" are dropped from both snapshots,
  // because the log and the releases folder live there.
  for (auto it = after.begin(); it != after.end();) {
    it = it->first.rfind("home", 0) == 0 ? after.erase(it) : std::next(it);
  }
  auto before = top_before;
  for (auto it = before.begin(); it != before.end();) {
    it = it->first.rfind("home", 0) == 0 ? before.erase(it) : std::next(it);
  }
  EXPECT_EQ(after, before);
  const std::string log =
      testing_support::ReadDailyFiles(home_ + "/KaloLog", "/kalo_vp_LOG.%Y%m%d");
  // Each refusal is logged with the entry's name: the two path faults and, for kBadEntryCrc, the
  // module.
  EXPECT_NE(log.find("TMS release refused [../escaped]"), std::string::npos) << log;
  EXPECT_NE(log.find("TMS release refused [/tmp/kalo-tmssim-absolute]"), std::string::npos);
  EXPECT_NE(log.find("TMS release refused [libcardelm.so.0]"), std::string::npos);
  EXPECT_NE(log.find("[m_bFileDownType : 0]"), std::string::npos);
}

TEST_F(TmsUpdateTest, AConfiguredDigestThatDiffersRefusesTheRelease) {
  pid_t gone = platform::StartProgram("/bin/true", {});
  platform::WaitProcessEnd(gone, 2000);
  TmsUpdate update({.host = "127.0.0.1", .port = sim_.port()}, log_.get(),
                   {.home = home_,
                    .installed_dir = installed_,
                    .helper = platform::JoinPath(platform::ExecutableDir(), "ordoupdate"),
                    .sha256 = std::string(64, 'a'),
                    .timeouts = {},
                    .grace_ms = 300,
                    .wait_pid = gone,
                    .program_args = {}});
  // A digest of 64 'a' differs from the release's, so staging stops with kBadDigest before
  // anything becomes current. Default timeouts are enough, since no fault is injected.
  EXPECT_EQ(update.RunAtStart(false), stage_result::kBadDigest);
  EXPECT_TRUE(update.sets().Current().empty());
  EXPECT_EQ(Tree(installed_), installed_before_);
}

}  // namespace
}  // namespace ordovan
