// One Cardelm exchange against the simulated VAN host, beside (a) a plain TCP exchange with the
// same byte counts and round trips and (b) the same RSA and SEED work done alone.
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_util.h"
#include "include/cardelm.h"
#include "module/core/message_security.h"
#include "module/core/rsa_wrap.h"
#include "module/core/seed_cipher.h"
#include "platform/net/tcp.h"
#include "sim/van/van_host_sim.h"
#include "tests/sim/van/van_messages.h"
#include "tests/support/temp_home.h"

namespace {

// A host that answers any two pieces with `answer_size` bytes and an EOT after the ACK.
class RawHost {
 public:
  explicit RawHost(size_t answer_size) : answer_(answer_size, 'A') {
    platform::net::ListenTcp("127.0.0.1", 0, &listen_);
    port_ = platform::net::LocalPort(listen_.get());
    thread_ = std::thread([this] { Loop(); });
  }
  ~RawHost() {
    stop_.store(true);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  void Loop() {
    while (!stop_.load()) {
      platform::net::Fd c;
      if (platform::net::AcceptWithTimeout(listen_.get(), 50, &c) != 1) continue;
      char buf[8192];
      for (int piece = 0; piece < 2; ++piece) {
        platform::net::RecvExact(c.get(), buf, 6, 2000, 1000, 10);
        int n = std::atoi(std::string(buf, 6).c_str());
        platform::net::RecvExact(c.get(), buf, static_cast<size_t>(n), 2000, 1000, 10);
      }
      char head[8];
      std::snprintf(head, sizeof head, "%06zu", answer_.size());
      std::string out = head + answer_;
      platform::net::SendAll(c.get(), out.data(), out.size());
      platform::net::RecvExact(c.get(), buf, 1, 2000, 1000, 10);
      const char eot = 0x04;
      platform::net::SendAll(c.get(), &eot, 1);
      platform::net::WaitReadable(c.get(), 1000);
    }
  }
  std::string answer_;
  platform::net::Fd listen_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

int Run() {
  testing_support::TempHome home;
  sim::VanHostSim host;
  sim::VanSimOptions o;
  if (!host.Start(o)) {
    std::fprintf(stderr, "%s\n", host.error().c_str());
    return 1;
  }
  testing_support::WriteFile(home.Config(),
                             "[CONFIG]\nTYPE=TEST\nLOG=Y\nKALO_IP=127.0.0.1\n"
                             "KALO_PORT=" +
                                 std::to_string(host.port()) + "\n");
  const std::string request = van_test::CreditRequest();
  std::vector<char> response(8192);

  // Sizes of what the real exchange puts on the wire.
  cardelm::PkeyPtr pub = cardelm::VanPublicKeyFor("TEST", "");
  cardelm::PkeyPtr priv = cardelm::PrivateKeyFromPemFile(sim::DefaultVanSimKeyPath());
  int answer_len = Cardelm(request.c_str(), static_cast<int>(request.size()), response.data());
  if (answer_len <= 0) {
    std::fprintf(stderr, "Cardelm failed: %d\n", answer_len);
    return 1;
  }
  std::string answer(response.data(), static_cast<size_t>(answer_len));
  cardelm::WireRequest wire;
  cardelm::PrepareOptions po;
  po.secured = true;
  po.code = "NA";
  cardelm::PrepareRequest(request, po, pub.get(), &wire);
  std::string sealed;
  cardelm::SealResponse(cardelm::View(wire.exchange_key), answer, &sealed);
  RawHost raw(sealed.size() - 6);

  auto ours = [&] { Cardelm(request.c_str(), static_cast<int>(request.size()), response.data()); };
  auto plain_tcp = [&] {
    platform::net::Fd fd;
    platform::net::ConnectTcp("127.0.0.1", raw.port(), 5000,
                              platform::net::ConnectUntil::kConnected, &fd);
    platform::net::SendAll(fd.get(), wire.key_block.data(), wire.key_block.size());
    platform::net::SendAll(fd.get(), wire.message.data(), wire.message.size());
    char buf[8192];
    platform::net::RecvExact(fd.get(), buf, 6, 5000, 100, 10);
    platform::net::RecvExact(fd.get(), buf, sealed.size() - 6, 5000, 100, 10);
    const char ack = 0x06;
    platform::net::SendAll(fd.get(), &ack, 1);
    platform::net::RecvExact(fd.get(), buf, 1, 5000, 100, 10);
  };
  auto crypto_alone = [&] {
    cardelm::WireRequest w;
    cardelm::PrepareRequest(request, po, pub.get(), &w);  // key, RSA wrap, SEED
    cardelm::SecureBytes key, plain;
    cardelm::OpenKeyBlock(priv.get(), std::string_view(w.key_block).substr(6), &key);
    cardelm::SeedDecrypt(cardelm::View(key), std::string_view(w.message).substr(6), &plain);
    std::string s;
    cardelm::SealResponse(cardelm::View(key), answer, &s);
    cardelm::SecureBytes back;
    cardelm::DecryptResponse(cardelm::View(w.exchange_key), std::string_view(s).substr(6), &back);
  };
  // A few rounds of long runs: each run first warms its threads up (the host thread has to
  // be scheduled back in after the other runs), and a burst of load on the machine weighs on
  // all three alike.
  bench::Timing a, b, c;
  for (int round = 0; round < 3; ++round) {
    const std::pair<std::function<void()>, bench::Timing*> runs[] = {
        {plain_tcp, &a}, {crypto_alone, &b}, {ours, &c}};
    for (const auto& [fn, t] : runs) {
      for (int i = 0; i < 30; ++i) fn();
      bench::Timing part = bench::Measure(fn, 100);
      t->ns.insert(t->ns.end(), part.ns.begin(), part.ns.end());
    }
  }
  std::printf("plain TCP exchange (a)      median %8.1f us\n", a.Median() / 1000.0);
  std::printf("RSA + SEED work alone (b)   median %8.1f us\n", b.Median() / 1000.0);
  std::printf("Cardelm exchange            median %8.1f us\n", c.Median() / 1000.0);
  bench::PrintRatio("Cardelm exchange vs (a + b)", c.Median(), a.Median() + b.Median(), "<= 1.5");
  host.Stop();
  return 0;
}

int main() { return bench::RunPinnedAndSpread(Run); }
