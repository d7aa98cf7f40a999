#ifndef MODULE_READERS_CARD_WINDOW_H_
#define MODULE_READERS_CARD_WINDOW_H_

// The pieces every reader window shares: the card-reading window (card info and its
// background and single-reader forms), the cash IC card window and the one-command reader
// utilities. The prologue (settings, call log, listeners stopped, busy flag, port check),
// the prompts, and the window machinery: readers opened and reset, the readers polled (one
// on the caller's thread, two on a thread each), answers handed to the flow's own handler, pauses
// for the list window and PIN entry, the customer's cancel, the stop command, time-outs and the
// closing sequence.

#include <atomic>
#include <climits>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "module/core/settings.h"
#include "module/transport/device_frame.h"
#include "module/transport/ic_commands.h"
#include "module/transport/serial_comm.h"

namespace cardelm {

class ScopedUserCancel;

// Result codes of the reader windows.
inline constexpr int kCardFallbackOff = 0;         // fallback needed, automatic fallback off
inline constexpr int kErrCardNoPortObject = -103;  // no port object while polling
inline constexpr int kErrCardCancelled = -118;     // user, busy flag cleared, list/PIN cancel
inline constexpr int kErrCardTimeout = -119;       // no card within IC_TIMEOUT
inline constexpr int kErrCardReadError = -120;     // port read error
inline constexpr int kErrCardState = -140;         // answer state / kind not acceptable
inline constexpr int kErrCardKind = -141;
inline constexpr int kErrCardAnswerState = -142;
inline constexpr int kErrCardRemoved = -143;           // X1
inline constexpr int kErrCardDeclined = -144;          // X2
inline constexpr int kErrCardReaderError = -145;       // X3, and a refusal frame
inline constexpr int kErrCardInsertedBefore = -146;    // X4
inline constexpr int kErrCardAuthNeeded = -147;        // X5
inline constexpr int kErrCardIntegrityNeeded = -148;   // X6
inline constexpr int kErrCardOther = -149;             // X7 and any other reader code
inline constexpr int kErrCardFallbackTimeout = -154;   // no card within IC_FALLBACK_TIMEOUT
inline constexpr int kErrCardFallbackDisabled = -155;  // fallback needed, IC_FALLBACK_TIMEOUT 0

// Prompt indexes of the card-reading window (the kiosk layout draws them on its pictures).
enum CardPrompt : int {
  kPromptInsertIc = 0,
  kPromptReadCard = 1,
  kPromptChipRequired = 2,
  kPromptFallback = 3,
  kPromptSelected = 4,
  kPromptRemoveCard = 5,
  kPromptReading = 6,
  kPromptReceiving = 7,
  kPromptRemoved = 8,
  kPromptDeclined = 9,
  kPromptError = 10,
  kPromptInsertedBefore = 11,
  kPromptAuthNeeded = 12,
  kPromptIntegrityNeeded = 13,
  kPromptReadError = 15,
  kPromptAnswerError = 16,
  kPromptBarcode = 17,
  kPromptSmartphone = 18,
};
// The prompt's text (CP949), with IC_MSG_CARD / IC_MSG_FALLBACK where they replace it.
// Unknown indexes give an empty text.
std::string CardPromptText(const Settings& s, int index);
// Shows a prompt on the current context's display (the headless display logs it).
void ShowCardPrompt(const Settings& s, int index);
// Error prompts (8-16) are the ones IC_ERR_AUTO = 1 suppresses.
inline bool IsErrorPrompt(int index) { return index >= 8 && index <= 16; }

// A reader error code of slot 1 ("X1".."X7", anything else) and what it does.
struct ReaderErrorRule {
  int prompt;  // -1: none
  int result;
};
ReaderErrorRule ReaderErrorFor(std::string_view code);

// ---- Prologue ----------------------------------------------------------------------

// The settings, the call and result lines and the reader's busy flag are the device-call
// frame's (module/transport/device_call.h).
// Step 2: stops the card-event listeners on both readers, then waits (100 ms steps, at most
// 31) while a callback of theirs is still running; logs "Callback IS RUNNING" if one is.
void StopListenersBeforeCardRead();

// The busy flag of reader `index`.
std::atomic<int>& ReaderBusyFlagOf(int index);

// ---- Window machinery ----------------------------------------------------------------

struct ReaderWindowConfig {
  int only_reader = 0;                 // 0: both readers; 1 or 2: that reader alone
  int timeout_ticks = 150;             // empty 200 ms reads before -119
  int fallback_timeout_ticks = 150;    // the same in fallback mode, before -154
  bool err_auto = true;                // IC_ERR_AUTO: errors close at once, no error prompt
  bool check_fallback_timeout = true;  // fallback mode with a zero fallback time-out: -155
  // DISP_TRAN 0, or a reading that keeps off the screen (the background form, the indexed
  // chip reading): the window runs without showing anything, so nothing to cancel there.
  bool hidden = false;
  // The busy flag the caller holds: another thread clearing it cancels the window (-118).
  std::atomic<int>* hold = nullptr;
  int hold_token = 0;  // the token the caller took `hold` with
};

// One opened reader as its polling thread sees it.
class ReaderLink {
 public:
  ReaderLink(int index, std::shared_ptr<SerialCommCls> port)
      : index_(index), port_(std::move(port)), reader_(port_) {}
  int index() const { return index_; }
  IcReader& reader() { return reader_; }
  SerialCommCls* port() const { return port_.get(); }
  // This link's thread has written a follow-up command (unknown answers are then ignored).
  bool sent_follow_up = false;

 private:
  int index_;
  std::shared_ptr<SerialCommCls> port_;
  IcReader reader_;
};

// The window: open, reset, first command, polling threads, answer handling through the
// flow's handler, close. One window per card reading; not reusable.
class ReaderWindow {
 public:
  // What the answer handler returns to keep polling.
  static constexpr int kContinue = INT_MIN;
  // The handler's answer for "this thread stops, the window stays open until the user
  // closes it" (error shown with IC_ERR_AUTO = 0, unknown answer).
  static constexpr int kStopThread = INT_MIN + 1;

  using AnswerHandler = std::function<int(ReaderLink& link, const DeviceResponse& answer)>;

  ReaderWindow(DevicePorts& ports, const Settings& s, const ReaderWindowConfig& config);
  ~ReaderWindow();  // closes when not closed yet
  ReaderWindow(const ReaderWindow&) = delete;
  ReaderWindow& operator=(const ReaderWindow&) = delete;

  // Opens the reader roles (200/100 ms). 1, or -102 with every role closed. Marks the
  // readers as held by a card window (ReadersInCardWindow) until Close.
  int Open();
  // T1 (transaction '3', media 'F') to every opened reader, then the reset pause.
  void ResetAll();
  // The first command to every opened reader; a reader whose command fails is dropped.
  // 1, or -102 when none is left.
  int SendFirst(const std::function<int(ReaderLink&)>& send);
  // Polls the readers and waits for the result (handler results, poll failures, the
  // customer's cancel, the busy flag cleared). A single reader is polled on the calling
  // thread, two readers on a thread each. Closes the window and returns the result.
  int Run(AnswerHandler on_answer);

  // ---- for the handlers (on the polling thread) ----
  // Shows a prompt (error prompts only when err_auto is off).
  void Prompt(int index);
  // The end of an error: with err_auto the result `code`; otherwise the error prompt is
  // shown and kStopThread (the window waits for the user, then -118).
  int EndWithError(int prompt, int code);
  // Pauses every polling thread while `step` runs (the list window, PIN entry).
  int Paused(const std::function<int()>& step);
  void SetFallback(bool on) { fallback_.store(on); }
  bool fallback() const { return fallback_.load(); }
  // Which reader delivered the last frame (1 or 2; 0 none yet).
  int delivered_index() const { return delivered_.load(); }
  const Settings& settings() const { return settings_; }
  // The window is ending (closed, or cancelled by the customer or the busy flag): handlers
  // coming back from the customer give up instead of sending the reader a follow-up.
  bool closing() const { return done_.load() || Cancelled(); }

 private:
  void Poll(ReaderLink* link, const AnswerHandler& on_answer);
  int PollOnce(ReaderLink* link, const AnswerHandler& on_answer, int* empty_reads);
  void Finish(int result);
  void Close(int result);
  bool Cancelled() const;

  DevicePorts& ports_;
  const Settings& settings_;
  ReaderWindowConfig config_;
  std::vector<std::unique_ptr<ReaderLink>> links_;
  std::vector<PortRole> opened_;
  std::vector<std::thread> threads_;
  std::unique_ptr<ScopedUserCancel> user_cancel_;
  std::atomic<bool> fallback_{false};
  std::atomic<int> delivered_{0};
  std::atomic<int> paused_{0};
  std::atomic<int> running_threads_{0};
  std::atomic<bool> done_{false};
  std::atomic<bool> closed_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  int result_ = 0;
  bool have_result_ = false;
  int stopped_threads_ = 0;
};

}  // namespace cardelm

#endif  // MODULE_READERS_CARD_WINDOW_H_
