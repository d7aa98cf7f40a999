// kalo-vansim: the VAN host simulator as a program. Integrators point KALO_IP/KALO_PORT at it
// and steer it from the command line, a control port or its standard input.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "sim/van/van_host_sim.h"

namespace {

// Written only by the signal handler and read by the main loop; being atomic, the handler's store
// is seen by the loop.
std::atomic<int> g_stop{0};

// Only sets the flag; the loop sees it when pause returns on the signal or on poll's next 200 ms
// wakeup.
void OnSignal(int) { g_stop.store(1); }

void Usage() {
  std::fprintf(stderr,
               "usage: kalo-vansim [--port N] [--bind ADDR] [--key PEM] [--control-port N]\n"
               "                   [--port-file PATH] [--stdin] [--quiet]\n"
               "                   [--decline-all] [--decline-amount-over N] [--decline-card P]\n"
               "                   [--decline-tid T] [--fault NAME[:COUNT[:DELAY_MS]]]\n"
               "Control commands (control port or --stdin), one per line:\n"
               "  approve all | decline all [off] | decline amount-over N|off |\n"
               "  decline card PREFIX|off | decline tid TID|off |\n"
               "  fault NAME [COUNT [DELAY_MS]] | fault none | ledger | open | reset | log |\n"
               "  status | quit\n");
}

}  // namespace

int main(int argc, char** argv) {
  sim::VanSimOptions options;
  // Defaults that the flags below can change: port 19011 and the log echoed unless --quiet.
  options.port = 19011;
  options.echo_log = true;
  std::string port_file;
  bool use_stdin = false;
  sim::VanHostSim host;
  // Decline and fault flags are kept as control commands, at most 16 of them; a 17th fails the
  // npending test, falls through to Usage and exits with 2.
  std::string pending[16];
  int npending = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the flag's value; a flag with no value left prints the usage and exits with 2.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        Usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--port") {
      // atoi gives 0 for text that is not a number.
      options.port = std::atoi(next().c_str());
    } else if (a == "--bind") {
      options.bind_address = next();
    } else if (a == "--key") {
      options.private_key_pem = next();
    } else if (a == "--control-port") {
      options.control_port = std::atoi(next().c_str());
    } else if (a == "--port-file") {
      port_file = next();
    } else if (a == "--stdin") {
      use_stdin = true;
    } else if (a == "--quiet") {
      options.echo_log = false;
    } else if (a == "--decline-all" && npending < 16) {
      pending[npending++] = "decline all";
    } else if (a == "--decline-amount-over" && npending < 16) {
      pending[npending++] = "decline amount-over " + next();
    } else if (a == "--decline-card" && npending < 16) {
      pending[npending++] = "decline card " + next();
    } else if (a == "--decline-tid" && npending < 16) {
      pending[npending++] = "decline tid " + next();
    } else if (a == "--fault" && npending < 16) {
      // "--fault nak:3:50" turns into "fault nak 3 50", the same form as the control command.
      std::string f = next();
      for (char& c : f) {
        if (c == ':') c = ' ';
      }
      pending[npending++] = "fault " + f;
    } else {
      Usage();
      return 2;
    }
  }
  if (!host.Start(options)) {
    std::fprintf(stderr, "kalo-vansim: %s\n", host.error().c_str());
    return 1;
  }
  // The stored commands go through Control only after Start has succeeded.
  for (int i = 0; i < npending; ++i) {
    std::string reply = host.Control(pending[i]);
    // A prefix test: any reply that begins with "ERR" stops the program with status 2.
    if (reply.rfind("ERR", 0) == 0) {
      std::fprintf(stderr, "kalo-vansim: %s: %s", pending[i].c_str(), reply.c_str());
      return 2;
    }
  }
  std::printf("kalo-vansim listening on %s:%d", options.bind_address.c_str(), host.port());
  if (host.control_port() >= 0) std::printf(" control %d", host.control_port());
  std::printf("\n");
  std::fflush(stdout);
  // The file gets one line, "port control_port"; a file that cannot be opened is skipped without a
  // message.
  if (!port_file.empty()) {
    FILE* f = std::fopen(port_file.c_str(), "w");
    if (f != nullptr) {
      std::fprintf(f, "%d %d\n", host.port(), host.control_port());
      std::fclose(f);
    }
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::string line;
  while (g_stop.load() == 0) {
    // Without --stdin, the process sleeps until a signal arrives; after SIGINT or SIGTERM the flag
    // ends the loop.
    if (!use_stdin) {
      pause();
      continue;
    }
    // Waits on descriptor 0 for at most 200 ms, so the stop flag is checked often; timeouts and
    // errors both just go round again.
    pollfd p{0, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    // End of input ends the loop just as "quit" does; any other line's reply is written as it
    // comes back.
    if (!std::getline(std::cin, line)) break;
    if (line == "quit") break;
    std::fputs(host.Control(line).c_str(), stdout);
    std::fflush(stdout);
  }
  // Reached on every way out of the loop, so the host is always stopped before exit 0.
  host.Stop();
  return 0;
}
