/*
 * Decides which readers the terminal checks and runs those checks. The free functions read a
 * loaded INI snapshot to tell whether a reader is configured, in use, or (for RF) switched on. Run
 * clears the store's entry, asks the reader's status, records the identity, optionally sets the
 * clock, runs the integrity test and logs the line; Check reduces that to pass or fail.
 * RunStartupChecks walks the three readers once and shows a combined status line. IntegrityGate
 * lets a server start through only when every reader in use passes, offering the operator one
 * retry per reader through GateOne.
 */
#include "terminal/service/readers/reader_checks.h"

#include "platform/text.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/operator_ui.h"

namespace ordovan {
namespace {

struct PortKeys {
  const char* section;
  const char* port;
  const char* rate;
};

// The RF keys are returned after the switch, so any value outside the three kinds falls back to
// them.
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

}  // namespace

// ---- configuration ----

bool ReaderConfigured(const platform::IniSnapshot& ini, ReaderKind kind) {
  // Both keys must be present. The leading-'0' tests come after the digit tests.
  PortKeys keys = KeysOf(kind);
  const std::string_view* port = ini.Find(keys.section, keys.port);
  const std::string_view* rate = ini.Find(keys.section, keys.rate);
  return port != nullptr && rate != nullptr && platform::AllDigits(*port) &&
         platform::AllDigits(*rate) && (*port)[0] != '0' && (*rate)[0] != '0';
}

// Only the port key decides this. A missing key, an empty value or exactly "0" means not in use,
// while "00" still counts as in use.
bool ReaderInUse(const platform::IniSnapshot& ini, ReaderKind kind) {
  PortKeys keys = KeysOf(kind);
  const std::string_view* port = ini.Find(keys.section, keys.port);
  return port != nullptr && !port->empty() && *port != "0";
}

bool RfCreditEnabled(const platform::IniSnapshot& ini) {
  // RfCreditUse accepts "Y" or "y", with trailing blanks ignored.
  const std::string_view* v = ini.Find("VIRTUAL_POS", "RF_CREDIT_USE");
  return v != nullptr && RfCreditUse(*v);
}

// ---- the checks ----

ReaderChecks::ReaderChecks(std::string config_path, Readers& readers, ReaderStore& store,
                           IntegrityLog& log, OperatorUi& ui, ActivityLog& activity)
    : config_path_(std::move(config_path)),
      readers_(readers),
      store_(store),
      log_(log),
      ui_(ui),
      activity_(activity) {}

bool ReaderChecks::Check(ReaderKind kind, bool automatic, bool set_time) {
  return Run(kind, automatic, set_time).passed();
}

ReaderChecks::Outcome ReaderChecks::Run(ReaderKind kind, bool automatic, bool set_time) {
  // The entry is reset to an empty identity and not passed before anything is asked, so a failing
  // status query leaves no earlier pass behind.
  store_.Remember(kind, ReaderIdentity(), false);
  ReaderOperations& reader = readers_.Of(kind);
  ReaderStatus status;
  int rc = reader.Status(&status);
  if (rc < 1) {
    // A zero status result is logged as -1 and a negative one as it is. The line reads G unless
    // that code equals kIntegrityFailed.
    log_.Write(kind, automatic, rc < 0 ? rc : -1, ReaderIdentity());
    return {false, rc};
  }
  // Known from here on: a sale's authentication information needs no second question.
  const ReaderIdentity identity = status.identity();
  store_.SetIdentity(kind, identity);
  // The clock result is not checked, and the integrity test runs either way.
  if (set_time) reader.SetTime();
  int result = reader.Integrity();
  log_.Write(kind, automatic, result, identity);
  // Only a positive result sets the pass flag. The Outcome still reports answered as true when the
  // test itself failed.
  store_.SetPassed(kind, result > 0);
  return {true, result};
}

void ReaderChecks::RunStartupChecks() {
  // The snapshot is loaded once, so every step sees the same configuration.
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
  // Steps run in order main, second, RF. A step that is not wanted adds nothing to the status
  // text.
  for (const Step& step : steps) {
    if (!step.wanted) continue;
    // A reader that is wanted but not configured is marked not passed and left out of the outcome
    // text. With the settings question off, it is skipped silently.
    if (!ReaderConfigured(ini, step.kind)) {
      store_.Remember(step.kind, ReaderIdentity(), false);
      if (!settings_question_) continue;
      // After 10 the answer defaults to kClose, and only kSettings opens the settings window.
      MessageAnswer answer =
          ui_.ShowMessage(platform::Ko(step.settings_text), MessageButtons::kSettingsClose, 10,
                          MessageAnswer::kClose);
      if (answer == MessageAnswer::kSettings) ui_.ShowSettings();
      continue;
    }
    // Start-up checks count as automatic and set the reader's clock.
    bool ok = Check(step.kind, true, true);
    failed = failed || !ok;
    const char* what = step.kind == ReaderKind::kMain     ? "메인 리더기"
                       : step.kind == ReaderKind::kSecond ? "추가 리더기"
                                                          : "RF 리더기";
    if (!outcome.empty()) outcome += ", ";
    outcome += std::string(what) + (ok ? " 무결성 검사 성공" : " 무결성 검사 실패");
  }
  // If the main reader passes and the second fails, the line reads "메인 리더기 무결성 검사 성공, 추가 리더기 무결성
  // 검사 실패" in kFailed style. If no reader was checked, the text is empty and the style is
  // kStopped.
  ui_.ShowStatus(2, platform::Ko(outcome), failed ? status_style::kFailed : status_style::kStopped);
}

// A pass already in the store is accepted without running again. Otherwise one silent automatic
// check runs without the clock, and only after that fails is the operator asked.
bool ReaderChecks::GateOne(ReaderKind kind) {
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
  // Any kind other than main or second gets the RF texts.
  const Texts& t = kind == ReaderKind::kMain ? kMain : kind == ReaderKind::kSecond ? kSecond : kRf;
  activity_.Write(t.show, 0);
  // The question defaults to No after 10, so an unattended start is refused here.
  if (ui_.ShowMessage(platform::Ko(t.question), MessageButtons::kYesNo, 10, MessageAnswer::kNo) !=
      MessageAnswer::kYes) {
    activity_.Write(t.no, 0);
    return false;
  }
  // A Yes runs exactly one more check. When that fails, the failure text is shown for 7 and the
  // gate stays shut.
  if (!Check(kind, true, false)) {
    activity_.Write(t.fail, 0);
    ui_.ShowMessage(platform::Ko(t.fail_text), MessageButtons::kOk, 7, MessageAnswer::kOk);
    return false;
  }
  activity_.Write(t.ok, 0);
  return true;
}

std::string IntegrityFailureText(ReaderKind kind, const ReaderChecks::Outcome& outcome) {
  const char* reader = kind == ReaderKind::kMain     ? "메인 리더기 "
                       : kind == ReaderKind::kSecond ? "추가 리더기 "
                                                     : "RF ";
  // The self-test failure text needs an answered status and a result of exactly -152. An
  // unanswered query with result -1, or an answered one with result 0, both get the retry text.
  const bool failed_test = outcome.answered && outcome.result == kIntegrityFailed;
  return std::string(reader) + (failed_test ? "무결성 검사 실패" : "무결성 검사 재시도 요망");
}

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
