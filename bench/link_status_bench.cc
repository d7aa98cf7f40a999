// A STATUS request through the POS client library against the terminal program's server
// (ENQ run, frame, response, EOT run, ACK run, both logs written), next to a raw loopback
// TCP request/response of the same bytes (connect, send, receive, close).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "bench/bench_util.h"
#include "include/ordolink.h"
#include "platform/clock.h"
#include "platform/control/control_socket.h"
#include "platform/net/tcp.h"
#include "terminal/app/headless_operator_ui.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/dispatcher.h"
#include "terminal/service/link_server.h"
#include "terminal/service/module_access.h"
#include "terminal/service/pending_approval.h"
#include "tests/support/temp_home.h"

namespace net = platform::net;

namespace {

// The canned STATUS response: a four-digit count "0017" of the 17 bytes that follow ("ST", ten
// spaces, "00001"), 21 bytes in all, which is exactly what the raw client reads.
const std::string kResponse = "0017ST          00001";

// Answers every connection with the STATUS response once the request is in.
class RawServer {
 public:
  // Listening on port 0 lets the system pick a free port, read back into port_ for the client. The
  // thread serves one connection at a time and answers only after exactly request_size_ bytes have
  // arrived.
  explicit RawServer(size_t request_size) : request_size_(request_size) {
    net::ListenTcp("127.0.0.1", 0, &listener_);
    port_ = net::LocalPort(listener_.get());
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        net::Fd c;
        // A 100 ms accept timeout brings the loop back to check stop_, so the destructor is not
        // blocked forever waiting for a connection.
        if (net::AcceptWithTimeout(listener_.get(), 100, &c) != 1) continue;
        std::string buf(request_size_, '\0');
        // A request that is not complete within 2000 ms gets no response.
        if (net::RecvExact(c.get(), buf.data(), buf.size(), 2000, 100, 1) == net::RecvStatus::kOk) {
          net::SendAll(c.get(), kResponse.data(), kResponse.size());
        }
      }
    });
  }
  // Setting stop_ before joining ends the loop at its next check, which can be up to one accept
  // timeout or one receive timeout later.
  ~RawServer() {
    stop_.store(true);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  size_t request_size_;
  net::Fd listener_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Requests per second come from the mean sample time, not the median: a 50,000 ns mean gives 1e9 /
// 50,000 = 20,000 requests/s. An empty timing prints 0.
void Report(const char* what, const bench::Timing& t) {
  double sum = 0;
  for (double ns : t.ns) sum += ns;
  double mean = t.ns.empty() ? 0 : sum / static_cast<double>(t.ns.size());
  std::printf("%-36s median %8.1f us  p99 %8.1f us  %8.0f requests/s\n", what, t.Median() / 1000.0,
              t.Quantile(0.99) / 1000.0, mean > 0 ? 1e9 / mean : 0.0);
}

}  // namespace

int Run() {
  testing_support::TempHome home;
  testing_support::ScopedEnv control_env("ORDOVAN_CONTROL", home.File("ctl"));
  platform::control::ControlEndpoint endpoint;
  endpoint.Open(home.File("ctl"));

  ordovan::HeadlessOperatorUi ui(nullptr, 0);
  ordovan::ActivityLog log(home.path(), platform::DefaultClock());
  ordovan::CardelmModule module;
  ordovan::Dispatcher dispatcher(module, &log);
  ordovan::PendingApproval pending;
  ordovan::LinkServer server(dispatcher, ui, log, pending);
  if (!server.Open("127.0.0.1", 0) || !server.Start()) {
    std::fprintf(stderr, "cannot start the server\n");
    return 1;
  }
  // One real STATUS before any timing confirms the whole server path works.
  if (OrdovanGetStatus("127.0.0.1", server.port()) != 1) {
    std::fprintf(stderr, "STATUS failed\n");
    return 1;
  }

  // The same request bytes the library sends (its path in field 5).
  std::string frame = std::string("\x02\x1c\x1c\x1c\x1cSTATUS\x1c") + "/pos/libordolink.so" +
                      "\x1c"
                      "1111\x03";
  // The four-digit decimal length prefixes the frame: STX, four FS, "STATUS", FS, the 19-byte
  // path, FS, "1111", ETX is 37 bytes, so wire is "0037" plus the frame, 41 bytes.
  char length[8];
  std::snprintf(length, sizeof length, "%04zu", frame.size());
  const std::string wire = length + frame;
  RawServer raw(wire.size());
  // A failed connect returns at once, yet the round is still timed.
  auto raw_exchange = [&] {
    net::Fd c;
    if (net::ConnectTcp("127.0.0.1", raw.port(), 2000, net::ConnectUntil::kConnected, &c) !=
        net::ConnectError::kNone) {
      return;
    }
    net::SendAll(c.get(), wire.data(), wire.size());
    std::string in(kResponse.size(), '\0');
    net::RecvExact(c.get(), in.data(), in.size(), 2000, 100, 1);
  };
  int failures = 0;
  auto ours = [&] {
    if (OrdovanGetStatus("127.0.0.1", server.port()) != 1) ++failures;
  };

  // Interleaved, one of each per round, so both see the same load on a shared machine.
  const int samples = 3000;
  bench::Timing base, link;
  // These 100 warm-up rounds are not recorded.
  for (int i = 0; i < 100; ++i) {
    raw_exchange();
    ours();
  }
  for (int i = 0; i < samples; ++i) {
    // t1 both ends the raw sample and starts the library sample, so the two samples of a round are
    // back to back.
    auto t0 = std::chrono::steady_clock::now();
    raw_exchange();
    auto t1 = std::chrono::steady_clock::now();
    ours();
    auto t2 = std::chrono::steady_clock::now();
    base.ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
    link.ns.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count());
  }
  Report("raw loopback request/response", base);
  Report("OrdovanGetStatus full procedure", link);
  bench::PrintRatio("STATUS median vs raw exchange", link.Median(), base.Median(), "<= 4");
  bench::PrintRatio("STATUS p99 vs raw exchange", link.Quantile(0.99), base.Quantile(0.99), "-");
  if (failures > 0) std::printf("failed requests: %d\n", failures);
  // The server is asked to stop and then joined before its logs and the temporary home go away.
  server.RequestStop();
  server.Join();
  return 0;
}

int main() { return bench::RunPinnedAndSpread(Run); }
