#ifndef TESTS_MODULE_DISPLAY_QT_WINDOW_FIXTURE_H_
#define TESTS_MODULE_DISPLAY_QT_WINDOW_FIXTURE_H_

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "module/core/settings.h"
#include "module/display_qt/ui/gui_thread.h"
#include "module/display_qt/ui/qt_display.h"

namespace display_qt_test {

// A Qt display on the library's own GUI thread (the test runner has no application), with
// settings the test sets and the customer's cancels counted.
class WindowTest : public ::testing::Test {
 public:
  void SetUp() override {
    // Windows on Qt's offscreen platform, whatever screen the shell has.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ASSERT_TRUE(cardelm::qtdisplay::StartGuiThread());
    settings_ = std::make_shared<cardelm::Settings>();
    cardelm::DisplayHost host;
    host.version = cardelm::kDisplayPluginVersion;
    host.settings = [this] {
      std::lock_guard<std::mutex> lock(mu_);
      return std::shared_ptr<const cardelm::Settings>(settings_);
    };
    host.user_cancel = [this] { ++cancels_; };
    display_ = std::make_unique<cardelm::qtdisplay::QtDisplay>(host);
  }
  void TearDown() override {
    // Whatever a test left open goes before the next one looks for windows.
    Gui([] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible()) w->hide();
        w->deleteLater();
      }
    });
    Gui([] {});
  }

  // The settings the next window takes (edit before showing it).
  cardelm::Settings& settings() { return *settings_; }

  static void Gui(const std::function<void()>& fn) { cardelm::qtdisplay::RunOnGui(fn); }

  // The shown top-level window of that object name (waits for queued work).
  template <typename W = QWidget>
  static W* WaitFor(const char* name, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      W* found = nullptr;
      Gui([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
          if (w->isVisible() && w->objectName() == QLatin1String(name)) {
            found = dynamic_cast<W*>(w);
          }
        }
      });
      if (found != nullptr) return found;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return nullptr;
  }
  static bool Shown(const char* name) {
    bool shown = false;
    Gui([&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->objectName() == QLatin1String(name)) shown = true;
      }
    });
    return shown;
  }

  // Renders the window into the build tree's shot folder.
  static void Shot(QWidget* w, const char* file) {
    Gui([&] {
      QDir().mkpath(QStringLiteral(ORDO_SHOTS_DIR));
      w->grab().save(QStringLiteral(ORDO_SHOTS_DIR "/") + QLatin1String(file));
    });
  }

  std::mutex mu_;
  std::shared_ptr<cardelm::Settings> settings_;
  std::atomic<int> cancels_{0};
  std::unique_ptr<cardelm::qtdisplay::QtDisplay> display_;
};

}  // namespace display_qt_test

#endif  // TESTS_MODULE_DISPLAY_QT_WINDOW_FIXTURE_H_
