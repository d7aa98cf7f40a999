// Opening the settings window (its four tabs filled from the configuration, the first tab
// shown) against a bare widget holding the same controls with the same texts and entries.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstdlib>
#include <memory>

#include "bench/bench_util.h"
#include "terminal/app/terminal.h"
#include "terminal/app/ui/settings_dlg.h"
#include "terminal/app/ui/windowed_app.h"
#include "terminal/setup/autostart.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/fake_operator_ui.h"
#include "tests/terminal/service/readers/fake_readers.h"

namespace {

// A watchdog with no program that never starts, so opening the settings window cannot start or
// stop a real one.
class NoWatchdog : public ordovan::Watchdog {
 public:
  bool ProgramPresent() override { return false; }
  bool Start() override { return false; }
  void Stop() override {}
};

// The same controls as `model`, built plainly: one page per tab, each control with its text
// or its entries.
std::unique_ptr<QWidget> BareCopy(QWidget* model) {
  // Everything hangs off `bare`: the layout and the tab widget are its children, and each page
  // becomes the tab widget's when it is added. Dropping the returned pointer frees the whole copy.
  auto bare = std::make_unique<QWidget>();
  auto* tabs = new QTabWidget(bare.get());
  auto* layout = new QVBoxLayout(bare.get());
  layout->addWidget(tabs);
  // The model must hold a QTabWidget; findChild returns the first one it finds, or null if there
  // is none.
  auto* source_tabs = model->findChild<QTabWidget*>();
  for (int i = 0; i < source_tabs->count(); ++i) {
    auto* page = new QWidget;
    auto* box = new QVBoxLayout(page);
    // findChildren searches recursively, so controls inside group boxes are copied too. They land
    // flat in one vertical layout, and their nesting is lost. Widgets of any type not listed here
    // are skipped.
    for (QWidget* w : source_tabs->widget(i)->findChildren<QWidget*>()) {
      if (auto* c = qobject_cast<QCheckBox*>(w)) {
        box->addWidget(new QCheckBox(c->text()));
      } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        auto* copy = new QComboBox;
        for (int k = 0; k < c->count(); ++k) copy->addItem(c->itemText(k));
        box->addWidget(copy);
      } else if (auto* c = qobject_cast<QLineEdit*>(w)) {
        box->addWidget(new QLineEdit(c->text()));
      } else if (auto* c = qobject_cast<QPushButton*>(w)) {
        box->addWidget(new QPushButton(c->text()));
      } else if (auto* c = qobject_cast<QGroupBox*>(w)) {
        box->addWidget(new QGroupBox(c->title()));
      } else if (auto* c = qobject_cast<QLabel*>(w)) {
        box->addWidget(new QLabel(c->text()));
      }
    }
    tabs->addTab(page, source_tabs->tabText(i));
  }
  // Same size as the model, so both windows lay out and paint the same area.
  bare->resize(model->size());
  return bare;
}

}  // namespace

int main(int argc, char** argv) {
  // The last argument 0 keeps any platform the caller already chose; otherwise Qt runs offscreen
  // and needs no display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  testing_support::TempHome home;
  testing_support::WriteFile(home.Config(),
                             "[CONFIG]\nTYPE=TEST\nLOG=Y\nSIGN_PORT=K\nREADER_PORT=3\n"
                             "READER_BAUDRATE=115200\n[VIRTUAL_POS]\nSERVER_PORT=19011\n"
                             "NO_CVM=50000\n[VIRTUAL_TRAN_INFO]\nBIZ_NUM=1018123456\n"
                             "TID=1234567890\nBIZ_NAME=KALO MART\n");
  ordovan::FakeOperatorUi ui;
  ordovan::FakeReaders readers;
  // Fake readers, and no question about settings at start, so building the terminal needs no
  // hardware and no answer from an operator.
  ordovan::Terminal terminal(ui, {.port_override = 0,
                                  .say = nullptr,
                                  .warn = nullptr,
                                  .reader_checks = true,
                                  .settings_question = false,
                                  .readers = &readers});
  testing_support::TempDir config_home;
  ordovan::XdgAutostart autostart(config_home.path());
  NoWatchdog watchdog;
  // Each run builds its context and dialog from scratch, shows the dialog, and processes the
  // pending events so it is actually painted. The dialog is destroyed when the lambda returns.
  auto open_settings = [&] {
    ordovan::ui::SettingsContext ctx = ordovan::ui::MakeSettingsContext(terminal, ui);
    ctx.autostart = &autostart;
    ctx.watchdog = &watchdog;
    ordovan::ui::SettingDlg dlg(std::move(ctx));
    dlg.show();
    QApplication::processEvents();
  };
  // A live settings window is the model; each timed run builds a fresh bare copy of it (its
  // controls, their texts and entries).
  auto model_dlg = [&] {
    ordovan::ui::SettingsContext ctx = ordovan::ui::MakeSettingsContext(terminal, ui);
    ctx.autostart = &autostart;
    ctx.watchdog = &watchdog;
    // The model is built once, before any timing, and never shown. Its unique_ptr keeps it alive
    // for every BareCopy call.
    return std::make_unique<ordovan::ui::SettingDlg>(std::move(ctx));
  }();
  auto open_bare_copy = [&] {
    std::unique_ptr<QWidget> bare = BareCopy(model_dlg.get());
    bare->show();
    QApplication::processEvents();
  };
  bench::Timing t_ours, t_bare;
  // The dialog and the bare copy are measured together in one call, each into its own Timing.
  bench::MeasureInTurns({{open_settings, &t_ours}, {open_bare_copy, &t_bare}}, 3, 40);
  bench::PrintRatio("settings window open vs bare widget", t_ours.Median(), t_bare.Median(),
                    "<= 3");
  return 0;
}
