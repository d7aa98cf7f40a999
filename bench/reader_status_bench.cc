// One status exchange with the simulated reader over a pseudo-terminal: through the module
// (frame build, log switch check, write, frame read with its timeouts, parse into the
// response record) against writing the same request bytes and reading the answer on a
// plain descriptor.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/bench_util.h"
#include "bench/raw_exchanges.h"
#include "module/core/module_state.h"
#include "module/transport/device_frame.h"
#include "module/transport/ic_commands.h"
#include "module/transport/serial_comm.h"
#include "sim/devices/device_sim.h"
#include "tests/support/temp_home.h"

namespace {

using bench::ReadAll;

// Reads exactly n bytes, waiting in poll().
}  // namespace

int main() {
  testing_support::TempHome home;
  sim::DeviceSim sim({false, false, ""});
  std::string error;
  if (!sim.Start(&error)) {
    std::fprintf(stderr, "simulator: %s\n", error.c_str());
    return 1;
  }
  testing_support::WriteFile(home.Config(), "[CONFIG]\nTYPE=TEST\nLOG=N\n");
  sim.WriteConfig(home.Config(), 11, 0, 0, true);
  cardelm::LoadModuleSettings();
  const std::string request = cardelm::BuildIcRequest("T2", '3', '0', "");

  // Baseline: the same bytes on a raw descriptor.
  int fd = open(sim.ReaderPath(1).c_str(), O_RDWR | O_NOCTTY);
  termios tio;
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  tcsetattr(fd, TCSANOW, &tio);
  auto raw = [&] {
    ssize_t w = write(fd, request.data(), request.size());
    (void)w;
    char buf[8192];
    if (!ReadAll(fd, buf, 3)) return;
    size_t rest =
        static_cast<unsigned char>(buf[1]) * 256u + static_cast<unsigned char>(buf[2]) + 1;
    ReadAll(fd, buf + 3, rest);
  };
  // The module's port is opened while the raw descriptor stays open; samples alternate so
  // both see the same machine load. Each exchange completes before the next starts, so
  // the two readers never compete for an answer.
  cardelm::DevicePorts ports;
  ports.OpenReaderMs(cardelm::PortRole::kReader, 11, 115200, 3000, 1500);
  cardelm::IcReader reader(ports.Get(cardelm::PortRole::kReader));
  int failures = 0;
  auto ours = [&] {
    cardelm::DeviceResponse r;
    if (reader.T2(&r) != 1 || r.Code() != "T2") ++failures;
  };
  bench::Timing base, module;
  for (int i = 0; i < 20; ++i) {
    bench::Timing b = bench::Measure(raw, 25);
    bench::Timing m = bench::Measure(ours, 25);
    base.ns.insert(base.ns.end(), b.ns.begin(), b.ns.end());
    module.ns.insert(module.ns.end(), m.ns.begin(), m.ns.end());
  }
  ports.Close(cardelm::PortRole::kReader);
  close(fd);
  sim.Stop();
  bench::PrintRatio("reader T2 status exchange vs raw write+read", module.Median(), base.Median(),
                    "<= 2");
  if (failures > 0) std::printf("(%d exchanges failed)\n", failures);
  return 0;
}
