// The simulated host's side of a reader's mutual authentication, with the simulated reader's
// side of the same scheme: what an honest reader and host exchange goes through, what a reader
// cannot prove, a K4 without its K2, and answers laid out where the module reads them.
#include "sim/van/van_mutual_auth.h"

#include <gtest/gtest.h>

#include <string>

#include "module/readers/key_download.h"
#include "sim/auth/mutual_auth.h"
#include "sim/van/van_answers.h"

namespace {

namespace auth = sim::auth;

const std::string kHalf = auth::ReaderHalf("KSIM-IC100", "1203");
const std::string kAuth = kHalf + "#KALORNDPOS1122C";

std::string K2() { return cardelm::BuildK2Message("1234567890", "12130915300123", kAuth, "00"); }
std::string K4(const std::string& block) {
  return cardelm::BuildK4Message("1234567890", "12130915300123", kAuth, "02", block);
}

TEST(VanMutualAuth, AnHonestReaderTakesTheKeyTheHostIssued) {
  sim::VanMutualAuth host;
  const std::string k2 = K2();
  sim::VanMutualAuth::Outcome c = host.Answer(sim::ParseVanRequest(k2), k2);
  ASSERT_TRUE(c.approved);
  ASSERT_EQ(c.data.size(), 640u);

  // The answers lie where the module reads them.
  sim::AnswerFacts facts;
  facts.when = "2612121530";
  facts.auth_data = c.data;
  const std::string answer = sim::BuildVanAnswer(k2, sim::ParseVanRequest(k2), facts);
  ASSERT_EQ(answer.size(), 775u);
  cardelm::K2HostData read;
  ASSERT_EQ(cardelm::ReadK2Answer(answer, &read), 1);
  const std::string a(cardelm::View(read.a)), b(cardelm::View(read.b)), cc(cardelm::View(read.c));

  const std::string key = auth::LoadingKey(kHalf);
  ASSERT_TRUE(auth::CheckChallenge(key, "00", a, b, cc));
  EXPECT_FALSE(auth::CheckChallenge(key, "01", a, b, cc));  // another L1 data: not our challenge
  std::string nonce;
  const std::string block = auth::ReaderBlock(key, a, "02", &nonce);
  ASSERT_EQ(block.size(), 512u);

  const std::string k4 = K4(block);
  sim::VanMutualAuth::Outcome d = host.Answer(sim::ParseVanRequest(k4), k4);
  ASSERT_TRUE(d.approved);
  ASSERT_EQ(d.data.size(), 512u);
  facts.auth_data = d.data;
  cardelm::SecureBytes key_block;
  ASSERT_EQ(
      cardelm::ReadK4Answer(sim::BuildVanAnswer(k4, sim::ParseVanRequest(k4), facts), &key_block),
      1);
  std::string taken;
  ASSERT_TRUE(auth::AcceptKey(key, a, nonce, cardelm::View(key_block), &taken));
  EXPECT_EQ(auth::KeyCheckValue(taken), d.key_check);
  // A key block changed on the way is refused.
  std::string spoiled = d.data;
  spoiled[3] = spoiled[3] == '0' ? '1' : '0';
  EXPECT_FALSE(auth::AcceptKey(key, a, nonce, spoiled, &taken));

  // The challenge is answered once.
  EXPECT_EQ(host.Answer(sim::ParseVanRequest(k4), k4).decline_code, sim::VanMutualAuth::kNoSession);
}

TEST(VanMutualAuth, TheHostDeclinesWhatItCannotCheck) {
  sim::VanMutualAuth host;
  const std::string k2 = K2();
  ASSERT_TRUE(host.Answer(sim::ParseVanRequest(k2), k2).approved);
  const std::string forged = K4(std::string(512, '0'));
  EXPECT_EQ(host.Answer(sim::ParseVanRequest(forged), forged).decline_code,
            sim::VanMutualAuth::kReaderNotProved);
  const std::string cut = K2().substr(0, 100);
  EXPECT_EQ(host.Answer(sim::ParseVanRequest(cut), cut).decline_code,
            sim::VanMutualAuth::kShortRequest);

  // A declined answer carries the code where the module looks, and no key material.
  sim::AnswerFacts facts;
  facts.approved = false;
  facts.decline_code = sim::VanMutualAuth::kReaderNotProved;
  const std::string answer = sim::BuildVanAnswer(forged, sim::ParseVanRequest(forged), facts);
  EXPECT_EQ(answer[35], 'X');
  EXPECT_EQ(answer.substr(79, 4), "8101");
  cardelm::SecureBytes block;
  EXPECT_EQ(cardelm::ReadK4Answer(answer, &block), cardelm::kErrK4Answer);
}

}  // namespace
