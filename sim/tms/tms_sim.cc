#include "sim/tms/tms_sim.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>

#include "link/tms_wire.h"

namespace sim {
namespace {

namespace wire = tms::wire;
namespace net = platform::net;

// How long the server waits for a client's next bytes before it gives the connection up.
constexpr int kClientWaitMs = 5000;
// The largest file part a block can carry: the body's fixed fields and three header
// fields must fit beside it in the four-digit length.
constexpr size_t kMaxBlockSize = wire::kMaxBody - 200;

struct FaultName {
  TmsFault fault;
  const char* name;
};
constexpr FaultName kFaultNames[] = {
    {TmsFault::kNone, "none"},
    {TmsFault::kNak, "nak"},
    {TmsFault::kBadCheck, "bad-crc"},
    {TmsFault::kBadLength, "bad-length"},
    {TmsFault::kRepeatBlock, "repeat-block"},
    {TmsFault::kOtherBlock, "other-block"},
    {TmsFault::kNoEot, "no-eot"},
    {TmsFault::kCut, "cut"},
    {TmsFault::kOneBlock, "one-block"},
    {TmsFault::kDotDotEntry, "dotdot-entry"},
    {TmsFault::kAbsoluteEntry, "absolute-entry"},
    {TmsFault::kBadEntryCrc, "bad-entry-crc"},
};

// A connection read through a buffer: one wait and one read mostly bring a whole request,
// which is then handed out in the pieces the exchange asks for.
class Reader {
 public:
  explicit Reader(int fd) : fd_(fd) {}

  // Exactly n bytes into `out`; false (with what arrived) when the client closes, fails, or
  // sends nothing more within the wait.
  bool Take(size_t n, std::string* out) {
    for (int reads = 0; buffer_.size() - at_ < n; ++reads) {
      if (reads >= kMaxReads || !Fill()) {
        out->assign(buffer_, at_);
        buffer_.clear();
        at_ = 0;
        return false;
      }
    }
    out->assign(buffer_, at_, n);
    at_ += n;
    return true;
  }

 private:
  static constexpr int kMaxReads = 1000;
  static constexpr size_t kReadSize = 16 * 1024;

  bool Fill() {
    buffer_.erase(0, at_);
    at_ = 0;
    if (net::WaitReadable(fd_, kClientWaitMs) != net::Wait::kReady) return false;
    const size_t had = buffer_.size();
    buffer_.resize(had + kReadSize);
    ssize_t r = recv(fd_, buffer_.data() + had, kReadSize, MSG_DONTWAIT);
    buffer_.resize(had + (r > 0 ? static_cast<size_t>(r) : 0));
    return r > 0 || (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
  }

  int fd_;
  std::string buffer_;
  size_t at_ = 0;
};

}  // namespace

bool TmsFaultFromName(const std::string& name, TmsFault* out) {
  for (const FaultName& f : kFaultNames) {
    if (name == f.name) {
      *out = f.fault;
      return true;
    }
  }
  return false;
}

std::string TmsFaultName(TmsFault fault) {
  for (const FaultName& f : kFaultNames)
    if (f.fault == fault) return f.name;
  return "?";
}

TmsSim::~TmsSim() { Stop(); }

bool TmsSim::Start(const TmsSimOptions& options) {
  options_ = options;
  options_.block_size = std::clamp<size_t>(options_.block_size, 1, kMaxBlockSize);
  if (!net::ListenTcp(options_.bind, options_.port, &listener_)) {
    error_ = "cannot listen on " + options_.bind + ":" + std::to_string(options_.port);
    return false;
  }
  port_.store(net::LocalPort(listener_.get()));
  stop_.store(false);
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void TmsSim::Stop() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
  listener_.reset();
}

void TmsSim::InjectFault(TmsFault fault, int count) {
  std::lock_guard<std::mutex> lock(mu_);
  if (fault == TmsFault::kNone) {
    faults_.clear();
    return;
  }
  faults_.push_back({fault, count});
}

void TmsSim::ClearFaults() {
  std::lock_guard<std::mutex> lock(mu_);
  faults_.clear();
}

bool TmsSim::TakeFault(TmsFault fault) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->fault != fault) continue;
    if (it->left > 0 && --it->left == 0) faults_.erase(it);
    return true;
  }
  return false;
}

std::vector<std::string> TmsSim::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

void TmsSim::Note(const std::string& line) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(line);
  }
  if (options_.echo_log) std::cerr << "kalo-tmssim: " << line << std::endl;
}

std::string TmsSim::Archive() const { return BuildArchive(TmsFault::kNone); }

std::string TmsSim::BuildArchive(TmsFault archive_fault) const {
  if (!options_.archive.empty()) return options_.archive;
  std::vector<ArchiveEntry> entries = options_.files;
  switch (archive_fault) {
    case TmsFault::kDotDotEntry:
      entries.push_back({.name = "../escaped", .data = "out of the folder\n"});
      break;
    case TmsFault::kAbsoluteEntry:
      entries.push_back({.name = "/tmp/kalo-tmssim-absolute", .data = "absolute\n"});
      break;
    case TmsFault::kBadEntryCrc: {
      // The last file entry, kept stored so its bytes can be changed in place.
      for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        ArchiveEntry& e = *it;
        if (e.link || e.data.size() < 8) continue;
        e.stored = true;
        std::string zip = BuildZip(entries);
        std::string spoilt = SpoilEntryData(zip, e);
        return spoilt.empty() ? zip : spoilt;
      }
      break;
    }
    default:
      break;
  }
  return BuildZip(entries);
}

// The data area of a P1 answer before the block's bytes: three header fields.
std::string BlockHeaderFields(const std::string& release) {
  std::string data = "KALO";
  data += wire::kFs;
  data += "1VT";
  data += wire::kFs;
  data += release;
  data += wire::kFs;
  return data;
}

void TmsSim::MakePlainLocked() {
  if (!plain_archive_.empty()) return;
  plain_archive_ = BuildArchive(TmsFault::kNone);
  const size_t size = plain_archive_.size();
  const int blocks =
      std::max<int>(1, static_cast<int>((size + options_.block_size - 1) / options_.block_size));
  const std::string fields = BlockHeaderFields(options_.release);
  plain_frames_.clear();
  plain_frames_.reserve(static_cast<size_t>(blocks));
  for (int b = 1; b <= blocks; ++b) {
    const size_t from = static_cast<size_t>(b - 1) * options_.block_size;
    plain_frames_.push_back(wire::DownloadAnswer(
        blocks, b, true, "00",
        fields + (from < size ? plain_archive_.substr(from, options_.block_size) : "")));
  }
}

void TmsSim::Prepare() {
  if (options_.files.empty() && options_.archive.empty()) return;
  std::lock_guard<std::mutex> lock(mu_);
  MakePlainLocked();
}

void TmsSim::Serve() {
  while (!stop_.load()) {
    net::Fd conn;
    int r = net::AcceptWithTimeout(listener_.get(), 100, &conn);
    if (r == 1) {
      connections_.fetch_add(1);
      HandleConnection(std::move(conn));
    }
  }
}

void TmsSim::HandleConnection(net::Fd conn) {
  const int fd = conn.get();
  TmsFault archive_fault = TmsFault::kNone;
  for (TmsFault f : {TmsFault::kDotDotEntry, TmsFault::kAbsoluteEntry, TmsFault::kBadEntryCrc})
    if (archive_fault == TmsFault::kNone && TakeFault(f)) archive_fault = f;
  const bool one_block = TakeFault(TmsFault::kOneBlock);
  const bool cut = TakeFault(TmsFault::kCut);
  const bool no_eot = TakeFault(TmsFault::kNoEot);
  const bool has_release = !options_.files.empty() || !options_.archive.empty();
  // The greeting first: the archive is made once a block is asked for, so a slow zip never
  // holds up a check.
  if (net::SendAll(fd, wire::Run(wire::kEnq).data(), wire::kRunLength) < 0) return;
  // The plain release is looked at where it is (it never changes once made); a spoilt one is
  // this connection's own.
  std::string spoilt;
  std::string_view archive;
  size_t block_size = options_.block_size;
  int blocks = 1;
  bool made = false;
  // The plain release's answers, made once for every connection: a block's answer is then
  // sent as it is, as a server with its release at hand would.
  const std::vector<std::string>* frames = nullptr;
  auto make_archive = [&] {
    if (made || !has_release) return;
    made = true;
    if (archive_fault == TmsFault::kNone) {
      std::lock_guard<std::mutex> lock(mu_);
      MakePlainLocked();
      archive = plain_archive_;
      if (!one_block) frames = &plain_frames_;
    } else {
      spoilt = BuildArchive(archive_fault);
      archive = spoilt;
    }
    if (one_block) block_size = std::clamp<size_t>(archive.size(), 1, kMaxBlockSize);
    blocks = std::max<int>(1, static_cast<int>((archive.size() + block_size - 1) / block_size));
  };
  Reader reader(fd);
  std::string bytes;
  while (!stop_.load()) {
    if (!reader.Take(1, &bytes)) return;
    const char first = bytes[0];
    if (first == wire::kAck || first == wire::kNak || first == wire::kDle) {
      std::string rest;
      reader.Take(wire::kRunLength - 1, &rest);
      Note(first == wire::kAck ? "ACK" : first == wire::kNak ? "NAK" : "DLE");
      if (first == wire::kDle) return;
      if (first == wire::kAck) {
        if (no_eot) return;
        net::SendAll(fd, wire::Run(wire::kEot).data(), wire::kRunLength);
      }
      continue;
    }
    std::string header = bytes, more;
    if (first != wire::kStx || !reader.Take(wire::kHeaderSize - 1, &more)) {
      Note("bad frame");
      return;
    }
    header += more;
    const int length = wire::LengthOf(header);
    if (length < 0 || !reader.Take(static_cast<size_t>(length) + 3, &more)) {
      Note("bad frame");
      return;
    }
    wire::Parsed request;
    if (wire::Parse(header + more, &request) != wire::ParseResult::kOk) {
      Note("bad frame");
      net::SendAll(fd, wire::Run(wire::kNak).data(), wire::kRunLength);
      continue;
    }
    std::string answer;
    // A prebuilt answer sent in place of `answer` (nothing to spoil in it).
    const std::string* prebuilt = nullptr;
    int asked = 0;
    if (request.code == "P0") {
      Note("P0");
      std::string data = "KALO";
      data += wire::kFs;
      data += "ORDOVAN";
      data += wire::kFs;
      data += has_release ? options_.release : std::string(wire::kOwnRelease);
      data += wire::kFs;
      data += "20261214";
      answer = wire::CheckAnswer("00", data);
    } else if (request.code == "P1") {
      make_archive();
      asked = wire::NumberAt(request.frame, wire::kBlockAt);
      Note("P1 " + std::to_string(asked));
      std::string data = BlockHeaderFields(options_.release);
      if (!has_release || asked < 1 || asked > blocks) {
        answer = wire::DownloadAnswer(blocks, asked < 0 ? 0 : asked, false, "99", data);
      } else {
        int sent = asked;
        if (asked > 1 && TakeFault(TmsFault::kRepeatBlock)) {
          sent = asked - 1;
        } else if (TakeFault(TmsFault::kOtherBlock)) {
          sent = asked < blocks ? asked + 1 : (asked > 1 ? asked - 1 : asked + 1);
        }
        if (options_.block_delay_ms > 0)
          std::this_thread::sleep_for(std::chrono::milliseconds(options_.block_delay_ms));
        if (frames != nullptr) {
          prebuilt = &(*frames)[static_cast<size_t>(sent - 1)];
        } else {
          size_t from = static_cast<size_t>(sent - 1) * block_size;
          if (from < archive.size()) data += archive.substr(from, block_size);
          answer = wire::DownloadAnswer(blocks, sent, true, "00", data);
        }
      }
    } else {
      Note("unknown " + request.code);
      net::SendAll(fd, wire::Run(wire::kNak).data(), wire::kRunLength);
      continue;
    }
    // A fault spoils a copy; the prebuilt answer stays as it is for the next connection.
    auto spoilable = [&]() -> std::string& {
      if (prebuilt != nullptr) answer = *prebuilt;
      prebuilt = nullptr;
      return answer;
    };
    if (TakeFault(TmsFault::kNak)) {
      prebuilt = nullptr;
      answer = wire::Run(wire::kNak);
    } else if (TakeFault(TmsFault::kBadCheck)) {
      std::string& a = spoilable();
      a.back() = static_cast<char>(a.back() + 1);
    } else if (TakeFault(TmsFault::kBadLength)) {
      std::string& a = spoilable();
      char digits[16];
      std::snprintf(digits, sizeof digits, "%04d", wire::LengthOf(a) - 1);
      a.replace(1, wire::kLengthDigits, digits);
    }
    const std::string& out = prebuilt != nullptr ? *prebuilt : answer;
    if (net::SendAll(fd, out.data(), out.size()) < 0) return;
    if (cut && request.code == "P1" && asked == 2) {
      Note("cut");
      return;
    }
  }
}

}  // namespace sim
