#ifndef PLATFORM_SERIAL_PORT_NAMES_H_
#define PLATFORM_SERIAL_PORT_NAMES_H_

#include <string>

#include "platform/ini/ini_file.h"

namespace platform {

// Serial ports are numbered as the operator knows them (COM1, COM2, ...). Port N is
// /dev/ttyS{N-1} unless section SERIAL of the configuration names a device for it
// (key "COM<N>", for instance COM3=/dev/ttyUSB0 or a pseudo-terminal of the simulator).
// Returns "" for numbers below 1 or above 256.
std::string SerialPortPath(const IniSnapshot& config, int port_number);

inline constexpr char kSerialSection[] = "SERIAL";

}  // namespace platform

#endif  // PLATFORM_SERIAL_PORT_NAMES_H_
