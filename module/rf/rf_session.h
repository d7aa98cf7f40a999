#ifndef MODULE_RF_RF_SESSION_H_
#define MODULE_RF_RF_SESSION_H_

// What every RF export does around its work: the device-call frame (module/transport/
// device_call.h) with the settings' section RF, on the sign-pad port. And the plain command
// exchange on the sign-pad port that the stored-transaction queries and the SAM commands
// use.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "module/core/settings.h"
#include "module/rf/rf_window.h"
#include "module/transport/device_call.h"

namespace cardelm {

class DevicePorts;

class RfSession {
 public:
  // Loads the settings (a failure logs "<name> Fail (Ini)"), logs `call_line` and takes the
  // sign-pad busy flag (-162, "SIGNPAD IS RUNNING [%d]"). result() is 1 or the code.
  RfSession(std::string name, const std::string& call_line);
  RfSession(const RfSession&) = delete;
  RfSession& operator=(const RfSession&) = delete;

  int result() const { return call_.result(); }
  const Settings& settings() const { return call_.settings(); }
  const RfSettings& rf() const { return rf_; }
  int beep() const { return rf_.beep; }
  int token() const { return call_.token(); }
  // Whether the busy flag is still the call's (the stop command clears it).
  bool held() const { return call_.held(); }
  // Takes the flag again after a stop, for a step that must not be left undone. False when
  // another operation took it meanwhile.
  bool Retake() { return call_.Retake(); }

  // A window request on the configured sign-pad port, with the call's time-out and flag.
  RfWindowRequest Window(int mode, std::string payload) const;
  // Logs the result ("[POS Send    ]") and hands it back.
  int Finish(int rc);

 private:
  RfSettings rf_;
  DeviceCall call_;
};

// One command and its answer on the sign-pad port (opened for 3 s with the presence
// handshake, closed afterwards). The answer frame's length with the frame in `answer`, or
// -2 (port did not open, logged "Request%02XReader Error [-2]"), -1 (no port object /
// handshake), or the sign-pad read codes -1..-4 when nothing usable came back.
int RfExchange(DevicePorts& ports, const Settings& s, uint8_t command, std::string_view payload,
               std::string* answer);

// "Error (<step>)" with the code.
void LogRfError(const char* step, int code);

}  // namespace cardelm

#endif  // MODULE_RF_RF_SESSION_H_
