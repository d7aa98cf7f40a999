// A credit approval end to end: the POS client library sends S0 over the local link, the
// terminal's server, dispatcher and credit handler run it, the card (a chip card already in
// the simulated reader, no PIN, no signature) is read and the VAN host simulator approves.
// Beside it, in the same run, the raw exchanges the sale cannot do without:
//   - the local link's round trips on loopback (ENQ run, request, response, EOT run, ACK
//     run);
//   - the reader's frames on a raw pseudo-terminal (reset, S2 and its answer, S5 and its
//     answer);
//   - the VAN exchange over plain TCP with the terminal side's RSA and SEED work.
// Every raw exchange has the sale's peer at its other end (the reader simulator, the host
// simulator with its own decryption and answer), so what a peer takes to answer weighs on
// both sides alike; only the link's server is a raw one, since that server is the terminal.
// The terminal calls the module through its exports as the program does; the module's device
// pauses (settle times after a reset and before a close) are product constants of the serial
// layer, not of this path, and are set to zero through CARDELM_DEVICE_SETTLE_MS.
//
// Everything runs three times: all threads on one CPU; the terminal (and the raw exchanges'
// client side) on one CPU and the simulators on another; and where the scheduler puts them,
// for reference (bench::RunPlacements says why).
//
// Second figure: 10,000 approvals through the same in-process terminal, its resident memory
// and open descriptors before and after.
//
//   credit_sale_bench [approvals-for-the-memory-figure]
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "bench/bench_util.h"
#include "bench/program_hooks.h"
#include "bench/raw_exchanges.h"
#include "include/ordolink.h"
#include "link/local_link_wire.h"
#include "module/approval/approval.h"
#include "module/core/config_file.h"
#include "module/core/message_security.h"
#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/core/rsa_wrap.h"
#include "module/core/seed_cipher.h"
#include "module/readers/card_reading.h"
#include "module/transport/ic_commands.h"
#include "module/transport/serial_comm.h"
#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/net/tcp.h"
#include "sim/devices/device_sim.h"
#include "sim/van/van_host_sim.h"
#include "terminal/app/headless_operator_ui.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/approval_access.h"
#include "terminal/service/credit_handler.h"
#include "terminal/service/device_access.h"
#include "terminal/service/dispatcher.h"
#include "terminal/service/link_server.h"
#include "terminal/service/module_access.h"
#include "terminal/service/network_cancel.h"
#include "terminal/service/pending_approval.h"
#include "terminal/service/reversal_access.h"
#include "terminal/service/reversed_store.h"
#include "tests/support/temp_home.h"

namespace net = platform::net;

namespace {

using bench::OpenRawPty;
using bench::Pad;
using bench::RawLinkServer;
using bench::ReadAll;
using bench::ReadFrame;

std::string SaleRequest() {
  return "S0" + std::string("1234567890") + "00" + "000010000" + "000000909" + "000000000" +
         Pad("", 12) + Pad("", 6) + Pad("", 6) + "  " + Pad("", 12) + Pad("", 8) + Pad("", 6) +
         Pad("", 7) + Pad("", 13) + Pad("", 40) + Pad("", 1024) + Pad("", 30);
}

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n - 3;  // ".", ".." and the directory's own descriptor
}

// The simulators run in a child process of their own, so that what they keep (the host's
// ledger, the devices' trace) is not counted as the terminal's memory. The child writes the
// configuration, puts the card in the slot, says so on `ready` and lives until `hold` closes.
pid_t StartSimulators(const std::string& config, std::string* reader_path) {
  int ready[2], hold[2];
  if (pipe(ready) != 0 || pipe(hold) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    close(hold[1]);
    bench::PinPeers();
    sim::DeviceSim devices({false, false, ""});
    sim::VanHostSim host;
    std::string error;
    if (!devices.Start(&error) || !host.Start(sim::VanSimOptions{})) {
      std::fprintf(stderr, "simulators: %s %s\n", error.c_str(), host.error().c_str());
      _exit(1);
    }
    testing_support::WriteFile(
        config,
        "[CONFIG]\nTYPE=TEST\nLOG=N\nKALO_IP=127.0.0.1\nKALO_PORT=" + std::to_string(host.port()) +
            "\nREADER_BAUDRATE=115200\nSIGN_PORT=0\nSIGN_BAUDRATE=0\n"
            "[VIRTUAL_POS]\nLOG=N\nNO_CVM=999999999\n");
    devices.WriteConfig(config, 11, 0, 0, true);
    devices.reader(1).Insert(*sim::FindTestCard("visa"));
    std::string path = devices.ReaderPath(1) + "\n";
    ssize_t w = write(ready[1], path.data(), path.size());
    (void)w;
    char c;
    while (read(hold[0], &c, 1) > 0) {
    }
    devices.Stop();
    host.Stop();
    _exit(0);
  }
  close(ready[1]);
  close(hold[0]);
  char buf[512];
  ssize_t n = read(ready[0], buf, sizeof buf);
  close(ready[0]);
  if (n <= 1) return -1;
  reader_path->assign(buf, static_cast<size_t>(n - 1));
  // `hold[1]` stays open for the life of this process: the child ends when it closes.
  return pid;
}

int Run(int approvals, const char* goal) {
  testing_support::TempHome home;
  std::string reader_path;
  pid_t simulators = StartSimulators(home.Config(), &reader_path);
  if (simulators < 0) {
    std::fprintf(stderr, "the simulators did not start\n");
    return 1;
  }
  cardelm::ModuleContext context;
  context.devices.reset_settle_ms = 0;
  context.devices.close_settle_ms = 0;
  cardelm::ScopedModuleContextOverride use(context);
  cardelm::LoadModuleSettings();

  // The terminal, in process.
  ordovan::HeadlessOperatorUi ui(nullptr, 0);
  ordovan::ActivityLog log(home.path(), platform::DefaultClock());
  ordovan::CardelmModule module;
  ordovan::Dispatcher dispatcher(module, &log);
  ordovan::PendingApproval pending;
  ordovan::EntryWaits waits;
  // The module's exports, as the terminal program calls them.
  ordovan::CardelmDevices device_module;
  ordovan::CardelmApproval approval;
  ordovan::DeviceAccess access(module, device_module, &log, &ui, waits,
                               home.File("saved_device_keys"));
  // The start-up checks tell the reader's identity to the store: the sale's authentication
  // information needs no frame.
  if (!bench::RunStartupChecks(home.path(), home.Config(), access, ui, log)) {
    std::fprintf(stderr, "the reader did not pass its start-up checks\n");
    return 1;
  }
  ordovan::ReversedStore reversed(module, home.File("reversed"));
  ordovan::CreditHandler credit(ordovan::HandlerSeams{module, access, approval, pending, reversed,
                                                      &log, platform::DefaultClock()});
  credit.Register(dispatcher);
  ordovan::LinkServer server(dispatcher, ui, log, pending);
  // The program's hooks: the delivery mark written when the EOT run arrives, the check for
  // an approval still awaiting its cancel before each request.
  ordovan::CardelmReversal reversal(&log);
  reversal.UseDevices(&access);
  ordovan::NetworkCancel cancel(module, approval, reversal, reversed, ui, &log);
  bench::SetProgramHooks(server, reversed, cancel, pending);
  if (!server.Open("127.0.0.1", 0) || !server.Start()) {
    std::fprintf(stderr, "cannot start the server\n");
    return 1;
  }
  const std::string request = SaleRequest();
  int failures = 0;
  std::string last;
  auto sale = [&] {
    char response[ORDOLINK_RESPONSE_SIZE] = {0};
    int n = OrdovanD("127.0.0.1", server.port(), "0", 0, "11", 115200, request.c_str(), response);
    if (n != 248 || std::string(response + 12, 4) != "0000") {
      ++failures;
      last.assign(response, n > 0 ? static_cast<size_t>(n) : 0);
    }
  };
  sale();
  if (failures > 0) {
    std::fprintf(stderr, "the sale failed: %s\n", last.c_str());
    return 1;
  }

  // Baselines. The link: the same request frame and a 248-byte answer.
  std::string frame =
      "\x02"
      "0\x1c"
      "0\x1c"
      "11\x1c"
      "115200\x1c" +
      request + "\x1c\x1c\x03";
  char length[8];
  std::snprintf(length, sizeof length, "%04zu", frame.size());
  const std::string wire = length + frame;
  RawLinkServer raw_link(wire.size(), "0248" + std::string(248, 'A'));
  const std::string eot = ordolink::wire::ControlRun(platform::ascii::kEot);
  auto link_round_trip = [&] {
    net::Fd c;
    if (net::ConnectTcp("127.0.0.1", raw_link.port(), 2000, net::ConnectUntil::kConnected, &c) !=
        net::ConnectError::kNone) {
      return;
    }
    char enq[ordolink::wire::kRunLength];
    net::RecvExact(c.get(), enq, sizeof enq, 2000, 100, 1);
    net::SendAll(c.get(), wire.data(), wire.size());
    std::string in(252, '\0');
    net::RecvExact(c.get(), in.data(), in.size(), 2000, 100, 1);
    net::SendAll(c.get(), eot.data(), eot.size());
    char ack[ordolink::wire::kRunLength];
    net::RecvExact(c.get(), ack, sizeof ack, 2000, 100, 1);
  };
  // The reader's frames.
  const std::string path = reader_path;
  const std::string t1 = cardelm::BuildIcRequest("T1", '3', 'F', cardelm::ic_payload::T1());
  const std::string s2 = cardelm::BuildIcRequest("S2", '0', '0', cardelm::ic_payload::S2());
  // The raw frames take their sequence number from a copy of the configuration. Written to
  // the sale's own file, the baseline would be a second writer the module cannot know of:
  // every settings load of the next sale would find the file just changed and read it whole,
  // which no terminal sees between its sales.
  const std::string config = home.File("raw_frames.ini");
  testing_support::WriteFile(config, testing_support::ReadFile(home.Config()));
  auto reader_frames = [&] {
    int fd = OpenRawPty(path);
    ssize_t w = write(fd, t1.data(), t1.size());
    w = write(fd, s2.data(), s2.size());
    bool ok = ReadFrame(fd);
    const std::string s5 = cardelm::BuildIcRequest(
        "S5", '0', '2',
        cardelm::ic_payload::S5("1234567890", 10000, cardelm::ReaderClockText(),
                                cardelm::TakeIcSeqNum(config)));
    w = write(fd, s5.data(), s5.size());
    (void)w;
    ok = ReadFrame(fd) && ok;
    if (!ok) ++failures;
    close(fd);
  };
  // The VAN exchange: the message the sale sent, over plain TCP to the host simulator the
  // sale talks to, which approves it again.
  cardelm::PkeyPtr pub = cardelm::VanPublicKeyFor("TEST", "");
  // The message as the reversed store kept it: the pending-approval record is emptied by the
  // server loop once the connection ends, so it cannot be read here.
  const ordovan::ReversedEntry entry = reversed.Load();
  if (entry.request.empty()) {
    std::fprintf(stderr, "the reversed store holds no VAN message\n");
    return 1;
  }
  const std::string& van_message = entry.request;
  const int host_port = std::atoi(module.GetFlag("CONFIG", "KALO_PORT", 16).c_str());
  cardelm::PrepareOptions po;
  po.secured = true;
  po.code = "IA";
  // The raw exchange makes its key and block here: the terminal's ones made ahead are what the
  // sale is measured on, not the baseline.
  po.prepared_key = false;
  auto van_exchange = [&] {
    cardelm::WireRequest w;
    cardelm::PrepareRequest(van_message, po, pub.get(), &w);
    net::Fd fd;
    net::ConnectTcp("127.0.0.1", host_port, 5000, net::ConnectUntil::kConnected, &fd);
    net::SetNoDelay(fd.get());
    net::SendAll(fd.get(), w.key_block.data(), w.key_block.size());
    net::SendAll(fd.get(), w.message.data(), w.message.size());
    char head[6];
    net::RecvExact(fd.get(), head, 6, 5000, 100, 10);
    std::string body(static_cast<size_t>(std::atoi(std::string(head, 6).c_str())), '\0');
    net::RecvExact(fd.get(), body.data(), body.size(), 5000, 100, 10);
    cardelm::SecureBytes plain;
    if (cardelm::DecryptResponse(cardelm::View(w.exchange_key), body, &plain) < 0) ++failures;
    net::SendAll(fd.get(), &platform::ascii::kAck, 1);
    char eot;
    net::RecvExact(fd.get(), &eot, 1, 5000, 100, 10);
  };

  // What the sale writes durably beside them: the reversed store holds the answered approval
  // (awaiting its confirmation) before the answer goes to the POS side and is marked
  // delivered when the EOT run arrives.
  ordovan::ReversedStore store_copy(module, home.File("reversed_copy"));
  auto store_writes = [&] {
    store_copy.Save(entry);
    store_copy.SetDelivery(ordovan::Delivery::kConfirmed);
  };

  bench::Timing t_link, t_reader, t_van, t_store, t_sale;
  bench::MeasureInTurns({{link_round_trip, &t_link},
                         {reader_frames, &t_reader},
                         {van_exchange, &t_van},
                         {store_writes, &t_store},
                         {sale, &t_sale}},
                        10, 150);
  const double base = t_link.Median() + t_reader.Median() + t_van.Median();
  std::printf("link round trips on loopback       median %9.1f us\n", t_link.Median() / 1000.0);
  std::printf("reader frames on a raw pty         median %9.1f us\n", t_reader.Median() / 1000.0);
  std::printf("VAN exchange, TCP + crypto         median %9.1f us\n", t_van.Median() / 1000.0);
  std::printf("reversed store, its 2 writes       median %9.1f us\n", t_store.Median() / 1000.0);
  std::printf("credit sale end to end             median %9.1f us\n", t_sale.Median() / 1000.0);
  bench::PrintRatio("credit sale vs the sum of its raw exchanges", t_sale.Median(), base, goal);
  bench::PrintRatio("the same without the reversed store's writes",
                    t_sale.Median() - t_store.Median(), base, goal);

  // Memory and descriptors after many approvals.
  for (int i = 0; i < 200; ++i) sale();
  const long rss_before = ResidentKb();
  const int fds_before = OpenDescriptors();
  for (int i = 0; i < approvals; ++i) sale();
  const long rss_after = ResidentKb();
  const int fds_after = OpenDescriptors();
  std::printf(
      "after %d approvals: resident %ld kB -> %ld kB (%+ld kB, goal <= 1024), "
      "descriptors %d -> %d\n",
      approvals, rss_before, rss_after, rss_after - rss_before, fds_before, fds_after);
  if (failures > 0) std::printf("(%d failed exchanges: %s)\n", failures, last.c_str());
  server.RequestStop();
  server.Join();
  return 0;
}

}  // namespace

static int g_approvals = 10000;
static int RunWithCount(const bench::Placement& placement) {
  return Run(g_approvals, placement.goal);
}

int main(int argc, char** argv) {
  // The module's device pauses (settle times after a reset, before a close) are product
  // constants of the serial layer, not of this path: none here, read at the module's start.
  setenv(cardelm::kDeviceSettleEnv, "0", 1);
  if (argc > 1) g_approvals = std::atoi(argv[1]);
  int rc = bench::RunPlacements(RunWithCount, "<= 1.5");
  // Ends the simulators' child: its hold pipe closes with this process.
  std::fflush(stdout);
  return rc;
}
