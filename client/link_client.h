#ifndef CLIENT_LINK_CLIENT_H_
#define CLIENT_LINK_CLIENT_H_

#include <string>

#include "client/client_log.h"

namespace ordolink {

// Result codes of the client end of the link.
inline constexpr int kErrConnect = -1010;
inline constexpr int kErrRecvEnq = -1011;
inline constexpr int kErrEnq = -1012;
inline constexpr int kErrSendMsg = -1013;
inline constexpr int kErrRecvLength = -1014;
inline constexpr int kErrLength = -1015;
inline constexpr int kErrLengthValue = -1016;
inline constexpr int kErrRecvMsg = -1017;
inline constexpr int kErrErrorMsg = -1018;
inline constexpr int kErrSendEot = -1019;
inline constexpr int kErrRecvAck = -1020;
inline constexpr int kErrFrameTooLong = -1030;
inline constexpr int kErrSetPortRefused = -1031;
inline constexpr int kErrSetPortLink = -1032;
inline constexpr int kErrGetSign = -1040;

inline constexpr size_t kMaxMessage = 4096;

// Frames of the local link as the POS side builds them.
inline constexpr char kStx = 0x02, kEtx = 0x03, kEot = 0x04, kEnq = 0x05, kAck = 0x06, kNak = 0x15,
                      kFs = 0x1C;

// One request over the local link: connect, ENQ run, the wire message (`wire`: length
// field and frame), response length and body, EOT run, ACK run. Returns the response length
// with the body in `*response`, the negative of the terminal program's error response, or
// one of the codes above. The connection is closed on every path.
int CommunicateVirtualPos(ClientLog& log, const char* server_ip, int server_port,
                          const std::string& wire, std::string* response);

// True when the first `c` of the five bytes is followed by at least two more.
bool IsControlRun(const char* bytes, size_t n, char c);

}  // namespace ordolink

#endif  // CLIENT_LINK_CLIENT_H_
