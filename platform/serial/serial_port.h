#ifndef PLATFORM_SERIAL_SERIAL_PORT_H_
#define PLATFORM_SERIAL_SERIAL_PORT_H_

#include <termios.h>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/read_ahead.h"
#include "platform/serial/device_port.h"

namespace platform {

// Line rate for a configured speed name, or 0 when the name is not known (the caller then
// leaves the port at whatever rate it had). The Windows multi-port card names ("PCI_9600"
// ...) carry a divisor meant for that card's own clock; on this platform the line runs at
// the rate the name spells, "PCI_500K" at 500000. Names without a POSIX rate go to the
// nearest one: 14400 -> 19200, 28800 and 33600 -> 38400, 56000 -> 57600, 128000 -> 115200,
// 256000 -> 230400.
speed_t SpeedForName(const std::string& name);
// The numeric rate of a speed_t constant (B38400 -> 38400), 0 when unknown.
int SpeedToRate(speed_t speed);
// The speed_t constant of a numeric rate (38400 -> B38400), 0 when the line has none.
speed_t SpeedForRate(int baud);
// The configured name as the integer rate the port takes (SpeedForName, then its rate):
// "PCI_500K" -> 500000, "33600" -> 38400, unknown names 0. Names are read once, here;
// everything past the configuration speaks in rates.
int BaudForName(const std::string& name);

// One serial device opened exclusively and driven with poll(). Reads wait on the port
// with an overall and an inter-byte timeout; a read blocked in one thread ends at once when
// another thread calls Cancel(). Not copyable; Close() is idempotent.
class SerialPort : public DevicePort {
 public:
  SerialPort() = default;
  ~SerialPort() override;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens the device read-write without becoming its controlling terminal, takes the
  // exclusive mark (TIOCEXCL) and an exclusive flock() so a second opener fails, and
  // creates the wake-up descriptor. On failure `error` receives the system text.
  bool Open(const std::string& path, std::string* error);
  bool is_open() const { return fd_ >= 0; }
  bool IsOpen() const override { return is_open(); }

  // Raw 8-bit transfer, receiver on, modem lines ignored, no XON/XOFF, no RTS/CTS.
  // `baud` 0 (or a rate the line does not have) keeps the current rate. data_bits 7 or 8 (others
  // keep), parity 'N', 'O', 'E' (others keep), stop_bits 1 or 2 (others keep; 1.5 is not available
  // on POSIX lines and keeps the current setting). Returns false and fills `error` when tcsetattr
  // fails.
  bool Configure(int baud, int data_bits, char parity, int stop_bits, std::string* error) override;

  // The read waits at most overall_ms plus 1 ms per requested byte for the whole read,
  // and, once a byte arrived, at most inter_byte_ms for the next one (0 = no inter-byte
  // limit).
  void SetTimeouts(int overall_ms, int inter_byte_ms) override;

  // Reads up to n bytes. Returns the count (0..n; fewer on a timeout or a cancel) or -1
  // on a port error (hang-up, I/O error).
  int Read(void* dst, int n) override;
  // Writes all n bytes, waiting at most wait_ms for the line to take them. Returns true
  // when every byte was handed to the driver in time.
  bool Write(const void* data, int n, int wait_ms) override;
  bool Write(const void* data, int n) { return Write(data, n, 1000); }

  // Raises or drops DTR (and RTS with it when asked).
  void SetDtr(bool on, bool with_rts) override;
  void SetDtr(bool on) { SetDtr(on, false); }
  // Discards what is waiting in both directions.
  void Purge() override;
  // Discards what came in and was not read.
  void PurgeInput() override;
  // Sleeps on the wake-up descriptor, so a pause between retries ends with a cancel like
  // a read does.
  bool Pause(int ms) override;
  // Ends a read, write or pause in progress (and every later one returns at once) until
  // Open.
  void Cancel() override;
  bool cancelled() const override { return cancelled_.load(); }
  // Safe from another thread: wakes a read or write in progress and waits for it first.
  void Close() override;

  int fd() const { return fd_; }

 private:
  std::atomic<int> fd_{-1};
  std::atomic<int> wake_fd_{-1};
  std::mutex wake_mu_;  // Cancel() may run on another thread while the owner closes
  // Held by Read and Write for their whole call: a close from another thread (a stop by
  // force) first wakes them, then waits here, so a descriptor is never closed under a
  // read and reused before it returns.
  std::mutex io_mu_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> modem_lines_{true};  // false once the line said it has none
  std::atomic<int> overall_ms_{1000};
  std::atomic<int> inter_byte_ms_{500};
  // Bytes read past what a Read asked for, served to the next Read: a device answers a
  // frame's header and its body at once, which then cost one wait and one read. Purges and
  // closes drop them.
  size_t TakeAhead(unsigned char* out, size_t n);
  void DropAhead();
  std::mutex ahead_mu_;
  ReadAhead ahead_{512};
};

}  // namespace platform

#endif  // PLATFORM_SERIAL_SERIAL_PORT_H_
