// The refund outbox on a file system that fails: what the host is owed is never lost, and a
// write that did not happen is never reported as done.
#include "module/rf/rf_outbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/core/module_context.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/temp_home.h"

namespace cardelm {
namespace {

using Op = testing_support::FaultFileSystem::Op;

std::vector<std::string> Owed(const RfOutbox& box) {
  std::vector<std::string> out;
  for (const RfOutboxEntry& e : box.Entries()) out.push_back(e.transaction + ":" + e.message);
  return out;
}

TEST(RfOutboxTest, AFailedAddReportsFailureAndKeepsWhatWasOwed) {
  testing_support::TempDir dir;
  RfOutbox box(dir.File("rf_outbox"));
  ASSERT_TRUE(box.Add("T1", "completion 1"));
  for (Op op : {Op::kLock, Op::kOpen, Op::kWrite, Op::kSync, Op::kRename}) {
    SCOPED_TRACE(static_cast<int>(op));
    {
      testing_support::FaultFileSystem faults;
      faults.FailNth(op, 1);
      ModuleContext context;
      context.files = &faults;
      ScopedModuleContextOverride use(context);
      EXPECT_FALSE(box.Add("T2", "completion 2"));
    }
    EXPECT_EQ(Owed(box), std::vector<std::string>{"T1:completion 1"});
    EXPECT_TRUE(box.Pending("T1"));
    EXPECT_FALSE(box.Pending("T2"));
  }
  // Killed just before the replacement: the old outbox, whole.
  testing_support::FaultFileSystem faults;
  {
    ModuleContext context;
    context.files = &faults;
    ScopedModuleContextOverride use(context);
    faults.StopAt(Op::kRename, 1);
    EXPECT_FALSE(box.Add("T2", "completion 2"));
  }
  faults.Crash();
  EXPECT_EQ(Owed(box), std::vector<std::string>{"T1:completion 1"});
}

// An outbox that is there but cannot be read is never taken for an empty one: an add would
// rewrite it without what earlier refunds owe, and a refund still owed could run again.
TEST(RfOutboxTest, AnUnreadableOutboxIsNeverTakenForAnEmptyOne) {
  testing_support::TempDir dir;
  RfOutbox box(dir.File("rf_outbox"));
  ASSERT_TRUE(box.Add("T1", "completion 1"));
  {
    testing_support::FaultFileSystem faults;
    faults.FailPath(Op::kRead, "rf_outbox");
    ModuleContext context;
    context.files = &faults;
    ScopedModuleContextOverride use(context);
    EXPECT_FALSE(box.Add("T2", "completion 2"));
    EXPECT_TRUE(box.Pending("T9"));
    EXPECT_FALSE(box.NothingOwed());
    int sent = 0;
    EXPECT_GT(box.Deliver([&](const std::string&) { return ++sent; }), 0);
    EXPECT_EQ(sent, 0);
  }
  EXPECT_EQ(Owed(box), std::vector<std::string>{"T1:completion 1"});
  // No file at all is an empty outbox.
  RfOutbox none(dir.File("no_outbox"));
  EXPECT_TRUE(none.NothingOwed());
  EXPECT_FALSE(none.Pending("T1"));
}

// Each delivered message leaves the outbox in a replacement of its own. When that replacement
// fails the message stays owed (sent again later, never dropped), delivery stops there, and
// the count says what the file still holds.
TEST(RfOutboxTest, ADeliveryThatCannotBeRecordedStaysOwed) {
  testing_support::TempDir dir;
  RfOutbox box(dir.File("rf_outbox"));
  for (const char* t : {"T1", "T2", "T3", "T4"}) {
    ASSERT_TRUE(box.Add(t, std::string("message ") + t));
  }
  std::vector<std::string> sent;
  auto send = [&](const std::string& message) {
    sent.push_back(message);
    return message == "message T2" ? -223 : 1;  // the host does not take T2 this time
  };
  {
    testing_support::FaultFileSystem faults;
    faults.FailNth(Op::kRename, 2);  // T1's removal is written, T3's is not
    ModuleContext context;
    context.files = &faults;
    ScopedModuleContextOverride use(context);
    EXPECT_EQ(box.Deliver(send), 3);
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"message T1", "message T2", "message T3"}));
  EXPECT_EQ(Owed(box),
            (std::vector<std::string>{"T2:message T2", "T3:message T3", "T4:message T4"}));

  sent.clear();
  EXPECT_EQ(box.Deliver(send), 1);
  EXPECT_EQ(sent, (std::vector<std::string>{"message T2", "message T3", "message T4"}));
  EXPECT_EQ(Owed(box), std::vector<std::string>{"T2:message T2"});
  EXPECT_EQ(box.Deliver([](const std::string&) { return 1; }), 0);
  EXPECT_TRUE(Owed(box).empty());
}

// An entry whose protected value no longer decodes may still be owed: every rewrite keeps
// its stored text as it was (before, the next add or delivery rewrote the outbox without it).
// It is never sent, holds up no refund, and counts as owed.
TEST(RfOutboxTest, AnEntryThatNoLongerDecodesIsKeptAsItIs) {
  testing_support::TempDir dir;
  const std::string path = dir.File("rf_outbox");
  RfOutbox box(path);
  ASSERT_TRUE(box.Add("T1", "message T1"));
  ASSERT_TRUE(box.Add("T2", "message T2"));
  std::string text = testing_support::ReadFile(path);
  const size_t at = text.find("E1=");
  ASSERT_NE(at, std::string::npos);
  const std::string damaged = "E1=not a protected value";
  text.replace(at, text.find('\n', at) - at, damaged);
  testing_support::WriteFile(path, text);

  ASSERT_TRUE(box.Add("T3", "message T3"));
  EXPECT_NE(testing_support::ReadFile(path).find(damaged), std::string::npos);
  EXPECT_EQ(Owed(box), (std::vector<std::string>{":", "T2:message T2", "T3:message T3"}));
  EXPECT_FALSE(box.Pending("T1"));
  EXPECT_TRUE(box.Pending("T2"));

  std::vector<std::string> sent;
  EXPECT_EQ(box.Deliver([&](const std::string& message) {
    sent.push_back(message);
    return 1;
  }),
            1);
  EXPECT_EQ(sent, (std::vector<std::string>{"message T2", "message T3"}));
  EXPECT_NE(testing_support::ReadFile(path).find(damaged), std::string::npos);
  EXPECT_FALSE(box.NothingOwed());
  ASSERT_EQ(box.Entries().size(), 1u);
  EXPECT_EQ(box.Entries()[0].undecoded, "not a protected value");
}

}  // namespace
}  // namespace cardelm
