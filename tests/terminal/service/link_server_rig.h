#ifndef TESTS_TERMINAL_SERVICE_LINK_SERVER_RIG_H_
#define TESTS_TERMINAL_SERVICE_LINK_SERVER_RIG_H_

// The server end of the local link on a loopback port, in front of a dispatcher over the
// fake module, its status lines kept by the fake operator window: what the link server's
// tests talk to with RawClient.
//
//   LinkServerRig<> rig_{Timings()};
//   LinkServerTest() { rig_.Start([](const std::string&) { return -1; }); }

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/dispatcher.h"
#include "terminal/service/link_server.h"
#include "terminal/service/pending_approval.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/fake_operator_ui.h"
#include "tests/terminal/service/fake_module.h"

namespace ordovan {

template <class Home = testing_support::TempHome>
class LinkServerRig {
 public:
  explicit LinkServerRig(const LinkTimings& timings)
      : ui(nullptr, 0),
        log(home.path(), platform::DefaultClock()),
        dispatcher(module, &log),
        server(dispatcher, ui, log, pending, timings) {}
  ~LinkServerRig() {
    server.RequestStop();
    server.Join();
  }
  LinkServerRig(const LinkServerRig&) = delete;
  LinkServerRig& operator=(const LinkServerRig&) = delete;

  // Opens the port and starts serving; `reversal` stands in for the cancel of an answer
  // the POS side did not confirm.
  void Start(std::function<int(const std::string&)> reversal) {
    server.SetReversal(std::move(reversal));
    EXPECT_TRUE(server.Open("127.0.0.1", 0));
    EXPECT_TRUE(server.Start());
    port = server.port();
  }

  // Waits until the server has finished its connection and shows the waiting status.
  void AwaitIdle() {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::milliseconds(5000);
    while (Clock::now() < until) {
      if (!server.in_transaction() && ui.status(1) == KO("서버 대기중")) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ADD_FAILURE() << "server did not become idle";
  }
  // Today's activity log.
  std::string ActivityLogText() const {
    return testing_support::ReadFile(log.FilePathFor(platform::DefaultClock().Now()));
  }

  Home home;
  FakeOperatorUi ui;
  ActivityLog log;
  FakeModule module;
  Dispatcher dispatcher;
  PendingApproval pending;
  LinkServer server;
  int port = 0;
};

}  // namespace ordovan

#endif  // TESTS_TERMINAL_SERVICE_LINK_SERVER_RIG_H_
