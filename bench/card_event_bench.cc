// A card put into the idle simulated reader, until the module's listener has handed the event
// to the registered callback (read steps, frame read, parse, event data, log, callback),
// against the same insertion read as one frame on a plain descriptor by a thread that waits
// for it.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_util.h"
#include "bench/raw_exchanges.h"
#include "module/core/module_state.h"
#include "module/readers/card_events.h"
#include "module/transport/ic_commands.h"
#include "module/transport/serial_comm.h"
#include "sim/devices/device_sim.h"
#include "tests/support/temp_home.h"

namespace {

using bench::ReadAll;
using bench::ReadFrame;

using Clock = std::chrono::steady_clock;

std::mutex g_mu;
std::condition_variable g_cv;
int g_events = 0;
Clock::time_point g_reached;  // when the callback was entered: the event has reached it
void OnEvent(int, const char*) {
  const Clock::time_point now = Clock::now();
  std::lock_guard<std::mutex> lock(g_mu);
  g_reached = now;
  ++g_events;
  g_cv.notify_all();
}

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
  const sim::TestCard& card = *sim::FindTestCard("visa");
  const int kSamples = 30;
  // Both sides wait the same idle time before the card comes: a longer idle wait costs a
  // slower wake-up of the blocked reader on its own.
  const useconds_t kIdleUs = 50000;
  int failures = 0;

  bench::Timing base;
  bench::Timing module;
  cardelm::DevicePorts& ports = cardelm::ModulePorts();
  const std::string reset = cardelm::BuildIcRequest("T1", '3', 'F', cardelm::ic_payload::T1());
  // The two sides take turns, so a machine busy with other work slows both alike.
  for (int i = 0; i < kSamples; ++i) {
    // Baseline: the reader put in its event mode by hand; one insertion read as a frame. The
    // raw read waits on its own thread, as the listener does, so both sides pay the wake-up
    // of a blocked reader.
    int fd = open(sim.ReaderPath(1).c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) {
      ++failures;
      continue;
    }
    termios tio;
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    tcflush(fd, TCIOFLUSH);  // nothing left over from the previous turn
    ssize_t w = write(fd, reset.data(), reset.size());
    (void)w;
    Clock::time_point done;
    bool ok = false;
    std::thread waiting([&] {
      ok = ReadFrame(fd);
      done = Clock::now();
    });
    usleep(kIdleUs);  // the reader has taken the reset; the read is blocked in poll()
    auto t0 = Clock::now();
    sim.reader(1).Insert(card);
    waiting.join();
    if (ok) {
      base.ns.push_back(std::chrono::duration<double, std::nano>(done - t0).count());
    } else {
      ++failures;
    }
    sim.reader(1).Remove();
    if (!ReadFrame(fd)) ++failures;  // the removal report
    close(fd);

    // Ours: a listener registered (not timed), then the insertion until the callback ran.
    int before;
    {
      std::lock_guard<std::mutex> lock(g_mu);
      before = g_events;
    }
    if (cardelm::CardEvents(1).Register(ports, *cardelm::CurrentSettings(), &OnEvent, false) != 1) {
      ++failures;
      continue;
    }
    usleep(kIdleUs);  // the reader takes the reset first, as in the baseline
    t0 = Clock::now();
    sim.reader(1).Insert(card);
    {
      // The latency ends where the callback starts, on the listener's thread: waking this
      // thread afterwards is the benchmark's own cost, which the baseline does not pay either.
      std::unique_lock<std::mutex> lock(g_mu);
      if (g_cv.wait_for(lock, std::chrono::seconds(3), [&] { return g_events > before; })) {
        module.ns.push_back(std::chrono::duration<double, std::nano>(g_reached - t0).count());
      } else {
        ++failures;
      }
    }
    cardelm::CardEvents(1).Stop();
    sim.reader(1).Remove();
    usleep(20000);  // whatever the reader still says about the removal is out before the flush
  }
  sim.Stop();
  bench::PrintRatio("card event to callback vs raw pty frame read", module.Median(), base.Median(),
                    "<= 2");
  if (failures > 0) std::printf("(%d samples failed)\n", failures);
  return 0;
}
