// The credit handler's judgement of answers the simulators do not give: card answers of
// every shape, secured-text and QR answers, the RF card, and the approval interface's codes.
// The module's exports are scripted; the configuration is in memory.
#include "terminal/service/credit_handler.h"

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

namespace err = credit_error;

// Right-fills with spaces, or cuts, to exactly width, so every field built from it has a fixed
// length: Pad("AB", 4) gives "AB  " and Pad("ABCDE", 4) gives "ABCD".
std::string Pad(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// Builds a fixed-width request of 1207 characters: the two-character code, a ten-digit number,
// "00", the nine-digit amount, more fixed fields, a space and the entry mode at index 66, then the
// data in a 1024-wide field. Each test changes only the mode, amount, data or code, so it reaches
// one of the handler's checks at a time.
std::string Request(char mode, const std::string& amount = "000010000",
                    const std::string& data = "", const std::string& code = "S0") {
  return code + "1234567890" + "00" + amount + "000000909" + "000000000" + Pad("", 12) +
         Pad("", 6) + Pad("", 6) + ' ' + mode + Pad("", 12) + Pad("", 8) + Pad("", 6) + Pad("", 7) +
         Pad("", 13) + Pad("", 40) + Pad(data, 1024) + Pad("", 30);
}

// A card answer of the module: result, state, read kind, card type, card data, chip data,
// masked number, the reader index.
std::string CardAnswer(const std::string& head, int reader = 1, const std::string& scanned = "") {
  // The six-character head plus the 512-wide card data, the 512-wide chip data and the 37-wide
  // masked number make 1067 characters. The next line pads them to 1584, so the reader index
  // always sits at 1584..1587.
  std::string a =
      Pad(head, 6) + Pad("EN02KEY", 512) + Pad("CHIPDATA", 512) + Pad("411111******1111=2812", 37);
  a = Pad(a, 1584) + (reader == 2 ? "0002" : "0001");
  // Scanned text is appended only when given, in a 1200-wide field that starts at 1588; answers
  // without it end right after the reader index.
  if (!scanned.empty()) a += Pad(scanned, 1200);
  return a;
}

// Records what the handler passes to the approval call. It writes back a 200-character host answer
// only when the result is positive or answer_with_error is set. The answer's status character sits
// at index 35, and 70000001 ends its fixed part at 78..85, where the kept transaction key is later
// searched for it.
class ScriptedApproval : public ApprovalAccess {
 public:
  // A positive result counts as a delivered approval. Tests set negative codes such as -18 or -52
  // to reach the handler's failure branches.
  int result = 200;
  char status = 'O';               // the answer's approval status
  bool answer_with_error = false;  // a result <= 0 still hands back the host's answer
  std::string message, sign, chip, auth;
  // The fourth text is ignored. Each call overwrites message, sign, chip and auth, so after a run
  // they hold the last call's inputs, and message stays empty while no call has been made.
  int IcPos(const std::string& m, const std::string& s, const std::string& c, const std::string&,
            const std::string& a, std::string* answer) override {
    message = m;
    sign = s;
    chip = c;
    auth = a;
    // Without a positive result or answer_with_error, *answer is left as the handler passed it, so
    // the call brings nothing back.
    if (result > 0 || answer_with_error) {
      *answer = Pad("0200\x02IB1234567890", 35) + status + Pad("2612131200", 42) + "70000001";
      *answer = Pad(*answer, 200);
    }
    return result;
  }
  void MessageShow(const std::string&) override {}
  void MessageClose() override {}
};

class CreditHandlerUnitTest : public ::testing::Test {
 protected:
  // The ports and bauds make each swap target visible: reader 1 on 11, reader 2 on 12, the RF
  // reader on 7. Reader 2 is marked as passed, so reads keep its port.
  CreditHandlerUnitTest() {
    config_.flags["CONFIG/READER_PORT"] = "11";
    config_.flags["CONFIG/READER_BAUDRATE"] = "115200";
    config_.flags["CONFIG/READER_PORT2"] = "12";
    config_.flags["CONFIG/READER_BAUDRATE2"] = "115200";
    config_.flags["VIRTUAL_POS/RF_READER_PORT"] = "7";
    config_.flags["VIRTUAL_POS/RF_READER_BAUDRATE"] = "115200";
    config_.flags["VIRTUAL_POS/NO_CVM"] = "999999999";
    access_.reader_store().SetPassed(ReaderKind::kSecond, true);
    // Each call raises auth_calls_ and answers 32 copies of the new count's digit: the first call
    // gives 32 '1's and the second 32 '2's. The digit therefore tells which call supplied the
    // information.
    devices_.auth_info = [this](std::string* out) {
      *out = std::string(32, static_cast<char>('0' + ++auth_calls_));
      return 32;
    };
  }
  // Sign port 5 is the value the swap checks expect to find again after a run. The response is
  // cleared first, so a failed run cannot show the previous run's entry kind. 248 is what every
  // accepted case in this file expects.
  int Run(const std::string& message, const std::string& sign_port = "5") {
    ParsedRequest r;
    r.sign_port = sign_port;
    r.sign_baud = "38400";
    r.reader_port = "11";
    r.reader_baud = "115200";
    r.message = message;
    response_.clear();
    return handler_.Handle(r, &response_);
  }

  // Declaration order is construction order. log_ needs home_, access_ needs config_, devices_,
  // log_, ui_ and waits_, and handler_ takes most of the others, so each member comes after
  // everything it refers to.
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
  CreditHandler handler_{HandlerSeams{config_, access_, approval_, pending_, reversed_, &log_,
                                      platform::DefaultClock()}};
  std::string response_;
  int auth_calls_ = 0;
};

TEST_F(CreditHandlerUnitTest, CardAnswersJudged) {
  // For the three accepted heads, the two response characters at 16 give the entry kind. Read kind
  // 1 with type 02 gives 02, kind 2 with type 03 gives 03, and kind 3 with type 02 gives 04. Every
  // other head fails with its own code.
  struct Case {
    const char* name;
    std::string answer;
    int rc;
    const char* entry;
  } cases[] = {
      // Heads: result (2), answer state, read kind, card type (2).
      {"stripe", CardAnswer("000102"), 248, "02"},
      {"chip", CardAnswer("000203"), 248, "03"},
      {"fallback", CardAnswer("000302"), 248, "04"},
      {"answer not 00", CardAnswer("010102"), err::kReaderAnswer, ""},
      {"state not 0", CardAnswer("001102"), err::kAnswerState, ""},
      {"read kind 4", CardAnswer("000402"), err::kReadKind, ""},
      {"chip kind with stripe type", CardAnswer("000202"), err::kTypeMismatch, ""},
      {"stripe kind with chip type", CardAnswer("000103"), err::kTypeMismatch, ""},
      {"scanned text blank", CardAnswer("000A06"), err::kNoCardData, ""},
  };
  // The securing answer is "00", a 512-wide secured field and a 37-wide masked number: 2 + 512 +
  // 37 = 551, the length returned.
  devices_.encrypt = [](std::string* out) {
    *out = "00" + Pad("EN02SECURED", 512) + Pad("941012******1234", 37);
    return 551;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Captured by value, so each scripted read hands back this case's answer and its full length.
    const std::string answer = c.answer;
    devices_.card_info = [answer](std::string* out) {
      *out = answer;
      return static_cast<int>(answer.size());
    };
    // The head, the first six characters, is printed on a mismatch to tell the cases apart.
    EXPECT_EQ(Run(Request(' ')), c.rc) << answer.substr(0, 6);
    // Only an accepted read fills the response, so the entry kind is checked only for positive
    // codes.
    if (c.rc > 0) {
      EXPECT_EQ(response_.substr(16, 2), c.entry);
    }
  }
}

TEST_F(CreditHandlerUnitTest, ScannedTextGoesAsQrBarcodeOrCardText) {
  devices_.encrypt = [](std::string* out) {
    *out = "00" + Pad("EN02SECURED", 512) + Pad("941012******1234", 37);
    return 551;
  };
  // Only text starting with hQVDUFY counts as a QR payment code; anything else goes on to the
  // barcode and card-text checks.
  devices_.qr_is_cmp = [](const std::string& t) { return t.rfind("hQVDUFY", 0) == 0 ? 1 : 0; };
  // The QR answer has the same layout as the other answers: a "00" result, one character, then
  // 512, 512 and 37-wide fields.
  devices_.qr_info = [](std::string* out) {
    *out = "00" + std::string("V") + Pad("9410123412341234=2812", 512) + Pad("CHIP", 512) +
           Pad("941012******1234", 37);
    return static_cast<int>(out->size());
  };
  // A QR code goes as entry 06 with code IA and mark Q. The 21-digit text is a barcode: entry 01,
  // code NA, mark S. The 22-character text with '=' goes as card text: entry 01, code NA, mark K.
  struct Case {
    std::string scanned;
    const char* entry;
    char entry_char;
    const char* code;
  } cases[] = {{"hQVDUFYQR", "06", 'Q', "IA"},
               {"123456789012345678901", "01", 'S', "NA"},
               {"9410123412341234=28121", "01", 'K', "NA"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scanned);
    std::string answer = CardAnswer("000A06", 1, c.scanned);
    devices_.card_info = [answer](std::string* out) {
      *out = answer;
      return static_cast<int>(answer.size());
    };
    ASSERT_EQ(Run(Request(' ')), 248);
    EXPECT_EQ(response_.substr(16, 2), c.entry);
    EXPECT_EQ(approval_.message.substr(5, 2), c.code);
    // The character right after SP02 in the message sent on for approval records how the card text
    // was obtained.
    EXPECT_EQ(approval_.message[approval_.message.find("SP02") + 4], c.entry_char);
  }
  // last_encrypted holds the final case's text, showing that card text goes to securing exactly as
  // scanned.
  EXPECT_EQ(devices_.last_encrypted, "9410123412341234=28121");
}

TEST_F(CreditHandlerUnitTest, SecuredTextQrAndBarcodeFailures) {
  struct Case {
    const char* name;
    std::string message;
    // A script replaces one device answer before its run and is not undone, so later cases still
    // see it.
    std::function<void()> script;
    int rc;
  } cases[] = {
      {"secured answer not 00", Request('I', "000010000", "9410123412341234=2812"),
       [this] {
         devices_.encrypt = [](std::string* out) {
           *out = "01";
           return 2;
         };
       },
       err::kSecuredAnswer},
      {"securing failed", Request('L', "000010000", "9410123412341234=2812"),
       [this] { devices_.encrypt = [](std::string*) { return -104; }; }, err::kSecuring},
      {"QR answer not 00", Request('Q', "000010000", "hQVDUFY"),
       [this] {
         devices_.qr_info = [](std::string* out) {
           *out = "01" + std::string(1578, ' ');
           return 1580;
         };
       },
       err::kQrAnswer},
      {"QR too short", Request('Q', "000010000", "hQVDUFY"),
       [this] { devices_.qr_info = [](std::string*) { return 2; }; }, err::kQrIncomplete},
      {"barcode window without a barcode", Request('A', "000010000", "12345678901234567890"),
       nullptr, err::kBarcodeDialog},
      {"negative amount", Request(' ', "-00010000"), nullptr, kErrNegativeAmount},
      {"approval too short", "S01234567890", nullptr, err::kApprovalMessage},
      {"not credit", Request(' ', "000010000", "", "S9"), nullptr, err::kNotCredit},
      {"RF credit card read fails", Request(' '),
       [this] {
         std::string answer = CardAnswer("000005");
         devices_.card_info = [answer](std::string* out) {
           *out = answer;
           return static_cast<int>(answer.size());
         };
       },
       err::kRfRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.script) c.script();
    EXPECT_EQ(Run(c.message), c.rc);
    // Every case fails before the approval call, so the recorded message stays empty.
    EXPECT_TRUE(approval_.message.empty()) << "nothing went to the host";
  }
  // The nine runs call this export once in all, not once per run.
  EXPECT_EQ(devices_.count("KaloIcReaderInitExF"), 1);
  // Only the RF case swaps the sign port to the RF reader's 7; afterwards it must be back at 5.
  EXPECT_EQ(config_.flags["CONFIG/SIGN_PORT"], "5") << "the swap was undone";
}

TEST_F(CreditHandlerUnitTest, ApprovalInterfaceCodes) {
  std::string answer = CardAnswer("000203");
  devices_.card_info = [answer](std::string* out) {
    *out = answer;
    return static_cast<int>(answer.size());
  };
  // -18 comes back as kNotOpened, and the request stays in pending_.
  approval_.result = -18;
  EXPECT_EQ(Run(Request(' ')), err::kNotOpened);
  EXPECT_FALSE(pending_.request().empty()) << "the message stays for a possible cancel";
  // -52 with no host answer gives kApprovalFailed and keeps nothing to take back.
  approval_.result = -52;
  EXPECT_EQ(Run(Request(' ')), err::kApprovalFailed);
  EXPECT_TRUE(reversed_.Load().tran_key.empty());
}

// The host approved, its closing EOT was lost and the module's own cancel failed too: the POS
// hears of a failure, so the approval is kept awaiting a confirmation that never comes and
// the next start takes it back. A declined answer leaves nothing to take back.
TEST_F(CreditHandlerUnitTest, ApprovalWhoseCancelWasLostIsKeptForTheNextStart) {
  std::string answer = CardAnswer("000203");
  devices_.card_info = [answer](std::string* out) {
    *out = answer;
    return static_cast<int>(answer.size());
  };
  approval_.result = -52;
  approval_.answer_with_error = true;
  // 'X' is written at index 35 of the scripted answer; with it the handler still reports
  // kApprovalFailed.
  approval_.status = 'X';
  EXPECT_EQ(Run(Request(' ')), err::kApprovalFailed);
  EXPECT_TRUE(reversed_.Load().answer.empty());

  // With 'O' the same failure keeps the approval. Its key starts with the request's ten-digit
  // number and nine-digit amount (1234567890 + 000010000, 19 characters) and contains the answer's
  // 70000001.
  approval_.status = 'O';
  EXPECT_EQ(Run(Request(' ')), err::kApprovalFailed);
  ReversedEntry kept = reversed_.Load();
  EXPECT_EQ(kept.tran_key.substr(0, 19), "1234567890000010000");
  EXPECT_NE(kept.tran_key.find("70000001"), std::string::npos) << kept.tran_key;
  EXPECT_EQ(kept.request, approval_.message);
  EXPECT_FALSE(kept.answer.empty());
  // Awaiting is the state a later start looks for to take the approval back.
  EXPECT_EQ(reversed_.LoadDelivery(), Delivery::kAwaiting);
}

TEST_F(CreditHandlerUnitTest, RfCardThroughTheRfReaderAndThroughReaderTwo) {
  // "CY" plus 512 + 40 characters is 554, padded to 1116, so the 512-wide chip field starts at
  // 1116. The handler passes it on as exactly "RFCHIP", without the padding.
  std::string rf = "CY" + Pad("EN02RF", 512) + Pad("541111******1111", 40);
  rf = Pad(rf, 1116) + Pad("RFCHIP", 512);
  devices_.rf_card = [rf](std::string* out) {
    *out = rf;
    return static_cast<int>(rf.size());
  };
  std::string swapped_to;
  // Runs while an export is in progress, so swapped_to captures the sign port during the RF read,
  // not after the restore.
  devices_.during = [&](const std::string& name) {
    if (name == "KaloRfCreditCardInfoEx") swapped_to = config_.flags["CONFIG/SIGN_PORT"];
  };
  // Entry mode R: the RF option and its reader's integrity are required.
  EXPECT_EQ(Run(Request('R')), err::kRfNotEnabled);
  // With the option on, the failure moves to the RF reader's integrity check.
  config_.flags["VIRTUAL_POS/RF_CREDIT_USE"] = "Y";
  EXPECT_EQ(Run(Request('R')), err::kRfIntegrity);
  // Once the RF reader has passed, the read goes through port 7 and succeeds with entry kind 05.
  access_.reader_store().SetPassed(ReaderKind::kRf, true);
  ASSERT_EQ(Run(Request('R')), 248);
  EXPECT_EQ(response_.substr(16, 2), "05");
  EXPECT_EQ(swapped_to, "7");
  EXPECT_EQ(approval_.auth, std::string(32, 'F')) << "the RF reader's information";
  EXPECT_EQ(approval_.chip, "RFCHIP");
  EXPECT_EQ(approval_.message.substr(5, 2), "IA");
  EXPECT_EQ(approval_.message[approval_.message.find("SP02") + 4], 'R');

  // Card type "05" on reader 2: read through reader 2's port, reader 2's information.
  std::string answer = CardAnswer("000005", 2);
  devices_.card_info = [answer](std::string* out) {
    *out = answer;
    return static_cast<int>(answer.size());
  };
  // Restarting the count ties the digit to this run's calls: 32 '2's means the information came
  // from this run's second auth_info call.
  auth_calls_ = 0;
  ASSERT_EQ(Run(Request(' ')), 248);
  // Card type 05 on reader 2 makes the RF read use reader 2's port 12, and the last assertion
  // shows the sign port restored to 5.
  EXPECT_EQ(swapped_to, "12");
  EXPECT_EQ(approval_.auth, std::string(32, '2'));
  EXPECT_EQ(pending_.auth_info(), std::string(32, '2'));
  EXPECT_EQ(config_.flags["CONFIG/SIGN_PORT"], "5");
}

}  // namespace
}  // namespace ordovan
