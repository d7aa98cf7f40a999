#include "module/core/settings.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "module/core/config_file.h"
#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "platform/ini/ini_file.h"
#include "platform/paths.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/temp_home.h"

namespace cardelm {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

class SettingsTest : public ::testing::Test {
 protected:
  Settings Load(const std::string& config_body, int want_rc = 1) {
    WriteFile(path_, "[CONFIG]\nTYPE=TEST\n" + config_body);
    Settings s;
    EXPECT_EQ(LoadSettingsFrom(path_, &s), want_rc);
    return s;
  }
  TempDir dir_;
  std::string path_ = dir_.File("CardelmCfg.ini");
};

TEST_F(SettingsTest, MissingFileGetsModuleDefaultsInOrder) {
  Settings s;
  ASSERT_EQ(LoadSettingsFrom(path_, &s), 1);
  EXPECT_EQ(ReadFile(path_),
            "[CONFIG]\nTYPE=TEST\nLOG=Y\nSIGN_PORT=0\nSIGN_BAUDRATE=38400\nREADER_PORT=0\n"
            "READER_BAUDRATE=115200\nSIGN_AUTO_FLAG=1\nSIGN_MIN_CNT=3\nSIGN_TIMEOUT=30\n"
            "IC_TIMEOUT=30\nDISP_STATUS=0\nDISP_TRAN=1\nIC_ERR_AUTO=1\n");
  EXPECT_EQ(s.type, "TEST");
  EXPECT_TRUE(s.log_on);
  EXPECT_EQ(s.kalo_ip, BuiltInVanHost(false));
  EXPECT_EQ(s.kalo_port, 19011);
  EXPECT_FALSE(s.has_secondary());
}

TEST_F(SettingsTest, TypeIsReadInFiveBytesAndCheckedOnFour) {
  WriteFile(path_, "[CONFIG]\nTYPE=TESTX\n");
  Settings s;
  EXPECT_EQ(LoadSettingsFrom(path_, &s), 1);
  EXPECT_EQ(s.type, "TEST");
  for (const char* bad : {"LIVE", "test", "", "TES"}) {
    WriteFile(path_, std::string("[CONFIG]\nTYPE=") + bad + "\n");
    EXPECT_EQ(LoadSettingsFrom(path_, &s), kErrSysType) << bad;
  }
  WriteFile(path_, "[CONFIG]\nLOG=Y\n");  // TYPE missing: four blanks
  EXPECT_EQ(LoadSettingsFrom(path_, &s), kErrSysType);
}

TEST_F(SettingsTest, ClampsAndTicks) {
  struct Case {
    const char* body;
    int min_cnt, sign_ticks, ic_ticks, fallback_ticks;
  } cases[] = {
      {"", 3, 60, 150, 150},
      {"SIGN_MIN_CNT=0\nSIGN_TIMEOUT=2\nIC_TIMEOUT=100\n", 1, 10, 150, 150},
      {"SIGN_MIN_CNT=25\nIC_TIMEOUT=12\n", 10, 60, 60, 60},  // fallback follows clamped IC
      {"IC_TIMEOUT=3\n", 3, 60, 25, 25},
      {"IC_FALLBACK_TIMEOUT=-1\n", 3, 60, 150, 0},
      {"IC_FALLBACK_TIMEOUT=60\n", 3, 60, 150, 150},
      {"IC_FALLBACK_TIMEOUT=7\nSIGN_TIMEOUT=abc\n", 3, 10, 150, 35},  // letters read as 0
  };
  for (const auto& c : cases) {
    Settings s = Load(c.body);
    EXPECT_EQ(s.sign_min_cnt, c.min_cnt) << c.body;
    EXPECT_EQ(s.sign_timeout_ticks, c.sign_ticks) << c.body;
    EXPECT_EQ(s.ic_timeout_ticks, c.ic_ticks) << c.body;
    EXPECT_EQ(s.ic_fallback_timeout_ticks, c.fallback_ticks) << c.body;
  }
}

TEST_F(SettingsTest, VanHostDefaultsAndSecondary) {
  Settings s = Load("KALO_IP=\nKALO_PORT=-5\n");
  EXPECT_EQ(s.kalo_ip, BuiltInVanHost(false));
  EXPECT_EQ(s.kalo_port, 19011);
  s = Load("KALO_IP=10.20.30.40.50.60.70\nKALO_PORT=7000\nKALO_IP2=127.0.0.2\nKALO_PORT2=1\n");
  EXPECT_EQ(s.kalo_ip, "10.20.30.40.50.6");  // 17-byte buffer: 16 characters
  EXPECT_EQ(s.kalo_port, 7000);
  EXPECT_TRUE(s.has_secondary());
  s = Load("KALO_IP2=127.0.0.2\n");
  EXPECT_FALSE(s.has_secondary());
  WriteFile(path_, "[CONFIG]\nTYPE=REAL\n");
  ASSERT_EQ(LoadSettingsFrom(path_, &s), 1);
  EXPECT_EQ(s.kalo_ip, BuiltInVanHost(true));
}

TEST_F(SettingsTest, PromptTextsTurnBackslashNIntoLineBreaks) {
  std::string long_text(3000, 'x');
  Settings s = Load("IC_MSG_CARD=카드를\\n넣어 주세요\nRF_MSG_CARD=" + long_text +
                    "\nIC_MSG_FALLBACK=a\\\\nb\\\n");
  EXPECT_EQ(s.ic_msg_card, "카드를\n넣어 주세요");
  EXPECT_EQ(s.rf_msg_card.size(), 1024u);
  EXPECT_EQ(s.ic_msg_fallback, "a\\\nb\\");
  EXPECT_EQ(s.iccash_msg_card, "");
}

TEST_F(SettingsTest, DesignIsLoadedOnlyWhenKioskCustomAndMessageInheritsIcLook) {
  const std::string design =
      "[DESIGN]\nKIOSK_IC_DIALOG_POS=10,20,300,400\nKIOSK_IC_BG_COLOR=1,2,3\n"
      "KIOSK_IC_FONT=Nanum Gothic,20\nMSG_FONT_COLOR=9,9,9\nKIOSK_PIN_DIALOG_POS=5,6,7\n";
  Settings s = Load("KIOSK_CUSTOM_SET=N\n" + design);
  EXPECT_EQ(s.design.ic_pos.v[0], -1);

  s = Load("KIOSK_CUSTOM_SET=Y\n" + design);
  EXPECT_TRUE(s.kiosk_custom);
  EXPECT_EQ(s.design.ic_pos.v, (std::array<int, 4>{10, 20, 300, 400}));
  EXPECT_EQ(s.design.msg_pos.v, (std::array<int, 4>{10, 20, 300, 400}));  // inherited
  EXPECT_EQ(s.design.msg_bg.g, 2);
  EXPECT_EQ(s.design.msg_font.face, "Nanum Gothic");
  EXPECT_EQ(s.design.msg_font.size, 20);
  EXPECT_EQ(s.design.msg_font_color.r, 9);  // styled on its own: kept
  EXPECT_EQ(s.design.pin_pos[2], 7.0);
  EXPECT_EQ(s.design.pin_pos[3], -1.0);
  EXPECT_EQ(s.design.sign_btn_color.r, 150);
}

TEST_F(SettingsTest, GarbageFileNeverCrashesAndIsNotRewritten) {
  std::string garbage = "\x01\xff[[[]]]==\n[CONFIG\nTYPE\n=\n";
  garbage += std::string(100 * 1024, '=');
  WriteFile(path_, garbage);
  Settings s;
  EXPECT_EQ(LoadSettingsFrom(path_, &s), kErrSysType);
  EXPECT_EQ(ReadFile(path_), garbage);
}

// Another process creates the file, with its own keys, between our look and our write.
class CreatedAfterTheLook : public platform::FileSystemWrapper {
 public:
  CreatedAfterTheLook() : FileSystemWrapper(platform::DefaultFileSystem()) {}
  bool FileExists(const std::string&) override { return false; }
};

TEST(CreationDefaultsTest, FileCreatedMeanwhileKeepsItsKeys) {
  TempDir dir;
  const std::string path = dir.File("CardelmCfg.ini");
  ASSERT_TRUE(platform::WriteProfileString(path, "CONFIG", "TYPE", "REAL"));
  CreatedAfterTheLook late;
  EXPECT_FALSE(WriteModuleDefaultsIfMissing(path, &late));
  EXPECT_FALSE(WriteCPosDefaultsIfMissing(path, &late));
  EXPECT_EQ(ReadFile(path), "[CONFIG]\nTYPE=REAL\n");
  // A file that really is missing gets them.
  const std::string fresh = dir.File("fresh.ini");
  EXPECT_TRUE(WriteRfDefaultsIfMissing(fresh, &late));
  EXPECT_EQ(ReadFile(fresh), "[RF]\nRF_TIMEOUT=30\nRF_BEEP=Y\n");
}

TEST(IcSeqNumTest, HandsOutNextAndWraps) {
  TempDir dir;
  std::string path = dir.File("CardelmCfg.ini");
  EXPECT_EQ(TakeIcSeqNum(path), "0001");
  EXPECT_FALSE(platform::FileExists(path));  // nothing written without a file
  struct Case {
    const char* stored;
    const char* want;
  } cases[] = {{"0041", "0042"}, {"9999", "0001"}, {"9998", "9999"},
               {"", "0002"},     {"-5", "0001"},   {"abc", "0001"}};
  for (const auto& c : cases) {
    WriteFile(path, std::string("[CONFIG]\nIC_SEQ_NUM=") + c.stored + "\n");
    EXPECT_EQ(TakeIcSeqNum(path), c.want) << c.stored;
    EXPECT_EQ(platform::GetProfileString(path, "CONFIG", "IC_SEQ_NUM", "", 10), c.want);
  }
  WriteFile(path, "[OTHER]\n");
  EXPECT_EQ(TakeIcSeqNum(path), "0002");  // missing key reads as 1
}

// The number is taken on every card reading: a plain line gets its digits overwritten where
// they stand (no replacement of the file), any other form is rewritten whole; either way
// the rest of the file keeps its bytes and every reader sees the new number.
TEST(IcSeqNumTest, PlainLineIsOverwrittenInPlaceOtherFormsRewritten) {
  using Op = testing_support::FaultFileSystem::Op;
  const std::string pad(488, 'x');  // the digits of the next line at bytes 510..513
  const struct Case {
    const char* what;
    std::string stored, want_text, want;
    bool in_place;
  } kCases[] = {
      {"plain", "[CONFIG]\nTYPE=TEST\nIC_SEQ_NUM=0041\nLOG=Y\n",
       "[CONFIG]\nTYPE=TEST\nIC_SEQ_NUM=0042\nLOG=Y\n", "0042", true},
      {"CRLF lines", "[CONFIG]\r\nIC_SEQ_NUM=0041\r\nLOG=Y\r\n",
       "[CONFIG]\r\nIC_SEQ_NUM=0042\r\nLOG=Y\r\n", "0042", true},
      {"last line without a break, wrapping", "[CONFIG]\nIC_SEQ_NUM=9999",
       "[CONFIG]\nIC_SEQ_NUM=0001", "0001", true},
      {"names in another case", "[config]\nic_seq_num=0007\n", "[config]\nic_seq_num=0008\n",
       "0008", true},
      {"the first key of CONFIG wins",
       "IC_SEQ_NUM=0003\n[OTHER]\nIC_SEQ_NUM=0005\n[CONFIG]\nIC_SEQ_NUM=0041\nIC_SEQ_NUM=0077\n",
       "IC_SEQ_NUM=0003\n[OTHER]\nIC_SEQ_NUM=0005\n[CONFIG]\nIC_SEQ_NUM=0042\nIC_SEQ_NUM=0077\n",
       "0042", true},
      {"quoted", "[CONFIG]\nIC_SEQ_NUM=\"0041\"\nLOG=Y\n", "[CONFIG]\nIC_SEQ_NUM=0042\nLOG=Y\n",
       "0042", false},
      {"blanks around", "[CONFIG]\nIC_SEQ_NUM = 0041 \nLOG=Y\n",
       "[CONFIG]\nIC_SEQ_NUM=0042\nLOG=Y\n", "0042", false},
      {"another width", "[CONFIG]\nIC_SEQ_NUM=41\n", "[CONFIG]\nIC_SEQ_NUM=0042\n", "0042", false},
      {"missing key", "[CONFIG]\nLOG=Y\n", "[CONFIG]\nLOG=Y\nIC_SEQ_NUM=0002\n", "0002", false},
      {"digits across a sector boundary", "[CONFIG]\n;" + pad + "\nIC_SEQ_NUM=0041\n",
       "[CONFIG]\n;" + pad + "\nIC_SEQ_NUM=0042\n", "0042", false},
  };
  TempDir dir;
  const std::string path = dir.File("CardelmCfg.ini");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    WriteFile(path, c.stored);
    testing_support::FaultFileSystem fs;
    EXPECT_EQ(TakeIcSeqNum(path, &fs), c.want);
    EXPECT_EQ(ReadFile(path), c.want_text);
    EXPECT_EQ(fs.Calls(Op::kRename), c.in_place ? 0 : 1);
    EXPECT_EQ(fs.Calls(Op::kSyncDir), c.in_place ? 0 : 1);
    // The number every reader of the text takes.
    EXPECT_EQ(
        platform::IniSnapshot::FromText(ReadFile(path)).GetString("CONFIG", "IC_SEQ_NUM", "", 10),
        c.want);
  }
}

// A taker that dies at any step leaves the old number or the new one, with every other byte
// as it was. A step that merely fails falls back to rewriting the file, at worst skipping a
// number: what a living taker hands out is what the disk holds, so no later taker repeats it.
TEST(IcSeqNumTest, CrashOrFailureAtEachStepKeepsTheFileWholeAndNumbersUnique) {
  using Op = testing_support::FaultFileSystem::Op;
  const std::string old_text = "[CONFIG]\r\nTYPE=TEST\r\nIC_SEQ_NUM=0041\r\nLOG=Y\r\n";
  auto with = [](const char* number) {
    return std::string("[CONFIG]\r\nTYPE=TEST\r\nIC_SEQ_NUM=") + number + "\r\nLOG=Y\r\n";
  };
  const struct {
    const char* step;
    Op op;
    bool crash;  // false: the call fails once and the process goes on
  } kCases[] = {
      {"taking the lock", Op::kLock, true},
      {"before the overwrite", Op::kWrite, true},
      {"overwritten, before the sync", Op::kSync, true},
      {"overwrite fails", Op::kWrite, false},
      {"sync fails after the bytes reached the file", Op::kSync, false},
  };
  TempDir dir;
  const std::string path = dir.File("CardelmCfg.ini");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.step);
    WriteFile(path, old_text);
    testing_support::FaultFileSystem fs;
    if (c.crash) {
      fs.StopAt(c.op, 1);
    } else {
      fs.FailNth(c.op, 1);
    }
    const std::string first = TakeIcSeqNum(path, &fs);
    if (c.crash) fs.Crash();
    const std::string after = ReadFile(path);
    if (c.crash) {
      EXPECT_TRUE(after == old_text || after == with("0042")) << after;
    } else {
      EXPECT_EQ(after, with(first.c_str()));
    }
    const std::string next = TakeIcSeqNum(path, &fs);
    EXPECT_GT(next, after == old_text ? std::string("0041") : first);
    EXPECT_EQ(ReadFile(path), with(next.c_str()));
  }
}

// Takers in two processes, two threads each, all at once: every number is handed out once
// and the file ends on the last of them.
TEST(IcSeqNumTest, ConcurrentTakersNeverShareANumber) {
  TempDir dir;
  const std::string path = dir.File("CardelmCfg.ini");
  WriteFile(path, "[CONFIG]\nTYPE=TEST\nIC_SEQ_NUM=0100\nLOG=Y\n");
  constexpr int kProcesses = 2;
  constexpr int kThreads = 2;
  constexpr int kTakes = 100;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      std::vector<std::string> got[kThreads];
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
          for (int i = 0; i < kTakes; ++i) got[t].push_back(TakeIcSeqNum(path));
        });
      }
      for (std::thread& t : threads) t.join();
      std::string out;
      for (const auto& list : got) {
        for (const std::string& n : list) out += n + "\n";
      }
      WriteFile(path + ".taken." + std::to_string(p), out);
      _exit(0);
    }
    ASSERT_GT(pid, 0);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::string> seen;
  for (int p = 0; p < kProcesses; ++p) {
    std::istringstream in(ReadFile(path + ".taken." + std::to_string(p)));
    for (std::string n; std::getline(in, n);) EXPECT_TRUE(seen.insert(n).second) << "twice: " << n;
  }
  constexpr int kAll = kProcesses * kThreads * kTakes;
  ASSERT_EQ(static_cast<int>(seen.size()), kAll);
  EXPECT_EQ(*seen.begin(), "0101");
  char last[8];
  std::snprintf(last, sizeof last, "%04d", 100 + kAll);
  EXPECT_EQ(*seen.rbegin(), last);
  EXPECT_EQ(ReadFile(path), std::string("[CONFIG]\nTYPE=TEST\nIC_SEQ_NUM=") + last + "\nLOG=Y\n");
}

TEST(ModuleStateTest, BadTypeIsLoggedAndOldSettingsKept) {
  TempDir dir;
  std::string path = dir.File("CardelmCfg.ini");
  WriteFile(path, "[CONFIG]\nTYPE=TEST\nLOG=Y\nSIGN_PORT=4\n");
  ASSERT_EQ(LoadModuleSettingsFrom(path), 1);
  EXPECT_EQ(CurrentSettings()->sign_port, 4);
  WriteFile(path, "[CONFIG]\nTYPE=NONE\nLOG=Y\nSIGN_PORT=5\n");
  EXPECT_EQ(LoadModuleSettingsFrom(path), kErrSysType);
  EXPECT_EQ(CurrentSettings()->sign_port, 4);
  std::string log = ReadFile(Log().FilePathFor(platform::DefaultClock().Now()));
  EXPECT_NE(log.find("[-80 ][-80 ] [Read_IniFile Error (SYS_TYPE)]"), std::string::npos);
}

TEST(ModuleStateTest, EveryLoadSeesTheLatestChangeWhoeverMadeIt) {
  // Loads that find the parse the settings in force came from keep them; any change of the
  // file, ours or another writer's, even one of the same size at once, is seen at the next.
  TempDir dir;
  std::string path = dir.File("CardelmCfg.ini");
  WriteFile(path, "[CONFIG]\nTYPE=TEST\nLOG=N\nIC_SEQ_NUM=0101\nSIGN_PORT=4\n");
  ASSERT_EQ(LoadModuleSettingsFrom(path), 1);
  ASSERT_EQ(CurrentSettings()->sign_port, 4);

  ASSERT_TRUE(platform::WriteProfileString(path, "CONFIG", "SIGN_PORT", "5"));
  ASSERT_EQ(LoadModuleSettingsFrom(path), 1);
  EXPECT_EQ(CurrentSettings()->sign_port, 5);
  // Nothing changed: the same settings stand.
  std::shared_ptr<const Settings> before = CurrentSettings();
  ASSERT_EQ(LoadModuleSettingsFrom(path), 1);
  EXPECT_EQ(CurrentSettings(), before);

  // The sequence number overwritten in place, then another key by another writer with the
  // file's size kept.
  EXPECT_EQ(TakeIcSeqNum(path, ModuleFiles()), "0102");
  ASSERT_EQ(LoadModuleSettingsFrom(path), 1);
  EXPECT_EQ(CurrentSettings()->sign_port, 5);
  EXPECT_NE(CurrentSettings()->ini.text().find("IC_SEQ_NUM=0102"), std::string::npos);
  WriteFile(path, "[CONFIG]\nTYPE=TEST\nLOG=N\nIC_SEQ_NUM=0102\nSIGN_PORT=6\n");
  ASSERT_EQ(LoadModuleSettingsFrom(path), 1);
  EXPECT_EQ(CurrentSettings()->sign_port, 6);
  // Another file: its own settings.
  std::string other = dir.File("other.ini");
  WriteFile(other, "[CONFIG]\nTYPE=TEST\nLOG=N\nIC_SEQ_NUM=0102\nSIGN_PORT=6\n");
  ASSERT_EQ(LoadModuleSettingsFrom(other), 1);
  EXPECT_EQ(CurrentSettings()->config_path, other);
}

TEST(ModuleStateTest, CardPromptsOfACallStandForTheFilesWhileTheScopeLasts) {
  TempDir dir;
  std::string path = dir.File("CardelmCfg.ini");
  const std::string text = "[CONFIG]\nTYPE=TEST\nLOG=N\nIC_MSG_CARD=file card\n";
  WriteFile(path, text);
  ASSERT_EQ(LoadModuleSettingsFrom(path), 1);
  {
    ScopedCardPrompts outer("read\\nplease", "");
    EXPECT_EQ(CurrentSettings()->ic_msg_card, "read\nplease");
    EXPECT_EQ(CurrentSettings()->ic_msg_fallback, "");
    // A reading loads the settings again: the prompts still apply, the file's other keys too.
    ASSERT_EQ(LoadModuleSettingsFrom(path), 1);
    EXPECT_EQ(CurrentSettings()->ic_msg_card, "read\nplease");
    EXPECT_EQ(CurrentSettings()->type, "TEST");
    {
      ScopedCardPrompts inner("inner", "inner fallback");
      EXPECT_EQ(CurrentSettings()->ic_msg_fallback, "inner fallback");
    }
    EXPECT_EQ(CurrentSettings()->ic_msg_card, "read\nplease");
  }
  EXPECT_EQ(CurrentSettings()->ic_msg_card, "file card");
  EXPECT_EQ(ReadFile(path), text);  // the shared file never saw them
}

}  // namespace
}  // namespace cardelm
