#ifndef MODULE_INPUT_PAD_CODES_H_
#define MODULE_INPUT_PAD_CODES_H_

#include "include/cardelm.h"

namespace cardelm {

// Result codes of the sign pad and the PIN pad (the same device). Named in the public
// header too; one spelling here for the module.
inline constexpr int kErrPadNoAnswer = KALO_ERR_PAD_NO_ANSWER;         // -76
inline constexpr int kErrPadRefused = KALO_ERR_PAD_REFUSED;            // -78 NAK or ESC
inline constexpr int kErrSignPortNotSet = KALO_ERR_SIGN_PORT_NOT_SET;  // -81
inline constexpr int kErrPadRead = KALO_ERR_PAD_READ;                  // -83
inline constexpr int kErrPadCancelled = KALO_ERR_PAD_CANCELLED;        // -84
inline constexpr int kErrKioskTimeout = KALO_ERR_PAD_ENTRY_TIMEOUT;    // -85
inline constexpr int kErrPadOpen = KALO_ERR_PAD_OPEN;                  // -86
inline constexpr int kErrPadHandshake = KALO_ERR_PAD_HANDSHAKE;        // -87
inline constexpr int kErrPadSend = KALO_ERR_PAD_SEND;                  // -88
inline constexpr int kErrPadTimeout = KALO_ERR_PAD_TIMEOUT;            // -89 timed out or gave up
inline constexpr int kErrPadWrongAnswer = KALO_ERR_PAD_WRONG_ANSWER;   // -100

}  // namespace cardelm

#endif  // MODULE_INPUT_PAD_CODES_H_
