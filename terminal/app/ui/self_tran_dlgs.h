#ifndef TERMINAL_APP_UI_SELF_TRAN_DLGS_H_
#define TERMINAL_APP_UI_SELF_TRAN_DLGS_H_

// The cashier's own transaction windows. Each collects its fields, hands them to
// ManualTransaction (terminal/records, no Qt: checks, message, dispatcher, record) and shows
// the outcome: the message box, or the receipt of the record just written.
#include <QDialog>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "ledger/record_line.h"
#include "terminal/records/manual_transaction.h"
#include "terminal/records/receipt_signature.h"
#include "terminal/records/tax_form.h"
#include "terminal/records/transaction_record.h"
#include "terminal/service/operator_ui.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace ordovan {
class ModuleAccess;
}

namespace ordovan::ui {

// What every manual window works with.
struct ManualContext {
  ManualTransaction* manual = nullptr;
  ModuleAccess* config = nullptr;  // VIRTUAL_TRAN_INFO
  SignBmpWriter sign_writer;       // the receipt's signature picture
  // The on-screen keypad behind "화면키"; without it the button is hidden.
  std::function<EntryResult(const NumberEntryRequest&)> ask_number;
};

// Shows a manual transaction's outcome: its message (with its countdown), then for an
// approval the receipt of its record. True when the window should close.
bool ShowManualOutcome(const ManualOutcome& outcome, const ManualContext& context, QWidget* parent);

// "신용카드 승인".
class SelfTran_Card : public QDialog {
  Q_OBJECT

 public:
  // `special_cards` as SpecialCardEntries gives them (UTF-8).
  SelfTran_Card(const ManualContext& context, const MerchantInfo& merchant,
                const std::vector<std::string>& special_cards, QWidget* parent = nullptr);
  const ManualOutcome& last_outcome() const { return last_; }

 private:
  void Recompute();
  void Request();

  ManualContext context_;
  MerchantInfo merchant_;
  TaxSettings tax_;
  QLineEdit* amount_ = nullptr;
  QLineEdit* vat_ = nullptr;
  QLineEdit* service_ = nullptr;
  QComboBox* installment_ = nullptr;
  QComboBox* special_ = nullptr;
  ManualOutcome last_;
};

// "현금영수증 승인".
class SelfTran_Cash : public QDialog {
  Q_OBJECT

 public:
  SelfTran_Cash(const ManualContext& context, const MerchantInfo& merchant,
                QWidget* parent = nullptr);
  const ManualOutcome& last_outcome() const { return last_; }

 private:
  void Recompute();
  void TypeChanged();
  void Request();

  ManualContext context_;
  MerchantInfo merchant_;
  TaxSettings tax_;
  QLineEdit* amount_ = nullptr;
  QLineEdit* vat_ = nullptr;
  QLineEdit* service_ = nullptr;
  QComboBox* type_ = nullptr;
  QLineEdit* identity_ = nullptr;
  QPushButton* keypad_ = nullptr;
  ManualOutcome last_;
};

// "거래취소": the cancel of an approval read from `file` at the record's index. A record
// that cannot be cancelled (already cancelled, not an approval) ends the window at once.
class SelfTran_Cancel : public QDialog {
  Q_OBJECT

 public:
  SelfTran_Cancel(const ManualContext& context, const Record& record, const std::string& file,
                  QWidget* parent = nullptr);
  // True after an approved cancel: the history reloads the day.
  bool cancelled() const { return record_.status == kStatusCancelled; }
  const ManualOutcome& last_outcome() const { return last_; }
  int exec() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Request();

  ManualContext context_;
  Record record_;
  std::string file_;
  QLineEdit* identity_ = nullptr;
  ManualOutcome last_;
};

// "간편결제 설정": the VAT and service-charge groups.
class SelfTranSetting : public QDialog {
  Q_OBJECT

 public:
  explicit SelfTranSetting(ModuleAccess& config, QWidget* parent = nullptr);

 private:
  struct Group {
    QRadioButton* use = nullptr;
    QRadioButton* unused = nullptr;
    QLineEdit* rate = nullptr;
  };
  QWidget* MakeGroup(const QString& title, const QString& rate_label, bool use, int rate,
                     const char* name, Group* group);
  void Save();

  ModuleAccess& config_;
  Group tax_;
  Group service_;
};

}  // namespace ordovan::ui

#endif  // TERMINAL_APP_UI_SELF_TRAN_DLGS_H_
