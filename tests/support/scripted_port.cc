/*
 * Keeps an in-memory port's state under one mutex. Each write is logged and moves one queued
 * answer into the readable buffer, and reads wait on a condition variable until bytes, a cancel or
 * a close arrive. FailAfterBytesPort spends a byte budget in one direction before forwarding. The
 * opener maps COM numbers to registered ports, reopening the port and handing out a fresh
 * forwarding wrapper on each open.
 */
#include "tests/support/scripted_port.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

void ScriptedPort::AnswerNextWrite(std::string bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  answers_.push_back(std::move(bytes));
}

void ScriptedPort::Feed(const std::string& bytes) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    readable_ += bytes;
  }
  cv_.notify_all();
}

std::vector<std::string> ScriptedPort::writes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return writes_;
}

size_t ScriptedPort::pending() const {
  std::lock_guard<std::mutex> lock(mu_);
  return readable_.size();
}

int ScriptedPort::baud() const {
  std::lock_guard<std::mutex> lock(mu_);
  return baud_;
}

int ScriptedPort::overall_ms() const {
  std::lock_guard<std::mutex> lock(mu_);
  return overall_ms_;
}

int ScriptedPort::purges() const {
  std::lock_guard<std::mutex> lock(mu_);
  return purges_;
}

// Close also sets cancelled_, so clearing it here is needed; otherwise each read on a reopened
// port would return 0 at once.
void ScriptedPort::Reopen() {
  std::lock_guard<std::mutex> lock(mu_);
  open_ = true;
  cancelled_ = false;
}

bool ScriptedPort::IsOpen() const {
  std::lock_guard<std::mutex> lock(mu_);
  return open_;
}

// The other settings are ignored; the call fails only on a closed port.
bool ScriptedPort::Configure(int baud, int, char, int, std::string*) {
  std::lock_guard<std::mutex> lock(mu_);
  baud_ = baud;
  return open_;
}

void ScriptedPort::SetTimeouts(int overall_ms, int inter_byte_ms) {
  std::lock_guard<std::mutex> lock(mu_);
  overall_ms_ = overall_ms;
  inter_byte_ms_ = inter_byte_ms;
}

int ScriptedPort::Read(void* dst, int n) {
  std::unique_lock<std::mutex> lock(mu_);
  if (!open_) return -1;
  if (n <= 0) return 0;
  // Bytes arrive in one piece here, so the overall limit is the only one that matters.
  const auto deadline = Clock::now() + std::chrono::milliseconds(overall_ms_ + n);
  cv_.wait_until(lock, deadline, [&] { return cancelled_ || !open_ || !readable_.empty(); });
  // A cancel or close during the wait gives 0 even with bytes waiting; only a port already closed
  // on entry gives -1.
  if (cancelled_ || !open_) return 0;
  const int got = std::min(n, static_cast<int>(readable_.size()));
  std::memcpy(dst, readable_.data(), static_cast<size_t>(got));
  readable_.erase(0, static_cast<size_t>(got));
  return got;
}

bool ScriptedPort::Write(const void* data, int n, int) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!open_) return false;
    writes_.emplace_back(static_cast<const char*>(data), static_cast<size_t>(n));
    // One answer per write in queue order, whatever was written; later writes with the queue empty
    // add nothing.
    if (!answers_.empty()) {
      readable_ += answers_.front();
      answers_.pop_front();
    }
  }
  cv_.notify_all();
  return true;
}

void ScriptedPort::Purge() {
  std::lock_guard<std::mutex> lock(mu_);
  readable_.clear();
  ++purges_;
}

bool ScriptedPort::Pause(int ms) {
  std::unique_lock<std::mutex> lock(mu_);
  // True when the whole time passed; false as soon as a cancel comes, and at once if the port is
  // already cancelled.
  return !cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return cancelled_; });
}

void ScriptedPort::Cancel() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    cancelled_ = true;
  }
  cv_.notify_all();
}

bool ScriptedPort::cancelled() const {
  std::lock_guard<std::mutex> lock(mu_);
  return cancelled_;
}

void ScriptedPort::Close() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = false;
    cancelled_ = true;
  }
  cv_.notify_all();
}

int FailAfterBytesPort::Read(void* dst, int n) {
  if (direction_ != Direction::kRead) return ForwardingPort::Read(dst, n);
  int allowed;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // With a budget of 10 and reads of 8: the first passes 8, the second is cut to 2, and the
    // third returns -1 without reaching the target.
    if (left_ <= 0) return -1;
    allowed = std::min(n, left_);
  }
  int got = ForwardingPort::Read(dst, allowed);
  if (got > 0) {
    std::lock_guard<std::mutex> lock(mu_);
    left_ -= got;
  }
  return got;
}

bool FailAfterBytesPort::Write(const void* data, int n, int wait_ms) {
  if (direction_ != Direction::kWrite) return ForwardingPort::Write(data, n, wait_ms);
  {
    std::lock_guard<std::mutex> lock(mu_);
    // A write larger than what is left fails whole and spends the rest: with a budget of 10,
    // writes of 6 and 6 forward the first and fail the second, and every write after fails too.
    if (left_ < n) {
      left_ = 0;
      return false;
    }
    left_ -= n;
  }
  return ForwardingPort::Write(data, n, wait_ms);
}

void ScriptedPortOpener::Add(int number, ScriptedPort* port, platform::DevicePort* handed) {
  std::lock_guard<std::mutex> lock(mu_);
  // Adding the same number again replaces its entry.
  ports_[number] = {port, handed != nullptr ? handed : port};
}

std::vector<std::pair<int, int>> ScriptedPortOpener::opens() const {
  std::lock_guard<std::mutex> lock(mu_);
  return opens_;
}

std::unique_ptr<platform::DevicePort> ScriptedPortOpener::Open(int port_number, int baud,
                                                               std::string* error) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = ports_.find(port_number);
  if (it == ports_.end()) {
    if (error) *error = "COM" + std::to_string(port_number) + ": no scripted port";
    return nullptr;
  }
  // The scripted port itself is reopened even when the module is handed a wrapper around it.
  it->second.port->Reopen();
  opens_.emplace_back(port_number, baud);
  return std::make_unique<platform::ForwardingPort>(it->second.handed);
}

}  // namespace testing_support
