#ifndef TESTS_TERMINAL_APP_UI_UI_TEST_UTIL_H_
#define TESTS_TERMINAL_APP_UI_UI_TEST_UTIL_H_

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

namespace ordovan::ui::testing_ui {

// Keeps a picture of a window in <build>/window-shots/<name>.png.
inline bool SaveShot(QWidget* widget, const char* name) {
  QDir().mkpath(QStringLiteral(ORDO_SHOTS_DIR));
  QPixmap shot = widget->grab();
  return !shot.isNull() &&
         shot.save(QStringLiteral(ORDO_SHOTS_DIR "/%1.png").arg(QLatin1String(name)));
}

// The open top-level window of that object name, or null.
template <typename T>
T* OpenWindow(const char* object_name) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->objectName() == QLatin1String(object_name)) {
      if (T* t = qobject_cast<T*>(w)) return t;
    }
  }
  return nullptr;
}

// Runs `act` on the window once it is open (from inside its modal loop).
template <typename T>
void WhenOpen(const char* object_name, std::function<void(T*)> act, int timeout_ms = 5000) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  int left = timeout_ms / 10;
  QObject::connect(timer, &QTimer::timeout, timer, [timer, object_name, act, left]() mutable {
    T* w = OpenWindow<T>(object_name);
    if (w != nullptr || --left <= 0) {
      timer->stop();
      timer->deleteLater();
      if (w != nullptr) act(w);
    }
  });
  timer->start();
}

// Processes events until `done` holds.
inline bool SpinUntil(const std::function<bool()>& done, int timeout_ms = 5000) {
  return QTest::qWaitFor(done, timeout_ms);
}

template <typename W = QWidget>
W* Child(QWidget* parent, const char* name) {
  return parent->findChild<W*>(QLatin1String(name));
}

}  // namespace ordovan::ui::testing_ui

#endif  // TESTS_TERMINAL_APP_UI_UI_TEST_UTIL_H_
