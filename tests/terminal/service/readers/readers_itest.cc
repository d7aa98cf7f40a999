// The readers' room against the real security module, the simulated readers on
// pseudo-terminals and the simulated VAN host: the start-up checks fill the one reader store
// the sales read, and the RF port swap survives a program killed in the middle of it.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "platform/clock.h"
#include "platform/ini/ini_file.h"
#include "sim/devices/device_sim.h"
#include "sim/van/van_host_sim.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/approval_access.h"
#include "terminal/service/credit_handler.h"
#include "terminal/service/device_access.h"
#include "terminal/service/module_access.h"
#include "terminal/service/pending_approval.h"
#include "terminal/service/readers/auth_info.h"
#include "terminal/service/readers/integrity_log.h"
#include "terminal/service/readers/reader_checks.h"
#include "terminal/service/readers/saved_device_keys.h"
#include "terminal/service/reversed_store.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/fake_operator_ui.h"

namespace ordovan {
namespace {

using testing_support::WriteFile;

std::string Flag(const std::string& config, const char* section, const char* key) {
  return platform::GetProfileString(config, section, key, "", 256);
}

// A credit sale request (S0, 10,000 won, the card read by the reader) as the POS program
// lays it out.
std::string SaleRequest() {
  auto pad = [](std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
  };
  return "S0" + std::string("1234567890") + "00" + "000010000" + "000000909" + "000000000" +
         pad("", 12) + pad("", 6) + pad("", 6) + "  " + pad("", 12) + pad("", 8) + pad("", 6) +
         pad("", 7) + pad("", 13) + pad("", 40) + pad("", 1024) + pad("", 20) + pad("", 10);
}

class ReaderStoreItest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.Start(sim::VanSimOptions{})) << host_.error();
    ASSERT_TRUE(sim_.Start());
    WriteFile(home_.Config(),
              "[CONFIG]\nTYPE=TEST\nLOG=Y\nIC_TIMEOUT=5\nSIGN_TIMEOUT=5\nKALO_IP=127.0.0.1\n"
              "KALO_PORT=" +
                  std::to_string(host_.port()) +
                  "\nREADER_BAUDRATE=115200\nSIGN_BAUDRATE=38400\n[VIRTUAL_POS]\nNO_CVM=50000\n");
    ASSERT_TRUE(sim_.WriteConfig(home_.Config(), 11, 0, 13, true));
  }
  void TearDown() override {
    sim_.Stop();
    host_.Stop();
  }
  // T2, the reader's status and authentication question, sent to reader 1 since `mark`.
  bool ReaderAsked(size_t mark) {
    return sim_.trace().WaitFor(
        [](const sim::TraceEntry& e) {
          return e.device == "reader" && e.dir == '<' && e.bytes.size() > 6 &&
                 e.bytes.substr(4, 2) == "T2";
        },
        0, mark);
  }

  testing_support::TempHome home_;
  sim::VanHostSim host_;
  sim::DeviceSim sim_;
  CardelmModule module_;
  CardelmDevices devices_module_;
  FakeOperatorUi ui_;
  EntryWaits waits_;
  ActivityLog log_{home_.path(), platform::DefaultClock()};
  DeviceAccess access_{module_, devices_module_, &log_,
                       &ui_,    waits_,          home_.File("saved_device_keys")};
  IntegrityLog integrity_log_{home_.path(), platform::DefaultClock()};
  ReaderChecks checks_{
      home_.Config(), access_.readers(), access_.reader_store(), integrity_log_, ui_, log_};
  CardelmApproval approval_;
  PendingApproval pending_;
  ReversedStore reversed_{module_, home_.File("reversed")};
  HandlerSeams seams_{
      module_, access_, approval_, pending_, reversed_, &log_, platform::DefaultClock()};
  CreditHandler handler_{seams_};
};

TEST_F(ReaderStoreItest, TheStartupChecksIdentityServesTheFirstSaleWithoutAskingTheReader) {
  sim_.reader(1).SetIdentity("KSIM-START", "0007", "KSIMM00007", "KSIM2026000007");
  checks_.RunStartupChecks();
  ASSERT_TRUE(access_.reader_store().passed(ReaderKind::kMain));
  EXPECT_EQ(access_.reader_store().identity(ReaderKind::kMain).name, "KSIM-START");
  ASSERT_TRUE(checks_.IntegrityGate());

  const size_t mark = sim_.trace().size();
  ParsedRequest request;
  request.sign_port = "13";
  request.sign_baud = "38400";
  request.reader_port = "11";
  request.reader_baud = "115200";
  request.message = SaleRequest();
  auto sale = std::async(std::launch::async, [&] {
    std::string response;
    int rc = handler_.Handle(request, &response);
    return std::make_pair(rc, response);
  });
  ASSERT_TRUE(sim_.trace().WaitFor(
      [](const sim::TraceEntry& e) {
        return e.device == "reader" && e.dir == '<' && e.bytes.size() > 6 &&
               e.bytes.substr(4, 2) == "S2";
      },
      5000, mark));
  sim_.reader(1).Insert(*sim::FindTestCard("visa"));
  auto [rc, response] = sale.get();
  ASSERT_EQ(rc, 248) << response;
  EXPECT_EQ(response.substr(12, 4), "0000");
  // The sale carried the block formed from what the start-up learned, and never asked.
  EXPECT_EQ(pending_.auth_info(), AuthInfoFromIdentity("KSIM-START", "0007"));
  EXPECT_FALSE(ReaderAsked(mark)) << "the sale asked the reader for its identity again";
}

TEST_F(ReaderStoreItest, AReaderThatFailedAtStartIsHiddenFromTheSales) {
  // Reader 2 is set up but fails its self-test: the sale's read leaves it out, as the
  // I2 request's own failure would.
  ASSERT_TRUE(sim_.WriteConfig(home_.Config(), 11, 12, 13, true));
  platform::WriteProfileString(home_.Config(), "CONFIG", "READER_BAUDRATE2", "115200");
  sim_.reader(2).SetIntegrityOk(false);
  checks_.RunStartupChecks();
  EXPECT_TRUE(access_.reader_store().passed(ReaderKind::kMain));
  EXPECT_FALSE(access_.reader_store().passed(ReaderKind::kSecond));
  std::string seen_port2 = "unset";
  // The keys as the module sees them during the read.
  auto read = std::async(std::launch::async, [&] {
    std::string answer;
    return access_.CardRead(0, 0, "1234567890", 1000, &answer);
  });
  ASSERT_TRUE(sim_.trace().WaitFor(
      [](const sim::TraceEntry& e) {
        return e.device == "reader" && e.dir == '<' && e.bytes.size() > 6 &&
               e.bytes.substr(4, 2) == "S2";
      },
      5000, 0));
  seen_port2 = Flag(home_.Config(), "CONFIG", "READER_PORT2");
  sim_.reader(1).Insert(*sim::FindTestCard("visa"));
  EXPECT_GT(read.get(), 0);
  EXPECT_EQ(seen_port2, "");
  EXPECT_EQ(Flag(home_.Config(), "CONFIG", "READER_PORT2"), "12") << "put back after the read";
}

// The RF check at start-up runs inside the port swap. A program killed while the RF reader
// is being asked leaves SIGN_PORT on the RF reader's port; the record written before the
// swap lets the next start put the sign pad's port back.
TEST(RfPortSwapCrashItest, AProgramKilledInsideTheStartupRfCheckGetsItsSignPortBack) {
  testing_support::TempHome home;
  // The RF reader's port: a pseudo-terminal nobody answers on, so the status question waits.
  int master = -1, slave = -1;
  char slave_path[256] = {0};
  ASSERT_EQ(openpty(&master, &slave, slave_path, nullptr, nullptr), 0);
  WriteFile(home.Config(),
            "[CONFIG]\nTYPE=TEST\nLOG=Y\nIC_TIMEOUT=30\nSIGN_PORT=13\nSIGN_BAUDRATE=38400\n"
            "READER_PORT=0\nREADER_BAUDRATE=0\n[VIRTUAL_POS]\nRF_CREDIT_USE=Y\n"
            "RF_READER_PORT=7\nRF_READER_BAUDRATE=115200\n[SERIAL]\nCOM7=" +
                std::string(slave_path) + "\n");
  const std::string record = home.File("saved_device_keys");

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The program's start-up, as Terminal::Begin runs it.
    CardelmModule module;
    CardelmDevices devices;
    FakeOperatorUi ui;
    ui.QueueAnswer(MessageAnswer::kClose);  // reader 1 is not set up
    EntryWaits waits;
    ActivityLog log(home.path(), platform::DefaultClock());
    DeviceAccess access(module, devices, &log, &ui, waits, record);
    IntegrityLog integrity(home.path(), platform::DefaultClock());
    ReaderChecks checks(home.Config(), access.readers(), access.reader_store(), integrity, ui, log);
    checks.RunStartupChecks();
    _exit(0);
  }
  // Killed once the sign pad's keys hold the RF reader's port, the module still waiting.
  bool swapped = false;
  for (int i = 0; i < 2000 && !swapped; ++i) {
    swapped = Flag(home.Config(), "CONFIG", "SIGN_PORT") == "7";
    if (!swapped) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(master);
  close(slave);
  ASSERT_TRUE(swapped) << "the RF check never swapped the ports";
  ASSERT_TRUE(WIFSIGNALED(status)) << "the check ended before the kill";
  // Left on the RF reader's port (the kill may even fall between the two keys' writes).
  EXPECT_EQ(Flag(home.Config(), "CONFIG", "SIGN_PORT"), "7");

  // The next start.
  CardelmModule module;
  ActivityLog log(home.path(), platform::DefaultClock());
  SavedDeviceKeys saved(module, record, &log);
  EXPECT_EQ(saved.RecoverAtStart(), 2);
  EXPECT_EQ(Flag(home.Config(), "CONFIG", "SIGN_PORT"), "13");
  EXPECT_EQ(Flag(home.Config(), "CONFIG", "SIGN_BAUDRATE"), "38400");
  EXPECT_EQ(saved.RecoverAtStart(), 0) << "put back once, then forgotten";
}

}  // namespace
}  // namespace ordovan
