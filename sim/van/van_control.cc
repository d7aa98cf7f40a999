/*
 * Turns one control line into a call on a VanHostSim and returns the reply text, and serves a TCP
 * port whose newline-ended lines are each handed to a callback. Run accepts one connection at a
 * time and passes it to Serve, which joins received bytes, splits them at newlines, drops a
 * trailing CR and answers each line in order. Both loops recheck the shared `running` flag at
 * least every 100 ms, so clearing it ends serving soon after. Replies end in "OK", "END" or "ERR
 * ...".
 */
#include "sim/van/van_control.h"

#include <sys/socket.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "sim/van/van_host_sim.h"

namespace sim {
namespace {

// Checked only after every complete line has been taken out, so the limit applies to the
// unfinished tail alone.
constexpr size_t kMaxLine = 4096;  // a peer that sends more without a newline is dropped

// Each entry goes on its own line and "END" always closes the list, so an empty ledger replies
// "END" alone.
std::string Lines(const std::vector<LedgerEntry>& entries) {
  std::string out;
  for (const auto& e : entries) out += VanHostSim::LedgerLine(e) + "\n";
  return out + "END\n";
}

}  // namespace

// Missing words stay empty; a fourth word stays in `in` for the fault command's delay. Commands
// that change state fall through to "OK".
std::string RunVanControlCommand(VanHostSim& host, const std::string& line) {
  std::istringstream in(line);
  std::string cmd, what, arg;
  in >> cmd >> what >> arg;
  if (cmd == "approve" && (what == "all" || what.empty())) {
    host.ApproveAll();
  } else if (cmd == "decline" && what == "all") {
    host.DeclineAll(arg != "off");
  } else if (cmd == "decline" && what == "amount-over") {
    // No argument or "off" passes -1; "decline amount-over 50000" passes 50000.
    host.DeclineAmountOver(arg.empty() || arg == "off" ? -1 : std::atol(arg.c_str()));
  } else if (cmd == "decline" && what == "card") {
    host.DeclineCardPrefix(arg == "off" ? "" : arg);
  } else if (cmd == "decline" && what == "tid") {
    host.DeclineTerminal(arg == "off" ? "" : arg);
  } else if (cmd == "cashbee-records") {
    // atoi reads a non-number as 0, which is accepted.
    const int n = std::atoi(what.c_str());
    if (n < 0 || n > 99) return "ERR cashbee-records 0..99\n";
    host.SetCashbeeRecords(n);
  } else if (cmd == "point-password") {
    host.SetPointPasswordNeeded(what != "off");
  } else if (cmd == "answer-cut") {
    // "answer-cut 120": the next answer is cut to 120 characters in all.
    const long n = std::atol(what.c_str());
    // A non-numeric length reads as 0 and is refused here too.
    if (n < 7) return "ERR answer-cut needs a length of 7 or more\n";
    // Replaces any queued shapes, so only the next answer is cut.
    host.ShapeNextAnswers({{static_cast<size_t>(n), false}});
  } else if (cmd == "answer-nosep") {
    // cut_to 0 means no cut: only the separators go.
    host.ShapeNextAnswers({{0, true}});
  } else if (cmd == "fault") {
    VanFault f;
    if (!ParseVanFault(what, &f)) return "ERR unknown fault " + what + "\n";
    // "fault delay 3 500" plays a 500 ms delay on three exchanges; "fault delay" alone plays 25000
    // ms on one.
    int count = 1, delay = 0;
    std::string extra;
    if (!arg.empty()) count = std::atoi(arg.c_str());
    if (in >> extra) delay = std::atoi(extra.c_str());
    if (f == VanFault::kDelay && delay == 0) delay = 25000;
    host.InjectFault(f, count, delay);
  } else if (cmd == "faults") {
    // "faults no-eot,none,no-answer": one per exchange, in order.
    std::vector<VanFault> seq;
    std::string name;
    std::istringstream list(what);
    // One unknown name, including the empty one in "a,,b", rejects the whole list before anything
    // is queued.
    while (std::getline(list, name, ',')) {
      VanFault f;
      if (!ParseVanFault(name, &f)) return "ERR unknown fault " + name + "\n";
      seq.push_back(f);
    }
    host.InjectFaultSequence(seq);
  } else if (cmd == "release-eot") {
    // Every EOT a "hold-eot" fault holds goes out now.
    host.ReleaseHeldEot();
  } else if (cmd == "ledger") {
    return Lines(host.Ledger());
  } else if (cmd == "open") {
    return Lines(host.OpenApprovals());
  } else if (cmd == "reset") {
    host.ResetLedger();
  } else if (cmd == "log") {
    std::string out;
    for (const auto& l : host.LogLines()) out += l + "\n";
    return out + "END\n";
  } else if (cmd == "status") {
    return "port " + std::to_string(host.port()) + " exchanges " +
           std::to_string(host.exchanges()) + "\nOK\n";
  } else {
    return "ERR unknown command\n";
  }
  return "OK\n";
}

// The port is read back from the socket so that port 0 reports the free port chosen; fd_ changes
// only on success.
bool VanControlPort::Open(const std::string& address, int port) {
  platform::net::Fd fd;
  if (!platform::net::ListenTcp(address, port, &fd)) return false;
  port_ = platform::net::LocalPort(fd.get());
  fd_ = std::move(fd);
  return true;
}

void VanControlPort::Run(const std::atomic<bool>& running, const HandleFn& handle) {
  while (running.load()) {
    platform::net::Fd conn;
    // Any result but 1 (timeout or error) just retries; Serve blocks this loop, so a second client
    // waits.
    if (platform::net::AcceptWithTimeout(fd_.get(), 100, &conn) != 1) continue;
    Serve(conn.get(), running, handle);
  }
}

void VanControlPort::Serve(int fd, const std::atomic<bool>& running, const HandleFn& handle) {
  std::string buf;
  while (running.load()) {
    auto w = platform::net::WaitReadable(fd, 100);
    if (w == platform::net::Wait::kTimeout) continue;
    if (w == platform::net::Wait::kFailed) return;
    char chunk[512];
    // WaitReadable has reported data; 0 means the peer closed and a negative value an error.
    ssize_t r = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (r <= 0) return;
    buf.append(chunk, static_cast<size_t>(r));
    size_t nl;
    while ((nl = buf.find('\n')) != std::string::npos) {
      std::string cmd = buf.substr(0, nl);
      buf.erase(0, nl + 1);
      if (!cmd.empty() && cmd.back() == '\r') cmd.pop_back();
      if (cmd == "quit") return;  // the caller closes this connection
      std::string reply = handle(cmd);
      platform::net::SendAll(fd, reply.data(), reply.size());
    }
    // A tail past kMaxLine still lacking a newline ends the connection.
    if (buf.size() > kMaxLine) return;
  }
}

}  // namespace sim
