// Two processes writing one configuration file. Crashes at each step of a write are tested
// deterministically in ini_crash_test.cc.
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "platform/ini/ini_file.h"
#include "tests/support/temp_home.h"

namespace platform {
namespace {

using testing_support::TempDir;

// Writes `count` keys "<prefix><i>" (each value names its key) and exits.
pid_t SpawnWriter(const std::string& path, const std::string& prefix, int count) {
  pid_t pid = fork();
  if (pid == 0) {
    for (int i = 0; i < count; ++i) {
      std::string key = prefix + std::to_string(i);
      if (!WriteProfileString(path, "STRESS", key, "v" + key)) _exit(2);
    }
    _exit(0);
  }
  return pid;
}

// Each write rewrites the whole file, so the run grows with the square of the count: the race
// tree, where every memory access is checked, runs fewer (interleaved all the same).
#ifndef ORDO_INI_WRITES_PER_WRITER
#define ORDO_INI_WRITES_PER_WRITER 1500
#endif

TEST(IniTwoProcessTest, InterleavedWritersLoseNoUpdate) {
  TempDir dir;
  const std::string path = dir.File("CardelmCfg.ini");
  ASSERT_TRUE(WriteProfileString(path, "CONFIG", "TYPE", "TEST"));
  constexpr int kPerWriter = ORDO_INI_WRITES_PER_WRITER;
  pid_t a = SpawnWriter(path, "A", kPerWriter);
  pid_t b = SpawnWriter(path, "B", kPerWriter);

  // While they write, every read sees a complete file.
  int reads = 0;
  for (;;) {
    int status = 0;
    if (a != 0 && waitpid(a, &status, WNOHANG) == a) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      a = 0;
    }
    if (b != 0 && waitpid(b, &status, WNOHANG) == b) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      b = 0;
    }
    if (a == 0 && b == 0) break;
    IniSnapshot snap = IniSnapshot::Load(path);
    ASSERT_EQ(snap.GetString("CONFIG", "TYPE", "", 5), "TEST") << "torn read";
    ++reads;
  }
  EXPECT_GT(reads, 0);

  IniSnapshot done = IniSnapshot::Load(path);
  for (const char* prefix : {"A", "B"}) {
    for (int i = 0; i < kPerWriter; ++i) {
      std::string key = prefix + std::to_string(i);
      ASSERT_EQ(done.GetString("STRESS", key, "lost", 64), "v" + key);
    }
  }
}

}  // namespace
}  // namespace platform
