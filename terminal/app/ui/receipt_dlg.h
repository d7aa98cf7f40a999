#ifndef TERMINAL_APP_UI_RECEIPT_DLG_H_
#define TERMINAL_APP_UI_RECEIPT_DLG_H_

#include <QDialog>
#include <QImage>
#include <QString>

#include "ledger/record_line.h"
#include "terminal/records/receipt_signature.h"
#include "terminal/records/receipt_text.h"

class QLabel;
class QPlainTextEdit;

namespace ordovan::ui {

// The receipt as a picture: the text in a fixed-pitch font on white, the signature (when
// there is one) under its line. What the window shows and what "그림으로 저장" writes.
QImage RenderReceipt(const QString& text, const QImage& signature, bool signature_block);

// The signature of a record's sign data, through the module's bitmap export into a private
// temporary folder; a null image when it cannot be made (the area then stays white).
QImage SignatureImage(const Record& record, const SignBmpWriter& writer);

// "ReceiptDlg": the receipt of one record, with the customer's signature for a signed credit
// record, "그림으로 저장" and "닫기". A record that shows no receipt closes it at once.
class ReceiptDlg : public QDialog {
  Q_OBJECT

 public:
  ReceiptDlg(const Record& record, const SignBmpWriter& writer, QWidget* parent = nullptr);

  bool shown() const { return receipt_.shown; }
  QString text() const { return text_; }
  const QImage& signature() const { return signature_; }
  // Writes the receipt as a PNG; false when the file could not be written.
  bool SaveAsPicture(const QString& path) const;
  QImage Picture() const;

  int exec() override;

 private:
  void AskAndSave();

  ReceiptText receipt_;
  QString text_;
  QImage signature_;
  QPlainTextEdit* box_ = nullptr;
  QLabel* picture_ = nullptr;
};

}  // namespace ordovan::ui

#endif  // TERMINAL_APP_UI_RECEIPT_DLG_H_
