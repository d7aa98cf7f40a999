#ifndef MODULE_READERS_ISSUER_CHECK_H_
#define MODULE_READERS_ISSUER_CHECK_H_

#include <string>
#include <string_view>

#include "include/cardelm.h"
#include "module/transport/serial_comm.h"

namespace cardelm {

inline constexpr int kErrIssuerEmpty = KALO_ERR_ISSUER_EMPTY;               // -122
inline constexpr int kErrIssuerNoAuth = KALO_ERR_ISSUER_NO_AUTH;            // -123
inline constexpr int kErrIssuerLength = KALO_ERR_ISSUER_LENGTH;             // -124
inline constexpr int kErrIssuerPair = KALO_ERR_ISSUER_PAIR;                 // -125
inline constexpr int kErrIssuerNotSecured = KALO_ERR_ISSUER_NOT_SECURED;    // -126
inline constexpr int kErrIssuerNotApproved = KALO_ERR_ISSUER_NOT_APPROVED;  // -127
inline constexpr int kErrIssuerNoData = KALO_ERR_ISSUER_NO_DATA;            // -128
inline constexpr int kErrIssuerCardRefused = KALO_ERR_ISSUER_CARD_REFUSED;  // -129
inline constexpr int kErrIssuerCancelled = KALO_ERR_ISSUER_CANCELLED;       // -130
// The data for the card is not four FS-separated parts.
inline constexpr int kErrIssuerParts = -121;

// What the card is to be given, out of the earlier exchange: 1 with the issuer data in
// *data (a cancel's with its three FS), 0 when the host sent nothing for the card ("S0"
// after the first GS), or one of the codes above (-122 .. -128).
int IssuerDataOfExchange(std::string_view request, std::string_view auth, std::string_view response,
                         std::string* data);

// The reader's issuer operation on `port`: the data split into its four parts (at most 3,
// 26, 256 and 511 characters), U6 with field 1 "00" and an empty field 6. 1 when the reader
// answered U6 with result "00"; kErrIssuerParts, the port/send/read codes, or
// kErrIssuerCardRefused for any other answer. The port is closed again.
int SendIssuerDataToCard(DevicePorts& ports, PortRole role, int port_number, int baud,
                         std::string_view data);

// KaloCheckIcCardIssuerIdx: reader index 1 (main) or 2 (second). 1 done, or a code above;
// an approval the card refused is cancelled with the host (forced cancel, else a network
// cancel): -130 when that worked, -129 when it did not.
int CheckIcCardIssuer(DevicePorts& ports, int reader_index, std::string_view request,
                      std::string_view auth, std::string_view response);

}  // namespace cardelm

#endif  // MODULE_READERS_ISSUER_CHECK_H_
