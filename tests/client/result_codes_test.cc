// The public names of the link's result codes against the codes the library returns.
#include "client/link_client.h"
#include "include/ordolink.h"

namespace ordolink {
namespace {

// Each public macro is checked against the library's constant at compile time, so a renumbered
// code breaks the build instead of a run.
static_assert(ORDOLINK_ERR_CONNECT == kErrConnect);
static_assert(ORDOLINK_ERR_RECV_ENQ == kErrRecvEnq);
static_assert(ORDOLINK_ERR_ENQ == kErrEnq);
static_assert(ORDOLINK_ERR_SEND == kErrSendMsg);
static_assert(ORDOLINK_ERR_RECV_LENGTH == kErrRecvLength);
static_assert(ORDOLINK_ERR_LENGTH == kErrLength);
static_assert(ORDOLINK_ERR_LENGTH_VALUE == kErrLengthValue);
static_assert(ORDOLINK_ERR_RECV == kErrRecvMsg);
static_assert(ORDOLINK_ERR_ERROR_MSG == kErrErrorMsg);
static_assert(ORDOLINK_ERR_SEND_EOT == kErrSendEot);
static_assert(ORDOLINK_ERR_RECV_ACK == kErrRecvAck);
// The last three cover the frame length limit and the SetPort and GetSign outcomes.
static_assert(ORDOLINK_ERR_FRAME_TOO_LONG == kErrFrameTooLong);
static_assert(ORDOLINK_ERR_SETPORT_REFUSED == kErrSetPortRefused);
static_assert(ORDOLINK_ERR_SETPORT_LINK == kErrSetPortLink);
static_assert(ORDOLINK_ERR_GETSIGN == kErrGetSign);

}  // namespace
}  // namespace ordolink
