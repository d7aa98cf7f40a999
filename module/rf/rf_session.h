#ifndef MODULE_RF_RF_SESSION_H_
#define MODULE_RF_RF_SESSION_H_

// What every RF export does around its work: the settings and section RF, the call's log
// line, the sign-pad busy flag held for the call, the result's log line. And the plain
// command exchange on the sign-pad port that the stored-transaction queries and the SAM
// commands use.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "module/core/settings.h"
#include "module/rf/rf_window.h"
#include "module/transport/busy_flags.h"

namespace cardelm {

class DevicePorts;

class RfSession {
 public:
  // Loads the settings (a failure logs "<name> Fail (Ini)"), logs `call_line` and takes the
  // sign-pad busy flag (-162, "SIGNPAD IS RUNNING [%d]"). result() is 1 or the code.
  RfSession(std::string name, const std::string& call_line);
  RfSession(const RfSession&) = delete;
  RfSession& operator=(const RfSession&) = delete;

  int result() const { return result_; }
  const Settings& settings() const { return *settings_; }
  const RfSettings& rf() const { return rf_; }
  int beep() const { return rf_.beep; }
  int token() const { return hold_ ? hold_->token() : 0; }
  // Whether the busy flag is still the call's (the stop command clears it).
  bool held() const { return hold_ && hold_->held(); }
  // Takes the flag again after a stop, for a step that must not be left undone. False when
  // another operation took it meanwhile.
  bool Retake();

  // A window request on the configured sign-pad port, with the call's time-out and flag.
  RfWindowRequest Window(int mode, std::string payload) const;
  // Logs the result ("[POS Send    ]") and hands it back.
  int Finish(int rc);

 private:
  std::string name_;
  std::shared_ptr<const Settings> settings_;
  RfSettings rf_;
  std::unique_ptr<BusyHold> hold_;
  int result_ = 1;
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
