// The credit handler against the real security module (libcardelm.so), the simulated
// readers and sign pad on pseudo-terminals and the simulated VAN host on loopback TCP.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/ini/ini_file.h"
#include "platform/text.h"
#include "sim/devices/device_sim.h"
#include "sim/van/van_host_sim.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/credit_handler.h"
#include "terminal/service/device_access.h"
#include "terminal/service/dispatcher.h"
#include "terminal/service/pending_approval.h"
#include "terminal/service/reversed_store.h"
#include "tests/support/handler_rig.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/fake_operator_ui.h"

namespace ordovan {
namespace {

namespace err = credit_error;
using testing_support::ReadFile;

// Pads with spaces, or cuts, to exactly width characters.
std::string Pad(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// A credit request message as the POS program lays it out (1207 characters).
struct Req {
  std::string code = "S0";
  long amount = 10000;
  char mark = ' ';
  char mode = ' ';
  std::string data;  // from 153
  std::string approval_number;
  std::string approval_date;
  // Fields: amount at 14, approval number at 41, approval date at 53, mark at 65, mode at 66 and
  // data at 153 (1024 wide), for 1207 characters in all.
  std::string Build() const {
    char amount_text[16];
    // "%09ld" gives nine digits with leading zeros, so 50001 becomes "000050001". The 16-byte
    // buffer holds longer values too, but a tenth digit would move every later field.
    std::snprintf(amount_text, sizeof amount_text, "%09ld", amount);
    std::string r = code + "1234567890" + "00" + amount_text + "000000909" + "000000000" +
                    Pad(approval_number, 12) + Pad(approval_date, 6) + Pad("", 6) + mark + mode +
                    Pad("", 12) + Pad("", 8) + Pad("", 6) + Pad("", 7) + Pad("", 13) + Pad("", 40) +
                    Pad(data, 1024) + Pad("", 20) + Pad("", 10);
    return r;
  }
};

class CreditHandlerTest : public ::testing::Test {
 protected:
  // With NO_CVM at 50000, a sale of 50001 asks for a signature and one of 50000 does not, as the
  // signature test checks.
  void SetUp() override { ASSERT_TRUE(rig_.Start(12, "NO_CVM=50000\n")); }

  ParsedRequest Request(const Req& req, const std::string& sign_port = "13") {
    return rig_.Request(req.Build(), sign_port);
  }

  using Outcome = testing_support::HandlerRig::Outcome;
  // Runs the handler; `card` acts once the reader `reader` waits for a card.
  Outcome Run(const ParsedRequest& request, std::function<void()> card = nullptr,
              const char* reader = "reader") {
    // reader names the simulated reader whose wait for a card starts card; the second-reader test
    // passes "reader2".
    return rig_.Run([&](std::string* out) { return handler_.Handle(request, out); },
                    std::move(card), "S2", reader);
  }
  Outcome Run(const Req& req, std::function<void()> card = nullptr) {
    return Run(Request(req), std::move(card));
  }
  std::function<void()> Insert(const char* id, int reader = 1) {
    return [this, id, reader] { sim_.reader(reader).Insert(*sim::FindTestCard(id)); };
  }
  std::function<void()> Swipe(const char* id) {
    return [this, id] { sim_.reader(1).Swipe(*sim::FindTestCard(id)); };
  }
  // A chip card whose chip fails: the module asks for the stripe (an S5 with media '3'), which is
  // swiped then.
  std::function<void()> Fallback() {
    return [this] {
      // The trace size is taken before the insert, so WaitFor looks only at entries made after it
      // and not at an earlier S5.
      size_t mark = sim_.trace().size();
      sim_.reader(1).Insert(*sim::FindTestCard("visa-badchip"));
      // The stripe is asked for with media '3'.
      EXPECT_TRUE(sim_.trace().WaitFor(
          [](const sim::TraceEntry& e) {
            // The size check comes first so that bytes[11] is read only when it exists.
            return e.device == "reader" && e.dir == '<' && e.bytes.size() > 11 &&
                   e.bytes.substr(4, 2) == "S5" && e.bytes[11] == '3';
          },
          5000, mark));
      sim_.reader(1).Swipe(*sim::FindTestCard("visa-badchip"));
    };
  }
  // A chip card that asks for its PIN, taken out while the pad waits for the customer.
  std::function<void()> RemoveDuringPin() {
    return [this] {
      // Taken before the insert so that only a message to the pad after it counts; the card is
      // then removed while the customer is still being asked.
      size_t mark = sim_.trace().size();
      sim_.reader(1).Insert(*sim::FindTestCard("master-pin"));
      EXPECT_TRUE(sim_.trace().WaitFor(
          [](const sim::TraceEntry& e) { return e.device == "pad" && e.dir == '<'; }, 5000, mark));
      sim_.reader(1).Remove();
    };
  }
  std::function<void()> Scan(std::string text) {
    return [this, text] { sim_.reader(1).Scan(text); };
  }

  std::string Flag(const char* section, const char* key) {
    // Returns the empty default when the key is absent.
    return platform::GetProfileString(home_.Config(), section, key, "", 8192);
  }
  std::string ActivityText() { return rig_.ActivityText(); }
  // Checks every test's runs against three test card numbers before the rig stops.
  void TearDown() override {
    // No card number reaches a log or record in the clear.
    for (const char* pan : {"4111111111111111", "5555555555554444", "4000000000000002"}) {
      EXPECT_EQ(ActivityText().find(pan), std::string::npos) << pan;
      EXPECT_EQ(ReadFile(home_.File("reversed")).find(pan), std::string::npos) << pan;
    }
    rig_.Stop();
  }

  // Declared before rig_, which is built with it, since members are constructed in declaration
  // order.
  FakeOperatorUi ui_;
  testing_support::HandlerRig rig_{ui_};
  testing_support::TempHome& home_ = rig_.home;
  sim::VanHostSim& host_ = rig_.host;
  sim::DeviceSim& sim_ = rig_.sim;
  CardelmModule& module_ = rig_.module;
  ActivityLog& log_ = rig_.log;
  DeviceAccess& access_ = rig_.access;
  PendingApproval& pending_ = rig_.pending;
  ReversedStore& reversed_ = rig_.reversed;
  CreditHandler handler_{rig_.seams};
};

TEST_F(CreditHandlerTest, ChipSaleWithoutSignatureAnswersSaAndKeepsTheReversedEntry) {
  Outcome o = Run(Req{}, Insert("visa"));
  // The answer is read by offset as in the cash receipt tests: "SA" at 0, status at 12, entry code
  // "03" at 16, the first six digits at 18, the date at 38 and the host's eight-character approval
  // number at 48.
  ASSERT_EQ(o.rc, 248) << o.response;
  EXPECT_EQ(o.response.substr(0, 2), "SA");
  EXPECT_EQ(o.response.substr(2, 10), "1234567890");
  EXPECT_EQ(o.response.substr(12, 4), "0000");
  EXPECT_EQ(o.response.substr(16, 2), "03");
  EXPECT_EQ(o.response.substr(18, 6), "411111");
  EXPECT_EQ(o.response.find("4111111111111111"), std::string::npos);
  EXPECT_EQ(sim_.pad().signature_starts(), 0);

  auto ledger = host_.Ledger();
  ASSERT_EQ(ledger.size(), 1u);
  EXPECT_EQ(ledger[0].code, "IA");
  EXPECT_TRUE(ledger[0].approved);
  EXPECT_EQ(ledger[0].amount, 10000);
  EXPECT_EQ(o.response.substr(48, 8), ledger[0].approval_number);

  ReversedEntry kept = reversed_.Load();
  EXPECT_EQ(kept.tran_key, ReversedTranKey("1234567890", 10000, o.response.substr(48, 12),
                                           o.response.substr(38, 6)));
  EXPECT_EQ(kept.request, pending_.request());
  EXPECT_EQ(kept.answer, pending_.answer());
  // The reversed entry keeps the reader's 32-character authentication information beside the
  // request and answer, matching what the pending approval holds.
  EXPECT_EQ(kept.auth_info.size(), 32u);
  EXPECT_EQ(kept.auth_info, pending_.auth_info());

  std::string log = ActivityText();
  // The log must show both readers' authentication information being asked for, and the ports and
  // baud rates the rig uses.
  for (const char* line :
       {"SIGN_PORT : 13 | SIGN_BAUDRATE : 38400 | READER_PORT : 11 | READER_BAUDRATE : 115200",
        "Call KaloIcReaderGetAuthInfoIdx[1]", "Call KaloIcReaderGetAuthInfoIdx[2]",
        "Result KaloIcReaderCardInfoSe", "Call KaloIcPos", "Result KaloIcPos"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }

  // The cancel of that approval: "SB", the host takes it back; the store is left empty.
  Req cancel;
  cancel.code = "S1";
  cancel.approval_number = o.response.substr(48, 8);
  cancel.approval_date = o.response.substr(38, 6);
  // The cancel reads the card again; once the host takes the sale back, the store is emptied.
  Outcome c = Run(cancel, Insert("visa"));
  ASSERT_EQ(c.rc, 248) << c.response;
  EXPECT_EQ(c.response.substr(0, 2), "SB");
  EXPECT_EQ(c.response.substr(12, 4), "0000");
  EXPECT_TRUE(host_.OpenApprovals().empty());
  EXPECT_TRUE(reversed_.Load().tran_key.empty());
}

TEST_F(CreditHandlerTest, SignatureAboveTheThresholdStoredAndReusedUnderMarkM) {
  Req req;
  req.amount = 50001;
  Outcome o = Run(req, Insert("visa"));
  ASSERT_EQ(o.rc, 248) << o.response;
  EXPECT_EQ(sim_.pad().signature_starts(), 1);
  // The stored signature begins with its own length in four digits; for example, a 1004-character
  // value begins "1000".
  std::string stored = Flag("VIRTUAL_POS", "SIGN_DATA");
  ASSERT_GT(stored.size(), 4u);
  EXPECT_EQ(std::stoi(stored.substr(0, 4)), static_cast<int>(stored.size() - 4));
  sim_.reader(1).Remove();

  // Mark 'M' sends the stored signature again, so signature_starts stays at 1 and SIGN_DATA is
  // unchanged.
  req.mark = 'M';
  o = Run(req, Insert("visa"));
  ASSERT_EQ(o.rc, 248) << o.response;
  EXPECT_EQ(sim_.pad().signature_starts(), 1) << "the stored signature went out again";
  EXPECT_EQ(Flag("VIRTUAL_POS", "SIGN_DATA"), stored);
  sim_.reader(1).Remove();

  // Exactly the threshold: no signature; 999999999: never one.
  req.mark = ' ';
  req.amount = 50000;
  o = Run(req, Insert("visa"));
  ASSERT_EQ(o.rc, 248);
  sim_.reader(1).Remove();
  // With the threshold raised to 999999999, the sale of 900000 is below it and needs no signature;
  // signature_starts stays 1 over all four runs.
  platform::WriteProfileString(home_.Config(), "VIRTUAL_POS", "NO_CVM", "999999999");
  req.amount = 900000;
  o = Run(req, Insert("visa"));
  ASSERT_EQ(o.rc, 248);
  EXPECT_EQ(sim_.pad().signature_starts(), 1);
}

TEST_F(CreditHandlerTest, ReaderReadsEachWithItsEntryCode) {
  struct Case {
    const char* name;
    char mode;
    std::function<void()> card;
    const char* entry;
    const char* van_code;
  };
  const Case cases[] = {
      {"chip", ' ', Insert("visa"), "03", "IA"},
      {"fallback", ' ', Fallback(), "04", "IA"},
      {"chip card pin on the pad", ' ', Insert("master-pin"), "03", "IA"},
      {"scanned barcode", ' ', Scan("123456789012345678901"), "01", "NA"},
      {"scanned card text", ' ', Scan("9410123412341234=25121"), "01", "NA"},
  };
  // Set once for all cases, for the case whose card asks for a PIN on the pad.
  sim_.pad().SetPin("1234");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The ledger is emptied so each case sees its own single host record; chip and fallback reads
    // go to the host as "IA", scanned texts as "NA".
    host_.ResetLedger();
    Req req;
    req.mode = c.mode;
    Outcome o = Run(req, c.card);
    ASSERT_EQ(o.rc, 248) << o.response;
    EXPECT_EQ(o.response.substr(0, 2), "SA");
    EXPECT_EQ(o.response.substr(16, 2), c.entry);
    EXPECT_EQ(o.response.substr(12, 4), "0000");
    auto ledger = host_.Ledger();
    ASSERT_EQ(ledger.size(), 1u);
    EXPECT_EQ(ledger[0].code, c.van_code);
    // The card is removed after each case so the next case finds an empty reader.
    sim_.reader(1).Remove();
  }
}

TEST_F(CreditHandlerTest, CardDataFromThePosProgram) {
  struct Case {
    const char* name;
    char mode;
    std::string data;
    const char* entry;
    char entry_char;
  };
  const Case cases[] = {
      {"I", 'I', "9410123412341234=2512", "07", 'O'},
      {"P", 'P', "9410123412341234=2512", "07", 'P'},
      {"L", 'L', "9410123412341234=2512", "07", 'L'},
      {"A barcode of 21", 'A', "123456789012345678901", "01", 'S'},
      {"H with card and PIN block", 'H', "9410123412341234" + std::string("0123456789ABCDEF"), "08",
       'B'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.ResetLedger();
    Req req;
    req.mode = c.mode;
    req.data = c.data;
    Outcome o = Run(req);
    ASSERT_EQ(o.rc, 248) << o.response;
    EXPECT_EQ(o.response.substr(16, 2), c.entry);
    auto ledger = host_.Ledger();
    ASSERT_EQ(ledger.size(), 1u);
    EXPECT_EQ(ledger[0].code, "NA");
    // The entry character sits right after "SP02" in the message the host received.
    std::string sent = host_.LastRequest();
    size_t sp = sent.find("SP02");
    ASSERT_NE(sp, std::string::npos);
    // Here the entry character is read at sp+4, straight after "SP02", while the cash receipt
    // tests read it at sp+5.
    EXPECT_EQ(sent[sp + 4], c.entry_char);
    // Mode 'H' data carries a PIN block after the card number, and the pending request then
    // contains "BB".
    if (c.mode == 'H') {
      EXPECT_NE(pending_.request().find("BB"), std::string::npos);
    }
  }
  EXPECT_EQ(sim_.pad().signature_starts(), 0);
}

TEST_F(CreditHandlerTest, PinEntryModeY) {
  sim_.pad().SetPin("4321");
  Req req;
  req.mode = 'Y';
  // The fallback reads the stripe (entry code "04"), and mode 'Y' has the pad take the PIN with
  // command 0xA4; the request then contains "83".
  Outcome o = Run(req, Fallback());
  ASSERT_EQ(o.rc, 248) << o.response;
  EXPECT_EQ(o.response.substr(16, 2), "04");
  EXPECT_EQ(sim_.pad().last_entry().command, 0xA4);
  EXPECT_NE(pending_.request().find("83"), std::string::npos);
  sim_.reader(1).Remove();

  // Without a sign pad the PIN cannot be asked: -23 after the read, nothing sent.
  host_.ResetLedger();
  // Sign port "0" leaves no pad, so after the card is read the PIN cannot be asked and nothing
  // reaches the host.
  o = Run(Request(req, "0"), Fallback());
  EXPECT_EQ(o.rc, err::kPin);
  EXPECT_TRUE(host_.Ledger().empty());
  sim_.reader(1).Remove();

  // The customer cancels on the pad: -23.
  sim_.pad().SetNextEntryEnd(sim::EntryEnd::kRefuseEsc);
  o = Run(req, Fallback());
  EXPECT_EQ(o.rc, err::kPin);
}

TEST_F(CreditHandlerTest, CardOnTheSecondReaderUsesItsAuthenticationInformation) {
  // Giving the second reader its own identity makes its authentication information differ from the
  // first reader's, which the asserts confirm before the sale.
  sim_.reader(2).SetIdentity("SECOND", "0002", "M2", "S2");
  // The first reader's information, for comparison.
  std::string first, second;
  ASSERT_GE(access_.ReaderAuthInfo(1, &first), 0);
  ASSERT_GE(access_.ReaderAuthInfo(2, &second), 0);
  ASSERT_NE(first, second);
  // "reader2" makes the insert start when the second reader waits, and the sale's pending and kept
  // authentication information must then be that reader's.
  Outcome o = Run(Request(Req{}), Insert("visa", 2), "reader2");
  ASSERT_EQ(o.rc, 248) << o.response;
  EXPECT_EQ(pending_.auth_info(), second);
  EXPECT_EQ(reversed_.Load().auth_info, second);
}

TEST_F(CreditHandlerTest, HostRefusalIsAnsweredAndKept) {
  // A refusal still answers "SA", with a status other than "0000" and a blank approval number; the
  // answer is kept and no approval is left open.
  host_.DeclineAll(true);
  Outcome o = Run(Req{}, Insert("visa"));
  ASSERT_EQ(o.rc, 248) << o.response;
  EXPECT_EQ(o.response.substr(0, 2), "SA");
  EXPECT_NE(o.response.substr(12, 4), "0000");
  EXPECT_EQ(o.response.substr(48, 12), std::string(12, ' '));
  EXPECT_FALSE(reversed_.Load().answer.empty());
  EXPECT_TRUE(host_.OpenApprovals().empty());
}

TEST_F(CreditHandlerTest, FailuresWithTheirCodes) {
  struct Case {
    const char* name;
    Req req;
    std::function<void()> setup;
    std::function<void()> card;
    int rc;
  };
  // Builds a request with only the mode and the data at 153 set.
  auto mode = [](char m, std::string data = "") {
    Req r;
    r.mode = m;
    r.data = std::move(data);
    return r;
  };
  Req short_cancel;
  short_cancel.code = "S1";
  Req not_credit;
  not_credit.code = "S7";
  // Cases run in order on one rig, so settings written by a setup stay for the cases after it.
  // RF_CREDIT_USE "Y" and the pad delay of 1500 are still set for the later cases.
  const Case cases[] = {
      {"K", mode('K'), nullptr, nullptr, err::kEntryRefused},
      {"Q without data", mode('Q'), nullptr, nullptr, err::kNoQrData},
      {"I without data", mode('I'), nullptr, nullptr, err::kNoCardData},
      {"Q not a payload", mode('Q', "NOT-A-QR"), nullptr, nullptr, err::kQrIncomplete},
      {"R not enabled", mode('R'), nullptr, nullptr, err::kRfNotEnabled},
      {"R enabled in lower case, without integrity", mode('R'),
       [this] {
         platform::WriteProfileString(home_.Config(), "VIRTUAL_POS", "RF_CREDIT_USE", "y");
       },
       nullptr, err::kRfIntegrity},
      {"R without integrity", mode('R'),
       [this] {
         platform::WriteProfileString(home_.Config(), "VIRTUAL_POS", "RF_CREDIT_USE", "Y");
       },
       nullptr, err::kRfIntegrity},
      {"card text refused by the module", mode('P', std::string(600, '9')), nullptr, nullptr,
       err::kSecuring},
      {"cancel without approval number", short_cancel, nullptr, Insert("visa"),
       err::kCancelMessage},
      {"not S0 or S1", not_credit, nullptr, nullptr, err::kNotCredit},
      {"card removed while the customer enters the card PIN", Req{},
       [this] { sim_.pad().SetEntryDelay(1500); }, RemoveDuringPin(), err::kReaderRead},
      // The simulated reader reports a swiped stripe as card type "01", which the credit
      // table does not take for read kind "1".
      {"stripe of another card type", Req{}, nullptr, Swipe("visa-nochip"), err::kTypeMismatch},
      {"host does not answer", Req{}, [this] { host_.InjectFault(sim::VanFault::kNoAnswer, 1); },
       Insert("visa"), err::kApprovalFailed},
  };
  // Faults are cleared and reader 1 is emptied after each case so neither carries over; no failure
  // may leave anything for reversal.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.setup) c.setup();
    Outcome o = Run(c.req, c.card);
    EXPECT_EQ(o.rc, c.rc) << o.response;
    EXPECT_TRUE(reversed_.Load().tran_key.empty());
    host_.ClearFaults();
    sim_.reader(1).Remove();
  }
  // Checked once after all cases: no failure left an approval open at the host, the case without a
  // host answer included.
  EXPECT_TRUE(host_.OpenApprovals().empty());
}

TEST_F(CreditHandlerTest, ReaderNotConfiguredEndsWithTheModulesCode) {
  // The reader port is emptied both in the configuration and in the request, so there is no reader
  // to ask; the run must end with -101 and send nothing.
  platform::WriteProfileString(home_.Config(), "CONFIG", "READER_PORT", "");
  ParsedRequest p = Request(Req{});
  p.reader_port = "";
  Outcome o = Run(p);
  EXPECT_EQ(o.rc, -101);
  EXPECT_TRUE(host_.Ledger().empty());
}

}  // namespace
}  // namespace ordovan

namespace ordovan {
namespace {

TEST_F(CreditHandlerTest, ModeMReadsInTheSmartphoneMode) {
  Req req;
  req.mode = 'M';
  // The phone action presents the "jcb" test card as a smartphone. The daily files under KaloLog
  // are then searched for the reader call made with transaction type 99.
  Outcome o = Run(req, [this] { sim_.reader(1).Phone(*sim::FindTestCard("jcb")); });
  // The module was asked for a reading in the smartphone mode (transaction type 99).
  EXPECT_NE(testing_support::ReadDailyFiles(home_.path(), "/KaloLog/kalo_LOG.%Y%m%d")
                .find("KaloIcReaderCardInfoSe [com_port : 11, "
                      "baud_rate : 115200, tranType : 99"),
            std::string::npos);
  // The smartphone's answer is read kind "8"; the credit table takes kinds 1 to 3 only.
  EXPECT_EQ(o.rc, credit_error::kReadKind) << o.response;
  // The refused read kind ends the run before anything goes to the host.
  EXPECT_TRUE(host_.Ledger().empty());
}

}  // namespace
}  // namespace ordovan
