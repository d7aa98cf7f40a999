#ifndef MODULE_CORE_CANCEL_REQUEST_H_
#define MODULE_CORE_CANCEL_REQUEST_H_

#include <string>
#include <string_view>

namespace cardelm {

inline constexpr int kErrNotCancellable = -134;

// The cancel code of an approval code, or "" when the code cannot be cancelled this way.
// Upper-case easy-pay approvals get their upper-case cancels ("YK" -> "YM").
std::string CancelCodeFor(std::string_view code);

// Whether an exchange of `code` that lost its closing EOT is cancelled at once.
bool AutoCancelled(std::string_view code);

// The network cancel of the earlier request `r`, approved by the host in `s`: header with
// the cancel code and "99999999" as POS identification, the card field and fixed block of
// `r`, the approval number and date of `s` in the places the cancel message carries them,
// and, for a secured credit request, `auth52` (48 characters of authentication data and
// "0000") at the end. Returns 1 with the finished message (length digits included) in
// `out`, or kErrNotCancellable. Never reads past `r` or `s`: a short earlier message gives
// blanks where its characters are missing.
int BuildCancelRequest(std::string_view r, std::string_view s, std::string_view auth52,
                       std::string* out);

// The authentication block a secured credit request carries before its ETX and CR: the last
// 52 characters. "" when the request is too short to hold one.
std::string TrailingAuthBlock(std::string_view r);

// 48 characters (cut or blank-filled) followed by "0000".
std::string AuthBlock(std::string_view auth);

}  // namespace cardelm

#endif  // MODULE_CORE_CANCEL_REQUEST_H_
