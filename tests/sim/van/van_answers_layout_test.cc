// The simulated host's answers, pinned byte for byte for every family, approved and declined,
// plain and secured, with an inquiry code and with merchant texts too long for their fields.
// The digests were taken from the hand-placed answers these layout tables replaced.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/van/van_answers.h"
#include "tests/sim/van/van_messages.h"
#include "tests/support/golden_digest.h"

namespace {

using Case = testing_support::DigestCase;

// A secured or plain request of `code` long enough for every family's fields.
std::string Request(const std::string& code, bool secured) {
  std::string b = van_test::Header(code, "1234567890", secured);
  b += std::string(300, '7');
  b[van_test::Header(code, "1234567890", secured).size() + 40] = van_test::kFs;
  b += van_test::kEtx;
  b += van_test::kCr;
  return van_test::WithLength(b);
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  std::vector<std::pair<std::string, std::string>> requests = {
      {"credit", van_test::CreditRequest()},
      {"credit plain", Request("NA", false)},
      {"credit SA", Request("SA", true)},
      {"cash", van_test::CashRequest()},
      {"cash plain", Request("bq", false)},
      {"points", van_test::PointsRequest()},
      {"cash IC I1", van_test::CashIcRequest()},
      {"cash IC I5", Request("I5", false)},
      {"zero pay", Request("i1", false)},
      {"zero pay inquiry", Request("i5", false)},
      {"opening", van_test::OpeningRequest()},
      {"key download", Request("DK", false)},
      {"K2", Request("K2", false)},
      {"k4", Request("k4", false)},
      {"other", Request("C1", false)},
      {"malformed", "0005\x02XX"},
  };
  for (const auto& [name, request] : requests) {
    const sim::VanRequestInfo info = sim::ParseVanRequest(request);
    for (int variant = 0; variant < 4; ++variant) {
      sim::AnswerFacts facts;
      facts.approved = variant != 1;
      facts.approval_number = variant == 3 ? "12345678901234567" : "4321";
      facts.when = "2612121530";
      if (variant == 2) facts.inquiry_code = "80ZZ";
      if (variant == 3) {
        facts.merchant.name = "아주아주아주긴상호이름입니다";  // cut between characters
        facts.merchant.address = std::string(50, 'A');
      }
      cases.push_back(
          {name + " " + std::to_string(variant), sim::BuildVanAnswer(request, info, facts)});
    }
  }
  return cases;
}

const testing_support::GoldenDigest kGolden[] = {
#include "tests/sim/van/van_answers_golden.inc"
};

TEST(VanAnswersLayout, EveryAnswerKeepsItsBytes) {
  testing_support::ExpectGoldenDigests(Cases(), kGolden);
}

}  // namespace
