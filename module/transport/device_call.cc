/*
 * Gives each device its busy flag and the wording of its refusal, and carries out the DeviceCall
 * frame. The constructor loads the settings, Hold takes the device's flag through a BusyHold,
 * PortSet checks the port, and LogResult writes the result line. result_ stays 1 until the first
 * failure, which stores that failure's code.
 */
#include "module/transport/device_call.h"

#include <cstdio>

#include "module/core/module_state.h"
#include "module/transport/device_codes.h"

namespace cardelm {

BusyDevice SignPadDevice() {
  return {&SignPadBusyFlag(), "SIGNPAD", kErrSignPadBusy, kErrSignPadBusy};
}

BusyDevice IcReaderDevice(int index) {
  // Any index but 2 falls on the main reader's flag.
  return {index == 2 ? &SecondReaderBusyFlag() : &ReaderBusyFlag(), "IC READER", kErrReaderBusy,
          kErrReaderBusy};
}

BusyDevice RfReaderDevice() {
  // RF shares the main reader's flag, so an RF operation and a main-reader operation refuse each
  // other.
  return {&ReaderBusyFlag(), "RF READER", kErrReaderBusy, kErrReaderBusy};
}

void LogDeviceRunning(const BusyDevice& device) {
  char line[64];
  std::snprintf(line, sizeof line, "%s IS RUNNING [%d]", device.running,
                device.flag->load() != 0 ? 1 : 0);
  Log().Error(line, device.logged_code);
}

DeviceCall::DeviceCall(std::string name, IniLine ini)
    : DeviceCall(std::move(name), ini, [](std::shared_ptr<const Settings>* settings) {
        const int rc = LoadModuleSettings();
        if (rc == 1) *settings = CurrentSettings();
        return rc;
      }) {}

DeviceCall::DeviceCall(std::string name, IniLine ini,
                       const std::function<int(std::shared_ptr<const Settings>*)>& load)
    : name_(std::move(name)) {
  const int rc = load(&settings_);
  if (rc != 1) {
    Log().Error(ini == IniLine::kNamed ? name_ + " Fail (Ini)" : "Error Read IniFile", rc);
    result_ = rc;
  }
}

void DeviceCall::LogCall(std::string_view line, int kind) const {
  Log().Write(kind, 0, line, static_cast<int>(line.size()));
}

bool DeviceCall::Hold(const BusyDevice& device) {
  // flag_ is kept even when the hold is refused, so Retake can try the same flag later.
  flag_ = device.flag;
  hold_ = std::make_unique<BusyHold>(*device.flag);
  if (hold_->ok()) return true;
  LogDeviceRunning(device);
  result_ = device.code;
  return false;
}

bool DeviceCall::Retake() {
  if (flag_ == nullptr) return false;
  // The new BusyHold takes the flag before the old one is destroyed; the old one clears the flag
  // only if it still holds its own token.
  hold_ = std::make_unique<BusyHold>(*flag_);
  return hold_->ok();
}

void DeviceCall::Release() {
  if (hold_) hold_->Release();
}

bool DeviceCall::PortSet(int port, int code) {
  // Ports 1 and up pass; 0 or below logs the call's name with the port number.
  if (port >= 1) return true;
  char line[160];
  std::snprintf(line, sizeof line, "%s Fail [Port : %d]", name_.c_str(), port);
  Log().Error(line, code);
  result_ = code;
  return false;
}

int DeviceCall::LogResult(int rc, std::string_view line, int kind) {
  Log().Write(kind, rc, line, static_cast<int>(line.size()));
  return rc;
}

}  // namespace cardelm
