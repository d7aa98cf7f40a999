#ifndef TERMINAL_SERVICE_LINK_WIRE_H_
#define TERMINAL_SERVICE_LINK_WIRE_H_

// The server end reads the local link's wire under a short name; the description itself is
// shared with the client library.
#include "link/local_link_wire.h"

namespace ordovan {
namespace link = ::ordolink::wire;
}  // namespace ordovan

#endif  // TERMINAL_SERVICE_LINK_WIRE_H_
