/*
 * Resolves a port number through the configuration snapshot and falls back to the standard serial
 * device name when no entry exists.
 */
#include "platform/serial/port_names.h"

namespace platform {

std::string SerialPortPath(const IniSnapshot& config, int port_number) {
  if (port_number < 1 || port_number > 256) return std::string();
  std::string key = "COM" + std::to_string(port_number);
  std::string mapped = config.GetString(kSerialSection, key, "", 4096);
  if (!mapped.empty()) return mapped;
  return "/dev/ttyS" + std::to_string(port_number - 1);
}

}  // namespace platform
