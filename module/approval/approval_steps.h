#ifndef MODULE_APPROVAL_APPROVAL_STEPS_H_
#define MODULE_APPROVAL_APPROVAL_STEPS_H_

// What the approval entry points share, inside this room only: reading a request's header,
// the log's copies, the route and the prepare-and-exchange step with its automatic cancel,
// and the layout helpers their messages are built with.

#include <span>
#include <string>
#include <string_view>

#include "module/approval/approval.h"
#include "module/core/message_security.h"
#include "module/core/rsa_wrap.h"
#include "module/core/settings.h"
#include "platform/ascii.h"
#include "platform/layout.h"
#include "platform/text.h"

namespace cardelm::approval {

// The transaction code (characters 5 and 6), empty for a request too short to hold it.
std::string Code(std::string_view r);
// The "SP" layout: the authentication block at the end, the header four characters longer.
bool Secured(std::string_view r);
// The answer's result character ('O' approved), '\0' past its end.
char ResultChar(std::string_view response, bool secured);
using platform::Printf;
// Characters a..a+n-1, blank where the text ends early.
std::string At(std::string_view t, size_t a, size_t n);
void LogData(int kind, int first, std::string_view data);

// Where an exchange goes and the key its exchange key travels under.
struct Route {
  VanHost primary, secondary;
  PkeyPtr key;
};
Route RouteFor(const ApprovalCall& call, const Settings& s);

// Prepare and exchange, with the automatic cancel of an approval whose closing EOT was lost.
// `keep_answer` (may be null) has the host's answer before it is acknowledged.
int PrepareAndExchange(std::string_view request, const PrepareOptions& po, bool verify,
                       const Route& route, std::string* response,
                       const std::function<void(std::string_view)>* keep_answer = nullptr);

// The texts and the condition bit the message layouts share (the one-character texts and the
// ETX CR end are platform::ascii's).
inline constexpr char kEightFs[] = {
    platform::ascii::kFs, platform::ascii::kFs, platform::ascii::kFs, platform::ascii::kFs,
    platform::ascii::kFs, platform::ascii::kFs, platform::ascii::kFs, platform::ascii::kFs};
inline constexpr std::string_view kEightFsText(kEightFs, 8);
inline constexpr std::string_view kNoTrack = "0000000000000000=00000000000000000000";
// "SP" layout: authentication block at the end.
inline constexpr platform::layout::Flags kSecuredLayout = 1 << 2;

// `v` cut to `width` and zero-filled on the left to it.
std::string ZeroFilled(std::string_view v, size_t width);
// `t` from `from` on, empty when it is shorter.
std::string_view Tail(std::string_view t, size_t from);
// Module messages travel with their length and may carry binary blocks: every byte is kept.
void LayModule(std::span<const platform::layout::Field> rows, std::string_view request,
               std::string_view answer, std::span<const std::string_view> values,
               platform::layout::Flags flags, std::string* out);

}  // namespace cardelm::approval

#endif  // MODULE_APPROVAL_APPROVAL_STEPS_H_
