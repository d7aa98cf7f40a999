/*
 * Keeps at most one open serial port object per role (main reader, second reader, sign pad) in one
 * mutex-guarded table. The Open functions first close what a role holds, then build, open and
 * configure a new SerialCommCls and store it. CloseRole takes the object out of the table under
 * the lock and disables and releases it outside the lock. Callers get shared pointers, so an
 * object taken out of the table lives on until its last user lets go. The sign-pad role may borrow
 * a reader's object instead of owning one, and closing it then only drops the reference.
 */
#include "module/devices/serial_comm.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "module/core/module_state.h"
#include "module/devices/device_codes.h"
#include "module/devices/device_frame.h"
#include "platform/serial/port_names.h"

namespace cardelm {
namespace {

// Unrecognised text yields 0 here (and '?' for parity), and that value is passed to the port's
// Configure as it stands.
int ParseDataBits(const std::string& s) {
  if (s == "7 Bit") return 7;
  if (s == "8 Bit") return 8;
  return 0;
}

char ParseParity(const std::string& s) {
  if (s == "None") return 'N';
  if (s == "Odd") return 'O';
  if (s == "Even") return 'E';
  return '?';
}

int ParseStopBits(const std::string& s) {
  if (s == "1 Bit") return 1;
  if (s == "2 Bit") return 2;
  return 0;  // "1.5 Bit" has no POSIX form; the current setting stays
}

// Indexed by the PortRole value 0..2; every access to the array and to the borrow mark goes
// through `mu`.
struct RoleSlots {
  std::mutex mu;
  std::array<std::shared_ptr<SerialCommCls>, 3> port;
  // The sign-pad role borrowing a reader's object does not own it.
  bool sign_pad_borrowed = false;
};

RoleSlots& Slots() {
  static RoleSlots slots;
  return slots;
}

// An out-of-range role value falls through the switch and gets an empty message.
const char* CloseGuardMessage(PortRole role) {
  switch (role) {
    case PortRole::kReader:
      return "Except (Close_Reader)";
    case PortRole::kReader2:
      return "Except (Close_Reader_2nd)";
    case PortRole::kSignPad:
      return "Except (Close_SignPad)";
  }
  return "";
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

SerialCommCls::SerialCommCls(int port_number, std::string device_path, std::string speed,
                             std::string parity, std::string data_bits, std::string stop_bits)
    : device_path_(std::move(device_path)),
      speed_(std::move(speed)),
      parity_(std::move(parity)),
      data_bits_(std::move(data_bits)),
      stop_bits_(std::move(stop_bits)),
      port_number_(port_number) {}

SerialCommCls::~SerialCommCls() { CloseHandles(); }

// A failed device open leaves open_stage_ at 0, so a later CloseHandles releases nothing.
int SerialCommCls::Open(int overall_ms, int inter_byte_ms) {
  if (!port_.Open(device_path_, &last_error_)) {
    Disable();
    return 0;
  }
  // open_stage_ is set before enabled_, and Configure runs only after both, because Configure
  // returns at once while the port is disabled.
  open_stage_.store(1);
  enabled_.store(1);
  Configure(overall_ms, inter_byte_ms);
  // DTR up for the device; RTS stays raised as well, since no handshake uses it.
  port_.SetDtr(true, true);
  return 1;
}

void SerialCommCls::Configure(int overall_ms, int inter_byte_ms) {
  if (!enabled()) return;
  port_.Purge();
  port_.SetTimeouts(overall_ms, inter_byte_ms);
  (void)flow_control_off_;  // the POSIX port never enables RTS/CTS or XON/XOFF
  // A failed line setting is noted and the port used as it is, as the devices often
  // still answer at the rate they were left at.
  port_.Configure(platform::SpeedForName(speed_), ParseDataBits(data_bits_), ParseParity(parity_),
                  ParseStopBits(stop_bits_), &last_error_);
}

int SerialCommCls::Read(void* dst, int n) { return port_.Read(dst, n); }

// The driver gets a fixed 1000 ms to take all n bytes.
int SerialCommCls::Write(const void* data, int n) { return port_.Write(data, n, 1000) ? 1 : 0; }

void SerialCommCls::Disable() {
  enabled_.store(0);
  if (!port_.is_open()) return;
  port_.SetDtr(false);
  port_.Purge();
}

void SerialCommCls::CloseHandles() {
  // exchange(0) makes the release happen once, even though both CloseRole and the destructor call
  // this.
  if (open_stage_.exchange(0) >= 1) port_.Close();
}

std::shared_ptr<SerialCommCls> RolePort(PortRole role) {
  RoleSlots& s = Slots();
  std::lock_guard<std::mutex> lock(s.mu);
  // A copy of the pointer is taken under the lock, so the caller keeps the object alive even if
  // CloseRole empties the slot right after.
  return s.port[static_cast<int>(role)];
}

bool RoleOpen(PortRole role) { return RolePort(role) != nullptr; }

std::string DevicePathForPort(int port_number) {
  return platform::SerialPortPath(CurrentSettings()->ini, port_number);
}

// The object is taken out under the lock but disabled and released outside it, so the 100 ms
// settle does not hold up other roles' lookups.
void CloseRole(PortRole role) {
  RoleSlots& s = Slots();
  std::shared_ptr<SerialCommCls> obj;
  bool borrowed = false;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    obj = std::move(s.port[static_cast<int>(role)]);
    s.port[static_cast<int>(role)].reset();
    if (role == PortRole::kSignPad) {
      borrowed = s.sign_pad_borrowed;
      s.sign_pad_borrowed = false;
    }
  }
  // A borrowed object still belongs to its reader role, so only the sign-pad slot is emptied and
  // the port stays open.
  if (obj == nullptr || borrowed) return;
  try {
    obj->Disable();
    SleepMs(100);
    obj->CloseHandles();
  } catch (...) {
    Log().Write(kLogText, 0, CloseGuardMessage(role), 0);
  }
}

void CancelRole(PortRole role) {
  std::shared_ptr<SerialCommCls> obj = RolePort(role);
  if (obj) obj->Cancel();
}

int OpenRoleRaw(PortRole role, int port_number, const std::string& speed, int overall_ms,
                int inter_byte_ms) {
  // Closing first means a failed open leaves the role empty rather than holding the previous port.
  CloseRole(role);
  auto obj = std::make_shared<SerialCommCls>(port_number, DevicePathForPort(port_number), speed,
                                             "None", "8 Bit", "1 Bit");
  if (obj->Open(overall_ms, inter_byte_ms) != 1) {
    obj->CloseHandles();
    return 0;
  }
  RoleSlots& s = Slots();
  std::lock_guard<std::mutex> lock(s.mu);
  s.port[static_cast<int>(role)] = std::move(obj);
  return 1;
}

int OpenReaderRoleMs(PortRole role, int port_number, const std::string& speed, int overall_ms,
                     int inter_byte_ms) {
  // Maps 1 to 1 and any failure (0) to kErrPortOpen.
  return OpenRoleRaw(role, port_number, speed, overall_ms, inter_byte_ms) == 1 ? 1 : kErrPortOpen;
}

int OpenReaderRole(PortRole role, int port_number, const std::string& speed, int seconds) {
  // For example, 3 seconds gives 3000 ms overall and 1500 ms between bytes.
  return OpenReaderRoleMs(role, port_number, speed, seconds * 1000, seconds * 500);
}

int OpenSignPadRole(int port_number, const std::string& speed, int seconds) {
  if (OpenRoleRaw(PortRole::kSignPad, port_number, speed, seconds * 1000, seconds * 500) != 1) {
    return -2;
  }
  int rc = PresenceHandshake();
  if (rc < 0) {
    SleepMs(100);
    rc = PresenceHandshake();
  }
  // This settle runs on both outcomes: before the first command, or before the close.
  SleepMs(100);
  if (rc < 0) {
    CloseRole(PortRole::kSignPad);
    return -1;
  }
  return 1;
}

// The reader object is copied under the lock, and the sign-pad role is closed between the two
// locks because CloseRole takes the same non-recursive mutex. The copy is then stored with the
// borrow mark set.
bool ShareReaderPortWithSignPad(PortRole reader_role) {
  RoleSlots& s = Slots();
  std::shared_ptr<SerialCommCls> reader;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    reader = s.port[static_cast<int>(reader_role)];
  }
  if (reader == nullptr) return false;
  CloseRole(PortRole::kSignPad);
  std::lock_guard<std::mutex> lock(s.mu);
  s.port[static_cast<int>(PortRole::kSignPad)] = std::move(reader);
  s.sign_pad_borrowed = true;
  return true;
}

std::atomic<int>& SkipHandshakeMark() {
  static std::atomic<int> mark{0};
  return mark;
}

}  // namespace cardelm
