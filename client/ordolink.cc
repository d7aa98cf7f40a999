// The exports of the POS client library. Each one catches everything: no exception
// crosses into a POS program.
#include "include/ordolink.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "client/client_log.h"
#include "client/export_guard.h"
#include "client/link_client.h"
#include "link/request_log_copy.h"
#include "platform/control/control_socket.h"

namespace ordolink {
namespace {

// kVersion goes into each export's opening log line, kLibraryInfo travels as the last field of the
// frames that carry the library path, and kControlName names the control endpoint for
// ChooseEndpoint.
constexpr char kVersion[] = "1.1.1.1";
constexpr char kLibraryInfo[] = "1111";
constexpr char kControlName[] = "NimZIDUMsg";
using wire::kErrUnknownCode;

// A null C string from the POS program becomes empty, so formatting and frame building never
// receive nullptr.
std::string Text(const char* s) { return s != nullptr ? s : ""; }

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buf[4096];
  va_list args;
  va_start(args, format);
  // vsnprintf cuts text past 4095 characters and ends it with a NUL, so out holds at most 4095
  // bytes; the whole buffer is wiped afterwards because it held the formatted text.
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  std::string out = buf;
  WipeThrice(buf, sizeof buf);
  return out;
}

// The frame with its length field, or "" when the two would not fit one wire message.
std::string Wire(std::string* frame) {
  // The frame is wiped once its wire copy exists, whatever BuildWire returned.
  std::string out = wire::BuildWire(*frame);
  WipeThrice(frame);
  return out;
}

// Where the POS program's focus would go back after a call. A Linux POS program keeps its
// own window active; there is nothing to hand back.
void ReturnFocusToCaller() {}

// A control answer (SETPORT, STATUS) that reports success in its result field.
bool AnswerOk(const std::string& answer) {
  // The answer must be long enough to hold the result field before it is compared, so a shorter
  // answer counts as not OK instead of reading past its end.
  return answer.size() >= wire::kAnswerResultOffset + wire::kAnswerResultDigits &&
         answer.compare(wire::kAnswerResultOffset, wire::kAnswerResultDigits, wire::kAnswerOk) == 0;
}

// The terminal program's control endpoint; a place that cannot be trusted is logged and
// counts as nobody there.
std::string ControlPath(ClientLog& log) {
  // The refusal reason is logged only when no path was chosen; the empty path itself is handed on
  // to the caller.
  platform::control::EndpointChoice choice = platform::control::ChooseEndpoint(kControlName);
  if (choice.path.empty()) log.Line("Control channel refused: " + choice.error, -1);
  return choice.path;
}

// Sends one frame. kErrFrameTooLong before any connection when it does not fit.
int Exchange(ClientLog& log, const char* ip, int port, std::string frame, std::string* answer) {
  // A frame that does not fit gives an empty wire message, which stops the call before any
  // connection is opened.
  std::string message = Wire(&frame);
  if (message.empty()) return kErrFrameTooLong;
  // ip may be null, so it goes through Text; the wire copy is wiped below whatever the result.
  int result = CommunicateVirtualPos(log, Text(ip).c_str(), port, message, answer);
  WipeThrice(&message);
  return result;
}

// OrdovanD, OrdovanS and OrdovanK share everything but their call line and fields 0-3.
int Transaction(const char* ip, int port, const std::string& call_line,
                const std::string& sign_port, const std::string& sign_baud,
                const std::string& reader_port, const std::string& reader_baud,
                bool with_library_fields, const char* request, char* response) {
  ClientLog log;
  std::string message = Text(request);
  const std::string& library = LibraryPath();
  // The call line and the request's log copy are written before any check, so a refused request
  // still leaves its lines in the log.
  log.Write(ClientLog::Kind::kPosRecv, 0, 0, call_line);
  log.Line(wire::RequestMessageLogCopy(message), static_cast<int>(message.size()));
  // A request under 12 bytes or a missing response buffer is answered -1 with an empty POS Send
  // line, without connecting.
  if (message.size() < 12 || response == nullptr) {
    log.Write(ClientLog::Kind::kPosSend, -1, 0, "");
    WipeThrice(&message);
    return -1;
  }
  // OrdovanS and OrdovanK add the library path and kLibraryInfo as two more fields; OrdovanD sends
  // only the four device fields and the message.
  std::string frame =
      with_library_fields
          ? wire::BuildFrame(
                {sign_port, sign_baud, reader_port, reader_baud, message, library, kLibraryInfo})
          : wire::BuildFrame({sign_port, sign_baud, reader_port, reader_baud, message});
  WipeThrice(&message);
  std::string answer;
  int result = Exchange(log, ip, port, std::move(frame), &answer);
  log.Write(ClientLog::Kind::kPosSend, result, static_cast<int>(answer.size()),
            wire::MessageLogCopy(wire::LogSide::kResponse, answer));
  // On success answer.size() equals the result, the body length; the bytes are copied without a
  // terminating NUL, and nothing is copied on failure.
  if (result > 0) std::memcpy(response, answer.data(), answer.size());
  ReturnFocusToCaller();
  WipeThrice(&answer);
  return result;
}

// Sends SETPORT with the device ports and baud rates as text, then maps the outcome:
// kErrFrameTooLong passes through, a link failure or error response becomes kErrSetPortLink, and a
// received answer gives 1 when its result field matches kAnswerOk, otherwise kErrSetPortRefused.
int SetPort(const char* ip, int port, const char* sign_port, int sign_baud, const char* reader_port,
            int reader_baud) {
  ClientLog log;
  log.Write(ClientLog::Kind::kPosRecv, 0, 0,
            Format("[OrdovanSetPort] Version : %s, Server : %s/%d, SignPad : %s/%d, IcReader : "
                   "%s/%d",
                   kVersion, Text(ip).c_str(), port, Text(sign_port).c_str(), sign_baud,
                   Text(reader_port).c_str(), reader_baud));
  std::string frame =
      wire::BuildFrame({Text(sign_port), std::to_string(sign_baud), Text(reader_port),
                        std::to_string(reader_baud), "SETPORT", LibraryPath(), kLibraryInfo});
  std::string answer;
  int result = Exchange(log, ip, port, std::move(frame), &answer);
  if (result != kErrFrameTooLong) {
    if (result <= 0) {
      result = kErrSetPortLink;
    } else {
      result = AnswerOk(answer) ? 1 : kErrSetPortRefused;
    }
  }
  log.Write(ClientLog::Kind::kPosSend, result, static_cast<int>(answer.size()),
            wire::MessageLogCopy(wire::LogSide::kResponse, answer));
  ReturnFocusToCaller();
  WipeThrice(&answer);
  return result;
}

// Value of one hexadecimal digit in either case, or -1 for any other character, which makes
// GetSign refuse the answer.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Asks for GETSIGN with empty device fields and decodes the hex answer into raw bytes in out; an
// answer of 6 characters gives 3 bytes and a result of 3.
int GetSign(const char* ip, int port, char* out) {
  ClientLog log;
  log.Write(
      ClientLog::Kind::kPosRecv, 0, 0,
      Format("[OrdovanGetSign] Version : %s, Server : %s/%d", kVersion, Text(ip).c_str(), port));
  std::string answer;
  int result = Exchange(
      log, ip, port, wire::BuildFrame({"", "0", "", "0", "GETSIGN", LibraryPath(), kLibraryInfo}),
      &answer);
  // Unlike the other failures, this one returns without a POS Send line.
  if (result == kErrFrameTooLong) return result;
  // An odd-length answer cannot split into byte pairs and is refused like a link failure or a null
  // buffer.
  if (result <= 0 || out == nullptr || answer.size() % 2 != 0) {
    result = kErrGetSign;
  } else {
    // Checked whole before a byte goes out: a damaged answer leaves the buffer untouched.
    for (char c : answer) {
      if (HexValue(c) < 0) result = kErrGetSign;
    }
    if (result > 0) {
      for (size_t i = 0; i < answer.size(); i += 2) {
        // Each pair is high digit times 16 plus low digit: "4F" gives 4*16+15 = 79.
        out[i / 2] = static_cast<char>(HexValue(answer[i]) * 16 + HexValue(answer[i + 1]));
      }
      result = static_cast<int>(answer.size() / 2);
    }
  }
  // Only the result and the answer's length are logged, not the sign data.
  log.Write(ClientLog::Kind::kPosSend, result, static_cast<int>(answer.size()), "");
  ReturnFocusToCaller();
  WipeThrice(&answer);
  return result;
}

int GetStatus(const char* ip, int port) {
  ClientLog log;
  log.Write(
      ClientLog::Kind::kPosRecv, 0, 0,
      Format("[OrdovanGetStatus] Version : %s, Server : %s/%d", kVersion, Text(ip).c_str(), port));
  int result;
  std::string answer;
  // STATUS is sent only when the control endpoint is alive; otherwise -1 stands for the terminal
  // program not being found.
  if (!platform::control::EndpointAlive(ControlPath(log))) {
    log.Line("Not found OrdovanMain", -1);
    result = -1;
  } else {
    // A received answer gives 1 or 0 by its result field, kErrFrameTooLong and kErrUnknownCode
    // pass through, and any other link failure gives 0.
    int r = Exchange(log, ip, port,
                     wire::BuildFrame({"", "", "", "", "STATUS", LibraryPath(), kLibraryInfo}),
                     &answer);
    if (r == kErrFrameTooLong) {
      result = r;
    } else if (r > 0 && AnswerOk(answer)) {
      log.Line("Ordovan Status OK", r);
      result = 1;
    } else if (r > 0) {
      log.Line("Ordovan Status Msg Code Error", r);
      result = 0;
    } else if (r == kErrUnknownCode) {
      log.Line("Ordovan Status Msg Not Support", r);
      result = kErrUnknownCode;
    } else {
      log.Line("Ordovan Status Msg Error", r);
      result = 0;
    }
  }
  log.Write(ClientLog::Kind::kPosSend, result, static_cast<int>(answer.size()),
            wire::MessageLogCopy(wire::LogSide::kResponse, answer));
  ReturnFocusToCaller();
  WipeThrice(&answer);
  return result;
}

void StopProcess(int type) {
  ClientLog log;
  log.Line(Format("[OrdovanStopProcess] type : %d", type), type);
  // Any type other than 1 or 2 is posted as 0; the log line above keeps the type the caller gave.
  if (type != 1 && type != 2) type = 0;
  // The first value, 0 here and 1 in OperateSystem, tells the two commands apart on the control
  // endpoint.
  if (platform::control::PostCommand(ControlPath(log), {0, type})) {
    log.Line("SEND MSG STOP PROCESS", type);
  } else {
    log.Line("NOT FOUND OrdovanMain", type);
  }
}

void OperateSystem(int type) {
  ClientLog log;
  log.Line(Format("[OrdovanOperateServer] type : %d", type), type);
  // Unlike StopProcess, the type is passed on unchanged; only the log line singles out 1 and 2.
  if (platform::control::PostCommand(ControlPath(log), {1, type})) {
    log.Line(type == 1   ? "SEND MSG OPERATE SERVER START"
             : type == 2 ? "SEND MSG OPERATE SERVER STOP"
                         : "SEND MSG OPERATE SERVER NOT SUPPORT TYPE",
             type);
  } else {
    log.Line("NOT FOUND OrdovanMain", type);
  }
}

}  // namespace
}  // namespace ordolink

using ordolink::Format;
using ordolink::kVersion;
using ordolink::Text;

extern "C" {

// Each export formats its own call line and runs Transaction inside GuardExport, so a throw
// becomes -1; OrdovanD passes the caller's device ports with the baud rates as decimal text and
// leaves out the library fields.
ORDOLINK_API int ORDOLINK_CALL OrdovanD(const char* server_ip, int server_port,
                                        const char* sign_port, int sign_baud,
                                        const char* reader_port, int reader_baud,
                                        const char* request, char* response) {
  return ordolink::GuardExport("OrdovanD", -1, [&] {
    std::string line =
        Format("[OrdovanD] Version : %s, Server : %s/%d, SignPad : %s/%d, IcReader : %s/%d",
               kVersion, Text(server_ip).c_str(), server_port, Text(sign_port).c_str(), sign_baud,
               Text(reader_port).c_str(), reader_baud);
    return ordolink::Transaction(server_ip, server_port, line, Text(sign_port),
                                 std::to_string(sign_baud), Text(reader_port),
                                 std::to_string(reader_baud), false, request, response);
  });
}

ORDOLINK_API int ORDOLINK_CALL OrdovanS(const char* server_ip, int server_port, const char* request,
                                        char* response) {
  return ordolink::GuardExport("OrdovanS", -1, [&] {
    std::string line = Format("[OrdovanS] Version : %s, Server : %s/%d", kVersion,
                              Text(server_ip).c_str(), server_port);
    // Empty port fields with "0" baud rates take the place of the caller's devices.
    return ordolink::Transaction(server_ip, server_port, line, "", "0", "", "0", true, request,
                                 response);
  });
}

ORDOLINK_API int ORDOLINK_CALL OrdovanK(const char* server_ip, int server_port, const char* request,
                                        char* response) {
  return ordolink::GuardExport("OrdovanK", -1, [&] {
    std::string line = Format("[OrdovanK] Version : %s, Server : %s/%d", kVersion,
                              Text(server_ip).c_str(), server_port);
    // Differs from OrdovanS only by "K" in the first device field.
    return ordolink::Transaction(server_ip, server_port, line, "K", "0", "", "0", true, request,
                                 response);
  });
}

ORDOLINK_API int ORDOLINK_CALL OrdovanSetPort(const char* server_ip, int server_port,
                                              const char* sign_port, int sign_baud,
                                              const char* reader_port, int reader_baud) {
  // A throw is answered with the same code as a failed link.
  return ordolink::GuardExport("OrdovanSetPort", ordolink::kErrSetPortLink, [&] {
    return ordolink::SetPort(server_ip, server_port, sign_port, sign_baud, reader_port,
                             reader_baud);
  });
}

ORDOLINK_API int ORDOLINK_CALL OrdovanGetSign(const char* server_ip, int server_port, char* out) {
  // kErrGetSign on a throw, the same code GetSign gives for its own failures.
  return ordolink::GuardExport("OrdovanGetSign", ordolink::kErrGetSign,
                               [&] { return ordolink::GetSign(server_ip, server_port, out); });
}

ORDOLINK_API int ORDOLINK_CALL OrdovanGetStatus(const char* server_ip, int server_port) {
  // A throw reads as 0, the result GetStatus gives for a failed exchange.
  return ordolink::GuardExport("OrdovanGetStatus", 0,
                               [&] { return ordolink::GetStatus(server_ip, server_port); });
}

ORDOLINK_API void ORDOLINK_CALL OrdovanStopProcess(int type) {
  // A void export has no result to return, so a throw is only logged.
  ordolink::GuardVoidExport("OrdovanStopProcess", [&] { ordolink::StopProcess(type); });
}

ORDOLINK_API void ORDOLINK_CALL OrdovanOperateSystem(int type) {
  ordolink::GuardVoidExport("OrdovanOperateSystem", [&] { ordolink::OperateSystem(type); });
}

}  // extern "C"
