// A request empties the store only when it ends without saving: a module that replaces its
// values in one step has the saved entry written over the last one, once, and a request that
// failed leaves the store empty when it ends.
#include "terminal/service/reversed_store.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/terminal/service/fake_module.h"

namespace ordovan {
namespace {

// Records each replacement of the store: an emptying (all values empty) or a save.
class RecordingModule : public FakeModule {
 public:
  explicit RecordingModule(bool at_once) : at_once_(at_once) {}
  bool WritesValuesAtOnce() const override { return at_once_; }
  bool SetFlagsEx(const char* section, const std::vector<FlagValue>& values,
                  const std::string& path) override {
    bool emptying = true;
    for (const FlagValue& v : values) emptying = emptying && v.value.empty();
    order.push_back(emptying ? "empty" : "save");
    return ModuleAccess::SetFlagsEx(section, values, path);
  }
  std::vector<std::string> order;

 private:
  bool at_once_;
};

ReversedEntry SomeEntry() {
  ReversedEntry entry;
  entry.tran_key = ReversedTranKey("1234567890", 1004, "30012345", "261213");
  entry.request = "REQUEST";
  entry.answer = "ANSWER";
  return entry;
}

TEST(ReversedStoreTest, ARequestThatSavesWritesTheStoreOnce) {
  RecordingModule module(/*at_once=*/true);
  ReversedStore store(module, "/nowhere/reversed");
  const ReversedEntry entry = SomeEntry();
  ASSERT_TRUE(store.Save(entry));
  {
    const ReversedStore::RequestScope scope = store.StartRequest();
    // Empty as far as anyone asks, before anything was written.
    EXPECT_EQ(store.Load().request, "");
    EXPECT_EQ(store.LoadDelivery(), Delivery::kNone);
    ASSERT_TRUE(store.Save(entry));
  }
  EXPECT_EQ(store.Load().request, "REQUEST");
  EXPECT_EQ(module.order, (std::vector<std::string>{"save", "save"}));
}

TEST(ReversedStoreTest, ARequestWithoutASaveLeavesTheStoreEmptyWhenItEnds) {
  RecordingModule module(/*at_once=*/true);
  ReversedStore store(module, "/nowhere/reversed");
  ASSERT_TRUE(store.Save(SomeEntry()));
  { const ReversedStore::RequestScope scope = store.StartRequest(); }
  EXPECT_EQ(module.order, (std::vector<std::string>{"save", "empty"}));
  EXPECT_EQ(store.Load().answer, "");

  // A write other than a save inside a request (the delivery mark) empties the store first.
  ASSERT_TRUE(store.Save(SomeEntry()));
  {
    const ReversedStore::RequestScope scope = store.StartRequest();
    ASSERT_TRUE(store.SetDelivery(Delivery::kSettled));
  }
  EXPECT_EQ(store.Load().request, "");
  EXPECT_EQ(store.LoadDelivery(), Delivery::kSettled);
}

TEST(ReversedStoreTest, AWriterOfSingleValuesHasTheStoreEmptiedBeforeTheSave) {
  // Written one value after the other, a crash halfway through the save must not leave the
  // new mark beside the last approval's request and answer.
  RecordingModule module(/*at_once=*/false);
  ReversedStore store(module, "/nowhere/reversed");
  const ReversedEntry entry = SomeEntry();
  ASSERT_TRUE(store.Save(entry));
  {
    const ReversedStore::RequestScope scope = store.StartRequest();
    ASSERT_TRUE(store.Save(entry));
  }
  EXPECT_EQ(module.order, (std::vector<std::string>{"save", "empty", "save"}));
}

}  // namespace
}  // namespace ordovan
