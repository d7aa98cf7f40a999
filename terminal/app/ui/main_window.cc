/*
 * Builds the terminal program's main window, its tray icon and the about dialog. The constructor
 * lays out four groups: connection info, control buttons, easy payment buttons and two status
 * lines. It wires every button and tray menu item to a signal or to HideToTray and
 * RestoreFromTray, leaving the decisions to whoever connects. Setters let outside code update the
 * labels and styles. Hiding goes to the tray when the system has one and falls back to minimising.
 * Closing the frame becomes an exit request that the window itself never carries out.
 */
#include "terminal/app/ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace ordovan::ui {
namespace {

// Builds a label style sheet from a status style: text colour, background and 4 px padding.
QString Css(StatusStyle s) {
  return QStringLiteral("color: rgb(%1,%2,%3); background-color: rgb(%4,%5,%6); padding: 4px;")
      .arg(s.text.r)
      .arg(s.text.g)
      .arg(s.text.b)
      .arg(s.background.r)
      .arg(s.background.g)
      .arg(s.background.b);
}

}  // namespace

// Draws on a transparent 64x64 pixmap: a rounded square inset by 2 px, with a bold 40 px white
// letter centred. The same drawing serves the window, the tray and the about dialog.
QIcon ProgramIcon() {
  QPixmap pixmap(64, 64);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0, 70, 160));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(2, 2, 60, 60, 12, 12);
  QFont f = QApplication::font();
  f.setBold(true);
  f.setPixelSize(40);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRect(0, 0, 64, 64), Qt::AlignCenter, QStringLiteral("K"));
  return QIcon(pixmap);
}

MainWindow::MainWindow() {
  setObjectName(QStringLiteral("OrdovanMain"));
  setWindowTitle(QString::fromUtf8(kProgramCaption));
  setWindowIcon(ProgramIcon());

  auto* info = new QGroupBox(QStringLiteral("설정정보"), this);
  info->setObjectName(QStringLiteral("infoGroup"));
  auto* info_grid = new QGridLayout(info);
  info_grid->addWidget(new QLabel(QStringLiteral("접속 IP"), info), 0, 0);
  // The address starts as the loopback text until SetAddress replaces it; the port label stays
  // empty until SetPort.
  address_ = new QLabel(QStringLiteral("127.0.0.1"), info);
  address_->setObjectName(QStringLiteral("addressValue"));
  address_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  info_grid->addWidget(address_, 0, 1);
  info_grid->addWidget(new QLabel(QStringLiteral("접속 PORT"), info), 1, 0);
  port_ = new QLabel(info);
  port_->setObjectName(QStringLiteral("portValue"));
  info_grid->addWidget(port_, 1, 1);
  // Column 1 takes the spare width, so the values grow and the captions do not.
  info_grid->setColumnStretch(1, 1);

  auto* control = new QGroupBox(QStringLiteral("제어"), this);
  control->setObjectName(QStringLiteral("controlGroup"));
  // Kept so SetControlsEnabled can switch the whole control group at once, exit button included.
  controls_ = control;
  auto* buttons = new QHBoxLayout(control);
  auto add = [&](const char* name, const QString& text) {
    auto* b = new QPushButton(text, control);
    b->setObjectName(QLatin1String(name));
    b->setMinimumHeight(40);
    buttons->addWidget(b);
    return b;
  };
  start_ = add("startButton", QStringLiteral("서버 시작"));
  QPushButton* settings = add("settingsButton", QStringLiteral("설정"));
  QPushButton* minimise = add("minimiseButton", QStringLiteral("최소화"));
  QPushButton* exit = add("exitButton", QStringLiteral("프로그램 종료"));
  // The start button's meaning is not fixed here; SetServerRunning only swaps its caption.
  connect(start_, &QPushButton::clicked, this, &MainWindow::startStopClicked);
  connect(settings, &QPushButton::clicked, this, &MainWindow::settingsClicked);
  connect(minimise, &QPushButton::clicked, this, &MainWindow::HideToTray);
  // The exit button and closeEvent emit the same tag and the tray's exit another, so the log tells
  // them apart.
  connect(exit, &QPushButton::clicked, this,
          [this] { Q_EMIT exitRequested(QStringLiteral("OnBnClickedButtonExit")); });

  auto* easy = new QGroupBox(QStringLiteral("간편결제"), this);
  easy->setObjectName(QStringLiteral("easyPaymentGroup"));
  auto* easy_buttons = new QHBoxLayout(easy);
  // Each easy payment button forwards its click to a parameterless signal of this window.
  auto easy_add = [&](const char* name, const QString& text, void (MainWindow::*signal)()) {
    auto* b = new QPushButton(text, easy);
    b->setObjectName(QLatin1String(name));
    b->setMinimumHeight(32);
    easy_buttons->addWidget(b);
    connect(b, &QPushButton::clicked, this, signal);
  };
  easy_add("creditButton", QStringLiteral("신용 승인"), &MainWindow::creditClicked);
  easy_add("cashButton", QStringLiteral("현금영수증 승인"), &MainWindow::cashClicked);
  easy_add("historyButton", QStringLiteral("조회 및 취소"), &MainWindow::historyClicked);
  easy_add("taxSettingsButton", QStringLiteral("간편결제 설정"), &MainWindow::taxSettingsClicked);

  auto* state = new QGroupBox(QStringLiteral("상태"), this);
  state->setObjectName(QStringLiteral("statusGroup"));
  auto* lines = new QVBoxLayout(state);
  for (int i = 0; i < 2; ++i) {
    status_[i] = new QLabel(state);
    status_[i]->setObjectName(QStringLiteral("status%1").arg(i + 1));
    status_[i]->setAlignment(Qt::AlignCenter);
    status_[i]->setMinimumHeight(32);
    QFont f = status_[i]->font();
    f.setBold(true);
    status_[i]->setFont(f);
    // Both status lines start in the stopped style until SetStatus is called.
    status_[i]->setStyleSheet(Css(status_style::kStopped));
    lines->addWidget(status_[i]);
  }

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(info);
  layout->addWidget(control);
  layout->addWidget(easy);
  layout->addWidget(state);
  resize(460, 380);

  tray_menu_ = new QMenu(this);
  tray_menu_->setObjectName(QStringLiteral("TRAY_MENU"));
  auto item = [this](const char* name, const QString& text) {
    QAction* a = tray_menu_->addAction(text);
    a->setObjectName(QLatin1String(name));
    return a;
  };
  connect(item("trayOpen", QStringLiteral("화면 열기")), &QAction::triggered, this,
          &MainWindow::RestoreFromTray);
  connect(item("trayHide", QStringLiteral("화면 숨기기")), &QAction::triggered, this,
          &MainWindow::HideToTray);
  connect(item("traySettings", QStringLiteral("설정")), &QAction::triggered, this,
          &MainWindow::settingsClicked);
  connect(item("trayAbout", QStringLiteral("정보")), &QAction::triggered, this,
          &MainWindow::aboutRequested);
  connect(item("trayExit", QStringLiteral("종료")), &QAction::triggered, this,
          [this] { Q_EMIT exitRequested(QStringLiteral("OnMenuitemExit")); });
  // The icon is a child of the window, and the menu is attached before the icon may be shown.
  tray_ = new QSystemTrayIcon(ProgramIcon(), this);
  tray_->setToolTip(QString::fromUtf8(kProgramCaption));
  tray_->setContextMenu(tray_menu_);
  // Any activation except the context menu request, such as a click or double click, restores the
  // window.
  connect(tray_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason != QSystemTrayIcon::Context) RestoreFromTray();
          });
  // Without a system tray the icon stays hidden, and HideToTray minimises instead.
  if (QSystemTrayIcon::isSystemTrayAvailable()) tray_->show();
}

// Hidden explicitly so the icon leaves the tray together with the window.
MainWindow::~MainWindow() { tray_->hide(); }

void MainWindow::SetAddress(const QString& text) { address_->setText(text); }
void MainWindow::SetPort(int port) { port_->setText(QString::number(port)); }

// Lines are numbered 1 and 2, and any other number is ignored. Text and style are set together, so
// a style always matches its message.
void MainWindow::SetStatus(int line, const QString& text, StatusStyle style) {
  if (line != 1 && line != 2) return;
  status_[line - 1]->setText(text);
  status_[line - 1]->setStyleSheet(Css(style));
}

// A line number outside 1 and 2 gives an empty string, as SetStatus ignores it.
QString MainWindow::status_text(int line) const {
  return line == 1 || line == 2 ? status_[line - 1]->text() : QString();
}

void MainWindow::SetServerRunning(bool running) {
  start_->setText(running ? QStringLiteral("서버 중지") : QStringLiteral("서버 시작"));
}

void MainWindow::SetControlsEnabled(bool enabled) { controls_->setEnabled(enabled); }

// hidden_to_tray_ is set even when the window is only minimised, so it records that the window was
// sent away, not where it went.
void MainWindow::HideToTray() {
  hidden_to_tray_ = true;
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    hide();
  } else {
    showMinimized();
  }
}

// showNormal undoes both hide and minimise; raise and activateWindow then bring the window to the
// front with focus.
void MainWindow::RestoreFromTray() {
  hidden_to_tray_ = false;
  showNormal();
  raise();
  activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The frame's close is the exit button: it asks first and may be refused.
  event->ignore();
  // The event is ignored first, so the window stays open unless whoever handles exitRequested
  // closes it.
  Q_EMIT exitRequested(QStringLiteral("OnBnClickedButtonExit"));
}

// The base handler runs first. Minimising from the frame hides the window when a tray exists, as
// HideToTray does; without a tray the window stays minimised and the flag is unchanged.
void MainWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && isMinimized() &&
      QSystemTrayIcon::isSystemTrayAvailable()) {
    hidden_to_tray_ = true;
    hide();
  }
}

// The version line shows the version set on QApplication.
AboutDlg::AboutDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutDlg"));
  setWindowTitle(QString::fromUtf8(kProgramCaption));
  auto* layout = new QHBoxLayout(this);
  auto* icon = new QLabel(this);
  icon->setPixmap(ProgramIcon().pixmap(48, 48));
  layout->addWidget(icon, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  QFont bold = font();
  bold.setBold(true);
  auto* name = new QLabel(QString::fromUtf8(kProgramCaption), this);
  name->setFont(bold);
  auto* version = new QLabel(QApplication::applicationVersion(), this);
  version->setObjectName(QStringLiteral("versionLine"));
  version->setFont(bold);
  texts->addWidget(name);
  texts->addWidget(version);
  auto* ok = new QPushButton(QStringLiteral("확인"), this);
  ok->setObjectName(QStringLiteral("okButton"));
  // Not auto-default, so Enter does not press it; keyPressEvent swallows Enter and Escape too.
  ok->setAutoDefault(false);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  texts->addWidget(ok, 0, Qt::AlignRight);
  layout->addLayout(texts);
}

// Enter, Return and Escape are consumed before QDialog sees them, so no key accepts or rejects the
// dialog; other keys keep the default handling.
void AboutDlg::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

}  // namespace ordovan::ui
