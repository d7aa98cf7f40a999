/*
 * Runs and records the checks of the IC readers and the contactless reader.
 * CardelmReaderMaintenance passes status, clock and integrity calls to the module. For contactless
 * calls it points the sign pad's port settings at the RF reader's for the length of the call.
 * ReaderChecks::Check chains status, an optional clock set and integrity for one reader, writes
 * one IntegrityLog line and stores the identity and pass flag under a lock. RunStartupChecks calls
 * it for each wanted reader at start-up. IntegrityGate lets a server start go on only when each
 * reader in use has passed, or passes a retry the operator agrees to.
 */
#include "terminal/app/reader_checks.h"

#include <cstdio>
#include <cstring>

#include "include/cardelm.h"
#include "platform/append_file.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/module_access.h"
#include "terminal/service/operator_ui.h"

namespace ordovan {
namespace {

// Main maps to module index 1 and second to 2. RF never gets here, because its calls go through
// WithRfPort.
int Index(ReaderKind kind) { return kind == ReaderKind::kSecond ? 2 : 1; }

// A status output field: at most 16 bytes, not terminated by the module.
std::string Field(const char (&buf)[17]) { return std::string(buf, strnlen(buf, 16)); }

// A null pointer (missing key) or an empty value counts as not digits, so a missing key fails
// every test built on this.
bool AllDigits(const std::string_view* v) {
  if (v == nullptr || v->empty()) return false;
  for (char c : *v) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

struct PortKeys {
  const char* section;
  const char* port;
  const char* rate;
};

// The IC readers' keys live under CONFIG and the RF reader's under VIRTUAL_POS. kRf leaves the
// switch and reaches the final return.
PortKeys KeysOf(ReaderKind kind) {
  switch (kind) {
    case ReaderKind::kMain:
      return {"CONFIG", "READER_PORT", "READER_BAUDRATE"};
    case ReaderKind::kSecond:
      return {"CONFIG", "READER_PORT2", "READER_BAUDRATE2"};
    case ReaderKind::kRf:
      break;
  }
  return {"VIRTUAL_POS", "RF_READER_PORT", "RF_READER_BAUDRATE"};
}

// Cuts or space-pads to exactly width bytes so log columns stay fixed; "AB" with width 4 becomes
// "AB  ".
std::string Padded(const std::string& text, size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

}  // namespace

// ---- the module ----

template <typename Fn>
int CardelmReaderMaintenance::WithRfPort(Fn fn) {
  std::string rf_port = module_.GetFlag("VIRTUAL_POS", "RF_READER_PORT", 64);
  std::string rf_rate = module_.GetFlag("VIRTUAL_POS", "RF_READER_BAUDRATE", 64);
  std::string_view port_view = rf_port, rate_view = rf_rate;
  // The port and rate must be digit-only and the port must not begin with '0'. Otherwise -999
  // comes back, fn is never called and the sign pad settings stay untouched.
  if (!AllDigits(&port_view) || !AllDigits(&rate_view) || rf_port[0] == '0') {
    return kRfSwapRefused;
  }
  // The sign pad's values are saved before the swap and written back after fn, whatever fn
  // returns. During fn the module reaches the RF reader through these keys.
  std::string sign_port = module_.GetFlag("CONFIG", "SIGN_PORT", 64);
  std::string sign_rate = module_.GetFlag("CONFIG", "SIGN_BAUDRATE", 64);
  module_.SetFlag("CONFIG", "SIGN_PORT", rf_port);
  module_.SetFlag("CONFIG", "SIGN_BAUDRATE", rf_rate);
  int result = fn();
  module_.SetFlag("CONFIG", "SIGN_PORT", sign_port);
  module_.SetFlag("CONFIG", "SIGN_BAUDRATE", sign_rate);
  return result;
}

int CardelmReaderMaintenance::Status(ReaderKind kind, ReaderIdentity* identity) {
  // Each buffer holds 17 bytes so the module's 16-byte field fits, and Field's strnlen bound stays
  // inside the array.
  char hw[17] = {}, s1[17] = {}, s2[17] = {}, name[17] = {}, version[17] = {}, id[17] = {};
  int result = kind == ReaderKind::kRf
                   ? WithRfPort([&] { return KaloRfReaderStatus(hw, s1, s2, name, version, id); })
                   : KaloIcReaderStatusIdx(Index(kind), hw, s1, s2, name, version, id);
  *identity = ReaderIdentity();
  // The identity was just reset, so a status below 1 leaves it empty with hardware_ok false. Only
  // a result of 1 or more fills it.
  if (result >= 1) {
    identity->name = Field(name);
    identity->version = Field(version);
    identity->module_id = Field(id);
    identity->hardware_ok = hw[0] == ' ';
  }
  return result;
}

int CardelmReaderMaintenance::SetTime(ReaderKind kind) {
  if (kind == ReaderKind::kRf) return WithRfPort([] { return KaloRfReaderSetTime(); });
  return KaloIcReaderSetTimeIdx(Index(kind));
}

int CardelmReaderMaintenance::Integrity(ReaderKind kind) {
  // The reader's answer can be up to 512 bytes; nothing of it is used here.
  char result_text[513] = {};
  if (kind == ReaderKind::kRf) {
    return WithRfPort([&] { return KaloRfReaderIntegrity(result_text); });
  }
  return KaloIcReaderIntegrityIdx(Index(kind), result_text);
}

// ---- the log ----

std::string IntegrityLog::Path(const std::string& home, bool rf, const std::string& yyyymmdd) {
  // Only the first 8 characters of the date string name the file, so a longer timestamp still
  // yields a day file.
  return platform::JoinPath(platform::JoinPath(home, "Integrity"),
                            (rf ? "integrity_rf." : "integrity.") + yyyymmdd.substr(0, 8));
}

std::string IntegrityLog::Line(const platform::LocalTime& at, int result, bool automatic,
                               const std::string& name, const std::string& version) {
  char time_text[16];
  // The modulo keeps each field within its width so the nine digits fit the buffer; 9:05:03.042
  // gives "090503042".
  std::snprintf(time_text, sizeof time_text, "%02d%02d%02d%03d", at.hour % 100, at.minute % 100,
                at.second % 100, at.millisecond % 1000);
  std::string line = time_text;
  // Any positive code logs S, -152 logs F, and every other code logs G, including -999 and failed
  // status queries.
  line += result > 0 ? 'S' : result == kIntegrityFailed ? 'F' : 'G';
  line += automatic ? 'A' : 'M';
  line += Padded(name, 16);
  line += Padded(version, 16);
  line += "\r\n";
  return line;
}

void IntegrityLog::Write(ReaderKind kind, bool automatic, int result,
                         const ReaderIdentity& identity) {
  std::string name, version;
  switch (kind) {
    case ReaderKind::kMain:
      // A failed check logs a blank name and version for the main reader and "2nd Reader" for the
      // second. RF always logs its identity, which is empty after a failed status.
      if (result > 0) name = identity.name, version = identity.version;
      break;
    case ReaderKind::kSecond:
      if (result > 0) {
        name = identity.name, version = identity.version;
      } else {
        name = "2nd Reader";
      }
      break;
    case ReaderKind::kRf:
      name = identity.name, version = identity.version;
      break;
  }
  platform::LocalTime now = clock_.Now();
  char date[16];
  std::snprintf(date, sizeof date, "%04d%02d%02d", now.year % 10000, now.month % 100,
                now.day % 100);
  std::string path = Path(home_, kind == ReaderKind::kRf, date);
  std::string line = Line(now, result, automatic, name, version);
  // The lock spans only directory creation and the append, so writes from different threads do not
  // interleave. Path and line are built before it, and any failure returns silently.
  std::lock_guard<std::mutex> lock(mu_);
  platform::FileSystem* fs = platform::DefaultFileSystem();
  if (!fs->CreateDirs(platform::JoinPath(home_, "Integrity"))) return;
  std::unique_ptr<platform::WritableFile> file = fs->NewAppendableFile(path);
  if (!file) return;
  file->Append(line);
  file->Close();
}

// ---- configuration ----

bool ReaderConfigured(const platform::IniSnapshot& ini, ReaderKind kind) {
  // Both values must be digit-only and neither may begin with '0'. Port "3" with rate "9600"
  // passes; port "03" or a missing key fails.
  PortKeys keys = KeysOf(kind);
  const std::string_view* port = ini.Find(keys.section, keys.port);
  const std::string_view* rate = ini.Find(keys.section, keys.rate);
  return AllDigits(port) && AllDigits(rate) && (*port)[0] != '0' && (*rate)[0] != '0';
}

// Any present, non-empty port other than "0" counts as in use. A non-numeric port counts as in use
// but fails ReaderConfigured.
bool ReaderInUse(const platform::IniSnapshot& ini, ReaderKind kind) {
  PortKeys keys = KeysOf(kind);
  const std::string_view* port = ini.Find(keys.section, keys.port);
  return port != nullptr && !port->empty() && *port != "0";
}

// Only "Y" or "y" enables it; a missing key disables it.
bool RfCreditEnabled(const platform::IniSnapshot& ini) {
  const std::string_view* v = ini.Find("VIRTUAL_POS", "RF_CREDIT_USE");
  return v != nullptr && (*v == "Y" || *v == "y");
}

// ---- the checks ----

ReaderChecks::ReaderChecks(std::string config_path, ReaderMaintenance& readers, IntegrityLog& log,
                           OperatorUi& ui, ActivityLog& activity)
    : config_path_(std::move(config_path)),
      readers_(readers),
      log_(log),
      ui_(ui),
      activity_(activity) {}

bool ReaderChecks::Check(ReaderKind kind, bool automatic, bool set_time) {
  // The reader is marked not passed with an empty identity before it is queried, so a gate on
  // another thread sees it unpassed during the check.
  Remember(kind, ReaderIdentity(), false);
  ReaderIdentity identity;
  int status = readers_.Status(kind, &identity);
  if (status < 1) {
    Remember(kind, identity, false);
    // A negative status is logged as it is. Status 0 is logged as -1 (a G line), and integrity is
    // skipped.
    log_.Write(kind, automatic, status < 0 ? status : -1, identity);
    return false;
  }
  // The clock result is not checked: integrity runs either way.
  if (set_time) readers_.SetTime(kind);
  int result = readers_.Integrity(kind);
  log_.Write(kind, automatic, result, identity);
  Remember(kind, identity, result > 0);
  return result > 0;
}

void ReaderChecks::RunStartupChecks() {
  // The configuration is read once per run, so settings saved during the checks apply only to the
  // next run.
  platform::IniSnapshot ini = platform::IniSnapshot::Load(config_path_);
  ui_.ShowStatus(1, KO("리더기 점검 중입니다."), status_style::kBusy);
  struct Step {
    ReaderKind kind;
    bool wanted;
    const char* settings_text;
  };
  // A second reader or an RF reader that was never set up is not asked about at every start.
  const Step steps[] = {
      {ReaderKind::kMain, true, "설정에서 리더기 정보를 수정해 주세요."},
      {ReaderKind::kSecond, ReaderInUse(ini, ReaderKind::kSecond),
       "설정에서 (추가)리더기 정보를 수정해 주세요."},
      {ReaderKind::kRf, RfCreditEnabled(ini), "설정에서 RF포트 정보를 수정해 주세요."},
  };
  std::string outcome;
  bool failed = false;
  // The main reader is always wanted. The second is wanted when its port is in use, and RF when RF
  // credit is enabled.
  for (const Step& step : steps) {
    if (!step.wanted) continue;
    // Unusable ports skip the check. The reader is marked not passed, and it adds nothing to the
    // summary. The settings question defaults to Close after 10 s.
    if (!ReaderConfigured(ini, step.kind)) {
      Remember(step.kind, ReaderIdentity(), false);
      MessageAnswer answer =
          ui_.ShowMessage(platform::Ko(step.settings_text), MessageButtons::kSettingsClose, 10,
                          MessageAnswer::kClose);
      if (answer == MessageAnswer::kSettings) ui_.ShowSettings();
      continue;
    }
    bool ok = Check(step.kind, true, true);
    failed = failed || !ok;
    const char* what = step.kind == ReaderKind::kMain     ? "메인 리더기"
                       : step.kind == ReaderKind::kSecond ? "추가 리더기"
                                                          : "RF 리더기";
    if (!outcome.empty()) outcome += ", ";
    // Builds one summary line per run, for example "메인 리더기 무결성 검사 성공, 추가 리더기 무결성 검사 실패".
    outcome += std::string(what) + (ok ? " 무결성 검사 성공" : " 무결성 검사 실패");
  }
  ui_.ShowStatus(2, platform::Ko(outcome), failed ? status_style::kFailed : status_style::kStopped);
}

void ReaderChecks::Remember(ReaderKind kind, const ReaderIdentity& identity, bool passed) {
  std::lock_guard<std::mutex> lock(state_mu_);
  State& s = state(kind);
  s.identity = identity;
  s.passed = passed;
}

bool ReaderChecks::GateOne(ReaderKind kind) {
  // A reader that already passed, at start-up or through Remember, is not checked again. Otherwise
  // one silent check runs, without a clock set.
  if (passed(kind)) return true;
  if (Check(kind, true, false)) return true;
  struct Texts {
    const char* show;
    const char* question;
    const char* no;
    const char* fail;
    const char* fail_text;
    const char* ok;
  };
  static const Texts kMain = {
      "Show Integrity Msg",
      "무결성 검사를 실패하여 시작할 수 없습니다.\r\n\r\n무결성 검사를 시도하시겠습니까?",
      "Integrity No Selected",
      "Integrity Fail",
      "무결성 검사를 실패하여 시작할 수 없습니다.\r\n[설정] - [보안리더기] 로 이동하여\r\n무결성 "
      "검사 성공 후 시도하시기 바랍니다.",
      "Integrity Ok"};
  static const Texts kSecond = {
      "Show Integrity_2nd Msg",
      "(추가) 리더기 무결성 검사를 실패하여 시작할 수 없습니다.\r\n\r\n무결성 검사를 "
      "시도하시겠습니까?",
      "Integrity_2nd No Selected",
      "Integrity_2nd Fail",
      "(추가) 리더기무결성 검사를 실패하여 시작할 수 없습니다.\r\n[설정] - [보안리더기] 로 "
      "이동하여\r\n무결성 검사 성공 후 시도하시기 바랍니다.",
      "Integrity_2nd Ok"};
  static const Texts kRf = {
      "Show RF Integrity Msg",
      "RF 무결성 검사를 실패하여 시작할 수 없습니다.\r\n\r\n무결성 검사를 시도하시겠습니까?",
      "RF Integrity No Selected",
      "RF Integrity Fail",
      "RF 무결성 검사를 실패하여 시작할 수 없습니다.\r\n[설정] - [RF설정] 으로 "
      "이동하여\r\nRF 무결성 검사 성공 후 시도하시기 바랍니다.",
      "RF Integrity Ok"};
  const Texts& t = kind == ReaderKind::kMain ? kMain : kind == ReaderKind::kSecond ? kSecond : kRf;
  // The activity log records each step of the dialog: shown, declined, failed again, or passed.
  activity_.Write(t.show, 0);
  // Any answer other than Yes refuses the start, including the default No when the 10 s countdown
  // runs out.
  if (ui_.ShowMessage(platform::Ko(t.question), MessageButtons::kYesNo, 10, MessageAnswer::kNo) !=
      MessageAnswer::kYes) {
    activity_.Write(t.no, 0);
    return false;
  }
  // The retry is another full check. If it fails, the message sends the operator to the settings
  // (7 s).
  if (!Check(kind, true, false)) {
    activity_.Write(t.fail, 0);
    ui_.ShowMessage(platform::Ko(t.fail_text), MessageButtons::kOk, 7, MessageAnswer::kOk);
    return false;
  }
  activity_.Write(t.ok, 0);
  return true;
}

// Readers are gated in the order main, second, RF. The first refusal ends the gate, and later
// readers are not asked about. Unlike RunStartupChecks, a main reader with no port set is passed
// over.
bool ReaderChecks::IntegrityGate() {
  platform::IniSnapshot ini = platform::IniSnapshot::Load(config_path_);
  // A terminal without an IC reader (keyed entries only) is not kept from serving; a reader
  // that is set up has to pass.
  if (ReaderInUse(ini, ReaderKind::kMain) && !GateOne(ReaderKind::kMain)) return false;
  if (ReaderInUse(ini, ReaderKind::kSecond) && !GateOne(ReaderKind::kSecond)) return false;
  if (RfCreditEnabled(ini) && !GateOne(ReaderKind::kRf)) return false;
  return true;
}

}  // namespace ordovan
