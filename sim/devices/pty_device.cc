/*
 * Runs each simulated device on a pseudo-terminal and keeps one shared record of the traffic. A
 * PtyDevice owns one thread. Loop sends queued answers once they are due, then polls the master
 * end and an eventfd, splitting incoming bytes into frames for the model's handler. Answer and
 * Unplug queue work from other threads and write the eventfd so the poll returns early. The
 * recursive mutex guards the queue and the descriptors and is held while the handler runs and
 * while frames go out, so a handler can queue answers without deadlocking. Trace keeps entries
 * under its own mutex and wakes WaitFor callers on every Add.
 */
#include "sim/devices/pty_device.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/append_file.h"

namespace sim {

// Monotonic milliseconds, so due times and trace stamps do not jump when the wall clock is
// changed.
int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Right-aligns the milliseconds in 8 columns and left-aligns the device name in 7, then the
// direction. Bytes appear as hex and then between bars as printable text. A note follows after a
// space, or stands alone when there are no bytes.
std::string TraceEntry::Line() const {
  char head[64];
  std::snprintf(head, sizeof head, "%8lld %-7s %c ", static_cast<long long>(ms), device.c_str(),
                dir);
  std::string s = head;
  if (!bytes.empty()) s += Hex(bytes) + " |" + Printable(bytes) + "|";
  if (!note.empty()) s += (bytes.empty() ? "" : " ") + note;
  return s;
}

Trace::Trace() : start_ms_(SteadyMs()) {}

// The timestamp is taken before the lock, so two racing Adds may be stored slightly out of time
// order. The file is appended outside the lock so slow disk writes never block other devices.
void Trace::Add(const std::string& device, char dir, std::string bytes, std::string note) {
  TraceEntry e{SteadyMs() - start_ms_, device, dir, std::move(bytes), std::move(note)};
  std::string file;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // A simulator left running for days keeps the recent frames only; the file (when
    // given) has them all.
    if (entries_.size() >= kMaxEntries)
      entries_.erase(entries_.begin(), entries_.begin() + kMaxEntries / 4);
    entries_.push_back(e);
    file = file_;
  }
  // Wakes every WaitFor so each rescans its range with the new entry in place.
  cv_.notify_all();
  if (!file.empty()) platform::AppendToFile(file, e.Line() + "\n");
}

std::vector<TraceEntry> Trace::Entries() const {
  std::lock_guard<std::mutex> lock(mu_);
  return entries_;
}

void Trace::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  entries_.clear();
}

size_t Trace::size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return entries_.size();
}

std::string Trace::Dump() const {
  std::string s;
  for (const TraceEntry& e : Entries()) s += e.Line() + "\n";
  return s;
}

void Trace::SetFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  file_ = path;
}

// The predicate runs under the trace lock on each wake-up and rescans from `from` every time. It
// returns true as soon as any entry matches, or false once timeout_ms passes with none matching.
bool Trace::WaitFor(const std::function<bool(const TraceEntry&)>& pred, int timeout_ms,
                    size_t from) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    for (size_t i = from; i < entries_.size(); ++i) {
      if (pred(entries_[i])) return true;
    }
    return false;
  });
}

PtyDevice::PtyDevice(std::string name, Trace* trace) : name_(std::move(name)), trace_(trace) {}

PtyDevice::~PtyDevice() { Stop(); }

bool PtyDevice::Start(Handler handler, std::string* error) {
  char name[256];
  // The name buffer receives the slave path the module is to open.
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
    if (error) *error = std::string("openpty: ") + strerror(errno);
    return false;
  }
  path_ = name;
  // Raw on both ends from the start, so nothing the module writes is echoed or translated
  // before it has configured the line itself. The device keeps its own slave descriptor
  // open: the module opens and closes its end for every command, and the master must not
  // see a hang-up in between.
  termios tio;
  tcgetattr(slave_, &tio);
  cfmakeraw(&tio);
  tcsetattr(slave_, TCSANOW, &tio);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // The eventfd lets other threads interrupt Loop's poll. Each write adds to its counter, and Loop
  // drains it with one read.
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  handler_ = std::move(handler);
  stop_.store(false);
  // The thread starts last, after the handler and descriptors are set, because Loop reads them at
  // once.
  thread_ = std::thread([this] { Loop(); });
  return true;
}

// Joins the thread before closing the descriptors, so Loop never polls a closed or reused
// descriptor. Calling it again, or after Unplug, only closes what is still open.
void PtyDevice::Stop() {
  if (thread_.joinable()) {
    stop_.store(true);
    Wake();
    thread_.join();
  }
  std::lock_guard<std::recursive_mutex> lock(mu_);
  for (int* fd : {&master_, &slave_, &wake_fd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void PtyDevice::Wake() {
  if (wake_fd_ < 0) return;
  uint64_t one = 1;
  ssize_t ignored = write(wake_fd_, &one, sizeof one);
  (void)ignored;
}

// The due time is fixed now, so a later SetDelay does not move answers already queued. Wake makes
// Loop recompute its poll timeout for the new entry.
void PtyDevice::Answer(const std::string& frame, int extra_ms, const std::string& tag) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  pending_.push_back({SteadyMs() + delay_ms_.load() + extra_ms, frame, tag});
  Wake();
}

// An empty tag matches every untagged answer, so CancelTagged("") drops all of those.
void PtyDevice::CancelTagged(const std::string& tag) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                [&](const Pending& p) { return p.tag == tag; }),
                 pending_.end());
}

bool PtyDevice::HasTagged(const std::string& tag) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  for (const Pending& p : pending_) {
    if (p.tag == tag) return true;
  }
  return false;
}

void PtyDevice::CancelAll() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  pending_.clear();
}

void PtyDevice::Unplug() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Only the first call acts, so the "unplugged" note appears once.
  if (unplugged_.exchange(true)) return;
  trace_->Add(name_, '!', "", "unplugged");
  pending_.clear();
  // Closing both device-side descriptors hangs the line up for the module.
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  master_ = slave_ = -1;
  // Loop then polls the eventfd alone, because master_ is now -1.
  Wake();
}

std::string PtyDevice::Shown(char dir, const std::string& bytes) const {
  return trace_filter_ ? trace_filter_(dir, bytes) : bytes;
}

// Runs on the device thread with mu_ held. Each fault flag is read and reset in one step, so it
// affects one frame only. Silent mode leaves the other flags set for the next frame that goes out.
// When several faults apply, the note names only the last one.
void PtyDevice::SendNow(std::string frame) {
  if (silent_.load()) {
    trace_->Add(name_, '!', Shown('>', frame), "silent: answer dropped");
    return;
  }
  std::string note;
  int refuse = refuse_.exchange(0);
  if (refuse != 0) {
    // The whole answer is replaced by an empty frame whose command byte is the refusal status.
    frame = SimFrame(static_cast<uint8_t>(refuse), "");
    note = "refusal";
  }
  if (corrupt_.exchange(false) && !frame.empty()) {
    // Flipping bits in the last byte, the check byte, keeps the frame's length and makes its check
    // fail.
    frame.back() = static_cast<char>(frame.back() ^ 0x5A);
    note = "check byte corrupted";
  }
  if (half_.exchange(false)) {
    frame.resize(frame.size() / 2);
    note = "half frame";
  }
  trace_->Add(name_, '>', Shown('>', frame), note);
  size_t done = 0;
  while (done < frame.size() && master_ >= 0) {
    ssize_t w = write(master_, frame.data() + done, frame.size() - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    // A full pty buffer waits up to 200 ms for room. Any other error, or a timeout, drops the rest
    // of the frame.
    if (w < 0 && errno != EAGAIN && errno != EINTR) break;
    pollfd p{master_, POLLOUT, 0};
    if (poll(&p, 1, 200) <= 0) break;
  }
}

void PtyDevice::Loop() {
  while (!stop_.load()) {
    int timeout = 1000;
    std::vector<std::string> due;
    int master;
    {
      std::lock_guard<std::recursive_mutex> lock(mu_);
      int64_t now = SteadyMs();
      // A stable sort keeps answers with equal due times in the order they were queued.
      std::stable_sort(pending_.begin(), pending_.end(),
                       [](const Pending& a, const Pending& b) { return a.due_ms < b.due_ms; });
      while (!pending_.empty() && pending_.front().due_ms <= now) {
        due.push_back(std::move(pending_.front().frame));
        pending_.erase(pending_.begin());
      }
      // With nothing queued, the poll waits up to the default 1000 ms, so a stop request is
      // noticed within a second even without a wake.
      if (!pending_.empty()) timeout = static_cast<int>(pending_.front().due_ms - now);
      for (std::string& f : due) SendNow(std::move(f));
      master = master_;
    }
    // After sending, the loop goes round again without polling, so answers that fell due meanwhile
    // go out before input is read.
    if (!due.empty()) continue;
    pollfd fds[2] = {{master, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    int nfds = master >= 0 ? 2 : 1;
    pollfd* set = master >= 0 ? fds : fds + 1;
    int rc = poll(set, static_cast<nfds_t>(nfds), timeout);
    if (rc <= 0) continue;
    // Drains the eventfd; otherwise it stays readable and every later poll returns at once.
    if (fds[1].revents & POLLIN || (master < 0 && set[0].revents & POLLIN)) {
      uint64_t v;
      ssize_t ignored = read(wake_fd_, &v, sizeof v);
      (void)ignored;
    }
    if (master < 0 || !(fds[0].revents & POLLIN)) continue;
    char buf[4096];
    ssize_t r = read(master, buf, sizeof buf);
    if (r <= 0) continue;
    // The lock is held while frames are split and handed on, so the handler runs under the model's
    // lock, as the header states.
    std::lock_guard<std::recursive_mutex> lock(mu_);
    splitter_.Feed(std::string_view(buf, static_cast<size_t>(r)));
    SimFrameIn frame;
    std::string noise;
    while (splitter_.Next(&frame, &noise)) {
      if (!noise.empty()) {
        trace_->Add(name_, '!', noise, "noise skipped");
        noise.clear();
      }
      // A frame whose check byte fails is traced but never reaches the handler, so the model gives
      // no answer to it.
      if (!frame.bcc_ok) {
        trace_->Add(name_, '<', Shown('<', frame.bytes), "bad check byte: ignored");
        continue;
      }
      trace_->Add(name_, '<', Shown('<', frame.bytes));
      if (handler_) handler_(frame);
    }
    if (!noise.empty()) trace_->Add(name_, '!', noise, "noise skipped");
  }
}

}  // namespace sim
