#ifndef TERMINAL_SERVICE_OPENING_HANDLERS_H_
#define TERMINAL_SERVICE_OPENING_HANDLERS_H_

#include <string>

#include "platform/clock.h"
#include "terminal/service/request_frame.h"

namespace ordovan {

class ActivityLog;
class ApprovalAccess;
class Dispatcher;
class ModuleAccess;

// Result codes of the opening handlers' error responses.
inline constexpr int kErrOpeningApproval = -35;   // the exchange failed
inline constexpr int kErrOpeningNotOpened = -40;  // the module refused: terminal not opened

// The terminal opening (DN) and the DK exchange. DN stores the merchant information the host
// returned (VIRTUAL_TRAN_INFO) when the opening succeeded.
class OpeningHandlers {
 public:
  OpeningHandlers(ModuleAccess& module, ApprovalAccess& approval, ActivityLog* log,
                  const platform::Clock& clock);

  int HandleDn(const ParsedRequest& request, std::string* response);
  int HandleDk(const ParsedRequest& request, std::string* response);

  // Plugs both into the dispatcher's table.
  void Register(Dispatcher& dispatcher);

 private:
  // Builds nothing: shows the VAN message, runs KaloIcPos, closes the message. The answer's
  // length or the handler's error code.
  int Approve(const std::string& message, std::string* answer);

  ModuleAccess& module_;
  ApprovalAccess& approval_;
  ActivityLog* log_;
  const platform::Clock& clock_;
};

// The text shown while a VAN exchange runs: CONFIG MSG_VAN_COMM (trailing blanks cut; "\n"
// stands for a line break), or the built-in text.
std::string VanCommMessage(ModuleAccess& module);

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_OPENING_HANDLERS_H_
