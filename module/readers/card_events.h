#ifndef MODULE_READERS_CARD_EVENTS_H_
#define MODULE_READERS_CARD_EVENTS_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "module/core/settings.h"
#include "module/transport/card_listeners.h"
#include "module/transport/serial_comm.h"

namespace cardelm {

// The POS program's callback: (event, data); called on the listener's thread.
using CardEventCallback = void (*)(int event, const char* data);

// Events the listener delivers (first callback argument).
inline constexpr int kCardEventStandard = 549;     // "EN02" block + masked number
inline constexpr int kCardEventExtended = 1066;    // the 549, a 5- and a 512-character field
inline constexpr int kCardEventAdditional = 1200;  // read kind 'A': the additional data
inline constexpr int kCardEventNothing = 1;        // nothing to deliver / list answered
inline constexpr int kCardEventInsertChip = 2;     // chip card swiped: insert it
inline constexpr int kCardEventRecall5 = 3;        // asked to read again with media '5'
inline constexpr int kCardEventRecall9 = 4;        // ... with media '9'
inline constexpr int kCardEventFallback = 5;       // read kind '3'
inline constexpr int kCardEventKind8 = 6;          // read kind '8'
inline constexpr int kCardEventSendFailed = 255;   // the follow-up command was not written
inline constexpr int kCardEventReopenFailed = -1;  // the port did not reopen for it

// What one frame from an idle reader means to the listener: the event with its data, and a
// follow-up command the listener sends before delivering it.
struct CardEventPlan {
  enum class FollowUp { kNone, kChooseFirst, kReadAgain };
  int event = kCardEventNothing;
  std::string data;  // card data: wiped by the owner
  FollowUp follow_up = FollowUp::kNone;
  char tran = '0';   // S2 of a read-again: the answer state
  char media = '0';  // and '5' or '9'
  ~CardEventPlan();
};

// Turns `n` bytes read from the reader into the plan. Anything that is not a well-formed
// frame is event 1. `extended` asks for 1066 in place of 549.
CardEventPlan PlanCardEvent(const uint8_t* frame, int n, bool extended);

// The log copy of an event's data: the "EN02" tag and the first six characters of the
// masked number stay, everything else is '*'.
std::string MaskedEventData(const std::string& data);

struct ListenerRun;

// The card-event listener of one reader (1 main, 2 second). Registration takes the reader's
// busy flag, resets the reader for card events and starts a thread that holds the reader
// open for about 12 seconds, reads the first frame that arrives and delivers it as one event.
// Stopping ends the thread's wait at once (its port is cancelled); the callback never starts
// after Stop() returns, and never fires twice for one frame.
class CardEventListener : public CardListener {
 public:
  explicit CardEventListener(int index);

  // Settings already loaded. 1, -101, -102 (the reader did not open), -161 (the reader is
  // busy with another operation), -4441 (no callback), -4442 (a listener still winding down).
  int Register(DevicePorts& ports, const Settings& s, CardEventCallback callback, bool extended);
  // The stop routine: 1 when the listener finished within the wait (or none ran), else 0.
  bool Stop() override;
  bool CallbackRunning() const override;
  void DropCallback() override;
  // A listener thread other than the calling one is still running.
  bool Active() const override;
  // S2 on the listening port, without reading: 1, -160, -159, -103, -105.
  int Recall(int tran_type, int media_type);

  int index() const { return index_; }

 private:
  void Run(std::shared_ptr<ListenerRun> run, DevicePorts* ports, int port_number, int baud);
  bool StopRun(const std::shared_ptr<ListenerRun>& run);
  void Deliver(const std::shared_ptr<ListenerRun>& run, const CardEventPlan& plan);
  void Finish(const std::shared_ptr<ListenerRun>& run);

  const int index_;
  const PortRole role_;
  std::atomic<int>& flag_;
  std::mutex control_mu_;  // one registration or stop at a time (never the listener's own)
  mutable std::mutex mu_;  // the current run, callbacks, ports of runs
  // The listener's reads and a recall's exchange take turns on the port: the listener would
  // otherwise take the reader's acknowledgement of the recall as its event, and the recall
  // would wait in vain for it. A recall raises `recalling_` so the listener lets it in.
  std::mutex io_mu_;
  std::atomic<int> recalling_{0};
  std::condition_variable ended_;
  std::shared_ptr<ListenerRun> current_;
};

// The listener of reader 1 or 2 (anything else: 1). Lives for the whole process.
CardEventListener& CardEvents(int index);

// The export frames: settings, call log, the work, result log.
int RegisterCardEvents(DevicePorts& ports, const char* name, int index, CardEventCallback callback,
                       bool extended);
int UnregisterCardEvents(const char* name, int index);
int RecallCardEvents(const char* name, int index, int tran_type, int media_type);

}  // namespace cardelm

#endif  // MODULE_READERS_CARD_EVENTS_H_
