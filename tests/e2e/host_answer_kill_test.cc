// The kill window after the host's answer: the terminal program as it ships is killed with
// SIGKILL while the VAN host holds its closing EOT, that is after the host has the module's
// ACK and counts the approval as done, before KaloIcPos has returned. The approval must be
// on disk by then, awaiting, so the next start takes it back. The host's ledger tells.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ini/ini_file.h"
#include "platform/net/tcp.h"
#include "sim/van/van_host_sim.h"
#include "terminal/service/link_wire.h"
#include "tests/support/ordovan_child.h"
#include "tests/support/temp_home.h"

namespace {

namespace net = platform::net;

std::string Pad(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// Requests that need no device here (the POS program brings the QR code). The soak kills
// every kind of approval at the same point, with the simulated devices.
struct Kind {
  const char* name;
  std::string request;
};

const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kKinds = {
      {"zero pay", "Z0" + std::string("1234567890") + "000777" + "Q" +
                       Pad("1-20261213-000777-KALO-9876543210", 60) + Pad("MERCHANT", 50) +
                       "000052000" + "000000000" + "000000000" + Pad("", 6) + Pad("", 13) + " " +
                       Pad("", 113)},
  };
  return kKinds;
}

class HostAnswerKillTest : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.Start(sim::VanSimOptions{})) << host_.error();
    port_ = testing_support::FreeTcpPort();
    testing_support::WriteFile(
        home_.Config(),
        "[CONFIG]\nTYPE=TEST\nLOG=Y\nKALO_IP=127.0.0.1\nKALO_PORT=" + std::to_string(host_.port()) +
            "\n[VIRTUAL_POS]\nLOG=Y\nAUTO_RUN=N\nSERVER_PORT=" + std::to_string(port_) + "\n");
  }
  void TearDown() override {
    host_.ReleaseHeldEot();
    child_.Stop();
    host_.Stop();
  }
  bool Await(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }
  std::string Mark() {
    return platform::GetProfileString(home_.File("reversed"), "VIRTUAL_POS", "RRD", "", 8);
  }

  testing_support::TempHome home_;
  sim::VanHostSim host_;
  testing_support::OrdovanChild child_;
  int port_ = 0;
};

TEST_P(HostAnswerKillTest, KilledBetweenTheHostsAnswerAndItsEotTheNextStartCancels) {
  const Kind& kind = Kinds()[GetParam()];
  SCOPED_TRACE(kind.name);
  ASSERT_TRUE(child_.Start(home_.path(), port_));
  host_.InjectFault(sim::VanFault::kHoldEot);

  // The POS program's request; its answer never comes.
  net::Fd pos;
  ASSERT_EQ(net::ConnectTcp("127.0.0.1", port_, 2000, net::ConnectUntil::kConnected, &pos),
            net::ConnectError::kNone);
  std::string enq(5, '\0');
  size_t got = 0;
  net::RecvExact(pos.get(), enq.data(), enq.size(), 2000, 200, 10, &got);
  ASSERT_EQ(enq, ordovan::link::ControlRun(ordovan::link::kEnq));
  const std::string frame = "\x02\x1c\x1c\x1c\x1c" + kind.request + "\x03";
  const std::string wire = ordovan::link::LengthField(frame.size()) + frame;
  net::SendAll(pos.get(), wire.data(), wire.size());

  // The host has the ACK (its ledger holds the approval) and holds its EOT: kill it there.
  ASSERT_TRUE(Await([&] { return host_.held_eots() == 1; })) << "the host never held its EOT";
  ASSERT_EQ(host_.Ledger().size(), 1u);
  ASSERT_EQ(host_.OpenApprovals().size(), 1u);
  const std::string number = host_.Ledger()[0].approval_number;
  EXPECT_TRUE(child_.Kill(SIGKILL));
  pos.reset();
  host_.ReleaseHeldEot();
  // On disk before the host counted it as done, awaiting the cancel.
  EXPECT_EQ(Mark(), "0");

  ASSERT_TRUE(child_.Start(home_.path(), port_));
  // The start takes it back before it serves.
  ASSERT_TRUE(Await([&] { return host_.Ledger().size() >= 2; }));
  std::vector<sim::LedgerEntry> ledger = host_.Ledger();
  ASSERT_EQ(ledger.size(), 2u);
  EXPECT_TRUE(ledger[0].cancelled);
  EXPECT_TRUE(ledger[1].cancel);
  EXPECT_EQ(ledger[1].cancels, number);
  EXPECT_TRUE(host_.OpenApprovals().empty());
  EXPECT_NE(testing_support::RecentActivityLog(home_.path())
                .find("[1   ] [Unconfirmed Approval Cancel End]"),
            std::string::npos);

  // Nothing more to cancel at the start after.
  child_.Stop();
  ASSERT_TRUE(child_.Start(home_.path(), port_));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(host_.Ledger().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostAnswerKillTest, ::testing::Values(0),
                         [](const auto& info) { return info.param == 0 ? "ZeroPay" : "Other"; });

}  // namespace
