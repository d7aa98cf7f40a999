/*
 * Keeps the module's serial ports: SerialCommCls wraps one device port and turns its text line
 * settings into numbers at Configure; DevicePorts holds one shared object per role in a
 * mutex-guarded array. A role is closed before it is reopened and filled only once open; closing
 * empties the slot under the lock and releases the port outside it.
 */
#include "module/transport/serial_comm.h"

#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/transport/device_codes.h"
#include "module/transport/device_frame.h"
#include "module/transport/port_opener.h"
#include "platform/serial/port_names.h"

namespace cardelm {
namespace {

// Any other name gives 0, which reaches the port's Configure unchanged.
int ParseDataBits(const std::string& s) {
  if (s == "7 Bit") return 7;
  if (s == "8 Bit") return 8;
  return 0;
}

// An unknown parity name gives '?', passed on to the port like the others.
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

}  // namespace

SerialCommCls::SerialCommCls(int port_number, int baud, std::string parity, std::string data_bits,
                             std::string stop_bits)
    : baud_(baud),
      parity_(std::move(parity)),
      data_bits_(std::move(data_bits)),
      stop_bits_(std::move(stop_bits)),
      port_number_(port_number) {}

SerialCommCls::~SerialCommCls() { CloseHandles(); }

// Enabled must be set before Configure, which does nothing while disabled; on failure Disable only
// clears enabled, as there is no port to lower.
int SerialCommCls::Open(const PortOpener& opener, int overall_ms, int inter_byte_ms) {
  port_ = opener.Open(port_number_, baud_, &last_error_);
  if (port_ == nullptr) {
    Disable();
    return 0;
  }
  open_stage_.store(1);
  enabled_.store(1);
  Configure(overall_ms, inter_byte_ms);
  // DTR up for the device; RTS stays raised as well, since no handshake uses it.
  port_->SetDtr(true, true);
  return 1;
}

void SerialCommCls::Configure(int overall_ms, int inter_byte_ms) {
  if (!enabled() || port_ == nullptr) return;
  port_->Purge();
  port_->SetTimeouts(overall_ms, inter_byte_ms);
  (void)flow_control_off_;  // the POSIX port never enables RTS/CTS or XON/XOFF
  // A failed line setting is noted and the port used as it is, as the devices often
  // still answer at the rate they were left at.
  port_->Configure(baud_, ParseDataBits(data_bits_), ParseParity(parity_),
                   ParseStopBits(stop_bits_), &last_error_);
}

int SerialCommCls::Read(void* dst, int n) { return port_ ? port_->Read(dst, n) : -1; }

int SerialCommCls::Write(const void* data, int n) {
  if (port_ == nullptr) return 0;
  return port_->Write(data, n, Context().devices.write_wait_ms) ? 1 : 0;
}

void SerialCommCls::Purge() {
  if (port_) port_->Purge();
}

void SerialCommCls::PurgeInput() {
  if (port_) port_->PurgeInput();
}

bool SerialCommCls::Pause(int ms) { return port_ ? port_->Pause(ms) : false; }

void SerialCommCls::Cancel() {
  if (port_) port_->Cancel();
}

void SerialCommCls::Disable() {
  enabled_.store(0);
  if (port_ == nullptr || !port_->IsOpen()) return;
  port_->SetDtr(false, false);
  port_->Purge();
}

void SerialCommCls::CloseHandles() {
  // The exchange lets only the first caller close: the destructor after Close, or two threads at
  // once, find the stage already 0.
  if (open_stage_.exchange(0) >= 1 && port_) port_->Close();
}

DevicePorts::~DevicePorts() { CloseAll(); }

const PortOpener& DevicePorts::opener() const {
  if (opener_ != nullptr) return *opener_;
  return *Context().port_opener;
}

std::shared_ptr<SerialCommCls> DevicePorts::Get(PortRole role) const {
  std::lock_guard<std::mutex> lock(mu_);
  // A copy of the shared pointer is returned, so the object outlives a concurrent Close for as
  // long as the caller holds it.
  return port_[static_cast<int>(role)];
}

void DevicePorts::Close(PortRole role) {
  std::shared_ptr<SerialCommCls> obj;
  bool borrowed = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The slot is emptied under the lock; the slow disable, pause and release below run outside
    // it, so other roles stay reachable meanwhile.
    obj = std::move(port_[static_cast<int>(role)]);
    port_[static_cast<int>(role)].reset();
    if (role == PortRole::kSignPad) {
      borrowed = sign_pad_borrowed_;
      sign_pad_borrowed_ = false;
    }
  }
  // A borrowed object is only forgotten here; the reader role still holds it open.
  if (obj == nullptr || borrowed) return;
  try {
    obj->Disable();
    obj->Pause(Context().devices.close_settle_ms);
    obj->CloseHandles();
  } catch (...) {
    Log().Write(kLogText, 0, CloseGuardMessage(role), 0);
  }
}

void DevicePorts::CloseAll() {
  // The sign pad first: when it borrows a reader's port, the reader role still owns it.
  Close(PortRole::kSignPad);
  Close(PortRole::kReader2);
  Close(PortRole::kReader);
}

void DevicePorts::Cancel(PortRole role) {
  std::shared_ptr<SerialCommCls> obj = Get(role);
  if (obj) obj->Cancel();
}

int DevicePorts::OpenRaw(PortRole role, int port_number, int baud, int overall_ms,
                         int inter_byte_ms) {
  // Closing first keeps one object per role; a failed open below leaves the role empty.
  Close(role);
  auto obj = std::make_shared<SerialCommCls>(port_number, baud, "None", "8 Bit", "1 Bit");
  if (obj->Open(opener(), overall_ms, inter_byte_ms) != 1) {
    obj->CloseHandles();
    return 0;
  }
  std::lock_guard<std::mutex> lock(mu_);
  port_[static_cast<int>(role)] = std::move(obj);
  return 1;
}

int DevicePorts::OpenReaderMs(PortRole role, int port_number, int baud, int overall_ms,
                              int inter_byte_ms) {
  return OpenRaw(role, port_number, baud, overall_ms, inter_byte_ms) == 1 ? 1 : kErrPortOpen;
}

int DevicePorts::OpenReader(PortRole role, int port_number, int baud, int seconds) {
  // Inter-byte is half the overall time: 3 s gives 3000 ms and 1500 ms.
  return OpenReaderMs(role, port_number, baud, seconds * 1000, seconds * 500);
}

int DevicePorts::OpenSignPad(int port_number, int baud, int seconds) {
  return OpenSignPadMs(port_number, baud, seconds * 1000, seconds * 500);
}

int DevicePorts::OpenSignPadMs(int port_number, int baud, int overall_ms, int inter_byte_ms) {
  if (OpenRaw(PortRole::kSignPad, port_number, baud, overall_ms, inter_byte_ms) != 1) {
    return -2;
  }
  // Get may return null if another thread emptied the role after OpenRaw; the pauses are then
  // skipped.
  std::shared_ptr<SerialCommCls> pad = Get(PortRole::kSignPad);
  const DeviceTimings& t = Context().devices;
  // One retry after handshake_retry_ms when the first attempt returns negative; the settle pause
  // follows either way.
  int rc = PresenceHandshake(*this);
  if (rc < 0) {
    if (pad) pad->Pause(t.handshake_retry_ms);
    rc = PresenceHandshake(*this);
  }
  if (pad) pad->Pause(t.handshake_settle_ms);
  if (rc < 0) {
    // An opened pad that never answers is closed, so the role is not left holding it.
    Close(PortRole::kSignPad);
    return -1;
  }
  return 1;
}

bool DevicePorts::ShareReaderWithSignPad(PortRole reader_role) {
  std::shared_ptr<SerialCommCls> reader = Get(reader_role);
  if (reader == nullptr) return false;
  Close(PortRole::kSignPad);
  std::lock_guard<std::mutex> lock(mu_);
  // Both slots now share one object; the flag makes a later sign-pad Close skip disable and
  // release.
  port_[static_cast<int>(PortRole::kSignPad)] = std::move(reader);
  sign_pad_borrowed_ = true;
  return true;
}

DevicePorts& ModulePorts() {
  // Created on first use and shared by every caller; its destructor closes all roles at exit.
  static DevicePorts ports;
  return ports;
}

std::string DevicePathForPort(int port_number) {
  return platform::SerialPortPath(CurrentSettings()->ini, port_number);
}

}  // namespace cardelm
