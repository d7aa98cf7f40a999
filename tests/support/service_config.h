#ifndef TESTS_SUPPORT_SERVICE_CONFIG_H_
#define TESTS_SUPPORT_SERVICE_CONFIG_H_

// The settings an end-to-end test gives the terminal program it runs as a service against
// the simulators: the server on `server_port`, the simulated devices' reader 1 on COM11 and
// sign pad on COM13 (reader 2 unset), the VAN host simulator on `van_port` (0: none), and
// `virtual_pos` as more [VIRTUAL_POS] lines. Header only: the shared test helpers do not link
// the simulators.

#include <string>

#include "sim/devices/device_sim.h"
#include "tests/support/temp_home.h"

namespace testing_support {

inline bool WriteServiceConfig(const TempHome& home, sim::DeviceSim& devices, int server_port,
                               int van_port = 0, const std::string& virtual_pos = "") {
  std::string ini = "[CONFIG]\nTYPE=TEST\nLOG=Y\nIC_TIMEOUT=5\nSIGN_TIMEOUT=5\n";
  if (van_port != 0) ini += "KALO_IP=127.0.0.1\nKALO_PORT=" + std::to_string(van_port) + "\n";
  ini += "READER_BAUDRATE=115200\nSIGN_BAUDRATE=38400\n[VIRTUAL_POS]\nLOG=Y\n" + virtual_pos +
         "SERVER_PORT=" + std::to_string(server_port) + "\n";
  WriteFile(home.Config(), ini);
  return devices.WriteConfig(home.Config(), 11, 0, 13, true);
}

}  // namespace testing_support

#endif  // TESTS_SUPPORT_SERVICE_CONFIG_H_
