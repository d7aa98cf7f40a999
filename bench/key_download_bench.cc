// A reader key download (reset, L1, K2, L2, K4, L3) through the module against the simulated
// reader on a pseudo-terminal and the simulated VAN host on loopback TCP, with the settle
// pauses at 0 and the log off, against the raw exchanges the same download needs, measured in
// the same run: the reader frames written and read on the raw pty (port opened and closed per
// step, as the module does), and the two host exchanges over plain TCP with their key, RSA
// wrap, SEED and decryption, against the same simulated host.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bench/raw_exchanges.h"
#include "module/core/message_security.h"
#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/core/rsa_wrap.h"
#include "module/readers/key_download.h"
#include "module/transport/ic_commands.h"
#include "module/transport/serial_comm.h"
#include "platform/ascii.h"
#include "platform/net/tcp.h"
#include "sim/devices/device_sim.h"
#include "sim/van/van_host_sim.h"
#include "tests/support/temp_home.h"

namespace {

using bench::ReadAll;

namespace ascii = platform::ascii;
constexpr char kTid[] = "1234567890";
constexpr char kAuth[] = "##KSIM-IC1001203#KALORNDPOS1122C";

// One reader step on the raw line: open, set raw, write `frame`, read one answer when asked,
// close. The answer's fields after the header, split at FS.
std::vector<std::string> RawStep(const std::string& path, const std::string& frame, bool answer) {
  std::vector<std::string> fields;
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
  termios tio;
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  tcsetattr(fd, TCSANOW, &tio);
  ssize_t w = write(fd, frame.data(), frame.size());
  (void)w;
  if (answer) {
    std::string buf(8192, '\0');
    if (ReadAll(fd, buf.data(), 3)) {
      size_t rest =
          static_cast<unsigned char>(buf[1]) * 256u + static_cast<unsigned char>(buf[2]) + 1;
      if (rest < buf.size() - 3 && ReadAll(fd, buf.data() + 3, rest)) {
        std::string body = buf.substr(13, rest - 12);  // after the header's FS, before ETX
        size_t at = 0;
        for (size_t fs; (fs = body.find(ascii::kFs, at)) != std::string::npos; at = fs + 1) {
          fields.push_back(body.substr(at, fs - at));
        }
        fields.push_back(body.substr(at));
      }
    }
  }
  close(fd);
  return fields;
}

// One host exchange over plain TCP: a fresh key, RSA wrap and SEED, both pieces, the answer
// decrypted, ACK, EOT. The plaintext answer.
std::string RawHostExchange(int port, const std::string& message, EVP_PKEY* pub) {
  cardelm::PrepareOptions po;
  po.secured = true;
  po.code = message.substr(5, 2);
  po.prefix = true;
  po.prepared_key = false;  // the raw exchange makes its own key and block
  cardelm::WireRequest wire;
  cardelm::PrepareRequest(message, po, pub, &wire);
  platform::net::Fd fd;
  platform::net::ConnectTcp("127.0.0.1", port, 5000, platform::net::ConnectUntil::kConnected, &fd);
  platform::net::SetNoDelay(fd.get());
  platform::net::SendAll(fd.get(), wire.key_block.data(), wire.key_block.size());
  platform::net::SendAll(fd.get(), wire.message.data(), wire.message.size());
  char head[6];
  platform::net::RecvExact(fd.get(), head, 6, 5000, 100, 10);
  std::string body(static_cast<size_t>(std::atoi(std::string(head, 6).c_str())), '\0');
  platform::net::RecvExact(fd.get(), body.data(), body.size(), 5000, 100, 10);
  cardelm::SecureBytes plain;
  cardelm::DecryptResponse(cardelm::View(wire.exchange_key), body, &plain);
  platform::net::SendAll(fd.get(), &ascii::kAck, 1);
  char eot;
  platform::net::RecvExact(fd.get(), &eot, 1, 5000, 100, 10);
  return std::string(plain.begin(), plain.end());
}

int Run() {
  testing_support::TempHome home;
  sim::DeviceSim devices({false, false, ""});
  sim::VanHostSim host;
  std::string error;
  if (!devices.Start(&error) || !host.Start({})) {
    std::fprintf(stderr, "simulators: %s %s\n", error.c_str(), host.error().c_str());
    return 1;
  }
  testing_support::WriteFile(home.Config(),
                             "[CONFIG]\nTYPE=TEST\nLOG=N\nREADER_BAUDRATE=115200\n"
                             "KALO_IP=127.0.0.1\nKALO_PORT=" +
                                 std::to_string(host.port()) + "\n");
  devices.WriteConfig(home.Config(), 11, 0, 0, true);
  cardelm::ModuleContext context;
  context.devices.reset_settle_ms = 0;
  context.devices.close_settle_ms = 0;
  cardelm::ScopedModuleContextOverride use(context);
  cardelm::PkeyPtr pub = cardelm::VanPublicKeyFor("TEST", "");

  const std::string path = devices.ReaderPath(1);
  int failures = 0;
  auto raw = [&] {
    using cardelm::BuildIcRequest;
    namespace pay = cardelm::ic_payload;
    RawStep(path, BuildIcRequest("T1", '3', '0', pay::T1()), false);
    std::vector<std::string> l1 = RawStep(path, BuildIcRequest("L1", '3', '0', ""), true);
    std::string k2 = RawHostExchange(host.port(),
                                     cardelm::BuildK2Message(kTid, cardelm::KeyDownloadStamp(),
                                                             kAuth, l1.size() > 1 ? l1[1] : ""),
                                     pub.get());
    if (k2.size() < 723) {
      ++failures;
      return;
    }
    std::vector<std::string> l2 =
        RawStep(path,
                BuildIcRequest("L2", '3', '0',
                               pay::L2(k2.substr(83, 64), k2.substr(147, 64), k2.substr(211, 512))),
                true);
    if (l2.size() < 3) {
      ++failures;
      return;
    }
    std::string k4 = RawHostExchange(
        host.port(),
        cardelm::BuildK4Message(kTid, cardelm::KeyDownloadStamp(), kAuth, l2[1], l2[2]), pub.get());
    if (k4.size() < 595) {
      ++failures;
      return;
    }
    std::vector<std::string> l3 =
        RawStep(path, BuildIcRequest("L3", '3', '0', pay::L3(k4.substr(83, 512))), true);
    if (l3.empty() || l3[0] != "00") ++failures;
  };
  cardelm::DevicePorts ports;
  auto ours = [&] {
    cardelm::KeyDownloadRequest request;
    request.terminal_id = kTid;
    request.auth_info = kAuth;
    if (cardelm::RunKeyDownload(ports, request) != 1) ++failures;
  };
  bench::Timing base, module;
  bench::MeasureInTurns({{raw, &base}, {ours, &module}}, /*warmup=*/5, /*samples=*/60);
  const int keys = devices.reader(1).key_generation();
  devices.Stop();
  host.Stop();
  bench::PrintRatio("key download vs raw pty and VAN exchanges", module.Median(), base.Median(),
                    "<= 1.5");
  std::printf("(keys taken by the reader: %d, failures: %d)\n", keys, failures);
  return 0;
}

}  // namespace

int main() { return bench::RunPinnedAndSpread(Run); }
