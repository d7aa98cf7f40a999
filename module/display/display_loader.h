#ifndef MODULE_DISPLAY_DISPLAY_LOADER_H_
#define MODULE_DISPLAY_DISPLAY_LOADER_H_

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "module/display/customer_display.h"
#include "module/display/display_plugin.h"
#include "module/display/headless_display.h"

namespace cardelm {

struct Settings;

// Configuration key (section CONFIG) that keeps the module off the screen: "HEADLESS"
// never opens a window; "AUTO" (the default, and any other value) opens the screen
// library when a display is there.
inline constexpr char kDisplayModeKey[] = "DISPLAY_MODE";

// True when the process can reach a screen: DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM set
// and not empty.
bool ScreenPresent();
// True when the settings keep the module headless.
bool HeadlessConfigured(const Settings& settings);

// Opens the screen library once and creates its display; nullptr when the file is missing,
// does not load, is from another build or declines. `path` empty: the library beside
// libcardelm.so. Never unloaded.
CustomerDisplay* LoadScreenDisplay(const DisplayHost& host, const std::string& path = "");

// The module's own display: each call goes to the screen library's display when a screen
// is present and the configuration allows it, to the headless display otherwise. The
// choice is made when a window opens (or a question is asked); its later updates and its
// close follow the window to where it opened, even if the configuration changed between.
// The customer's cancel on any window ends the device wait registered with this object.
class LoadedDisplay : public CustomerDisplay {
 public:
  // `load` opens the screen display (tests pass their own); by default LoadScreenDisplay.
  using Loader = std::function<CustomerDisplay*(const DisplayHost&)>;
  explicit LoadedDisplay(Loader load = nullptr);

  void ShowMessage(const std::string& text) override;
  void UpdateMessage(const std::string& text) override;
  void CloseMessage() override;
  void ShowCardPrompt(int index, const std::string& text) override;
  void CloseCardPrompt() override;
  void ShowCardWindow(CardWindow window, const std::string& text) override;
  void UpdateCardWindow(CardWindow window, const std::string& text) override;
  void CloseCardWindow(CardWindow window) override;
  void ShowPadEntry(const std::string& title, const std::string& prompt) override;
  void ClosePadEntry() override;
  KeypadAnswer AskKeypad(const KeypadRequest& request) override;
  SignatureAnswer AskSignature(const SignatureRequest& request) override;
  ListAnswer AskList(const ListRequest& request) override;
  QuestionAnswer AskQuestion(const QuestionRequest& request) override;
  void EndAsks() override;
  void OpenSignatureWindow(const SignatureWindowSpec& opening, SignatureWindowSink* sink) override;
  void AddSignaturePoint(int x, int y) override;
  void ClearSignature() override;
  void SetSignatureStatus(const SignatureStatus& status) override;
  void EnableSignatureButtons(bool ok, bool reenter) override;
  void CloseSignatureWindow() override;

  // Where the next window would open (for tests and the log).
  CustomerDisplay* Choose();

 private:
  enum Slot { kMessage, kPrompt, kContactless, kCashIc, kPadEntry, kSignature, kSlots };
  CustomerDisplay* Open(Slot slot);
  CustomerDisplay* Current(Slot slot);
  CustomerDisplay* Close(Slot slot);
  static Slot SlotOf(CardWindow window);

  Loader load_;
  HeadlessDisplay headless_;
  std::once_flag load_once_;
  CustomerDisplay* screen_ = nullptr;              // set once by load_once_
  std::atomic<CustomerDisplay*> loaded_{nullptr};  // screen_, once it is there
  std::mutex mu_;
  CustomerDisplay* where_[kSlots] = {};
};

}  // namespace cardelm

#endif  // MODULE_DISPLAY_DISPLAY_LOADER_H_
