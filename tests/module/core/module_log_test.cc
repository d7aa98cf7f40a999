/*
 * Tests the module log: the fixed-column entry text that ModuleLog::FormatEntry builds, how a
 * custom path becomes a directory under the home, daily file names, the switched-off mode, silent
 * drops when the directory cannot be made, pruning of dated files, and whole lines under
 * concurrent writers. Fixture tests drive a ManualClock, so file names and stamps follow the set
 * date and time. TempDir and ScopedCwd keep every file inside throwaway directories. The one test
 * that uses the global Log() switches it off with empty paths at its end.
 */
#include "module/core/module_log.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "module/core/config_file.h"
#include "module/core/module_state.h"
#include "platform/ini/ini_file.h"
#include "platform/paths.h"
#include "tests/support/temp_home.h"

namespace cardelm {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Only the time-of-day fields are set, because the expected entries show no date.
platform::LocalTime At(int h, int m, int s, int ms) {
  platform::LocalTime t;
  t.hour = h;
  t.minute = m;
  t.second = s;
  t.millisecond = ms;
  return t;
}

TEST(ModuleLogFormatTest, LineFormats) {
  const platform::LocalTime t = At(9, 5, 7, 42);
  // A text entry leaves the tag column blank, and each number is left-aligned in a four-wide
  // bracket, so -80 becomes "[-80 ]".
  EXPECT_EQ(ModuleLog::FormatEntry(t, kLogText, -80, "Read_IniFile Error (SYS_TYPE)", -80, 1),
            "09:05:07.042 >                [-80 ][-80 ] [Read_IniFile Error (SYS_TYPE)]\n");
  // Every byte outside 0x20..0x7E shows as '~'; the hex line shows them all, aligned.
  const std::string data("A\0\x02\x1c\x7f\xb0\xa1Z", 8);
  // The string is built with an explicit length of 8 so the embedded NUL is kept. The hex line
  // writes each byte as two uppercase digits, so 'A' becomes 41.
  std::string entry = ModuleLog::FormatEntry(t, kLogSocketSend, 0, data, 8, 1);
  EXPECT_EQ(entry,
            "09:05:07.042 > [Socket Send ] [0   ][8   ] [A~~~~~~Z]\n"
            "                                           [4100021C7FB0A15A]\n");
  // first_data - 1 is the column of the data's opening bracket. The hex line's bracket, counted
  // from just after the newline, must sit in the same column.
  size_t first_data = entry.find("[A") + 1;
  size_t hex_open = entry.find('[', entry.find('\n'));
  EXPECT_EQ(hex_open - entry.find('\n') - 1, first_data - 1);
  // Zero bytes: tag, numbers and the closing bracket at once.
  EXPECT_EQ(ModuleLog::FormatEntry(t, kLogPosRecv, 1, "", 0, 0),
            "09:05:07.042 > [POS Recv    ] [1   ][0   ] []\n");
  // A length beyond the data shows only what is there.
  EXPECT_EQ(ModuleLog::FormatEntry(t, kLogIcRecv, 0, "ab", 50, 0),
            "09:05:07.042 > [Ic Recv     ] [0   ][50  ] [ab]\n");
  // Text stops at a NUL; unknown kinds write nothing; kind 13 is printed.
  EXPECT_EQ(ModuleLog::FormatEntry(t, kLogText, 0, std::string("ab\0cd", 5), 5, 0),
            "09:05:07.042 >                [0   ][5   ] [ab]\n");
  // Kinds 0 and 15 are not log kinds, so FormatEntry returns an empty string rather than an
  // untagged line.
  EXPECT_EQ(ModuleLog::FormatEntry(t, 0, 0, "x", 1, 0), "");
  EXPECT_EQ(ModuleLog::FormatEntry(t, 15, 0, "x", 1, 0), "");
  EXPECT_NE(ModuleLog::FormatEntry(t, kLogKioskSend, 0, "x", 1, 0).find("[Kiosk Send  ]"),
            std::string::npos);
}

TEST(ModuleLogPathTest, CustomPathsThatAreNotAbsoluteHereGoUnderTheHome) {
  const struct {
    const char* custom;
    const char* dir;  // "~" stands for the home
  } kCases[] = {
      {"C:\\ZPOS\\BIN\\Direct_Log\\", "~/Direct_Log"},  // the creation default
      {"d:/logs/kalo", "~/kalo"},
      {"C:", "~/KaloLog"},
      {"C:\\", "~/KaloLog"},
      {"logs\\today", "~/today"},
      {"..", "~/KaloLog"},
      {"/var/log/kalo/", "/var/log/kalo"},
      {"\\srv\\logs", "/srv/logs"},
  };
  for (const auto& c : kCases) {
    std::string want = c.dir;
    // "~" in the table is replaced by the home, so "~/kalo" is checked as "/home/pos/kalo".
    if (want[0] == '~') want = "/home/pos" + want.substr(1);
    EXPECT_EQ(ModuleLog::CustomDirectory("/home/pos", c.custom), want) << c.custom;
  }
}

// Runs the scope in another working directory.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir) {
    char buf[4096];
    // The directory is saved before chdir so the destructor can return to it.
    if (getcwd(buf, sizeof buf) != nullptr) old_ = buf;
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~ScopedCwd() { EXPECT_EQ(chdir(old_.c_str()), 0); }

 private:
  std::string old_;
};

// The creation default of CUSTOM_LOG_PATH is a drive path. Taken as it is, it made the
// module write into a "C:" folder of whatever directory the POS program ran in.
TEST(ModuleLogPathTest, CreationDefaultLogsUnderTheProgramHome) {
  // cwd starts empty, so any file the module strays into it is counted at the end.
  TempDir home, cwd;
  ScopedCwd in(cwd.path());
  const std::string config = home.File("CardelmCfg.ini");
  ASSERT_TRUE(WriteCPosDefaultsIfMissing(config));
  ASSERT_TRUE(platform::WriteProfileString(config, "CONFIG", "TYPE", "TEST"));
  // Loading twice checks that the not-absolute note is written once, even across reloads.
  for (int load = 0; load < 2; ++load) {
    ASSERT_EQ(LoadModuleSettingsFrom(config), 1);
    Log().Line("entry " + std::to_string(load));
  }
  const std::string text =
      ReadFile(home.File("Direct_Log/" + platform::DefaultClock().Now().Date8() + "_KALO.log"));
  EXPECT_NE(text.find("entry 0"), std::string::npos);
  EXPECT_NE(text.find("entry 1"), std::string::npos);
  // Said once, before the first entry.
  size_t note = text.find("is not an absolute path on this system");
  ASSERT_NE(note, std::string::npos);
  EXPECT_LT(note, text.find("entry 0"));
  EXPECT_EQ(text.find("is not an absolute path", note + 1), std::string::npos);
  DIR* d = opendir(cwd.path().c_str());
  int entries = 0;
  while (struct dirent* e = readdir(d)) entries += e->d_name[0] != '.';
  closedir(d);
  EXPECT_EQ(entries, 0) << "the log went to the working directory";
  // Switches the global log off with empty paths.
  Log().Configure(false, "", "");
}

class ModuleLogFileTest : public ::testing::Test {
 protected:
  // The clock starts 100 ms before midnight on 1 March 2024, so one 200 ms advance crosses into 2
  // March.
  ModuleLogFileTest() : log_(clock_) { clock_.SetLocal(2024, 3, 1, 23, 59, 59, 900); }
  platform::ManualClock clock_;
  ModuleLog log_;
  TempDir home_;
};

TEST_F(ModuleLogFileTest, DailyFilesInDefaultAndCustomDirectories) {
  log_.Configure(true, home_.path(), "");
  log_.Line("before midnight");
  // 23:59:59.900 plus 200 ms is 00:00:00.100 on 2 March, which is the stamp checked below.
  clock_.Advance(200);
  log_.Line("after midnight");
  EXPECT_NE(ReadFile(home_.File("KaloLog/kalo_LOG.20240301")).find("before midnight"),
            std::string::npos);
  std::string next = ReadFile(home_.File("KaloLog/kalo_LOG.20240302"));
  EXPECT_NE(next.find("00:00:00.100 > "), std::string::npos);
  EXPECT_EQ(next.find("before"), std::string::npos);

  // A Windows-style custom path is created level by level.
  log_.Configure(true, home_.path(), home_.path() + "\\ZPOS\\BIN\\Direct_Log\\");
  log_.Line("custom");
  EXPECT_NE(ReadFile(home_.File("ZPOS/BIN/Direct_Log/20240302_KALO.log")).find("custom"),
            std::string::npos);
}

TEST_F(ModuleLogFileTest, SwitchOffWritesOnlyTheModelLine) {
  log_.Configure(false, home_.path(), "");
  log_.Line("hidden");
  log_.WriteModelLine();
  std::string text = ReadFile(home_.File("KaloLog/kalo_LOG.20240301"));
  // The model line is written even with logging off. 67 is the length of its bracketed text.
  EXPECT_EQ(text,
            "23:59:59.900 >                [0   ][67  ] [MODEL_NAME : CARDELM_N, MODEL_VERSION "
            ": 303X, MODEL_POS_NAME : RUMA]\n");
}

TEST_F(ModuleLogFileTest, UnwritableDirectoryDropsEntriesSilently) {
  // A regular file named KaloLog stands where the directory would go. All three calls below must
  // leave its content untouched.
  WriteFile(home_.File("KaloLog"), "a file where the directory should be");
  log_.Configure(true, home_.path(), "");
  log_.Line("dropped");
  log_.WriteModelLine();
  log_.RemoveOldFiles();
  EXPECT_EQ(ReadFile(home_.File("KaloLog")), "a file where the directory should be");
}

TEST_F(ModuleLogFileTest, RemovesOnlyDatedFilesOlderThanCutoff) {
  // The cutoff is 31 March minus 30 days, which is 1 March. 20240229 and 20240101 go and 20240301
  // stays. The seven-digit 2024013 name and notes.txt are not dates, so they stay.
  clock_.SetLocal(2024, 3, 31, 10, 0, 0, 0);  // 30 days back: 1 March 2024
  std::string custom = home_.File("custom");
  platform::MakeDirs(custom);
  for (const char* name : {"20240101_KALO.log", "notes.txt", "20240301_KALO.log",
                           "20240229_KALO.log", "2024013_KALO.log"}) {
    WriteFile(custom + "/" + name, "x");
  }
  log_.Configure(true, home_.path(), custom);
  log_.RemoveOldFiles(30);
  EXPECT_FALSE(platform::FileExists(custom + "/20240101_KALO.log"));
  EXPECT_FALSE(platform::FileExists(custom + "/20240229_KALO.log"));
  EXPECT_TRUE(platform::FileExists(custom + "/notes.txt"));
  EXPECT_TRUE(platform::FileExists(custom + "/20240301_KALO.log"));
  EXPECT_TRUE(platform::FileExists(custom + "/2024013_KALO.log"));

  std::string def = home_.File("KaloLog");
  platform::MakeDirs(def);
  // The default directory uses kalo_LOG.YYYYMMDD. The ".bak" name does not match exactly, so it is
  // kept.
  for (const char* name : {"kalo_LOG.20240101", "kalo_LOG.20240101.bak", "kalo_LOG.20240330"}) {
    WriteFile(def + "/" + name, "x");
  }
  log_.Configure(true, home_.path(), "");
  log_.RemoveOldFiles(30);
  EXPECT_FALSE(platform::FileExists(def + "/kalo_LOG.20240101"));
  EXPECT_TRUE(platform::FileExists(def + "/kalo_LOG.20240101.bak"));
  EXPECT_TRUE(platform::FileExists(def + "/kalo_LOG.20240330"));
}

TEST_F(ModuleLogFileTest, ConcurrentWritersProduceWholeLines) {
  log_.Configure(true, home_.path(), "");
  constexpr int kThreads = 8, kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread writes 500 copies of its own letter, so two entries mixed within one line
      // would show a second character.
      std::string payload(500, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) {
        log_.Write(kLogIcSend, t, payload, static_cast<int>(payload.size()), 1);
      }
    });
  }
  for (auto& th : threads) th.join();
  std::string text = ReadFile(home_.File("KaloLog/kalo_LOG.20240301"));
  size_t pos = 0;
  int lines = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    ASSERT_NE(nl, std::string::npos);
    std::string line = text.substr(pos, nl - pos);
    if (lines % 2 == 0) {
      // data_at is 44, the column after the data's opening bracket. A data line is 44 columns,
      // then 500 data bytes, then the closing bracket.
      const size_t data_at = 15 + 14 + 15;  // stamp, tag, numbers
      ASSERT_EQ(line.size(), data_at + 500 + 1) << line.substr(0, 60);
      char c = line[data_at];
      // The first character other than c must be the closing bracket at the end, which proves the
      // whole payload is one thread's.
      ASSERT_EQ(line.find_first_not_of(c, data_at), line.size() - 1);
    } else {
      // A hex line is 43 blank columns, two brackets and 1000 hex digits for the 500 bytes.
      ASSERT_EQ(line.size(), 43 + 1000 + 2u);
    }
    ++lines;
    pos = nl + 1;
  }
  // Each Write yields a data line and a hex line, so 8 × 300 × 2 = 4800 lines.
  EXPECT_EQ(lines, kThreads * kLines * 2);
}

}  // namespace
}  // namespace cardelm
