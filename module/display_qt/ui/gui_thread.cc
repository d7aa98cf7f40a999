#include "module/display_qt/ui/gui_thread.h"

#include <QApplication>
#include <QEvent>
#include <QThread>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace cardelm::qtdisplay {
namespace {

std::mutex g_mu;
bool g_started = false;
bool g_ok = false;
std::thread* g_own = nullptr;  // our own GUI thread, when the host has no application
std::mutex g_queue_mu;
std::deque<std::function<void()>> g_queue;  // work for the GUI thread, oldest first
const QEvent::Type kRunNextEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
QObject* g_drainer = nullptr;  // set before the GUI thread is reported started

// At exit the event loop of our own thread must end before Qt's statics are destroyed:
// this handler is registered after the Qt libraries were loaded, so it runs first.
void StopOwnThread() {
  if (g_own == nullptr) return;
  // By name: no call object of ours for Qt to free on the other thread.
  QMetaObject::invokeMethod(qApp, "quit", Qt::QueuedConnection);
  g_own->join();
  delete g_own;
  g_own = nullptr;
}

// The start's hand-over lives on the heap, shared by both threads: the caller may return
// (and its stack frame go) while the GUI thread is still inside notify_one.
struct Handover {
  std::mutex mu;
  std::condition_variable cv;
  bool ready = false;
};

bool StartOwnThread() {
  auto handover = std::make_shared<Handover>();
  g_own = new std::thread([handover] {
    static int argc = 1;
    static char name[] = "cardelm";
    static char* argv[] = {name, nullptr};
    auto* app = new QApplication(argc, argv);
    app->setQuitOnLastWindowClosed(false);
    {
      std::lock_guard<std::mutex> lock(handover->mu);
      handover->ready = true;
    }
    handover->cv.notify_one();
    app->exec();
    // The application and any window left are not destroyed: at exit Qt's own statics may
    // already be gone, and the process is ending anyway.
  });
  std::unique_lock<std::mutex> lock(handover->mu);
  handover->cv.wait(lock, [&] { return handover->ready; });
  std::atexit(StopOwnThread);
  return true;
}

// One call run on the GUI thread for a waiting caller. Qt's own blocking connection waits
// on a semaphore and leaves the call object to the GUI thread, which may still touch it after
// the caller went on; here the caller waits for `done`, set after the call object is no longer
// used, and the shared state outlives whichever side finishes last.
struct BlockingCall {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  const std::function<void()>* fn = nullptr;  // the caller's, alive until done
};

// Runs the oldest queued work item for each of its events, on the GUI thread.
class Drainer : public QObject {
 public:
  bool event(QEvent* e) override {
    bool ours;
    std::function<void()> next;
    {
      // The lock comes before the look at the event: it orders the event's making (before
      // the poster released it) ahead of this read for a race checker too.
      std::lock_guard<std::mutex> lock(g_queue_mu);
      ours = e->type() == kRunNextEvent;
      if (ours && !g_queue.empty()) {
        next = std::move(g_queue.front());
        g_queue.pop_front();
      }
    }
    if (!ours) return QObject::event(e);
    if (next) next();
    return true;
  }
};

// Made once the application is there, living on its thread; never destroyed.
void MakeDrainer() {
  auto* drainer = new Drainer;
  drainer->moveToThread(qApp->thread());
  g_drainer = drainer;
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
  if (g_ok) MakeDrainer();
  return g_ok;
}

bool OnGuiThread() { return qApp != nullptr && QThread::currentThread() == qApp->thread(); }

void PostToGui(std::function<void()> fn) {
  // The work itself goes through our own queue, one Qt event per item to fetch it: the
  // hand-over is then ordered by a mutex any race checker sees, not only by Qt's event
  // queue (whose locks live in a library built without instrumentation). The event is
  // Qt's own type, made and freed inside Qt.
  auto* event = new QEvent(kRunNextEvent);  // made before the lock is released (see Drainer)
  {
    std::lock_guard<std::mutex> lock(g_queue_mu);
    g_queue.push_back(std::move(fn));
  }
  QCoreApplication::postEvent(g_drainer, event);
}

void RunOnGui(const std::function<void()>& fn) {
  if (OnGuiThread()) {
    fn();
    return;
  }
  auto call = std::make_shared<BlockingCall>();
  call->fn = &fn;
  PostToGui([call] {
    (*call->fn)();
    {
      std::lock_guard<std::mutex> lock(call->mu);
      call->fn = nullptr;
      call->done = true;
    }
    call->cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(call->mu);
  call->cv.wait(lock, [&] { return call->done; });
}

}  // namespace cardelm::qtdisplay
