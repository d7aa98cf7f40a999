// kalo-devsim: the IC readers and the sign-pad device on pseudo-terminals.
//
//   kalo-devsim [--config CardelmCfg.ini] [--reader-com N] [--reader2-com N] [--pad-com N]
//               [--no-reader2] [--no-pad] [--trace FILE]
//
// Prints the device paths, optionally writes them into a configuration file, then reads
// control lines from stdin ("help" lists them) until stdin ends and a signal arrives.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "sim/devices/barcode_scanner_sim.h"
#include "sim/devices/device_sim.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

int Usage() {
  std::fprintf(stderr,
               "usage: kalo-devsim [--config FILE] [--reader-com N] [--reader2-com N] "
               "[--pad-com N] [--no-reader2] [--no-pad] [--trace FILE] [--barcode-com N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  sim::DeviceSimOptions options;
  std::string config;
  int reader_com = 11, reader2_com = 12, pad_com = 13;
  int barcode_com = 0;  // the app card scanner only when asked for
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--config") {
      config = next();
    } else if (a == "--reader-com") {
      reader_com = std::atoi(next().c_str());
    } else if (a == "--reader2-com") {
      reader2_com = std::atoi(next().c_str());
    } else if (a == "--pad-com") {
      pad_com = std::atoi(next().c_str());
    } else if (a == "--no-reader2") {
      options.second_reader = false;
    } else if (a == "--no-pad") {
      options.sign_pad = false;
    } else if (a == "--barcode-com") {
      barcode_com = std::atoi(next().c_str());
    } else if (a == "--trace") {
      options.trace_file = next();
    } else {
      return Usage();
    }
  }
  if (!options.second_reader) reader2_com = 0;
  if (!options.sign_pad) pad_com = 0;

  sim::DeviceSim devices(options);
  std::string error;
  if (!devices.Start(&error)) {
    std::fprintf(stderr, "kalo-devsim: %s\n", error.c_str());
    return 1;
  }
  std::printf("reader  COM%d %s\n", reader_com, devices.ReaderPath(1).c_str());
  if (reader2_com > 0)
    std::printf("reader2 COM%d %s\n", reader2_com, devices.ReaderPath(2).c_str());
  if (pad_com > 0) std::printf("pad     COM%d %s\n", pad_com, devices.SignPadPath().c_str());
  sim::BarcodeScannerSim scanner(&devices.trace());
  if (barcode_com > 0) {
    if (!scanner.Start(&error)) {
      std::fprintf(stderr, "kalo-devsim: %s\n", error.c_str());
      return 1;
    }
    std::printf("barcode COM%d %s\n", barcode_com, scanner.path().c_str());
  }
  if (!config.empty()) {
    if (!devices.WriteConfig(config, reader_com, reader2_com, pad_com, true)) {
      std::fprintf(stderr, "kalo-devsim: cannot write %s\n", config.c_str());
      return 1;
    }
    if (barcode_com > 0 && !scanner.WriteConfig(config, barcode_com, true)) {
      std::fprintf(stderr, "kalo-devsim: cannot write %s\n", config.c_str());
      return 1;
    }
    std::printf("configuration written: %s\n", config.c_str());
  }
  std::printf("ready (type help)\n");
  std::fflush(stdout);

  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  bool stdin_open = true;
  std::string pending;
  while (!g_stop) {
    if (!stdin_open) {
      pause();
      continue;
    }
    pollfd p{0, POLLIN, 0};
    if (poll(&p, 1, 500) <= 0) continue;
    char buf[512];
    ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0) {
      stdin_open = false;
      continue;
    }
    pending.append(buf, static_cast<size_t>(n));
    size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (line == "quit" || line == "exit") {
        g_stop = 1;
        break;
      }
      std::string reply;
      if (barcode_com > 0 && line.rfind("barcode ", 0) == 0) {
        reply = scanner.Control(line.substr(8));
      } else {
        reply = devices.Control(line);
        if (barcode_com > 0 && line == "help") reply += sim::BarcodeScannerSim::HelpText();
      }
      std::fwrite(reply.data(), 1, reply.size(), stdout);
      std::fflush(stdout);
    }
  }
  devices.Stop();
  return 0;
}
