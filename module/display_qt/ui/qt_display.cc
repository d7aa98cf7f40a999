/*
 * Implements the customer display by turning every call into work queued to the GUI thread with
 * PostToGui, so windows are only created, changed and deleted there. The prompt windows and the
 * pad windows live in QPointer slots that later calls look up, close with Dispose and replace. The
 * Ask calls build a fresh window and block in AskOnGui until its on_done hands over an answer;
 * that window then deletes itself. Pad signature presses reach the sink only under sink_mu_ and
 * only for the current generation. Customer cancels go to the host on a separate thread, which the
 * destructor waits for.
 */
#include "module/display_qt/ui/qt_display.h"

#include <QApplication>
#include <QEventLoop>
#include <condition_variable>
#include <memory>
#include <thread>

#include "module/core/settings.h"
#include "module/display_qt/ui/choice_windows.h"
#include "module/display_qt/ui/gui_thread.h"
#include "module/display_qt/ui/keypad_window.h"
#include "module/display_qt/ui/looks.h"
#include "module/display_qt/ui/prompt_window.h"
#include "module/display_qt/ui/signature_windows.h"
#include "platform/wipe.h"

namespace cardelm::qtdisplay {
namespace {

// One answer handed from the GUI thread to the asking thread.
template <typename Answer>
struct Pending {
  // Guards done and answer, which the GUI thread writes and the asking thread reads.
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  Answer answer;
  QEventLoop* loop = nullptr;  // when the asker is the GUI thread itself

  void Give(Answer a) {
    {
      std::lock_guard<std::mutex> lock(mu);
      // Only the first answer counts. A window that reports twice cannot overwrite it or wake the
      // asker again.
      if (done) return;
      answer = std::move(a);
      done = true;
    }
    cv.notify_all();
    if (loop != nullptr) loop->quit();
  }
};

// Opens a window on the GUI thread with `open(give)` and waits for what it gives.
template <typename Answer, typename Open>
Answer AskOnGui(Open open) {
  // Every copy of give holds this shared state, so a window that answers after the asker has
  // returned still writes into live memory.
  auto pending = std::make_shared<Pending<Answer>>();
  auto give = [pending](Answer a) { pending->Give(std::move(a)); };
  // Waiting on the condition variable here would block the very thread that must run the window; a
  // nested event loop keeps the GUI working instead.
  if (OnGuiThread()) {
    QEventLoop loop;
    pending->loop = &loop;
    open(give);
    // open may have answered synchronously. Then quit ran before exec, and exec would wait for a
    // quit that never comes again.
    if (!pending->done) loop.exec();
    pending->loop = nullptr;
  } else {
    PostToGui([open, give] { open(give); });
    std::unique_lock<std::mutex> lock(pending->mu);
    // The predicate covers spurious wakeups and a Give that ran before this thread began to wait.
    pending->cv.wait(lock, [&] { return pending->done; });
  }
  // Taking the lock pairs with Give's write, so the answer moved out is the one fully stored.
  std::lock_guard<std::mutex> lock(pending->mu);
  return std::move(pending->answer);
}

// Every window the display opens goes through this, so a reused window hidden behind others comes
// to the front again.
void Present(QWidget* w) {
  w->show();
  w->raise();
  w->activateWindow();
}

template <typename W>
void Dispose(QPointer<W>* slot) {
  // data() is null once the window is deleted, so disposing an empty or already gone slot only
  // clears it.
  if (W* w = slot->data()) {
    w->CloseQuietly();
    // Deletion is left to the event loop, so the window stays valid for the rest of the event
    // being handled.
    w->deleteLater();
  }
  *slot = nullptr;
}

}  // namespace

QtDisplay::QtDisplay(const DisplayHost& host) : host_(host) {}

QtDisplay::~QtDisplay() {
  {
    // Cleared first, so no pad signature press handled after this point reaches a sink that may go
    // with the display.
    std::lock_guard<std::mutex> lock(sink_mu_);
    sink_ = nullptr;
    // Bumping the generation also voids every on_button closure already made.
    ++sink_generation_;
  }
  // Queued work runs in order, so once this call has run nothing queued before it is left.
  RunOnGui([this] {
    // A window waiting for its deferred deletion calls back no more.
    for (QPointer<PromptWindow>* slot : {&message_, &prompt_, &contactless_, &cash_ic_}) {
      // QPointer is null for windows already deleted, so only live windows lose their callbacks.
      if (*slot) (*slot)->on_user_cancel = nullptr;
    }
    if (pad_entry_) pad_entry_->on_cancel = nullptr;
    if (signature_) signature_->on_button = nullptr;
    Dispose(&message_);
    Dispose(&prompt_);
    Dispose(&contactless_);
    Dispose(&cash_ic_);
    Dispose(&pad_entry_);
    Dispose(&signature_);
  });
  // No window can start a cancel now; those started finish first.
  std::unique_lock<std::mutex> lock(cancel_mu_);
  // Each cancel thread captures this and locks cancel_mu_ on its way out, so the display must
  // outlive all of them.
  cancel_cv_.wait(lock, [this] { return cancels_running_ == 0; });
}

std::shared_ptr<const Settings> QtDisplay::SettingsNow() const {
  // The host's settings callback may be missing or may return null. In either case a
  // default-constructed Settings is used, so windows always get settings to read.
  std::shared_ptr<const Settings> s = host_.settings ? host_.settings() : nullptr;
  return s != nullptr ? s : std::make_shared<const Settings>();
}

void QtDisplay::CustomerCancelled() const {
  // Never into the module from the GUI thread.
  if (!host_.user_cancel) return;
  // A thread of its own, not Qt's pool: its start orders what the GUI thread wrote before
  // for any race checker, and the display's end waits for it.
  std::lock_guard<std::mutex> lock(cancel_mu_);
  // The count rises before the thread starts, under the lock the destructor waits on. The
  // destructor therefore cannot see zero while a cancel is about to begin.
  ++cancels_running_;
  std::thread([this, cancel = host_.user_cancel] {
    cancel();
    std::lock_guard<std::mutex> lock(cancel_mu_);
    --cancels_running_;
    cancel_cv_.notify_all();  // under the lock: the display may go once it is released
  }).detach();
}

void QtDisplay::ShowPrompt(QPointer<PromptWindow>* slot, int kind, int index,
                           const std::string& text) {
  // Settings are read on the calling thread at call time and carried into the queued work.
  auto settings = SettingsNow();
  PostToGui([this, slot, kind, index, settings, text = FromCp949(text)] {
    // A shown window is replaced, with the looks of the settings now; the message window is
    // kept between messages and only restyled (it comes and goes with every device step).
    PromptWindow* w = slot->data();
    // Example: a second ShowCardPrompt(2, ...) keeps the open card window and only calls ShowText
    // with index 2. A second ShowMessage restyles the kept window. A second ShowCardWindow closes
    // the old window and builds a new one.
    const bool keep = w != nullptr && kind == static_cast<int>(PromptWindow::Kind::kCardPrompt);
    const bool reuse = w != nullptr && kind == static_cast<int>(PromptWindow::Kind::kMessage);
    if (reuse) {
      w->Restyle(settings);
    } else if (!keep) {
      Dispose(slot);
      w = new PromptWindow(static_cast<PromptWindow::Kind>(kind), settings);
      // A cancel from the window goes to the host off the GUI thread.
      w->on_user_cancel = [this] { CustomerCancelled(); };
      *slot = w;
    }
    // The index is -1 for every kind but the card prompt.
    w->ShowText(text, index);
    Present(w);
  });
}

void QtDisplay::ClosePrompt(QPointer<PromptWindow>* slot) {
  PostToGui([slot] { Dispose(slot); });
}

void QtDisplay::ShowMessage(const std::string& text) {
  ShowPrompt(&message_, static_cast<int>(PromptWindow::Kind::kMessage), -1, text);
}

void QtDisplay::UpdateMessage(const std::string& text) {
  PostToGui([this, text = FromCp949(text)] {
    // Only a shown message changes. After CloseMessage the window is hidden but kept, so updates
    // are dropped until the next ShowMessage.
    if (message_ && message_->isVisible()) message_->ShowText(text);
  });
}

void QtDisplay::CloseMessage() {
  PostToGui([this] {
    // The window is hidden, not disposed, so ShowMessage can reuse and restyle it.
    if (message_) message_->CloseQuietly();
  });
}

void QtDisplay::ShowCardPrompt(int index, const std::string& text) {
  ShowPrompt(&prompt_, static_cast<int>(PromptWindow::Kind::kCardPrompt), index, text);
}

void QtDisplay::CloseCardPrompt() { ClosePrompt(&prompt_); }

void QtDisplay::ShowCardWindow(CardWindow window, const std::string& text) {
  if (window == CardWindow::kContactless) {
    ShowPrompt(&contactless_, static_cast<int>(PromptWindow::Kind::kContactless), -1, text);
  } else {
    ShowPrompt(&cash_ic_, static_cast<int>(PromptWindow::Kind::kCashIc), -1, text);
  }
}

void QtDisplay::UpdateCardWindow(CardWindow window, const std::string& text) {
  // Any value other than kContactless addresses the cash IC slot, as in ShowCardWindow and
  // CloseCardWindow.
  QPointer<PromptWindow>* slot = window == CardWindow::kContactless ? &contactless_ : &cash_ic_;
  PostToGui([slot, text = FromCp949(text)] {
    // Nothing is opened here; an update before the matching Show is dropped.
    if (*slot) (*slot)->ShowText(text);
  });
}

void QtDisplay::CloseCardWindow(CardWindow window) {
  ClosePrompt(window == CardWindow::kContactless ? &contactless_ : &cash_ic_);
}

void QtDisplay::ShowPadEntry(const std::string& title, const std::string& prompt) {
  PostToGui([this, title = FromCp949(title), prompt = FromCp949(prompt)] {
    // Created once and then kept; repeated calls only replace the texts and bring the window
    // forward.
    if (!pad_entry_) {
      pad_entry_ = new PadEntryWindow(title, prompt);
      pad_entry_->on_cancel = [this] { CustomerCancelled(); };
    }
    pad_entry_->SetTexts(title, prompt);
    Present(pad_entry_);
  });
}

void QtDisplay::ClosePadEntry() {
  PostToGui([this] { Dispose(&pad_entry_); });
}

KeypadAnswer QtDisplay::AskKeypad(const KeypadRequest& request) {
  auto settings = SettingsNow();
  return AskOnGui<KeypadAnswer>([request, settings](std::function<void(KeypadAnswer)> give) {
    auto* w = new KeypadWindow(request, settings);
    // The window answers once through give and then schedules its own deletion. No slot holds it,
    // which is why EndAsks searches the top-level widgets for it.
    w->on_done = [w, give](KeypadAnswer a) {
      give(std::move(a));
      w->deleteLater();
    };
    Present(w);
    w->setFocus();
  });
}

SignatureAnswer QtDisplay::AskSignature(const SignatureRequest& request) {
  auto settings = SettingsNow();
  return AskOnGui<SignatureAnswer>([request, settings](std::function<void(SignatureAnswer)> give) {
    auto* w = new KioskSignatureWindow(request, settings);
    w->on_done = [w, give](SignatureAnswer a) {
      give(std::move(a));
      w->deleteLater();
    };
    Present(w);
    w->setFocus();
  });
}

void QtDisplay::EndAsks() {
  PostToGui([] {
    // Closing an Ask window the way the customer would counts as the customer's cancel.
    for (QWidget* w : QApplication::topLevelWidgets()) {
      // Ask windows are found by type, since no slot holds them.
      const bool ask = dynamic_cast<ChoiceWindow*>(w) != nullptr ||
                       dynamic_cast<KeypadWindow*>(w) != nullptr ||
                       dynamic_cast<KioskSignatureWindow*>(w) != nullptr;
      if (ask && w->isVisible()) w->close();
    }
  });
}

ListAnswer QtDisplay::AskList(const ListRequest& request) {
  return AskOnGui<ListAnswer>([request](std::function<void(ListAnswer)> give) {
    QStringList labels, names;
    for (size_t i = 0; i < request.labels.size(); ++i) {
      labels << FromCp949(request.labels[i]);
      // The names item0, item1, ... follow label order, so an index from the window matches
      // request.labels.
      names << QStringLiteral("item%1").arg(i);
    }
    auto* w = new ChoiceWindow(QStringLiteral("listWindow"), FromCp949(request.title), labels,
                               names, true, request.timeout_seconds);
    w->on_done = [w, give](int index) {
      ListAnswer a;
      // Example: on_done(3) gives kDone with index 3; on_done(-2) gives kTimedOut; any other
      // negative, such as -1, gives kCancelled. Both failures set index -1.
      a.outcome = index >= 0    ? DisplayOutcome::kDone
                  : index == -2 ? DisplayOutcome::kTimedOut
                                : DisplayOutcome::kCancelled;
      a.index = index >= 0 ? index : -1;
      give(a);
      w->deleteLater();
    };
    Present(w);
    w->setFocus();
  });
}

QuestionAnswer QtDisplay::AskQuestion(const QuestionRequest& request) {
  return AskOnGui<QuestionAnswer>([request](std::function<void(QuestionAnswer)> give) {
    auto* w = new ChoiceWindow(QStringLiteral("questionWindow"), FromCp949(request.text),
                               {QString::fromUtf8("예"), QString::fromUtf8("아니오")},
                               {QStringLiteral("yes"), QStringLiteral("no")}, false,
                               request.timeout_seconds);
    w->on_done = [w, give](int index) {
      QuestionAnswer a;
      a.outcome = index >= 0    ? DisplayOutcome::kDone
                  : index == -2 ? DisplayOutcome::kTimedOut
                                : DisplayOutcome::kCancelled;
      // Index 0 is the first button, "예". A timeout or cancel therefore leaves yes false.
      a.yes = index == 0;
      give(a);
      w->deleteLater();
    };
    Present(w);
    w->setFocus();
  });
}

void QtDisplay::OpenSignatureWindow(const SignatureWindowSpec& opening, SignatureWindowSink* sink) {
  unsigned generation;
  {
    std::lock_guard<std::mutex> lock(sink_mu_);
    sink_ = sink;
    // Each open gets a new generation, and the new window's callbacks capture it.
    generation = ++sink_generation_;
  }
  PostToGui([this, opening, generation] {
    // The old window is replaced, and its callback carries an older generation. Example: the
    // window opened at generation 3 is closed, which makes the generation 4, so a late press from
    // it compares 3 with 4 and is dropped.
    Dispose(&signature_);
    signature_ = new PadSignatureWindow(opening);
    signature_->on_button = [this, generation](SignatureButton button) {
      std::lock_guard<std::mutex> lock(sink_mu_);
      // OnButton runs under sink_mu_, so once CloseSignatureWindow or the destructor has taken the
      // lock, no press is still being delivered.
      if (sink_ != nullptr && generation == sink_generation_) sink_->OnButton(button);
    };
    Present(signature_);
    signature_->setFocus();
  });
}

void QtDisplay::AddSignaturePoint(int x, int y) {
  PostToGui([this, x, y] {
    // Points sent while no pad window is open are dropped.
    if (signature_) signature_->AddPoint(x, y);
  });
}

void QtDisplay::ClearSignature() {
  PostToGui([this] {
    if (signature_) signature_->Clear();
  });
}

void QtDisplay::SetSignatureStatus(const SignatureStatus& status) {
  PostToGui([this, status] {
    if (signature_) signature_->SetStatus(status);
  });
}

void QtDisplay::EnableSignatureButtons(bool ok, bool reenter) {
  PostToGui([this, ok, reenter] {
    if (signature_) signature_->EnableButtons(ok, reenter);
  });
}

void QtDisplay::CloseSignatureWindow() {
  {
    // No press reaches the sink after this returns.
    std::lock_guard<std::mutex> lock(sink_mu_);
    sink_ = nullptr;
    ++sink_generation_;
  }
  PostToGui([this] { Dispose(&signature_); });
}

}  // namespace cardelm::qtdisplay
