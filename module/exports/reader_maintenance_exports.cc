// Reader maintenance: reset, clock, status, integrity self-test, authentication
// information and device settings, for the IC readers and the RF reader on the sign-pad
// port.
#include <cstdio>
#include <cstring>
#include <string>

#include "include/cardelm.h"
#include "module/core/module_state.h"
#include "module/display/customer_display.h"
#include "module/exports/c_edge.h"
#include "module/exports/export_guard.h"
#include "module/readers/reader_maintenance.h"
#include "module/transport/device_codes.h"
#include "module/transport/ic_commands.h"
#include "platform/text.h"

namespace {

using cardelm::MaintenanceCall;
using cardelm::ModulePorts;
using cardelm::PortRole;
using cardelm::ReaderSelection;
using cardelm::Settings;

// The status outputs receive the slot's bytes without a terminator; callers make them 17
// bytes and zero them. A reader field longer than that is cut rather than written past
// the caller's buffer.
constexpr size_t kStatusOutput = 16;

// The extended status and the authentication information, unlike the status slots, are always
// terminated within these sizes.
constexpr size_t kExtendedStatusOut = 84;  // 83 characters and a terminator
constexpr size_t kAuthInfoOut = 33;        // 32 characters and a terminator

// Takes value by copy and writes at most cap bytes to dst with no terminator.
void CopyOut(char* dst, std::string value, size_t cap) {
  cardelm::CopyOut(&value, dst, cap, cardelm::Nul::kNone);
}

// Passes fn on as an lvalue, so GuardExport calls it by reference.
template <typename Fn>
int Guarded(const char* name, Fn&& fn) {
  return cardelm::GuardExport(name, fn);
}

// Shared by the IC and RF init exports; rf reaches RunMaintenance in the call, and the lambda
// resets the reader it is handed through the first reader's port role.
int InitReaders(const char* name, const char* media_type, bool rf) {
  return Guarded(name, [&] {
    std::string media = cardelm::CallerString(media_type);
    MaintenanceCall call;
    call.name = name;
    call.rf = rf;
    call.reset = false;  // the reset is the operation itself
    call.extra_log = ", mediaType : " + media;
    return cardelm::RunMaintenance(
        ModulePorts(), call, [&](const Settings& s, const ReaderSelection& sel) {
          // Only a one-character media type is mapped through MediaChar; an empty or longer string
          // falls back to '0'. The no-argument forms pass "0", which has one character and so is
          // mapped too.
          char m = media.size() == 1 ? cardelm::MediaChar(media) : '0';
          int rc = cardelm::ResetReader(ModulePorts(), PortRole::kReader, sel, m);
          // A second reader port above zero is also reset with the same media character, but only
          // the first reader's code is returned, so a failure on the second is not reported.
          if (s.reader_port2 > 0) {
            cardelm::ResetReader(ModulePorts(), PortRole::kReader2, cardelm::SelectReader(s, 2), m);
          }
          return rc;
        });
  });
}

// The lambda captures nothing and fetches the ports itself; index and rf reach the step only by
// way of the call given to RunMaintenance and the selection it hands back.
int SetTime(const char* name, int index, bool rf) {
  return Guarded(name, [&] {
    MaintenanceCall call;
    call.name = name;
    call.index = index;
    call.rf = rf;
    return cardelm::RunMaintenance(ModulePorts(), call,
                                   [](const Settings&, const ReaderSelection& sel) {
                                     return cardelm::SetTimeStep(ModulePorts(), sel);
                                   });
  });
}

// The six outputs are filled only when the result is exactly 1. Each takes its slot of
// status.outputs in the order of outs, cut at 16 bytes and unterminated, and the extended text
// goes out terminated within 84 bytes. Any other code leaves every output untouched.
int Status(const char* name, int index, bool rf, char* outs[6], char* extended) {
  return Guarded(name, [&] {
    MaintenanceCall call;
    call.name = name;
    call.index = index;
    call.rf = rf;
    call.named_ini_fail = true;
    // The RF busy text is turned on only for RF calls.
    call.rf_busy_text = rf;
    cardelm::ReaderStatus status;
    int rc = cardelm::RunMaintenance(
        ModulePorts(), call, [&](const Settings&, const ReaderSelection& sel) {
          return cardelm::StatusStep(ModulePorts(), sel, cardelm::kIcTimeoutInit, &status);
        });
    if (rc == 1) {
      for (int i = 0; i < 6; ++i) CopyOut(outs[i], status.outputs[i], kStatusOutput);
      cardelm::CopyOut(&status.extended, extended, kExtendedStatusOut, cardelm::Nul::kAlways);
    }
    return rc;
  });
}

// The notice object lives only inside the lambda, so the status notice shows for as long as the
// integrity step runs. The result is copied only when the code is exactly 1, up to 512 bytes with
// no terminator.
int Integrity(const char* name, int index, bool rf, char* out) {
  return Guarded(name, [&] {
    MaintenanceCall call;
    call.name = name;
    call.index = index;
    call.rf = rf;
    call.named_ini_fail = true;
    call.rf_busy_text = rf;
    std::string result;
    int rc = cardelm::RunMaintenance(
        ModulePorts(), call, [&](const Settings& s, const ReaderSelection& sel) {
          // The notice takes the module settings that RunMaintenance hands to the lambda.
          cardelm::ScopedStatusNotice notice(s, KO("무결성 검사 진행 중..."));
          return cardelm::IntegrityStep(ModulePorts(), sel, &result);
        });
    if (rc == 1) CopyOut(out, result, 512);
    return rc;
  });
}

// Unlike Status and Integrity, the outputs are written for any positive result: the information is
// terminated within 33 bytes and the module id is cut at 16 bytes without a terminator. The POS id
// and version go both into the log text and to the step.
int AuthInfo(const char* name, int index, bool rf, const char* pos_id, const char* pos_version,
             char* auth_info, char* extra) {
  return Guarded(name, [&] {
    MaintenanceCall call;
    call.name = name;
    call.index = index;
    call.rf = rf;
    call.extra_log = ", posId : " + cardelm::CallerString(pos_id) +
                     ", posVer : " + cardelm::CallerString(pos_version);
    std::string info, module_id;
    int rc = cardelm::RunMaintenance(
        ModulePorts(), call, [&](const Settings&, const ReaderSelection& sel) {
          return cardelm::AuthInfoStep(ModulePorts(), sel, cardelm::CallerString(pos_id),
                                       cardelm::CallerString(pos_version), &info, &module_id);
        });
    if (rc > 0) {
      cardelm::CopyOut(&info, auth_info, kAuthInfoOut, cardelm::Nul::kAlways);
      // The module id goes through the local unterminated copy, at the same width as a status
      // slot.
      CopyOut(extra, module_id, kStatusOutput);
    }
    return rc;
  });
}

// rf is left as MaintenanceCall sets it; index 2 picks the second reader's port role for the step,
// and every other index picks the first.
int Setting(const char* name, int index, const char* type, const char* value) {
  return Guarded(name, [&] {
    MaintenanceCall call;
    call.name = name;
    call.index = index;
    call.extra_log = ", settingType : " + cardelm::CallerString(type) +
                     ", settingValue : " + cardelm::CallerString(value);
    return cardelm::RunMaintenance(
        ModulePorts(), call, [&](const Settings&, const ReaderSelection& sel) {
          return cardelm::SettingStep(ModulePorts(),
                                      index == 2 ? PortRole::kReader2 : PortRole::kReader, sel,
                                      cardelm::CallerString(type), cardelm::CallerString(value));
        });
  });
}

}  // namespace

extern "C" {

KALO_API int KALO_CALL KaloIcReaderInit(void) {
  return InitReaders("KaloIcReaderInit", "0", false);
}
KALO_API int KALO_CALL KaloIcReaderInitEx(const char* mediaType) {
  return InitReaders("KaloIcReaderInitEx", mediaType, false);
}
// The forms without an index use reader index 1.
KALO_API int KALO_CALL KaloIcReaderSetTime(void) {
  return SetTime("KaloIcReaderSetTime", 1, false);
}
KALO_API int KALO_CALL KaloIcReaderSetTimeIdx(int readerIdx) {
  return SetTime("KaloIcReaderSetTimeIdx", readerIdx, false);
}
// The forms without Ex pass no extended buffer; the order of outs fixes which status slot reaches
// which parameter.
KALO_API int KALO_CALL KaloIcReaderStatus(char* hwState, char* status1, char* status2,
                                          char* readerName, char* readerVersion, char* moduleId) {
  char* outs[6] = {hwState, status1, status2, readerName, readerVersion, moduleId};
  return Status("KaloIcReaderStatus", 1, false, outs, nullptr);
}
KALO_API int KALO_CALL KaloIcReaderStatusEx(char* hwState, char* status1, char* status2,
                                            char* readerName, char* readerVersion, char* moduleId,
                                            char* extStatus) {
  char* outs[6] = {hwState, status1, status2, readerName, readerVersion, moduleId};
  return Status("KaloIcReaderStatusEx", 1, false, outs, extStatus);
}
KALO_API int KALO_CALL KaloIcReaderStatusIdx(int readerIdx, char* hwState, char* status1,
                                             char* status2, char* readerName, char* readerVersion,
                                             char* moduleId) {
  char* outs[6] = {hwState, status1, status2, readerName, readerVersion, moduleId};
  return Status("KaloIcReaderStatusIdx", readerIdx, false, outs, nullptr);
}
KALO_API int KALO_CALL KaloIcReaderStatusIdxEx(int readerIdx, char* hwState, char* status1,
                                               char* status2, char* readerName, char* readerVersion,
                                               char* moduleId, char* extStatus) {
  char* outs[6] = {hwState, status1, status2, readerName, readerVersion, moduleId};
  return Status("KaloIcReaderStatusIdxEx", readerIdx, false, outs, extStatus);
}
// The caller's result buffer receives up to 512 bytes with no terminator.
KALO_API int KALO_CALL KaloIcReaderIntegrity(char* result) {
  return Integrity("KaloIcReaderIntegrity", 1, false, result);
}
KALO_API int KALO_CALL KaloIcReaderIntegrityIdx(int readerIdx, char* result) {
  return Integrity("KaloIcReaderIntegrityIdx", readerIdx, false, result);
}
// extra receives the module id, up to 16 bytes without a terminator.
KALO_API int KALO_CALL KaloIcReaderGetAuthInfo(const char* posId, const char* posVersion,
                                               char* authInfo, char* extra) {
  return AuthInfo("KaloIcReaderGetAuthInfo", 1, false, posId, posVersion, authInfo, extra);
}
KALO_API int KALO_CALL KaloIcReaderGetAuthInfoIdx(int readerIdx, const char* posId,
                                                  const char* posVersion, char* authInfo,
                                                  char* extra) {
  return AuthInfo("KaloIcReaderGetAuthInfoIdx", readerIdx, false, posId, posVersion, authInfo,
                  extra);
}
KALO_API int KALO_CALL KaloIcReaderSettingDevice(const char* settingType,
                                                 const char* settingValue) {
  return Setting("KaloIcReaderSettingDevice", 1, settingType, settingValue);
}
// The _2nd form is the only one that reaches the second reader's port role, through index 2.
KALO_API int KALO_CALL KaloIcReaderSettingDevice_2nd(const char* settingType,
                                                     const char* settingValue) {
  return Setting("KaloIcReaderSettingDevice_2nd", 2, settingType, settingValue);
}
// The RF forms run the same helpers with rf set and always with index 1.
KALO_API int KALO_CALL KaloRfReaderInit(void) { return InitReaders("KaloRfReaderInit", "0", true); }
KALO_API int KALO_CALL KaloRfReaderInitEx(const char* mediaType) {
  return InitReaders("KaloRfReaderInitEx", mediaType, true);
}
KALO_API int KALO_CALL KaloRfReaderSetTime(void) { return SetTime("KaloRfReaderSetTime", 1, true); }
KALO_API int KALO_CALL KaloRfReaderStatus(char* hwState, char* status1, char* status2,
                                          char* readerName, char* readerVersion, char* moduleId) {
  char* outs[6] = {hwState, status1, status2, readerName, readerVersion, moduleId};
  return Status("KaloRfReaderStatus", 1, true, outs, nullptr);
}
KALO_API int KALO_CALL KaloRfReaderIntegrity(char* result) {
  return Integrity("KaloRfReaderIntegrity", 1, true, result);
}
KALO_API int KALO_CALL KaloRfReaderGetAuthInfo(const char* posId, const char* posVersion,
                                               char* authInfo, char* extra) {
  return AuthInfo("KaloRfReaderGetAuthInfo", 1, true, posId, posVersion, authInfo, extra);
}

}  // extern "C"
