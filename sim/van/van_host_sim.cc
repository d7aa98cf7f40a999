#include "sim/van/van_host_sim.h"

#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <sstream>

#include "module/core/message_security.h"
#include "module/core/rsa_wrap.h"
#include "module/core/secure_buffer.h"
#include "module/core/seed_cipher.h"
#include "platform/net/tcp.h"

#ifndef ORDO_SIM_VAN_KEY
#define ORDO_SIM_VAN_KEY "sim/van/keys/van_test_private.pem"
#endif

namespace sim {
namespace {

constexpr char kAck = 0x06, kNak = 0x15, kEot = 0x04, kStx = 0x02;
constexpr int kReadMs = 10000;  // a terminal that stops talking for this long is dropped
constexpr size_t kMaxPiece = 8192;

struct FaultName {
  VanFault fault;
  const char* name;
};
constexpr FaultName kFaultNames[] = {
    {VanFault::kNone, "none"},
    {VanFault::kRefuse, "refuse"},
    {VanFault::kNoAnswer, "no-answer"},
    {VanFault::kNoEot, "no-eot"},
    {VanFault::kBadClosing, "bad-closing"},
    {VanFault::kLateEot, "late-eot"},
    {VanFault::kGarbage, "garbage"},
    {VanFault::kZeroLength, "zero-length"},
    {VanFault::kShortBody, "short-body"},
    {VanFault::kOversize, "oversize"},
    {VanFault::kDelay, "delay"},
    {VanFault::kBadCipher, "bad-cipher"},
    {VanFault::kBadShape, "bad-shape"},
};

std::string Now10() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%y%m%d%H%M", &tm);
  return buf;
}

// Reads "%06d" and then that many bytes. False when the peer closed, stalled or lied.
bool ReadPiece(int fd, std::string* out) {
  char head[6];
  if (platform::net::RecvExact(fd, head, 6, kReadMs, 1000, 10) != platform::net::RecvStatus::kOk) {
    return false;
  }
  size_t n = 0;
  for (char c : head) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<size_t>(c - '0');
  }
  if (n == 0 || n > kMaxPiece) return false;
  out->assign(n, '\0');
  return platform::net::RecvExact(fd, out->data(), n, kReadMs, 1000, 10) ==
         platform::net::RecvStatus::kOk;
}

void SendBytes(int fd, std::string_view b) { platform::net::SendAll(fd, b.data(), b.size()); }

std::string Framed(std::string_view body) {
  char head[8];
  std::snprintf(head, sizeof head, "%06zu", body.size());
  return std::string(head) + std::string(body);
}

}  // namespace

const char* VanFaultName(VanFault f) {
  for (const auto& n : kFaultNames) {
    if (n.fault == f) return n.name;
  }
  return "none";
}

bool ParseVanFault(const std::string& name, VanFault* out) {
  for (const auto& n : kFaultNames) {
    if (name == n.name) {
      *out = n.fault;
      return true;
    }
  }
  return false;
}

std::string DefaultVanSimKeyPath() { return ORDO_SIM_VAN_KEY; }

VanHostSim::VanHostSim() = default;

VanHostSim::~VanHostSim() { Stop(); }

bool VanHostSim::Start(const VanSimOptions& options) {
  options_ = options;
  std::string key_path =
      options.private_key_pem.empty() ? DefaultVanSimKeyPath() : options.private_key_pem;
  cardelm::PkeyPtr key = cardelm::PrivateKeyFromPemFile(key_path);
  if (!key) {
    error_ = "cannot read the private key " + key_path;
    return false;
  }
  key_ = std::static_pointer_cast<void>(key);
  port_.store(options.port);
  if (!Listen()) {
    error_ = "cannot listen on " + options.bind_address + ":" + std::to_string(options.port);
    return false;
  }
  if (options.control_port >= 0) {
    platform::net::Fd c;
    if (!platform::net::ListenTcp(options.bind_address, options.control_port, &c)) {
      error_ = "cannot listen on the control port";
      ::close(listen_fd_.exchange(-1));
      return false;
    }
    control_port_.store(platform::net::LocalPort(c.get()));
    control_fd_ = c.release();
  }
  running_.store(true);
  serve_thread_ = std::thread([this] { ServeLoop(); });
  if (control_fd_ >= 0) control_thread_ = std::thread([this] { ControlLoop(); });
  return true;
}

bool VanHostSim::Listen() {
  platform::net::Fd fd;
  if (!platform::net::ListenTcp(options_.bind_address, port_.load(), &fd)) return false;
  port_.store(platform::net::LocalPort(fd.get()));
  listen_fd_.store(fd.release());
  return true;
}

void VanHostSim::Stop() {
  if (!running_.exchange(false)) return;
  if (serve_thread_.joinable()) serve_thread_.join();
  if (control_thread_.joinable()) control_thread_.join();
  int fd = listen_fd_.exchange(-1);
  if (fd >= 0) ::close(fd);
  if (control_fd_ >= 0) ::close(control_fd_);
  control_fd_ = -1;
}

void VanHostSim::ServeLoop() {
  while (running_.load()) {
    bool refuse;
    {
      std::lock_guard<std::mutex> lock(mu_);
      refuse = fault_ == VanFault::kRefuse;
    }
    // Refusing means no listener at all, so the terminal's connect fails as against a host
    // that is down; the same port is taken again once the fault is cleared.
    if (refuse && listen_fd_.load() >= 0) {
      ::close(listen_fd_.exchange(-1));
      HostLog("listener closed (fault refuse)");
    } else if (!refuse && listen_fd_.load() < 0) {
      if (!Listen()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      HostLog("listener open again");
    }
    if (listen_fd_.load() < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    platform::net::Fd conn;
    if (platform::net::AcceptWithTimeout(listen_fd_.load(), 50, &conn) == 1) {
      Serve(conn.get());
    }
  }
}

VanFault VanHostSim::TakeFault(int* delay_ms) {
  std::lock_guard<std::mutex> lock(mu_);
  *delay_ms = fault_delay_ms_;
  if (!fault_sequence_.empty()) {
    VanFault next = fault_sequence_.front();
    fault_sequence_.pop_front();
    return next;
  }
  VanFault f = fault_;
  if (f != VanFault::kNone && f != VanFault::kRefuse && fault_count_ > 0 && --fault_count_ == 0) {
    fault_ = VanFault::kNone;
  }
  return f;
}

bool VanHostSim::Decide(const VanRequestInfo& info, std::string* reason) const {
  std::lock_guard<std::mutex> lock(mu_);
  if (info.cancel) return true;  // a cancel of our own approval is always taken back
  if (rules_.decline_all) {
    *reason = "decline all";
    return false;
  }
  if (!rules_.terminal.empty() && info.terminal_id.rfind(rules_.terminal, 0) == 0) {
    *reason = "terminal";
    return false;
  }
  if (!rules_.card_prefix.empty() && info.card.rfind(rules_.card_prefix, 0) == 0) {
    *reason = "card prefix";
    return false;
  }
  if (rules_.amount_over >= 0 && info.amount > rules_.amount_over) {
    *reason = "amount";
    return false;
  }
  return true;
}

void VanHostSim::Serve(int fd) {
  exchanges_.fetch_add(1);
  std::string piece1, piece2;
  if (!ReadPiece(fd, &piece1) || !ReadPiece(fd, &piece2)) {
    HostLog("request incomplete, connection dropped");
    return;
  }
  cardelm::SecureBytes key, plain;
  auto* pkey = static_cast<EVP_PKEY*>(key_.get());
  if (cardelm::OpenKeyBlock(pkey, piece1, &key) != 1 || key.size() != 16) {
    HostLog("key block refused");
    return;
  }
  if (cardelm::SeedDecrypt(cardelm::View(key), piece2, &plain) < 0) {
    HostLog("message does not decrypt");
    return;
  }
  cardelm::Wipe(piece2.data(), piece2.size());
  std::string_view msg = cardelm::View(plain);
  // Every approval message comes with a "2" in front; the further families come without.
  if (msg.size() > 5 && msg[0] == '2' && msg[5] == kStx) msg.remove_prefix(1);

  {
    std::lock_guard<std::mutex> lock(mu_);
    last_request_.assign(msg);
  }
  VanRequestInfo info = ParseVanRequest(msg);
  int delay_ms = 0;
  VanFault fault = TakeFault(&delay_ms);
  if (fault == VanFault::kNoAnswer) {
    // Dropped before the host worked on it: nothing approved, nothing cancelled.
    HostLog("recv " + info.code + " tid=" + info.terminal_id + " dropped (fault no-answer)");
    LedgerEntry dropped;
    dropped.code = info.code;
    dropped.terminal_id = info.terminal_id;
    dropped.masked_card = MaskCard(info.card);
    dropped.amount = info.amount;
    dropped.cancel = info.cancel;
    dropped.delivery = "none";
    std::lock_guard<std::mutex> lock(mu_);
    dropped.seq = static_cast<int>(ledger_.size()) + 1;
    ledger_.push_back(dropped);
    return;
  }
  std::string reason;
  bool approve = Decide(info, &reason);
  AnswerFacts facts;
  facts.approved = approve;
  facts.when = Now10();
  LedgerEntry entry;
  {
    std::lock_guard<std::mutex> lock(mu_);
    facts.merchant = rules_.merchant;
    entry.seq = static_cast<int>(ledger_.size()) + 1;
    entry.code = info.code;
    entry.terminal_id = info.terminal_id;
    entry.masked_card = MaskCard(info.card);
    entry.amount = info.amount;
    entry.approved = approve;
    entry.cancel = info.cancel;
    if (info.inquiry) {
      // An inquiry reports on an earlier approval and approves nothing itself.
      facts.inquiry_code = "80ZX";
      for (const auto& e : ledger_) {
        if (!e.approval_number.empty() && e.approval_number == info.inquired_number) {
          facts.inquiry_code = e.cancelled ? "80ZY" : "80ZZ";
        }
      }
    } else if (approve && !info.cancel) {
      facts.approval_number = std::to_string(next_approval_++);
      if (info.well_formed && IsCancellableApproval(info.code)) {
        entry.approval_number = facts.approval_number;
      }
    }
    if (info.cancel) {
      // A cancel names the approval it takes back; find the number we issued in its body.
      size_t body = std::min<size_t>(msg.size(), info.secured ? 35 : 31);
      for (auto& e : ledger_) {
        if (!e.approval_number.empty() && !e.cancelled &&
            msg.find(e.approval_number, body) != std::string_view::npos) {
          e.cancelled = true;
          entry.cancels = e.approval_number;
          facts.approval_number = e.approval_number;
          break;
        }
      }
    }
  }
  std::string answer = BuildVanAnswer(msg, info, facts);
  {
    std::ostringstream line;
    line << "recv " << info.code << " tid=" << info.terminal_id;
    if (!info.card.empty()) line << " card=" << MaskCard(info.card);
    if (info.amount >= 0) line << " amount=" << info.amount;
    line << " -> " << (approve ? "approved" : "declined");
    if (!entry.approval_number.empty()) line << " no=" << entry.approval_number;
    if (!entry.cancels.empty()) line << " cancels=" << entry.cancels;
    if (!reason.empty()) line << " (" << reason << ")";
    if (fault != VanFault::kNone) line << " fault=" << VanFaultName(fault);
    HostLog(line.str());
  }

  std::string cipher;
  if (fault == VanFault::kBadShape) answer.pop_back();
  if (fault == VanFault::kBadCipher) {
    cipher.assign(45, 'Z');  // not a whole number of blocks
  } else {
    std::string wire;
    cardelm::SealResponse(cardelm::View(key), answer, &wire);
    cipher = wire.substr(std::min<size_t>(6, wire.size()));
  }
  entry.delivery = "none";
  auto record = [&] {
    std::lock_guard<std::mutex> lock(mu_);
    ledger_.push_back(entry);
  };
  switch (fault) {
    case VanFault::kGarbage:
      SendBytes(fd, "ABCDEF" + cipher);
      record();
      return;
    case VanFault::kZeroLength:
      SendBytes(fd, "000000");
      record();
      return;
    case VanFault::kOversize:
      SendBytes(fd, "999999" + cipher);
      record();
      return;
    case VanFault::kShortBody:
      SendBytes(fd, Framed(cipher + std::string(32, 'Q')).substr(0, 6 + cipher.size()));
      // Keep the line open and quiet so the terminal has to give up on its own.
      platform::net::WaitReadable(fd, 3000);
      record();
      return;
    case VanFault::kDelay:
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      break;
    default:
      break;
  }
  SendBytes(fd, Framed(cipher));
  char reply = 0;
  size_t got = 0;
  platform::net::RecvExact(fd, &reply, 1, kReadMs, 1000, 10, &got);
  if (got == 1 && reply == kAck) {
    entry.delivery = "ACK";
  } else if (got == 1 && reply == kNak) {
    entry.delivery = "NAK";
  }
  record();
  if (entry.delivery != "ACK") return;
  switch (fault) {
    case VanFault::kNoEot:
      return;
    case VanFault::kBadClosing:
      SendBytes(fd, "XYZ");
      return;
    case VanFault::kLateEot:
      SendBytes(fd, std::string("X") + kEot);
      return;
    default:
      SendBytes(fd, std::string(1, kEot));
  }
  // The host closes after its answer; wait for the terminal to go first so the closing
  // bytes are never cut off by a reset.
  platform::net::WaitReadable(fd, 1000);
}

void VanHostSim::ApproveAll() {
  std::lock_guard<std::mutex> lock(mu_);
  Merchant m = rules_.merchant;
  rules_ = Rules{};
  rules_.merchant = m;
}

void VanHostSim::DeclineAll(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  rules_.decline_all = on;
}

void VanHostSim::DeclineAmountOver(long amount) {
  std::lock_guard<std::mutex> lock(mu_);
  rules_.amount_over = amount;
}

void VanHostSim::DeclineCardPrefix(const std::string& prefix) {
  std::lock_guard<std::mutex> lock(mu_);
  rules_.card_prefix = prefix;
}

void VanHostSim::DeclineTerminal(const std::string& terminal_id) {
  std::lock_guard<std::mutex> lock(mu_);
  rules_.terminal = terminal_id;
}

void VanHostSim::SetMerchant(const Merchant& merchant) {
  std::lock_guard<std::mutex> lock(mu_);
  rules_.merchant = merchant;
}

void VanHostSim::InjectFault(VanFault fault, int count, int delay_ms) {
  std::lock_guard<std::mutex> lock(mu_);
  fault_ = fault;
  fault_count_ = count;
  fault_delay_ms_ = delay_ms;
}

void VanHostSim::ClearFaults() {
  InjectFault(VanFault::kNone, 0, 0);
  std::lock_guard<std::mutex> lock(mu_);
  fault_sequence_.clear();
}

void VanHostSim::InjectFaultSequence(const std::vector<VanFault>& faults) {
  std::lock_guard<std::mutex> lock(mu_);
  fault_sequence_.assign(faults.begin(), faults.end());
}

std::vector<LedgerEntry> VanHostSim::Ledger() const {
  std::lock_guard<std::mutex> lock(mu_);
  return ledger_;
}

std::vector<LedgerEntry> VanHostSim::OpenApprovals() const {
  std::vector<LedgerEntry> open;
  for (const auto& e : Ledger()) {
    if (!e.approval_number.empty() && !e.cancelled) open.push_back(e);
  }
  return open;
}

void VanHostSim::ResetLedger() {
  std::lock_guard<std::mutex> lock(mu_);
  ledger_.clear();
}

std::string VanHostSim::LastRequest() const {
  std::lock_guard<std::mutex> lock(mu_);
  return last_request_;
}

std::vector<std::string> VanHostSim::LogLines() const {
  std::lock_guard<std::mutex> lock(mu_);
  return log_lines_;
}

void VanHostSim::HostLog(const std::string& line) {
  char stamp[32];
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  std::strftime(stamp, sizeof stamp, "%H:%M:%S ", &tm);
  std::string full = stamp + line;
  {
    std::lock_guard<std::mutex> lock(mu_);
    log_lines_.push_back(full);
    if (log_lines_.size() > 10000) log_lines_.erase(log_lines_.begin());
  }
  if (options_.echo_log) std::fprintf(stderr, "kalo-vansim: %s\n", full.c_str());
}

std::string VanHostSim::LedgerLine(const LedgerEntry& e) {
  std::ostringstream s;
  s << e.seq << ' ' << e.code << " tid=" << e.terminal_id;
  if (!e.masked_card.empty()) s << " card=" << e.masked_card;
  if (e.amount >= 0) s << " amount=" << e.amount;
  s << (e.approved ? " approved" : " declined");
  if (!e.approval_number.empty()) s << " no=" << e.approval_number;
  if (e.cancel) s << " cancel-of=" << (e.cancels.empty() ? "?" : e.cancels);
  if (e.cancelled) s << " cancelled";
  s << " delivery=" << e.delivery;
  return s.str();
}

std::string VanHostSim::Control(const std::string& line) {
  std::istringstream in(line);
  std::string cmd, what, arg;
  in >> cmd >> what >> arg;
  if (cmd == "approve" && (what == "all" || what.empty())) {
    ApproveAll();
  } else if (cmd == "decline" && what == "all") {
    DeclineAll(arg != "off");
  } else if (cmd == "decline" && what == "amount-over") {
    DeclineAmountOver(arg.empty() || arg == "off" ? -1 : std::atol(arg.c_str()));
  } else if (cmd == "decline" && what == "card") {
    DeclineCardPrefix(arg == "off" ? "" : arg);
  } else if (cmd == "decline" && what == "tid") {
    DeclineTerminal(arg == "off" ? "" : arg);
  } else if (cmd == "fault") {
    VanFault f;
    if (!ParseVanFault(what, &f)) return "ERR unknown fault " + what + "\n";
    int count = 1, delay = 0;
    std::string extra;
    if (!arg.empty()) count = std::atoi(arg.c_str());
    if (in >> extra) delay = std::atoi(extra.c_str());
    if (f == VanFault::kDelay && delay == 0) delay = 25000;
    InjectFault(f, count, delay);
  } else if (cmd == "faults") {
    // "faults no-eot,none,no-answer": one per exchange, in order.
    std::vector<VanFault> seq;
    std::string name;
    std::istringstream list(what);
    while (std::getline(list, name, ',')) {
      VanFault f;
      if (!ParseVanFault(name, &f)) return "ERR unknown fault " + name + "\n";
      seq.push_back(f);
    }
    InjectFaultSequence(seq);
  } else if (cmd == "ledger" || cmd == "open") {
    std::string out;
    for (const auto& e : cmd == "ledger" ? Ledger() : OpenApprovals()) {
      out += LedgerLine(e) + "\n";
    }
    return out + "END\n";
  } else if (cmd == "reset") {
    ResetLedger();
  } else if (cmd == "log") {
    std::string out;
    for (const auto& l : LogLines()) out += l + "\n";
    return out + "END\n";
  } else if (cmd == "status") {
    return "port " + std::to_string(port()) + " exchanges " + std::to_string(exchanges()) +
           "\nOK\n";
  } else {
    return "ERR unknown command\n";
  }
  return "OK\n";
}

void VanHostSim::ControlLoop() {
  while (running_.load()) {
    platform::net::Fd conn;
    if (platform::net::AcceptWithTimeout(control_fd_, 100, &conn) != 1) continue;
    std::string buf;
    while (running_.load()) {
      auto w = platform::net::WaitReadable(conn.get(), 100);
      if (w == platform::net::Wait::kTimeout) continue;
      if (w == platform::net::Wait::kFailed) break;
      char chunk[512];
      ssize_t r = recv(conn.get(), chunk, sizeof chunk, MSG_DONTWAIT);
      if (r <= 0) break;
      buf.append(chunk, static_cast<size_t>(r));
      size_t nl;
      while ((nl = buf.find('\n')) != std::string::npos) {
        std::string cmd = buf.substr(0, nl);
        buf.erase(0, nl + 1);
        if (!cmd.empty() && cmd.back() == '\r') cmd.pop_back();
        if (cmd == "quit") break;
        SendBytes(conn.get(), Control(cmd));
      }
      if (buf.size() > 4096) break;
    }
  }
}

}  // namespace sim
