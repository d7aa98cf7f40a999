#include "terminal/app/ui/windowed_app.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QString>

#include "platform/paths.h"
#include "platform/text.h"
#include "terminal/app/host_address.h"
#include "terminal/app/terminal.h"
#include "terminal/app/ui/main_window.h"
#include "terminal/app/ui/manual_windows.h"
#include "terminal/app/ui/qt_operator_ui.h"
#include "terminal/app/ui/qt_text.h"
#include "terminal/app/ui/settings_dlg.h"
#include "terminal/app/ui/tms_update_dialog.h"
#include "terminal/setup/autostart.h"

namespace ordovan::ui {

WindowedShell::WindowedShell(Terminal& terminal, MainWindow& window, QtOperatorUi& ui)
    : terminal_(terminal),
      window_(window),
      ui_(ui),
      autostart_(std::make_unique<XdgAutostart>()),
      // The watchdog the settings switch on starts the windowed program as it stands.
      watchdog_(std::make_unique<ProgramWatchdog>(
          terminal.home(), platform::JoinPath(platform::ExecutableDir(), "ordovan"),
          std::vector<std::string>{}, &terminal.log())) {
  connect(&window_, &MainWindow::startStopClicked, this, &WindowedShell::OnStartStop);
  connect(&window_, &MainWindow::settingsClicked, this, &WindowedShell::OnSettings);
  // The control command and the start-up's settings question open the window as the button
  // does (queued: they may come while another window is being answered).
  connect(&ui_, &QtOperatorUi::settingsRequested, this, &WindowedShell::OnSettings,
          Qt::QueuedConnection);
  connect(&window_, &MainWindow::exitRequested, this,
          [this](const QString& how) { OnExit(how.toStdString()); });
  connect(&window_, &MainWindow::aboutRequested, this, [this] {
    AboutDlg about(&window_);
    about.exec();
  });

  ManualContext context;
  context.manual = &terminal_.manual_transactions();
  context.config = &terminal_.module();
  context.sign_writer = CardelmSignBmpWriter();
  context.ask_number = [this](const NumberEntryRequest& request) {
    std::atomic<int> wait{1};
    return ui_.AskNumber(request, wait);
  };
  manual_ = std::make_unique<ManualWindows>(
      std::move(context), terminal_.records(), terminal_.config_path(),
      [this](ReaderKind kind) {
        ReaderChecks* checks = terminal_.reader_checks();
        // Without checks (a composition that brings no readers) every reader counts as passed.
        return checks != nullptr ? checks->ManualCheck(kind) : ReaderChecks::Outcome{true, 1};
      },
      [this] { return terminal_.server().in_transaction(); }, &window_);
  connect(&window_, &MainWindow::creditClicked, manual_.get(), &ManualWindows::OpenCredit);
  connect(&window_, &MainWindow::cashClicked, manual_.get(), &ManualWindows::OpenCash);
  connect(&window_, &MainWindow::historyClicked, manual_.get(), &ManualWindows::OpenHistory);
  connect(&window_, &MainWindow::taxSettingsClicked, manual_.get(), &ManualWindows::OpenSettings);
}

WindowedShell::~WindowedShell() = default;

void WindowedShell::OnStartStop() {
  if (terminal_.server().running()) {
    terminal_.server_control().Stop();
  } else {
    terminal_.server_control().Start();
  }
}

SettingsContext MakeSettingsContext(Terminal& terminal, OperatorUi& ui) {
  SettingsContext context;
  context.config_path = terminal.config_path();
  context.home = terminal.home();
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  context.program_path = n > 0 ? std::string(self, static_cast<size_t>(n))
                               : platform::JoinPath(platform::ExecutableDir(), "ordovan");
  context.module = &terminal.module();
  context.loaded = terminal.settings();
  context.checks = terminal.reader_checks();
  context.readers = &terminal.readers();
  context.store = &terminal.devices().reader_store();
  context.procedures = &terminal.setup_procedures();
  context.ui = &ui;
  context.log = &terminal.log();
  context.ask_gate_code = [&terminal](std::string* digits) {
    // The module's own number entry, as the kiosk asks; the digits are never logged.
    return terminal.device_module().GetKioskMsgExNew(KO("비밀번호"), KO("비밀번호를 입력해주세요."),
                                                     4, digits);
  };
  return context;
}

void WindowedShell::OnSettings() {
  terminal_.log().Write("Click Setting Button", 0);
  if (settings_ != nullptr) {
    settings_->raise();
    settings_->activateWindow();
    return;
  }
  if (settings_asking_) return;
  if (terminal_.server().running()) {
    settings_asking_ = true;
    MessageAnswer answer = ui_.ShowMessage(
        KO("서버 실행 중에는 설정을 하실 수 없습니다.\n\n지금 서버 중지 후 설정화면으로 "
           "진입하시겠습니까?"),
        MessageButtons::kYesNo, 10, MessageAnswer::kNo);
    settings_asking_ = false;
    if (answer != MessageAnswer::kYes) return;
    terminal_.log().Write("Kalo Virtual Pos Server Stop", 0);
    terminal_.server_control().Stop();
  }

  SettingsContext context = MakeSettingsContext(terminal_, ui_);
  context.autostart = autostart_.get();
  context.watchdog = watchdog_.get();
  // The easy payment tab opens the same manual windows as the main window's group.
  context.open_records = [this](int which) {
    switch (which) {
      case 0:
        manual_->OpenCredit();
        break;
      case 1:
        manual_->OpenCash();
        break;
      default:
        manual_->OpenHistory();
        break;
    }
  };
  context.open_device_updater = [this] { OnDeviceUpdater(); };
  if (settings_hook_) settings_hook_(context);
  // Without the reader checks there is nothing for the maintenance buttons to run on.
  if (context.checks == nullptr) return;

  SettingDlg dlg(std::move(context), &window_);
  settings_ = &dlg;
  terminal_.server_control().SetSettingsOpen(true);
  dlg.exec();
  terminal_.server_control().SetSettingsOpen(false);
  settings_ = nullptr;
  terminal_.ReloadSettings();
  if (terminal_.server_control().port_override() <= 0) {
    window_.SetPort(terminal_.settings().server_port);
  }
  if (dlg.readers_changed()) terminal_.reader_checks()->RunStartupChecks();
}

void WindowedShell::OnDeviceUpdater() {
  ActivityLog& log = terminal_.log();
  log.Write("Click V-TMS Button", 0);
  if (!LoadTmsSettings(terminal_.config_path()).configured()) {
    log.Write("TMS host not configured: no release check", 0);
    ui_.ShowMessage(KO(kTmsNotConfiguredText), MessageButtons::kOk, 10, MessageAnswer::kOk);
    return;
  }
  QWidget* parent = settings_ != nullptr ? static_cast<QWidget*>(settings_) : &window_;
  TmsCheck check;
  const int r = terminal_.RunTmsUpdate(
      [parent](TmsClient& client, const std::string& temp) {
        TmsUpdateDialog dialog(client, temp, parent);
        dialog.exec();
        return dialog.download();
      },
      &check);
  if (r == 1) {
    // The helper waits for this program to end before it starts the new release: the
    // program ends now, as at start-up, without the exit question.
    log.Write("Program ends for the TMS update", 1);
    if (settings_ != nullptr) settings_->reject();
    terminal_.server_control().RequestQuit();
    Q_EMIT quitRequested();
    return;
  }
  const char* text = check.result < 0          ? kTmsNoAnswerText
                     : !check.update_available ? kTmsUpToDateText
                                               : kTmsNotUpdatedText;
  ui_.ShowMessage(platform::Ko(text), MessageButtons::kOk, 10, MessageAnswer::kOk);
}

bool WindowedShell::OnExit(const std::string& how) {
  terminal_.log().Write(how, 0);
  // Ending now would leave a POS program without its answer and a payment half done.
  if (terminal_.server().in_transaction()) return false;
  MessageAnswer answer = ui_.ShowMessage(KO("정말로 종료하시겠습니까?"), MessageButtons::kYesNo, 10,
                                         MessageAnswer::kNo);
  if (answer != MessageAnswer::kYes) return false;
  terminal_.server_control().RequestQuit();
  Q_EMIT quitRequested();
  return true;
}

int RunWindowed(int argc, char** argv, const WindowedOptions& options) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Ordovan"));
  QApplication::setApplicationVersion(QStringLiteral(ORDOVAN_VERSION));
  QApplication::setQuitOnLastWindowClosed(false);

  MainWindow window;
  QtOperatorUi ui(&window);
  Terminal terminal(ui, {.port_override = options.port_override,
                         .say = options.say,
                         .warn = options.warn,
                         .reader_checks = true,
                         .readers = nullptr});
  // One terminal program per machine: a second copy leaves before it shows anything.
  if (terminal.OpenControl() == Terminal::Control::kOwnedElsewhere) return 0;
  // A release found at start downloads in the update window, which shows its blocks.
  if (terminal.RunStartupSteps(options.no_update, options.program_args,
                               [](TmsClient& client, const std::string& temp) {
                                 TmsUpdateDialog dialog(client, temp);
                                 dialog.exec();
                                 return dialog.download();
                               }))
    return 0;

  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
  signal(SIGPIPE, SIG_IGN);
  int signal_fd = signalfd(-1, &blocked, SFD_CLOEXEC);

  const std::string config_path = terminal.config_path();
  ui.SetKioskDesigns([&terminal] { return terminal.settings().kiosk; },
                     [config_path] { return LoadKioskDesign(config_path); });
  // The desktop session ending: noted, and the program lets it go on.
  QObject::connect(&app, &QGuiApplication::commitDataRequest, &app,
                   [&terminal] { terminal.log().Write("WINDOWS CLOSED [OnQueryEndSession]", 0); });
  WindowedShell shell(terminal, window, ui);
  // exit(), not quit(): quit() first offers every window a close, and the main window's
  // close is the exit button with its question.
  QObject::connect(&shell, &WindowedShell::quitRequested, &app, [] { QCoreApplication::exit(0); });
  auto check_quit = [&] {
    if (terminal.quit_requested()) QCoreApplication::exit(0);
  };
  QSocketNotifier* control = nullptr;
  if (terminal.control_fd() >= 0) {
    control = new QSocketNotifier(terminal.control_fd(), QSocketNotifier::Read, &app);
    QObject::connect(control, &QSocketNotifier::activated, &app, [&] {
      terminal.HandleControlReadable();
      check_quit();
    });
  }
  if (signal_fd >= 0) {
    auto* notifier = new QSocketNotifier(signal_fd, QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&] {
      signalfd_siginfo info;
      if (read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        terminal.RequestQuit("Signal Quit", static_cast<int>(info.ssi_signo));
        check_quit();
      }
    });
  }

  window.SetAddress(QString::fromStdString(ConnectionAddressText(FirstIpv4Address())));
  window.SetPort(options.port_override > 0 ? options.port_override
                                           : terminal.settings().server_port);
  window.show();
  terminal.Begin(options.serve_now);
  int code = terminal.quit_requested() ? 0 : app.exec();

  // Callers blocked on a window (the server thread in a message box) are let go before the
  // server is asked to end.
  ui.CancelWaits();
  terminal.Finish();
  delete control;
  if (signal_fd >= 0) close(signal_fd);
  return code;
}

}  // namespace ordovan::ui
