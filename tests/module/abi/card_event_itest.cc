// Card events and reader utilities through the shared library, against the simulated
// readers on real pseudo-terminals.
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "include/cardelm.h"
#include "sim/devices/device_sim.h"
#include "tests/support/card_event_recorder.h"
#include "tests/support/temp_home.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::ReadFile;
using testing_support::WriteFile;

using Seen = testing_support::CardEventRecorder;
Seen g_seen;
void Record(int event, const char* data) { g_seen.Add(event, data); }

class CardEventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.Start());
    WriteFile(home_.Config(), "[CONFIG]\nTYPE=TEST\nLOG=Y\nREADER_BAUDRATE=115200\n");
    ASSERT_TRUE(sim_.WriteConfig(home_.Config(), 21, 22, 23, true));
    std::lock_guard<std::mutex> lock(g_seen.mu);
    g_seen.events.clear();
  }
  void TearDown() override {
    KaloStopProcess(0);
    // No test card number reaches the log in the clear.
    const std::string log = LogText();
    for (const char* id : {"visa", "visa-nochip", "master-pin"}) {
      const sim::TestCard* card = sim::FindTestCard(id);
      ASSERT_NE(card, nullptr);
      EXPECT_EQ(log.find(card->pan), std::string::npos) << id;
    }
  }
  std::string LogText() const {
    return testing_support::ReadDailyFiles(home_.path() + "/KaloLog/", "kalo_LOG.%Y%m%d");
  }
  std::string CodesSeen(const std::string& device) const {
    std::string codes;
    for (const sim::TraceEntry& e : sim_.trace().Entries()) {
      if (e.device == device && e.dir == '<' && e.bytes.size() > 12 &&
          static_cast<uint8_t>(e.bytes[3]) == 0xEF) {
        codes += e.bytes.substr(4, 2) + e.bytes.substr(11, 1) + " ";
      }
    }
    return codes;
  }
  // Waits until the reader saw the listener's reset (it listens from then on).
  bool WaitForReset(const std::string& device) {
    return sim_.trace().WaitFor(
        [&](const sim::TraceEntry& e) {
          return e.device == device && e.dir == '<' && e.bytes.size() > 12 &&
                 e.bytes.substr(4, 2) == "T1" && e.bytes[11] == 'F';
        },
        2000);
  }
  const sim::TestCard& Card(const char* id) { return *sim::FindTestCard(id); }

  testing_support::TempHome home_;
  mutable sim::DeviceSim sim_;
};

TEST_F(CardEventTest, InsertedCardReachesTheCallbackOnce) {
  ASSERT_EQ(KaloRegIcCallback(&Record), 1);
  ASSERT_TRUE(WaitForReset("reader"));
  sim_.reader(1).Insert(Card("visa"));
  ASSERT_TRUE(g_seen.WaitFor(1, 3000));
  EXPECT_EQ(g_seen.events[0].first, 549);
  const std::string data = g_seen.events[0].second;
  ASSERT_EQ(data.size(), 549u);
  EXPECT_EQ(data.substr(0, 24), "EN02KSIMKEY0000000000001");
  EXPECT_EQ(data.substr(512, 16), Card("visa").MaskedPan());
  // Removing the card afterwards: the listener has ended, nothing more arrives.
  sim_.reader(1).Remove();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(g_seen.count(), 1u);
  EXPECT_NE(LogText().find("END CALLABCK [1]"), std::string::npos);
  // The reader is free again: a recall has no listener, a new registration is accepted.
  EXPECT_EQ(KaloIcReaderIcRecall(1, 5), KALO_ERR_READER_NOT_RUNNING);
  EXPECT_EQ(KaloRegIcCallback(&Record), 1);
  EXPECT_EQ(KaloUnRegIcCallback(), 1);
}

TEST_F(CardEventTest, ExtendedSecondReaderAndSwipes) {
  ASSERT_EQ(KaloRegIcCallbackEx_2nd(&Record), 1);
  ASSERT_TRUE(WaitForReset("reader2"));
  sim_.reader(2).Swipe(Card("visa-nochip"));
  ASSERT_TRUE(g_seen.WaitFor(1, 3000));
  EXPECT_EQ(g_seen.events[0].first, 1066);
  EXPECT_EQ(g_seen.events[0].second.size(), 1066u);
  EXPECT_EQ(CodesSeen("reader"), "");

  // A chip card swiped: the callback is told to have it inserted.
  ASSERT_EQ(KaloRegIcCallback(&Record), 1);
  ASSERT_TRUE(WaitForReset("reader"));
  sim_.reader(1).Swipe(Card("visa"));
  ASSERT_TRUE(g_seen.WaitFor(2, 3000));
  EXPECT_EQ(g_seen.events[1].first, 2);
  // A removal reported while listening is an empty event.
  sim_.reader(1).Insert(Card("visa"));  // nobody listens: no event
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(KaloRegIcCallback(&Record), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  sim_.reader(1).Remove();
  ASSERT_TRUE(g_seen.WaitFor(3, 3000));
  EXPECT_EQ(g_seen.events[2].first, 1);
}

TEST_F(CardEventTest, GarbledAnswerIsOneEmptyEvent) {
  sim_.device("reader")->CorruptNextBcc();
  ASSERT_EQ(KaloRegIcCallback(&Record), 1);
  ASSERT_TRUE(WaitForReset("reader"));
  sim_.reader(1).Insert(Card("visa"));
  ASSERT_TRUE(g_seen.WaitFor(1, 3000));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(g_seen.count(), 1u);
  EXPECT_EQ(g_seen.events[0].first, 1);
  EXPECT_EQ(KaloRegIcCallback(&Record), 1);  // flag given back
}

// Unregistering, the stop command and a call that needs the reader each end the wait at
// once; a card put in afterwards reaches no callback.
TEST_F(CardEventTest, OthersTakeTheReaderFromAListener) {
  struct Case {
    const char* name;
    std::function<void()> take;
  } cases[] = {
      {"unregister", [] { EXPECT_EQ(KaloUnRegIcCallback(), 1); }},
      {"stop command", [] { EXPECT_EQ(KaloStopProcess(1), 1); }},
      {"card encryption",
       [] {
         char out[600] = {};
         EXPECT_EQ(KaloIcReaderCardEncrypt("4111111111111111", out), 551);
         EXPECT_EQ(std::string(out).substr(0, 6), "00EN02");
         EXPECT_EQ(std::string(out).substr(514, 16), "411111**********");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> lock(g_seen.mu);
      g_seen.events.clear();
    }
    sim_.trace().Clear();
    ASSERT_EQ(KaloRegIcCallback(&Record), 1);
    ASSERT_TRUE(WaitForReset("reader"));
    // The previous case's removal, reported by a reader still in its event mode, may reach
    // this listener first: that is a true event, not the one this case is about.
    g_seen.WaitFor(1, 300);
    {
      std::lock_guard<std::mutex> lock(g_seen.mu);
      g_seen.events.clear();
    }
    const auto start = Clock::now();
    c.take();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
    sim_.reader(1).Insert(Card("visa"));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(g_seen.count(), 0u);
    // A reader still reporting events tells of the removal too: let that go out before the
    // next case registers, so it does not reach the next listener.
    const size_t before = sim_.trace().size();
    sim_.reader(1).Remove();
    sim_.trace().WaitFor([](const sim::TraceEntry& e) { return e.dir == '>'; }, 500, before);
  }
  EXPECT_EQ(CodesSeen("reader"), "T1F T10 U70 ");
}

TEST_F(CardEventTest, RecallAsksTheListeningReaderToReadAgain) {
  ASSERT_EQ(KaloRegIcCallback(&Record), 1);
  ASSERT_TRUE(WaitForReset("reader"));
  EXPECT_EQ(KaloIcReaderIcRecall(10, 5), KALO_ERR_RECALL_TRAN);
  EXPECT_EQ(KaloIcReaderIcRecall(1, 0), 1);
  sim_.reader(1).Swipe(Card("visa-nochip"));
  ASSERT_TRUE(g_seen.WaitFor(1, 3000));
  EXPECT_EQ(g_seen.events[0].first, 549);  // the S2 answer, delivered by the listener
}

TEST_F(CardEventTest, ReaderUtilities) {
  // Card-present status: a card in the slot answers at once.
  sim_.reader(1).Insert(Card("visa"));
  EXPECT_EQ(KaloIcReaderCardEventStatus(5), 1);
  sim_.reader(1).Remove();
  // No event within the wait, then a refusing answer.
  auto u8_calls = std::make_shared<int>(0);
  sim_.reader(1).SetHandler("U8", [this, u8_calls](const sim::IcRequest&) {
    const char* result = (*u8_calls)++ == 0 ? "00" : "01";
    sim_.device("reader")->Answer(sim::IcReaderSim::Answer("U8", '0', '0', {result, "0"}));
  });
  EXPECT_EQ(KaloIcReaderCardEventStatus(2), 0);
  EXPECT_EQ(KaloIcReaderCardEventStatus(5), -1);

  char out[1200] = {};
  const std::string data =
      "A01\x1C"
      "B\x1C"
      "C\x1C"
      "D";
  EXPECT_EQ(KaloIcReaderCardIssuer(data.c_str(), out), 68);
  EXPECT_EQ(std::string(out).substr(0, 12), "00KSIMISSUER");
  EXPECT_EQ(KaloIcReaderCardIssuerEx("01", data.c_str(), "F6", out), 1092);
  EXPECT_EQ(std::strlen(out), 1092u);
  EXPECT_EQ(KaloIcReaderCardIssuerIdx(2, "01", data.c_str(), "F6", out), 1092);
  EXPECT_EQ(KaloIcReaderCardIssuer("A\x1C"
                                   "B\x1C"
                                   "C",
                                   out),
            KALO_ERR_ISSUER_DATA);
  sim_.device("reader")->CorruptNextBcc();
  EXPECT_EQ(KaloIcReaderCardIssuer(data.c_str(), out), 68);
  EXPECT_EQ(std::string(out), "00" + std::string(66, ' '));

  EXPECT_EQ(KaloIcReaderCardExhaust(1, 2, "1", "00", "ETC", out), 29);
  EXPECT_EQ(std::string(out),
            "001"
            "20260101120000"
            "000000000000");
  EXPECT_EQ(KaloIcReaderCardExhaust(1, 2, "1", "0\x03", "", out), -104);
  EXPECT_EQ(KaloIcReaderCardExhaustSetTime(1, 2, 1500, "1", "ETC", out), 12);
  EXPECT_EQ(std::string(out), "00ETC       ");

  char enc[600] = {};
  EXPECT_EQ(KaloIcReaderCardEncrypt("", enc), -104);
  EXPECT_EQ(KaloIcReaderCardEncrypt("4111\x1C"
                                    "1111",
                                    enc),
            -104);
  EXPECT_EQ(KaloIcReaderCardEncrypt("4111111111111111", enc), 551);
  EXPECT_EQ(std::strlen(enc), 551u);
  const std::string log = LogText();
  EXPECT_EQ(log.find("4111111111111111"), std::string::npos);
  EXPECT_NE(log.find("KaloIcReaderCardEncrypt [com_port : 21"), std::string::npos);
}

}  // namespace
