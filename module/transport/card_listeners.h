#ifndef MODULE_TRANSPORT_CARD_LISTENERS_H_
#define MODULE_TRANSPORT_CARD_LISTENERS_H_

#include <atomic>

namespace cardelm {

// A card-event listener: a thread that holds a reader open and calls a registered callback
// when a card arrives. Flows that need the readers or the pad to themselves (PIN entry, the
// stop command) stop the listeners first, through the registry below; the listener itself
// registers when it starts and leaves when it ends.
class CardListener {
 public:
  virtual ~CardListener() = default;
  // Clears the run mark, waits for the thread (bounded) and releases it. True when it
  // finished within the wait.
  virtual bool Stop() = 0;
  // The registered callback is being called right now.
  virtual bool CallbackRunning() const = 0;
  // Forgets the registered callback.
  virtual void DropCallback() = 0;
  // Its thread is still running (winding down after a stop that ran out of time). A
  // listener asked from its own thread (inside its callback) does not count itself.
  virtual bool Active() const { return false; }
};

// One slot per reader index (1 main, 2 second). Null empties the slot. Thread-safe; the
// registry never owns a listener.
void SetCardListener(int reader_index, CardListener* listener);
// Stops every registered listener; the number that were stopped.
int StopCardListeners();
bool AnyCardCallbackRunning();
void DropCardCallbacks();
bool AnyCardListenerActive();
// What a flow that needs the readers does first: stop the listeners, then wait up to
// `wait_ms` (in 100 ms steps) while any is still active; logs "Callback IS RUNNING" and
// goes on when one is. True when none was left running.
bool StopCardListenersAndWait(int wait_ms);

// Set (1 main reader, 2 second reader, 3 both) while a card-reading window holds the reader
// roles open and polls them. A PIN pad wired to the same port as such a reader borrows the
// reader's open port instead of opening its own.
std::atomic<int>& ReadersInCardWindow();

}  // namespace cardelm

#endif  // MODULE_TRANSPORT_CARD_LISTENERS_H_
