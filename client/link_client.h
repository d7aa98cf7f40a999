#ifndef CLIENT_LINK_CLIENT_H_
#define CLIENT_LINK_CLIENT_H_

#include <string>

#include "client/client_log.h"
#include "link/local_link_wire.h"

namespace ordolink {

// Result codes of the client end of the link (the wire's).
using wire::kErrConnect;
using wire::kErrEnq;
using wire::kErrErrorMsg;
using wire::kErrFrameTooLong;
using wire::kErrGetSign;
using wire::kErrLength;
using wire::kErrLengthValue;
using wire::kErrRecvAck;
using wire::kErrRecvEnq;
using wire::kErrRecvLength;
using wire::kErrRecvMsg;
using wire::kErrSendEot;
using wire::kErrSendMsg;
using wire::kErrSetPortLink;
using wire::kErrSetPortRefused;

// One request over the local link: connect, ENQ run, the wire message (`message`:
// length field and frame), response length and body, EOT run, ACK run. Returns the response length
// with the body in `*response`, the negative of the terminal program's error response, or
// one of the codes above. The connection is closed on every path.
int CommunicateVirtualPos(ClientLog& log, const char* server_ip, int server_port,
                          const std::string& message, std::string* response);

}  // namespace ordolink

#endif  // CLIENT_LINK_CLIENT_H_
