/*
 * Routes each customer-display call to a display created by a dynamically opened screen library or
 * to a built-in headless display. The library is opened at most once, the first time Choose finds
 * a screen and no HEADLESS setting, and its entry function gets a DisplayHost with the plugin
 * version, a settings getter and the cancel hook. Calls that open a window record, per slot, which
 * display took it, and updates and closes then go to that recorded display. Questions skip the
 * slots and go to the current choice.
 */
#include "module/display/display_loader.h"

#include <dlfcn.h>

#include <cstdlib>

#include "module/core/module_state.h"
#include "module/core/settings.h"
#include "module/display/display_plugin.h"
#include "platform/paths.h"

namespace cardelm {
namespace {

// An empty value counts as unset.
bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

}  // namespace

bool ScreenPresent() {
  return EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY") || EnvSet("QT_QPA_PLATFORM");
}

bool HeadlessConfigured(const Settings& settings) {
  // Only the exact value HEADLESS selects headless; a missing key reads as AUTO, and any other
  // value leaves the screen allowed.
  return settings.ini.GetString("CONFIG", kDisplayModeKey, "AUTO", 16) == "HEADLESS";
}

CustomerDisplay* LoadScreenDisplay(const DisplayHost& host, const std::string& path) {
  // With no path, the plugin file name is joined to the directory holding this function's own
  // code, which is found from LoadScreenDisplay's address.
  const std::string file =
      path.empty() ? platform::JoinPath(
                         platform::DirOfAddress(reinterpret_cast<const void*>(&LoadScreenDisplay)),
                         kDisplayPluginFile)
                   : path;
  // RTLD_LOCAL: the library's own copy of the platform code stays its own.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  // A failed open logs dlerror's reason, or the file name when there is none, and returns nullptr
  // so the caller falls back to headless.
  if (handle == nullptr) {
    const char* why = dlerror();
    Log().Line(std::string("[Display] no screen library, headless (") + (why ? why : file) + ")");
    return nullptr;
  }
  auto entry = reinterpret_cast<DisplayPluginEntry>(dlsym(handle, kDisplayPluginEntry));
  CustomerDisplay* display = entry != nullptr ? entry(&host) : nullptr;
  if (display == nullptr) {
    Log().Line("[Display] screen library declined, headless (" + file + ")");
    // Qt may have started threads of its own; a library is never unloaded once opened.
    return nullptr;
  }
  Log().Line("[Display] screen library loaded (" + file + ")");
  return display;
}

LoadedDisplay::LoadedDisplay(Loader load) : load_(std::move(load)) {
  if (!load_) load_ = [](const DisplayHost& host) { return LoadScreenDisplay(host); };
}

CustomerDisplay* LoadedDisplay::Choose() {
  // These checks run on every call, so a later HEADLESS setting or lost screen variables route new
  // windows headless even after loading. load_ runs only once and is not retried if it returned
  // nullptr.
  if (HeadlessConfigured(*CurrentSettings()) || !ScreenPresent()) return &headless_;
  std::call_once(load_once_, [this] {
    DisplayHost host;
    host.version = kDisplayPluginVersion;
    host.settings = [] { return CurrentSettings(); };
    host.user_cancel = [this] { UserCancel(); };
    screen_ = load_(host);
    // loaded_ publishes the pointer to EndAsks, which reads it without going through the
    // once-flag.
    loaded_.store(screen_);
  });
  return screen_ != nullptr ? screen_ : &headless_;
}

CustomerDisplay* LoadedDisplay::Open(Slot slot) {
  CustomerDisplay* d = Choose();
  std::lock_guard<std::mutex> lock(mu_);
  // Example: a message is shown on the screen, then HEADLESS is set, then ShowMessage is called
  // again. Here before is the screen and d is headless, so the screen's message closes first.
  CustomerDisplay* before = where_[slot];
  where_[slot] = d;
  // A window still open on the other display (the configuration changed while it was up)
  // must not stay behind.
  if (before != nullptr && before != d) {
    switch (slot) {
      case kMessage:
        before->CloseMessage();
        break;
      case kPrompt:
        before->CloseCardPrompt();
        break;
      case kContactless:
        before->CloseCardWindow(CardWindow::kContactless);
        break;
      case kCashIc:
        before->CloseCardWindow(CardWindow::kCashIc);
        break;
      case kPadEntry:
        before->ClosePadEntry();
        break;
      case kSignature:
        before->CloseSignatureWindow();
        break;
      case kSlots:
        break;
    }
  }
  return d;
}

CustomerDisplay* LoadedDisplay::Current(Slot slot) {
  std::lock_guard<std::mutex> lock(mu_);
  // A slot with nothing recorded falls to headless, so an update with no prior show only logs.
  return where_[slot] != nullptr ? where_[slot] : &headless_;
}

CustomerDisplay* LoadedDisplay::Close(Slot slot) {
  std::lock_guard<std::mutex> lock(mu_);
  // Clearing the slot sends a second close to headless rather than to the screen again.
  CustomerDisplay* d = where_[slot] != nullptr ? where_[slot] : &headless_;
  where_[slot] = nullptr;
  return d;
}

LoadedDisplay::Slot LoadedDisplay::SlotOf(CardWindow window) {
  return window == CardWindow::kContactless ? kContactless : kCashIc;
}

void LoadedDisplay::ShowMessage(const std::string& text) { Open(kMessage)->ShowMessage(text); }
void LoadedDisplay::UpdateMessage(const std::string& text) {
  Current(kMessage)->UpdateMessage(text);
}
void LoadedDisplay::CloseMessage() { Close(kMessage)->CloseMessage(); }

void LoadedDisplay::ShowCardPrompt(int index, const std::string& text) {
  Open(kPrompt)->ShowCardPrompt(index, text);
}
void LoadedDisplay::CloseCardPrompt() { Close(kPrompt)->CloseCardPrompt(); }

void LoadedDisplay::ShowCardWindow(CardWindow window, const std::string& text) {
  Open(SlotOf(window))->ShowCardWindow(window, text);
}
void LoadedDisplay::UpdateCardWindow(CardWindow window, const std::string& text) {
  Current(SlotOf(window))->UpdateCardWindow(window, text);
}
void LoadedDisplay::CloseCardWindow(CardWindow window) {
  Close(SlotOf(window))->CloseCardWindow(window);
}

void LoadedDisplay::ShowPadEntry(const std::string& title, const std::string& prompt) {
  Open(kPadEntry)->ShowPadEntry(title, prompt);
}
void LoadedDisplay::ClosePadEntry() { Close(kPadEntry)->ClosePadEntry(); }

// Questions are not tracked in slots; each one returns its answer from whatever Choose picks at
// that moment.
KeypadAnswer LoadedDisplay::AskKeypad(const KeypadRequest& r) { return Choose()->AskKeypad(r); }
SignatureAnswer LoadedDisplay::AskSignature(const SignatureRequest& r) {
  return Choose()->AskSignature(r);
}
ListAnswer LoadedDisplay::AskList(const ListRequest& r) { return Choose()->AskList(r); }
QuestionAnswer LoadedDisplay::AskQuestion(const QuestionRequest& r) {
  return Choose()->AskQuestion(r);
}

void LoadedDisplay::OpenSignatureWindow(const SignatureWindowSpec& opening,
                                        SignatureWindowSink* sink) {
  Open(kSignature)->OpenSignatureWindow(opening, sink);
}
void LoadedDisplay::AddSignaturePoint(int x, int y) {
  Current(kSignature)->AddSignaturePoint(x, y);
}
void LoadedDisplay::ClearSignature() { Current(kSignature)->ClearSignature(); }
void LoadedDisplay::SetSignatureStatus(const SignatureStatus& status) {
  Current(kSignature)->SetSignatureStatus(status);
}
void LoadedDisplay::EnableSignatureButtons(bool ok, bool reenter) {
  Current(kSignature)->EnableSignatureButtons(ok, reenter);
}
void LoadedDisplay::CloseSignatureWindow() { Close(kSignature)->CloseSignatureWindow(); }

void LoadedDisplay::EndAsks() {
  // Nothing to end when the screen display was never loaded: the headless one answers at once.
  if (CustomerDisplay* screen = loaded_.load()) screen->EndAsks();
}

}  // namespace cardelm
