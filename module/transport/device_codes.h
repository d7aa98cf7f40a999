#ifndef MODULE_TRANSPORT_DEVICE_CODES_H_
#define MODULE_TRANSPORT_DEVICE_CODES_H_

namespace cardelm {

// Result codes of the serial device layer. Negative, grouped by layer, never reused.
inline constexpr int kErrPortNotSet = -101;   // port number 0 or less
inline constexpr int kErrPortOpen = -102;     // reader port did not open
inline constexpr int kErrIcClass = -103;      // reader command without an open port
inline constexpr int kErrIcParameter = -104;  // bad request parameter, nothing sent
inline constexpr int kErrIcSend = -105;       // frame not written within the wait
inline constexpr int kErrReadNoPort = -110;   // reader-style read without a port
inline constexpr int kErrReadHeader = -111;   // fewer than 3 header bytes
inline constexpr int kErrReadStx = -112;      // first byte not STX
inline constexpr int kErrReadBody = -113;     // nothing after the header
inline constexpr int kErrParseStx = -114;
inline constexpr int kErrParseEtx = -115;
inline constexpr int kErrParseBcc = -116;
inline constexpr int kErrIntegrityResult = -152;  // integrity answer result not "00"
inline constexpr int kErrIntegrityCode = -153;    // integrity answer code not T3
inline constexpr int kErrIssuerData = -121;       // issuer check data not four FS parts
inline constexpr int kErrRecallTranType = -159;   // recall: transaction type not one char
inline constexpr int kErrReaderNotRunning = -160;
inline constexpr int kErrReaderBusy = -161;
inline constexpr int kErrSignPadBusy = -162;
// An export caught an unexpected fault (logged); nothing was left open or held.
inline constexpr int kErrInternal = -199;
inline constexpr int kErrSignParseStx = -167;
inline constexpr int kErrSignParseEtx = -168;
inline constexpr int kErrSignParseBcc = -169;

// The card-event listener's registration.
inline constexpr int kErrNoCallback = -4441;
inline constexpr int kErrListenerRunning = -4442;

// Answers of the sign-pad style frame read.
inline constexpr int kSignReadNoPort = -1;
inline constexpr int kSignReadHeader = -2;
inline constexpr int kSignReadStx = -3;
inline constexpr int kSignReadBody = -4;

}  // namespace cardelm

#endif  // MODULE_TRANSPORT_DEVICE_CODES_H_
