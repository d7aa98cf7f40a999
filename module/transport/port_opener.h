#ifndef MODULE_TRANSPORT_PORT_OPENER_H_
#define MODULE_TRANSPORT_PORT_OPENER_H_

#include <memory>
#include <string>

#include "platform/serial/device_port.h"

namespace cardelm {

// Makes the port object for a COM number. The module's own opener maps the number to a
// device through the configuration and opens it exclusively; tests hand out scripted
// ports or pseudo-terminals instead. The port comes back open but not yet configured: the
// caller applies the line settings and time-outs (`baud` is told so an opener can record
// or check it).
class PortOpener {
 public:
  virtual ~PortOpener() = default;
  // The open port, or null with the reason in `error`.
  virtual std::unique_ptr<platform::DevicePort> Open(int port_number, int baud,
                                                     std::string* error) const = 0;
};

// [SERIAL] COM<N> of the current settings, else /dev/ttyS<N-1>, opened as a termios port.
class SerialPortOpener : public PortOpener {
 public:
  std::unique_ptr<platform::DevicePort> Open(int port_number, int baud,
                                             std::string* error) const override;
};

// The module's opener (the real one unless a test context replaces it).
const PortOpener& DefaultPortOpener();

}  // namespace cardelm

#endif  // MODULE_TRANSPORT_PORT_OPENER_H_
