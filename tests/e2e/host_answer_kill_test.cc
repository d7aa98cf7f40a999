// The kill window after the host's answer, for every kind of approval the terminal takes back
// on its own: the terminal program as it ships is killed with SIGKILL while the VAN host
// holds its closing EOT, that is after the host has the module's
// ACK and counts the approval as done, before KaloIcPos has returned. The approval must be
// on disk by then, awaiting, so the next start takes it back. The host's ledger tells.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ini/ini_file.h"
#include "platform/net/tcp.h"
#include "sim/devices/device_sim.h"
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

std::string Digits(long n, int width) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*ld", width, n);
  return text;
}

// Every kind the terminal keeps awaiting when the POS never confirms it. What the customer
// presents goes in front of the simulated devices first; the cash IC card's pre-inquiry is an
// exchange of its own before the approval.
struct Kind {
  const char* name;
  std::string request;
  void (*present)(sim::DeviceSim& devices);
  size_t lead_exchanges;
};

void PresentNothing(sim::DeviceSim&) {}

void InsertChipCard(sim::DeviceSim& devices) {
  // Under NO_CVM: no signature is asked.
  devices.reader(1).Insert(*sim::FindTestCard("visa"));
}

void InsertCashCard(sim::DeviceSim& devices) {
  devices.pad().SetPin("1234");
  devices.reader(1).Insert(*sim::FindTestCard("cash-one"));
}

const std::vector<Kind>& Kinds() {
  const long amount = 1004;
  static const std::vector<Kind> kKinds = {
      {"zero pay",
       "Z0" + std::string("1234567890") + "000777" + "Q" +
           Pad("1-20261213-000777-KALO-9876543210", 60) + Pad("MERCHANT", 50) + "000052000" +
           "000000000" + "000000000" + Pad("", 6) + Pad("", 13) + " " + Pad("", 113),
       PresentNothing, 0},
      {"credit",
       std::string("S0") + "1234567890" + "00" + Digits(amount, 9) + "000000909" + "000000000" +
           Pad("", 12) + Pad("", 6) + Pad("", 6) + "  " + Pad("", 12) + Pad("", 8) + Pad("", 6) +
           Pad("", 7) + Pad("", 13) + Pad("", 40) + Pad("", 1024) + Pad("", 30),
       InsertChipCard, 0},
      // Income deduction with the identity the POS program gives: nothing asked of the customer.
      {"cash receipt",
       "C0" + std::string("1234567890") + "00" + Digits(amount, 9) + "000000000" + "000000000" +
           Pad("", 12) + Pad("", 6) + " " + Pad("", 67) + "I" + Pad("", 12) + Pad("", 8) +
           Pad("", 6) + Pad("", 8) + Pad("", 30) + Pad("01055556666", 18),
       PresentNothing, 0},
      // A pay service's point earn with the number the POS program read itself.
      {"point",
       "Y0" + std::string("1234567890") + "00" + "KKO" + Digits(amount, 9) + Pad("", 6) +
           Pad("", 12) + Pad("", 6) + Pad("", 342) + Pad("", 200) + "I" + " " + Pad("", 20) +
           Pad("6210000000000007", 64),
       PresentNothing, 0},
      {"cash IC",
       "H0" + std::string("1234567890") + Digits(amount, 9) + "000000000" + "000000000" +
           Pad("", 13) + Pad("", 8) + " ",
       InsertCashCard, 1},
  };
  return kKinds;
}

class HostAnswerKillTest : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.Start(sim::VanSimOptions{})) << host_.error();
    ASSERT_TRUE(devices_.Start());
    port_ = testing_support::FreeTcpPort();
    testing_support::WriteFile(
        home_.Config(),
        "[CONFIG]\nTYPE=TEST\nLOG=Y\nIC_TIMEOUT=5\nSIGN_TIMEOUT=5\nKALO_IP=127.0.0.1\nKALO_PORT=" +
            std::to_string(host_.port()) +
            "\nREADER_BAUDRATE=115200\nSIGN_BAUDRATE=38400\n[VIRTUAL_POS]\nLOG=Y\nAUTO_RUN=N\n"
            "NO_CVM=50000\nSERVER_PORT=" +
            std::to_string(port_) + "\n");
    ASSERT_TRUE(devices_.WriteConfig(home_.Config(), 11, 0, 13, true));
  }
  void TearDown() override {
    host_.ReleaseHeldEot();
    child_.Stop();
    devices_.Stop();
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
  // The simulated devices answer at once: the serial layer's settle pauses cut short.
  testing_support::ScopedEnv settle_{"CARDELM_DEVICE_SETTLE_MS", "10"};
  sim::VanHostSim host_;
  sim::DeviceSim devices_;
  testing_support::OrdovanChild child_;
  int port_ = 0;
};

TEST_P(HostAnswerKillTest, KilledBetweenTheHostsAnswerAndItsEotTheNextStartCancels) {
  const Kind& kind = Kinds()[GetParam()];
  SCOPED_TRACE(kind.name);
  ASSERT_TRUE(child_.Start(home_.path(), port_));
  kind.present(devices_);
  std::vector<sim::VanFault> faults(kind.lead_exchanges, sim::VanFault::kNone);
  faults.push_back(sim::VanFault::kHoldEot);
  host_.InjectFaultSequence(faults);
  const size_t lead = kind.lead_exchanges;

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
  ASSERT_EQ(host_.Ledger().size(), lead + 1);
  ASSERT_EQ(host_.OpenApprovals().size(), 1u);
  const std::string number = host_.Ledger()[lead].approval_number;
  EXPECT_TRUE(child_.Kill(SIGKILL));
  pos.reset();
  host_.ReleaseHeldEot();
  // On disk before the host counted it as done, awaiting the cancel.
  EXPECT_EQ(Mark(), "0");

  ASSERT_TRUE(child_.Start(home_.path(), port_));
  // The start takes it back before it serves.
  ASSERT_TRUE(Await([&] { return host_.Ledger().size() >= lead + 2; }));
  std::vector<sim::LedgerEntry> ledger = host_.Ledger();
  ASSERT_EQ(ledger.size(), lead + 2);
  EXPECT_TRUE(ledger[lead].cancelled);
  EXPECT_TRUE(ledger[lead + 1].cancel);
  EXPECT_EQ(ledger[lead + 1].cancels, number);
  EXPECT_TRUE(host_.OpenApprovals().empty());
  EXPECT_NE(testing_support::RecentActivityLog(home_.path())
                .find("[1   ] [Unconfirmed Approval Cancel End]"),
            std::string::npos);

  // Nothing more to cancel at the start after.
  child_.Stop();
  ASSERT_TRUE(child_.Start(home_.path(), port_));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(host_.Ledger().size(), lead + 2);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostAnswerKillTest, ::testing::Range<size_t>(0, Kinds().size()),
                         [](const auto& info) {
                           std::string name;
                           for (char c : std::string(Kinds()[info.param].name)) {
                             if (c != ' ') name += c;
                           }
                           return name;
                         });

}  // namespace
