#include "client/link_client.h"

#include <cstring>

#include "platform/net/tcp.h"

namespace ordolink {
namespace {

namespace net = platform::net;

// Waits of the client end, in milliseconds.
constexpr int kConnectMs = 2000;
constexpr int kEnqMs = 2000;
constexpr int kLengthPollMs = 2000;
constexpr int kLengthPolls = 90;
constexpr int kBodyMs = 10000;
constexpr int kAckMs = 2000;
constexpr int kAckRetryMs = 1000;
constexpr int kReadAttempts = 200;
constexpr int kReadPauseMs = 10;

constexpr int kErrSocketNonBlocking = -1002;
constexpr int kErrSocketWait = -1003;
constexpr int kErrSocketTimeout = -1004;
constexpr int kErrRecvWait = -1005;
constexpr int kErrRecvTimeout = -1006;
constexpr int kErrRecvClosed = -1007;
constexpr int kErrRecvStalled = -1008;
constexpr int kErrSendShort = -1009;

// The caller's window messages would be delivered here between two length polls, so that
// a POS program keeps painting while the terminal program works. A Linux process has no
// message queue of its thread to pump.
void PumpCallerMessages() {}

int ConnectSocket(ClientLog& log, const char* ip, int port, net::Fd* out) {
  net::ConnectError e = net::ConnectTcp(ip, port, kConnectMs, net::ConnectUntil::kReadable, out);
  switch (e) {
    case net::ConnectError::kNone:
      return 1;
    case net::ConnectError::kNonBlocking:
      log.Line("Connect_Socket Error (ioctlsocket)", kErrSocketNonBlocking);
      return kErrSocketNonBlocking;
    case net::ConnectError::kWaitFailed:
    case net::ConnectError::kRefused:
      log.Line("Connect_Socket Error (select)", kErrSocketWait);
      return kErrSocketWait;
    case net::ConnectError::kTimeout:
      log.Line("Connect_Socket Error (select)", kErrSocketTimeout);
      return kErrSocketTimeout;
    case net::ConnectError::kSocket:
    case net::ConnectError::kAddress:
      return -1;
  }
  return -1;
}

// Exactly n bytes within timeout_ms; the bytes that did arrive are in `out` either way.
int RecvSocket(ClientLog& log, int fd, size_t n, int timeout_ms, std::string* out) {
  out->assign(n, '\0');
  size_t got = 0;
  net::RecvStatus s =
      net::RecvExact(fd, out->data(), n, timeout_ms, kReadAttempts, kReadPauseMs, &got);
  out->resize(got);
  int code = 0;
  switch (s) {
    case net::RecvStatus::kOk:
      return static_cast<int>(n);
    case net::RecvStatus::kTimeout:
      return kErrRecvTimeout;  // not logged: the length polls would fill the log
    case net::RecvStatus::kWaitFailed:
      code = kErrRecvWait;
      break;
    case net::RecvStatus::kClosed:
      code = kErrRecvClosed;
      break;
    case net::RecvStatus::kTooManyAttempts:
      code = kErrRecvStalled;
      break;
  }
  log.Line("Recv_Socket Error", code);
  return code;
}

int SendSocket(ClientLog& log, int fd, const std::string& data) {
  long sent = net::SendAll(fd, data.data(), data.size());
  if (sent != static_cast<long>(data.size())) {
    log.Line("Send_Socket Error", kErrSendShort);
    return kErrSendShort;
  }
  return static_cast<int>(sent);
}

bool AllDigits(const std::string& s, size_t from, size_t count) {
  if (s.size() < from + count) return false;
  for (size_t i = from; i < from + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

int Communicate(ClientLog& log, const char* ip, int port, const std::string& wire,
                std::string* response) {
  net::Fd sock;
  if (ConnectSocket(log, ip, port, &sock) < 0) {
    log.Line("Proc_Communicate_VirtualPos Connect Error", kErrConnect);
    return kErrConnect;
  }
  log.Line("VirtualPos Connect", sock.get());
  const int fd = sock.get();

  std::string block;
  int r = RecvSocket(log, fd, 5, kEnqMs, &block);
  if (r != 5) {
    log.Line("Proc_Communicate_VirtualPos Recv ENQ Msg Error", kErrRecvEnq);
    return kErrRecvEnq;
  }
  log.Line(block, r);
  if (!IsControlRun(block.data(), block.size(), kEnq)) {
    log.Line("Proc_Communicate_VirtualPos ENQ Error", kErrEnq);
    return kErrEnq;
  }

  r = SendSocket(log, fd, wire);
  if (r <= 0) {
    log.Line("Proc_Communicate_VirtualPos Send Msg Error", kErrSendMsg);
    return kErrSendMsg;
  }
  log.Line("Send MSg", r);

  // The terminal program may work for minutes (card, PIN, signature, VAN host).
  std::string length;
  r = kErrRecvTimeout;
  for (int poll = 0; poll < kLengthPolls; ++poll) {
    r = RecvSocket(log, fd, 4, kLengthPollMs, &length);
    if (r != kErrRecvTimeout) break;
    PumpCallerMessages();
  }
  if (r != 4 && !length.empty() && length.size() < 4) {
    std::string rest;
    int more = RecvSocket(log, fd, 4 - length.size(), kLengthPollMs, &rest);
    length += rest;
    r = more > 0 ? 4 : more;
    if (length.size() < 4) {
      log.Line("Proc_Communicate_VirtualPos Msg Length Error", kErrLength);
      return kErrLength;
    }
  }
  if (r != 4) {
    log.Line("Proc_Communicate_VirtualPos Recv Msg Length Error", kErrRecvLength);
    return kErrRecvLength;
  }
  log.Line(length, r);
  int body_length = AllDigits(length, 0, 4) ? std::stoi(length) : 0;
  // The response buffer holds 4096 bytes; a longer answer is refused unread.
  if (body_length <= 0 || static_cast<size_t>(body_length) > kMaxMessage) {
    log.Line("Proc_Communicate_VirtualPos Msg Length Under Zero Error", kErrLengthValue);
    return kErrLengthValue;
  }

  r = RecvSocket(log, fd, static_cast<size_t>(body_length), kBodyMs, response);
  if (r != body_length) {
    SendSocket(log, fd, std::string(5, kNak));
    log.Line("Proc_Communicate_VirtualPos Recv Msg Error", kErrRecvMsg);
    return kErrRecvMsg;
  }
  log.Line(*response, r);

  if (response->size() >= 2 && (*response)[0] == 'X' && (*response)[1] == 'X') {
    if (!AllDigits(*response, 2, 4)) {
      log.Line("Proc_Communicate_VirtualPos Recv Error Msg Error", kErrErrorMsg);
      return kErrErrorMsg;
    }
    int code = -std::stoi(response->substr(2, 4));
    log.Line("Proc_Communicate_VirtualPos Recv Error Msg", code);
    return code;
  }

  const std::string eot(5, kEot);
  if (SendSocket(log, fd, eot) <= 0) {
    log.Line("Proc_Communicate_VirtualPos Send EOT Error", kErrSendEot);
    return kErrSendEot;
  }
  r = RecvSocket(log, fd, 5, kAckMs, &block);
  if (r == 5) log.Line(block, r);
  if (r == 5 && IsControlRun(block.data(), block.size(), kAck)) return body_length;
  if (SendSocket(log, fd, eot) <= 0) {
    log.Line("Proc_Communicate_VirtualPos Send EOT Error (RETRY)", kErrSendEot);
    return kErrSendEot;
  }
  r = RecvSocket(log, fd, 5, kAckRetryMs, &block);
  if (r == 5) log.Line(block, r);
  if (r == 5 && IsControlRun(block.data(), block.size(), kAck)) return body_length;
  log.Line("Proc_Communicate_VirtualPos Recv ACK Error (RETRY)", kErrRecvAck);
  return kErrRecvAck;
}

}  // namespace

bool IsControlRun(const char* bytes, size_t n, char c) {
  const void* first = std::memchr(bytes, c, n);
  if (first == nullptr) return false;
  size_t i = static_cast<size_t>(static_cast<const char*>(first) - bytes);
  return i + 2 < n && bytes[i + 1] == c && bytes[i + 2] == c;
}

int CommunicateVirtualPos(ClientLog& log, const char* server_ip, int server_port,
                          const std::string& wire, std::string* response) {
  response->clear();
  int result = Communicate(log, server_ip, server_port, wire, response);
  if (result <= 0) WipeThrice(response);
  log.Line("VirtualPos Close", result);
  return result;
}

}  // namespace ordolink
