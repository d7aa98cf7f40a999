#ifndef TESTS_TERMINAL_APP_UI_WINDOWED_TERMINAL_RIG_H_
#define TESTS_TERMINAL_APP_UI_WINDOWED_TERMINAL_RIG_H_

// The terminal program as its windows run it, on a test home: the control endpoint inside the
// home, readers that pass their checks (FakeReaders), the main window with its operator
// interface and the windowed shell. A test fixture derives from it, sets what it needs on the
// parts (a settings hook, the port shown), then calls Begin(). At the end of each test, before
// any member of the fixture goes, a question still open is answered, the waits are cancelled
// and the terminal finishes.

#include <gtest/gtest.h>

#include "platform/control/control_socket.h"
#include "terminal/app/terminal.h"
#include "terminal/app/ui/main_window.h"
#include "terminal/app/ui/message_box.h"
#include "terminal/app/ui/qt_operator_ui.h"
#include "terminal/app/ui/windowed_app.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/service/readers/fake_readers.h"

namespace ordovan::ui {

class WindowedTerminalTest : public ::testing::Test {
 protected:
  // `port` 0: the server takes a free one of its own.
  explicit WindowedTerminalTest(int port = 0)
      : port_(port),
        control_env_(platform::control::kEndpointEnv, home_.File("ctl")),
        ui_(&window_),
        terminal_(ui_, {.port_override = port,
                        .say = nullptr,
                        .warn = nullptr,
                        .reader_checks = true,
                        .settings_question = false,
                        .readers = &readers_}),
        shell_(terminal_, window_, ui_) {
    terminal_.server_control().set_stop_wait_ms(0);
  }
  // A fixture that has its own TearDown calls this one at its end.
  void TearDown() override {
    NimMessageBox::SetNextAnswer(-1);
    ui_.CancelWaits();
    terminal_.Finish();
  }
  void Begin() {
    window_.show();
    terminal_.Begin(false);
  }

  const int port_;
  testing_support::TempHome home_;
  testing_support::ScopedEnv control_env_;
  FakeReaders readers_;
  MainWindow window_;
  QtOperatorUi ui_;
  Terminal terminal_;
  WindowedShell shell_;
};

}  // namespace ordovan::ui

#endif  // TESTS_TERMINAL_APP_UI_WINDOWED_TERMINAL_RIG_H_
