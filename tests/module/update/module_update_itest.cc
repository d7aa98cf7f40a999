// The module update against a real web service (Python's http.server) and a real FTP server
// (pyftpdlib), both on loopback.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>

#include "include/cardelm.h"
#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/core/protected_value.h"
#include "module/update/module_update.h"
#include "tests/module/update/update_peers.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/ordovan_child.h"
#include "tests/support/scripted_display.h"
#include "tests/support/temp_home.h"

namespace cardelm::update {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Not the account the system ships with: the test proves the configured one is used.
constexpr char kUser[] = "shop_upd";
constexpr char kPassword[] = "Pw#7%zQ!upd";

std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.insert(n);
    }
    closedir(d);
  }
  return names;
}

ino_t Inode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class ModuleUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peers_.Start(ORDO_SOURCE_DIR, root_.path(), kUser, kPassword));
    Configure(peers_.ftp_port(), kPassword, "");
    WriteFile(Server("Ordovan"), std::string(300000, 'E'));
    WriteFile(Server("libcardelm.so"), std::string(200000, 'D'));
    WriteFile(Server("libordolink.so"), std::string(100000, 'L'));
    // What the shop has now.
    WriteFile(target_.File("Ordovan"), "old exe");
    WriteFile(target_.File("libcardelm.so"), "old dll");
    WriteFile(target_.File("libordolink.so"), "old lib");
    Manifest("2.0", "/upd/Ordovan", "1.5", "/upd/libcardelm.so", "/upd/libordolink.so");
    context_.display = &display_;
    use_ = std::make_unique<ScopedModuleContextOverride>(context_);
  }

  void Configure(int ftp_port, const std::string& password, const std::string& ca_file) {
    WriteFile(home_.File("CardelmCfg.ini"),
              "[CONFIG]\nTYPE=TEST\nLOG=N\n[UPDATE]\nFTP_HOST=127.0.0.1\nFTP_PORT=" +
                  std::to_string(ftp_port) + "\nFTP_USER=" + EncodeProtectedValue(kUser) +
                  "\nFTP_PASSWORD=" + EncodeProtectedValue(password) + "\nFTP_CA_FILE=" + ca_file +
                  "\n");
    ASSERT_EQ(LoadModuleSettingsFrom(home_.File("CardelmCfg.ini")), 1);
    Log().SetSwitch(true);
  }

  std::string Server(const std::string& name) const {
    mkdir((root_.path() + "/ftp").c_str(), 0755);
    mkdir((root_.path() + "/ftp/upd").c_str(), 0755);
    return root_.path() + "/ftp/upd/" + name;
  }

  // The lib travels with the module's version (the query sends the module version twice).
  void Manifest(const std::string& exe_version, const std::string& exe_path,
                const std::string& dll_version, const std::string& dll_path,
                const std::string& lib_path) {
    WriteFile(root_.File("manifest.json"),
              "{\"exe\":{\"version\":\"" + exe_version + "\",\"path\":\"" + exe_path +
                  "\"},\"dll\":{\"version\":\"" + dll_version + "\",\"path\":\"" + dll_path +
                  "\"},\"lib\":{\"version\":\"" + dll_version + "\",\"path\":\"" + lib_path +
                  "\"}}");
  }

  int Run(const std::string& path, const std::string& app_version, const std::string& dll_version,
          bool show = false) {
    UpdateRequest r;
    r.url = peers_.Url(path);
    r.app_name = "Shop POS";
    r.app_code = "K-01";
    r.app_version = app_version;
    r.dll_version = dll_version;
    r.saved_dir = target_.path();
    r.show = show;
    return RunModuleUpdate(r, *CurrentSettings());
  }

  // The target folder holds exactly the shop's three files, as they were.
  void ExpectUntouched() {
    EXPECT_EQ(Names(target_.path()),
              (std::set<std::string>{"Ordovan", "libcardelm.so", "libordolink.so"}));
    EXPECT_EQ(ReadFile(target_.File("Ordovan")), "old exe");
    EXPECT_EQ(ReadFile(target_.File("libcardelm.so")), "old dll");
    EXPECT_EQ(ReadFile(target_.File("libordolink.so")), "old lib");
  }

  std::string ModuleLog() const {
    return testing_support::ReadDailyFiles(home_.File("KaloLog"), "/kalo_LOG.%Y%m%d");
  }

  TempDir root_, home_, target_;
  testing_support::UpdatePeers peers_;
  testing_support::ScriptedDisplay display_;
  ModuleContext context_;
  std::unique_ptr<ScopedModuleContextOverride> use_;
};

TEST_F(ModuleUpdateTest, GoodUpdateReplacesExactlyTheChangedFilesThenHasNothingToDo) {
  const ino_t dll_before = Inode(target_.File("libcardelm.so"));
  const ino_t lib_before = Inode(target_.File("libordolink.so"));
  // Only the executable is newer; the versions go out normalised.
  EXPECT_EQ(Run("/update", "1, 0", " 1, 5 ", true), KALO_UPDATE_EXE);
  EXPECT_EQ(ReadFile(root_.File("last_query.txt")),
            "app_name=Shop%20POS&app_code=K-01&exe_version=1.0&dll_version=1.5&lib_version=1.5");
  EXPECT_TRUE(ReadFile(target_.File("Ordovan")) == ReadFile(Server("Ordovan")));
  EXPECT_EQ(Inode(target_.File("libcardelm.so")), dll_before);
  EXPECT_EQ(Inode(target_.File("libordolink.so")), lib_before);
  EXPECT_EQ(Names(target_.path()),
            (std::set<std::string>{"Ordovan", "libcardelm.so", "libordolink.so"}));

  // The progress went through the customer display: the three steps, the percentage, closed.
  const std::vector<std::string> events = display_.events();
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.front(), "message show " + StepText(1));
  EXPECT_NE(
      std::find(events.begin(), events.end(), "message update " + StepText(2) + " Ordovan 100%"),
      events.end());
  EXPECT_EQ(events[events.size() - 2], "message update " + StepText(3, 1));
  EXPECT_EQ(events.back(), "message close");

  // A new module release: the module and the library, not the executable.
  WriteFile(Server("libcardelm.so"), std::string(250000, 'd'));
  WriteFile(Server("libordolink.so"), std::string(150000, 'l'));
  Manifest("2.0", "/upd/Ordovan", "1.6", "/upd/libcardelm.so", "/upd/libordolink.so");
  const ino_t exe_before = Inode(target_.File("Ordovan"));
  EXPECT_EQ(Run("/update", "2.0", "1.5"), KALO_UPDATE_DLL | KALO_UPDATE_LIB);
  EXPECT_TRUE(ReadFile(target_.File("libcardelm.so")) == ReadFile(Server("libcardelm.so")));
  EXPECT_TRUE(ReadFile(target_.File("libordolink.so")) == ReadFile(Server("libordolink.so")));
  EXPECT_EQ(Inode(target_.File("Ordovan")), exe_before);

  // Up to date: nothing to do, nothing touched.
  const ino_t dll_now = Inode(target_.File("libcardelm.so"));
  EXPECT_EQ(Run("/update", "2.0", "1.6"), 0);
  EXPECT_EQ(Inode(target_.File("libcardelm.so")), dll_now);
  EXPECT_EQ(Inode(target_.File("Ordovan")), exe_before);

  const std::string log = ModuleLog();
  EXPECT_NE(log.find("Update Exe File [/upd/Ordovan]"), std::string::npos);
  EXPECT_NE(log.find("Update Dll File [/upd/libcardelm.so]"), std::string::npos);
  EXPECT_EQ(log.find(kPassword), std::string::npos);
  EXPECT_EQ(log.find(kUser), std::string::npos);
}

// Every fault leaves the shop's files as they were and no temporary file behind. Where the
// executable arrives whole but the module does not, the executable is not replaced either:
// the two belong together.
TEST_F(ModuleUpdateTest, FaultsLeaveThePreviousFilesInPlace) {
  WriteFile(Server("libcardelm_cut.so"), std::string(400000, 'c'));
  WriteFile(Server("libcardelm_sizelie.so"), std::string(1000, 's'));
  WriteFile(Server("empty.so"), "");
  struct Case {
    const char* what;
    const char* path;      // of the web service
    const char* dll_path;  // on the file server, or the raw answer for /raw
    int rc;
  };
  const Case cases[] = {
      {"HTTP 500", "/status500", "", KALO_ERR_UPDATE_QUERY},
      {"an answer of 200 KB", "/big", "", KALO_ERR_UPDATE_QUERY},
      {"a page, not an answer", "/malformed", "", KALO_ERR_UPDATE_ANSWER},
      {"result_code 7", "/code7", "", KALO_ERR_UPDATE_ANSWER},
      {"a missing file", "/update", "/upd/libmissing.so", KALO_ERR_UPDATE_NOT_FOUND},
      {"a missing folder", "/update", "/nowhere/libcardelm.so", KALO_ERR_UPDATE_NOT_FOUND},
      {"a file of size 0", "/update", "/upd/empty.so", KALO_ERR_UPDATE_NOT_FOUND},
      {"a size that does not match", "/update", "/upd/libcardelm_sizelie.so",
       KALO_ERR_UPDATE_TRANSFER},
      {"a transfer cut midway", "/update", "/upd/libcardelm_cut.so", KALO_ERR_UPDATE_TRANSFER},
      {"a name going up", "/update", "/upd/../../libcardelm.so", KALO_ERR_UPDATE_LOCAL_FILE},
      {"a name with folders", "/raw",
       "{\"result_code\":0,\"exe_update\":1,\"exe_path\":\"/upd/Ordovan\",\"dll_update\":1,"
       "\"dll_path\":\"/upd/..\\\\..\\\\libcardelm.so\"}",
       KALO_ERR_UPDATE_LOCAL_FILE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.path) == "/raw") {
      WriteFile(root_.File("raw_answer.txt"), c.dll_path);
    } else {
      Manifest("2.0", "/upd/Ordovan", "1.6", c.dll_path, "");
    }
    EXPECT_EQ(Run(c.path, "1.0", "1.5"), c.rc);
    ExpectUntouched();
  }
}

TEST_F(ModuleUpdateTest, FileServerUnreachableOrAccountRefused) {
  Configure(testing_support::FreeTcpPort(), kPassword, "");
  EXPECT_EQ(Run("/update", "1.0", "1.5"), KALO_ERR_UPDATE_CONNECT);
  ExpectUntouched();
  Configure(peers_.ftp_port(), "wrong password", "");
  EXPECT_EQ(Run("/update", "1.0", "1.5"), KALO_ERR_UPDATE_CONNECT);
  ExpectUntouched();
  EXPECT_EQ(ModuleLog().find("wrong password"), std::string::npos);
}

TEST_F(ModuleUpdateTest, AnAnswerSlowerThanTheTimeOutFails) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run("/slow", "1.0", "1.5", true), KALO_ERR_UPDATE_QUERY);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(2900));
  EXPECT_LT(waited, std::chrono::milliseconds(4500));
  ExpectUntouched();
  EXPECT_EQ(display_.events().back(), "message close");
}

// A throwaway self-signed certificate for 127.0.0.1: cert.pem and key.pem in `dir`.
bool MakeCertificate(const TempDir& dir) {
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
      " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
      dir.File("key.pem") + " -out " + dir.File("cert.pem") + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// A file server that offers explicit TLS and refuses anything else: the update gets through
// only over TLS, checked against the configured certificate authority.
TEST_F(ModuleUpdateTest, ExplicitTlsIsUsedWhenTheServerOffersIt) {
  TempDir ours, stranger;
  ASSERT_TRUE(MakeCertificate(ours));
  ASSERT_TRUE(MakeCertificate(stranger));
  peers_.Stop();
  ASSERT_TRUE(peers_.Start(ORDO_SOURCE_DIR, root_.path(), kUser, kPassword, ours.File("cert.pem"),
                           ours.File("key.pem")));

  // A certificate the configured authority did not sign: no plain-text fallback.
  Configure(peers_.ftp_port(), kPassword, stranger.File("cert.pem"));
  EXPECT_EQ(Run("/update", "1.0", "1.5"), KALO_ERR_UPDATE_CONNECT);
  ExpectUntouched();

  Configure(peers_.ftp_port(), kPassword, ours.File("cert.pem"));
  EXPECT_EQ(Run("/update", "1.0", "1.5"), KALO_UPDATE_EXE);
  EXPECT_TRUE(ReadFile(target_.File("Ordovan")) == ReadFile(Server("Ordovan")));
  const std::string commands = ReadFile(root_.File("tls_commands.txt"));
  EXPECT_NE(commands.find("AUTH TLS"), std::string::npos) << commands;
  EXPECT_NE(commands.find("PROT P"), std::string::npos) << commands;
  EXPECT_EQ(commands.find("AUTH SSL"), std::string::npos) << commands;
}

// The files go in as a set: when one cannot take its place, those placed before it are put
// back as they were, and nothing of the attempt stays in the folder.
TEST_F(ModuleUpdateTest, ARenameThatFailsPutsTheWholeSetBack) {
  testing_support::FaultFileSystem faults;
  context_.files = &faults;
  use_.reset();
  use_ = std::make_unique<ScopedModuleContextOverride>(context_);
  faults.FailPath(testing_support::FaultFileSystem::Op::kRename, "libordolink.so");
  Manifest("2.0", "/upd/Ordovan", "1.6", "/upd/libcardelm.so", "/upd/libordolink.so");
  EXPECT_EQ(Run("/update", "1.0", "1.5"), KALO_ERR_UPDATE_LOCAL_FILE);
  ExpectUntouched();
  EXPECT_NE(ModuleLog().find("Update Rename Fail"), std::string::npos);
  use_.reset();  // before the file system goes
}

// What an update that died midway left (its owner no longer runs) is swept by the next one;
// another update's files, and files that are not an update's, stay.
TEST_F(ModuleUpdateTest, LeftoversOfADeadUpdateAreSwept) {
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  const std::string dead = std::to_string(gone), alive = std::to_string(getppid());
  for (const std::string& name :
       {".Ordovan." + dead + ".0.part", ".libcardelm.so." + dead + ".1.old",
        ".Ordovan." + alive + ".0.part", std::string(".Ordovan.keep"),
        "notes." + dead + ".0.part"}) {
    WriteFile(target_.File(name), "left");
  }
  EXPECT_EQ(Run("/update", "1.0", "1.5"), KALO_UPDATE_EXE);
  EXPECT_EQ(Names(target_.path()),
            (std::set<std::string>{"Ordovan", "libcardelm.so", "libordolink.so",
                                   ".Ordovan." + alive + ".0.part", ".Ordovan.keep",
                                   "notes." + dead + ".0.part"}));
}

TEST_F(ModuleUpdateTest, MissingArgumentsAreRefusedBeforeAnyRequest) {
  UpdateRequest r;
  r.url = peers_.Url("/update");
  r.app_name = "Shop POS";
  r.app_code = "K-01";
  r.saved_dir = target_.path();
  for (std::string UpdateRequest::*field :
       {&UpdateRequest::url, &UpdateRequest::app_name, &UpdateRequest::app_code}) {
    UpdateRequest missing = r;
    missing.*field = "";
    EXPECT_EQ(RunModuleUpdate(missing, *CurrentSettings()), KALO_ERR_UPDATE_ARGS);
  }
  EXPECT_NE(access(root_.File("last_query.txt").c_str(), F_OK), 0);
  EXPECT_TRUE(display_.events().empty());
}

}  // namespace
}  // namespace cardelm::update
