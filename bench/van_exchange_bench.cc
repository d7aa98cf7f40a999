// One Cardelm exchange against the simulated VAN host, beside (c) the same exchange over plain
// TCP: the same pieces, round trips and RSA and SEED work on both ends, each end's work on its
// own thread, without the module and the simulator around it. For reference also (a) the
// plain TCP exchange with a host that answers at once and (b) the RSA and SEED work alone.
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_util.h"
#include "bench/raw_exchanges.h"
#include "include/cardelm.h"
#include "module/core/message_security.h"
#include "module/core/rsa_wrap.h"
#include "module/core/seed_cipher.h"
#include "platform/ascii.h"
#include "platform/net/tcp.h"
#include "sim/van/van_host_sim.h"
#include "tests/sim/van/van_messages.h"
#include "tests/support/temp_home.h"

namespace {

// The terminal's side of one exchange without the module: connect, both pieces, the answer,
// ACK, EOT. With an exchange key the answer is decrypted before the ACK, as the terminal may
// only acknowledge an answer it could read.
void PlainExchange(int port, const cardelm::WireRequest& wire, std::string_view key = {}) {
  platform::net::Fd fd;
  platform::net::ConnectTcp("127.0.0.1", port, 5000, platform::net::ConnectUntil::kConnected, &fd);
  platform::net::SetNoDelay(fd.get());
  platform::net::SendAll(fd.get(), wire.key_block.data(), wire.key_block.size());
  platform::net::SendAll(fd.get(), wire.message.data(), wire.message.size());
  char head[6];
  platform::net::RecvExact(fd.get(), head, 6, 5000, 100, 10);
  std::string body(static_cast<size_t>(std::atoi(std::string(head, 6).c_str())), '\0');
  platform::net::RecvExact(fd.get(), body.data(), body.size(), 5000, 100, 10);
  if (!key.empty()) {
    cardelm::SecureBytes plain;
    cardelm::DecryptResponse(key, body, &plain);
  }
  platform::net::SendAll(fd.get(), &platform::ascii::kAck, 1);
  char eot;
  platform::net::RecvExact(fd.get(), &eot, 1, 5000, 100, 10);
}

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
  po.prepared_key = false;  // the raw exchanges make their own key and block
  cardelm::PrepareRequest(request, po, pub.get(), &wire);
  std::string sealed;
  cardelm::SealResponse(cardelm::View(wire.exchange_key), answer, &sealed);
  bench::RawVanHost raw(sealed.substr(6), nullptr);
  // Its own copy of the key, like the simulated host's: one thread per key.
  cardelm::PkeyPtr host_priv = cardelm::PrivateKeyFromPemFile(sim::DefaultVanSimKeyPath());
  bench::RawVanHost crypto_host(answer, host_priv.get());

  auto ours = [&] { Cardelm(request.c_str(), static_cast<int>(request.size()), response.data()); };
  auto plain_tcp = [&] { PlainExchange(raw.port(), wire); };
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
  auto plain_with_crypto = [&] {
    cardelm::WireRequest w;
    cardelm::PrepareRequest(request, po, pub.get(), &w);  // a fresh key every time
    PlainExchange(crypto_host.port(), w, cardelm::View(w.exchange_key));
  };
  // The runs take turns call by call, so a burst of load on the machine (other builds, other
  // benchmarks) weighs on all of them alike instead of on whichever run it happened to meet.
  bench::Timing a, b, c, d;
  bench::MeasureInTurns({{plain_tcp, &a}, {crypto_alone, &b}, {plain_with_crypto, &c}, {ours, &d}},
                        30, 300);
  std::printf("plain TCP exchange (a)               median %8.1f us\n", a.Median() / 1000.0);
  std::printf("RSA + SEED work alone (b)            median %8.1f us\n", b.Median() / 1000.0);
  std::printf("plain TCP exchange with the work (c) median %8.1f us\n", c.Median() / 1000.0);
  std::printf("Cardelm exchange                     median %8.1f us\n", d.Median() / 1000.0);
  bench::PrintRatio("Cardelm exchange vs (a + b)", d.Median(), a.Median() + b.Median(),
                    "reference");
  bench::PrintRatio("Cardelm exchange vs (c)", d.Median(), c.Median(), "<= 1.5");
  host.Stop();
  return 0;
}

int main() { return bench::RunPinnedAndSpread(Run); }
