#ifndef TESTS_SUPPORT_SERVICE_CONFIG_H_
#define TESTS_SUPPORT_SERVICE_CONFIG_H_

// The settings an end-to-end test gives the terminal program it runs as a service against
// the simulators: the server on `server_port`, the simulated devices' reader 1 on COM11 and
// sign pad on COM13 (reader 2 unset), the VAN host simulator on `van_port` (0: none), and
// `virtual_pos` as more [VIRTUAL_POS] lines. Header only: the shared test helpers do not link
// the simulators.

#include <string>
#include <utility>

#include "platform/ini/ini_file.h"
#include "platform/text.h"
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

// The merchant as receipts and the manual windows show it: business number, terminal ID,
// telephone, and its name and owner in Korean (CP949 in the file, as the settings window
// writes them).
inline bool WriteMerchantInfo(const std::string& config) {
  const std::pair<const char*, std::string> values[] = {{"BIZ_NUM", "1018112345"},
                                                        {"TID", "1234567890"},
                                                        {"BIZ_TEL", "02-123-4567"},
                                                        {"BIZ_NAME", platform::Ko("한국상점")},
                                                        {"BIZ_MAN", platform::Ko("홍길동")}};
  bool ok = true;
  for (const auto& [key, value] : values)
    ok = platform::WriteProfileString(config, "VIRTUAL_TRAN_INFO", key, value) && ok;
  return ok;
}

}  // namespace testing_support

#endif  // TESTS_SUPPORT_SERVICE_CONFIG_H_
