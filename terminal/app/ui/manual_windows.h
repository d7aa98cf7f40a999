#ifndef TERMINAL_APP_UI_MANUAL_WINDOWS_H_
#define TERMINAL_APP_UI_MANUAL_WINDOWS_H_

#include <QObject>
#include <functional>
#include <string>

#include "ledger/record_store.h"
#include "terminal/app/ui/self_tran_dlgs.h"
#include "terminal/records/manual_gate.h"

class QWidget;

namespace ordovan::ui {

// Opens the cashier's own transaction windows from the main window: the credit and cash
// windows after the merchant, reader and integrity checks (manual_gate.h), the history after
// its terminal ID and business number check, and the VAT and service settings.
class ManualWindows : public QObject {
  Q_OBJECT

 public:
  // `busy` says a POS transaction holds the devices now (null: never).
  ManualWindows(ManualContext context, RecordStore& store, std::string config_path,
                IntegrityRun integrity, std::function<bool()> busy, QWidget* parent_window);

  void OpenCredit();
  void OpenCash();
  void OpenHistory();
  void OpenSettings();

 private:
  bool Busy();
  void Open(ManualDialog dialog);

  ManualContext context_;
  RecordStore& store_;
  std::string config_path_;
  IntegrityRun integrity_;
  std::function<bool()> busy_;
  QWidget* parent_;
};

namespace manual_text {
inline constexpr char kBusy[] = "POS 거래가 진행 중입니다.\r\n거래가 끝난 후 다시 시도해 주세요.";
}  // namespace manual_text

}  // namespace ordovan::ui

#endif  // TERMINAL_APP_UI_MANUAL_WINDOWS_H_
