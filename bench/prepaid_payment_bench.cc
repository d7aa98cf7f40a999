// A prepaid card payment end to end through the contactless window against the simulated
// sign-pad device (card already held to the reader, no device delay, no settle pauses, log
// off), against the raw pseudo-terminal exchanges the same payment needs: open and set the
// line raw, write the pad's presence handshake and read its answer, write the payment
// command and read the card's answer, close.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/bench_util.h"
#include "bench/raw_exchanges.h"
#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/rf/rf_payment.h"
#include "module/transport/device_frame.h"
#include "module/transport/serial_comm.h"
#include "sim/devices/device_sim.h"
#include "tests/support/temp_home.h"

namespace {

using bench::OpenRawPty;
using bench::ReadAll;
using bench::ReadFrame;

int Body() {
  testing_support::TempHome home;
  sim::DeviceSim sim({false, true, ""});
  std::string error;
  if (!sim.Start(&error)) {
    std::fprintf(stderr, "simulator: %s\n", error.c_str());
    return 1;
  }
  testing_support::WriteFile(home.Config(),
                             "[CONFIG]\nTYPE=TEST\nLOG=N\nSIGN_BAUDRATE=38400\n"
                             "[RF]\nRF_TIMEOUT=5\nRF_BEEP=N\n");
  sim.WriteConfig(home.Config(), 0, 0, 13, true);
  cardelm::ModuleContext context;
  context.devices.close_settle_ms = 0;
  context.devices.handshake_retry_ms = 0;
  context.devices.handshake_settle_ms = 0;
  cardelm::ScopedModuleContextOverride use(context);
  cardelm::LoadModuleSettings();
  sim.rf_cards().SetCardDelay(0);
  sim.rf_cards().Tap("tmoney");
  // Enough value for every payment of the run.
  sim.rf_cards().Load("tmoney", 100000000);

  const std::string path = sim.SignPadPath();
  const std::string handshake = cardelm::BuildFrame(0xA0, "27");
  cardelm::RfPrepaidRequest request;
  request.terminal_no = "1234567890";
  request.sam_type = "T";
  request.amount = "100";
  const std::string payment = cardelm::BuildFrame(
      0x22, cardelm::rf_prepaid::PaymentText(10, "20261212093015", "00000100", request, 0));
  int failures = 0;
  auto raw = [&] {
    int fd = OpenRawPty(path);
    ssize_t w = write(fd, handshake.data(), handshake.size());
    bool ok = ReadFrame(fd);
    w = write(fd, payment.data(), payment.size());
    (void)w;
    ok = ReadFrame(fd) && ok;
    if (!ok) ++failures;
    close(fd);
  };
  cardelm::DevicePorts& ports = cardelm::ModulePorts();
  auto ours = [&] {
    std::string out;
    if (cardelm::RfPrepaidPayment(ports, cardelm::RfPayKind::kApprove, request, &out) != 53) {
      ++failures;
    }
  };
  bench::Timing base, module;
  bench::MeasureInTurns({{raw, &base}, {ours, &module}}, /*warmup=*/10, /*samples=*/200);
  sim.Stop();
  bench::PrintRatio("prepaid payment vs raw pty exchanges", module.Median(), base.Median(),
                    "<= 1.5");
  if (failures > 0) std::printf("(%d payments failed)\n", failures);
  return 0;
}

}  // namespace

int main() { return bench::RunPinnedAndSpread(Body); }
