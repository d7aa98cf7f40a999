#ifndef TERMINAL_SERVICE_REQUEST_FRAME_H_
#define TERMINAL_SERVICE_REQUEST_FRAME_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "link/local_link_wire.h"

namespace ordovan {

// Limits of the request frame's slots.
using ordolink::wire::kClientFieldMax;
using ordolink::wire::kPortFieldMax;
using ordolink::wire::kRequestMessageMax;

// Result codes of the request frame and the dispatcher.
using ordolink::wire::kErrNegativeAmount;
using ordolink::wire::kErrNoEtx;
using ordolink::wire::kErrNoStx;
using ordolink::wire::kErrRequestShort;
using ordolink::wire::kErrSubCode;
using ordolink::wire::kErrUnknownCode;

// One request as the POS side sent it: STX, fields separated by FS, ETX.
//  0 sign pad port (or "K" for the on-screen prompts), 1 sign pad baud, 2 reader port,
//  3 reader baud, 4 request message, 5 the client library's path, 6 its information.
struct ParsedRequest {
  std::string sign_port;  // at most 16 characters, trailing blanks removed
  std::string sign_baud;
  std::string reader_port;
  std::string reader_baud;
  std::string message;  // at most 2048 bytes
  bool has_client_path = false;
  bool has_client_info = false;
  std::string client_path;  // at most 4095 bytes
  std::string client_info;
  bool kiosk = false;  // set by the dispatcher once the ports are resolved

  // The two letters of the transaction code ("" when the message is shorter).
  std::string_view Code() const {
    return message.size() >= 2 ? std::string_view(message).substr(0, 2) : std::string_view();
  }
};

// Splits a frame into its fields. 0 when the frame is usable; kErrNoStx, kErrNoEtx, or
// kErrRequestShort for a request message that does not fit its 2048-byte slot. Port fields
// longer than their slot are cut to it; fields after the seventh are ignored.
int ParseRequestFrame(std::string_view frame, ParsedRequest* out);

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_REQUEST_FRAME_H_
