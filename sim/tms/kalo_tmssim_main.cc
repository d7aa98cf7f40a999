// kalo-tmssim: the TMS server simulator as a program. Point TMS_IP/TMS_PORT at it; it hands
// out a release archive (given, or zipped from files) in blocks and plays faults on request.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "sim/tms/tms_sim.h"

namespace {

// Set from the signal handler and polled by main's wait loop every 100 ms.
std::atomic<int> g_stop{0};

void OnSignal(int) { g_stop.store(1); }

void Usage() {
  // The usage text goes to stderr; main exits 0 after it for --help and 2 for a bad argument.
  std::fprintf(stderr,
               "usage: kalo-tmssim [--port N] [--bind ADDR] [--port-file PATH] [--quiet]\n"
               "                   [--release R] [--archive ZIP | --file NAME=PATH ...]\n"
               "                   [--block-size N] [--block-delay-ms MS]\n"
               "                   [--fault NAME[:COUNT]] ...\n"
               "Faults: nak, bad-crc, bad-length, repeat-block, other-block (per answer);\n"
               "        no-eot, cut, one-block, dotdot-entry, absolute-entry, bad-entry-crc\n"
               "        (per connection). COUNT 0 plays the fault until the program ends.\n");
}

bool ReadWhole(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Reads the file byte for byte. The result is false only when the file cannot be opened.
  out->assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  sim::TmsSimOptions options;
  options.port = 6001;
  options.echo_log = true;
  std::string port_file;
  std::vector<std::pair<sim::TmsFault, int>> faults;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Consumes the next argument as this option's value. When none is left, it prints usage and
    // exits with 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        Usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--port") {
      // atoi turns a non-number into 0. The port written to --port-file is the one the listener
      // reports, not this number.
      options.port = std::atoi(value().c_str());
    } else if (arg == "--bind") {
      options.bind = value();
    } else if (arg == "--port-file") {
      port_file = value();
    } else if (arg == "--quiet") {
      options.echo_log = false;
    } else if (arg == "--release") {
      options.release = value();
    } else if (arg == "--block-delay-ms") {
      options.block_delay_ms = std::atoi(value().c_str());
    } else if (arg == "--block-size") {
      // Start clamps the block size to at least 1 and at most what a block answer can carry.
      options.block_size = static_cast<size_t>(std::atol(value().c_str()));
    } else if (arg == "--archive") {
      std::string path = value();
      // A given archive is served exactly as read: BuildArchive then ignores --file entries and
      // the archive faults.
      if (!ReadWhole(path, &options.archive)) {
        std::fprintf(stderr, "kalo-tmssim: cannot read %s\n", path.c_str());
        return 1;
      }
    } else if (arg == "--file") {
      std::string given = value();
      // Split at the first '=', so "app/run=/data/a=b" names "app/run" and reads "/data/a=b". A
      // name cannot contain '='.
      size_t eq = given.find('=');
      sim::ArchiveEntry entry;
      if (eq == std::string::npos || !ReadWhole(given.substr(eq + 1), &entry.data)) {
        std::fprintf(stderr, "kalo-tmssim: --file NAME=PATH: cannot read %s\n", given.c_str());
        return 1;
      }
      entry.name = given.substr(0, eq);
      // Entries from --file keep the ArchiveEntry defaults: mode 0755, compressed, not a link.
      options.files.push_back(std::move(entry));
    } else if (arg == "--fault") {
      std::string given = value();
      size_t colon = given.find(':');
      sim::TmsFault fault;
      if (!sim::TmsFaultFromName(given.substr(0, colon), &fault)) {
        std::fprintf(stderr, "kalo-tmssim: unknown fault %s\n", given.c_str());
        return 2;
      }
      // Without ":COUNT" the fault plays once. "nak:3" plays three times, and a count of 0 keeps
      // it until the program ends.
      faults.emplace_back(fault,
                          colon == std::string::npos ? 1 : std::atoi(given.c_str() + colon + 1));
    } else {
      Usage();
      // Any other argument is refused with usage; only --help counts as success.
      return arg == "--help" ? 0 : 2;
    }
  }
  sim::TmsSim sim;
  if (!sim.Start(options)) {
    std::fprintf(stderr, "kalo-tmssim: %s\n", sim.error().c_str());
    return 1;
  }
  // Faults are queued on the running server in the order given.
  for (auto [fault, count] : faults) sim.InjectFault(fault, count);
  if (!port_file.empty()) {
    // Written only once the server listens, so a script waiting for this file can connect at once.
    std::ofstream(port_file) << sim.port() << "\n";
  }
  std::fprintf(stderr, "kalo-tmssim: listening on %s:%d, release %s\n", options.bind.c_str(),
               sim.port(), options.release.c_str());
  // After the handlers are set, the loop only waits; Stop then ends the server thread.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  while (!g_stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  sim.Stop();
  return 0;
}
