/*
 * Gives the reader maintenance calls their shared frame. RunMaintenance loads the settings, picks
 * the reader, logs the call, holds the busy flag, checks the port, optionally resets the readers
 * and then runs the caller's step. Each reader command goes through WithReaderPort, which opens
 * the port for that one exchange and closes it on every path, an exception included. The step
 * helpers each wrap one command (T1 reset, P1 clock, T2 status, T3 integrity, T5 setting) and
 * check the answer's code and result.
 */
#include "module/readers/reader_maintenance.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/transport/busy_flags.h"
#include "module/transport/device_call.h"
#include "module/transport/device_codes.h"
#include "module/transport/ic_commands.h"
#include "platform/serial/serial_port.h"

namespace cardelm {
namespace {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string Cut(std::string_view s, size_t n) { return std::string(s.substr(0, n)); }

}  // namespace

// Index 2 picks the second reader; any other index, 0 and negative values included, picks the main
// one.
ReaderSelection SelectReader(const Settings& s, int index) {
  if (index == 2) {
    return {s.reader_port2, s.reader_baudrate2, platform::BaudForName(s.reader_baudrate2)};
  }
  return {s.reader_port, s.reader_baudrate, platform::BaudForName(s.reader_baudrate)};
}

// The RF reader answers on the sign-pad port and speed.
ReaderSelection SelectRfReader(const Settings& s) {
  return {s.sign_port, s.sign_baudrate, platform::BaudForName(s.sign_baudrate)};
}

int WithReaderPort(DevicePorts& ports, PortRole role, const ReaderSelection& sel, int seconds,
                   const std::function<int(const std::shared_ptr<SerialCommCls>&)>& step) {
  // A port below 1 is never opened; the caller gets kErrPortNotSet.
  if (sel.port < 1) return kErrPortNotSet;
  int rc = ports.OpenReader(role, sel.port, sel.baud, seconds);
  // The role is closed even when opening it failed.
  if (rc != 1) {
    ports.Close(role);
    return rc;
  }
  try {
    // The step gets the open port; the close follows below once the step returns or throws.
    rc = step(ports.Get(role));
  } catch (...) {
    ports.Close(role);
    throw;
  }
  ports.Close(role);
  return rc;
}

int ResetReader(DevicePorts& ports, PortRole role, const ReaderSelection& sel, char media) {
  return WithReaderPort(ports, role, sel, kIcTimeoutInit,
                        [&](const std::shared_ptr<SerialCommCls>& p) {
                          int rc = IcReader(p).T1(media);
                          // Pauses on the port for the reset settle time after T1, whatever T1
                          // returned, as long as a port object exists.
                          if (p) p->Pause(Context().devices.reset_settle_ms);
                          return rc;
                        });
}

int MaintenanceReset(DevicePorts& ports, const Settings& s, int index) {
  const ReaderSelection main_reader = SelectReader(s, 1);
  const ReaderSelection second = SelectReader(s, 2);
  if (index == 1) return ResetReader(ports, PortRole::kReader, main_reader, '0');
  if (index == 2) return ResetReader(ports, PortRole::kReader2, second, '0');
  // Any other index resets both readers, the second one first; only the main reader's result is
  // returned.
  ResetReader(ports, PortRole::kReader2, second, '0');
  return ResetReader(ports, PortRole::kReader, main_reader, '0');
}

int RfMaintenanceReset(DevicePorts& ports, const Settings& s) {
  int rc = ResetReader(ports, PortRole::kReader, SelectRfReader(s), '0');
  // The RF reset goes through the main reader's role. The second reader is also reset when its
  // port is set, and its result is ignored.
  if (s.reader_port2 > 0) ResetReader(ports, PortRole::kReader2, SelectReader(s, 2), '0');
  return rc;
}

std::string ExtendedStatus(const DeviceResponse& a) {
  // Each part is cut to its width so the text is always the 83 characters the callers'
  // buffers are made for.
  char buf[96];
  // Widths 62+20+1 give 83 characters, which fits in the 96 of buf.
  std::snprintf(buf, sizeof buf, "%-62s%-20s%-1s", Cut(a.Field(8), 62).c_str(),
                Cut(a.Field(9), 20).c_str(), Cut(a.Field(10), 1).c_str());
  return buf;
}

std::string AuthInfoHalf(const std::string& name_in, const std::string& version_in) {
  // "%12s%04s" (the version zero-filled), then the front overwritten with '#' for as many
  // characters as the two texts fall short of 16: the host checks this exact block, which
  // for a short version also covers the front of the name. Texts longer than their places
  // are cut to 12 and 4 first, so the half stays 16 characters and nothing after it shifts.
  const std::string name = Cut(name_in, 12);
  const std::string version = Cut(version_in, 4);
  std::string half =
      std::string(12 - name.size(), ' ') + name + std::string(4 - version.size(), '0') + version;
  // Example: name "ABC" and version "12" give nine blanks, "ABC" and "0012"; 16-3-2 = 11
  // characters then become '#', giving "###########C0012". With a 12-character name and a
  // 4-character version, nothing is replaced.
  half.replace(0, 16 - name.size() - version.size(), 16 - name.size() - version.size(), '#');
  return half;
}

int SetTimeStep(DevicePorts& ports, const ReaderSelection& sel) {
  return WithReaderPort(ports, PortRole::kReader, sel, kIcTimeoutLong,
                        [](const std::shared_ptr<SerialCommCls>& p) {
                          DeviceResponse r;
                          int rc = IcReader(p).P1(ReaderClockText(), &r);
                          if (rc != 1) return rc;
                          return (r.Code() == "P1" && r.Result() == "00") ? 1 : -1;
                        });
}

int StatusStep(DevicePorts& ports, const ReaderSelection& sel, int seconds, ReaderStatus* out) {
  return WithReaderPort(ports, PortRole::kReader, sel, seconds,
                        [&](const std::shared_ptr<SerialCommCls>& p) {
                          DeviceResponse r;
                          int rc = IcReader(p).T2(&r);
                          if (rc != 1) return rc;
                          if (r.Code() != "T2") return -1;
                          // Outputs 0..5 take answer fields 2..7.
                          for (int i = 0; i < 6; ++i) out->outputs[i] = r.Field(i + 2);
                          out->extended = ExtendedStatus(r);
                          return 1;
                        });
}

int IntegrityStep(DevicePorts& ports, const ReaderSelection& sel, std::string* result) {
  return WithReaderPort(ports, PortRole::kReader, sel, kIcTimeoutLong,
                        [&](const std::shared_ptr<SerialCommCls>& p) {
                          DeviceResponse r;
                          int rc = IcReader(p).T3(&r);
                          if (rc != 1) return rc;
                          // Code and result failures have their own codes here, unlike the -1 of
                          // the other steps.
                          if (r.Code() != "T3") return kErrIntegrityCode;
                          if (r.Result() != "00") return kErrIntegrityResult;
                          *result = Cut(r.Field(2), 512);
                          return 1;
                        });
}

int AuthInfoStep(DevicePorts& ports, const ReaderSelection& sel, const std::string& pos_id,
                 const std::string& pos_version, std::string* auth_info, std::string* module_id) {
  ReaderStatus status;
  int rc = StatusStep(ports, sel, kIcTimeoutAuthInfo, &status);
  if (rc != 1) return rc;
  *auth_info =
      AuthInfoHalf(status.outputs[3], status.outputs[4]) + AuthInfoHalf(pos_id, pos_version);
  *module_id = status.outputs[5];
  // Two 16-character halves make this always 32, the kAuthInfoMin of the key download.
  return static_cast<int>(auth_info->size());
}

int SettingStep(DevicePorts& ports, PortRole role, const ReaderSelection& sel,
                const std::string& type, const std::string& value) {
  return WithReaderPort(ports, role, sel, kIcTimeoutInit,
                        [&](const std::shared_ptr<SerialCommCls>& p) {
                          DeviceResponse r;
                          int rc = IcReader(p).T5(type, value, &r);
                          if (rc != 1) return rc;
                          return (r.Code() == "T5" && r.Result() == "00") ? 1 : -1;
                        });
}

int RunMaintenance(DevicePorts& ports, const MaintenanceCall& call,
                   const std::function<int(const Settings&, const ReaderSelection&)>& step) {
  const std::string name = call.name;
  DeviceCall frame(
      name, call.named_ini_fail ? DeviceCall::IniLine::kNamed : DeviceCall::IniLine::kGeneric);
  if (!frame.ok()) return frame.result();
  const Settings* s = &frame.settings();
  // The RF choice ignores call.index.
  const ReaderSelection sel = call.rf ? SelectRfReader(*s) : SelectReader(*s, call.index);
  char line[512];
  std::snprintf(line, sizeof line, "%s [com_port : %d, baud_rate : %s%s]", call.name, sel.port,
                sel.speed.c_str(), call.extra_log.c_str());
  frame.LogCall(line);
  // Both kinds of reader maintenance hold the main reader's flag.
  if (!frame.Hold(call.rf_busy_text ? RfReaderDevice() : IcReaderDevice(1)) ||
      !frame.PortSet(sel.port, kErrPortNotSet)) {
    return frame.result();
  }
  int rc = 1;
  // NO_USE_IC_INIT set to 1 skips the reset and its wait. A failed reset ends the call with its
  // own code, logged as "<name> Fail (init)".
  if (call.reset && s->no_use_ic_init != 1) {
    rc = call.rf ? RfMaintenanceReset(ports, *s) : MaintenanceReset(ports, *s, call.index);
    if (rc != 1) {
      Log().Error(name + " Fail (init)", rc);
      return rc;
    }
    // No port is open here, so nothing could cancel this wait.
    SleepMs(Context().devices.reset_settle_ms);
  }
  // The step runs with the busy flag held and the port checked; its result decides between OK and
  // Fail in the final log line.
  rc = step(*s, sel);
  return frame.Finish(rc, name + (rc > 0 ? " OK" : " Fail"));
}

}  // namespace cardelm
