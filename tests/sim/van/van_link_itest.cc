// The VAN link against the simulated host over loopback: the exchange, every fault the host
// can play, and the fallback to the secondary host.
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "module/core/message_security.h"
#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/core/rsa_wrap.h"
#include "module/core/van_link.h"
#include "platform/net/tcp.h"
#include "sim/van/van_host_sim.h"
#include "tests/sim/van/van_messages.h"
#include "tests/support/temp_home.h"

namespace {

using cardelm::SecureBytes;

// Counts this process's descriptors whose /proc link target begins with "socket:", or gives -1
// when /proc/self/fd cannot be opened; the tests compare it before and after an exchange to show
// that no socket stays open.
int OpenSockets() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  while (dirent* e = readdir(d)) {
    char target[256];
    std::string p = std::string("/proc/self/fd/") + e->d_name;
    // readlink does not terminate its result, so the length it returns bounds the string built
    // from target.
    ssize_t r = readlink(p.c_str(), target, sizeof target - 1);
    if (r > 0 && std::string(target, static_cast<size_t>(r)).rfind("socket:", 0) == 0) ++n;
  }
  closedir(d);
  return n;
}

// Sockets of both ends live in this process; the host lets go of its end a moment after us.
int SocketsSettledAt(int expected) {
  // Polls at most 100 times at 20 ms, about 2 s, and returns the last count, so a mismatch shows
  // how many sockets remain.
  for (int i = 0; i < 100 && OpenSockets() != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return OpenSockets();
}

// A port nobody listens on.
int DeadPort() {
  // The listener picks a free port and closes when fd goes out of scope, which leaves that port
  // with no listener, so a connect to it is refused.
  platform::net::Fd fd;
  EXPECT_TRUE(platform::net::ListenTcp("127.0.0.1", 0, &fd));
  return platform::net::LocalPort(fd.get());
}

class VanLinkTest : public ::testing::Test {
 protected:
  // Short timings keep the fault cases quick; response_ms of 700 is below the 1500 that the fault
  // test passes with kDelay, which is expected to end like kNoAnswer.
  void SetUp() override {
    cardelm::VanLinkTimings t;
    t.connect_ms = 1000;
    t.connect_grace_ms = 10;
    t.response_ms = 700;
    t.closing_ms = 500;
    t.stall_attempts = 30;
    cardelm::ModuleContext context;
    context.van_link = t;
    context_.emplace(context);
    cardelm::Log().Configure(true, home_.path(), "");
    ASSERT_TRUE(host_.Start(sim::VanSimOptions{})) << host_.error();
    key_ = cardelm::VanPublicKeyFor("TEST", "");
    ASSERT_TRUE(key_);
  }
  void TearDown() override {
    host_.Stop();
    context_.reset();
    cardelm::Log().Configure(false, home_.path(), "");
  }

  // Takes the code from offsets 5-6 and the secured mark "SP" from 31-32, wraps the request with
  // key_, and sends the key block and the message as the two pieces. Port 0 means the simulator's
  // port, and a positive direct_timeout_s picks DirectExchange over VerifiedExchange. Returns the
  // exchange's result: positive on success, a kErr code otherwise.
  int Exchange(const std::string& request, SecureBytes* plain, bool verify = true, int port = 0,
               int direct_timeout_s = 0, cardelm::VanHost secondary = {}) {
    cardelm::WireRequest wire;
    cardelm::PrepareOptions po;
    po.code = request.substr(5, 2);
    po.secured = request.substr(31, 2) == "SP";
    EXPECT_EQ(cardelm::PrepareRequest(request, po, key_.get(), &wire), 1);
    cardelm::ExchangeArgs a;
    a.primary = {"127.0.0.1", port != 0 ? port : host_.port()};
    a.secondary = secondary;
    a.piece1 = wire.key_block;
    a.piece2 = wire.message;
    a.key = cardelm::View(wire.exchange_key);
    a.verify = verify;
    return direct_timeout_s > 0 ? cardelm::DirectExchange(a, direct_timeout_s, plain)
                                : cardelm::VerifiedExchange(a, plain);
  }

  // Joins every file under KaloLog in the temporary home whose name does not start with a dot, in
  // directory order; gives an empty string when the directory is missing.
  std::string LogText() {
    std::string all;
    std::string dir = home_.path() + "/KaloLog";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return all;
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') all += testing_support::ReadFile(dir + "/" + e->d_name);
    }
    closedir(d);
    return all;
  }

  testing_support::TempHome home_;
  sim::VanHostSim host_;
  cardelm::PkeyPtr key_;
  std::optional<cardelm::ScopedModuleContextOverride> context_;
};

TEST_F(VanLinkTest, VerifiedExchangeReturnsTheHostsAnswerAndEndsWithEot) {
  SecureBytes plain;
  int before = OpenSockets();
  int n = Exchange(van_test::CreditRequest(), &plain);
  ASSERT_GT(n, 0);
  std::string answer(plain.begin(), plain.end());
  EXPECT_EQ(cardelm::ResponseShapeFault(answer), 0);
  // A credit request is answered as NB, with the request's ten-character id at 7, the result byte
  // at 35 and, at 78, the approval number the host's ledger recorded.
  EXPECT_EQ(answer.substr(5, 2), "NB");
  EXPECT_EQ(answer.substr(7, 10), "1234567890");
  EXPECT_EQ(answer[35], 'O');
  auto ledger = host_.Ledger();
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0].delivery, "ACK");
  EXPECT_EQ(answer.substr(78, 8), ledger[0].approval_number);
  EXPECT_EQ(ledger[0].amount, 50000);
  // The busy flag goes back to 0 after the exchange; the overlap test shows that a set flag makes
  // the next exchange pause.
  EXPECT_EQ(cardelm::VanBusyFlag().load(), 0);
  EXPECT_EQ(SocketsSettledAt(before), before);
  std::string log = LogText();
  EXPECT_NE(log.find("Try Connect_Socket [IP : 127.0.0.1 | PORT : "), std::string::npos);
  // The card number must reach neither the module log nor any of the host's log lines.
  EXPECT_EQ(log.find("9410123412341234"), std::string::npos) << "card number in the module log";
  for (const auto& line : host_.LogLines()) {
    EXPECT_EQ(line.find("9410123412341234"), std::string::npos) << line;
  }
}

// The request leaves as two pieces back to back. Under Nagle's rule the second would wait for
// the host to acknowledge the first: a round trip on a real line, up to the host's delayed-ACK
// timer on a quiet one.
TEST_F(VanLinkTest, ConnectionSendsWithoutWaitingForAcknowledgements) {
  cardelm::SocketCommCls sock;
  ASSERT_GT(sock.Connect("127.0.0.1", host_.port(), 10), 0);
  int on = 0;
  socklen_t len = sizeof on;
  ASSERT_EQ(getsockopt(sock.handle(), IPPROTO_TCP, TCP_NODELAY, &on, &len), 0);
  EXPECT_NE(on, 0);
}

// expected is the exchange's return code; keeps_answer says whether plain still holds the
// decrypted answer after the failure.
struct FaultCase {
  sim::VanFault fault;
  int expected;
  const char* delivery;  // what the host's ledger says about our acknowledgement
  bool keeps_answer;
};

class VanLinkFaultTest : public VanLinkTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(VanLinkFaultTest, HostFaultGivesItsCodeAndLeavesNothingOpen) {
  const FaultCase& c = GetParam();
  host_.InjectFault(c.fault, 1, 1500);
  int before = OpenSockets();
  SecureBytes plain;
  int r = Exchange(van_test::CreditRequest(), &plain);
  EXPECT_EQ(r, c.expected) << sim::VanFaultName(c.fault);
  EXPECT_EQ(cardelm::VanBusyFlag().load(), 0);
  EXPECT_EQ(!plain.empty(), c.keeps_answer);
  EXPECT_EQ(SocketsSettledAt(before), before);
  // A failed exchange must leave "Com_Kalovan Error" in the module log.
  if (r < 0) {
    EXPECT_NE(LogText().find("Com_Kalovan Error"), std::string::npos);
  }
  // The host may record the exchange after the client has returned, so this waits up to about 2 s
  // for the entry.
  for (int i = 0; i < 100 && host_.Ledger().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  auto ledger = host_.Ledger();
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0].delivery, std::string(c.delivery));
  // The next exchange is served normally again.
  EXPECT_GT(Exchange(van_test::CreditRequest(), &plain), 0);
}

// Faults that come before a readable answer leave delivery "none". An answer that fails decryption
// or the shape test is refused with NAK. The closing faults come after the ACK, so the answer is
// kept.
INSTANTIATE_TEST_SUITE_P(
    Faults, VanLinkFaultTest,
    ::testing::Values(
        FaultCase{sim::VanFault::kNoAnswer, cardelm::kErrLengthHeader, "none", false},
        FaultCase{sim::VanFault::kDelay, cardelm::kErrLengthHeader, "none", false},
        FaultCase{sim::VanFault::kGarbage, cardelm::kErrResponseBody, "none", false},
        FaultCase{sim::VanFault::kZeroLength, cardelm::kErrResponseBody, "none", false},
        FaultCase{sim::VanFault::kOversize, cardelm::kErrResponseBody, "none", false},
        FaultCase{sim::VanFault::kShortBody, cardelm::kErrResponseBody, "none", false},
        FaultCase{sim::VanFault::kBadCipher, cardelm::kErrDecrypt, "NAK", false},
        FaultCase{sim::VanFault::kBadShape, cardelm::kErrShape, "NAK", true},
        FaultCase{sim::VanFault::kNoEot, cardelm::kErrNoClosingAnswer, "ACK", true},
        FaultCase{sim::VanFault::kBadClosing, cardelm::kErrClosingWithoutEot, "ACK", true}),
    [](const auto& info) {
      // Test names take only letters, digits and underscores, so dashes in the fault names become
      // underscores.
      std::string n = sim::VanFaultName(info.param.fault);
      for (char& ch : n) {
        if (ch == '-') ch = '_';
      }
      return n;
    });

TEST_F(VanLinkTest, ClosingAnswerWithEotAfterAnotherByteIsAccepted) {
  // Here the host sends another byte ahead of the EOT; the closing read must still accept it.
  host_.InjectFault(sim::VanFault::kLateEot);
  SecureBytes plain;
  EXPECT_GT(Exchange(van_test::CreditRequest(), &plain), 0);
}

TEST_F(VanLinkTest, RefusedPrimaryFallsBackToTheSecondaryHost) {
  int dead = DeadPort();
  SecureBytes plain;
  int r = Exchange(van_test::CreditRequest(), &plain, true, dead, 0, {"127.0.0.1", host_.port()});
  EXPECT_GT(r, 0);
  std::string log = LogText();
  EXPECT_NE(log.find("Try Connect_Socket [IP : 127.0.0.1 | PORT : " + std::to_string(dead) + "]"),
            std::string::npos);
  EXPECT_NE(log.find("Retry Connect_Socket [IP : 127.0.0.1 | PORT : " +
                     std::to_string(host_.port()) + "]"),
            std::string::npos);
  // The log must show the try on the dead port, the failed connect and then the retry on the
  // secondary.
  EXPECT_NE(log.find("Connect_Socket Error - FD_ISSET"), std::string::npos);
}

TEST_F(VanLinkTest, RefusedPrimaryWithoutSecondaryRetriesItAndGives43) {
  host_.InjectFault(sim::VanFault::kRefuse, 0);
  // About 1 s of waiting lets the host drop its listener before the exchange starts.
  for (int i = 0; i < 50; ++i) {  // the host drops its listener on its next turn
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  int before = OpenSockets();
  SecureBytes plain;
  EXPECT_EQ(Exchange(van_test::CreditRequest(), &plain), cardelm::kErrNoHost);
  std::string retry =
      "Retry Connect_Socket [IP : 127.0.0.1 | PORT : " + std::to_string(host_.port()) + "]";
  EXPECT_NE(LogText().find(retry), std::string::npos);
  EXPECT_EQ(SocketsSettledAt(before), before);
  // No exchange reaches the host. After ClearFaults, another second lets it listen again, so the
  // last exchange succeeds.
  EXPECT_EQ(host_.exchanges(), 0);
  host_.ClearFaults();
  for (int i = 0; i < 50; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GT(Exchange(van_test::CreditRequest(), &plain), 0);
}

TEST_F(VanLinkTest, DirectExchangeTakesTheAnswerWithoutAcknowledgement) {
  SecureBytes plain;
  // verify set to false with a 5 s direct timeout takes the DirectExchange path.
  EXPECT_GT(Exchange(van_test::CreditRequest(), &plain, false, 0, 5), 0);
  host_.InjectFault(sim::VanFault::kBadCipher);
  EXPECT_EQ(Exchange(van_test::CreditRequest(), &plain, false, 0, 5), cardelm::kErrDecrypt);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto ledger = host_.Ledger();
  ASSERT_EQ(ledger.size(), 2u);
  EXPECT_EQ(ledger[1].delivery, "none");  // no NAK in the direct exchange
  EXPECT_NE(LogText().find("Com_Kalovan2 Error"), std::string::npos);
}

TEST_F(VanLinkTest, OverlappingExchangesPauseOnceAndBothComplete) {
  // The first exchange runs on a thread and is held by the delay fault. The main thread waits up
  // to about 500 ms for the busy flag, then starts the second exchange, which must log the pause
  // and still succeed.
  host_.InjectFault(sim::VanFault::kDelay, 1, 300);
  SecureBytes first, second;
  int r1 = 0;
  std::thread t([&] { r1 = Exchange(van_test::CreditRequest(), &first); });
  for (int i = 0; i < 100 && cardelm::VanBusyFlag().load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  int r2 = Exchange(van_test::CreditRequest(), &second);
  t.join();
  EXPECT_GT(r1, 0);
  EXPECT_GT(r2, 0);
  EXPECT_NE(LogText().find("COMM IS BUSY...SLEEP AND GO"), std::string::npos);
  EXPECT_EQ(cardelm::VanBusyFlag().load(), 0);
}

// ResponseShapeFault gives the number of the first failed check: 1 too short, 2 length not digits,
// 3 length not matching the bytes after it (0009 for seven), 4 no STX, 5 no ETX before the last
// byte, 6 last byte not CR. The good answer is seven bytes, so WithLength gives "0007".
TEST(VanResponseShape, EachTestInItsOrder) {
  const std::string ok = van_test::WithLength(std::string("\x02NBxx\x03\r"));
  EXPECT_EQ(cardelm::ResponseShapeFault(ok), 0);
  EXPECT_EQ(cardelm::ResponseShapeFault("012"), 1);
  EXPECT_EQ(cardelm::ResponseShapeFault("00a7\x02NBxx\x03\r"), 2);
  EXPECT_EQ(cardelm::ResponseShapeFault("0009\x02NBxx\x03\r"), 3);
  EXPECT_EQ(cardelm::ResponseShapeFault("0007XNBxx\x03\r"), 4);
  EXPECT_EQ(cardelm::ResponseShapeFault("0007\x02NBxxx\r"), 5);
  EXPECT_EQ(cardelm::ResponseShapeFault("0007\x02NBxx\x03x"), 6);
  // A six-character length of 8192 is accepted; zero, 8193 and a field containing a space all give
  // -1.
  EXPECT_EQ(cardelm::ParseResponseLength("000000"), -1);
  EXPECT_EQ(cardelm::ParseResponseLength("008192"), 8192);
  EXPECT_EQ(cardelm::ParseResponseLength("008193"), -1);
  EXPECT_EQ(cardelm::ParseResponseLength("00 100"), -1);
}

}  // namespace
