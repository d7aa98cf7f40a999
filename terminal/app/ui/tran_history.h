#ifndef TERMINAL_APP_UI_TRAN_HISTORY_H_
#define TERMINAL_APP_UI_TRAN_HISTORY_H_

#include <QDate>
#include <QDialog>
#include <string>
#include <vector>

#include "ledger/record_store.h"
#include "terminal/app/ui/self_tran_dlgs.h"

class QGridLayout;
class QLabel;
class QPushButton;
class QTableWidget;

namespace ordovan::ui {

// The calendar ("CalendarDlg"): one month, Sunday first, Sundays red and Saturdays green, the
// preset day highlighted and the picked one framed. "선택" (or a double click) returns the
// picked day, the preset day when none was picked.
class CalendarDlg : public QDialog {
  Q_OBJECT

 public:
  // `preset` YYYYMMDD; any other text presets today.
  explicit CalendarDlg(const std::string& preset, QWidget* parent = nullptr);
  std::string picked() const;  // YYYYMMDD
  void ShowMonth(int year, int month);
  void Pick(const QDate& day);

 private:
  QDate preset_;
  QDate picked_;
  int year_ = 0;
  int month_ = 0;
  QLabel* title_ = nullptr;
  QGridLayout* grid_ = nullptr;
  std::vector<QPushButton*> days_;
};

// "TranHistory": one day of the records of a terminal ID, with the day's totals, the cancel
// of a selected approval and its receipt. Every action reads its line again from the file.
class TranHistory : public QDialog {
  Q_OBJECT

 public:
  TranHistory(const ManualContext& context, RecordStore& store, std::string terminal_id,
              QWidget* parent = nullptr);

  const std::string& date() const { return date_; }
  void ShowDay(const std::string& date8);
  int row_count() const;
  QTableWidget* list() const { return list_; }

  void CancelSelected();
  void ReceiptOfSelected();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int SelectedIndex() const;
  void ShowTotals();

  ManualContext context_;
  RecordStore& store_;
  std::string terminal_id_;
  std::string date_;
  QPushButton* date_button_ = nullptr;
  QTableWidget* list_ = nullptr;
  QLabel* empty_ = nullptr;
  QLabel* totals_ = nullptr;
};

}  // namespace ordovan::ui

#endif  // TERMINAL_APP_UI_TRAN_HISTORY_H_
