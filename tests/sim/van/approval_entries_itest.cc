// The two entries with settings of their own, against the simulated host: KaloCPos reads only
// its four keys (and the secondary host), FNAISCRDVAN takes its key from its mode argument.
#include <dirent.h>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "module/approval/approval.h"
#include "module/core/module_context.h"
#include "module/core/opening_record.h"
#include "module/core/rsa_wrap.h"
#include "module/core/settings.h"
#include "module/core/van_link.h"
#include "sim/van/van_host_sim.h"
#include "tests/sim/van/van_messages.h"
#include "tests/support/temp_home.h"

namespace {

// The simulator's public key as a live installation keeps it: a PEM file of its own.
bool WritePublicKeyFile(const std::string& path) {
  cardelm::PkeyPtr key = cardelm::VanPublicKeyFor("TEST", "");
  BIO* bio = BIO_new_file(path.c_str(), "w");
  bool ok = key && bio != nullptr && PEM_write_bio_PUBKEY(bio, key.get()) == 1;
  BIO_free(bio);
  return ok;
}

class ApprovalEntriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cardelm::VanLinkTimings t;
    t.response_ms = 1500;
    t.closing_ms = 500;
    t.connect_grace_ms = 10;
    t.stall_attempts = 30;
    cardelm::ModuleContext context;
    context.van_link = t;
    context_.emplace(context);
    ASSERT_TRUE(host_.Start(sim::VanSimOptions{})) << host_.error();
  }
  void TearDown() override {
    host_.Stop();
    context_.reset();
  }
  void Config(const std::string& text) { testing_support::WriteFile(home_.Config(), text); }
  std::string Port() const { return std::to_string(host_.port()); }

  testing_support::TempHome home_;
  sim::VanHostSim host_;
  std::optional<cardelm::ScopedModuleContextOverride> context_;
};

TEST_F(ApprovalEntriesTest, CPosWorksOnItsOwnFourKeys) {
  std::string response;
  // No TYPE at all: the module's loader would refuse the file, this entry does not.
  Config("[CONFIG]\nLOG=Y\nKALO_IP=127.0.0.1\nKALO_PORT=" + Port() +
         "\nCUSTOM_LOG_PATH=" + home_.path() + "/cpos\n");
  ASSERT_GT(cardelm::CPos(van_test::CreditRequest(), &response), 0);
  EXPECT_EQ(host_.exchanges(), 1);

  // Without a host there is nothing to fall back on: -10 whatever else the file says.
  for (const char* file : {"[CONFIG]\nLOG=Y\nKALO_IP=\nKALO_PORT=\n",
                           "[CONFIG]\nTYPE=BAD\nKALO_IP=1\nKALO_PORT=19011\n",
                           "[CONFIG]\nTYPE=TEST\nKALO_IP=127.0.0.1\nKALO_PORT=0\n"}) {
    Config(file);
    EXPECT_EQ(cardelm::CPos(van_test::CreditRequest(), &response), cardelm::kErrCPosHost) << file;
  }
  EXPECT_EQ(host_.exchanges(), 1);
}

TEST_F(ApprovalEntriesTest, CPosFallsBackToTheSecondaryHost) {
  std::string response;
  Config("[CONFIG]\nLOG=N\nKALO_IP=127.0.0.1\nKALO_PORT=1\nKALO_IP2=127.0.0.1\nKALO_PORT2=" +
         Port() + "\n");
  ASSERT_GT(cardelm::CPos(van_test::CreditRequest(), &response), 0);
  EXPECT_EQ(host_.exchanges(), 1);
}

// A refused code is refused as such (-92) even where the opening check would hold an
// approval back, and nothing is sent.
TEST_F(ApprovalEntriesTest, RefusedCodesGoBeforeTheOpeningCheck) {
  Config("[CONFIG]\nTYPE=TEST\nLOG=N\n");
  std::string response;
  for (const char* code : {"WL", "wl", "LI", "li"}) {
    EXPECT_EQ(cardelm::RunApproval(van_test::CreditRequest(code), {}, &response),
              cardelm::kErrRefusedCode)
        << code;
  }
  EXPECT_EQ(cardelm::RunApproval(van_test::CreditRequest("NA"), {}, &response),
            cardelm::kErrNotOpened);
  EXPECT_EQ(host_.exchanges(), 0);
}

TEST_F(ApprovalEntriesTest, FnaisCrdVanTakesTheKeyOfItsMode) {
  const std::string hosts = "VAN_IP_TEST=127.0.0.1\nVAN_PORT_TEST=" + Port() +
                            "\nVAN_IP=127.0.0.1\nVAN_PORT=" + Port() + "\n";
  std::string response, code;
  // A live file, asked for the test host: the built-in test key serves.
  Config("[CONFIG]\nTYPE=REAL\n" + hosts);
  EXPECT_GT(cardelm::FnaisCrdVan("t", "0010FNAIS-TEST", 5, &response, &code), 0);
  EXPECT_EQ(code, "0000");
  // A test file, asked for the live host: there is no built-in live key, nothing is sent.
  Config("[CONFIG]\nTYPE=TEST\n" + hosts);
  EXPECT_EQ(cardelm::FnaisCrdVan("R", "0010FNAIS-TEST", 5, &response, &code), -1);
  EXPECT_EQ(code, "0008");
  EXPECT_EQ(host_.exchanges(), 1);
  // The live host with its key file.
  const std::string pem = home_.File("van_live.pem");
  ASSERT_TRUE(WritePublicKeyFile(pem));
  Config("[CONFIG]\nTYPE=TEST\nVAN_PUBLIC_KEY=" + pem + "\n" + hosts);
  EXPECT_GT(cardelm::FnaisCrdVan("r", "0010FNAIS-TEST", 5, &response, &code), 0);
  EXPECT_EQ(code, "0000");
  EXPECT_EQ(host_.exchanges(), 2);
}

TEST_F(ApprovalEntriesTest, FnaisCrdVanStarsExactlyItsCardFields) {
  Config("[CONFIG]\nTYPE=TEST\nVAN_IP_TEST=127.0.0.1\nVAN_PORT_TEST=" + Port() + "\n");
  // Every field the log copy must star out is full of nines, everything else zeros.
  std::string request = "0796" + std::string(796, '0');
  const std::pair<size_t, size_t> fields[] = {{97, 127},  {235, 366}, {367, 396}, {397, 426},
                                              {483, 513}, {596, 691}, {710, 729}};
  size_t starred = 0;
  for (auto [first, last] : fields) {
    request.replace(first, last - first + 1, last - first + 1, '9');
    starred += last - first + 1;
  }
  std::string response, code;
  ASSERT_GT(cardelm::FnaisCrdVan("T", request, 5, &response, &code), 0);
  std::string log;
  const std::string dir = home_.path() + "/KaloLog";
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') log += testing_support::ReadFile(dir + "/" + e->d_name);
    }
    closedir(d);
  }
  // The request's copy: exactly those fields starred, nothing else touched.
  const size_t at = log.find("0796" + std::string(93, '0'));
  ASSERT_NE(at, std::string::npos);
  const std::string copy = log.substr(at, request.size());
  EXPECT_EQ(copy.find('9', 4), std::string::npos);
  EXPECT_EQ(static_cast<size_t>(std::count(copy.begin(), copy.end(), '*')), starred);
}

}  // namespace
