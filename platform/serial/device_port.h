#ifndef PLATFORM_SERIAL_DEVICE_PORT_H_
#define PLATFORM_SERIAL_DEVICE_PORT_H_

#include <string>

namespace platform {

// What a device flow needs from a serial line. The termios SerialPort is the real one;
// tests drive the same flows over an in-memory port that answers by script, or wrap a
// port to make it fail part-way. Every blocking call (Read, Write, Pause) ends early when
// another thread calls Cancel(), and keeps ending at once until the port is opened again.
class DevicePort {
 public:
  virtual ~DevicePort() = default;

  virtual bool IsOpen() const = 0;
  // Line settings. `baud` 0 keeps the current rate; the other values as SerialPort takes
  // them. Ports without a line (in-memory ones) accept anything.
  virtual bool Configure(int baud, int data_bits, char parity, int stop_bits,
                         std::string* error) = 0;
  // A read waits at most overall_ms plus 1 ms per requested byte, and once a byte arrived
  // at most inter_byte_ms for the next (0 = no inter-byte limit).
  virtual void SetTimeouts(int overall_ms, int inter_byte_ms) = 0;
  // Up to n bytes: the count (fewer on a time-out or a cancel) or -1 on a port error.
  virtual int Read(void* dst, int n) = 0;
  // True when all n bytes were taken within wait_ms.
  virtual bool Write(const void* data, int n, int wait_ms) = 0;
  virtual void SetDtr(bool on, bool with_rts) = 0;
  // Discards what is waiting in both directions.
  virtual void Purge() = 0;
  // Discards only what came in and was not read; what was written still goes out (a
  // command just sent is not lost with the answers of earlier ones).
  virtual void PurgeInput() = 0;
  // Waits ms milliseconds unless cancelled first. False when the wait was cut short.
  virtual bool Pause(int ms) = 0;
  virtual void Cancel() = 0;
  virtual bool cancelled() const = 0;
  // Safe from another thread: wakes a call in progress first. Idempotent.
  virtual void Close() = 0;
};

// Passes every call on to another port. Fault wrappers override the calls they spoil.
class ForwardingPort : public DevicePort {
 public:
  explicit ForwardingPort(DevicePort* target) : target_(target) {}

  bool IsOpen() const override { return target_->IsOpen(); }
  bool Configure(int baud, int data_bits, char parity, int stop_bits, std::string* error) override {
    return target_->Configure(baud, data_bits, parity, stop_bits, error);
  }
  void SetTimeouts(int overall_ms, int inter_byte_ms) override {
    target_->SetTimeouts(overall_ms, inter_byte_ms);
  }
  int Read(void* dst, int n) override { return target_->Read(dst, n); }
  bool Write(const void* data, int n, int wait_ms) override {
    return target_->Write(data, n, wait_ms);
  }
  void SetDtr(bool on, bool with_rts) override { target_->SetDtr(on, with_rts); }
  void Purge() override { target_->Purge(); }
  void PurgeInput() override { target_->PurgeInput(); }
  bool Pause(int ms) override { return target_->Pause(ms); }
  void Cancel() override { target_->Cancel(); }
  bool cancelled() const override { return target_->cancelled(); }
  void Close() override { target_->Close(); }

  DevicePort* target() const { return target_; }

 private:
  DevicePort* target_;
};

}  // namespace platform

#endif  // PLATFORM_SERIAL_DEVICE_PORT_H_
