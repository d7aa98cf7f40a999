#ifndef MODULE_READERS_READER_MAINTENANCE_H_
#define MODULE_READERS_READER_MAINTENANCE_H_

#include <array>
#include <functional>
#include <string>

#include "module/core/settings.h"
#include "module/transport/device_frame.h"
#include "module/transport/serial_comm.h"

namespace cardelm {

// The reader a maintenance call drives: index 2 takes the second reader's port and speed,
// the RF forms take the sign-pad port's, anything else the main reader's. All of them go
// through the main reader role.
struct ReaderSelection {
  int port = 0;
  std::string speed;  // the configured name, for the call log
  int baud = 0;       // its rate (platform::BaudForName), what the port is set to
};
ReaderSelection SelectReader(const Settings& s, int index);
ReaderSelection SelectRfReader(const Settings& s);

// Opens `role` of `ports` on the selection for `seconds`, runs `step` on the open port,
// closes the role on every path. -101 for a port below 1, -102 when it does not open, else
// the step's code.
int WithReaderPort(DevicePorts& ports, PortRole role, const ReaderSelection& sel, int seconds,
                   const std::function<int(const std::shared_ptr<SerialCommCls>&)>& step);

// T1 on a freshly opened role (3 s), 100 ms for the reader to settle, close.
int ResetReader(DevicePorts& ports, PortRole role, const ReaderSelection& sel, char media);
// The reset before a maintenance sequence: index 1 the main reader, 2 the second reader,
// any other value both (second first); the answer is the reset of the reader the call
// drives.
int MaintenanceReset(DevicePorts& ports, const Settings& s, int index);
// The RF reader on the sign-pad port, then the second IC reader when one is configured.
int RfMaintenanceReset(DevicePorts& ports, const Settings& s);

// What the status command reports.
struct ReaderStatus {
  std::array<std::string, 6> outputs;  // hardware state, two status fields, name, version, ID
  std::string extended;                // "%-62s%-20s%-1s" of slots 8-10
};
// Slots 8, 9 and 10 of a status answer, each cut to its width (absent slots empty).
std::string ExtendedStatus(const DeviceResponse& answer);

// The 32-character authentication information: reader name and version, then the POS
// program's identifier and version; each half is "%12s%04s" of the name (cut to 12) and the
// version (cut to 4), its first 16 - (their lengths) characters then overwritten with '#'.
std::string AuthInfoHalf(const std::string& name, const std::string& version);

// Steps on the selected reader through the main reader role (the setting step takes its
// role). Each answers 1 (32 for the authentication information) or a negative code.
int SetTimeStep(DevicePorts& ports, const ReaderSelection& sel);
int StatusStep(DevicePorts& ports, const ReaderSelection& sel, int seconds, ReaderStatus* out);
int IntegrityStep(DevicePorts& ports, const ReaderSelection& sel, std::string* result);
int AuthInfoStep(DevicePorts& ports, const ReaderSelection& sel, const std::string& pos_id,
                 const std::string& pos_version, std::string* auth_info, std::string* module_id);
int SettingStep(DevicePorts& ports, PortRole role, const ReaderSelection& sel,
                const std::string& type, const std::string& value);

// The frame every maintenance export shares: settings, selection, call log, main reader
// busy flag, port check, the reset unless NO_USE_IC_INIT, the step, the result log.
struct MaintenanceCall {
  const char* name = "";
  int index = 1;
  bool rf = false;
  bool reset = true;            // maintenance reset before the step
  bool named_ini_fail = false;  // "<name> Fail (Ini)" instead of "Error Read IniFile"
  bool rf_busy_text = false;    // "RF READER IS RUNNING [%d]"
  // Arguments for the call log line after the port and speed, e.g. ", mediaType : 0".
  std::string extra_log;
};
int RunMaintenance(DevicePorts& ports, const MaintenanceCall& call,
                   const std::function<int(const Settings&, const ReaderSelection&)>& step);

}  // namespace cardelm

#endif  // MODULE_READERS_READER_MAINTENANCE_H_
