/*
 * Runs the maintenance actions for the main, second and RF readers and reports each outcome in a
 * closing message. Every action reloads the configuration to see which readers are configured, so
 * a port saved moments before counts at once; the second reader is only consulted when it is
 * configured. Status queries keep the reader store's identity in step with the latest answer, and
 * integrity checks call the after-check hook, letting the owner clear its settings-changed flag.
 */
#include "terminal/setup/reader_maintenance.h"

#include "platform/ini/ini_file.h"
#include "platform/text.h"
#include "terminal/service/operator_ui.h"
#include "terminal/service/readers/reader_checks.h"
#include "terminal/service/readers/reader_store.h"

namespace ordovan {

ReaderMaintenance::ReaderMaintenance(std::string config_path, ReaderChecks& checks,
                                     Readers& readers, ReaderStore& store, OperatorUi& ui)
    : config_path_(std::move(config_path)),
      checks_(checks),
      readers_(readers),
      store_(store),
      ui_(ui) {}

// Every message has only a close button and is given a limit of `seconds`.
void ReaderMaintenance::Notify(const std::string& text, int seconds) {
  ui_.ShowMessage(text, MessageButtons::kClose, seconds, MessageAnswer::kClose);
}

bool ReaderMaintenance::Configured(ReaderKind kind) {
  // The file is read anew on each call rather than cached.
  return ReaderConfigured(platform::IniSnapshot::Load(config_path_), kind);
}

bool ReaderMaintenance::RequireMain() {
  if (Configured(ReaderKind::kMain)) return true;
  Notify(KO("[설정] - [일반설정] 으로 이동하여\r\nIC리더기 설정 후 사용하시기 바랍니다."), 5);
  return false;
}

bool ReaderMaintenance::RequireRf() {
  if (Configured(ReaderKind::kRf)) return true;
  Notify(KO("RF리더기 포트 설정 후 사용하시기 바랍니다."), 5);
  return false;
}

int ReaderMaintenance::QueryStatus(ReaderKind kind, ReaderStatus* status) {
  // A reader that does not answer is unknown from now on, not known by an older answer.
  store_.ForgetIdentity(kind);
  // Only a result of 1 or more stores the new identity; any lower result leaves the reader
  // forgotten.
  int rc = readers_.Of(kind).Status(status);
  if (rc >= 1) store_.SetIdentity(kind, status->identity());
  return rc;
}

std::string ReaderMaintenance::StatusBlock(int result, const ReaderStatus& status) {
  // Below 1 only the failure line is produced and the status fields are not read.
  if (result < 1) return KO("리더기 통신 실패\r\n");
  return KO("HW 장애 여부    : ") + (status.hardware_ok() ? KO("정상\r\n") : KO("AS 필요\r\n")) +
         KO("리더기명 / 버젼  : ") + status.name + " / " + status.version + "\r\n" +
         "Module ID           : " + status.module_id + "\r\n";
}

bool ReaderMaintenance::IcIntegrity() {
  if (!RequireMain()) return false;
  const bool main = checks_.Run(ReaderKind::kMain, false, false).passed();
  // Runs once, after the main check and before the second one, so with two readers the hook still
  // runs a single time.
  if (after_check_) after_check_();
  // With only the main reader configured, the outcome is the main reader's alone.
  if (!Configured(ReaderKind::kSecond)) {
    Notify(main ? KO("무결성 검사 성공") : KO("무결성 검사 실패"), 3);
    return main;
  }
  const bool second = checks_.Run(ReaderKind::kSecond, false, false).passed();
  std::string text;
  // Each of the four pass/fail combinations has its own message; the result is true only when both
  // passed.
  if (main && second) {
    text = KO("2종 리더기 무결성 검사 성공");
  } else if (main) {
    text = KO("메인 리더기 무결성 검사 성공\r\n\r\n추가 리더기 무결성 검사 실패");
  } else if (second) {
    text = KO("메인 리더기 무결성 검사 실패\r\n\r\n추가 리더기 무결성 검사 성공");
  } else {
    text = KO("2종 리더기 무결성 검사 실패");
  }
  Notify(text, 3);
  return main && second;
}

std::string ReaderMaintenance::IcStatus(bool show) {
  if (!RequireMain()) return std::string();
  const bool second = Configured(ReaderKind::kSecond);
  ReaderStatus s1;
  std::string text;
  // The heading is added only when a second reader exists, so a single-reader text is just its
  // status block.
  if (second) text = KO("메인 IC리더기\r\n\r\n");
  text += StatusBlock(QueryStatus(ReaderKind::kMain, &s1), s1);
  if (second) {
    ReaderStatus s2;
    text += KO("\r\n\r\n추가 IC리더기\r\n\r\n");
    text += StatusBlock(QueryStatus(ReaderKind::kSecond, &s2), s2);
  }
  // The text is returned whether or not it was shown.
  if (show) Notify(text, 10);
  return text;
}

void ReaderMaintenance::IcSetTime() {
  // Success means SetTime returned more than 0.
  const bool main = readers_.Of(ReaderKind::kMain).SetTime() > 0;
  if (!Configured(ReaderKind::kSecond)) {
    Notify(main ? KO("시간설정 완료") : KO("시간설정 오류"), 2);
    return;
  }
  const bool second = readers_.Of(ReaderKind::kSecond).SetTime() > 0;
  std::string text;
  // When both readers agree, one combined message is shown instead of two lines.
  if (main == second) {
    text = main ? KO("시간설정 완료") : KO("시간설정 오류");
  } else if (main) {
    text = KO("메인리더기 시간설정 완료\r\n\r\n추가디러기 시간설정 오류");
  } else {
    text = KO("메인리더기 시간설정 오류\r\n\r\n추가디러기 시간설정 완료");
  }
  Notify(text, 2);
}

void ReaderMaintenance::IcInit() {
  if (!RequireMain()) return;
  readers_.Of(ReaderKind::kMain).Init();
  Notify(KO("초기화 완료"), 2);
}

bool ReaderMaintenance::RfIntegrity(bool show_success) {
  if (!RequireRf()) return false;
  // The outcome is kept so the failure text can explain what failed; the hook runs before any
  // message.
  ReaderChecks::Outcome outcome = checks_.Run(ReaderKind::kRf, false, false);
  if (after_check_) after_check_();
  if (!outcome.passed()) {
    Notify(platform::Ko(IntegrityFailureText(ReaderKind::kRf, outcome)), 3);
  } else if (show_success) {
    Notify(KO("RF 무결성 검사 성공"), 3);
  }
  return outcome.passed();
}

bool ReaderMaintenance::RfStatus(bool show) {
  // A silent call skips the configuration check and so never shows the port-settings message; the
  // query runs either way.
  if (show && !RequireRf()) return false;
  ReaderStatus status;
  const int rc = QueryStatus(ReaderKind::kRf, &status);
  if (show) {
    if (rc >= 1) {
      Notify(StatusBlock(rc, status), 10);
    } else {
      Notify(KO("RF리더기와의 통신에 문제가 발생했습니다."), 3);
    }
  }
  // The answer is returned regardless of `show`.
  return rc >= 1;
}

void ReaderMaintenance::RfSetTime() {
  if (!RequireRf()) return;
  readers_.Of(ReaderKind::kRf).SetTime();
  Notify(KO("시간설정 완료"), 2);
}

void ReaderMaintenance::RfInit() {
  if (!RequireRf()) return;
  readers_.Of(ReaderKind::kRf).Init();
  Notify(KO("초기화 완료"), 2);
}

void ReaderMaintenance::ForgetRf() { store_.Remember(ReaderKind::kRf, ReaderIdentity(), false); }

}  // namespace ordovan
