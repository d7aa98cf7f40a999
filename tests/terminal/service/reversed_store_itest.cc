// The reversed store through the real module: values survive a round trip whole (binary
// bytes included), nothing of the card reaches the file in the clear, and a clear empties it.
#include <string>

#include "gtest/gtest.h"
#include "terminal/service/module_access.h"
#include "terminal/service/reversed_store.h"
#include "tests/support/temp_home.h"

namespace ordovan {
namespace {

TEST(ReversedStoreItest, KeepsTheLastApprovalProtectedAndClears) {
  testing_support::TempHome home;
  CardelmModule module;
  ReversedStore store(module, home.File("reversed"));

  ReversedEntry in;
  in.tran_key = ReversedTranKey("1234567890", 51004, "30012345", "261213");
  in.request = std::string(
                   "\x02"
                   "IA") +
               "4111111111111111=2912" + std::string(1, '\0') + "tail";
  in.answer = "0123IB" + std::string(29, ' ') + "O";
  in.auth_info = "AUTHINFO0123456789ABCDEF01234567";
  ASSERT_TRUE(store.Save(in));

  const std::string file = testing_support::ReadFile(store.path());
  EXPECT_NE(file.find("[VIRTUAL_POS]"), std::string::npos);
  EXPECT_EQ(file.find("4111111111111111"), std::string::npos);
  EXPECT_EQ(file.find("AUTHINFO"), std::string::npos);

  ReversedEntry out = store.Load();
  EXPECT_EQ(out.tran_key,
            "1234567890"
            "000051004"
            "30012345     "
            "261213");
  EXPECT_EQ(out.request, in.request);
  EXPECT_EQ(out.answer, in.answer);
  EXPECT_EQ(out.auth_info, in.auth_info);

  store.Clear();
  ReversedEntry cleared = store.Load();
  EXPECT_EQ(cleared.tran_key, "");
  EXPECT_EQ(cleared.request, "");
  EXPECT_EQ(cleared.answer, "");
  EXPECT_EQ(cleared.auth_info, "");

  // A request empties it beside its own work; what the store hands out afterwards, and
  // what the request saves, come after the emptying.
  ASSERT_TRUE(store.Save(in));
  {
    const ReversedStore::RequestScope scope = store.StartRequest();
    EXPECT_EQ(store.Load().request, "");
    ASSERT_TRUE(store.Save(in));
  }
  EXPECT_EQ(store.Load().request, in.request);
  { const ReversedStore::RequestScope scope = store.StartRequest(); }
  EXPECT_EQ(store.Load().request, "");
}

}  // namespace
}  // namespace ordovan
