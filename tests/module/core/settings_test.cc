#include "module/core/settings.h"

#include <string>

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
