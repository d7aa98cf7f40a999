/*
 * Runs one request over the local link to the terminal program as a fixed handshake: connect,
 * receive an ENQ run, send the wire message, poll for the response length, receive the body, then
 * send EOT and wait for ACK, sending EOT once more when no ACK comes. ConnectSocket, RecvSocket
 * and SendSocket wrap the platform socket calls, log their failures into the caller's ClientLog
 * and turn them into the wire's result codes. One StreamReader serves every receive of a
 * connection, so bytes read ahead for one step stay there for the next. CommunicateVirtualPos is
 * the only entry point.
 */
#include "client/link_client.h"

#include "link/request_log_copy.h"
#include "platform/net/tcp.h"

namespace ordolink {
namespace {

namespace net = platform::net;

// The wait limit and attempt count of every step below come from this one table of the wire.
constexpr wire::ClientWaits kWaits = wire::kClientWaits;
// Size of an ENQ, EOT, ACK or NAK run, which is received and compared as one block.
constexpr size_t kRun = wire::kRunLength;
constexpr size_t kLengthDigits = wire::kLengthDigits;

// The caller's window messages would be delivered here between two length polls, so that
// a POS program keeps painting while the terminal program works. A Linux process has no
// message queue of its thread to pump.
void PumpCallerMessages() {}

// Returns 1 with the connected socket in *out, or an error code; Communicate counts any negative
// result as failure. A socket or address failure returns -1 without a line of its own, while the
// other failures log which wait went wrong.
int ConnectSocket(ClientLog& log, const char* ip, int port, net::Fd* out) {
  net::ConnectError e =
      net::ConnectTcp(ip, port, kWaits.connect_ms, net::ConnectUntil::kReadable, out);
  switch (e) {
    case net::ConnectError::kNone:
      return 1;
    case net::ConnectError::kNonBlocking:
      log.Line("Connect_Socket Error (ioctlsocket)", wire::kErrSocketNonBlocking);
      return wire::kErrSocketNonBlocking;
    case net::ConnectError::kWaitFailed:
    // A refused connection is logged and reported like a failed wait.
    case net::ConnectError::kRefused:
      log.Line("Connect_Socket Error (select)", wire::kErrSocketWait);
      return wire::kErrSocketWait;
    case net::ConnectError::kTimeout:
      log.Line("Connect_Socket Error (select)", wire::kErrSocketTimeout);
      return wire::kErrSocketTimeout;
    case net::ConnectError::kSocket:
    case net::ConnectError::kAddress:
      return -1;
  }
  return -1;
}

// Exactly n bytes within timeout_ms; the bytes that did arrive are in `out` either way.
int RecvSocket(ClientLog& log, net::StreamReader& reader, int fd, size_t n, int timeout_ms,
               std::string* out) {
  // The string is sized to n so the reader writes straight into it, then cut back to what arrived,
  // so a short read still hands its bytes to the caller.
  out->assign(n, '\0');
  size_t got = 0;
  net::RecvStatus s = reader.Exact(fd, out->data(), n, timeout_ms, kWaits.read_attempts,
                                   kWaits.read_pause_ms, &got);
  out->resize(got);
  int code = 0;
  switch (s) {
    case net::RecvStatus::kOk:
      return static_cast<int>(n);
    case net::RecvStatus::kTimeout:
      return wire::kErrClientRecvTimeout;  // not logged: the length polls would fill the log
    case net::RecvStatus::kWaitFailed:
      code = wire::kErrClientRecvWait;
      break;
    case net::RecvStatus::kClosed:
      code = wire::kErrClientRecvClosed;
      break;
    case net::RecvStatus::kTooManyAttempts:
      code = wire::kErrClientRecvStalled;
      break;
  }
  // Every failure except a timeout reaches this point and is logged once.
  log.Line("Recv_Socket Error", code);
  return code;
}

// SendAll's count is compared with the whole length, so a short or failed send becomes
// kErrSendShort and a positive result equals data.size().
int SendSocket(ClientLog& log, int fd, const std::string& data) {
  long sent = net::SendAll(fd, data.data(), data.size());
  if (sent != static_cast<long>(data.size())) {
    log.Line("Send_Socket Error", wire::kErrSendShort);
    return wire::kErrSendShort;
  }
  return static_cast<int>(sent);
}

int Communicate(ClientLog& log, const char* ip, int port, const std::string& message,
                std::string* response) {
  net::Fd sock;
  if (ConnectSocket(log, ip, port, &sock) < 0) {
    log.Line("Proc_Communicate_VirtualPos Connect Error", kErrConnect);
    return kErrConnect;
  }
  log.Line("VirtualPos Connect", sock.get());
  const int fd = sock.get();
  // The length field and the answer behind it mostly arrive together and are read at once.
  net::StreamReader reader(kLengthDigits + wire::kMaxMessage);

  std::string block;
  // The terminal program speaks first: a complete ENQ run must arrive within enq_ms before the
  // message goes out.
  int r = RecvSocket(log, reader, fd, kRun, kWaits.enq_ms, &block);
  if (r != static_cast<int>(kRun)) {
    log.Line("Proc_Communicate_VirtualPos Recv ENQ Msg Error", kErrRecvEnq);
    return kErrRecvEnq;
  }
  log.Line(block, r);
  if (!wire::IsControlRun(block, wire::kEnq)) {
    log.Line("Proc_Communicate_VirtualPos ENQ Error", kErrEnq);
    return kErrEnq;
  }

  r = SendSocket(log, fd, message);
  if (r <= 0) {
    log.Line("Proc_Communicate_VirtualPos Send Msg Error", kErrSendMsg);
    return kErrSendMsg;
  }
  log.Line("Send MSg", r);

  // The terminal program may work for minutes (card, PIN, signature, VAN host): the lines so
  // far reach the file before the wait.
  log.Flush();
  std::string length;
  // r starts as a timeout so that zero polls still count as one.
  r = wire::kErrClientRecvTimeout;
  const int length_size = static_cast<int>(kLengthDigits);
  // Only a timeout keeps polling, with the caller's messages pumped between polls; success or any
  // other error ends the loop at once.
  for (int poll = 0; poll < kWaits.length_polls; ++poll) {
    r = RecvSocket(log, reader, fd, kLengthDigits, kWaits.length_poll_ms, &length);
    if (r != wire::kErrClientRecvTimeout) break;
    PumpCallerMessages();
  }
  // A poll that ended with part of the field is finished with one more read; if the field has four
  // digits and one arrived, three more are asked for. r becomes the full size only when that read
  // returned bytes, and a field still short is its own error.
  if (r != length_size && !length.empty() && length.size() < kLengthDigits) {
    std::string rest;
    int more =
        RecvSocket(log, reader, fd, kLengthDigits - length.size(), kWaits.length_poll_ms, &rest);
    length += rest;
    r = more > 0 ? length_size : more;
    if (length.size() < kLengthDigits) {
      log.Line("Proc_Communicate_VirtualPos Msg Length Error", kErrLength);
      return kErrLength;
    }
  }
  // Any other outcome, every poll timing out included, is a failed length receive.
  if (r != length_size) {
    log.Line("Proc_Communicate_VirtualPos Recv Msg Length Error", kErrRecvLength);
    return kErrRecvLength;
  }
  log.Line(length, r);
  int body_length = wire::ParseLengthDigits(length);
  // The response buffer holds one wire message; a longer answer is refused before it is
  // received.
  if (body_length <= 0 || static_cast<size_t>(body_length) > wire::kMaxMessage) {
    log.Line("Proc_Communicate_VirtualPos Msg Length Under Zero Error", kErrLengthValue);
    return kErrLengthValue;
  }

  r = RecvSocket(log, reader, fd, static_cast<size_t>(body_length), kWaits.body_ms, response);
  if (r != body_length) {
    // A short body is answered with a NAK run before the error is returned.
    SendSocket(log, fd, wire::ControlRun(wire::kNak));
    log.Line("Proc_Communicate_VirtualPos Recv Msg Error", kErrRecvMsg);
    return kErrRecvMsg;
  }
  // The response is logged through its log copy, not as received.
  log.Line(wire::MessageLogCopy(wire::LogSide::kResponse, *response), r);

  int code = 0;
  // A body that is the terminal program's error response ends the exchange without EOT: a
  // well-formed one returns its code, a malformed one kErrErrorMsg, and only kNone goes on.
  switch (wire::ReadErrorResponse(*response, &code)) {
    case wire::ErrorAnswer::kMalformed:
      log.Line("Proc_Communicate_VirtualPos Recv Error Msg Error", kErrErrorMsg);
      return kErrErrorMsg;
    case wire::ErrorAnswer::kCode:
      log.Line("Proc_Communicate_VirtualPos Recv Error Msg", code);
      return code;
    case wire::ErrorAnswer::kNone:
      break;
  }

  // EOT acknowledges the body and an ACK run must follow within ack_ms; without it EOT is sent
  // once more and ACK awaited for ack_retry_ms before kErrRecvAck.
  const std::string eot = wire::ControlRun(wire::kEot);
  if (SendSocket(log, fd, eot) <= 0) {
    log.Line("Proc_Communicate_VirtualPos Send EOT Error", kErrSendEot);
    return kErrSendEot;
  }
  const int run = static_cast<int>(kRun);
  r = RecvSocket(log, reader, fd, kRun, kWaits.ack_ms, &block);
  // Only a complete run is logged; a wrong run or a short read falls through to the retry.
  if (r == run) log.Line(block, r);
  if (r == run && wire::IsControlRun(block, wire::kAck)) return body_length;
  if (SendSocket(log, fd, eot) <= 0) {
    log.Line("Proc_Communicate_VirtualPos Send EOT Error (RETRY)", kErrSendEot);
    return kErrSendEot;
  }
  r = RecvSocket(log, reader, fd, kRun, kWaits.ack_retry_ms, &block);
  if (r == run) log.Line(block, r);
  if (r == run && wire::IsControlRun(block, wire::kAck)) return body_length;
  log.Line("Proc_Communicate_VirtualPos Recv ACK Error (RETRY)", kErrRecvAck);
  return kErrRecvAck;
}

}  // namespace

int CommunicateVirtualPos(ClientLog& log, const char* server_ip, int server_port,
                          const std::string& message, std::string* response) {
  // The response starts empty and is wiped on any result of zero or less, so a failed exchange's
  // partial body does not stay in it; the close line logs every result.
  response->clear();
  int result = Communicate(log, server_ip, server_port, message, response);
  if (result <= 0) WipeThrice(response);
  log.Line("VirtualPos Close", result);
  return result;
}

}  // namespace ordolink
