#ifndef MODULE_RF_RF_CODES_H_
#define MODULE_RF_RF_CODES_H_

namespace cardelm {

// Result codes of the contactless reader and its SAM. Negative, never reused by another
// layer; a reader status byte v comes back as -(2000 + v).
inline constexpr int kErrRfDeviceStatus = -77;  // reader answered 0x10 0xF8
inline constexpr int kErrRfNak = -78;           // reader answered NAK
inline constexpr int kErrRfNoPortObject = -79;  // no port object while waiting
inline constexpr int kErrRfNotStarted = -82;    // port, handshake, refused command, mode
inline constexpr int kErrRfReadError = -83;     // port read error while waiting
inline constexpr int kErrRfCancelled = -84;     // the customer, or the busy flag cleared
inline constexpr int kErrRfTimeout = -85;       // no card within RF_TIMEOUT
inline constexpr int kErrRfGiveUp = -89;        // reader answered 0xBC
inline constexpr int kErrRfPadNoAnswer = -76;   // pad identity not received
inline constexpr int kErrRfPadWrongAnswer = -100;
inline constexpr int kErrRfCardKind = -200;  // unexpected card kind, or card data short
inline constexpr int kErrRfStartDeclined = -201;
inline constexpr int kErrRfOpDeclined = -202;
inline constexpr int kErrRfOpCode = -203;
inline constexpr int kErrRfSamAnswer = -204;
inline constexpr int kErrRfSamExchange = -205;
inline constexpr int kErrRfOpFinal = -206;
inline constexpr int kErrRfSamProgress = -207;
inline constexpr int kErrRfPayonEmpty = -208;
inline constexpr int kErrRfPayonWriteEmpty = -209;
inline constexpr int kErrRfPayonType = -210;
inline constexpr int kErrRfPayonNewDeclined = -211;
inline constexpr int kErrRfPayonDeclined = -212;
inline constexpr int kErrRfPayonCode = -213;
inline constexpr int kErrRfCreditNoStx = -214;
inline constexpr int kErrRfCreditNoEtx = -215;
inline constexpr int kErrRfSamType = -227;
// Prepaid payments and refunds.
inline constexpr int kErrRfPayNoCard = -2144;         // payment: no card in time, or cancelled
inline constexpr int kErrRfRefundNoAnswer = -220;     // the host did not answer the refund
inline constexpr int kErrRfRefundDeclined = -221;     // the host declined it
inline constexpr int kErrRfRefundEndCode = -222;      // the host's answer has no card end data
inline constexpr int kErrRfRefundUnreported = -223;   // done on the card, completion not delivered
inline constexpr int kErrRfRefundNoConfirm = -225;    // confirmation message not built
inline constexpr int kErrRfRefundNotDone = -228;      // the refund did not reach the card
inline constexpr int kErrRfRefundConfirmLost = -229;  // confirmation message not delivered
inline constexpr int kErrRfRefundPending = -230;      // an earlier refund's outcome still owed
inline constexpr int kErrRfRefundCardUnknown = -300;  // card state after a failed end unreadable
inline constexpr int kErrRfUpload = -1;               // upload not exchanged, or not a record
inline constexpr int kErrRfPayonNewCode = -444;
inline constexpr int kRfStatusBase = -2000;

}  // namespace cardelm

#endif  // MODULE_RF_RF_CODES_H_
