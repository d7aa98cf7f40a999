/*
 * Maps a COM number to a device path from the current settings and opens it; the default opener is
 * one shared static.
 */
#include "module/transport/port_opener.h"

#include "module/core/module_state.h"
#include "platform/serial/port_names.h"
#include "platform/serial/serial_port.h"

namespace cardelm {

std::unique_ptr<platform::DevicePort> SerialPortOpener::Open(int port_number, int /*baud*/,
                                                             std::string* error) const {
  auto port = std::make_unique<platform::SerialPort>();
  // Baud goes unused here; the caller configures the line afterwards.
  if (!port->Open(platform::SerialPortPath(CurrentSettings()->ini, port_number), error)) {
    return nullptr;
  }
  return port;
}

const PortOpener& DefaultPortOpener() {
  static const SerialPortOpener opener;
  return opener;
}

}  // namespace cardelm
