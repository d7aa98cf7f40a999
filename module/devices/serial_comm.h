#ifndef MODULE_DEVICES_SERIAL_COMM_H_
#define MODULE_DEVICES_SERIAL_COMM_H_

#include <atomic>
#include <memory>
#include <string>

#include "platform/serial/serial_port.h"

namespace cardelm {

// One open serial port of the module, with the line settings named as the configuration
// and the device commands name them ("115200", "None", "8 Bit", "1 Bit").
class SerialCommCls {
 public:
  SerialCommCls(int port_number, std::string device_path, std::string speed,
                std::string parity = "None", std::string data_bits = "8 Bit",
                std::string stop_bits = "1 Bit");
  ~SerialCommCls();
  SerialCommCls(const SerialCommCls&) = delete;
  SerialCommCls& operator=(const SerialCommCls&) = delete;

  // Opens the device exclusively, configures it (8N1 as named, no flow control, the
  // speed table), raises DTR. 1 on success, 0 on failure (the port is then disabled; the
  // caller closes the role). The system error text is kept in last_error().
  int Open(int overall_ms, int inter_byte_ms);
  // Applies line settings and timeouts; only while enabled.
  void Configure(int overall_ms, int inter_byte_ms);
  // Up to n bytes within the timeouts: the count, or -1 on a port error.
  int Read(void* dst, int n);
  // 1 when every byte was taken within one second, 0 otherwise.
  int Write(const void* data, int n);
  // Stops use: clears enabled, drops DTR, purges both directions.
  void Disable();
  // Releases what the open stage says is held.
  void CloseHandles();
  // Ends a read blocked on another thread.
  void Cancel() { port_.Cancel(); }

  int port_number() const { return port_number_; }
  const std::string& device_path() const { return device_path_; }
  const std::string& speed() const { return speed_; }
  int open_stage() const { return open_stage_.load(); }
  bool enabled() const { return enabled_.load() != 0; }
  const std::string& last_error() const { return last_error_; }
  platform::SerialPort& port() { return port_; }

 private:
  std::string device_path_;
  std::string speed_;
  std::string parity_;
  std::string data_bits_;
  std::string stop_bits_;
  int port_number_;
  // Flow control stays off: the readers and pads speak without handshake lines.
  int flow_control_off_ = 1;
  std::atomic<int> open_stage_{0};  // 0 nothing, 1 device open
  std::atomic<int> enabled_{0};
  std::string last_error_;
  platform::SerialPort port_;
};

// The three ports the module keeps, one object at most per role.
enum class PortRole : int { kReader = 0, kReader2 = 1, kSignPad = 2 };

// The object a role holds, or null. Shared: a forced close from another thread never
// frees an object under a caller still using it (its reads just end).
std::shared_ptr<SerialCommCls> RolePort(PortRole role);
bool RoleOpen(PortRole role);

// Opens a reader role: closes what the role holds, maps the port number to its device
// (configuration [SERIAL] COM<N>, else /dev/ttyS<N-1>) and opens it with N s overall and
// N/2 s inter-byte timeouts. 1, or -102 (the role is left empty).
int OpenReaderRole(PortRole role, int port_number, const std::string& speed, int seconds);
int OpenReaderRoleMs(PortRole role, int port_number, const std::string& speed, int overall_ms,
                     int inter_byte_ms);
// Opens the sign-pad role (seconds) and runs the presence handshake with one retry after
// 100 ms. 1, -2 (port did not open) or -1 (no answer to the handshake; role closed).
int OpenSignPadRole(int port_number, const std::string& speed, int seconds);
// Opens any role without the handshake (the contactless card window does its own).
// 1 or 0.
int OpenRoleRaw(PortRole role, int port_number, const std::string& speed, int overall_ms,
                int inter_byte_ms);

// Guarded close: disable, 100 ms for the line to settle, release, forget. A fault is
// logged with the role's close guard message. An empty role is left alone, silently.
void CloseRole(PortRole role);
// Wakes a read blocked on the role's port (stop command) without closing it.
void CancelRole(PortRole role);

// A PIN pad wired to a reader's port borrows that reader's open object while the reader
// is busy. The sign-pad role then holds the same object; closing the sign-pad role only
// lets go of it (the reader role still owns it).
bool ShareReaderPortWithSignPad(PortRole reader_role);

// Set while the reader log-on uses a reader's port as the sign-pad channel: the presence
// handshake is skipped then.
std::atomic<int>& SkipHandshakeMark();

// Test hook: the device path a port number maps to under the current settings.
std::string DevicePathForPort(int port_number);

}  // namespace cardelm

#endif  // MODULE_DEVICES_SERIAL_COMM_H_
