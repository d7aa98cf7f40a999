// The card-reading window against the simulated readers and pad over pseudo-terminals:
// every window result, fallback, the list window, the card PIN, reader error codes, cancels,
// the background form and misbehaving readers.
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/input/pin_entry.h"
#include "module/readers/card_answer.h"
#include "module/readers/card_reading.h"
#include "module/readers/card_window.h"
#include "module/transport/busy_flags.h"
#include "module/transport/card_listeners.h"
#include "module/transport/device_codes.h"
#include "module/transport/device_frame.h"
#include "module/transport/stop_process.h"
#include "platform/clock.h"
#include "sim/devices/device_sim.h"
#include "tests/support/scripted_display.h"
#include "tests/support/temp_home.h"

namespace cardelm {
namespace {

using namespace std::chrono_literals;
namespace ca = card_answer;

constexpr char kTid[] = "1234567890";

class CardReadingTest : public ::testing::Test {
 public:
  // Ports: main reader COM11, second reader COM12 (0 leaves it out), pad COM13 (0: none).
  void Configure(const std::string& extra = "", int reader2 = 12, int pad = 13) {
    ASSERT_TRUE(sim_.Start());
    testing_support::WriteFile(home_.Config(), "[CONFIG]\nTYPE=TEST\nLOG=Y\n" + extra);
    ASSERT_TRUE(sim_.WriteConfig(home_.Config(), 11, reader2, pad, true));
    context_.display = &screen_;
    context_.devices.reset_settle_ms = 20;
    context_.devices.close_settle_ms = 1;
    context_.devices.handshake_retry_ms = 1;
    context_.devices.handshake_settle_ms = 1;
    context_.devices.shared_reset_settle_ms = 1;
    context_.devices.stop_poll_ms = 5;
    use_ = std::make_unique<ScopedModuleContextOverride>(context_);
    ASSERT_EQ(LoadModuleSettings(), 1);
  }
  void TearDown() override {
    // Whatever happened, nothing is left held or open.
    EXPECT_EQ(ReaderBusyFlag().load(), 0);
    EXPECT_EQ(SecondReaderBusyFlag().load(), 0);
    EXPECT_EQ(SignPadBusyFlag().load(), 0);
    EXPECT_FALSE(ports_.IsOpen(PortRole::kReader));
    EXPECT_FALSE(ports_.IsOpen(PortRole::kReader2));
    EXPECT_EQ(ReadersInCardWindow().load(), 0);
    // No card number or track in the clear in the module log.
    std::string log = LogText();
    for (const char* pan : {"4111111111111111", "5555555555554444", "378282246310005",
                            "4012888888881881", "3530111333300000", "=2912"}) {
      EXPECT_EQ(log.find(pan), std::string::npos) << pan;
    }
    use_.reset();
  }

  std::string LogText() {
    return testing_support::ReadFile(Log().FilePathFor(platform::DefaultClock().Now()));
  }

  // Starts a card-info reading (Se shape unless told) on another thread.
  std::future<int> Start(int tran = 0, int media = 0, bool se = true) {
    CardInfoCall call;
    call.name = se ? "KaloIcReaderCardInfoSe" : "KaloIcReaderCardInfo";
    call.media_type = media;
    call.request.tran_type = tran;
    call.request.media_text = std::to_string(media);
    call.request.terminal_id = kTid;
    call.request.amount = 5000;
    call.request.index_suffix = se;
    call.request.extended = se;
    return std::async(std::launch::async,
                      [this, call] { return RunCardInfo(ports_, call, &record_); });
  }
  // Waits until `device` received a request with `code`.
  bool WaitRequest(const std::string& code, const std::string& device = "reader", size_t from = 0) {
    return sim_.trace().WaitFor(
        [&](const sim::TraceEntry& e) {
          return e.device == device && e.dir == '<' && e.bytes.size() > 6 &&
                 e.bytes.substr(4, 2) == code;
        },
        3000, from);
  }
  std::vector<std::string> Requests(const std::string& device = "reader") {
    std::vector<std::string> out;
    for (const sim::TraceEntry& e : sim_.trace().Entries()) {
      if (e.device == device && e.dir == '<' && e.bytes.size() > 11) out.push_back(e.bytes);
    }
    return out;
  }
  std::string Field(int offset, int width) {
    return std::string(View(record_).substr(offset, width));
  }
  bool Blank(int offset, int width) {
    return Field(offset, width).find_first_not_of(' ') == std::string::npos;
  }
  const sim::TestCard& Card(const std::string& id) { return *sim::FindTestCard(id); }
  void CancelAndStopEndTheReading();
  // The main reader's own report of a removal (U1, read kind '0').
  static std::function<bool(const sim::TraceEntry&)> RemovalReport() {
    return [](const sim::TraceEntry& e) {
      return e.device == "reader" && e.dir == '>' && e.bytes.size() > 11 &&
             e.bytes.substr(4, 2) == "U1" && e.bytes[11] == '0';
    };
  }
  bool Shown(int prompt) {
    return screen_.WaitForEvent("prompt " + std::to_string(prompt) + " ", 2s);
  }

  testing_support::TempHome home_;
  sim::DeviceSim sim_;
  testing_support::ScriptedDisplay screen_;
  ModuleContext context_;
  std::unique_ptr<ScopedModuleContextOverride> use_;
  DevicePorts ports_;
  SecureBytes record_;
};

// Each window result of the sources table, with where its fields came from.
TEST_F(CardReadingTest, WindowResults) {
  Configure();
  struct Case {
    const char* name;
    int tran, media;
    std::function<void(CardReadingTest*)> customer;
    const char* card_type;
    bool encrypted, chip;
    const char* number;  // masked number at 1030
  };
  const Case cases[] = {
      {"stripe", 1, 0, [](CardReadingTest* t) { t->sim_.reader(1).Swipe(t->Card("visa-nochip")); },
       "01", true, false, "401288******1881"},
      {"chip", 1, 0, [](CardReadingTest* t) { t->sim_.reader(1).Insert(t->Card("visa")); }, "03",
       true, true, "411111******1111"},
      {"fallback", 1, 0,
       [](CardReadingTest* t) {
         t->sim_.reader(1).Insert(t->Card("visa-badchip"));
         ASSERT_TRUE(t->Shown(kPromptFallback));
         ASSERT_TRUE(t->WaitRequest("S5"));
         std::this_thread::sleep_for(100ms);
         t->sim_.reader(1).Swipe(t->Card("visa-badchip"));
       },
       "02", true, true, "422222***2222"},
      {"smartphone", 99, 0,
       [](CardReadingTest* t) {
         ASSERT_TRUE(t->Shown(kPromptSmartphone));
         t->sim_.reader(1).Phone(t->Card("jcb"));
       },
       "01", true, false, "353011******0000"},
      {"barcode", 1, 10,
       [](CardReadingTest* t) {
         ASSERT_TRUE(t->Shown(kPromptBarcode));
         t->sim_.reader(1).Scan("hQVDUFYwMQ==");
       },
       "06", false, false, ""},
      {"A0", 1, 0,
       [](CardReadingTest* t) {
         t->sim_.reader(1).SetNextResult("A0");
         t->sim_.reader(1).Insert(t->Card("visa"));
       },
       "03", true, true, "411111******1111"},
      {"A2", 1, 0,
       [](CardReadingTest* t) {
         t->sim_.reader(1).SetNextResult("A2");
         t->sim_.reader(1).Insert(t->Card("visa"));
       },
       "03", false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t mark = sim_.trace().size();
    auto read = Start(c.tran, c.media);
    ASSERT_TRUE(WaitRequest("S2", "reader", mark));
    c.customer(this);
    ASSERT_EQ(read.get(), ca::kExtended + 1200);
    EXPECT_EQ(Field(ca::kCardType, 2), c.card_type);
    EXPECT_EQ(Field(ca::kEncrypted, 4) == "EN02", c.encrypted);
    EXPECT_EQ(!Blank(ca::kChipData, 512), c.chip);
    if (*c.number != 0) {
      EXPECT_EQ(Field(ca::kNumber, 16).substr(0, std::strlen(c.number)), c.number);
    }
    EXPECT_EQ(Field(ca::kIndex, 4), "0001");
    sim_.reader(1).Remove();
  }
  // The barcode's text travels in the extended block.
  SCOPED_TRACE("smartphone on the wire");
  bool phone_s2 = false;
  for (const std::string& r : Requests()) {
    if (r.substr(4, 2) == "S2" && r[10] == '0') phone_s2 = true;
  }
  EXPECT_TRUE(phone_s2);
}

// DISP_TRAN 0 keeps the card window off the screen, and the indexed chip reading keeps it
// off whatever the key says; the reading itself runs the same.
TEST_F(CardReadingTest, DisplayChoiceHidesTheWindowButTheReadingRuns) {
  Configure("", 0);
  struct Case {
    const char* what;
    const char* disp_tran;
    bool ic_info;
    bool shown;
  };
  const Case cases[] = {
      {"shown", "1", false, true},
      {"DISP_TRAN 0", "0", false, false},
      {"indexed chip reading", "1", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::WriteFile(
        home_.Config(), std::string("[CONFIG]\nTYPE=TEST\nLOG=Y\nDISP_TRAN=") + c.disp_tran + "\n");
    ASSERT_TRUE(sim_.WriteConfig(home_.Config(), 11, 0, 13, true));
    const size_t events_before = screen_.events().size();
    const size_t mark = sim_.trace().size();
    std::future<int> read =
        c.ic_info ? std::async(std::launch::async,
                               [&] { return RunIcInfo(ports_, 1, 1, 1, 0, kTid, 5000, &record_); })
                  : Start(1);
    ASSERT_TRUE(WaitRequest(c.ic_info ? "S5" : "S2", "reader", mark));
    sim_.reader(1).Insert(Card("visa"));
    EXPECT_GT(read.get(), 0);
    int prompts = 0;
    const std::vector<std::string> events = screen_.events();
    for (size_t i = events_before; i < events.size(); ++i) {
      if (events[i].rfind("prompt ", 0) == 0) ++prompts;
    }
    EXPECT_EQ(prompts > 0, c.shown);
    // The reader reports the removal on its own: let that go out before the next reading.
    // A removal after a whole chip reading goes unreported; any report still goes out
    // before the next reading opens (and flushes) the port.
    sim_.reader(1).Remove();
    std::this_thread::sleep_for(100ms);
  }
}

TEST_F(CardReadingTest, ResultFourAndFailedReadRecord) {
  Configure();
  // A read without encrypted data (kind '4'), and then a failed one ("05").
  int answer = 0;
  sim_.reader(1).SetHandler("S2", [&](const sim::IcRequest&) {
    if (answer++ == 0) {
      sim_.device("reader")->Answer(sim::IcReaderSim::Answer(
          "S2", '0', '4', {"00", "04", "940000******0001", "", "", "ADD", "", "12345"}));
    } else {
      sim_.device("reader")->Answer(sim::IcReaderSim::Answer("S2", '0', '1', {"05"}));
    }
  });
  auto read = Start();
  ASSERT_EQ(read.get(), 2788);
  EXPECT_EQ(Field(0, 4), "0004");
  EXPECT_EQ(Field(ca::kCardType, 2), "04");
  EXPECT_TRUE(Blank(ca::kEncrypted, 512));
  EXPECT_EQ(Field(ca::kShort, 5), "12345");
  EXPECT_EQ(Field(ca::kAdditional, 3), "ADD");
  // "05" is not a success nor a chip request: the reader error rule (-149).
  EXPECT_EQ(Start().get(), kErrCardOther);
}

TEST_F(CardReadingTest, SecondReaderDeliversAndMainIsReset) {
  Configure();
  auto read = Start();
  ASSERT_TRUE(WaitRequest("S2", "reader2"));
  ASSERT_TRUE(WaitRequest("S2", "reader"));
  size_t mark = sim_.trace().size();
  sim_.reader(2).Insert(Card("visa"));
  ASSERT_EQ(read.get(), 2788);
  EXPECT_EQ(Field(ca::kIndex, 4), "0002");
  EXPECT_TRUE(WaitRequest("T1", "reader", mark)) << sim_.trace().Dump();
  std::string t1 = Requests("reader").back();
  EXPECT_EQ(t1.substr(4, 2), "T1");
  EXPECT_EQ(t1[11], 'F');
}

TEST_F(CardReadingTest, ChipRequiredAfterSwipe) {
  Configure();
  // Transaction 0: a swiped chip card is asked for again (prompt 2, S2 again).
  auto read = Start(0);
  ASSERT_TRUE(WaitRequest("S2"));
  size_t mark = sim_.trace().size();
  sim_.reader(1).Swipe(Card("visa"));
  ASSERT_TRUE(Shown(kPromptChipRequired));
  ASSERT_TRUE(WaitRequest("S2", "reader", mark));
  sim_.reader(1).Insert(Card("visa"));
  EXPECT_EQ(read.get(), 2788);
  sim_.reader(1).Remove();
  // Transaction 1: the same swipe ends the reading.
  read = Start(1);
  ASSERT_TRUE(WaitRequest("S2", "reader", sim_.trace().size()));
  std::this_thread::sleep_for(50ms);
  sim_.reader(1).Swipe(Card("visa"));
  EXPECT_EQ(read.get(), kErrCardAnswerState);
}

TEST_F(CardReadingTest, FallbackRules) {
  Configure("IC_FALLBACK_TIMEOUT=0\n");
  // With no fallback time the chip failure ends the reading.
  auto read = Start(1);
  ASSERT_TRUE(WaitRequest("S2"));
  sim_.reader(1).Insert(Card("visa-badchip"));
  EXPECT_EQ(read.get(), kErrCardFallbackDisabled);
  // The closed window left the reader reporting card events: let its removal report go out
  // before the next reading opens the port.
  // (A removal report that reaches a reading is its answer: read kind '0' ends it, -140.)
  size_t before = sim_.trace().size();
  sim_.reader(1).Remove();
  EXPECT_TRUE(sim_.trace().WaitFor(RemovalReport(), 1000, before));
  // The trace shows a frame as it sets out: give it time to be on the line, where the next
  // reading's port opening discards it.
  std::this_thread::sleep_for(100ms);
  // The single-reader form with automatic fallback off: 0 and no record.
  record_.clear();
  // The first reading sent its own S5: wait for the one this reading sends.
  const size_t mark = sim_.trace().size();
  auto ic = std::async(std::launch::async,
                       [&] { return RunIcInfo(ports_, 1, 0, 1, 2, kTid, 5000, &record_); });
  ASSERT_TRUE(WaitRequest("S5", "reader", mark));
  std::this_thread::sleep_for(50ms);
  sim_.reader(1).Insert(Card("visa-badchip"));
  EXPECT_EQ(ic.get(), kCardFallbackOff);
  EXPECT_TRUE(record_.empty());
}

TEST_F(CardReadingTest, SingleReaderChip) {
  Configure();
  size_t mark = sim_.trace().size();
  auto ic = std::async(std::launch::async,
                       [&] { return RunIcInfo(ports_, 2, 1, 1, 0, kTid, 5000, &record_); });
  ASSERT_TRUE(WaitRequest("S5", "reader2", mark));
  sim_.reader(2).Insert(Card("visa"));
  EXPECT_EQ(ic.get(), ca::kIndex);
  EXPECT_EQ(Field(ca::kCardType, 2), "03");
  // The main reader was never touched.
  EXPECT_TRUE(Requests("reader").empty());
}

TEST_F(CardReadingTest, ApplicationChoice) {
  Configure();
  auto read = Start(1);
  ASSERT_TRUE(WaitRequest("S2"));
  sim_.reader(1).Insert(Card("amex-multi"));
  ASSERT_TRUE(screen_.WaitForEvent("list"));
  screen_.QueueList({DisplayOutcome::kDone, 1});
  ASSERT_EQ(read.get(), 2788);
  bool u3 = false;
  for (const std::string& r : Requests()) {
    if (r.substr(4, 2) == "U3")
      u3 = r.find(
               "\x1C"
               "00\x1C"
               "2") != std::string::npos;
  }
  EXPECT_TRUE(u3);
  sim_.reader(1).Remove();
  // The last button cancels.
  read = Start(1);
  ASSERT_TRUE(WaitRequest("S2", "reader", sim_.trace().size()));
  std::this_thread::sleep_for(50ms);
  sim_.reader(1).Insert(Card("amex-multi"));
  ASSERT_TRUE(screen_.WaitForEvent("list"));
  screen_.QueueList({DisplayOutcome::kDone, 2});
  EXPECT_EQ(read.get(), kErrCardCancelled);
}

TEST_F(CardReadingTest, PinOnPad) {
  Configure();
  auto read = Start(1);
  ASSERT_TRUE(WaitRequest("S2"));
  sim_.reader(1).Insert(Card("master-pin"));
  ASSERT_EQ(read.get(), 2788);
  EXPECT_EQ(Field(ca::kCardType, 2), "03");
  std::string u4;
  for (const std::string& r : Requests()) {
    if (r.substr(4, 2) == "U4") u4 = r;
  }
  ASSERT_FALSE(u4.empty());
  EXPECT_EQ(u4[u4.size() - 3], '0');  // PIN status: entered and checked
  EXPECT_NE(u4.find("83"
                    "7D21E06A93C45F1B"),
            std::string::npos);
}

TEST_F(CardReadingTest, PinOnScreenKeptForCaller) {
  Configure("", 12, 0);
  auto read = Start(1);
  ASSERT_TRUE(WaitRequest("S2"));
  sim_.reader(1).Insert(Card("master-pinpass"));
  ASSERT_TRUE(screen_.WaitForEvent("keypad"));
  screen_.QueueKeypad({DisplayOutcome::kDone, "4321"});
  ASSERT_EQ(read.get(), 2788);
  EXPECT_EQ(Field(ca::kAdditional, 4), "PASS");
  EXPECT_EQ(Field(ca::kAdditional + 4, 16).find(' '), std::string::npos);
  // The kept block never reaches the log.
  EXPECT_EQ(LogText().find(Field(ca::kAdditional + 4, 16)), std::string::npos);
}

TEST_F(CardReadingTest, PinCancelledOnScreen) {
  Configure("", 12, 0);
  auto read = Start(1);
  ASSERT_TRUE(WaitRequest("S2"));
  sim_.reader(1).Insert(Card("master-pin"));
  ASSERT_TRUE(screen_.WaitForEvent("keypad"));
  screen_.QueueKeypad({DisplayOutcome::kCancelled, ""});
  EXPECT_EQ(read.get(), kErrCardCancelled);
}

TEST_F(CardReadingTest, ReaderErrorCodes) {
  Configure();
  struct Case {
    const char* code;
    int result;
  };
  const Case cases[] = {{"X1", -143}, {"X2", -144}, {"X3", -145}, {"X4", -146},
                        {"X5", -147}, {"X6", -148}, {"X7", -149}, {"Q9", -149}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    size_t mark = sim_.trace().size();
    auto read = Start(1);
    ASSERT_TRUE(WaitRequest("S2", "reader", mark));
    sim_.reader(1).SetNextResult(c.code);
    sim_.reader(1).Insert(Card("visa"));
    EXPECT_EQ(read.get(), c.result);
    sim_.reader(1).Remove();
  }
  // Errors close at once: no error prompt was shown.
  for (const std::string& e : screen_.events()) {
    EXPECT_EQ(e.find("prompt 8 "), std::string::npos) << e;
  }
}

TEST_F(CardReadingTest, ErrorPromptWaitsForTheCustomer) {
  Configure("IC_ERR_AUTO=0\n", 0);
  auto read = Start(1);
  ASSERT_TRUE(WaitRequest("S2"));
  sim_.reader(1).SetNextResult("X2");
  sim_.reader(1).Insert(Card("visa"));
  ASSERT_TRUE(Shown(kPromptDeclined));
  EXPECT_EQ(read.wait_for(300ms), std::future_status::timeout);
  screen_.PressCancel();
  EXPECT_EQ(read.get(), kErrCardCancelled);
}

TEST_F(CardReadingTest, CardPulledAndInsertedEarly) {
  Configure("", 12, 0);
  // Pulled while the customer types the PIN.
  auto read = Start(1);
  ASSERT_TRUE(WaitRequest("S2"));
  sim_.reader(1).Insert(Card("master-pin"));
  ASSERT_TRUE(screen_.WaitForEvent("keypad"));
  sim_.reader(1).Remove();
  screen_.QueueKeypad({DisplayOutcome::kDone, "1234"});
  EXPECT_EQ(read.get(), kErrCardRemoved);
  // A card in the slot before the request. The reader still reports card events after the
  // failed reading: its report of this card goes out first, as for a card that sat there.
  sim_.reader(1).SetRefuseEarlyCard(true);
  const size_t before = sim_.trace().size();
  sim_.reader(1).Insert(Card("visa"));
  sim_.trace().WaitFor([](const sim::TraceEntry& e) { return e.dir == '>'; }, 1000, before);
  EXPECT_EQ(Start(1).get(), kErrCardInsertedBefore);
  sim_.reader(1).Remove();
}

// The customer's cancel, the stop command and a second reading while one runs; with two
// readers each is polled on its own thread, a single reader on the reading's own.
void CardReadingTest::CancelAndStopEndTheReading() {
  auto read = Start(1);
  ASSERT_TRUE(WaitRequest("S2"));
  // The reader has the request; the window registers its cancel around the wait that follows.
  bool pressed = false;
  for (int i = 0; i < 200 && !(pressed = screen_.PressCancel()); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(pressed);
  EXPECT_EQ(read.get(), kErrCardCancelled);

  read = Start(1);
  ASSERT_TRUE(WaitRequest("S2", "reader", sim_.trace().size()));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(StopProcess(ports_, 1), 1);
  EXPECT_EQ(read.get(), kErrCardCancelled);
  // A second reading while one runs is refused at once.
  read = Start(1);
  ASSERT_TRUE(WaitRequest("S2", "reader", sim_.trace().size()));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(Start(1).get(), kErrReaderBusy);
  screen_.PressCancel();
  EXPECT_EQ(read.get(), kErrCardCancelled);
}

TEST_F(CardReadingTest, CancelFromDisplayAndStopCommand) {
  Configure();
  CancelAndStopEndTheReading();
}

TEST_F(CardReadingTest, OneReaderEndsOnCancelAndStopCommand) {
  Configure("", 0);
  CancelAndStopEndTheReading();
}

TEST_F(CardReadingTest, TimeOut) {
  Configure("", 0);
  std::shared_ptr<const Settings> s = CurrentSettings();
  CardReadRequest request;
  request.tran_type = 1;
  request.timeout_ticks = 3;  // 0.6 s
  const int token = TakeBusy(ReaderBusyFlag());
  EXPECT_EQ(RunCardWindow(ports_, *s, request, &ReaderBusyFlag(), token, &record_),
            kErrCardTimeout);
  ReleaseBusy(ReaderBusyFlag(), token);
}

// Readers that answer what no reader should.
TEST_F(CardReadingTest, MisbehavingReaders) {
  Configure("", 0);
  struct Case {
    const char* name;
    std::function<std::string()> answer;
    int result;
  };
  std::string long_slot(200, '0');  // slot 1 holds 128
  std::string bad_bcc = sim::IcReaderSim::Answer("S2", '0', '1', {"00", "01", "4111"});
  bad_bcc.back() ^= 0x55;
  const Case cases[] = {
      {"answer state", [] { return sim::IcReaderSim::Answer("S2", '7', '1', {"00"}); }, -142},
      {"read kind", [] { return sim::IcReaderSim::Answer("S2", '0', 'Z', {"00"}); }, -141},
      {"kind 0", [] { return sim::IcReaderSim::Answer("S2", '0', '0', {"00"}); }, -140},
      // A U1 with read kind '0' ends the reading at once, before anything after it counts.
      {"U1 kind 0 first",
       [] {
         return sim::IcReaderSim::Answer("U1", '0', '0', {"00"}) +
                sim::IcReaderSim::Answer("S2", '0', 'Z', {"00"});
       },
       -140},
      {"slot too long", [&] { return sim::IcReaderSim::Answer("S2", '0', '1', {long_slot}); },
       -149},
      {"check byte", [&] { return bad_bcc; }, -116},
      {"refusal", [] { return std::string("\x02\x00\x03\x15\x03\x15", 6); }, -145},
      {"chip state", [] { return sim::IcReaderSim::Answer("S5", '9', '2', {"00"}); }, -141},
      {"wrong header then time-out",
       [] {
         return std::string(
                    "\x02\x00\x05\xEE"
                    "S2",
                    6) +
                "xxxxxxxx";
       },
       kErrCardTimeout},
      {"garbage then time-out", [] { return std::string("garbage!garbage!"); }, kErrCardTimeout},
  };
  std::shared_ptr<const Settings> s = CurrentSettings();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_.reader(1).SetHandler(
        "S2", [&](const sim::IcRequest&) { sim_.device("reader")->Answer(c.answer()); });
    CardReadRequest request;
    request.tran_type = 1;
    request.timeout_ticks = 4;
    const int token = TakeBusy(ReaderBusyFlag());
    record_.clear();
    EXPECT_EQ(RunCardWindow(ports_, *s, request, &ReaderBusyFlag(), token, &record_), c.result);
    EXPECT_TRUE(record_.empty());
    EXPECT_FALSE(ports_.IsOpen(PortRole::kReader));
    ReaderBusyFlag().store(0);
  }
}

// The background form: the callback once, on the module's thread; unregistration cancels.
std::atomic<int> g_calls{0};
std::atomic<int> g_result{0};
std::atomic<size_t> g_length{0};
std::atomic<bool> g_on_caller_thread{false};
std::thread::id g_caller;
void OnCard(int result, const char* record) {
  g_calls.fetch_add(1);
  g_result = result;
  g_length = std::string(record).size();
  g_on_caller_thread = std::this_thread::get_id() == g_caller;
}

TEST_F(CardReadingTest, BackgroundReading) {
  Configure();
  g_caller = std::this_thread::get_id();
  CardInfoCall call;
  call.name = "KaloIcReaderCardInfoIdx";
  call.request.tran_type = 1;
  call.request.terminal_id = kTid;
  call.request.index_suffix = true;
  ASSERT_EQ(StartCardInfoCallback(ports_, call, 0, &OnCard), 1);
  ASSERT_TRUE(WaitRequest("S2"));
  // The reader is taken while the reading runs.
  EXPECT_EQ(Start(1).get(), kErrReaderBusy);
  sim_.reader(1).Insert(Card("visa"));
  for (int i = 0; i < 200 && g_calls.load() == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(g_calls.load(), 1);
  EXPECT_EQ(g_result.load(), ca::kIndex + 4);
  EXPECT_EQ(g_length.load(), static_cast<size_t>(ca::kIndex + 4));
  EXPECT_FALSE(g_on_caller_thread.load());
  sim_.reader(1).Remove();

  // Unregistered while it waits for a card: the reading ends, the callback is not called.
  g_calls = 0;
  ASSERT_EQ(StartCardInfoCallback(ports_, call, 0, &OnCard), 1);
  ASSERT_TRUE(WaitRequest("S2", "reader", sim_.trace().size()));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(StopCardInfoCallback(), 1);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(g_calls.load(), 0);
  // Registered again while one runs: the reader is busy, the first goes on and delivers once.
  ASSERT_EQ(StartCardInfoCallback(ports_, call, 0, &OnCard), 1);
  ASSERT_TRUE(WaitRequest("S2", "reader", sim_.trace().size()));
  EXPECT_EQ(StartCardInfoCallback(ports_, call, 0, &OnCard), kErrReaderBusy);
  std::this_thread::sleep_for(100ms);
  sim_.reader(1).Insert(Card("visa"));
  for (int i = 0; i < 200 && g_calls.load() == 0; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(g_calls.load(), 1);
  EXPECT_EQ(StopCardInfoCallback(), 1);
  sim_.reader(1).Remove();
}

// Each registration's own callback, counted apart.
std::atomic<int> g_first{0};
std::atomic<int> g_second{0};
std::atomic<int> g_second_result{0};
void OnFirst(int, const char*) { g_first.fetch_add(1); }
void OnSecond(int result, const char*) {
  g_second_result = result;
  g_second.fetch_add(1);
}

// Two registrations and a PIN entry on the pad at the same time: the second registration
// finds the reader busy and touches nothing (not the first reading's flag, not the pad's
// entry); an unregistered reading that ends calls nobody, and a later registration's card
// reaches only its own callback over ports nobody closed under it.
TEST_F(CardReadingTest, StaleBackgroundReadingTouchesOnlyWhatItTook) {
  Configure();
  g_first = 0;
  g_second = 0;
  CardInfoCall call;
  call.request.tran_type = 1;
  call.request.terminal_id = kTid;
  ASSERT_EQ(StartCardInfoCallback(ports_, call, 0, &OnFirst), 1);
  ASSERT_TRUE(WaitRequest("S2"));
  const int reading_token = ReaderBusyFlag().load();
  ASSERT_NE(reading_token, 0);

  sim_.pad().SetPin("4321");
  std::future<int> pin = std::async(std::launch::async, [this] {
    SecureBytes block;
    return RunPadPinEntry(ports_, "9410123456789012", 6, &block);
  });
  // The second registration races the PIN entry.
  std::future<int> second = std::async(
      std::launch::async, [&] { return StartCardInfoCallback(ports_, call, 0, &OnSecond); });
  EXPECT_EQ(second.get(), kErrReaderBusy);
  EXPECT_EQ(pin.get(), 16);
  // The first reading still holds the reader and its port.
  EXPECT_EQ(ReaderBusyFlag().load(), reading_token);
  EXPECT_TRUE(ports_.IsOpen(PortRole::kReader));

  // Unregistered, then registered again: the old reading calls nobody; the new one delivers
  // its card to its own callback only.
  EXPECT_EQ(StopCardInfoCallback(), 1);
  const size_t from = sim_.trace().size();
  ASSERT_EQ(StartCardInfoCallback(ports_, call, 0, &OnSecond), 1);
  ASSERT_TRUE(WaitRequest("S2", "reader", from));
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(ports_.IsOpen(PortRole::kReader));
  sim_.reader(1).Insert(Card("visa"));
  for (int i = 0; i < 300 && g_second.load() == 0; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(g_first.load(), 0);
  EXPECT_EQ(g_second.load(), 1);
  EXPECT_GT(g_second_result.load(), 0);
  EXPECT_EQ(StopCardInfoCallback(), 1);
  sim_.reader(1).Remove();
}

}  // namespace
}  // namespace cardelm
