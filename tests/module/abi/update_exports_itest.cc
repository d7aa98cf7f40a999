// KaloUpdate through the shared library, as a POS program calls it: the file server's account
// stored with KaloSetFlagEx, the update from real loopback servers, the module log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "include/cardelm.h"
#include "tests/module/update/update_peers.h"
#include "tests/support/temp_home.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TempHome;
using testing_support::WriteFile;

// The file server's account is given to the loopback peers and stored through KaloSetFlagEx. The
// log check later proves neither value appears in the log.
constexpr char kUser[] = "pos_update";
constexpr char kPassword[] = "k9#Hq%2Lp!";

TEST(UpdateExportTest, AccountFromTheConfigurationAndTheCallLogged) {
  TempHome home;
  TempDir root, target;
  testing_support::UpdatePeers peers;
  ASSERT_TRUE(peers.Start(ORDO_SOURCE_DIR, root.path(), kUser, kPassword));
  // The update file sits under ftp/rel, while the manifest names it as /rel/libcardelm.so, version
  // 3.1.0.
  mkdir(root.File("ftp").c_str(), 0755);
  mkdir(root.File("ftp/rel").c_str(), 0755);
  WriteFile(root.File("ftp/rel/libcardelm.so"), std::string(70000, 'm'));
  WriteFile(root.File("manifest.json"),
            "{\"dll\":{\"version\":\"3.1.0\",\"path\":\"/rel/libcardelm.so\"}}");
  // LOG=N is set deliberately: the update calls are logged regardless.
  WriteFile(home.Config(), "[CONFIG]\nTYPE=TEST\nLOG=N\n[UPDATE]\nFTP_HOST=127.0.0.1\nFTP_PORT=" +
                               std::to_string(peers.ftp_port()) + "\n");
  const std::string config = home.Config();
  // The lengths passed exclude the terminating NUL.
  ASSERT_EQ(KaloSetFlagEx("UPDATE", "FTP_USER", kUser, static_cast<int>(sizeof kUser - 1),
                          config.c_str(), 1),
            1);
  ASSERT_EQ(KaloSetFlagEx("UPDATE", "FTP_PASSWORD", kPassword,
                          static_cast<int>(sizeof kPassword - 1), config.c_str(), 1),
            1);
  // The config file must not hold the password in plain text.
  EXPECT_EQ(ReadFile(config).find(kPassword), std::string::npos);

  const std::string url = peers.Url("/update");
  // DLL version "3, 0, 9" is older than the manifest's 3.1.0, so the file is downloaded into
  // target.
  EXPECT_EQ(
      KaloUpdate(url.c_str(), "POS", "P1", "1,0", "3, 0, 9", nullptr, target.path().c_str(), 0),
      KALO_UPDATE_DLL);
  EXPECT_TRUE(ReadFile(target.File("libcardelm.so")) == std::string(70000, 'm'));
  // An equal version "3, 1, 0" downloads nothing and returns 0.
  EXPECT_EQ(
      KaloUpdate(url.c_str(), "POS", "P1", "1,0", "3, 1, 0", nullptr, target.path().c_str(), 0), 0);
  // An empty URL and a null app name are both rejected as bad arguments.
  EXPECT_EQ(KaloUpdate("", "POS", "P1", "1", "1", nullptr, target.path().c_str(), 0),
            KALO_ERR_UPDATE_ARGS);
  EXPECT_EQ(KaloUpdate(url.c_str(), nullptr, "P1", "1", "1", nullptr, target.path().c_str(), 0),
            KALO_ERR_UPDATE_ARGS);

  // Logged although LOG=N: the call, each file, the result; the account never.
  const std::string log = testing_support::ReadDailyFiles(home.File("KaloLog"), "/kalo_LOG.%Y%m%d");
  EXPECT_NE(log.find("KaloUpdate [appName : POS, appCode : P1, appVersion : 1,0, dllVersion : "
                     "3, 0, 9, savedDir : " +
                     target.path() + ", bShow : 0]"),
            std::string::npos);
  EXPECT_NE(log.find("Update Dll File [/rel/libcardelm.so]"), std::string::npos);
  // Results are logged padded to four characters; -502 comes from the rejected calls.
  EXPECT_NE(log.find("[POS Send    ] [2   ]"), std::string::npos);
  EXPECT_NE(log.find("[POS Send    ] [-502]"), std::string::npos);
  EXPECT_EQ(log.find(kPassword), std::string::npos);
  EXPECT_EQ(log.find(kUser), std::string::npos);
}

}  // namespace
