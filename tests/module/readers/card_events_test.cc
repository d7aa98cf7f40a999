// The card-event listener and its busy flag over scripted ports: what each reader answer
// becomes, the answer faults, stopping a listener from other threads, and busy flags that
// a holder gives back only while they are its own.
#include "module/readers/card_events.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "module/transport/busy_flags.h"
#include "module/transport/card_listeners.h"
#include "module/transport/device_codes.h"
#include "module/transport/device_frame.h"
#include "module/transport/stop_process.h"
#include "platform/ascii.h"
#include "tests/support/card_event_recorder.h"
#include "tests/support/pad_test_context.h"

namespace cardelm {
namespace {

namespace ascii = platform::ascii;
using testing_support::PadTestContext;
using testing_support::ScriptedPort;

// A reader answer: code, state, kind, fields.
std::string Answer(const std::string& code, char state, char kind,
                   const std::vector<std::string>& fields) {
  // Frame body layout: code at body offset 0, "0300", state, kind, then one separator before each
  // field. Codes() in the listener fixture reads the code and kind back at frame offsets 4 and 11.
  std::string body = code + "0300" + state + kind;
  for (const std::string& f : fields) body += ascii::kFs + f;
  // 0xEF is the same header value card_answer_test uses for reader answers.
  return BuildFrame(0xEF, body);
}

// U1 layout: type, number, short, -, encrypted source, additional, key [, extended].
std::string U1(char kind, const std::string& result, bool extended_slot = false) {
  std::vector<std::string> f = {result, "01",     "453201******0366", "12345",
                                "",     "A1B2C3", "ADDITIONAL",       "KEYID000000000000001"};
  // A ninth slot changes the outcome: "U1 with extended slot" expects event 1 with no data.
  if (extended_slot) f.push_back("EXT");
  return Answer("U1", '0', kind, f);
}

std::string S2(char state, char kind, const std::string& result) {
  return Answer("S2", state, kind,
                {result, "01", "453201******0366", "", "A1B2C3", "ADDITIONAL",
                 "KEYID000000000000001", "54321", "EXTENDED"});
}

// What the module gave the callback.
using Seen = testing_support::CardEventRecorder;
// The callback is a plain function pointer with no user data, so the recorder is reached through
// this global. The listener fixture sets it and clears it.
Seen* g_seen = nullptr;
// Record dereferences g_seen as it stands, so it may only be called while a fixture has set it.
void Record(int event, const char* data) { g_seen->Add(event, data); }

// Where an event carries data, its size equals the event number (549, 1066, 1200); every other
// event carries none.
TEST(CardEventPlanTest, AnswersBecomeEvents) {
  struct Case {
    const char* name;
    std::string frame;
    bool extended;
    int event;
    size_t data_size;
    CardEventPlan::FollowUp follow_up;
  } cases[] = {
      {"U1 card", U1('1', "00"), false, 549, 549, CardEventPlan::FollowUp::kNone},
      {"U1 card extended", U1('1', "00"), true, 1066, 1066, CardEventPlan::FollowUp::kNone},
      {"U1 with extended slot", U1('1', "00", true), false, 1, 0, CardEventPlan::FollowUp::kNone},
      {"U1 kind 8", U1('8', "00"), false, 6, 0, CardEventPlan::FollowUp::kNone},
      {"U1 kind A", U1('A', "00", true), false, 1200, 1200, CardEventPlan::FollowUp::kNone},
      {"U1 swiped chip", U1('1', "11"), false, 2, 0, CardEventPlan::FollowUp::kNone},
      {"U1 removal", Answer("U1", '0', '0', {"00"}), false, 1, 0, CardEventPlan::FollowUp::kNone},
      {"S2 card", S2('0', '1', "00"), false, 549, 549, CardEventPlan::FollowUp::kNone},
      {"S2 kind 5", S2('2', '5', "00"), false, 3, 0, CardEventPlan::FollowUp::kReadAgain},
      {"S2 kind 9", S2('0', '9', "00"), false, 4, 0, CardEventPlan::FollowUp::kReadAgain},
      {"S2 kind 3", S2('0', '3', "00"), false, 5, 0, CardEventPlan::FollowUp::kNone},
      {"S2 kind 6", S2('0', '6', "00"), false, 1, 0, CardEventPlan::FollowUp::kNone},
      {"S2 error", S2('0', '1', "X2"), false, 1, 0, CardEventPlan::FollowUp::kNone},
      {"U3 list", Answer("U3", '0', '2', {"1VISA CREDIT      2MASTER"}), false, 1, 0,
       CardEventPlan::FollowUp::kChooseFirst},
      {"T2 answer", Answer("T2", '0', '0', {"00", " "}), false, 1, 0,
       CardEventPlan::FollowUp::kNone},
      {"garbage", "\x7F\x01zz", false, 1, 0, CardEventPlan::FollowUp::kNone},
      {"short frame", U1('1', "00").substr(0, 20), false, 1, 0, CardEventPlan::FollowUp::kNone},
      {"bad check byte", U1('1', "00").substr(0, U1('1', "00").size() - 1) + "\x55", false, 1, 0,
       CardEventPlan::FollowUp::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CardEventPlan plan = PlanCardEvent(reinterpret_cast<const uint8_t*>(c.frame.data()),
                                       static_cast<int>(c.frame.size()), c.extended);
    EXPECT_EQ(plan.event, c.event);
    EXPECT_EQ(plan.data.size(), c.data_size);
    EXPECT_EQ(plan.follow_up, c.follow_up);
  }
  // The state and kind bytes of the answer come back in the plan as tran '2' and media '5'.
  const std::string frame = S2('2', '5', "00");
  CardEventPlan again =
      PlanCardEvent(reinterpret_cast<const uint8_t*>(frame.data()), int(frame.size()), false);
  EXPECT_EQ(again.tran, '2');
  EXPECT_EQ(again.media, '5');
}

TEST(CardEventPlanTest, EventDataLayoutAndLogCopy) {
  const std::string frame = U1('1', "00");
  CardEventPlan plan =
      PlanCardEvent(reinterpret_cast<const uint8_t*>(frame.data()), int(frame.size()), true);
  // The extended form is 1066 bytes. The encrypted block fills 0–511, the number starts at 512,
  // the short field at 549 and the additional field at 554.
  ASSERT_EQ(plan.data.size(), 1066u);
  EXPECT_EQ(plan.data.substr(0, 24), "EN02KEYID000000000000001");
  EXPECT_EQ(plan.data.substr(24, 3), "004");  // three bytes are four Base64 characters
  EXPECT_EQ(plan.data.substr(512, 16), "453201******0366");
  EXPECT_EQ(plan.data.substr(549, 5), "12345");
  EXPECT_EQ(plan.data.substr(554, 10), "ADDITIONAL");
  // The masked copy keeps EN02 and the number's first six digits. Bytes 4–511 and every byte from
  // 518 to the end become stars.
  const std::string log = MaskedEventData(plan.data);
  EXPECT_EQ(log.substr(0, 4), "EN02");
  EXPECT_EQ(log.substr(512, 6), "453201");
  EXPECT_EQ(log.find_first_not_of('*', 518), std::string::npos);
  EXPECT_EQ(log.substr(4, 508), std::string(508, '*'));
}

// The mended fault: the stop command clears a flag, a new operation takes it, and the old
// holder's exit must leave the new holder's flag set.
TEST(BusyFlagTest, OldHolderDoesNotClearTheNewHoldersFlag) {
  std::atomic<int> flag{0};
  std::promise<void> old_taken, cleared_and_retaken, new_released;
  // -1 means not yet recorded, so a thread that dies before writing cannot pass for either answer.
  std::atomic<int> new_held_after_old_exit{-1};
  std::thread old_holder([&] {
    BusyHold hold(flag);
    ASSERT_TRUE(hold.ok());
    old_taken.set_value();
    cleared_and_retaken.get_future().wait();
    // The flag now holds the new holder's take, so the old hold no longer counts as held.
    EXPECT_FALSE(hold.held());
  });  // exits here
  std::thread new_holder([&] {
    old_taken.get_future().wait();
    // Clearing the flag behind the old holder's back stands in for the stop command.
    flag.store(0);  // the stop command
    BusyHold hold(flag);
    ASSERT_TRUE(hold.ok());
    cleared_and_retaken.set_value();
    // old_holder is joined here, not in the test body, so its BusyHold destructor has run before
    // the new holder looks. A std::thread may be joined only once.
    old_holder.join();
    new_held_after_old_exit = hold.held() ? 1 : 0;
    EXPECT_NE(flag.load(), 0);
  });
  new_holder.join();
  EXPECT_EQ(new_held_after_old_exit.load(), 1);
  // The new holder's destructor returned the flag to 0.
  EXPECT_EQ(flag.load(), 0);  // the new holder gave it back
  // Refused while held; seen() reports 1 whatever the token.
  BusyHold a(flag);
  BusyHold b(flag);
  EXPECT_TRUE(a.ok());
  EXPECT_FALSE(b.ok());
  EXPECT_EQ(b.seen(), 1);
}

TEST(BusyFlagTest, RacingTakersNeverBothWin) {
  // 200 rounds give the two takers many chances to collide.
  for (int round = 0; round < 200; ++round) {
    std::atomic<int> flag{0};
    std::atomic<int> wins{0};
    std::atomic<bool> go{false};
    auto take = [&] {
      // Both threads spin here, so they reach TakeBusy as close together as the scheduler allows.
      while (!go.load()) {
      }
      // A nonzero return is a successful take.
      if (TakeBusy(flag) != 0) ++wins;
    };
    std::thread a(take), b(take);
    go = true;
    a.join();
    b.join();
    ASSERT_EQ(wins.load(), 1);
  }
}

class CardListenerTest : public ::testing::Test {
 protected:
  // Port numbers 3 and 4 in the settings text are bound below to the two scripted ports.
  CardListenerTest() : t_("READER_PORT=3\nREADER_PORT2=4\n") {
    t_.opener().Add(3, &reader_);
    t_.opener().Add(4, &reader2_);
    t_.context().devices.listener_read_ms = 20;
    t_.context().devices.listener_inter_byte_ms = 10;
    t_.context().devices.listener_reads = 10;  // 200 ms of listening
    // Apply publishes the edited device timings; tests that change listener_reads call it again.
    t_.Apply();
    g_seen = &seen_;
  }
  ~CardListenerTest() override {
    // Both listeners are stopped before g_seen is cleared, so no late callback reaches a recorder
    // that is gone.
    CardEvents(1).Stop();
    CardEvents(2).Stop();
    g_seen = nullptr;
  }
  int Register(int index = 1, bool extended = false) {
    return CardEvents(index).Register(ports_, *CurrentSettings(), &Record, extended);
  }
  bool WaitIdle(int index = 1) {
    // Polls up to 400 × 5 ms = 2 s for the listener to end and its reader's flag to return to 0.
    for (int i = 0; i < 400; ++i) {
      if (!CardEvents(index).Active() &&
          (index == 1 ? ReaderBusyFlag() : SecondReaderBusyFlag()).load() == 0) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  std::vector<std::string> Codes(const ScriptedPort& port) {
    std::vector<std::string> codes;
    // Frame offsets 4–5 hold the command code and offset 11 the kind; for example, the listener's
    // first write reads as "T1F".
    for (const std::string& w : port.writes()) codes.push_back(w.substr(4, 2) + w.substr(11, 1));
    return codes;
  }

  PadTestContext t_;
  ScriptedPort reader_, reader2_;
  DevicePorts ports_{&t_.opener()};
  Seen seen_;
};

TEST_F(CardListenerTest, CardDeliveredOnceThenFlagAndPortGiveBack) {
  // The card comes only after the flag is looked at: a listener that already has its answer
  // may give the flag back before Register's caller looks.
  t_.context().devices.listener_reads = 1000;
  t_.Apply();
  ASSERT_EQ(Register(1, true), 1);
  EXPECT_NE(ReaderBusyFlag().load(), 0);
  reader_.Feed(U1('1', "00"));
  ASSERT_TRUE(seen_.WaitFor(1, 2000));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(seen_.count(), 1u);
  // An extended registration delivers event 1066 with 1066 bytes of data.
  EXPECT_EQ(seen_.events[0].first, 1066);
  EXPECT_EQ(seen_.events[0].second.size(), 1066u);
  EXPECT_FALSE(ports_.IsOpen(PortRole::kReader));
  // The listener wrote only its opening T1F; a delivered card is not followed by any further
  // write.
  EXPECT_EQ(Codes(reader_), std::vector<std::string>{"T1F"});
  const std::string log = t_.LogText();
  // The text is matched exactly as the module writes it.
  EXPECT_NE(log.find("END CALLABCK [1]"), std::string::npos);
  // The encrypted source's hex must not reach the log.
  EXPECT_EQ(log.find("A1B2C3"), std::string::npos);
  // Recall after the delivery: nobody holds the reader.
  EXPECT_EQ(CardEvents(1).Recall(1, 5), kErrReaderNotRunning);
}

// Answer faults: what the callback sees (if anything), what the listener sends back.
TEST_F(CardListenerTest, AnswerFaults) {
  struct Case {
    const char* name;
    std::string bytes;
    int event;  // 0: no callback
    std::vector<std::string> writes;
  } cases[] = {
      {"silent reader", "", 0, {"T1F"}},
      {"garbage", "\x55\x66\x77", 1, {"T1F"}},
      {"wrong header", std::string("\x02\x00\x05\x15zzzz", 8), 1, {"T1F"}},
      {"length beyond any frame", std::string("\x02\xFF\xFF\xEFU1", 6), 1, {"T1F"}},
      {"short slot (list)", Answer("U3", '0', '2', {"1VISA            "}), 1, {"T1F", "U32"}},
      {"read again", S2('1', '9', "00"), 4, {"T1F", "S29"}},
      {"swiped chip", U1('1', "11"), 2, {"T1F"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh port on number 3 keeps earlier writes and queued answers out of each case; reader_
    // is put back at the end.
    ScriptedPort fresh;
    t_.opener().Add(3, &fresh);
    seen_.events.clear();
    // The answer is sent in reply to the listener's first write, its T1F.
    if (!c.bytes.empty()) fresh.AnswerNextWrite(c.bytes);
    // The fixture's 200 ms of listening ends the silent case without any stop.
    ASSERT_EQ(Register(), 1);
    if (c.event != 0) {
      ASSERT_TRUE(seen_.WaitFor(1, 2000));
    }
    ASSERT_TRUE(WaitIdle());
    // 30 ms more lets any late callback or write show up before the counts are taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    if (c.event == 0) {
      EXPECT_EQ(seen_.count(), 0u);
    } else {
      ASSERT_EQ(seen_.count(), 1u);
      EXPECT_EQ(seen_.events[0].first, c.event);
    }
    EXPECT_EQ(Codes(fresh), c.writes);
    EXPECT_FALSE(ports_.IsOpen(PortRole::kReader));
    t_.opener().Add(3, &reader_);
  }
}

TEST_F(CardListenerTest, RefusedRegistrations) {
  t_.context().devices.listener_reads = 1000;  // the second reader listens until stopped
  t_.Apply();
  // A null callback is refused before the busy flag is touched.
  EXPECT_EQ(CardEvents(1).Register(ports_, *CurrentSettings(), nullptr, false), kErrNoCallback);
  EXPECT_EQ(ReaderBusyFlag().load(), 0);
  // Another operation holds the reader: it is not cancelled by a registration.
  BusyHold other(ReaderBusyFlag());
  EXPECT_EQ(Register(), kErrReaderBusy);
  EXPECT_TRUE(other.held());
  other.Release();
  // The second reader has a listener of its own.
  EXPECT_EQ(Register(2), 1);
  EXPECT_NE(SecondReaderBusyFlag().load(), 0);
  EXPECT_EQ(ReaderBusyFlag().load(), 0);
  EXPECT_TRUE(CardEvents(2).Stop());
  EXPECT_EQ(SecondReaderBusyFlag().load(), 0);
}

TEST_F(CardListenerTest, StopsEndTheWaitPromptlyAndNoCallbackFollows) {
  t_.context().devices.listener_reads = 1000;  // 20 s of listening unless stopped
  t_.Apply();
  struct Stopper {
    const char* name;
    std::function<void(DevicePorts&)> stop;
  } stoppers[] = {
      {"unregister", [](DevicePorts&) { EXPECT_TRUE(CardEvents(1).Stop()); }},
      {"registry (card info, PIN entry)", [](DevicePorts&) { EXPECT_GE(StopCardListeners(), 1); }},
      {"stop command", [](DevicePorts& p) { EXPECT_EQ(StopProcess(p, 1), 1); }},
  };
  for (const Stopper& s : stoppers) {
    SCOPED_TRACE(s.name);
    seen_.events.clear();
    ASSERT_EQ(Register(), 1);
    // 50 ms lets the listener get into its wait before it is stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto start = std::chrono::steady_clock::now();
    s.stop(ports_);
    const auto took = std::chrono::steady_clock::now() - start;
    // The listener would otherwise run for 20 s, so ending within 1 s shows that the wait is cut
    // short.
    EXPECT_LT(took, std::chrono::milliseconds(1000));
    // A frame arriving after the stop is not delivered.
    reader_.Feed(U1('1', "00"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(seen_.count(), 0u);
    // A second Stop after each stopper leaves the listener stopped whichever stopper ran.
    CardEvents(1).Stop();
    EXPECT_FALSE(ports_.IsOpen(PortRole::kReader));
    EXPECT_EQ(ReaderBusyFlag().load(), 0);
    // Purge discards the frame fed after the stop, so it cannot reach the next round's listener.
    reader_.Purge();
  }
}

// A callback that unregisters and registers again (re-arming) from the listener's thread.
// The new listener may deliver its event before the old callback's Register returns, so the
// result starts as a value Register never gives and the test waits for it.
constexpr int kNotYet = -9999;
Seen* g_rearm = nullptr;
DevicePorts* g_rearm_ports = nullptr;
// Starts at kNotYet so the wait loop in the test can tell "not returned yet" apart from any
// result.
std::atomic<int> g_rearm_result{kNotYet};
void Rearm(int event, const char* data) {
  g_rearm->Add(event, data);
  // Only the first event re-arms. The second is merely recorded, which ends the chain.
  if (g_rearm->count() == 1) {
    // Stop and Register run here on the listener's own thread, from inside its callback.
    CardEvents(1).Stop();
    g_rearm_result = CardEvents(1).Register(*g_rearm_ports, *CurrentSettings(), &Rearm, false);
  }
}

TEST_F(CardListenerTest, CallbackMayStopAndRegisterAgain) {
  g_rearm = &seen_;
  g_rearm_ports = &ports_;
  // The first listener's T1F gets the kind '8' answer (event 6). The re-armed listener's write
  // gets the card (event 549).
  reader_.AnswerNextWrite(U1('8', "00"));
  reader_.AnswerNextWrite(U1('1', "00"));
  ASSERT_EQ(CardEvents(1).Register(ports_, *CurrentSettings(), &Rearm, false), 1);
  ASSERT_TRUE(seen_.WaitFor(2, 3000));
  // Waits up to 600 × 5 ms = 3 s for the Register call made inside the callback to return.
  for (int i = 0; i < 600 && g_rearm_result.load() == kNotYet; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(g_rearm_result.load(), 1);
  EXPECT_EQ(seen_.events[0].first, 6);
  EXPECT_EQ(seen_.events[1].first, 549);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(seen_.count(), 2u);
}

TEST_F(CardListenerTest, RecallWritesOnTheListeningPort) {
  t_.context().devices.listener_reads = 1000;
  t_.Apply();
  ASSERT_EQ(Register(), 1);
  // Transaction type 12 is refused with kErrRecallTranType before anything is written.
  EXPECT_EQ(CardEvents(1).Recall(12, 5), kErrRecallTranType);
  // Queued before Recall, so the S2 that Recall writes is answered with a card.
  reader_.AnswerNextWrite(S2('0', '1', "00"));
  EXPECT_EQ(CardEvents(1).Recall(1, 5), 1);
  ASSERT_TRUE(seen_.WaitFor(1, 2000));
  EXPECT_EQ(seen_.events[0].first, 549);
  // T1F comes from the registration. Recall's second argument, 5, appears as the kind byte of its
  // S2 frame.
  EXPECT_EQ(Codes(reader_), (std::vector<std::string>{"T1F", "S25"}));
}

}  // namespace
}  // namespace cardelm
