// The reliability figure: many approvals through the whole chain (POS client library
// or a raw link client -> `ordovan --headless` as a child process -> the security module ->
// simulated reader and pad -> VAN host simulator), each with one fault drawn from a seeded
// generator. Afterwards the host's ledger decides: no approval stands that the POS never
// confirmed, no approval the POS confirmed was taken back, and none was taken back twice.
//
// The kinds of approval it drives are rows of a table (how the request is built, what an
// approved response looks like, which ledger entries are its approvals): credit, and the
// others the terminal takes back on its own when the POS never confirms them (cash receipt,
// point earn, cash IC purchase, zero-pay payment). The kinds run interleaved in a seeded
// order; each sale draws its fault.
//
// The simulated devices answer at once, so the terminal program runs with the serial
// layer's settle pauses cut short (CARDELM_DEVICE_SETTLE_MS); everything else is the
// product's own timing.
//
// ORDO_SOAK_VERBOSE=1 prints a line per sale (2: with the host's lines). ORDO_SOAK_APPROVALS
// sets the number of credit approvals (1000 by default, fewer in a sanitizer build),
// ORDO_SOAK_OTHER_APPROVALS that of each further kind (an eighth of the credit count, at least
// 20, by default), ORDO_SOAK_SEED the seed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "include/ordolink.h"
#include "module/core/van_codes.h"
#include "platform/net/tcp.h"
#include "sim/devices/device_sim.h"
#include "sim/van/van_host_sim.h"
#include "terminal/service/link_wire.h"
#include "tests/support/temp_home.h"

#ifndef ORDO_SOAK_DEFAULT_APPROVALS
#define ORDO_SOAK_DEFAULT_APPROVALS 1000
#endif

namespace {
// The serial settle pauses of the terminal program under test (milliseconds). The reader
// simulator answers from its own thread at once; the reset pause still gives a report that
// crossed the reset time to arrive before the module purges the line, as on real devices.
constexpr char kDeviceSettleMs[] = "10";
}  // namespace

namespace {

namespace net = platform::net;
using Clock = std::chrono::steady_clock;

enum class Fault {
  kNone,
  kPosClosesBeforeEot,
  kPosBrokenEot,
  kHostWithholdsEot,
  kHostAnswerLost,
  kCancelLostHostEot,   // the host withholds its EOT and the automatic cancel is lost too
  kCancelLostPosClose,  // the POS closes before its EOT and the network cancel is lost too
  kKilledAfterApproval,
  kKilledBeforeHostEot,  // killed between the host's answer (acknowledged) and its EOT
  kCount
};

const char* FaultName(Fault f) {
  switch (f) {
    case Fault::kNone:
      return "none";
    case Fault::kPosClosesBeforeEot:
      return "POS closes before EOT";
    case Fault::kPosBrokenEot:
      return "POS broken EOT run";
    case Fault::kHostWithholdsEot:
      return "host withholds EOT";
    case Fault::kHostAnswerLost:
      return "host answer lost";
    case Fault::kCancelLostHostEot:
      return "cancel lost (host EOT)";
    case Fault::kCancelLostPosClose:
      return "cancel lost (POS close)";
    case Fault::kKilledAfterApproval:
      return "ordovan killed";
    case Fault::kKilledBeforeHostEot:
      return "killed before host EOT";
    default:
      return "?";
  }
}

int FreePort() {
  net::Fd fd;
  net::ListenTcp("127.0.0.1", 0, &fd);
  return net::LocalPort(fd.get());
}

std::string Pad(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// ---- the kinds of approval ----

// One kind of approval: its request, its approved response and the host family whose
// approvals in the ledger are its own. The amount names the sale in the ledger, so `request`
// must carry it there; the sale's number keeps the fields a kind needs unique apart.
struct ApprovalKind {
  const char* name;
  std::string (*request)(long amount, long sale);
  // The first two characters of this kind's response frame.
  const char* response_code;
  bool (*approved)(const std::string& response);
  cardelm::VanFamily family;
  // Puts what the customer presents in front of the devices before each sale.
  void (*present)(sim::DeviceSim& devices);
  // The host exchanges a sale holds before its approval (the cash IC card's pre-inquiry):
  // the host's faults are aimed past them, and a sale's cancel is awaited after them.
  size_t lead_exchanges = 0;
};

// An approval of `kind` in the host's ledger (not a cancel, not a refusal, not an inquiry).
bool LedgerApproval(const ApprovalKind& kind, const sim::LedgerEntry& e) {
  return cardelm::FamilyOf(e.code) == kind.family && !e.cancel && e.approved &&
         !e.approval_number.empty();
}

std::string Digits(long n, int width) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*ld", width, n);
  return text;
}

// The response of a known size whose code and result field say approved.
bool ApprovedAs(const std::string& r, size_t size, const char* code, const char* ok) {
  return r.size() == size && r.compare(0, 2, code) == 0 && r.compare(12, std::strlen(ok), ok) == 0;
}

std::string CreditRequest(long amount, long) {
  return std::string("S0") + "1234567890" + "00" + Digits(amount, 9) + "000000909" + "000000000" +
         Pad("", 12) + Pad("", 6) + Pad("", 6) + "  " + Pad("", 12) + Pad("", 8) + Pad("", 6) +
         Pad("", 7) + Pad("", 13) + Pad("", 40) + Pad("", 1024) + Pad("", 30);
}

bool CreditApproved(const std::string& r) { return ApprovedAs(r, 248, "SA", "0000"); }

void InsertChipCard(sim::DeviceSim& devices) {
  // Under NO_CVM so no signature is asked.
  devices.reader(1).Insert(*sim::FindTestCard("visa"));
}

// C0 for income deduction with the identity the POS program gives (source "I"): nothing is
// asked of the customer, so the faults meet the approval and not a device.
std::string CashReceiptRequest(long amount, long) {
  return "C0" + std::string("1234567890") + "00" + Digits(amount, 9) + "000000000" + "000000000" +
         Pad("", 12) + Pad("", 6) + " " + Pad("", 67) + "I" + Pad("", 12) + Pad("", 8) +
         Pad("", 6) + Pad("", 8) + Pad("", 30) + Pad("01055556666", 18);
}

bool CashReceiptApproved(const std::string& r) { return ApprovedAs(r, 188, "CA", "0000"); }

// Y0 for a pay service that takes the number the POS program read itself.
std::string PointEarnRequest(long amount, long) {
  return "Y0" + std::string("1234567890") + "00" + "KKO" + Digits(amount, 9) + Pad("", 6) +
         Pad("", 12) + Pad("", 6) + Pad("", 342) + Pad("", 200) + "I" + " " + Pad("", 20) +
         Pad("6210000000000007", 64);
}

bool PointEarnApproved(const std::string& r) { return ApprovedAs(r, 1058, "YA", "0000"); }

// H0, the bank card's chip on the reader and its PIN on the pad.
std::string CashIcRequest(long amount, long) {
  return "H0" + std::string("1234567890") + Digits(amount, 9) + "000000000" + "000000000" +
         Pad("", 13) + Pad("", 8) + " ";
}

bool CashIcApproved(const std::string& r) { return ApprovedAs(r, 199, "HA", "O"); }

void InsertCashCard(sim::DeviceSim& devices) {
  devices.pad().SetPin("1234");
  devices.reader(1).Insert(*sim::FindTestCard("cash-one"));
}

// Z0 with the QR code the POS program's scanner read; payments are told apart by the serial.
std::string ZeroPayRequest(long amount, long sale) {
  return "Z0" + std::string("1234567890") + Digits(sale % 1000000, 6) + "Q" +
         Pad("1-20261213-" + Digits(sale % 1000000, 6) + "-KALO-9876543210", 60) +
         Pad("MERCHANT", 50) + Digits(amount, 9) + "000000000" + "000000000" + Pad("", 6) +
         Pad("", 13) + " " + Pad("", 113);
}

bool ZeroPayApproved(const std::string& r) { return ApprovedAs(r, 290, "ZA", "O00"); }

void PresentNothing(sim::DeviceSim&) {}

// Credit first: its count is the soak's main figure; the others share a smaller count.
const ApprovalKind kKinds[] = {
    {"credit", CreditRequest, "SA", CreditApproved, cardelm::VanFamily::kCredit, InsertChipCard},
    {"cash receipt", CashReceiptRequest, "CA", CashReceiptApproved,
     cardelm::VanFamily::kCashReceipt, PresentNothing},
    {"point earn", PointEarnRequest, "YA", PointEarnApproved, cardelm::VanFamily::kEasyPay,
     PresentNothing},
    {"cash IC", CashIcRequest, "HA", CashIcApproved, cardelm::VanFamily::kCashIc, InsertCashCard,
     1},
    {"zero-pay", ZeroPayRequest, "ZA", ZeroPayApproved, cardelm::VanFamily::kZeroPay,
     PresentNothing},
};
constexpr size_t kKindCount = sizeof kKinds / sizeof kKinds[0];

long EnvLong(const char* name, long fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  return (end != nullptr && *end == '\0' && n > 0) ? n : fallback;
}

struct Attempt {
  size_t kind = 0;
  Fault fault = Fault::kNone;
  long amount = 0;
  bool confirmed = false;  // the POS had the approved response and its EOT run was acknowledged
};

struct Row {
  int sales = 0, approvals = 0, delivered = 0, cancelled = 0, standing_undelivered = 0,
      wrongly_cancelled = 0, double_cancels = 0;
};

class CreditSoakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.Start(sim::VanSimOptions{})) << host_.error();
    ASSERT_TRUE(devices_.Start());
    port_ = FreePort();
    testing_support::WriteFile(
        home_.Config(),
        "[CONFIG]\nTYPE=TEST\nLOG=N\nIC_TIMEOUT=5\nSIGN_TIMEOUT=5\nKALO_IP=127.0.0.1\n"
        "KALO_PORT=" +
            std::to_string(host_.port()) +
            "\nREADER_BAUDRATE=115200\nSIGN_BAUDRATE=38400\n"
            "[VIRTUAL_POS]\nLOG=N\nNO_CVM=50000\nSERVER_PORT=" +
            std::to_string(port_) + "\n");
    ASSERT_TRUE(devices_.WriteConfig(home_.Config(), 11, 0, 13, true));
    ASSERT_NE(sim::FindTestCard("visa"), nullptr);
  }
  void TearDown() override {
    Stop(SIGTERM);
    devices_.Stop();
    host_.Stop();
  }

  void Start() {
    std::string control = home_.File("control.sock");
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      setenv("ORDOVAN_CONTROL", control.c_str(), 1);
      setenv("CARDELM_DEVICE_SETTLE_MS", kDeviceSettleMs, 1);
      // The program's own lines go to a file of its home, not into the test's table.
      int out = open(home_.File("ordovan.out").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
      }
      std::string port = std::to_string(port_);
      execl("./ordovan", "ordovan", "--home", home_.path().c_str(), "--headless", "--serve",
            "--port", port.c_str(), "--quiet", static_cast<char*>(nullptr));
      _exit(127);
    }
    // The start's recovery runs before the server serves: once it answers, it is done.
    for (int i = 0; i < 1000; ++i) {
      net::Fd probe;
      if (net::ConnectTcp("127.0.0.1", port_, 100, net::ConnectUntil::kReadable, &probe) ==
          net::ConnectError::kNone) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "ordovan did not start serving";
  }
  void Stop(int sig) {
    if (pid_ <= 0) return;
    kill(pid_, sig);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  void Restart(int sig) {
    Stop(sig);
    Start();
  }

  // The host appends an exchange to its ledger once it ended on its side; wait until the
  // ledger has stopped growing.
  void AwaitQuietLedger() {
    size_t last = host_.Ledger().size();
    for (int still = 0, i = 0; still < 5 && i < 500; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      size_t now = host_.Ledger().size();
      still = now == last ? still + 1 : 0;
      last = now;
    }
  }
  bool AwaitLedgerSize(size_t n) {
    for (int i = 0; i < 1000; ++i) {
      if (host_.Ledger().size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // The server cancels after the POS has gone; the next sale's faults must not meet that
  // cancel, so wait for it to reach the host.
  void SettleCancel(size_t before) {
    EXPECT_TRUE(AwaitLedgerSize(before + 2)) << "no cancel after the POS went";
  }
  // The host's faults for the approval and what follows it, past the kind's lead exchanges.
  void AimFaults(const ApprovalKind& kind, std::vector<sim::VanFault> faults) {
    faults.insert(faults.begin(), kind.lead_exchanges, sim::VanFault::kNone);
    host_.InjectFaultSequence(faults);
  }

  // Through the client library: true when the approved response came back confirmed.
  bool LibrarySale(const ApprovalKind& kind, long amount, long sale) {
    char response[ORDOLINK_RESPONSE_SIZE] = {0};
    int n = OrdovanS("127.0.0.1", port_, kind.request(amount, sale).c_str(), response);
    return n > 0 && kind.approved(std::string(response, static_cast<size_t>(n)));
  }

  // By hand up to the response; `after` then breaks the procedure. Returns the response body.
  enum class After { kClose, kBrokenEot, kHold, kNoResponse };
  std::string RawSale(const ApprovalKind& kind, long amount, long sale, After after) {
    net::Fd fd;
    if (net::ConnectTcp("127.0.0.1", port_, 2000, net::ConnectUntil::kConnected, &fd) !=
        net::ConnectError::kNone) {
      ADD_FAILURE() << "no connection";
      return "";
    }
    std::string buf(5, '\0');
    size_t got = 0;
    net::RecvExact(fd.get(), buf.data(), 5, 2000, 200, 10, &got);
    EXPECT_EQ(buf, ordovan::link::ControlRun(ordovan::link::kEnq));
    std::string frame = "\x02\x1c\x1c\x1c\x1c" + kind.request(amount, sale) + "\x03";
    std::string wire = ordovan::link::LengthField(frame.size()) + frame;
    net::SendAll(fd.get(), wire.data(), wire.size());
    if (after == After::kNoResponse) {
      held_ = std::move(fd);
      return "";
    }
    std::string length(4, '\0');
    got = 0;
    net::RecvExact(fd.get(), length.data(), 4, 30000, 200, 10, &got);
    int size = got == 4 ? ordovan::link::ParseLengthField(length) : 0;
    std::string body(static_cast<size_t>(std::max(0, size)), '\0');
    got = 0;
    if (!body.empty()) net::RecvExact(fd.get(), body.data(), body.size(), 2000, 200, 10, &got);
    body.resize(got);
    if (after == After::kBrokenEot) {
      std::string eot = ordovan::link::ControlRun(ordovan::link::kEot);
      eot[2] = 'X';
      net::SendAll(fd.get(), eot.data(), eot.size());
      // The server gives up on the run and closes; its cancel follows on its side.
      char c;
      net::RecvExact(fd.get(), &c, 1, 8000, 3, 10, &got);
    }
    if (after == After::kHold) held_ = std::move(fd);
    return body;
  }

  testing_support::TempHome home_;
  sim::VanHostSim host_;
  sim::DeviceSim devices_{{false, true, ""}};
  int port_ = 0;
  pid_t pid_ = -1;
  net::Fd held_;
};

TEST_F(CreditSoakTest, NoApprovalStandsUnconfirmedNoneConfirmedIsTakenBack) {
  const long n = EnvLong("ORDO_SOAK_APPROVALS", ORDO_SOAK_DEFAULT_APPROVALS);
  // Each further kind runs an eighth of the credit count unless told otherwise, which keeps
  // the whole soak within a few minutes, and at least 20 so that a short sanitizer run still
  // meets most faults in every kind.
  const long others = EnvLong("ORDO_SOAK_OTHER_APPROVALS", std::max(20L, n / 8));
  const unsigned seed = static_cast<unsigned>(EnvLong("ORDO_SOAK_SEED", 20261213));
  const bool verbose = EnvLong("ORDO_SOAK_VERBOSE", 0) > 0;
  const bool verbose_host = EnvLong("ORDO_SOAK_VERBOSE", 0) > 1;
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> draw(0, static_cast<int>(Fault::kCount) - 1);
  // The kinds interleave, so a cancel one kind left due meets the next sale of another.
  std::vector<size_t> schedule(static_cast<size_t>(n), 0);
  for (size_t k = 1; k < kKindCount; ++k) schedule.insert(schedule.end(), others, k);
  std::shuffle(schedule.begin(), schedule.end(), random);

  Start();
  std::vector<Attempt> attempts;
  const Clock::time_point began = Clock::now();
  for (long i = 0; i < static_cast<long>(schedule.size()) && !HasFatalFailure(); ++i) {
    Attempt a;
    a.fault = static_cast<Fault>(draw(random));
    a.kind = schedule[static_cast<size_t>(i)];
    const ApprovalKind& kind = kKinds[a.kind];
    // The amount names the sale in the ledger.
    a.amount = 1000 + (i % 40000);
    kind.present(devices_);
    const size_t before = host_.Ledger().size();
    const size_t log_before = host_.LogLines().size();
    const Clock::time_point started = Clock::now();
    auto answered = [&](const std::string& body) {
      return body.substr(0, 2) == kind.response_code;
    };
    // The ledger size the sale's approval and cancel bring it to (lead exchanges aside).
    const size_t settled = before + kind.lead_exchanges;
    switch (a.fault) {
      case Fault::kNone:
        a.confirmed = LibrarySale(kind, a.amount, i);
        EXPECT_TRUE(a.confirmed) << kind.name << " sale " << i;
        break;
      case Fault::kPosClosesBeforeEot:
        if (answered(RawSale(kind, a.amount, i, After::kClose))) SettleCancel(settled);
        break;
      case Fault::kPosBrokenEot:
        if (answered(RawSale(kind, a.amount, i, After::kBrokenEot))) SettleCancel(settled);
        break;
      case Fault::kHostWithholdsEot:
        AimFaults(kind, {sim::VanFault::kNoEot});
        a.confirmed = LibrarySale(kind, a.amount, i);
        break;
      case Fault::kHostAnswerLost:
        AimFaults(kind, {sim::VanFault::kNoAnswer});
        a.confirmed = LibrarySale(kind, a.amount, i);
        break;
      case Fault::kCancelLostHostEot:
        AimFaults(kind, {sim::VanFault::kNoEot, sim::VanFault::kNoAnswer});
        a.confirmed = LibrarySale(kind, a.amount, i);
        // The terminal takes the approval back on its own once the POS has its answer: the
        // approval, the lost cancel and the background cancel, with no restart and no
        // further request.
        EXPECT_TRUE(AwaitLedgerSize(settled + 3))
            << kind.name << " sale " << i << ": no background cancel";
        break;
      case Fault::kCancelLostPosClose:
        AimFaults(kind, {sim::VanFault::kNone, sim::VanFault::kNoAnswer});
        RawSale(kind, a.amount, i, After::kClose);
        AwaitLedgerSize(settled + 2);
        Restart(SIGTERM);
        break;
      case Fault::kKilledAfterApproval: {
        // The response is out, so the host has the approval; killed before the EOT run.
        std::string body = RawSale(kind, a.amount, i, After::kHold);
        EXPECT_TRUE(answered(body)) << kind.name << " sale " << i;
        Restart(SIGKILL);
        held_.reset();
        break;
      }
      case Fault::kKilledBeforeHostEot: {
        // The host has the module's ACK, so it counts the approval as done, and holds its
        // EOT: KaloIcPos has not returned when the program is killed.
        AimFaults(kind, {sim::VanFault::kHoldEot});
        RawSale(kind, a.amount, i, After::kNoResponse);
        bool held = false;
        for (int w = 0; w < 2000 && !(held = host_.held_eots() > 0); ++w) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(held) << kind.name << " sale " << i << ": the host never held its EOT";
        Stop(SIGKILL);
        host_.ReleaseHeldEot();
        held_.reset();
        Start();
        break;
      }
      default:
        break;
    }
    host_.ClearFaults();
    if (verbose) {
      std::printf("%5ld %-8s %-26s %6.0f ms, ledger +%zu%s\n", i, kind.name, FaultName(a.fault),
                  std::chrono::duration<double, std::milli>(Clock::now() - started).count(),
                  host_.Ledger().size() - before, a.confirmed ? ", confirmed" : "");
    }
    if (verbose_host) {
      std::vector<std::string> lines = host_.LogLines();
      for (size_t l = log_before; l < lines.size(); ++l)
        std::printf("        %s\n", lines[l].c_str());
    }
    attempts.push_back(a);
  }
  // The last start's recovery takes back whatever cancel is still due.
  Restart(SIGTERM);
  AwaitQuietLedger();
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();

  // The ledger's approvals in order, each to the attempt of its kind and amount.
  std::map<std::pair<size_t, long>, std::vector<size_t>> by_amount;
  for (size_t i = 0; i < attempts.size(); ++i) {
    by_amount[{attempts[i].kind, attempts[i].amount}].push_back(i);
  }
  std::map<std::pair<size_t, long>, size_t> next_of_amount;
  std::vector<sim::LedgerEntry> ledger = host_.Ledger();
  std::map<std::string, int> cancels_of;
  for (const sim::LedgerEntry& e : ledger) {
    if (e.cancel && !e.cancels.empty()) ++cancels_of[e.cancels];
  }
  // rows[kind][fault]
  std::vector<std::vector<Row>> rows(kKindCount,
                                     std::vector<Row>(static_cast<size_t>(Fault::kCount)));
  for (const Attempt& a : attempts) {
    Row& r = rows[a.kind][static_cast<size_t>(a.fault)];
    ++r.sales;
    if (a.confirmed) ++r.delivered;
  }
  for (const sim::LedgerEntry& e : ledger) {
    size_t k = 0;
    while (k < kKindCount && !LedgerApproval(kKinds[k], e)) ++k;
    if (k == kKindCount) continue;
    std::vector<size_t>& of = by_amount[{k, e.amount}];
    size_t& next = next_of_amount[{k, e.amount}];
    ASSERT_LT(next, of.size()) << "a " << kKinds[k].name << " approval of no sale: amount "
                               << e.amount;
    const Attempt& a = attempts[of[next++]];
    Row& r = rows[k][static_cast<size_t>(a.fault)];
    ++r.approvals;
    if (e.cancelled) ++r.cancelled;
    if (!e.cancelled && !a.confirmed) {
      ++r.standing_undelivered;
      ADD_FAILURE() << kKinds[k].name << " approval " << e.approval_number << " ("
                    << FaultName(a.fault) << ") stands though the POS never confirmed it";
    }
    if (e.cancelled && a.confirmed) {
      ++r.wrongly_cancelled;
      ADD_FAILURE() << kKinds[k].name << " approval " << e.approval_number << " ("
                    << FaultName(a.fault) << ") was confirmed by the POS and taken back";
    }
    if (cancels_of[e.approval_number] > 1) {
      ++r.double_cancels;
      ADD_FAILURE() << kKinds[k].name << " approval " << e.approval_number << " ("
                    << FaultName(a.fault) << ") taken back " << cancels_of[e.approval_number]
                    << " times";
    }
  }

  std::printf("\nsoak: %zu approvals, seed %u, %.1f s (%.1f ms per approval)\n", attempts.size(),
              seed, seconds, attempts.empty() ? 0.0 : 1000 * seconds / attempts.size());
  for (size_t k = 0; k < kKindCount; ++k) {
    std::printf("\n%-26s %6s %9s %9s %9s %9s %9s %7s\n", kKinds[k].name, "sales", "approvals",
                "delivered", "cancelled", "standing", "wrong", "double");
    Row total;
    for (size_t f = 0; f < rows[k].size(); ++f) {
      const Row& r = rows[k][f];
      std::printf("%-26s %6d %9d %9d %9d %9d %9d %7d\n", FaultName(static_cast<Fault>(f)), r.sales,
                  r.approvals, r.delivered, r.cancelled, r.standing_undelivered,
                  r.wrongly_cancelled, r.double_cancels);
      total.sales += r.sales;
      total.approvals += r.approvals;
      total.delivered += r.delivered;
      total.cancelled += r.cancelled;
      total.standing_undelivered += r.standing_undelivered;
      total.wrongly_cancelled += r.wrongly_cancelled;
      total.double_cancels += r.double_cancels;
    }
    std::printf("%-26s %6d %9d %9d %9d %9d %9d %7d\n", "total", total.sales, total.approvals,
                total.delivered, total.cancelled, total.standing_undelivered,
                total.wrongly_cancelled, total.double_cancels);
    EXPECT_EQ(total.standing_undelivered, 0) << kKinds[k].name;
    EXPECT_EQ(total.wrongly_cancelled, 0) << kKinds[k].name;
    EXPECT_EQ(total.double_cancels, 0) << kKinds[k].name;
    // Every fault-free sale reached the POS, and only those and nothing else.
    const Row& clean = rows[k][static_cast<size_t>(Fault::kNone)];
    EXPECT_EQ(clean.delivered, clean.sales) << kKinds[k].name;
    EXPECT_EQ(total.delivered, clean.delivered) << kKinds[k].name;
  }
  std::fflush(stdout);
}

}  // namespace
