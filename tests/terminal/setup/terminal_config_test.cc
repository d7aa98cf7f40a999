/*
 * Checks that the settings file is written, with its CONFIG and VIRTUAL_POS sections, only when it
 * does not exist yet. It also checks that loading a file fills TerminalSettings from the keys
 * present, trimmed, and takes defaults for the keys left out.
 */
#include "terminal/setup/terminal_config.h"

#include "gtest/gtest.h"
#include "platform/text.h"
#include "tests/support/temp_home.h"

namespace ordovan {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(TerminalConfigTest, StartUpCreatesBothSections) {
  TempDir home;
  std::string path = home.File("CardelmCfg.ini");
  EXPECT_TRUE(CreateTerminalConfigIfMissing(path));
  // The second call must report false: the file now exists and is left untouched, so the exact
  // text below is still the first call's output.
  EXPECT_FALSE(CreateTerminalConfigIfMissing(path));
  EXPECT_EQ(ReadFile(path),
            "[CONFIG]\nTYPE=TEST\nLOG=Y\nSIGN_PORT=0\nSIGN_BAUDRATE=0\nREADER_PORT=0\n"
            "READER_BAUDRATE=0\nSIGN_AUTO_FLAG=1\nSIGN_MIN_CNT=3\nSIGN_TIMEOUT=30\n"
            "IC_TIMEOUT=30\nIC_FALLBACK_TIMEOUT=30\nIC_ERR_AUTO=1\nIC_SEQ_NUM=0001\n\n"
            "[VIRTUAL_POS]\nLOG=Y\nAUTO_RUN=N\nSTART_HIDE=N\nSERVER_PORT=19011\nSIGN_PATH=\n"
            "NO_CVM=0\nWATCH_DOG=N\n");
  // The written file has no SERVER_BIND or MSG_VAN_COMM key, so these two values come from the
  // loader's own defaults.
  TerminalSettings s = LoadTerminalSettings(path);
  EXPECT_EQ(s.server_port, 19011);
  EXPECT_EQ(s.server_bind, "127.0.0.1");
  EXPECT_EQ(s.msg_van_comm, platform::Ko("VAN 서버 통신 진행 중입니다.\n잠시만 기다려 주세요."));
}

TEST(TerminalConfigTest, ValuesAndTrimmedVanMessage) {
  TempDir home;
  std::string path = home.File("CardelmCfg.ini");
  WriteFile(path,
            "[CONFIG]\nMSG_VAN_COMM=wait please   \n[VIRTUAL_POS]\nSERVER_PORT=20000\n"
            "AUTO_RUN=Y\nSERVER_OPEN_RETRY=3\n[VIRTUAL_TRAN_INFO]\nTID=1234567890\n");
  TerminalSettings s = LoadTerminalSettings(path);
  // The trailing spaces after the message are dropped on load.
  EXPECT_EQ(s.msg_van_comm, "wait please");
  EXPECT_EQ(s.server_port, 20000);
  EXPECT_TRUE(s.auto_run);
  EXPECT_EQ(s.server_open_retry, 3);
  // SERVER_OPEN_DELAY is absent from the file, so the loader's 500 ms default shows here while the
  // retry count comes from the file.
  EXPECT_EQ(s.server_open_delay_ms, 500);
  // TID is read from the VIRTUAL_TRAN_INFO section, which the created file does not contain.
  EXPECT_EQ(s.tid, "1234567890");
}

}  // namespace
}  // namespace ordovan
