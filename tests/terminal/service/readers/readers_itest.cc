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
#include "sim/devices/test_cards.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/credit_handler.h"
#include "terminal/service/device_access.h"
#include "terminal/service/module_access.h"
#include "terminal/service/readers/auth_info.h"
#include "terminal/service/readers/integrity_log.h"
#include "terminal/service/readers/reader_checks.h"
#include "terminal/service/readers/saved_device_keys.h"
#include "tests/support/handler_rig.h"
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
    ASSERT_TRUE(rig_.Start(0, "NO_CVM=50000\n"));
    // Whether a reader passed is what the start-up checks decide here.
    rig_.access.reader_store().SetPassed(ReaderKind::kMain, false);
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

  FakeOperatorUi ui_;
  testing_support::HandlerRig rig_{ui_};
  sim::DeviceSim& sim_ = rig_.sim;
  DeviceAccess& access_ = rig_.access;
  IntegrityLog integrity_log_{rig_.home.path(), platform::DefaultClock()};
  ReaderChecks checks_{
      rig_.home.Config(), access_.readers(), access_.reader_store(), integrity_log_, ui_, rig_.log};
  CreditHandler handler_{rig_.seams};
};

TEST_F(ReaderStoreItest, TheStartupChecksIdentityServesTheFirstSaleWithoutAskingTheReader) {
  sim_.reader(1).SetIdentity("KSIM-START", "0007", "KSIMM00007", "KSIM2026000007");
  checks_.RunStartupChecks();
  ASSERT_TRUE(access_.reader_store().passed(ReaderKind::kMain));
  EXPECT_EQ(access_.reader_store().identity(ReaderKind::kMain).name, "KSIM-START");
  ASSERT_TRUE(checks_.IntegrityGate());

  const size_t mark = sim_.trace().size();
  const auto [rc, response] =
      rig_.Run([&](std::string* out) { return handler_.Handle(rig_.Request(SaleRequest()), out); },
               [&] { sim_.reader(1).Insert(*sim::FindTestCard("visa")); });
  ASSERT_EQ(rc, 248) << response;
  EXPECT_EQ(response.substr(12, 4), "0000");
  // The sale carried the block formed from what the start-up learned, and never asked.
  EXPECT_EQ(rig_.pending.auth_info(), AuthInfoFromIdentity("KSIM-START", "0007"));
  EXPECT_FALSE(ReaderAsked(mark)) << "the sale asked the reader for its identity again";
}

TEST_F(ReaderStoreItest, AReaderThatFailedAtStartIsHiddenFromTheSales) {
  // Reader 2 is set up but fails its self-test: the sale's read leaves it out, as the
  // I2 request's own failure would.
  ASSERT_TRUE(sim_.WriteConfig(rig_.home.Config(), 11, 12, 13, true));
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
  seen_port2 = Flag(rig_.home.Config(), "CONFIG", "READER_PORT2");
  sim_.reader(1).Insert(*sim::FindTestCard("visa"));
  EXPECT_GT(read.get(), 0);
  EXPECT_EQ(seen_port2, "");
  EXPECT_EQ(Flag(rig_.home.Config(), "CONFIG", "READER_PORT2"), "12") << "put back after the read";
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
