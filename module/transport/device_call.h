#ifndef MODULE_TRANSPORT_DEVICE_CALL_H_
#define MODULE_TRANSPORT_DEVICE_CALL_H_

// What every device export does around its work, in this order: the settings, the call's
// log line, the device's busy flag held for the call, the port check, and the result's log
// line. The pad, reader, cash IC and RF flows all open through this one frame, so a refusal
// or a missing port reads the same whichever export met it.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "module/core/module_log.h"
#include "module/core/settings.h"
#include "module/transport/busy_flags.h"

namespace cardelm {

// A device a call holds for itself, and how a refusal of it reads in the log:
// "<running> IS RUNNING [1]" with `logged_code`, the call answering `code`.
struct BusyDevice {
  std::atomic<int>* flag;
  const char* running;
  int code;
  int logged_code;
};
BusyDevice SignPadDevice();            // "SIGNPAD", -162
BusyDevice IcReaderDevice(int index);  // "IC READER", -161 (reader 2 its own flag)
BusyDevice RfReaderDevice();           // "RF READER", -161, on the main reader's flag
// Logs the refusal of `device` as it reads now ("<running> IS RUNNING [1]"), for holders
// that take the flag outside a call (a card-event listener).
void LogDeviceRunning(const BusyDevice& device);

class DeviceCall {
 public:
  // How a settings failure reads: "Error Read IniFile", or "<name> Fail (Ini)".
  enum class IniLine { kGeneric, kNamed };
  // Loads the module settings; a failure is logged with its code and becomes result().
  explicit DeviceCall(std::string name, IniLine ini = IniLine::kGeneric);
  // The same with a loader of the call's own (a section read beside the settings).
  DeviceCall(std::string name, IniLine ini,
             const std::function<int(std::shared_ptr<const Settings>*)>& load);
  DeviceCall(const DeviceCall&) = delete;
  DeviceCall& operator=(const DeviceCall&) = delete;

  // 1 while the call may go on; otherwise the code the export answers.
  int result() const { return result_; }
  bool ok() const { return result_ == 1; }
  const std::string& name() const { return name_; }
  const Settings& settings() const { return *settings_; }
  const std::shared_ptr<const Settings>& shared_settings() const { return settings_; }

  // The call's line ("[POS Recv    ]" unless another kind is given).
  void LogCall(std::string_view line, int kind = kLogPosRecv) const;
  // Holds `device`'s flag until the call ends (or Release()). A refusal is logged and
  // becomes result(); false then.
  bool Hold(const BusyDevice& device);
  bool holding() const { return hold_ && hold_->ok(); }
  int token() const { return holding() ? hold_->token() : 0; }
  // Whether the flag is still the call's (the stop command clears it).
  bool held() const { return hold_ && hold_->held(); }
  BusyHold* hold() { return hold_.get(); }
  // Takes the flag again after a stop, for a step that must not be left undone. False when
  // another operation took it meanwhile.
  bool Retake();
  void Release();
  // Hands the held flag to the caller (see BusyHold::Detach): its token, 0 when none.
  int Detach() { return hold_ ? hold_->Detach() : 0; }
  std::atomic<int>* flag() const { return flag_; }
  // The call's port is set (1 or more); otherwise logs "<name> Fail [Port : <port>]" with
  // `code`, which becomes result(); false then.
  bool PortSet(int port, int code);
  // The result's line ("[POS Send    ]" unless another kind is given) with `rc` as its
  // number; hands `rc` back.
  int Finish(int rc, std::string_view line, int kind = kLogPosSend) const {
    return LogResult(rc, line, kind);
  }
  // The same line for work that outlives its call (a reading thread the call started).
  static int LogResult(int rc, std::string_view line, int kind = kLogPosSend);

 private:
  std::string name_;
  std::shared_ptr<const Settings> settings_;
  std::atomic<int>* flag_ = nullptr;
  std::unique_ptr<BusyHold> hold_;
  int result_ = 1;
};

}  // namespace cardelm

#endif  // MODULE_TRANSPORT_DEVICE_CALL_H_
