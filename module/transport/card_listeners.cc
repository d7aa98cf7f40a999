/*
 * Keeps a registry of card-event listeners with one slot for each reader index, all behind one
 * mutex, so that stopping, polling or dropping callbacks never races a listener that is
 * registering or leaving. StopCardListenersAndWait stops every listener, then polls Active in 100
 * ms steps until none is left or the wait runs out. ReadersInCardWindow is a separate process-wide
 * atomic that lives here beside the registry.
 */
#include "module/transport/card_listeners.h"

#include <array>
#include <chrono>
#include <mutex>
#include <thread>

#include "module/core/module_state.h"

namespace cardelm {
namespace {

std::mutex& RegistryMutex() {
  static std::mutex mu;
  return mu;
}

std::array<CardListener*, 2>& Slots() {
  static std::array<CardListener*, 2> slots{};
  return slots;
}

}  // namespace

void SetCardListener(int reader_index, CardListener* listener) {
  // Any other index is ignored. Slot 0 holds reader 1 and slot 1 holds reader 2.
  if (reader_index != 1 && reader_index != 2) return;
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Slots()[reader_index - 1] = listener;
}

int StopCardListeners() {
  // Under the lock: a listener leaves the registry before it is destroyed, so none goes
  // away while it is being stopped. Its Stop() must not call back into the registry.
  std::lock_guard<std::mutex> lock(RegistryMutex());
  int stopped = 0;
  for (CardListener* l : Slots()) {
    if (l != nullptr && l->Stop()) ++stopped;
  }
  return stopped;
}

bool AnyCardCallbackRunning() {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  for (CardListener* l : Slots()) {
    if (l != nullptr && l->CallbackRunning()) return true;
  }
  return false;
}

void DropCardCallbacks() {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  for (CardListener* l : Slots()) {
    if (l != nullptr) l->DropCallback();
  }
}

bool AnyCardListenerActive() {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  for (CardListener* l : Slots()) {
    if (l != nullptr && l->Active()) return true;
  }
  return false;
}

bool StopCardListenersAndWait(int wait_ms) {
  StopCardListeners();
  // Example: with wait_ms 250 and a listener that stays active, the checks come at 0, 100 and 200
  // ms, each followed by a sleep; at 300 the limit is reached, so it gives up after 300 ms of
  // sleeping. With wait_ms 0 it gives up at the first active check without sleeping.
  for (int waited = 0; AnyCardListenerActive(); waited += 100) {
    if (waited >= wait_ms) {
      Log().Line("Callback IS RUNNING");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

std::atomic<int>& ReadersInCardWindow() {
  static std::atomic<int> readers{0};
  return readers;
}

}  // namespace cardelm
