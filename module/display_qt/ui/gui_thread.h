#ifndef MODULE_DISPLAY_QT_UI_GUI_THREAD_H_
#define MODULE_DISPLAY_QT_UI_GUI_THREAD_H_

#include <functional>

// The thread the customer windows live on. When the host program already runs a
// QApplication its GUI thread is used; otherwise the library starts a thread of its own
// that creates the application and runs its event loop until the process exits.
namespace cardelm::qtdisplay {

// Starts (or finds) the GUI thread. False when the process has a Qt application that
// cannot show widgets (a console QCoreApplication) or none can be created.
bool StartGuiThread();
// True on the GUI thread.
bool OnGuiThread();
// Queues `fn` for the GUI thread and returns at once; calls keep their order.
void PostToGui(std::function<void()> fn);
// Runs `fn` on the GUI thread and waits for it (runs it at once when already there).
void RunOnGui(const std::function<void()>& fn);

}  // namespace cardelm::qtdisplay

#endif  // MODULE_DISPLAY_QT_UI_GUI_THREAD_H_
