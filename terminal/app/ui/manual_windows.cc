/*
 * Opens the cashier's own windows as modal dialogs, each run to its end inside the call. Credit,
 * cash and history first refuse while the busy callback reports a POS transaction. They then
 * reload the merchant info from the config, so every opening sees the current settings. Credit and
 * cash must also pass a gate built from a fresh INI snapshot and the integrity run. Settings open
 * with no check at all.
 */
#include "terminal/app/ui/manual_windows.h"

#include "platform/ini/ini_file.h"
#include "terminal/app/ui/message_box.h"
#include "terminal/app/ui/qt_text.h"
#include "terminal/app/ui/tran_history.h"

namespace ordovan::ui {

ManualWindows::ManualWindows(ManualContext context, RecordStore& store, std::string config_path,
                             IntegrityRun integrity, std::function<bool()> busy,
                             QWidget* parent_window)
    : QObject(nullptr),
      context_(std::move(context)),
      store_(store),
      config_path_(std::move(config_path)),
      integrity_(std::move(integrity)),
      busy_(std::move(busy)),
      parent_(parent_window) {}

bool ManualWindows::Busy() {
  // The readers and the sign pad serve one transaction at a time; a POS program's comes first.
  if (!busy_ || !busy_()) return false;
  // The refusal closes itself after 3 seconds, and button set 0 shows the close button alone.
  NimMessageBox::Show(0, LabelText(platform::Ko(manual_text::kBusy)), 3, parent_);
  return true;
}

void ManualWindows::Open(ManualDialog dialog) {
  if (Busy()) return;
  // Read again on every opening rather than kept, so a settings change applies to the next window.
  const MerchantInfo merchant = LoadMerchantInfo(*context_.config);
  const ManualGate gate =
      CheckManualOpening(dialog, merchant, platform::IniSnapshot::Load(config_path_), integrity_);
  // A refusal, or a reader the window can do without that failed its check.
  if (!gate.message.empty()) {
    // A message is shown even when the gate opens, and it comes before the window.
    NimMessageBox::Show(0, LabelText(gate.message), gate.countdown_s, parent_);
  }
  if (!gate.open) return;
  // The gate's two reader results decide which special card entries the credit window offers.
  if (dialog == ManualDialog::kCredit) {
    SelfTran_Card card(context_, merchant, SpecialCardEntries(gate.main_passed, gate.rf_passed),
                       parent_);
    card.exec();
  } else {
    SelfTran_Cash cash(context_, merchant, parent_);
    cash.exec();
  }
}

void ManualWindows::OpenCredit() { Open(ManualDialog::kCredit); }
void ManualWindows::OpenCash() { Open(ManualDialog::kCash); }

void ManualWindows::OpenHistory() {
  // The history is also refused while the devices are busy, although it only reads the record
  // store.
  if (Busy()) return;
  const MerchantInfo merchant = LoadMerchantInfo(*context_.config);
  const std::string refusal = HistoryOpeningRefusal(merchant);
  if (!refusal.empty()) {
    NimMessageBox::Show(0, LabelText(refusal), 3, parent_);
    return;
  }
  TranHistory history(context_, store_, merchant.terminal_id, parent_);
  history.exec();
}

void ManualWindows::OpenSettings() {
  SelfTranSetting settings(*context_.config, parent_);
  settings.exec();
}

}  // namespace ordovan::ui
