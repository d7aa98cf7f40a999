#include "module/display_qt/ui/gui_thread.h"

#include <QApplication>
#include <QThread>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace cardelm::qtdisplay {
namespace {

std::mutex g_mu;
bool g_started = false;
bool g_ok = false;
std::thread* g_own = nullptr;  // our own GUI thread, when the host has no application

// At exit the event loop of our own thread must end before Qt's statics are destroyed:
// this handler is registered after the Qt libraries were loaded, so it runs first.
void StopOwnThread() {
  if (g_own == nullptr) return;
  QMetaObject::invokeMethod(
      qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
  g_own->join();
  delete g_own;
  g_own = nullptr;
}

bool StartOwnThread() {
  std::mutex mu;
  std::condition_variable cv;
  bool ready = false;
  bool ok = false;
  g_own = new std::thread([&] {
    static int argc = 1;
    static char name[] = "cardelm";
    static char* argv[] = {name, nullptr};
    auto* app = new QApplication(argc, argv);
    app->setQuitOnLastWindowClosed(false);
    {
      std::lock_guard<std::mutex> lock(mu);
      ready = true;
      ok = true;
    }
    cv.notify_one();
    app->exec();
    // The application and any window left are not destroyed: at exit Qt's own statics may
    // already be gone, and the process is ending anyway.
  });
  std::unique_lock<std::mutex> lock(mu);
  cv.wait(lock, [&] { return ready; });
  std::atexit(StopOwnThread);
  return ok;
}

}  // namespace

bool StartGuiThread() {
  std::lock_guard<std::mutex> lock(g_mu);
  if (g_started) return g_ok;
  g_started = true;
  if (QCoreApplication* app = QCoreApplication::instance()) {
    g_ok = qobject_cast<QApplication*>(app) != nullptr;
  } else {
    g_ok = StartOwnThread();
  }
  return g_ok;
}

bool OnGuiThread() { return qApp != nullptr && QThread::currentThread() == qApp->thread(); }

void PostToGui(std::function<void()> fn) {
  QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection);
}

void RunOnGui(const std::function<void()>& fn) {
  if (OnGuiThread()) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(qApp, fn, Qt::BlockingQueuedConnection);
}

}  // namespace cardelm::qtdisplay
