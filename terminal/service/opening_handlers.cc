/*
 * Serves the terminal opening (DN) and DK requests. Each builds its host message from the request
 * and the clock, runs it through KaloIcPos with the VAN message on screen, and frames the answer
 * as the response. After a successful opening, DN copies the merchant fields of the frame into the
 * VIRTUAL_TRAN_INFO section. VanCommMessage supplies the on-screen text.
 */
#include "terminal/service/opening_handlers.h"

#include "platform/text.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/approval_access.h"
#include "terminal/service/dispatcher.h"
#include "terminal/service/module_access.h"
#include "terminal/service/response_frames.h"
#include "terminal/service/van_messages.h"
#include "terminal/service/wipe.h"

namespace ordovan {

std::string VanCommMessage(ModuleAccess& module) {
  // Size 1024 allows at most 1023 characters from the configuration.
  std::string text = platform::TrimRight(module.GetFlag("CONFIG", "MSG_VAN_COMM", 1024));
  if (text.empty()) return KO("VAN 서버 통신 진행 중입니다.\n잠시만 기다려 주세요.");
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a backslash followed by 'n' becomes a line break: "a\nb" gives "a", a break, "b"; a
    // lone trailing backslash is kept as it is.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

OpeningHandlers::OpeningHandlers(ModuleAccess& module, ApprovalAccess& approval, ActivityLog* log,
                                 const platform::Clock& clock)
    : module_(module), approval_(approval), log_(log), clock_(clock) {}

int OpeningHandlers::Approve(const std::string& message, std::string* answer) {
  approval_.MessageShow(VanCommMessage(module_));
  if (log_ != nullptr) log_->Write("Call KaloIcPos", 0);
  int rc = approval_.IcPos(message, "", "", "", "", answer);
  if (log_ != nullptr) log_->Write("Result KaloIcPos", rc);
  approval_.MessageClose();
  if (rc > 0) return rc;
  // An unopened terminal is the one failure the POS side can act on; it gets its own code.
  return rc == -18 ? kErrOpeningNotOpened : kErrOpeningApproval;
}

int OpeningHandlers::HandleDn(const ParsedRequest& request, std::string* response) {
  std::string message;
  // Any negative result from the builder is reported as kErrRequestShort.
  if (BuildOpeningMessage(request.message, clock_, &message) < 0) return kErrRequestShort;
  std::string answer;
  int rc = Approve(message, &answer);
  // Error codes become the handler's result unchanged, and response is not written.
  if (rc < 0) return rc;
  *response = OpeningFrame(answer);
  // The raw answer is wiped once the frame has been built from it.
  Wipe(&answer);
  // The fields are stored only when the frame has its full length and characters 12 to 15 read
  // "0000"; otherwise the frame is still returned, but nothing is stored.
  if (response->size() == kOpeningFrameLength && response->compare(12, 4, "0000") == 0) {
    for (const OpeningField& f : kOpeningFields) {
      std::string value = platform::TrimRight(
          response->substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.width)));
      module_.SetFlag("VIRTUAL_TRAN_INFO", f.key, value);
    }
  }
  // Success is reported as the response frame's length.
  return static_cast<int>(response->size());
}

int OpeningHandlers::HandleDk(const ParsedRequest& request, std::string* response) {
  std::string message;
  if (BuildDkMessage(request.message, clock_, &message) < 0) return kErrRequestShort;
  std::string answer;
  int rc = Approve(message, &answer);
  if (rc < 0) return rc;
  *response = DkFrame(answer);
  Wipe(&answer);
  return static_cast<int>(response->size());
}

void OpeningHandlers::Register(Dispatcher& dispatcher) {
  dispatcher.SetHandler(HandlerGroup::kDN, [this](const ParsedRequest& r, std::string* out) {
    return HandleDn(r, out);
  });
  dispatcher.SetHandler(HandlerGroup::kDK, [this](const ParsedRequest& r, std::string* out) {
    return HandleDk(r, out);
  });
}

}  // namespace ordovan
