#ifndef TESTS_SUPPORT_SCRIPTED_PORT_H_
#define TESTS_SUPPORT_SCRIPTED_PORT_H_

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "module/transport/port_opener.h"
#include "platform/serial/device_port.h"

namespace testing_support {

// An in-memory device port. Answers are queued per written frame: each Write makes the
// next queued answer readable (a write with no answer queued gets none, as a silent
// device). Reads wait in real time with the port's time-outs, so a test keeps them short.
// Every write is recorded. Thread-safe; Cancel wakes a read or a pause at once.
class ScriptedPort : public platform::DevicePort {
 public:
  // The bytes the device sends back after the next written frame without an answer yet.
  void AnswerNextWrite(std::string bytes);
  // Bytes readable at once, written or not.
  void Feed(const std::string& bytes);
  // Every frame written, in order.
  std::vector<std::string> writes() const;
  // Bytes still waiting to be read.
  size_t pending() const;
  // What Configure and SetTimeouts were last given (0 before).
  int baud() const;
  int overall_ms() const;
  int purges() const;
  // Open again after a Close (the opener does this when it hands the port out).
  void Reopen();

  bool IsOpen() const override;
  bool Configure(int baud, int data_bits, char parity, int stop_bits, std::string* error) override;
  void SetTimeouts(int overall_ms, int inter_byte_ms) override;
  int Read(void* dst, int n) override;
  bool Write(const void* data, int n, int wait_ms) override;
  void SetDtr(bool, bool) override {}
  void Purge() override;
  // The same here: what was written is never held back.
  void PurgeInput() override { Purge(); }
  bool Pause(int ms) override;
  void Cancel() override;
  bool cancelled() const override;
  void Close() override;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> answers_;
  std::string readable_;
  std::vector<std::string> writes_;
  bool open_ = true;
  bool cancelled_ = false;
  int baud_ = 0;
  int overall_ms_ = 1000;
  int inter_byte_ms_ = 500;
  int purges_ = 0;
};

// Passes everything on until `budget` bytes went through in the chosen direction; after
// that a read answers -1 and a write fails, as a device unplugged mid-frame. The read
// that crosses the budget returns only the bytes within it.
class FailAfterBytesPort : public platform::ForwardingPort {
 public:
  enum class Direction { kRead, kWrite };
  FailAfterBytesPort(platform::DevicePort* target, Direction direction, int budget)
      : ForwardingPort(target), direction_(direction), left_(budget) {}

  int Read(void* dst, int n) override;
  bool Write(const void* data, int n, int wait_ms) override;

 private:
  std::mutex mu_;
  const Direction direction_;
  int left_;
};

// Hands out test-owned ports by COM number (other numbers fail to open), and notes each
// open with its rate. The port the module gets forwards to the registered one, so the
// module may close and destroy its object while the test still reads the record.
class ScriptedPortOpener : public cardelm::PortOpener {
 public:
  // `handed` is what the module talks to (a fault wrapper, say); null means `port` itself.
  void Add(int number, ScriptedPort* port, platform::DevicePort* handed = nullptr);
  // (COM number, baud) of every successful open, in order.
  std::vector<std::pair<int, int>> opens() const;

  std::unique_ptr<platform::DevicePort> Open(int port_number, int baud,
                                             std::string* error) const override;

 private:
  struct Entry {
    ScriptedPort* port;
    platform::DevicePort* handed;
  };
  mutable std::mutex mu_;
  std::map<int, Entry> ports_;
  mutable std::vector<std::pair<int, int>> opens_;
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_SCRIPTED_PORT_H_
