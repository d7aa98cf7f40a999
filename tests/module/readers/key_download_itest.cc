// The key download inside the module, against the simulated reader and host: what the
// customer display shows step by step, and that however a download ends the reader's busy
// flag, the VAN link's busy flag, the port and the waiting message are all let go.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "module/core/module_context.h"
#include "module/core/van_link.h"
#include "module/display/message_window.h"
#include "module/readers/key_download.h"
#include "module/transport/busy_flags.h"
#include "module/transport/serial_comm.h"
#include "module/transport/stop_process.h"
#include "platform/text.h"
#include "sim/devices/device_sim.h"
#include "sim/van/van_host_sim.h"
#include "tests/support/scripted_display.h"
#include "tests/support/temp_home.h"

namespace cardelm {
namespace {

constexpr char kAuth[] = "##KSIM-IC1001203#KALORNDPOS1122C";

class KeyDownloadModuleItest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.Start());
    ASSERT_TRUE(van_.Start({}));
    testing_support::WriteFile(home_.Config(),
                               "[CONFIG]\nTYPE=TEST\nLOG=Y\nDISP_STATUS=1\nREADER_BAUDRATE=115200\n"
                               "KALO_IP=127.0.0.1\nKALO_PORT=" +
                                   std::to_string(van_.port()) + "\n");
    ASSERT_TRUE(sim_.WriteConfig(home_.Config(), 11, 12, 13, true));
    context_.display = &screen_;
    use_ = std::make_unique<ScopedModuleContextOverride>(context_);
  }
  void TearDown() override {
    use_.reset();
    van_.Stop();
  }
  int Download() {
    KeyDownloadRequest request;
    request.terminal_id = "1234567890";
    request.auth_info = kAuth;
    return RunKeyDownload(ports_, request);
  }
  bool ReaderGot(const std::string& code) const {
    for (const sim::TraceEntry& e : sim_.trace().Entries()) {
      if (e.device == "reader" && e.dir == '<' && e.bytes.size() > 6 &&
          e.bytes.substr(4, 2) == code) {
        return true;
      }
    }
    return false;
  }
  void ExpectAllLetGo() {
    EXPECT_EQ(ReaderBusyFlag().load(), 0);
    EXPECT_EQ(VanBusyFlag().load(), 0);
    EXPECT_FALSE(ports_.IsOpen(PortRole::kReader));
    EXPECT_FALSE(MessageWindow::Instance().shown());
  }

  testing_support::TempHome home_;
  mutable sim::DeviceSim sim_;
  sim::VanHostSim van_;
  testing_support::ScriptedDisplay screen_;
  ModuleContext context_;
  std::unique_ptr<ScopedModuleContextOverride> use_;
  DevicePorts ports_;
};

TEST_F(KeyDownloadModuleItest, TheWaitingMessageFollowsTheFiveSteps) {
  ASSERT_EQ(Download(), 1);
  ExpectAllLetGo();
  std::vector<std::string> shown;
  for (const std::string& e : screen_.events()) {
    if (e.rfind("message", 0) == 0) shown.push_back(e);
  }
  auto text = [](int n) {
    return platform::Utf8ToCp949("상호인증 진행 중 [" + std::to_string(n) + "/5]");
  };
  // The host exchanges of steps 2 and 4 put their own text up once more.
  EXPECT_EQ(shown, (std::vector<std::string>{"message show " + text(1), "message update " + text(2),
                                             "message show " + text(2), "message update " + text(3),
                                             "message update " + text(4), "message show " + text(4),
                                             "message update " + text(5), "message close"}));
}

TEST_F(KeyDownloadModuleItest, EveryEndingLetsEverythingGo) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool stop;  // the reader falls silent at L3; the operator stops the process
    int code;
  };
  const std::vector<Case> cases = {
      {"host declines", [this] { van_.DeclineAll(true); }, false, kErrK2Answer},
      {"host drops the line", [this] { van_.InjectFault(sim::VanFault::kNoAnswer); }, false, 0},
      {"reader silent at L3",
       [this] { sim_.reader().SetHandler("L3", [](const sim::IcRequest&) {}); }, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    van_.ApproveAll();
    van_.ClearFaults();
    c.arrange();
    std::thread stopper;
    if (c.stop) {
      stopper = std::thread([this] {
        // Once the reader has the key block in hand (and keeps quiet about it).
        for (int i = 0; i < 1000 && !ReaderGot("L3"); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        StopProcess(ports_, 1);
      });
    }
    const int rc = Download();
    if (stopper.joinable()) stopper.join();
    if (c.code != 0) {
      EXPECT_EQ(rc, c.code);
    } else {
      EXPECT_LT(rc, 0);
    }
    ExpectAllLetGo();
  }
}

}  // namespace
}  // namespace cardelm
