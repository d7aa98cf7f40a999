#include "terminal/app/ui/windowed_app.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QString>

#include "platform/text.h"
#include "terminal/app/host_address.h"
#include "terminal/app/terminal.h"
#include "terminal/app/ui/main_window.h"
#include "terminal/app/ui/qt_operator_ui.h"
#include "terminal/app/ui/qt_text.h"
#include "terminal/app/ui/tms_update_dialog.h"

namespace ordovan::ui {

WindowedShell::WindowedShell(Terminal& terminal, MainWindow& window, QtOperatorUi& ui)
    : terminal_(terminal), window_(window), ui_(ui) {
  connect(&window_, &MainWindow::startStopClicked, this, &WindowedShell::OnStartStop);
  connect(&window_, &MainWindow::settingsClicked, this, &WindowedShell::OnSettings);
  connect(&window_, &MainWindow::exitRequested, this,
          [this](const QString& how) { OnExit(how.toStdString()); });
  connect(&window_, &MainWindow::aboutRequested, this, [this] {
    AboutDlg about(&window_);
    about.exec();
  });
}

void WindowedShell::OnStartStop() {
  if (terminal_.server().running()) {
    terminal_.server_control().Stop();
  } else {
    terminal_.server_control().Start();
  }
}

void WindowedShell::OnSettings() {
  terminal_.log().Write("Click Setting Button", 0);
  if (terminal_.server().running()) {
    MessageAnswer answer = ui_.ShowMessage(
        KO("서버 실행 중에는 설정을 하실 수 없습니다.\n\n지금 서버 중지 후 설정화면으로 "
           "진입하시겠습니까?"),
        MessageButtons::kYesNo, 10, MessageAnswer::kNo);
    if (answer != MessageAnswer::kYes) return;
    terminal_.log().Write("Kalo Virtual Pos Server Stop", 0);
    terminal_.server_control().Stop();
  }
  ui_.ShowSettings();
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
