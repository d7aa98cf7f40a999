#ifndef TERMINAL_SETUP_READER_MAINTENANCE_H_
#define TERMINAL_SETUP_READER_MAINTENANCE_H_

// The reader maintenance buttons of the security tab (IC readers) and of the RF tab:
// integrity check, status, set time, initialise. The checks are the reader room's own, so a
// check run here is what the server start's gate and the sales see; the RF reader is reached
// through the program's one port swap (-999 when it is refused).

#include <functional>
#include <string>

#include "terminal/service/readers/reader_operations.h"

namespace ordovan {

class OperatorUi;
class ReaderChecks;
class ReaderStore;

class ReaderMaintenance {
 public:
  ReaderMaintenance(std::string config_path, ReaderChecks& checks, Readers& readers,
                    ReaderStore& store, OperatorUi& ui);

  // Called after each manual integrity check: the settings-changed flag is cleared then,
  // because the check just ran on the new ports.
  void SetAfterCheck(std::function<void()> after) { after_check_ = std::move(after); }

  // ---- Security tab: reader 1, and reader 2 when it is configured ----
  // "무결성 검사": true when every checked reader passed.
  bool IcIntegrity();
  // "상태확인": the text (shown 10 s when `show`); the identities are kept. Reader 1 must be
  // configured, else its settings message is shown even when silent.
  std::string IcStatus(bool show);
  void IcSetTime();
  void IcInit();

  // ---- RF tab ----
  // "무결성 검사" of the RF reader; the success message only when `show_success`.
  bool RfIntegrity(bool show_success);
  // "상태확인"; silent when the tab is shown. True when the reader answered.
  bool RfStatus(bool show);
  void RfSetTime();
  void RfInit();
  void ForgetRf();

  // One reader's block of the status text (CP949).
  static std::string StatusBlock(int result, const ReaderStatus& status);

 private:
  bool Configured(ReaderKind kind);
  bool RequireMain();
  bool RequireRf();
  int QueryStatus(ReaderKind kind, ReaderStatus* status);
  void Notify(const std::string& text, int seconds);

  std::string config_path_;
  ReaderChecks& checks_;
  Readers& readers_;
  ReaderStore& store_;
  OperatorUi& ui_;
  std::function<void()> after_check_;
};

}  // namespace ordovan

#endif  // TERMINAL_SETUP_READER_MAINTENANCE_H_
