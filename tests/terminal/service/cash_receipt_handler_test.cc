// The cash receipt handler's judgement of answers the simulators do not give: keyed and RF
// card answers, scanned texts, answers without card data, and the approval interface's codes.
// The module's exports are scripted; the configuration is in memory.
#include "terminal/service/cash_receipt_handler.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/clock.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/approval_access.h"
#include "terminal/service/device_access.h"
#include "terminal/service/pending_approval.h"
#include "terminal/service/reversed_store.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/fake_operator_ui.h"
#include "tests/terminal/service/fake_module.h"
#include "tests/terminal/service/scripted_devices.h"

namespace ordovan {
namespace {

namespace err = cash_receipt_error;

std::string Pad(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// C0, income deduction, identity from the card reader (source blank).
std::string Request(char source = ' ') {
  // Same 210-character layout as the integration test's request; source sits at 127, and a blank
  // there takes the identity from the card reader.
  return "C0" + std::string("1234567890") + "00" + "000010000" + "000000909" + "000000000" +
         Pad("", 12) + Pad("", 6) + " " + Pad("", 67) + source + Pad("", 12) + Pad("", 8) +
         Pad("", 6) + Pad("", 8) + Pad("", 30) + Pad("01012345678", 18);
}

// A card answer: head (result, state, kind, card type), card data, the keyed mark and number
// (1072, 1077), the reader index, the scanned text.
std::string CardAnswer(const std::string& head, const std::string& card_data = "EN02KEY",
                       const std::string& keyed = "", int reader = 1,
                       const std::string& scanned = "") {
  // Offsets: the head at 0–5, with the result in its first two characters as the "answer not 00"
  // case varies it; card data at 6–517; a blank 512; the masked number at 1030 (37 wide); then
  // padding to 1072. Keyed text starts at 1072, so "KEYIN01012345678" puts the mark at 1072 and
  // the number at 1077. The reader index follows at 1584 and any scanned text at 1588.
  std::string a = Pad(head, 6) + Pad(card_data, 512) + Pad("", 512) + Pad("411111******1111", 37);
  a = Pad(a, 1072) + Pad(keyed, 512);
  // Any reader other than 2 is reported as "0001".
  a += reader == 2 ? "0002" : "0001";
  if (!scanned.empty()) a += Pad(scanned, 1200);
  return a;
}

// A cash receipt answer with status `status` at 35 and the approval number at 79.
std::string Answer(char status) {
  // The literal is split after "\x02" because 'b' is a hex digit and would continue the escape.
  // The 17-character prefix is padded to 35, the status comes at 35, and padding to 79 puts
  // "070000001" at 79 as the approval number.
  return Pad(Pad("0200\x02"
                 "br1234567890",
                 35) +
                 status + "2612131200",
             79) +
         "070000001" + Pad("", 100) + "\x03\r";
}

// Records the message the handler sends and returns the scripted result and answer, so each case
// sets those two and reads message back.
class ScriptedApproval : public ApprovalAccess {
 public:
  int result = 200;
  std::string answer = Answer('O');
  std::string message;
  int IcPos(const std::string& m, const std::string&, const std::string&, const std::string&,
            const std::string&, std::string* out) override {
    message = m;
    *out = answer;
    return result;
  }
  void MessageShow(const std::string&) override {}
  void MessageClose() override {}
};

class CashReceiptHandlerUnitTest : public ::testing::Test {
 protected:
  CashReceiptHandlerUnitTest() {
    config_.flags["CONFIG/READER_PORT"] = "11";
    config_.flags["CONFIG/READER_BAUDRATE"] = "115200";
    // The secured answer is "00", 512 characters of secured data and 37 of masked number; the 551
    // returned is its length, 2 + 512 + 37.
    devices_.encrypt = [](std::string* out) {
      *out = "00" + Pad("EN02SECURED", 512) + Pad("010123*****", 37);
      return 551;
    };
  }
  // response_ is cleared first, so a failing case shows an empty response rather than the previous
  // case's.
  int Run(const std::string& message) {
    ParsedRequest r;
    r.sign_port = "13";
    r.sign_baud = "38400";
    r.reader_port = "11";
    r.reader_baud = "115200";
    r.message = message;
    response_.clear();
    return handler_.Handle(r, &response_);
  }
  // The entry character after "SP020" in the message sent.
  char EntrySent() const {
    size_t sp = approval_.message.find("SP02");
    return sp == std::string::npos ? '?' : approval_.message[sp + 5];
  }

  // Members are constructed in declaration order, and access_, reversed_ and handler_ each take
  // references to members declared above them.
  testing_support::TempHome home_;
  FakeModule config_;
  ScriptedDevices devices_;
  ScriptedApproval approval_;
  FakeOperatorUi ui_;
  EntryWaits waits_;
  ActivityLog log_{home_.path(), platform::DefaultClock()};
  DeviceAccess access_{config_, devices_, &log_, &ui_, waits_, home_.File("saved")};
  PendingApproval pending_;
  ReversedStore reversed_{config_, home_.File("reversed")};
  CashReceiptHandler handler_{HandlerSeams{config_, access_, approval_, pending_, reversed_, &log_,
                                           platform::DefaultClock()}};
  std::string response_;
};

TEST_F(CashReceiptHandlerUnitTest, CardAnswersJudged) {
  struct Case {
    const char* name;
    std::string answer;
    std::function<int(std::string*)> rf;
    int rc;
    const char* entry_code;
    char entry;
    std::string secured;  // what went to the module to be secured
  };
  // Makes an RF read function that writes "C1", the data padded to 512 and a masked number padded
  // to 40, returning the 554 characters written.
  auto rf = [](std::string data) {
    return [data](std::string* out) {
      *out = "C1" + Pad(data, 512) + Pad("524353******1234", 40);
      return static_cast<int>(out->size());
    };
  };
  const Case cases[] = {
      {"chip card, reader-secured", CardAnswer("000203"), nullptr, 188, "02", 'S', ""},
      {"keyed number", CardAnswer("000004", "", "KEYIN01012345678"), nullptr, 188, "01", 'K',
       "01012345678"},
      {"keyed without its mark", CardAnswer("000004", "", "KEYXX01012345678"), nullptr,
       err::kKeyedUnmarked, "", 0, ""},
      {"keyed, three digits", CardAnswer("000004", "", "KEYIN123"), nullptr, err::kShortNumber, "",
       0, ""},
      {"scanned text", CardAnswer("000A06", "", "", 1, "01055556666"), nullptr, 188, "01", 'K',
       "01055556666"},
      {"scanned, three characters", CardAnswer("000A06", "", "", 1, "123"), nullptr,
       err::kShortNumber, "", 0, ""},
      {"RF card", CardAnswer("000A05"), rf("EN02RFCARD"), 188, "02", 'S', ""},
      {"RF card, too little data", CardAnswer("000A05"), rf("EN"), err::kRfRead, "", 0, ""},
      {"RF card not read", CardAnswer("000A05"), [](std::string*) { return -1; }, err::kRfRead, "",
       0, ""},
      {"answer not 00", CardAnswer("010203"), nullptr, err::kReaderAnswer, "", 0, ""},
      {"no encrypted card data", CardAnswer("000203", "4111111111111111=2812"), nullptr,
       err::kNoCardData, "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = c.answer;
    devices_.card_info = [answer](std::string* out) {
      *out = answer;
      return static_cast<int>(answer.size());
    };
    // A case without rf keeps the RF function set by the last case that had one.
    if (c.rf) devices_.rf_card = c.rf;
    // Cleared so that an empty secured value means this case sent nothing to be secured, as for a
    // reader-secured chip card.
    devices_.last_encrypted.clear();
    approval_.message.clear();
    EXPECT_EQ(Run(Request()), c.rc) << response_;
    // A positive rc is success and is checked through the answer's entry code and the message's
    // entry character. A failure must not reach IcPos, so the cleared message stays empty.
    if (c.rc > 0) {
      EXPECT_EQ(response_.substr(16, 2), c.entry_code);
      EXPECT_EQ(EntrySent(), c.entry);
      EXPECT_EQ(devices_.last_encrypted, c.secured);
    } else {
      EXPECT_TRUE(approval_.message.empty());
    }
  }
  // The RF card is read through the reader that answered, after the reader is prepared.
  EXPECT_GE(devices_.count("KaloIcReaderInitExF"), 1);
}

TEST_F(CashReceiptHandlerUnitTest, ApprovalInterfaceCodes) {
  struct Case {
    const char* name;
    int result;
    std::string answer;
    int rc;
    bool kept;
    Delivery mark;
  };
  const Case cases[] = {
      {"not opened", -18, "", err::kNotOpened, false, Delivery::kNone},
      {"link failure", -47, "", err::kApprovalFailed, false, Delivery::kNone},
      // Approved, closing EOT and the module's own cancel lost: kept for the next start.
      {"approved but unconfirmed", -52, Answer('O'), err::kApprovalFailed, true,
       Delivery::kAwaiting},
      {"declined and unconfirmed", -52, Answer('X'), err::kApprovalFailed, false, Delivery::kNone},
      {"answer ending before its status", 37,
       Pad("0033\x02"
           "br1234567890",
           35) +
           "\x03\r",
       err::kApprovalFailed, false, Delivery::kNone},
  };
  // Every case uses the same reader-secured chip answer, so only the approval interface's result
  // and answer differ between cases.
  devices_.card_info = [](std::string* out) {
    *out = CardAnswer("000203");
    return static_cast<int>(out->size());
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    approval_.result = c.result;
    approval_.answer = c.answer;
    EXPECT_EQ(Run(Request()), c.rc);
    ReversedEntry kept = reversed_.Load();
    // A kept entry holds, at 19 of its key, the approval number "070000001" that Answer puts at
    // 79, along with its delivery mark.
    EXPECT_EQ(!kept.tran_key.empty(), c.kept);
    if (c.kept) {
      EXPECT_EQ(kept.tran_key.substr(19, 9), "070000001");
      EXPECT_EQ(reversed_.LoadDelivery(), c.mark);
    }
  }
}

}  // namespace
}  // namespace ordovan
