// The simulated host reads whatever a terminal sends: arbitrary requests through its parser
// and answer builder. Every answer it builds must carry its own length digits.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/van/van_answers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  sim::VanRequestInfo info = sim::ParseVanRequest(in);
  sim::AnswerFacts facts;
  facts.approved = size % 2 == 0;
  facts.approval_number = "70000001";
  facts.when = "2612121530";
  if (info.inquiry) facts.inquiry_code = "80ZZ";
  std::string answer = sim::BuildVanAnswer(in, info, facts);
  if (answer.size() < 4) __builtin_trap();
  (void)sim::MaskCard(info.card);
  return 0;
}
