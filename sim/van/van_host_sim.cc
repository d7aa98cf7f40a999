/*
 * Plays a card-approval host: a listener hands each connection to Serve, which reads a key block
 * and an encrypted message, opens a 16-byte session key with the simulator's private key,
 * decrypts, lets the rules approve or decline, issues or takes back approval numbers in the ledger
 * and sends the sealed answer, then waits for ACK and sends EOT. A fault plan, consulted once per
 * exchange, can drop, distort, delay or hold parts of that exchange, and queued shapes can trim
 * the next answers. A control thread changes rules, faults and shapes meanwhile; mu_ guards the
 * last request, log, shapes and refund answer.
 */
#include "sim/van/van_host_sim.h"

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <sstream>

#include "module/core/message_security.h"
#include "module/core/rsa_wrap.h"
#include "module/core/secure_buffer.h"
#include "module/core/seed_cipher.h"
#include "module/core/van_codes.h"
#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/layout.h"
#include "platform/net/tcp.h"
#include "platform/paths.h"
#include "platform/wipe.h"
#include "sim/van/transit_answers.h"

#ifndef ORDO_SIM_VAN_KEY
#define ORDO_SIM_VAN_KEY "sim/van/keys/van_test_private.pem"
#endif

namespace sim {
namespace {

namespace ascii = platform::ascii;
namespace net = platform::net;

constexpr int kReadMs = 10000;  // a terminal that stops talking for this long is dropped
// 1000 attempts with 10 ms pauses span the same 10 s as kReadMs.
constexpr int kReadAttempts = 1000;
constexpr int kReadPauseMs = 10;
constexpr size_t kHeadDigits = 6;  // "%06d" before each piece either way
// A piece announcing more is refused before anything is allocated.
constexpr size_t kMaxPiece = 8192;
constexpr size_t kMaxLogLines = 10000;

// "yymmddhhmm" of the host's local time.
std::string Now10() {
  const platform::LocalTime t = platform::DefaultClock().Now();
  char buf[16];
  // Two digits a field, so 9:05 ends in "0905".
  std::snprintf(buf, sizeof buf, "%02d%02d%02d%02d%02d", t.year % 100, t.month, t.day, t.hour,
                t.minute);
  return buf;
}

// Reads "%06d" and then that many bytes. False when the peer closed, stalled or lied.
bool ReadPiece(int fd, std::string* out) {
  char head[kHeadDigits];
  if (net::RecvExact(fd, head, kHeadDigits, kReadMs, kReadAttempts, kReadPauseMs) !=
      net::RecvStatus::kOk) {
    return false;
  }
  // Header "000128" gives n = 128; "000000" and anything above kMaxPiece end the read before the
  // body.
  size_t n = 0;
  for (char c : head) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<size_t>(c - '0');
  }
  if (n == 0 || n > kMaxPiece) return false;
  // Sized first so RecvExact writes straight into the string.
  out->assign(n, '\0');
  return net::RecvExact(fd, out->data(), n, kReadMs, kReadAttempts, kReadPauseMs) ==
         net::RecvStatus::kOk;
}

void SendBytes(int fd, std::string_view b) { net::SendAll(fd, b.data(), b.size()); }

std::string Framed(std::string_view body) {
  std::string out;
  platform::layout::AppendLengthPrefixed(&out, body, static_cast<int>(kHeadDigits));
  return out;
}

// delivery starts as "none" and is set to "ACK" or "NAK" only once the terminal replies to a sent
// answer.
LedgerEntry EntryFor(const VanRequestInfo& info, std::string_view msg) {
  LedgerEntry e;
  e.code = info.code;
  e.terminal_id = info.terminal_id;
  e.masked_card = MaskCard(info.card);
  e.amount = info.amount;
  e.cancel = info.cancel;
  e.delivery = "none";
  if (IsPrepaidCode(info.code)) {
    // One entry per prepaid message: a refund approved twice shows as two "CC"/"EC" rows,
    // and a completion or confirmation keeps the status the terminal reported.
    const PrepaidRequestFacts prepaid = ReadPrepaidRequest(msg);
    e.amount = prepaid.amount;
    e.masked_card = MaskCard(prepaid.card);
    e.host_field = prepaid.status;
  }
  return e;
}

}  // namespace

std::string DefaultVanSimKeyPath() {
  // An installed simulator finds the key in its package's data folder; a build's finds the
  // source tree's.
  const std::string installed =
      platform::JoinPath(platform::ExecutableDir(), "../share/ordovan/keys/van_test_private.pem");
  if (platform::FileExists(installed)) return installed;
  return ORDO_SIM_VAN_KEY;
}

VanHostSim::VanHostSim() = default;

VanHostSim::~VanHostSim() { Stop(); }

// The key is read before any port opens, so a bad key leaves nothing listening; a failed control
// port closes the main listener again.
bool VanHostSim::Start(const VanSimOptions& options) {
  options_ = options;
  std::string key_path =
      options.private_key_pem.empty() ? DefaultVanSimKeyPath() : options.private_key_pem;
  cardelm::PkeyPtr key = cardelm::PrivateKeyFromPemFile(key_path);
  if (!key) {
    error_ = "cannot read the private key " + key_path;
    return false;
  }
  // Held type-erased and cast back to EVP_PKEY* in Serve.
  key_ = std::static_pointer_cast<void>(key);
  if (!listener_.Open(options.bind_address, options.port)) {
    error_ = "cannot listen on " + options.bind_address + ":" + std::to_string(options.port);
    return false;
  }
  port_.store(listener_.port());
  if (options.control_port >= 0) {
    if (!control_.Open(options.bind_address, options.control_port)) {
      error_ = "cannot listen on the control port";
      listener_.Close();
      return false;
    }
    control_port_.store(control_.port());
  }
  // Set before the threads start so their loops do not end at once.
  running_.store(true);
  serve_thread_ = std::thread([this] {
    listener_.Run(
        running_, faults_, [this](int fd) { Serve(fd); },
        [this](const std::string& line) { HostLog(line); });
  });
  if (options.control_port >= 0) {
    control_thread_ = std::thread(
        [this] { control_.Run(running_, [this](const std::string& l) { return Control(l); }); });
  }
  return true;
}

// A counter rather than a flag: every holder that recorded an older value wakes, while one that
// starts holding afterwards waits for the next release.
void VanHostSim::ReleaseHeldEot() {
  {
    std::lock_guard<std::mutex> lock(hold_mu_);
    ++hold_releases_;
  }
  hold_cv_.notify_all();
}

void VanHostSim::Stop() {
  // exchange makes a second Stop, such as the destructor's after an explicit Stop, return at once.
  if (!running_.exchange(false)) return;
  // Wakes a held exchange before the join, which would otherwise wait on it.
  ReleaseHeldEot();
  if (serve_thread_.joinable()) serve_thread_.join();
  if (control_thread_.joinable()) control_thread_.join();
  listener_.Close();
  control_.Close();
}

void VanHostSim::Serve(int fd) {
  // Counted before reading, so dropped connections count too; transit answers take this count as
  // their serial.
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
  platform::SecureWipe(&piece2);
  std::string_view msg = cardelm::View(plain);
  // Every approval message comes with a "2" in front; the further families come without.
  if (msg.size() > 5 && msg[0] == '2' && msg[5] == ascii::kStx) msg.remove_prefix(1);

  {
    std::lock_guard<std::mutex> lock(mu_);
    // Stored before any fault, so LastRequest also shows requests that are dropped.
    last_request_.assign(msg);
  }
  VanRequestInfo info = ParseVanRequest(msg);
  int delay_ms = 0;
  // Exactly one Take per exchange, even for faults that act only after the answer.
  VanFault fault = faults_.Take(&delay_ms);
  if (fault == VanFault::kNoAnswer) {
    // Dropped before the host worked on it: nothing approved, nothing cancelled.
    HostLog("recv " + info.code + " tid=" + info.terminal_id + " dropped (fault no-answer)");
    ledger_.Append(EntryFor(info, msg));
    return;
  }
  std::string reason;
  bool approve = rules_.Decide(info, &reason);
  AnswerFacts facts;
  facts.approved = approve;
  facts.when = Now10();
  facts.merchant = rules_.merchant();
  facts.point_password = point_password_.load();
  LedgerEntry entry = EntryFor(info, msg);
  entry.approved = approve;
  if (info.inquiry) {
    // An inquiry reports on an earlier approval and approves nothing itself.
    facts.inquiry_code = ledger_.InquiryCode(info.inquired_number);
  } else if (approve && !info.cancel) {
    // Every approved non-cancel draws a number, but only well-formed cancellable sales record it,
    // so open approvals list only what a cancel can take back.
    facts.approval_number = ledger_.IssueApprovalNumber();
    if (info.well_formed && IsCancellableApproval(info.code)) {
      entry.approval_number = facts.approval_number;
    }
  }
  // Mutual authentication can overturn the rules: an approval whose authentication fails becomes a
  // decline with its code and reason.
  if (approve && cardelm::FamilyOf(info.code) == cardelm::VanFamily::kMutualAuth) {
    VanMutualAuth::Outcome auth = mutual_auth_.Answer(info, msg);
    approve = auth.approved;
    facts.approved = approve;
    entry.approved = approve;
    if (approve) {
      facts.auth_data = std::move(auth.data);
      entry.key_check = auth.key_check;
    } else {
      facts.decline_code = auth.decline_code;
      reason = auth.reason;
    }
  }
  if (info.cash_pre_inquiry && approve) {
    // The approval number drawn above; empty when none was issued.
    facts.host_field = CashPreInquiryField(facts.approval_number, info.terminal_id);
    entry.host_field = facts.host_field;
  }
  if (info.cancel) {
    // A cancel names the approval it takes back; find the number we issued in its body.
    entry.cancels = ledger_.TakeBack(msg, std::min<size_t>(msg.size(), info.secured ? 35 : 31));
    if (!entry.cancels.empty()) facts.approval_number = entry.cancels;
  }
  std::string answer = BuildVanAnswer(msg, info, facts);
  if (IsTransitCode(info.code)) {
    TransitFacts transit;
    transit.approved = approve;
    transit.yymmdd = facts.when.substr(0, 6);
    transit.cashbee_records = cashbee_records_.load();
    transit.payon_serial = exchanges_.load();
    transit.approval_number = facts.approval_number;
    {
      std::lock_guard<std::mutex> lock(mu_);
      transit.refund_code = refund_code_;
      transit.refund_size = refund_size_;
    }
    // The transit answer replaces the generic one whole.
    answer = BuildTransitAnswer(msg, transit);
  }
  platform::SecureWipe(&facts.auth_data);
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Shapes are used one per answer, oldest first.
    if (!shapes_.empty()) {
      const AnswerShape shape = shapes_.front();
      shapes_.erase(shapes_.begin());
      answer = ReshapeAnswer(answer, shape.cut_to, shape.drop_separators);
    }
  }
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
  // Drops the final CR.
  if (fault == VanFault::kBadShape) answer.pop_back();
  // Keeps the 31-character header, ends it with ETX and CR and rewrites the four length digits;
  // answers of 31 or fewer stay whole.
  if (fault == VanFault::kShortAnswer && answer.size() > 31) {
    answer.resize(31);
    answer += ascii::kEtx;
    answer += ascii::kCr;
    platform::layout::SetLengthPrefix(&answer, 4);
  }
  if (fault == VanFault::kBadCipher) {
    cipher.assign(45, 'Z');  // not a whole number of blocks
  } else {
    std::string wire;
    cardelm::SealResponse(cardelm::View(key), answer, &wire);
    // The sealed reply carries its own six-digit prefix; it is stripped so each fault can send its
    // own header.
    cipher = wire.substr(std::min<size_t>(kHeadDigits, wire.size()));
  }
  switch (fault) {
    case VanFault::kGarbage:
      SendBytes(fd, "ABCDEF" + cipher);
      // These faults still record the entry, with delivery "none".
      ledger_.Append(entry);
      return;
    case VanFault::kZeroLength:
      SendBytes(fd, "000000");
      ledger_.Append(entry);
      return;
    case VanFault::kOversize:
      SendBytes(fd, "999999" + cipher);
      ledger_.Append(entry);
      return;
    case VanFault::kShortBody:
      // A 64-byte cipher is announced as "000096" but only its 70 bytes of header and cipher go
      // out.
      SendBytes(fd, Framed(cipher + std::string(32, 'Q')).substr(0, kHeadDigits + cipher.size()));
      // Keep the line open and quiet so the terminal has to give up on its own.
      net::WaitReadable(fd, 3000);
      ledger_.Append(entry);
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
  // `got` tells whether a byte came; anything but ACK or NAK leaves "none".
  net::RecvExact(fd, &reply, 1, kReadMs, kReadAttempts, kReadPauseMs, &got);
  if (got == 1 && reply == ascii::kAck) {
    entry.delivery = "ACK";
  } else if (got == 1 && reply == ascii::kNak) {
    entry.delivery = "NAK";
  }
  const bool acknowledged = entry.delivery == "ACK";
  // Recorded before the closing phase, so a held EOT already shows its exchange in the ledger.
  ledger_.Append(std::move(entry));
  if (!acknowledged) return;
  switch (fault) {
    case VanFault::kNoEot:
      return;
    case VanFault::kBadClosing:
      SendBytes(fd, "XYZ");
      return;
    case VanFault::kLateEot:
      SendBytes(fd, std::string("X") + ascii::kEot);
      return;
    case VanFault::kHoldEot: {
      HostLog("holding the EOT (fault hold-eot)");
      std::unique_lock<std::mutex> lock(hold_mu_);
      // Wakes on any release after this point or on Stop.
      const long release = hold_releases_;
      held_eots_.fetch_add(1);
      hold_cv_.wait(lock, [&] { return hold_releases_ != release || !running_.load(); });
      held_eots_.fetch_sub(1);
      // Unlocked before sending so other holders and ReleaseHeldEot are not blocked.
      lock.unlock();
      SendBytes(fd, std::string(1, ascii::kEot));
      break;
    }
    default:
      SendBytes(fd, std::string(1, ascii::kEot));
  }
  // The host closes after its answer; wait for the terminal to go first so the closing
  // bytes are never cut off by a reset.
  net::WaitReadable(fd, 1000);
}

// Read under the same mutex when a transit answer is built.
void VanHostSim::SetRefundAnswer(const std::string& code, int size) {
  std::lock_guard<std::mutex> lock(mu_);
  refund_code_ = code;
  refund_size_ = size;
}

void VanHostSim::ApproveAll() { rules_.ApproveAll(); }
void VanHostSim::DeclineAll(bool on) { rules_.DeclineAll(on); }
void VanHostSim::DeclineAmountOver(long amount) { rules_.DeclineAmountOver(amount); }
void VanHostSim::DeclineCardPrefix(const std::string& prefix) { rules_.DeclineCardPrefix(prefix); }
void VanHostSim::DeclineTerminal(const std::string& terminal_id) {
  rules_.DeclineTerminal(terminal_id);
}
void VanHostSim::SetMerchant(const Merchant& merchant) { rules_.SetMerchant(merchant); }

void VanHostSim::ShapeNextAnswers(const std::vector<AnswerShape>& shapes) {
  std::lock_guard<std::mutex> lock(mu_);
  shapes_ = shapes;
}

void VanHostSim::InjectFault(VanFault fault, int count, int delay_ms) {
  faults_.Inject(fault, count, delay_ms);
}
void VanHostSim::ClearFaults() { faults_.Clear(); }
void VanHostSim::InjectFaultSequence(const std::vector<VanFault>& faults) {
  faults_.InjectSequence(faults);
}

std::vector<LedgerEntry> VanHostSim::Ledger() const { return ledger_.Entries(); }
std::vector<LedgerEntry> VanHostSim::OpenApprovals() const { return ledger_.OpenApprovals(); }
// Mutual authentication state is reset with the ledger.
void VanHostSim::ResetLedger() {
  ledger_.Reset();
  mutual_auth_.Reset();
}
std::string VanHostSim::LedgerLine(const LedgerEntry& e) { return VanLedger::Line(e); }

std::string VanHostSim::LastRequest() const {
  std::lock_guard<std::mutex> lock(mu_);
  return last_request_;
}

std::vector<std::string> VanHostSim::LogLines() const {
  std::lock_guard<std::mutex> lock(mu_);
  return log_lines_;
}

void VanHostSim::HostLog(const std::string& line) {
  const platform::LocalTime t = platform::DefaultClock().Now();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d ", t.hour, t.minute, t.second);
  std::string full = stamp + line;
  {
    std::lock_guard<std::mutex> lock(mu_);
    log_lines_.push_back(full);
    // A host left running for days keeps its recent lines; dropping a quarter at a time
    // keeps a line's cost flat instead of moving every kept line once the limit is reached.
    if (log_lines_.size() > kMaxLogLines) {
      // At 10001 lines the oldest 2500 go, leaving 7501.
      log_lines_.erase(log_lines_.begin(), log_lines_.begin() + kMaxLogLines / 4);
    }
  }
  if (options_.echo_log) std::fprintf(stderr, "kalo-vansim: %s\n", full.c_str());
}

// Lets the control port share RunVanControlCommand with direct callers.
std::string VanHostSim::Control(const std::string& line) {
  return RunVanControlCommand(*this, line);
}

}  // namespace sim
