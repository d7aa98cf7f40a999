// A cash receipt issue end to end, its identity typed by the customer on the simulated sign
// pad: the POS client library sends C0 over the local link, the terminal's server,
// dispatcher and cash receipt handler run it, the module takes the number on the pad, has the
// reader secure it, and the VAN host simulator approves. Beside it, in the same run, the raw
// exchanges the receipt cannot do without:
//   - the local link's round trips on loopback (ENQ run, request, response, EOT run, ACK
//     run);
//   - the pad's frames on a raw pseudo-terminal (presence, number entry and its answer,
//     presence to put it back to idle);
//   - the reader's frames on a raw pseudo-terminal (reset, U7 and its answer);
//   - the VAN exchange over plain TCP with the terminal side's RSA and SEED work.
// Every raw exchange has the receipt's peer at its other end (the pad and reader simulators,
// the host simulator with its own decryption and answer), so what a peer takes to answer
// weighs on both sides alike; only the link's server is a raw one, since that server is the
// terminal.
// The terminal calls the module through its exports as the program does; the module's device
// pauses (settle times after a reset, a handshake and before a close) are product constants
// of the serial layer, not of this path, and are set to zero through CARDELM_DEVICE_SETTLE_MS.
// The simulated customer answers the pad at once.
//
// Everything runs three times: all threads on one CPU; the terminal (and the raw exchanges'
// client side) on one CPU and the simulators on another; and where the scheduler puts them,
// for reference (bench::RunPlacements says why).
//
//   cash_receipt_bench
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
#include "module/input/pad_entry.h"
#include "module/input/pin_entry.h"
#include "module/readers/reader_utilities.h"
#include "module/transport/device_frame.h"
#include "module/transport/ic_commands.h"
#include "module/transport/serial_comm.h"
#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/net/tcp.h"
#include "platform/wipe.h"
#include "sim/devices/device_sim.h"
#include "sim/van/van_host_sim.h"
#include "terminal/app/headless_operator_ui.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/approval_access.h"
#include "terminal/service/cash_receipt_handler.h"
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

// Where the receipt's time goes inside the terminal: the module calls, timed as they run.
struct Spent {
  std::atomic<long long> ns{0};
  std::atomic<int> calls{0};
  void Add(std::chrono::steady_clock::time_point since) {
    ns.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now() - since)
                     .count());
    calls.fetch_add(1);
  }
  double MeanUs() const { return calls.load() == 0 ? 0 : ns.load() / 1000.0 / calls.load(); }
};
Spent g_pad, g_secure, g_approval;

// The module's pad entry, securing and approval through the exports the terminal program
// calls, each timed as it runs.
struct Timed {
  Spent* spent;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  ~Timed() { spent->Add(start); }
};

class TimedDevices : public ordovan::CardelmDevices {
 public:
  int IcReaderCardEncrypt(const std::string& text, std::string* answer) override {
    Timed t{&g_secure};
    return CardelmDevices::IcReaderCardEncrypt(text, answer);
  }
  int GetMsg2(int masking, int max_length, const std::string& prompt,
              std::string* digits) override {
    Timed t{&g_pad};
    return CardelmDevices::GetMsg2(masking, max_length, prompt, digits);
  }
};

class TimedApproval : public ordovan::CardelmApproval {
 public:
  int IcPos(const std::string& message, const std::string& sign, const std::string& chip,
            const std::string& extra, const std::string& auth, std::string* answer) override {
    Timed t{&g_approval};
    return CardelmApproval::IcPos(message, sign, chip, extra, auth, answer);
  }
};

// C0, income deduction, the identity typed on the pad (source "Y").
std::string ReceiptRequest() {
  return "C0" + std::string("1234567890") + "00" + "000033000" + "000003000" + "000000000" +
         Pad("", 12) + Pad("", 6) + " " + Pad("", 67) + "Y" + Pad("", 12) + Pad("", 8) +
         Pad("", 6) + Pad("", 8) + Pad("", 30) + Pad("", 18);
}

// The simulators run in a child process of their own (as in the credit sale bench), so their
// threads do not share this process's allocator and log. The child writes the configuration,
// sets the pad's answer, says so on `ready` (the reader's and the pad's paths) and lives until
// `hold` closes.
pid_t StartSimulators(const std::string& config, std::string* reader_path, std::string* pad_path) {
  int ready[2], hold[2];
  if (pipe(ready) != 0 || pipe(hold) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    close(hold[1]);
    bench::PinPeers();
    sim::DeviceSim devices({false, true, ""});
    sim::VanHostSim host;
    std::string error;
    if (!devices.Start(&error) || !host.Start(sim::VanSimOptions{})) {
      std::fprintf(stderr, "simulators: %s %s\n", error.c_str(), host.error().c_str());
      _exit(1);
    }
    testing_support::WriteFile(
        config, "[CONFIG]\nTYPE=TEST\nLOG=N\nSIGN_TIMEOUT=5\nKALO_IP=127.0.0.1\nKALO_PORT=" +
                    std::to_string(host.port()) +
                    "\nREADER_BAUDRATE=115200\nSIGN_BAUDRATE=38400\n"
                    "[VIRTUAL_POS]\nLOG=N\nNO_CVM=999999999\n");
    devices.WriteConfig(config, 11, 0, 13, true);
    devices.pad().SetNumber("01012345678");
    devices.pad().SetEntryDelay(0);
    std::string paths = devices.ReaderPath(1) + "\n" + devices.SignPadPath() + "\n";
    ssize_t w = write(ready[1], paths.data(), paths.size());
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
  char buf[1024];
  ssize_t n = read(ready[0], buf, sizeof buf);
  close(ready[0]);
  if (n <= 1) return -1;
  std::string both(buf, static_cast<size_t>(n));
  size_t cut = both.find('\n');
  if (cut == std::string::npos) return -1;
  reader_path->assign(both.substr(0, cut));
  pad_path->assign(both.substr(cut + 1, both.size() - cut - 2));
  // `hold[1]` stays open for the life of this process: the child ends when it closes.
  return pid;
}

int Run(const bench::Placement& placement) {
  testing_support::TempHome home;
  std::string reader_path, pad_path;
  if (StartSimulators(home.Config(), &reader_path, &pad_path) < 0) {
    std::fprintf(stderr, "the simulators did not start\n");
    return 1;
  }
  cardelm::ModuleContext context;
  context.devices.reset_settle_ms = 0;
  context.devices.close_settle_ms = 0;
  context.devices.handshake_settle_ms = 0;
  cardelm::ScopedModuleContextOverride use(context);
  cardelm::LoadModuleSettings();

  // The terminal, in process.
  ordovan::HeadlessOperatorUi ui(nullptr, 0);
  ordovan::ActivityLog log(home.path(), platform::DefaultClock());
  ordovan::CardelmModule module;
  ordovan::Dispatcher dispatcher(module, &log);
  ordovan::PendingApproval pending;
  ordovan::EntryWaits waits;
  TimedDevices device_module;
  TimedApproval approval;
  ordovan::DeviceAccess access(module, device_module, &log, &ui, waits,
                               home.File("saved_device_keys"));
  if (!bench::RunStartupChecks(home.path(), home.Config(), access, ui, log)) {
    std::fprintf(stderr, "the reader did not pass its start-up checks\n");
    return 1;
  }
  ordovan::ReversedStore reversed(module, home.File("reversed"));
  ordovan::CashReceiptHandler receipts(ordovan::HandlerSeams{
      module, access, approval, pending, reversed, &log, platform::DefaultClock()});
  receipts.Register(dispatcher);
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
  const std::string request = ReceiptRequest();
  int failures = 0;
  std::string last;
  auto receipt = [&] {
    char response[ORDOLINK_RESPONSE_SIZE] = {0};
    int n =
        OrdovanD("127.0.0.1", server.port(), "13", 38400, "11", 115200, request.c_str(), response);
    if (n != 188 || std::string(response + 12, 4) != "0000") {
      ++failures;
      last.assign(response, n > 0 ? static_cast<size_t>(n) : 0);
    }
  };
  receipt();
  if (failures > 0) {
    std::fprintf(stderr, "the receipt failed: %s\n", last.c_str());
    return 1;
  }

  // Baselines. The link: the same request frame and a 188-byte answer.
  std::string frame =
      "\x02"
      "13\x1c"
      "38400\x1c"
      "11\x1c"
      "115200\x1c" +
      request + "\x1c\x1c\x03";
  char length[8];
  std::snprintf(length, sizeof length, "%04zu", frame.size());
  const std::string wire = length + frame;
  RawLinkServer raw_link(wire.size(), "0188" + std::string(188, 'A'));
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
    std::string in(192, '\0');
    net::RecvExact(c.get(), in.data(), in.size(), 2000, 100, 1);
    net::SendAll(c.get(), eot.data(), eot.size());
    char ack[ordolink::wire::kRunLength];
    net::RecvExact(c.get(), ack, sizeof ack, 2000, 100, 1);
  };
  // The pad's frames: presence, the number entry and its answer, presence again.
  cardelm::PadEntryRequest entry_request;
  entry_request.mode = cardelm::PadEntryMode::kMaskedNumber;
  entry_request.max_length = 18;
  const std::string presence = cardelm::BuildFrame(0xA0, "27");
  const std::string entry = cardelm::BuildFrame(0xA3, cardelm::NumberEntryPayload(entry_request));
  auto pad_frames = [&] {
    int fd = OpenRawPty(pad_path);
    bool ok = true;
    for (const std::string* f : {&presence, &entry, &presence}) {
      ssize_t w = write(fd, f->data(), f->size());
      (void)w;
      ok = ReadFrame(fd) && ok;
    }
    if (!ok) ++failures;
    close(fd);
  };
  // The reader's frames: the reset and the securing of the number.
  const std::string t1 = cardelm::BuildIcRequest("T1", '3', '0', cardelm::ic_payload::T1());
  const std::string u7 =
      cardelm::BuildIcRequest("U7", '0', '0', cardelm::ic_payload::U7("01012345678"));
  auto reader_frames = [&] {
    int fd = OpenRawPty(reader_path);
    ssize_t w = write(fd, t1.data(), t1.size());
    w = write(fd, u7.data(), u7.size());
    (void)w;
    if (!ReadFrame(fd)) ++failures;
    close(fd);
  };
  // The VAN exchange: the message the receipt sent, over plain TCP to the host simulator the
  // receipt talks to, which approves it again.
  cardelm::PkeyPtr pub = cardelm::VanPublicKeyFor("TEST", "");
  // The message as the reversed store kept it: the pending-approval record is emptied by the
  // server loop once the connection ends, so it cannot be read here.
  const ordovan::ReversedEntry stored = reversed.Load();
  if (stored.request.empty()) {
    std::fprintf(stderr, "the reversed store holds no VAN message\n");
    return 1;
  }
  const std::string& van_message = stored.request;
  const int host_port = std::atoi(module.GetFlag("CONFIG", "KALO_PORT", 16).c_str());
  cardelm::PrepareOptions po;
  po.secured = true;
  po.code = "bq";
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
    char eot_byte;
    net::RecvExact(fd.get(), &eot_byte, 1, 5000, 100, 10);
  };
  // What the receipt writes durably beside them (as the credit sale bench shows it): the
  // reversed store filled before the answer goes out and marked delivered when the EOT run
  // arrives.
  ordovan::ReversedStore store_copy(module, home.File("reversed_copy"));
  auto store_writes = [&] {
    store_copy.Save(stored);
    store_copy.SetDelivery(ordovan::Delivery::kConfirmed);
  };

  bench::Timing t_link, t_pad, t_reader, t_van, t_store, t_receipt;
  bench::MeasureInTurns({{link_round_trip, &t_link},
                         {pad_frames, &t_pad},
                         {reader_frames, &t_reader},
                         {van_exchange, &t_van},
                         {store_writes, &t_store},
                         {receipt, &t_receipt}},
                        10, 150);
  const double base = t_link.Median() + t_pad.Median() + t_reader.Median() + t_van.Median();
  std::printf("link round trips on loopback       median %9.1f us\n", t_link.Median() / 1000.0);
  std::printf("pad frames on a raw pty            median %9.1f us\n", t_pad.Median() / 1000.0);
  std::printf("reader frames on a raw pty         median %9.1f us\n", t_reader.Median() / 1000.0);
  std::printf("VAN exchange, TCP + crypto         median %9.1f us\n", t_van.Median() / 1000.0);
  std::printf("reversed store, its 2 writes       median %9.1f us\n", t_store.Median() / 1000.0);
  std::printf("cash receipt end to end            median %9.1f us\n", t_receipt.Median() / 1000.0);
  bench::PrintRatio("cash receipt vs the sum of its raw exchanges", t_receipt.Median(), base,
                    placement.goal);
  bench::PrintRatio("the same without the reversed store's writes",
                    t_receipt.Median() - t_store.Median(), base, placement.goal);
  std::printf("inside: pad entry %.1f us, securing %.1f us, KaloIcPos %.1f us (means)\n",
              g_pad.MeanUs(), g_secure.MeanUs(), g_approval.MeanUs());
  if (failures > 0) std::printf("(%d failed exchanges: %s)\n", failures, last.c_str());
  server.RequestStop();
  server.Join();
  return 0;
}

}  // namespace

int main() {
  // The module's device pauses (settle times after a reset, before a close) are product
  // constants of the serial layer, not of this path: none here, read at the module's start.
  setenv(cardelm::kDeviceSettleEnv, "0", 1);
  int rc = bench::RunPlacements(Run, "<= 1.5");
  std::fflush(stdout);
  return rc;
}
