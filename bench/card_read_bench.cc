// A chip card read end to end through the card-reading window against the simulated reader
// (card already in the slot, no device delay, no settle pauses, log off), against the raw
// pseudo-terminal exchanges the same read needs: open and set the line raw, write the reset,
// write S2 and read its answer, write S5 and read its answer, close.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/bench_util.h"
#include "bench/raw_exchanges.h"
#include "module/core/config_file.h"
#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/readers/card_reading.h"
#include "module/transport/ic_commands.h"
#include "module/transport/serial_comm.h"
#include "sim/devices/device_sim.h"
#include "tests/support/temp_home.h"

namespace {

using bench::OpenRawPty;
using bench::ReadAll;
using bench::ReadFrame;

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
  cardelm::ModuleContext context;
  context.devices.reset_settle_ms = 0;
  context.devices.close_settle_ms = 0;
  cardelm::ScopedModuleContextOverride use(context);
  cardelm::LoadModuleSettings();
  sim.reader(1).Insert(*sim::FindTestCard("visa"));

  const std::string path = sim.ReaderPath(1);
  const std::string t1 = cardelm::BuildIcRequest("T1", '3', 'F', cardelm::ic_payload::T1());
  const std::string s2 = cardelm::BuildIcRequest("S2", '1', '0', cardelm::ic_payload::S2());
  const std::string config = home.Config();
  int failures = 0;
  auto raw = [&] {
    int fd = OpenRawPty(path);
    ssize_t w = write(fd, t1.data(), t1.size());
    w = write(fd, s2.data(), s2.size());
    bool ok = ReadFrame(fd);
    // The same S5 the module sends, sequence number from the configuration file included.
    const std::string s5 = cardelm::BuildIcRequest(
        "S5", '1', '2',
        cardelm::ic_payload::S5("1234567890", 5000, cardelm::ReaderClockText(),
                                cardelm::TakeIcSeqNum(config)));
    w = write(fd, s5.data(), s5.size());
    (void)w;
    ok = ReadFrame(fd) && ok;
    if (!ok) ++failures;
    close(fd);
  };
  cardelm::DevicePorts ports;
  auto ours = [&] {
    cardelm::CardInfoCall call;
    call.request.tran_type = 1;
    call.request.terminal_id = "1234567890";
    call.request.amount = 5000;
    cardelm::SecureBytes record;
    if (cardelm::RunCardInfo(ports, call, &record) != 1584) ++failures;
  };
  bench::Timing base, module;
  bench::MeasureInTurns({{raw, &base}, {ours, &module}}, /*warmup=*/10, /*samples=*/200);
  sim.Stop();
  bench::PrintRatio("chip card read vs raw pty exchanges", module.Median(), base.Median(),
                    "<= 1.5");
  if (failures > 0) std::printf("(%d reads failed)\n", failures);
  return 0;
}
