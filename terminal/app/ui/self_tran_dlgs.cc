/*
 * Runs the cashier's manual windows for credit approval, cash-receipt approval, approval cancel
 * and tax settings. Each window builds its form in the constructor. Its Request gathers the boxes
 * into an input struct, passes it to context.manual (Credit, Cash or Cancel) and hands the outcome
 * to ShowManualOutcome. The window accepts only when that call returns true. The credit and cash
 * windows share AmountRows, which keeps their TaxSettings member loaded and calls Recompute to
 * refill the read-only VAT and service boxes whenever the amount text changes or the settings
 * window closes. Identity text is wiped after each cash request, cancel request and keypad entry.
 */
#include "terminal/app/ui/self_tran_dlgs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "terminal/app/ui/message_box.h"
#include "terminal/app/ui/qt_text.h"
#include "terminal/app/ui/receipt_dlg.h"
#include "terminal/records/manual_messages.h"
#include "terminal/service/module_access.h"
#include "terminal/service/response_frames.h"
#include "terminal/service/wipe.h"

namespace ordovan::ui {
namespace {

using F = RecordField;

// Maximum length of the amount box and both split boxes; the "+" buttons also cut their sum to
// this many characters.
constexpr int kAmountLength = 9;
// Maximum identity length, for the typed box and for the on-screen keypad's max_length alike.
constexpr int kIdentityLength = 13;

// The amount box's number for the split and the "+" buttons: 0 when empty or not a number.
long long BoxNumber(const QLineEdit* box) {
  // Surrounding spaces are trimmed first. A negative, zero or non-numeric text gives 0, so " 120 "
  // gives 120 and "-5" gives 0.
  bool ok = false;
  const long long n = box->text().trimmed().toLongLong(&ok);
  return ok && n > 0 ? n : 0;
}

QLineEdit* Box(QWidget* parent, const char* name, int max_length, bool read_only = false) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QLatin1String(name));
  e->setMaxLength(max_length);
  e->setReadOnly(read_only);
  return e;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& text) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QLatin1String(name));
  // With autoDefault off, a focused button does not become the dialog's default, so Enter in a box
  // does not press it.
  b->setAutoDefault(false);
  return b;
}

// The amount box with its "+" and clear buttons, the two split boxes below it and the tax
// settings button, for the credit and the cash receipt windows alike. The rates are loaded
// into `*tax` now and again after the settings window; `recompute` splits the amount anew
// after either and whenever the amount changes.
QWidget* AmountRows(QDialog* parent, QFormLayout* form, const ManualContext& context,
                    TaxSettings* tax, QLineEdit** amount, QLineEdit** vat, QLineEdit** service,
                    const std::function<void()>& recompute) {
  *tax = context.manual->LoadTax();
  *amount = Box(parent, "amountEdit", kAmountLength);
  form->addRow(QStringLiteral("판 매 금 액"), *amount);
  auto* plus = new QWidget(parent);
  auto* row = new QHBoxLayout(plus);
  row->setContentsMargins(0, 0, 0, 0);
  // Each button adds its step to the current number, so "9500" plus 1000 becomes "10500". The
  // setText fires textChanged, which reruns the split.
  for (int add : {10000, 1000, 100}) {
    QPushButton* b = Button(plus, qPrintable(QStringLiteral("plus%1Button").arg(add)),
                            QStringLiteral("+%1").arg(add));
    b->setObjectName(QStringLiteral("plus%1Button").arg(add));
    QLineEdit* box = *amount;
    // The box pointer is copied into the lambda because the out-parameter `amount` only lives for
    // this call.
    QObject::connect(b, &QPushButton::clicked, plus, [box, add] {
      const long long n = BoxNumber(box) + add;
      box->setText(QString::number(n).left(kAmountLength));
      box->setFocus();
    });
    row->addWidget(b);
  }
  QPushButton* clear = Button(plus, "clearButton", QStringLiteral("초기화"));
  QLineEdit* box = *amount;
  // Clearing also fires textChanged, so the split reruns with BoxNumber's 0.
  QObject::connect(clear, &QPushButton::clicked, plus, [box] { box->clear(); });
  row->addWidget(clear);
  form->addRow(QString(), plus);
  *vat = Box(parent, "vatEdit", kAmountLength, true);
  *service = Box(parent, "serviceEdit", kAmountLength, true);
  form->addRow(QStringLiteral("부   가   세"), *vat);
  form->addRow(QStringLiteral("봉   사   료"), *service);
  QPushButton* settings = Button(parent, "taxSettingsButton", QStringLiteral("부가세/봉사료 설정"));
  // `context` is captured by reference. Both windows pass their own context_ member, so the
  // reference lives as long as the window. The rates are reloaded however the settings window
  // closes, saved or not.
  QObject::connect(settings, &QPushButton::clicked, parent, [parent, &context, tax, recompute] {
    SelfTranSetting window(*context.config, parent);
    window.exec();
    *tax = context.manual->LoadTax();
    recompute();
  });
  form->addRow(QString(), settings);
  // Connected last. Building the boxes fires no change, so each constructor calls Recompute itself
  // once.
  QObject::connect(*amount, &QLineEdit::textChanged, parent, recompute);
  return plus;
}

// Splits the amount box's number (0 when empty or invalid) with the loaded rates and writes both
// parts as plain integers.
void ShowSplit(QLineEdit* amount, QLineEdit* vat, QLineEdit* service, const TaxSettings& tax) {
  const AmountSplit split = SplitAmount(BoxNumber(amount), tax);
  vat->setText(QString::number(split.vat));
  service->setText(QString::number(split.service));
}

// Request and close buttons, right-aligned. Close rejects the dialog; request runs the window's
// own Request.
QHBoxLayout* RequestButtons(QDialog* dialog, const QString& request_text,
                            const std::function<void()>& request) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  QPushButton* go = Button(dialog, "requestButton", request_text);
  QPushButton* close = Button(dialog, "closeButton", QStringLiteral("닫기"));
  go->setMinimumHeight(36);
  close->setMinimumHeight(36);
  QObject::connect(go, &QPushButton::clicked, dialog, request);
  QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
  row->addWidget(go);
  row->addWidget(close);
  return row;
}

// Merchant name and terminal id come as CP949 bytes and are converted for display, e.g. "name
// (id)".
QLabel* MerchantLine(QWidget* parent, const MerchantInfo& m) {
  auto* l = new QLabel(
      FromCp949(m.name) + QStringLiteral("  (") + FromCp949(m.terminal_id) + QStringLiteral(")"),
      parent);
  l->setObjectName(QStringLiteral("merchantLine"));
  return l;
}

// "화면키": the identity on the on-screen keypad, which gives up after the entry time-out every
// other keypad and pad wait takes from SIGN_TIMEOUT. Cancelled or timed out, the box keeps
// what it held, so the request that follows is refused for a missing identity.
void AskIdentity(const ManualContext& context, QLineEdit* box) {
  NumberEntryRequest request;
  request.title = KO("현금영수증");
  request.prompt = KO("현금영수증 정보를 입력해주세요.");
  request.max_length = kIdentityLength;
  // A missing SIGN_TIMEOUT flag falls back to 16 before EntryTimeoutSeconds turns it into the
  // keypad's time-out.
  request.timeout_s = EntryTimeoutSeconds(context.config->GetFlag("CONFIG", "SIGN_TIMEOUT", 16));
  EntryResult r = context.ask_number(request);
  if (r.code == kEntryConfirmed) box->setText(FromCp949(r.text));
  // The keypad's text is wiped on every result, confirmed or not.
  Wipe(&r.text);
}

}  // namespace

// The message, with its countdown, comes before any receipt. The return value is o.close whatever
// the kind, so a refusal can still close the calling window.
bool ShowManualOutcome(const ManualOutcome& o, const ManualContext& context, QWidget* parent) {
  if (!o.message.empty()) NimMessageBox::Show(0, LabelText(o.message), o.countdown_s, parent);
  if (o.kind == ManualOutcome::Kind::kApproved) {
    ReceiptDlg receipt(o.record, context.sign_writer, parent);
    receipt.exec();
  }
  return o.close;
}

// ---- credit ----

SelfTran_Card::SelfTran_Card(const ManualContext& context, const MerchantInfo& merchant,
                             const std::vector<std::string>& special_cards, QWidget* parent)
    : QDialog(parent), context_(context), merchant_(merchant) {
  setObjectName(QStringLiteral("SelfTran_Card"));
  setWindowTitle(QStringLiteral("신용카드 승인"));
  auto* form = new QFormLayout;
  AmountRows(this, form, context_, &tax_, &amount_, &vat_, &service_, [this] { Recompute(); });
  installment_ = new QComboBox(this);
  installment_->setObjectName(QStringLiteral("installmentCombo"));
  installment_->addItem(QStringLiteral("없음"));
  // Index 0 is "없음", followed by 99 entries whose text starts with two digits ("01 개월" to "99
  // 개월"), which Request relies on.
  for (int m = 1; m <= 99; ++m) installment_->addItem(QString::asprintf("%02d 개월", m));
  form->addRow(QStringLiteral("할 부 개 월"), installment_);
  special_ = new QComboBox(this);
  special_->setObjectName(QStringLiteral("specialCombo"));
  for (const std::string& entry : special_cards) special_->addItem(QString::fromStdString(entry));
  form->addRow(QStringLiteral("특 수 카 드 여 부"), special_);
  // Fills the split boxes once for the empty amount.
  Recompute();

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(MerchantLine(this, merchant_));
  layout->addLayout(form);
  layout->addLayout(RequestButtons(this, QStringLiteral("승인 요청"), [this] { Request(); }));
}

void SelfTran_Card::Recompute() { ShowSplit(amount_, vat_, service_, tax_); }

void SelfTran_Card::Request() {
  ManualTransaction::CreditInput in;
  in.terminal_id = merchant_.terminal_id;
  // Index 0 ("없음") or -1 (an empty combo) sends "00". Otherwise the first two characters are sent,
  // so "03 개월" gives "03".
  in.installment =
      installment_->currentIndex() <= 0 ? "00" : installment_->currentText().left(2).toStdString();
  // The raw box text is sent; BoxNumber's zeroing applies only to the split and the "+" buttons.
  in.amount = amount_->text().toStdString();
  const QString special = special_->currentText();
  // Only the entry's first character is sent. An empty list sends a space, and a character outside
  // Latin-1 becomes 0.
  in.special = special.isEmpty() ? ' ' : special[0].toLatin1();
  last_ = context_.manual->Credit(in);
  // When the outcome does not ask to close, the window stays open with its fields for another try.
  if (ShowManualOutcome(last_, context_, this)) accept();
}

// ---- cash receipt ----

SelfTran_Cash::SelfTran_Cash(const ManualContext& context, const MerchantInfo& merchant,
                             QWidget* parent)
    : QDialog(parent), context_(context), merchant_(merchant) {
  setObjectName(QStringLiteral("SelfTran_Cash"));
  setWindowTitle(QStringLiteral("현금영수증 승인"));
  auto* form = new QFormLayout;
  AmountRows(this, form, context_, &tax_, &amount_, &vat_, &service_, [this] { Recompute(); });
  type_ = new QComboBox(this);
  type_->setObjectName(QStringLiteral("typeCombo"));
  for (const char* t :
       {manual_text::kSelfIssued, manual_text::kIncomeDeduction, manual_text::kExpenseProof}) {
    type_->addItem(QString::fromUtf8(t));
  }
  form->addRow(QStringLiteral("현 금 거 래 구 분"), type_);
  identity_ = Box(this, "identityEdit", kIdentityLength);
  keypad_ = Button(this, "keypadButton", QStringLiteral("화면키"));
  // Without an ask_number callback the keypad button is hidden, and only the typed box is left.
  keypad_->setVisible(static_cast<bool>(context_.ask_number));
  auto* identity_row = new QHBoxLayout;
  identity_row->addWidget(identity_, 1);
  identity_row->addWidget(keypad_);
  form->addRow(QStringLiteral("사 용 자 정 보"), identity_row);
  connect(keypad_, &QPushButton::clicked, this, [this] { AskIdentity(context_, identity_); });
  connect(type_, &QComboBox::currentIndexChanged, this, &SelfTran_Cash::TypeChanged);
  // Run once now so the first type in the list, self-issued, fills and locks the identity before
  // any change signal.
  TypeChanged();
  Recompute();

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(MerchantLine(this, merchant_));
  layout->addLayout(form);
  layout->addLayout(RequestButtons(this, QStringLiteral("승인 요청"), [this] { Request(); }));
}

void SelfTran_Cash::Recompute() { ShowSplit(amount_, vat_, service_, tax_); }

void SelfTran_Cash::TypeChanged() {
  // The type is recognised by its shown text, not by its index.
  const bool self_issued = type_->currentText() == QString::fromUtf8(manual_text::kSelfIssued);
  // Self-issued puts the fixed identity in and disables the box and keypad. Any other type clears
  // the box, so switching types drops a typed identity.
  identity_->setText(self_issued ? QString::fromLatin1(kManualSelfIssuedIdentity) : QString());
  identity_->setEnabled(!self_issued);
  keypad_->setEnabled(!self_issued);
}

void SelfTran_Cash::Request() {
  ManualTransaction::CashInput in;
  in.terminal_id = merchant_.terminal_id;
  // The type is sent as its CP949 text rather than an index.
  in.type_text = ToCp949(type_->currentText());
  in.amount = amount_->text().toStdString();
  in.identity = identity_->text().toStdString();
  last_ = context_.manual->Cash(in);
  // Only the copy in `in` is wiped here; the box keeps its text.
  Wipe(&in.identity);
  if (ShowManualOutcome(last_, context_, this)) accept();
}

// ---- cancel ----

SelfTran_Cancel::SelfTran_Cancel(const ManualContext& context, const Record& record,
                                 const std::string& file, QWidget* parent)
    : QDialog(parent), context_(context), record_(record), file_(file) {
  setObjectName(QStringLiteral("SelfTran_Cancel"));
  // Anything other than a credit approval is handled as a cash receipt.
  const bool credit = record_.kind() == kKindCreditApproval;
  setWindowTitle(credit ? QStringLiteral("신용 승인취소") : QStringLiteral("현금영수증 승인취소"));
  auto* form = new QFormLayout;
  auto shown = [&](const char* name, const QString& label, const std::string& value) {
    // Read-only boxes for the record's values, at most 64 characters each.
    QLineEdit* e = Box(this, name, 64, true);
    e->setText(FromCp949(value));
    form->addRow(label, e);
  };
  shown("amountEdit", QStringLiteral("판 매 금 액"), record_[F::kAmount]);
  shown("approvalDateEdit", QStringLiteral("승 인 일 자"), record_[F::kApprovalDate]);
  shown("approvalNumberEdit", QStringLiteral("승 인 번 호"), record_[F::kApprovalNumber]);
  if (credit) {
    // Masked again whatever the file held: the window shows no more than the receipt.
    shown("cardNumberEdit", QStringLiteral("카 드 번 호"), MaskCardNumber(record_[F::kCardNumber]));
  } else {
    // Type "0" or "1" needs the customer's identity typed again into an empty box. Any other type
    // is self-issued: its stored identity is shown masked and locked.
    const bool self_issued = record_[F::kType] != "0" && record_[F::kType] != "1";
    identity_ = Box(this, "identityEdit", kIdentityLength);
    identity_->setEnabled(!self_issued);
    if (self_issued) identity_->setText(FromCp949(MaskIdentity(record_[F::kCardNumber])));
    auto* row = new QHBoxLayout;
    row->addWidget(identity_, 1);
    // The keypad button appears only for an identity the cashier must enter and only when a keypad
    // callback exists.
    if (!self_issued && context_.ask_number) {
      QPushButton* keypad = Button(this, "keypadButton", QStringLiteral("화면키"));
      connect(keypad, &QPushButton::clicked, this, [this] { AskIdentity(context_, identity_); });
      row->addWidget(keypad);
    }
    form->addRow(QStringLiteral("사 용 자 정 보"), row);
  }
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(RequestButtons(this, QStringLiteral("승인 취소 요청"), [this] { Request(); }));
}

// The checks run at exec rather than in the constructor, so the widgets are built either way and
// the caller just gets Rejected.
int SelfTran_Cancel::exec() {
  // Already cancelled, or nothing these windows can cancel: the window does not open.
  if (!record_.valid() || record_.status != kStatusActive || !record_.is_approval()) {
    return QDialog::Rejected;
  }
  return QDialog::exec();
}

void SelfTran_Cancel::keyPressEvent(QKeyEvent* event) {
  // A stray Enter or Escape must not end a cancel the cashier is typing for.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
      event->key() == Qt::Key_Escape) {
    return;
  }
  // All other keys keep the default handling. With Escape swallowed, only "닫기" or the window frame
  // ends the window.
  QDialog::keyPressEvent(event);
}

void SelfTran_Cancel::Request() {
  // A credit cancel has no identity box, so it sends an empty identity.
  std::string identity = identity_ != nullptr ? identity_->text().toStdString() : std::string();
  last_ = context_.manual->Cancel(record_, file_, identity);
  Wipe(&identity);
  // Only the window's own copy of the record is marked, which is what makes cancelled() true.
  if (last_.kind == ManualOutcome::Kind::kApproved) record_.status = kStatusCancelled;
  if (ShowManualOutcome(last_, context_, this)) {
    // When the outcome closes the window, it accepts only for an approved cancel; a refusal that
    // closes it rejects.
    if (cancelled()) {
      accept();
    } else {
      reject();
    }
  }
}

// ---- settings ----

SelfTranSetting::SelfTranSetting(ModuleAccess& config, QWidget* parent)
    : QDialog(parent), config_(config) {
  setObjectName(QStringLiteral("SelfTranSetting"));
  setWindowTitle(QStringLiteral("간편결제 설정"));
  // The groups start from the stored settings: which radio is checked and the rate text.
  const TaxSettings tax = LoadTaxSettings(config_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(MakeGroup(QStringLiteral("부가세"), QStringLiteral("부 가 세 율 (%)"),
                              tax.tax_use, tax.tax_per, "tax", &tax_));
  layout->addWidget(MakeGroup(QStringLiteral("봉사료"), QStringLiteral("봉 사 료 율 (%)"),
                              tax.service_use, tax.service_per, "service", &service_));
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  QPushButton* close = Button(this, "closeButton", QStringLiteral("닫기"));
  // The only button saves rather than rejects. The window closes only once the rates pass
  // SaveTaxForm's checks.
  connect(close, &QPushButton::clicked, this, &SelfTranSetting::Save);
  row->addWidget(close);
  layout->addLayout(row);
}

QWidget* SelfTranSetting::MakeGroup(const QString& title, const QString& rate_label, bool use,
                                    int rate, const char* name, Group* group) {
  auto* box = new QGroupBox(title, this);
  box->setObjectName(QStringLiteral("%1Group").arg(QLatin1String(name)));
  auto* grid = new QHBoxLayout(box);
  group->use = new QRadioButton(QStringLiteral("사용"), box);
  group->use->setObjectName(QStringLiteral("%1Use").arg(QLatin1String(name)));
  group->unused = new QRadioButton(QStringLiteral("사용안함"), box);
  group->unused->setObjectName(QStringLiteral("%1Unused").arg(QLatin1String(name)));
  (use ? group->use : group->unused)->setChecked(true);
  group->rate = new QLineEdit(QString::number(rate), box);
  group->rate->setObjectName(QStringLiteral("%1Rate").arg(QLatin1String(name)));
  // Rates are limited to three characters.
  group->rate->setMaxLength(3);
  QPushButton* up = Button(box, "up", QStringLiteral("↑"));
  up->setObjectName(QStringLiteral("%1Up").arg(QLatin1String(name)));
  QPushButton* down = Button(box, "down", QStringLiteral("↓"));
  down->setObjectName(QStringLiteral("%1Down").arg(QLatin1String(name)));
  QLineEdit* edit = group->rate;
  // The clicked signal fires only on a cashier's click. Choosing "사용" overwrites the rate with 10,
  // and "사용안함" overwrites it with 0.
  connect(group->use, &QRadioButton::clicked, box, [edit] { edit->setText(QStringLiteral("10")); });
  connect(group->unused, &QRadioButton::clicked, box,
          [edit] { edit->setText(QStringLiteral("0")); });
  auto step = [edit](int delta) {
    edit->setText(QString::fromStdString(SteppedRateText(edit->text().toStdString(), delta)));
  };
  connect(up, &QPushButton::clicked, box, [step] { step(1); });
  connect(down, &QPushButton::clicked, box, [step] { step(-1); });
  // When CorrectedRateText returns a value, the text is replaced and the cursor moved to the end.
  // That setText fires textChanged again, so the corrected text is checked once more.
  connect(edit, &QLineEdit::textChanged, box, [edit](const QString& text) {
    if (auto corrected = CorrectedRateText(text.toStdString())) {
      edit->setText(QString::fromStdString(*corrected));
      edit->setCursorPosition(static_cast<int>(edit->text().size()));
    }
  });
  grid->addWidget(group->use);
  grid->addWidget(group->unused);
  grid->addWidget(new QLabel(rate_label, box));
  grid->addWidget(group->rate);
  grid->addWidget(up);
  grid->addWidget(down);
  return box;
}

void SelfTranSetting::Save() {
  TaxForm form;
  // Each group's use flag is read from its "사용" radio alone.
  form.tax_use = tax_.use->isChecked();
  form.tax_rate = tax_.rate->text().toStdString();
  form.service_use = service_.use->isChecked();
  form.service_rate = service_.rate->text().toStdString();
  // A rejected rate shows its message with a 2-second countdown, focuses the offending box and
  // keeps the window open. Only kSaved accepts.
  switch (SaveTaxForm(config_, form)) {
    case TaxFormResult::kBadTaxRate:
      NimMessageBox::Show(0, QString::fromUtf8(manual_text::kBadTaxRate), 2, this);
      tax_.rate->setFocus();
      return;
    case TaxFormResult::kBadServiceRate:
      NimMessageBox::Show(0, QString::fromUtf8(manual_text::kBadServiceRate), 2, this);
      service_.rate->setFocus();
      return;
    case TaxFormResult::kSaved:
      accept();
  }
}

}  // namespace ordovan::ui
