// The card-info exports through the shared library, against the device simulator on real
// pseudo-terminals, with the module's own (headless) display.
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "include/cardelm.h"
#include "sim/devices/device_sim.h"
#include "tests/support/temp_home.h"

namespace {

using namespace std::chrono_literals;

// Set by OnCard. They are atomic because the test thread polls them while the library runs the
// callback.
std::atomic<int> g_calls{0};
std::atomic<int> g_result{0};
std::atomic<size_t> g_length{0};
// Keeps the call count, the result and the record's length, taken with strlen, so the record must
// be NUL-terminated.
void OnCard(int result, const char* record) {
  g_calls.fetch_add(1);
  g_result = result;
  g_length = std::strlen(record);
}

class CardInfoExportsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim_.Start()); }
  // The default reader value is 11; the port-not-set test passes reader 0 to get
  // KALO_ERR_PORT_NOT_SET.
  void Configure(int reader = 11) {
    testing_support::WriteFile(home_.Config(), "[CONFIG]\nTYPE=TEST\nLOG=Y\nIC_TIMEOUT=5\n");
    ASSERT_TRUE(sim_.WriteConfig(home_.Config(), reader, 0, 0, true));
  }
  std::string LogText() const {
    return testing_support::ReadDailyFiles(home_.path() + "/KaloLog/", "kalo_LOG.%Y%m%d");
  }
  // Waits up to 3 seconds for an S2 frame the reader received, counting only trace entries from
  // index from onward, so S2 frames from earlier calls do not satisfy it.
  bool WaitS2(size_t from) {
    return sim_.trace().WaitFor(
        [](const sim::TraceEntry& e) {
          return e.device == "reader" && e.dir == '<' && e.bytes.size() > 6 &&
                 e.bytes.substr(4, 2) == "S2";
        },
        3000, from);
  }

  testing_support::TempHome home_;
  sim::DeviceSim sim_{{false, false, ""}};
  char out_[8192] = {};
};

TEST_F(CardInfoExportsTest, ShapesAndMaskedLog) {
  Configure();
  struct Case {
    const char* name;
    std::function<int(char*)> call;
    int length;
  };
  // Expected lengths are 1584 for the plain record, 4 more for Idx, and 2788 for the Se forms.
  // Each longer record carries 0001 at offset 1584.
  const Case cases[] = {
      {"plain", [](char* o) { return KaloIcReaderCardInfo(1, "1234567890", 5000, o); }, 1584},
      {"Idx", [](char* o) { return KaloIcReaderCardInfoIdx(1, "1234567890", 5000, o); }, 1588},
      {"Se", [](char* o) { return KaloIcReaderCardInfoSe(1, 0, "1234567890", 5000, o); }, 2788},
      // The prompted form reads the same record and leaves the configuration as it was.
      {"SePrompted",
       [](char* o) {
         return KaloIcReaderCardInfoSePrompted(1, 0, "1234567890", 5000, "insert\\nplease", "swipe",
                                               o);
       },
       2788},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The call blocks until a card arrives, so it runs on another thread, and the card goes in
    // only once the S2 request shows in the trace past mark. c and out_ are captured by reference,
    // which holds because get() returns before the next case.
    size_t mark = sim_.trace().size();
    auto read = std::async(std::launch::async, [&] { return c.call(out_); });
    ASSERT_TRUE(WaitS2(mark));
    sim_.reader(1).Insert(*sim::FindTestCard("visa"));
    ASSERT_EQ(read.get(), c.length);
    EXPECT_EQ(std::strlen(out_), static_cast<size_t>(c.length));
    EXPECT_EQ(std::string(out_ + 4, 2), "03");
    if (c.length > 1584) {
      EXPECT_EQ(std::string(out_ + 1584, 4), "0001");
    }
    // Emptying the slot lets the next case insert its card fresh.
    sim_.reader(1).Remove();
  }
  EXPECT_EQ(testing_support::ReadFile(home_.Config()).find("IC_MSG"), std::string::npos);
  std::string log = LogText();
  EXPECT_EQ(log.find("4111111111111111"), std::string::npos);
  EXPECT_NE(log.find("411111*"), std::string::npos);
  EXPECT_NE(log.find("KaloIcReaderCardInfoSe [com_port : 11"), std::string::npos);
}

TEST_F(CardInfoExportsTest, PortNotSetAndReaderErrors) {
  Configure(0);
  EXPECT_EQ(KaloIcReaderCardInfo(1, "1234567890", 5000, out_), KALO_ERR_PORT_NOT_SET);
  Configure();
  size_t mark = sim_.trace().size();
  auto read = std::async(std::launch::async,
                         [&] { return KaloIcReaderIcInfo(1, 1, 2, "1234567890", 5000, out_); });
  ASSERT_TRUE(sim_.trace().WaitFor(
      [](const sim::TraceEntry& e) { return e.dir == '<' && e.bytes.substr(4, 2) == "S5"; }, 3000,
      mark));
  // The reader's next answer carries result X1, which the export reports as the card having been
  // removed.
  sim_.reader(1).SetNextResult("X1");
  sim_.reader(1).Insert(*sim::FindTestCard("visa"));
  EXPECT_EQ(read.get(), KALO_ERR_CARD_REMOVED);
  sim_.reader(1).Remove();
}

TEST_F(CardInfoExportsTest, CallbackRegisteredAndUnregistered) {
  Configure();
  g_calls = 0;
  size_t mark = sim_.trace().size();
  // The registered read runs in the background, and while it waits for a card a direct read is
  // refused as busy.
  ASSERT_EQ(KaloIcReaderCardInfoSe_RegCallback(1, 0, "1234567890", 5000, 0, &OnCard), 1);
  ASSERT_TRUE(WaitS2(mark));
  EXPECT_EQ(KaloIcReaderCardInfo(1, "1234567890", 5000, out_), KALO_ERR_READER_BUSY);
  sim_.reader(1).Insert(*sim::FindTestCard("visa"));
  // Polls for up to 3 seconds, in 300 steps of 10 ms, for the callback.
  for (int i = 0; i < 300 && g_calls.load() == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(g_calls.load(), 1);
  EXPECT_EQ(g_result.load(), 2788);
  EXPECT_EQ(g_length.load(), 2788u);
  EXPECT_EQ(KaloIcReaderCardInfo_UnRegCallback(), 1);
  sim_.reader(1).Remove();

  // Unregistered while waiting: no callback, the reader free again.
  g_calls = 0;
  mark = sim_.trace().size();
  ASSERT_EQ(KaloIcReaderCardInfo_RegCallback(1, "1234567890", 5000, 100, &OnCard), 1);
  ASSERT_TRUE(WaitS2(mark));
  EXPECT_EQ(KaloIcReaderCardInfo_UnRegCallback(), 1);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(g_calls.load(), 0);
  EXPECT_EQ(KaloStopProcess(1), 1);
}

}  // namespace
