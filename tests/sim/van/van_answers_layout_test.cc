// The simulated host's answers, pinned byte for byte for every family, approved and declined,
// plain and secured, with an inquiry code and with merchant texts too long for their fields.
// The digests were taken from the hand-placed answers these layout tables replaced.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/van/van_answers.h"
#include "tests/sim/van/van_messages.h"

namespace {

uint64_t Fnv(std::string_view s) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

struct Case {
  std::string name;
  std::string out;
};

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

struct Golden {
  const char* name;
  uint64_t digest;
};

#include "tests/sim/van/van_answers_golden.inc"

TEST(VanAnswersLayout, EveryAnswerKeepsItsBytes) {
  const std::vector<Case> cases = Cases();
  if (std::getenv("VAN_LAYOUTS_CAPTURE") != nullptr) {
    for (const Case& c : cases) {
      std::printf("    {\"%s\", 0x%016llxULL},\n", c.name.c_str(),
                  static_cast<unsigned long long>(Fnv(c.out)));
    }
  }
  size_t checked = 0;
  for (const Case& c : cases) {
    for (const Golden& g : kGolden) {
      if (c.name != g.name) continue;
      EXPECT_EQ(Fnv(c.out), g.digest) << c.name;
      ++checked;
    }
  }
  EXPECT_EQ(checked, std::size(kGolden));
}

}  // namespace

#ifdef VAN_LAYOUTS_BASE
int main(int, char**) {
  for (const auto& c : Cases()) {
    std::printf("    {\"%s\", 0x%016llxULL},\n", c.name.c_str(),
                static_cast<unsigned long long>(Fnv(c.out)));
  }
}
#endif
