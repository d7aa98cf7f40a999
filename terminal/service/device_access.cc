/*
 * Carries out the reader maintenance and authentication-information calls of DeviceAccess, each
 * wrapped the same way: a "Call" log line, the call itself through the module or the Readers set,
 * a "Result" log line with the code, then OpenError to turn a device-open failure into an operator
 * notice. Authentication information comes from the ReaderStore when it already holds it, and only
 * otherwise from the hardware, the RF reader through the PortSwap. A status query keeps the
 * store's identity current: it clears the identity first and sets it again only from a successful
 * answer.
 */
#include "terminal/service/device_access.h"

#include <optional>
#include <vector>

#include "platform/text.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/module_access.h"
#include "terminal/service/wipe.h"

namespace ordovan {

// Members are built in declaration order, so saved_ exists before swap_ takes it and swap_ before
// own_readers_ takes it. readers_ points at the own set until SetReaders puts in another.
DeviceAccess::DeviceAccess(ModuleAccess& config, DeviceModule& devices, ActivityLog* log,
                           OperatorUi* ui, EntryWaits& waits, std::string record_path)
    : config_(config),
      devices_(devices),
      log_(log),
      ui_(ui),
      saved_(config, std::move(record_path), log),
      swap_(config, saved_, log),
      own_readers_(swap_),
      readers_(&own_readers_),
      waits_(waits) {}

void DeviceAccess::Log(std::string_view text, int number) {
  if (log_ != nullptr) log_->Write(text, number);
}

int DeviceAccess::ReaderConfigured(int reader) {
  // Only readers 1 and 2 have keys to check; any other number, 3 included, answers kDeviceKeyEmpty
  // without reading the configuration.
  if (reader != 1 && reader != 2) return kDeviceKeyEmpty;
  return ReaderKeysUsable(config_, ReaderKindOf(reader));
}

void DeviceAccess::WritePortFields(const std::string& sign_port, const std::string& sign_baud,
                                   const std::string& reader_port, const std::string& reader_baud) {
  // Each write replaces the whole file on disk; a port that is already there is left alone.
  const std::pair<const char*, const std::string*> fields[] = {{"SIGN_PORT", &sign_port},
                                                               {"SIGN_BAUDRATE", &sign_baud},
                                                               {"READER_PORT", &reader_port},
                                                               {"READER_BAUDRATE", &reader_baud}};
  const char* const keys[] = {"SIGN_PORT", "SIGN_BAUDRATE", "READER_PORT", "READER_BAUDRATE"};
  const std::vector<std::string> stored = config_.GetFlags("CONFIG", keys, 17);
  // Each stored value is compared with trailing whitespace trimmed, so "COM3 " against "COM3"
  // writes nothing. An empty request field over a set key does write the empty value.
  for (size_t i = 0; i < std::size(fields); ++i) {
    if (platform::TrimRight(stored[i]) != *fields[i].second)
      config_.SetFlag("CONFIG", keys[i], *fields[i].second);
  }
  // The log line is written even when no field changed.
  Log("SIGN_PORT : " + sign_port + " | SIGN_BAUDRATE : " + sign_baud +
          " | READER_PORT : " + reader_port + " | READER_BAUDRATE : " + reader_baud,
      0);
}

void DeviceAccess::OpenError(int rc, bool rf) {
  // Only the open-failure code that matches the reader kind raises a notice: -82 from an IC call
  // or -102 from an RF call stays silent, as does every other code. Without ui_, the failure is
  // only logged.
  if (!rf && rc == kIcReaderOpenError) {
    Log("ICReader Open Error", rc);
    if (ui_ != nullptr) {
      ui_->ShowMessage(KO("IC리더기 연결을 확인해 주세요"), MessageButtons::kOk,
                       kDeviceNoticeSeconds, MessageAnswer::kOk);
    }
  } else if (rf && rc == kRfReaderOpenError) {
    Log("RFReader Open Error", rc);
    if (ui_ != nullptr) {
      ui_->ShowMessage(KO("싸인패드 연결을 확인해 주세요"), MessageButtons::kOk,
                       kDeviceNoticeSeconds, MessageAnswer::kOk);
    }
  }
}

int DeviceAccess::ReaderAuthInfo(int reader, std::string* out) {
  // Reader numbers are looked up in the store first; a kept value returns its length, so 32
  // characters give 32.
  if (IsReaderNumber(reader)) {
    if (std::optional<std::string> known = store_.AuthInfo(ReaderKindOf(reader))) {
      *out = std::move(*known);
      return static_cast<int>(out->size());
    }
    // An RF reader not in the store goes through RfAuthInfo, which looks in the store once more
    // before using the swap.
    if (ReaderKindOf(reader) == ReaderKind::kRf) return RfAuthInfo(out);
  }
  // Numbers that are not readers, and IC readers with nothing kept, are asked from the module by
  // index, and its code is returned unchanged.
  Log("Call KaloIcReaderGetAuthInfoIdx[" + std::to_string(reader) + "]", 0);
  int rc = devices_.IcReaderGetAuthInfoIdx(reader, out);
  Log("Result KaloIcReaderGetAuthInfoIdx", rc);
  OpenError(rc, false);
  return rc;
}

int DeviceAccess::RfAuthInfo(std::string* out) {
  if (std::optional<std::string> known = store_.AuthInfo(ReaderKind::kRf)) {
    *out = std::move(*known);
    return static_cast<int>(out->size());
  }
  // The RF call runs inside the port swap, so the device keys are rearranged only for its length;
  // OpenError sees the code that With returns.
  int rc = swap_.With(ReaderKind::kRf, [&] {
    Log("Call KaloRfReaderGetAuthInfo", 0);
    int got = devices_.RfReaderGetAuthInfo(out);
    Log("Result KaloRfReaderGetAuthInfo", got);
    return got;
  });
  OpenError(rc, true);
  return rc;
}

namespace {

// The log names of the maintenance calls, IC and RF.
struct CallNames {
  const char* ic;
  const char* rf;
  const char* of(ReaderKind kind) const { return kind == ReaderKind::kRf ? rf : ic; }
};
constexpr CallNames kStatusCall{"KaloIcReaderStatusIdx", "KaloRfReaderStatus"};
constexpr CallNames kIntegrityCall{"KaloIcReaderIntegrityIdx", "KaloRfReaderIntegrity"};
constexpr CallNames kSetTimeCall{"KaloIcReaderSetTimeIdx", "KaloRfReaderSetTime"};

}  // namespace

int DeviceAccess::ReaderStatusQuery(int reader, ReaderStatus* status) {
  const ReaderKind kind = ReaderKindOf(reader);
  const bool rf = kind == ReaderKind::kRf;
  *status = ReaderStatus();
  store_.ForgetIdentity(kind);
  const char* name = kStatusCall.of(kind);
  // Only IC readers get their index in brackets, e.g. "Call KaloIcReaderStatusIdx[2]"; the RF line
  // carries the bare name.
  Log(std::string("Call ") + name + (rf ? "" : "[" + std::to_string(reader) + "]"), 0);
  int rc = readers_->Of(kind).Status(status);
  Log(std::string("Result ") + name, rc);
  // Codes of 1 and up are success and store the answer's identity; 0 or less resets the status
  // again, dropping anything the call wrote.
  if (rc >= 1) {
    store_.SetIdentity(kind, status->identity());
  } else {
    *status = ReaderStatus();
  }
  OpenError(rc, rf);
  return rc;
}

int DeviceAccess::ReaderIntegrityCheck(int reader) {
  const ReaderKind kind = ReaderKindOf(reader);
  const char* name = kIntegrityCall.of(kind);
  // Unlike the status query, this puts the reader number into the log line's number field rather
  // than its text.
  Log(std::string("Call ") + name, reader);
  int rc = readers_->Of(kind).Integrity();
  Log(std::string("Result ") + name, rc);
  OpenError(rc, kind == ReaderKind::kRf);
  return rc;
}

int DeviceAccess::ReaderSetTime(int reader) {
  const ReaderKind kind = ReaderKindOf(reader);
  const char* name = kSetTimeCall.of(kind);
  Log(std::string("Call ") + name, reader);
  int rc = readers_->Of(kind).SetTime();
  Log(std::string("Result ") + name, rc);
  OpenError(rc, kind == ReaderKind::kRf);
  return rc;
}

int DeviceAccess::RfReaderInit() {
  Log("Call KaloRfReaderInit", 0);
  int rc = readers_->Of(ReaderKind::kRf).Init();
  Log("Result KaloRfReaderInit", rc);
  OpenError(rc, true);
  return rc;
}

int DeviceAccess::ReaderSettingDevice(const std::string& type, const std::string& value) {
  Log("Call KaloIcReaderSettingDevice", 0);
  // Settings and card-exhaust timing are calls on the whole Readers set, not on one reader kind,
  // and their open failures are judged as IC.
  int rc = readers_->SettingDevice(type, value);
  Log("Result KaloIcReaderSettingDevice", rc);
  OpenError(rc, false);
  return rc;
}

int DeviceAccess::CardExhaustSetTime(int tran_type, int media_type, int msec,
                                     const std::string& value, const std::string& extra,
                                     std::string* out) {
  Log("Call KaloIcReaderCardExhaustSetTime", 0);
  int rc = readers_->CardExhaustSetTime(tran_type, media_type, msec, value, extra, out);
  Log("Result KaloIcReaderCardExhaustSetTime", rc);
  OpenError(rc, false);
  return rc;
}

}  // namespace ordovan
