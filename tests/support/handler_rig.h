#ifndef TESTS_SUPPORT_HANDLER_RIG_H_
#define TESTS_SUPPORT_HANDLER_RIG_H_

// What the transaction handlers' integration tests stand on: a program home, the VAN host
// simulator on loopback TCP, the simulated readers and sign pad on pseudo-terminals, the real
// security module behind the terminal program's seams, and the seams bundle a handler is
// built from. Header only: it needs the terminal program's service code, which the shared
// test helpers do not link.
//
//   FakeOperatorUi ui_;
//   testing_support::HandlerRig rig_{ui_};
//   CashIcHandler handler_{rig_.seams};
//   void SetUp() override { ASSERT_TRUE(rig_.Start()); }

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>

#include "platform/clock.h"
#include "sim/devices/device_sim.h"
#include "sim/van/van_host_sim.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/approval_access.h"
#include "terminal/service/device_access.h"
#include "terminal/service/host_approval.h"
#include "terminal/service/module_access.h"
#include "terminal/service/pending_approval.h"
#include "terminal/service/request_frame.h"
#include "terminal/service/reversed_store.h"
#include "tests/support/temp_home.h"

namespace testing_support {

class HandlerRig {
 public:
  explicit HandlerRig(ordovan::OperatorUi& ui, sim::DeviceSimOptions devices = {})
      : sim(std::move(devices)),
        access(module, devices_module, &log, &ui, waits, home.File("saved_device_keys")) {}
  ~HandlerRig() { Stop(); }
  HandlerRig(const HandlerRig&) = delete;
  HandlerRig& operator=(const HandlerRig&) = delete;

  // Starts both simulators and writes the configuration that points the module at them:
  // reader 2 on `reader2_com` (0: none configured), `virtual_pos` as the [VIRTUAL_POS] lines,
  // `config` as more [CONFIG] lines. The readers count as having passed their integrity
  // check. False when anything failed.
  bool Start(int reader2_com = 12, const std::string& virtual_pos = "",
             const std::string& config = "") {
    if (!host.Start(sim::VanSimOptions{})) {
      ADD_FAILURE() << host.error();
      return false;
    }
    if (!sim.Start()) {
      ADD_FAILURE() << "device simulator not started";
      return false;
    }
    std::string ini = "[CONFIG]\nTYPE=TEST\nLOG=Y\nIC_TIMEOUT=5\nSIGN_TIMEOUT=5\n" + config +
                      "KALO_IP=127.0.0.1\nKALO_PORT=" + std::to_string(host.port()) +
                      "\nREADER_BAUDRATE=115200\nREADER_BAUDRATE2=115200\nSIGN_BAUDRATE=38400\n";
    if (!virtual_pos.empty()) ini += "[VIRTUAL_POS]\n" + virtual_pos;
    WriteFile(home.Config(), ini);
    if (!sim.WriteConfig(home.Config(), 11, reader2_com, 13, true)) {
      ADD_FAILURE() << "simulator ports not written";
      return false;
    }
    access.reader_store().SetPassed(ordovan::ReaderKind::kMain, true);
    if (reader2_com != 0) access.reader_store().SetPassed(ordovan::ReaderKind::kSecond, true);
    return true;
  }
  void Stop() {
    sim.Stop();
    host.Stop();
  }

  // A request as the link server parses it: sign pad on 13 ("K…" for a kiosk), reader on 11.
  static ordovan::ParsedRequest Request(std::string message, const std::string& sign_port = "13",
                                        const std::string& reader_port = "11") {
    ordovan::ParsedRequest p;
    p.sign_port = sign_port;
    p.sign_baud = "38400";
    p.reader_port = reader_port;
    p.reader_baud = "115200";
    p.message = std::move(message);
    p.kiosk = !sign_port.empty() && sign_port[0] == 'K';
    return p;
  }

  struct Outcome {
    int rc = 0;
    std::string response;
  };
  // Runs `handle` on a thread of its own; once `device` was sent the command `command` (the
  // reader waiting for a card), `act` plays the customer's part.
  Outcome Run(const std::function<int(std::string*)>& handle, std::function<void()> act = nullptr,
              const std::string& command = "S2", const std::string& device = "reader") {
    const size_t mark = sim.trace().size();
    auto run = std::async(std::launch::async, [&] {
      Outcome o;
      o.rc = handle(&o.response);
      return o;
    });
    if (act) {
      const bool waiting = sim.trace().WaitFor(
          [&](const sim::TraceEntry& e) {
            return e.device == device && e.dir == '<' && e.bytes.size() > 6 &&
                   e.bytes.substr(4, 2) == command;
          },
          10000, mark);
      EXPECT_TRUE(waiting) << "no " << command << " to " << device;
      if (waiting) act();
    }
    return run.get();
  }

  // Today's activity log.
  std::string ActivityText() const {
    return ReadFile(log.FilePathFor(platform::DefaultClock().Now()));
  }

  TempHome home;
  sim::VanHostSim host;
  sim::DeviceSim sim;
  ordovan::CardelmModule module;
  ordovan::CardelmDevices devices_module;
  ordovan::EntryWaits waits;
  ordovan::ActivityLog log{home.path(), platform::DefaultClock()};
  ordovan::DeviceAccess access;
  ordovan::CardelmApproval approval;
  ordovan::PendingApproval pending;
  ordovan::ReversedStore reversed{module, home.File("reversed")};
  ordovan::HandlerSeams seams{
      module, access, approval, pending, reversed, &log, platform::DefaultClock()};
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_HANDLER_RIG_H_
