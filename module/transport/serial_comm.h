#ifndef MODULE_TRANSPORT_SERIAL_COMM_H_
#define MODULE_TRANSPORT_SERIAL_COMM_H_

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/serial/device_port.h"

namespace cardelm {

class PortOpener;

// One open serial port of the module, with the line settings named as the device
// commands name them ("None", "8 Bit", "1 Bit"); the speed is a rate (115200), the
// configured name having been read once where the settings are.
class SerialCommCls {
 public:
  SerialCommCls(int port_number, int baud, std::string parity = "None",
                std::string data_bits = "8 Bit", std::string stop_bits = "1 Bit");
  ~SerialCommCls();
  SerialCommCls(const SerialCommCls&) = delete;
  SerialCommCls& operator=(const SerialCommCls&) = delete;

  // Takes the port from `opener`, configures it (8N1 as named, no flow control, the
  // rate), raises DTR. 1 on success, 0 on failure (the port is then disabled; the caller
  // closes the role). The system error text is kept in last_error().
  int Open(const PortOpener& opener, int overall_ms, int inter_byte_ms);
  // Applies line settings and timeouts; only while enabled.
  void Configure(int overall_ms, int inter_byte_ms);
  // Up to n bytes within the timeouts: the count, or -1 on a port error (or no port).
  int Read(void* dst, int n);
  // 1 when every byte was taken within the write wait, 0 otherwise.
  int Write(const void* data, int n);
  // Discards what is waiting in both directions.
  void Purge();
  // Discards what came in and was not read; what was written still goes out.
  void PurgeInput();
  // Waits ms milliseconds; a cancel ends the wait early (false).
  bool Pause(int ms);
  // Stops use: clears enabled, drops DTR, purges both directions.
  void Disable();
  // Releases what the open stage says is held.
  void CloseHandles();
  // Ends a read, write or pause blocked on another thread.
  void Cancel();

  int port_number() const { return port_number_; }
  int baud() const { return baud_; }
  int open_stage() const { return open_stage_.load(); }
  bool enabled() const { return enabled_.load() != 0; }
  const std::string& last_error() const { return last_error_; }
  // The device port while open (null before Open and after a failed one).
  platform::DevicePort* port() const { return port_.get(); }

 private:
  int baud_;
  std::string parity_;
  std::string data_bits_;
  std::string stop_bits_;
  int port_number_;
  // Flow control stays off: the readers and pads speak without handshake lines.
  int flow_control_off_ = 1;
  std::atomic<int> open_stage_{0};  // 0 nothing, 1 device open
  std::atomic<int> enabled_{0};
  std::string last_error_;
  std::unique_ptr<platform::DevicePort> port_;
};

// The three ports the module keeps, one object at most per role.
enum class PortRole : int { kReader = 0, kReader2 = 1, kSignPad = 2 };

// The port roles a set of device flows works on: main reader, second reader, sign pad.
// The module keeps one (ModulePorts()) shared by every export thread, so the stop command
// can reach a port another export opened; tests make their own over scripted ports.
// Thread-safe. A role holds a shared object: a forced close from another thread never
// frees an object under a caller still using it (its reads just end).
class DevicePorts {
 public:
  // Ports come from `opener`; null means the current module context's opener, looked up
  // at each open.
  explicit DevicePorts(const PortOpener* opener = nullptr) : opener_(opener) {}
  DevicePorts(const DevicePorts&) = delete;
  DevicePorts& operator=(const DevicePorts&) = delete;
  ~DevicePorts();

  // The object a role holds, or null.
  std::shared_ptr<SerialCommCls> Get(PortRole role) const;
  bool IsOpen(PortRole role) const { return Get(role) != nullptr; }

  // Opens a reader role: closes what the role holds and opens the COM number with N s
  // overall and N/2 s inter-byte timeouts. 1, or -102 (the role is left empty).
  int OpenReader(PortRole role, int port_number, int baud, int seconds);
  int OpenReaderMs(PortRole role, int port_number, int baud, int overall_ms, int inter_byte_ms);
  // Opens the sign-pad role (seconds) and runs the presence handshake with one retry after
  // a pause. 1, -2 (port did not open) or -1 (no answer to the handshake; role closed).
  int OpenSignPad(int port_number, int baud, int seconds);
  // The same with the read timeouts in milliseconds (the pad entry window polls in short
  // steps).
  int OpenSignPadMs(int port_number, int baud, int overall_ms, int inter_byte_ms);
  // Opens any role without the handshake (the contactless card window does its own).
  // 1 or 0.
  int OpenRaw(PortRole role, int port_number, int baud, int overall_ms, int inter_byte_ms);

  // Guarded close: disable, a pause for the line to settle, release, forget. A fault is
  // logged with the role's close guard message. An empty role is left alone, silently.
  void Close(PortRole role);
  void CloseAll();
  // Wakes a read or pause blocked on the role's port (stop command) without closing it.
  void Cancel(PortRole role);

  // A PIN pad wired to a reader's port borrows that reader's open object while the reader
  // is busy. The sign-pad role then holds the same object; closing the sign-pad role only
  // lets go of it (the reader role still owns it).
  bool ShareReaderWithSignPad(PortRole reader_role);

  // Set while the reader log-on uses a reader's port as the sign-pad channel: the presence
  // handshake is skipped then.
  std::atomic<int>& skip_handshake() { return skip_handshake_; }

 private:
  const PortOpener& opener() const;

  const PortOpener* opener_;
  mutable std::mutex mu_;
  std::array<std::shared_ptr<SerialCommCls>, 3> port_;
  // The sign-pad role borrowing a reader's object does not own it.
  bool sign_pad_borrowed_ = false;
  std::atomic<int> skip_handshake_{0};
};

// The module's own port roles.
DevicePorts& ModulePorts();

// Test hook: the device path a port number maps to under the current settings.
std::string DevicePathForPort(int port_number);

}  // namespace cardelm

#endif  // MODULE_TRANSPORT_SERIAL_COMM_H_
