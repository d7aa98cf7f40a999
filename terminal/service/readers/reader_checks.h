#ifndef TERMINAL_SERVICE_READERS_READER_CHECKS_H_
#define TERMINAL_SERVICE_READERS_READER_CHECKS_H_

#include <string>

#include "platform/ini/ini_file.h"
#include "terminal/service/readers/integrity_log.h"
#include "terminal/service/readers/reader_kind.h"
#include "terminal/service/readers/reader_operations.h"
#include "terminal/service/readers/reader_store.h"

namespace ordovan {

class ActivityLog;
class OperatorUi;

// Reader ports usable for a check: port and rate both digits, the port not beginning with
// "0". A key that is missing or "0" means the reader is not in use.
bool ReaderConfigured(const platform::IniSnapshot& ini, ReaderKind kind);
bool ReaderInUse(const platform::IniSnapshot& ini, ReaderKind kind);
bool RfCreditEnabled(const platform::IniSnapshot& ini);

// The terminal program's own reader checks: at start-up (status, clock, integrity per
// reader, results in the status lines) and the integrity gate every server start passes.
// The identities and pass flags go to the program's one reader store, where the sales and
// the POS program's requests find them. Runs on the user interface thread.
class ReaderChecks {
 public:
  ReaderChecks(std::string config_path, Readers& readers, ReaderStore& store, IntegrityLog& log,
               OperatorUi& ui, ActivityLog& activity);

  // The start-up checks. A reader whose ports are not usable gets the settings question
  // (10 s; answering "설정" opens the settings) where there is a settings window to open.
  void RunStartupChecks();
  // Off for the service without windows: nobody could answer, and the start would wait.
  void SetSettingsQuestion(bool ask) { settings_question_ = ask; }
  // The gate before a server start: true lets the start go on.
  bool IntegrityGate();
  // One check as the settings window's maintenance buttons run it (manual, no clock): the
  // status query's result when it failed (< 1), else the integrity result. The identity,
  // the pass flag and the log line are those of every other check.
  struct Outcome {
    bool answered = false;  // the status query succeeded
    int result = 0;
    bool passed() const { return answered && result > 0; }
  };
  Outcome Run(ReaderKind kind, bool automatic, bool set_time);
  // An integrity run asked for by the operator (the manual transaction windows): the result
  // goes to the store and to the integrity log as a manual run.
  Outcome ManualCheck(ReaderKind kind) { return Run(kind, false, false); }

  bool passed(ReaderKind kind) const { return store_.passed(kind); }
  ReaderIdentity identity(ReaderKind kind) const { return store_.identity(kind); }

 private:
  // Status, clock (automatic runs) and integrity of one reader; writes its log line.
  bool Check(ReaderKind kind, bool automatic, bool set_time);
  bool GateOne(ReaderKind kind);

  std::string config_path_;
  Readers& readers_;
  ReaderStore& store_;
  IntegrityLog& log_;
  OperatorUi& ui_;
  ActivityLog& activity_;
  bool settings_question_ = true;
};

// What the operator is told (UTF-8) of a reader whose manual check did not pass, naming the
// reader and why: "... 무결성 검사 실패" when its self-test failed (-152), "... 무결성 검사
// 재시도 요망" when it did not answer or could not run the test. The RF texts are the RF
// tab's own; the IC readers are named as the security tab and the start-up status name them.
std::string IntegrityFailureText(ReaderKind kind, const ReaderChecks::Outcome& outcome);

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_READERS_READER_CHECKS_H_
