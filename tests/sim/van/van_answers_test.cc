// The simulated host reads each family's fields where the terminal puts them and answers
// with its own fields where the terminal reads them.
#include "sim/van/van_answers.h"

#include <gtest/gtest.h>

#include "platform/text.h"
#include "sim/van/van_host_sim.h"
#include "tests/sim/van/van_messages.h"

namespace {

// One row per payment family: the request, the card and amount that parsing must find in it, and
// the offset and width of the answer's approval-number field.
struct Family {
  const char* name;
  std::string request;
  std::string card;
  long amount;
  size_t approval_at;  // where the answer carries the approval number
  size_t approval_width;
};

TEST(VanAnswers, EachFamilyIsReadAndAnsweredInItsPlaces) {
  const Family families[] = {
      {"credit", van_test::CreditRequest("NA", "9410123412341234=2512", 1234), "9410123412341234",
       1234, 78, 8},
      {"cash receipt", van_test::CashRequest(5000), "01012345678", 5000, 79, 9},
      {"points", van_test::PointsRequest(700), "5555666677778888", 700, 78, 12},
      {"cash IC", van_test::CashIcRequest(900), "1111222233334444", 900, 74, 13},
  };
  for (const Family& f : families) {
    SCOPED_TRACE(f.name);
    sim::VanRequestInfo info = sim::ParseVanRequest(f.request);
    EXPECT_TRUE(info.well_formed);
    EXPECT_EQ(info.card, f.card);
    EXPECT_EQ(info.amount, f.amount);
    sim::AnswerFacts facts;
    facts.approval_number = "70000009";
    facts.when = "2612121530";
    std::string a = sim::BuildVanAnswer(f.request, info, facts);
    // The first four characters are the decimal count of the bytes after them, so a 120-byte
    // answer starts with "0116".
    EXPECT_EQ(std::stoi(a.substr(0, 4)), static_cast<int>(a.size()) - 4);
    EXPECT_EQ(a.substr(a.size() - 2), "\x03\r");
    EXPECT_EQ(a.substr(5, 2), sim::AnswerCode(info.code));
    // approved is left at its default here and the result byte is expected to read 'O'; the
    // opening test shows the 'X' that a decline gives.
    EXPECT_EQ(a[sim::ResultPos(info)], 'O');
    std::string number = a.substr(f.approval_at, f.approval_width);
    // Only the last eight characters are compared: the fields are 8 to 13 wide, and the
    // eight-digit number must end each of them.
    EXPECT_EQ(number.substr(number.size() - 8), "70000009");
  }
}

TEST(VanAnswers, OpeningAnswerCarriesTheMerchant) {
  std::string request = van_test::OpeningRequest("1234567890", "1018123456");
  sim::VanRequestInfo info = sim::ParseVanRequest(request);
  EXPECT_EQ(info.business_number, "1018123456");
  sim::AnswerFacts facts;
  facts.when = "2612121530";
  std::string a = sim::BuildVanAnswer(request, info, facts);
  EXPECT_EQ(a[31], 'O');
  EXPECT_EQ(a.substr(58, 4), "0000");
  EXPECT_EQ(a.substr(62, 10), "1234567890");
  EXPECT_EQ(a.substr(72, 10), "1018123456");
  // The answer carries the merchant name as CP949 bytes, so the expected text is converted first
  // and compared over its converted length.
  std::string name = platform::Utf8ToCp949("칼로상회");
  EXPECT_EQ(a.substr(82, name.size()), name);
  facts.approved = false;
  a = sim::BuildVanAnswer(request, info, facts);
  EXPECT_EQ(a[31], 'X');
  EXPECT_NE(a.substr(58, 4), "0000");
}

TEST(VanAnswers, CardNumbersAreMaskedForTheHostLog) {
  // The first six digits stay, the next ten become stars and nothing from '=' on appears; a
  // five-character input comes back unchanged.
  EXPECT_EQ(sim::MaskCard("9410123412341234=2512"), "941012**********");
  EXPECT_EQ(sim::MaskCard("12345"), "12345");
}

TEST(VanHostControl, RulesAndFaultsByCommand) {
  // Control returns the reply text, OK or ERR with a reason, and the rules take effect without
  // Start.
  sim::VanHostSim host;  // not started: the rules work without a listener
  EXPECT_EQ(host.Control("decline card 9410"), "OK\n");
  EXPECT_EQ(host.Control("decline amount-over off"), "OK\n");
  EXPECT_EQ(host.Control("fault delay 1 500"), "OK\n");
  EXPECT_EQ(host.Control("fault teleport"), "ERR unknown fault teleport\n");
  EXPECT_EQ(host.Control("make coffee"), "ERR unknown command\n");
  EXPECT_EQ(host.Control("ledger"), "END\n");
}

}  // namespace
