// Device access over scripted module exports and an in-memory configuration: the key
// rewrites and their durable record, open-error notices, authentication information, the
// signature decision and the number race.
#include "terminal/service/device_access.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "platform/clock.h"
#include "platform/text.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/readers/auth_info.h"
#include "terminal/service/reversal_access.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/fake_operator_ui.h"
#include "tests/terminal/service/fake_module.h"
#include "tests/terminal/service/scripted_devices.h"

namespace ordovan {
namespace {

class DeviceAccessTest : public ::testing::Test {
 protected:
  // Each port and baud differs from the others, so any swap, hiding or restore shows up in
  // config_.flags.
  DeviceAccessTest() {
    config_.flags["CONFIG/SIGN_PORT"] = "5";
    config_.flags["CONFIG/SIGN_BAUDRATE"] = "38400";
    config_.flags["CONFIG/READER_PORT"] = "11";
    config_.flags["CONFIG/READER_BAUDRATE"] = "115200";
    config_.flags["CONFIG/READER_PORT2"] = "12";
    config_.flags["CONFIG/READER_BAUDRATE2"] = "57600";
    config_.flags["VIRTUAL_POS/RF_READER_PORT"] = "7";
    config_.flags["VIRTUAL_POS/RF_READER_BAUDRATE"] = "115200";
  }
  // Each call builds a new DeviceAccess over the same configuration and record file; the crash
  // test uses this to model the next start.
  std::unique_ptr<DeviceAccess> Make() {
    return std::make_unique<DeviceAccess>(config_, devices_, &log_, &ui_, waits_, RecordPath());
  }
  std::string RecordPath() const { return home_.File("saved_device_keys"); }
  // Reads the log file that ActivityLog names for the current local time.
  std::string LogText() const {
    platform::LocalTime t = platform::DefaultClock().Now();
    return testing_support::ReadFile(log_.FilePathFor(t));
  }

  testing_support::TempHome home_;
  FakeModule config_;
  ScriptedDevices devices_;
  ActivityLog log_{home_.path(), platform::DefaultClock()};
  FakeOperatorUi ui_;
  EntryWaits waits_;
};

TEST_F(DeviceAccessTest, RfPortSwapIsRefusedWhileActiveAndRestoredOnce) {
  auto access = Make();
  // A swap writes the RF reader's port and baud into the sign pad's keys and returns 1. A second
  // swap while one is active is refused, and Restore succeeds only once.
  ASSERT_EQ(access->port_swap().Swap(ReaderKind::kRf), 1);
  EXPECT_EQ(config_.flags["CONFIG/SIGN_PORT"], "7");
  EXPECT_EQ(config_.flags["CONFIG/SIGN_BAUDRATE"], "115200");
  size_t writes = config_.writes.size();
  EXPECT_EQ(access->port_swap().Swap(ReaderKind::kMain), kSwapActive);
  EXPECT_EQ(config_.writes.size(), writes) << "a refused swap leaves the configuration alone";
  EXPECT_EQ(access->port_swap().Restore(), 1);
  EXPECT_EQ(config_.flags["CONFIG/SIGN_PORT"], "5");
  EXPECT_EQ(config_.flags["CONFIG/SIGN_BAUDRATE"], "38400");
  EXPECT_EQ(access->port_swap().Restore(), kSwapNotActive);

  struct Case {
    const char* port;
    const char* baud;
    int result;
  } cases[] = {{"", "115200", kDeviceKeyEmpty},
               {"7", "", kDeviceKeyEmpty},
               {"7a", "115200", kDeviceKeyNotDigits},
               {"07", "115200", kDeviceKeyZero}};
  // Each invalid RF setting is refused with its own code before any rewrite, so the sign port
  // stays 5. An empty port or an empty baud both give kDeviceKeyEmpty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port + std::string("/") + c.baud);
    config_.flags["VIRTUAL_POS/RF_READER_PORT"] = c.port;
    config_.flags["VIRTUAL_POS/RF_READER_BAUDRATE"] = c.baud;
    EXPECT_EQ(access->port_swap().Swap(ReaderKind::kRf), c.result);
    EXPECT_EQ(config_.flags["CONFIG/SIGN_PORT"], "5");
  }
}

TEST_F(DeviceAccessTest, KeysLeftRewrittenByACrashAreRestoredAtTheNextStart) {
  {
    auto access = Make();
    // The terminal program dies in the middle of an RF call and of a hidden reader 2.
    ASSERT_EQ(access->port_swap().Swap(ReaderKind::kRf), 1);
    // The hook runs inside the read. It checks that reader 2, never marked as passed, is hidden,
    // clears itself so it fires only once, then throws so the wrapper never writes the keys back.
    devices_.during = [&](const std::string&) {
      EXPECT_EQ(config_.flags["CONFIG/READER_PORT2"], "");
      devices_.during = nullptr;
      throw 1;  // never returns to the wrapper
    };
    EXPECT_ANY_THROW(access->CardRead(0, 0, "1234567890", 1000, nullptr));
  }
  // The destroyed DeviceAccess left the rewrites in place: sign port 7 from the swap and reader 2
  // blank from the read. Only the record file still holds the originals.
  EXPECT_EQ(config_.flags["CONFIG/SIGN_PORT"], "7");
  EXPECT_EQ(config_.flags["CONFIG/READER_PORT2"], "");
  ASSERT_FALSE(testing_support::ReadFile(RecordPath()).empty());

  auto next = Make();  // the next start
  // 4 matches the four keys checked below: the sign port and baud, and reader 2's port and baud.
  EXPECT_EQ(next->saved_keys().RecoverAtStart(), 4);
  EXPECT_EQ(config_.flags["CONFIG/SIGN_PORT"], "5");
  EXPECT_EQ(config_.flags["CONFIG/SIGN_BAUDRATE"], "38400");
  EXPECT_EQ(config_.flags["CONFIG/READER_PORT2"], "12");
  EXPECT_EQ(config_.flags["CONFIG/READER_BAUDRATE2"], "57600");
  EXPECT_NE(LogText().find("Device keys restored after an interrupted call"), std::string::npos);
  EXPECT_EQ(next->saved_keys().RecoverAtStart(), 0) << "restored once, then forgotten";
  // A swap works again after the recovery.
  EXPECT_EQ(next->port_swap().Swap(ReaderKind::kRf), 1);
  EXPECT_EQ(next->port_swap().Restore(), 1);
  EXPECT_EQ(config_.flags["CONFIG/SIGN_PORT"], "5");
}

TEST_F(DeviceAccessTest, NoRewriteWithoutARecord) {
  // With the record under missing/dir, the swap and the read are both refused with
  // kSwapNotRecorded. Neither writes the configuration nor calls the reader.
  DeviceAccess access(config_, devices_, &log_, &ui_, waits_, home_.File("missing/dir/record"));
  size_t writes = config_.writes.size();
  EXPECT_EQ(access.port_swap().Swap(ReaderKind::kRf), kSwapNotRecorded);
  EXPECT_EQ(access.CardRead(0, 0, "1234567890", 1000, nullptr), kSwapNotRecorded);
  EXPECT_EQ(config_.writes.size(), writes);
  EXPECT_EQ(devices_.count("KaloIcReaderCardInfoSe0/0"), 0);
}

TEST_F(DeviceAccessTest, ReadersThatDidNotPassAreHiddenForTheReadAndWrittenBack) {
  auto access = Make();
  std::string seen2;
  devices_.during = [&](const std::string&) { seen2 = config_.flags["CONFIG/READER_PORT2"]; };
  std::string answer;
  // While reader 2 has not passed, its port is blank during the read and written back afterwards,
  // even though the read fails with -118.
  EXPECT_EQ(access->CardRead(0, 0, "1234567890", 1000, &answer), -118);
  EXPECT_EQ(seen2, "");
  EXPECT_EQ(config_.flags["CONFIG/READER_PORT2"], "12") << "written back after a failed read";
  EXPECT_EQ(config_.flags["CONFIG/READER_BAUDRATE2"], "57600");

  // Once reader 2 has passed, its port stays visible during the read.
  access->reader_store().SetPassed(ReaderKind::kSecond, true);
  EXPECT_EQ(access->CardRead(0, 0, "1234567890", 1000, &answer), -118);
  EXPECT_EQ(seen2, "12");

  // The passed-readers read: neither passed → nothing read; reader 1 passed → reader 2 hidden.
  access->reader_store().SetPassed(ReaderKind::kSecond, false);
  // With no reader passed, the call returns -1 without reading anything.
  EXPECT_EQ(access->CardReadPassedReaders("1234567890", 1000, &answer), -1);
  EXPECT_EQ(devices_.count("KaloIcReaderCardInfoSe2/10"), 0);
  // Only reader 1 has passed, so it is read on 11 while reader 2 is hidden, and 12 is written back
  // afterwards.
  access->reader_store().SetPassed(ReaderKind::kMain, true);
  std::string seen1;
  devices_.during = [&](const std::string&) {
    seen1 = config_.flags["CONFIG/READER_PORT"];
    seen2 = config_.flags["CONFIG/READER_PORT2"];
  };
  access->CardReadPassedReaders("1234567890", 1000, &answer);
  EXPECT_EQ(seen1, "11");
  EXPECT_EQ(seen2, "");
  EXPECT_EQ(config_.flags["CONFIG/READER_PORT2"], "12");

  // The prompts read hands its text to the module with the call; the shared configuration
  // is not touched (nor recorded for a recovery), and reader 2 is still hidden.
  access->reader_store().SetPassed(ReaderKind::kSecond, false);
  config_.flags["CONFIG/IC_MSG_CARD"] = "own card prompt";
  const size_t writes_before = config_.writes.size();
  std::string prompt;
  devices_.during = [&](const std::string&) {
    prompt = config_.flags["CONFIG/IC_MSG_CARD"];
    seen2 = config_.flags["CONFIG/READER_PORT2"];
  };
  access->CardReadWithPrompts("1234567890", 1000, &answer);
  // Both prompts handed to the module are the built-in text, while the configured IC_MSG_CARD is
  // still what the module sees during the call.
  EXPECT_EQ(devices_.card_prompt, KO("카드를 리딩해 주세요"));
  EXPECT_EQ(devices_.fallback_prompt, KO("카드를 리딩해 주세요"));
  EXPECT_EQ(devices_.count("KaloIcReaderCardInfoSePrompted0/0"), 1);
  EXPECT_EQ(prompt, "own card prompt");
  EXPECT_EQ(seen2, "");
  EXPECT_EQ(config_.flags["CONFIG/READER_PORT2"], "12");
  // No configuration write since the prompts read names an IC_MSG key, so nothing about the
  // prompts needs recovering.
  for (size_t i = writes_before; i < config_.writes.size(); ++i) {
    EXPECT_EQ(config_.writes[i].find("IC_MSG"), std::string::npos) << config_.writes[i];
  }
}

TEST_F(DeviceAccessTest, CallsAreLoggedAndOpenErrorsShownToTheOperator) {
  auto access = Make();
  // An IC reader open error is passed back as it is. It is logged with the call and result lines,
  // and exactly one operator message is shown.
  devices_.card_info = [](std::string*) { return kIcReaderOpenError; };
  std::string answer;
  EXPECT_EQ(access->CardRead(0, 0, "1234567890", 1000, &answer), kIcReaderOpenError);
  std::string log = LogText();
  EXPECT_NE(log.find("Call KaloIcReaderCardInfoSe"), std::string::npos);
  EXPECT_NE(log.find("Result KaloIcReaderCardInfoSe"), std::string::npos);
  EXPECT_NE(log.find("ICReader Open Error"), std::string::npos);
  ASSERT_EQ(ui_.messages().size(), 1u);
  EXPECT_EQ(ui_.messages()[0], KO("IC리더기 연결을 확인해 주세요"));

  // The sign pad that does not open: the operator may go on without a signature.
  config_.flags["VIRTUAL_POS/NO_CVM"] = "0";
  devices_.sign = [](std::string*) { return kSignPadOpenError; };
  std::string sign;
  bool captured = true;
  // The operator's Yes gives 0 with nothing captured; the operator's No passes the sign pad's open
  // error back.
  ui_.QueueAnswer(MessageAnswer::kYes);
  EXPECT_EQ(access->Signature(false, 1000, &sign, &captured), 0);
  EXPECT_FALSE(captured);
  ui_.QueueAnswer(MessageAnswer::kNo);
  EXPECT_EQ(access->Signature(false, 1000, &sign, &captured), kSignPadOpenError);
  EXPECT_NE(LogText().find("SignPad Open Error"), std::string::npos);

  // The RF call runs on the swapped sign port. Its open error is logged, and the swap is undone
  // even though the call failed.
  devices_.rf_card = [](std::string*) { return kRfReaderOpenError; };
  EXPECT_EQ(access->RfCreditCard(ReaderKind::kRf, "1234567890", 1000, &answer), kRfReaderOpenError);
  EXPECT_NE(LogText().find("RFReader Open Error"), std::string::npos);
  EXPECT_EQ(ui_.messages().back(), KO("싸인패드 연결을 확인해 주세요"));
  EXPECT_EQ(config_.flags["CONFIG/SIGN_PORT"], "5") << "swap undone after the RF call";
}

TEST_F(DeviceAccessTest, AuthenticationInformationFromTheKeptIdentityOrTheReader) {
  auto access = Make();
  std::string auth;
  // With no kept identity, reader 2 is asked through the export, which answers 32 'A's.
  EXPECT_EQ(access->ReaderAuthInfo(2, &auth), 32);
  EXPECT_EQ(auth, std::string(32, 'A'));
  EXPECT_NE(LogText().find("Call KaloIcReaderGetAuthInfoIdx[2]"), std::string::npos);

  access->reader_store().SetIdentity(ReaderKind::kSecond, {"KSIM-IC100", "1203", "", false});
  EXPECT_EQ(access->ReaderAuthInfo(2, &auth), 32);
  EXPECT_EQ(auth, "##KSIM-IC1001203#KALORNDPOS1122C");
  EXPECT_EQ(devices_.count("KaloIcReaderGetAuthInfoIdx2"), 1) << "no second reader request";
  // "%12s%04s" of the texts cut to 12 and 4, the front overwritten with '#' for as many
  // characters as they fall short of 16: a short version is zero-filled and covers the name.
  EXPECT_EQ(AuthInfoFromIdentity("ABCDEFGHIJKLMNOP", "7"), "###DEFGHIJKL0007#KALORNDPOS1122C");
  // "KSIMR100" fills %12s as four spaces and the name, and "12" becomes 0012. The texts, 8 + 2 =
  // 10 characters, fall 6 short of 16, so six '#' cover the spaces and "KS".
  EXPECT_EQ(AuthInfoFromIdentity("KSIMR100", "12"), "######IMR1000012#KALORNDPOS1122C");

  // A network cancel asks the same way: the kept identity, no reader request.
  CardelmReversal reversal(&log_);
  reversal.UseDevices(access.get());
  std::string for_cancel;
  EXPECT_EQ(reversal.ReaderAuthInfo(2, &for_cancel), 32);
  EXPECT_EQ(for_cancel, auth);
  EXPECT_EQ(devices_.count("KaloIcReaderGetAuthInfoIdx2"), 1);

  // RF: asked through the swapped port, which is put back.
  std::string seen;
  devices_.during = [&](const std::string&) { seen = config_.flags["CONFIG/SIGN_PORT"]; };
  EXPECT_EQ(access->RfAuthInfo(&auth), 32);
  EXPECT_EQ(seen, "7");
  EXPECT_EQ(config_.flags["CONFIG/SIGN_PORT"], "5");
}

TEST(BarcodeConversion, TwentyOneCharactersOnly) {
  std::string text;
  // Only a text of exactly 21 characters converts, into a 38-character card text. 20 or 22
  // characters are refused.
  ASSERT_TRUE(BarcodeToCardText("123456789012345678901", &text));
  EXPECT_EQ(text, "1234567890123456=8911            78901");
  EXPECT_EQ(text.size(), 38u);
  EXPECT_FALSE(BarcodeToCardText("12345678901234567890", &text));
  EXPECT_FALSE(BarcodeToCardText("1234567890123456789012", &text));
}

TEST(ReceiptNumber, LongNumbersCutUnlessTheyAreTheService) {
  // A 15-character number is cut to its first 13, and an 11-character one is kept. The
  // 18-character number beginning 1588 is kept whole.
  EXPECT_EQ(CutReceiptNumber("158800001234567890"), "158800001234567890");
  EXPECT_EQ(CutReceiptNumber("123456789012345"), "1234567890123");
  EXPECT_EQ(CutReceiptNumber("01012345678"), "01012345678");
}

TEST_F(DeviceAccessTest, SignatureDecisionThresholdsAndReuse) {
  auto access = Make();
  std::string sign;
  bool captured = false;
  struct Case {
    const char* no_cvm;
    int amount;
    // An amount equal to the threshold asks nothing, and one unit more asks. A threshold that does
    // not parse, such as "abc", asks even for 1. When asked, the result is 8, the captured
    // signature's length.
    bool asks;
  } cases[] = {{"50000", 50000, false}, {"50000", 50001, true}, {"999999999", 999999998, false},
               {"0", 1, true},          {"abc", 1, true},       {"", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.no_cvm) + " " + std::to_string(c.amount));
    config_.flags["VIRTUAL_POS/NO_CVM"] = c.no_cvm;
    int before = devices_.count("KaloGetSign");
    int rc = access->Signature(false, c.amount, &sign, &captured);
    EXPECT_EQ(devices_.count("KaloGetSign") - before, c.asks ? 1 : 0);
    EXPECT_EQ(rc, c.asks ? 8 : 0);
    EXPECT_EQ(captured, c.asks);
  }
  // The captured signature is stored as its four-digit length followed by the data.
  EXPECT_EQ(config_.flags["VIRTUAL_POS/SIGN_DATA"], "0008SIGNDATA");

  // Mark "M": the stored signature goes out again, nothing is asked or overwritten.
  config_.flags["VIRTUAL_POS/NO_CVM"] = "0";
  access->SetSignReuseMark('M');
  devices_.sign = [](std::string* out) {
    *out = "OTHER";
    return 5;
  };
  int before = devices_.count("KaloGetSign");
  EXPECT_EQ(access->Signature(false, 1000, &sign, &captured), 8);
  EXPECT_EQ(sign, "SIGNDATA");
  EXPECT_FALSE(captured);
  EXPECT_EQ(devices_.count("KaloGetSign"), before);
  // Only ' ' clears the mark here; 'C' leaves M in force, so the stored signature goes out again.
  access->SetSignReuseMark('C');  // keeps the mark
  EXPECT_EQ(access->Signature(false, 1000, &sign, &captured), 8);
  EXPECT_EQ(sign, "SIGNDATA");

  // A stored signature whose length does not match: the mark is dropped and a new one taken.
  config_.flags["VIRTUAL_POS/SIGN_DATA"] = "0009SIGNDATA";
  EXPECT_EQ(access->Signature(false, 1000, &sign, &captured), 5);
  EXPECT_TRUE(captured);
  EXPECT_FALSE(access->sign_reuse());
  EXPECT_EQ(config_.flags["VIRTUAL_POS/SIGN_DATA"], "0005OTHER");

  access->SetSignReuseMark(' ');
  EXPECT_FALSE(access->sign_reuse());
  // Kiosk: the screen's signature.
  access->Signature(true, 1000, &sign, &captured);
  EXPECT_EQ(devices_.count("KaloGetKioskSign"), 1);
}

// The number race: the reader waits for a card until it is stopped; the pad answers.
TEST_F(DeviceAccessTest, NumberRaceFirstFinisherWinsAndTheLosersAreStopped) {
  auto access = Make();
  // The reader blocks until the race stops it, so the pad can win. The pad's 15 digits are cut to
  // 13, as for a cash receipt number.
  devices_.card_info = [this](std::string*) {
    while (devices_.stops.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return -118;
  };
  devices_.msg2 = [](std::string* out) {
    *out = "123456789012345";
    return 15;
  };
  DeviceAccess::RaceSettings s;
  s.sign_port = "5";
  s.reader_port = "11";
  s.stagger_ms = 20;
  std::string number;
  NumberSource source;
  ASSERT_EQ(access->GetAllTypeNumber("1234567890", s, 1000, &number, &source), 1);
  EXPECT_EQ(number, "1234567890123");
  EXPECT_EQ(source, NumberSource::kSignPad);
  // At least one stop shows the losing reader was stopped. The race leaves DISP_TRAN at 1 and
  // reader 2's port back at 12.
  EXPECT_GE(devices_.stops.load(), 1);
  EXPECT_NE(LogText().find("Get GetAllTypeNumber KaloGetMsg2"), std::string::npos);
  EXPECT_EQ(config_.flags["CONFIG/DISP_TRAN"], "1");
  EXPECT_EQ(config_.flags["CONFIG/READER_PORT2"], "12");

  // A pad port "0": the reader and the keypad only.
  devices_.stops = 0;
  int pad_calls = devices_.count("KaloGetMsg2");
  devices_.card_info = [](std::string* out) {
    *out = "READER-ANSWER";
    return 13;
  };
  // Sign port "0" leaves the pad out: the reader answers at once, and the pad's call count does
  // not change.
  s.sign_port = "0";
  ASSERT_EQ(access->GetAllTypeNumber("1234567890", s, 1000, &number, &source), 1);
  EXPECT_EQ(source, NumberSource::kReader);
  EXPECT_EQ(number, "READER-ANSWER");
  EXPECT_EQ(devices_.count("KaloGetMsg2"), pad_calls);
}

TEST_F(DeviceAccessTest, NumberRaceTwoSourcesAtOnceLeaveOneWholeResult) {
  auto access = Make();
  devices_.card_info = [](std::string* out) {
    *out = std::string(300, 'R');
    return 300;
  };
  devices_.msg2 = [](std::string* out) {
    *out = std::string(18, '7');
    return 18;
  };
  DeviceAccess::RaceSettings s;
  s.sign_port = "5";
  s.reader_port = "11";
  // With no stagger both sources answer at once. Over 40 rounds each result must be one source's
  // whole answer (300 'R's, or the 18 '7's cut to 13), never a mix.
  s.stagger_ms = 0;
  std::set<NumberSource> winners;
  for (int i = 0; i < 40; ++i) {
    std::string number;
    NumberSource source;
    ASSERT_EQ(access->GetAllTypeNumber("1234567890", s, 1000, &number, &source), 1);
    if (source == NumberSource::kReader) {
      EXPECT_EQ(number, std::string(300, 'R'));
    } else {
      EXPECT_EQ(source, NumberSource::kSignPad);
      EXPECT_EQ(number, "7777777777777");
    }
    winners.insert(source);
  }
  EXPECT_FALSE(winners.empty());
}

// The first source to end, whatever its outcome, ends the race at once; the sign pad takes
// part on a port it shares with the reader (the reader then stays out).
TEST_F(DeviceAccessTest, NumberRaceEndsWithTheFirstSourceToEnd) {
  class CancellingUi : public FakeOperatorUi {
   public:
    // Cancels at once, so the keypad is the first source to end.
    EntryResult AskNumber(const NumberEntryRequest&, std::atomic<int>&) override {
      return EntryResult(kEntryCancelled, "", false);
    }
  };
  auto blocked = [this](std::string*) {
    while (devices_.stops.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return -84;
  };
  std::atomic<int> reader_reads{0};
  struct Case {
    const char* what;
    std::string sign_port;
    std::function<int(std::string*)> pad;
    bool keypad_cancels;
    int result;
    NumberSource source;
    int reader_reads;
  };
  // A pad that fails to open, or a keypad cancel, ends the race with 0 and no source after one
  // reader read. A pad on the reader's port 11 keeps the reader out, and its 11 digits are not
  // cut.
  const Case cases[] = {
      {"pad fails to open", "5", [](std::string*) { return -82; }, false, 0, NumberSource::kNone,
       1},
      {"customer cancels the keypad", "5", blocked, true, 0, NumberSource::kNone, 1},
      {"pad on the reader's port", "11",
       [](std::string* out) {
         *out = "01012345678";
         return 11;
       },
       false, 1, NumberSource::kSignPad, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CancellingUi cancelling;
    FakeOperatorUi no_screen;
    DeviceAccess access(config_, devices_, &log_,
                        c.keypad_cancels ? static_cast<OperatorUi*>(&cancelling) : &no_screen,
                        waits_, RecordPath());
    devices_.stops = 0;
    reader_reads = 0;
    devices_.card_info = [&](std::string* out) {
      ++reader_reads;
      return blocked(out);
    };
    devices_.msg2 = c.pad;
    DeviceAccess::RaceSettings s;
    s.sign_port = c.sign_port;
    s.reader_port = "11";
    s.stagger_ms = 10;
    s.limit_polls = 600;  // the full minute: only an ending source stops it early
    std::string number;
    NumberSource source;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(access.GetAllTypeNumber("1234567890", s, 1000, &number, &source), c.result);
    // Ten seconds is far below the 600-poll limit, so a pass shows that the first ending source
    // stopped the race.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(source, c.source);
    EXPECT_EQ(reader_reads.load(), c.reader_reads);
  }
}

TEST_F(DeviceAccessTest, NumberRaceWithoutInputEndsAtTheLimitWithNothing) {
  auto access = Make();
  auto blocked = [this](std::string*) {
    while (devices_.stops.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return -84;
  };
  devices_.card_info = blocked;
  devices_.msg2 = blocked;
  DeviceAccess::RaceSettings s;
  s.sign_port = "5";
  s.reader_port = "11";
  s.stagger_ms = 10;
  // With both sources blocked, three polls reach the limit: the result is 0, the old number is
  // cleared and the blocked sources are stopped.
  s.limit_polls = 3;
  std::string number = "old";
  NumberSource source;
  EXPECT_EQ(access->GetAllTypeNumber("1234567890", s, 1000, &number, &source), 0);
  EXPECT_TRUE(number.empty());
  EXPECT_EQ(source, NumberSource::kNone);
  EXPECT_GE(devices_.stops.load(), 1);
  EXPECT_NE(LogText().find("Result GetAllTypeNumber"), std::string::npos);
}

}  // namespace
}  // namespace ordovan

namespace ordovan {
namespace {

// The on-screen keypad with a customer who types what the test says.
class TypingUi : public FakeOperatorUi {
 public:
  std::string typed;
  bool separator = false;
  NumberEntryRequest asked;
  // Keeps the request for inspection. An empty typed gives a default EntryResult, which
  // IdentityNumber turns into 0 with an empty number.
  EntryResult AskNumber(const NumberEntryRequest& request, std::atomic<int>&) override {
    asked = request;
    if (typed.empty()) return EntryResult();
    return EntryResult(kEntryConfirmed, typed, separator);
  }
};

// The screen keypad waits as long as the settings' entry time-out says, kept to 5-30 s.
TEST_F(DeviceAccessTest, ScreenKeypadTakesItsTimeOutFromTheSettings) {
  TypingUi screen;
  DeviceAccess access(config_, devices_, &log_, &screen, waits_, RecordPath());
  // Settings that are empty, zero or not numeric give 30. 3 is raised to 5, and 45 is lowered to
  // 30.
  const std::pair<const char*, int> cases[] = {
      {"", 30}, {"0", 30}, {"abc", 30}, {"3", 5}, {"5", 5}, {"12", 12}, {"30", 30}, {"45", 30},
  };
  for (const auto& [setting, seconds] : cases) {
    SCOPED_TRACE(setting);
    config_.flags["CONFIG/SIGN_TIMEOUT"] = setting;
    std::string number;
    NumberSource source;
    screen.asked = NumberEntryRequest();
    screen.asked.timeout_s = -1;
    access.IdentityNumber(1, true, "", "", &number);
    EXPECT_EQ(screen.asked.timeout_s, seconds);
    // The number race's keypad the same.
    screen.asked.timeout_s = -1;
    DeviceAccess::RaceSettings race;
    // Both ports "0" leave only the screen keypad in the race, so its request's time-out can be
    // checked too.
    race.sign_port = "0";
    race.reader_port = "0";
    race.stagger_ms = 0;
    access.GetAllTypeNumber("1234567890", race, 1000, &number, &source);
    EXPECT_EQ(screen.asked.timeout_s, seconds);
  }
}

TEST_F(DeviceAccessTest, NumberEntriesOnThePadAndOnTheScreen) {
  TypingUi screen;
  DeviceAccess access(config_, devices_, &log_, &screen, waits_, RecordPath());
  std::string number;
  // Pad, cash receipt: a long number is cut unless it is the service's.
  devices_.msg2 = [](std::string* out) {
    *out = "123456789012345";
    return 15;
  };
  // Type 1 on the pad returns 1 and cuts the 15-digit number to 13. The 1588-prefixed 18 digits
  // are kept whole.
  EXPECT_EQ(access.IdentityNumber(1, false, "", "", &number), 1);
  EXPECT_EQ(number, "1234567890123");
  devices_.msg2 = [](std::string* out) {
    *out = "158800001234567890";
    return 18;
  };
  EXPECT_EQ(access.IdentityNumber(1, false, "", "", &number), 1);
  EXPECT_EQ(number, "158800001234567890");
  // Point card on the pad: whole.
  devices_.msg2 = [](std::string* out) {
    *out = "123456789012345678901234";
    return 24;
  };
  // Type 2 keeps all 24 characters, and a pad error such as -84 is returned with an empty number.
  EXPECT_EQ(access.IdentityNumber(2, false, "", "", &number), 1);
  EXPECT_EQ(number.size(), 24u);
  devices_.msg2 = [](std::string*) { return -84; };
  EXPECT_EQ(access.IdentityNumber(2, false, "", "", &number), -84);
  EXPECT_TRUE(number.empty());

  // Screen: titles and display of each type, the separator of a keyboard entry.
  screen.typed = "12345678901234567?";
  screen.separator = true;
  // On the screen the result is the type (2, then 1). Type 1 cuts the typed 18 characters to their
  // first 13.
  EXPECT_EQ(access.IdentityNumber(2, true, "", "", &number), 2);
  EXPECT_EQ(screen.asked.title, KO("포인트카드"));
  EXPECT_EQ(screen.asked.max_length, 24);
  EXPECT_EQ(screen.asked.display_mode, 0);
  EXPECT_EQ(access.IdentityNumber(1, true, "", "", &number), 1);
  EXPECT_EQ(screen.asked.title, KO("현금영수증"));
  EXPECT_EQ(screen.asked.display_mode, 2);
  EXPECT_EQ(number, "1234567890123");
  screen.typed.clear();
  EXPECT_EQ(access.IdentityNumber(1, true, "", "", &number), 0);
  EXPECT_TRUE(number.empty());

  // Customer number and PIN-like entry: the pad's or the screen's export.
  std::string digits;
  // The pad's export gets the built-in prompt and length 8. On the screen a 20-character prompt is
  // cut to 16.
  EXPECT_EQ(access.CustomerNumber(false, "", 8, &digits), 4);
  EXPECT_EQ(devices_.last_prompt, KO("번호를 입력해 주세요"));
  EXPECT_EQ(devices_.count("KaloGetMsgEx8"), 1);
  EXPECT_EQ(access.CustomerNumber(true, std::string(20, 'P'), 6, &digits), 4);
  EXPECT_EQ(devices_.last_prompt, std::string(16, 'P'));
  EXPECT_EQ(devices_.count("KaloGetKioskMsgExNew6"), 1);
  EXPECT_EQ(access.PinLikeEntry(false, &digits), 4);
  EXPECT_EQ(access.PinLikeEntry(true, &digits), 4);
  EXPECT_EQ(devices_.count("KaloGetMsg"), 1);
  EXPECT_EQ(devices_.count("KaloGetKioskMsgExNew16"), 1);

  // Cash IC card: the option flag as the transaction type, the reader's open error shown.
  devices_.cash = [](std::string*) { return kIcReaderOpenError; };
  std::string block;
  // True goes to the export as transaction type 1. The reader open error is passed back and shown
  // to the operator.
  EXPECT_EQ(access.CashCardRead(true, "1234567890", &block), kIcReaderOpenError);
  EXPECT_EQ(devices_.count("KaloIcCashReaderCardInfo1"), 1);
  EXPECT_EQ(screen.messages().back(), KO("IC리더기 연결을 확인해 주세요"));
  std::string log = LogText();
  for (const char* line : {"Call KaloIcCashReaderCardInfo", "Result KaloGetMsgEx",
                           "Call KeyInNewDlg", "Result KaloGetMsg2"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace ordovan
