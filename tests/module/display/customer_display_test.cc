// The customer display seam: the scripted display played from another thread, the
// customer's cancel ending a device wait, the waiting message of long steps, and what the
// headless display answers.
#include "module/display/customer_display.h"

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/core/settings.h"
#include "module/display/headless_display.h"
#include "platform/clock.h"
#include "tests/support/scripted_display.h"
#include "tests/support/scripted_port.h"
#include "tests/support/temp_home.h"

namespace cardelm {
namespace {

using std::chrono::milliseconds;
using testing_support::ScriptedDisplay;
using testing_support::ScriptedPort;

TEST(ScriptedDisplayTest, CustomerAnswersFromAnotherThread) {
  ScriptedDisplay screen;
  // The module side asks on its own thread, as an export would; the test plays the
  // customer once the question is on screen.
  auto keypad = std::async(std::launch::async, [&] {
    KeypadRequest r;
    r.title = "PIN";
    r.masked = true;
    return screen.AskKeypad(r);
  });
  ASSERT_TRUE(screen.WaitForEvent("keypad PIN"));
  screen.QueueKeypad({DisplayOutcome::kDone, "1234"});
  KeypadAnswer k = keypad.get();
  EXPECT_EQ(k.outcome, DisplayOutcome::kDone);
  EXPECT_EQ(k.digits, "1234");

  auto list = std::async(std::launch::async, [&] {
    return screen.AskList({"instalments", {"1", "3", "6"}, 10});
  });
  ASSERT_TRUE(screen.WaitForEvent("list instalments"));
  screen.QueueList({DisplayOutcome::kDone, 2});
  EXPECT_EQ(list.get().index, 2);

  // Cancel pressed while a question waits: it ends cancelled, and an answer queued later
  // belongs to the next question.
  auto question = std::async(std::launch::async, [&] { return screen.AskQuestion({"ok?", 5}); });
  ASSERT_TRUE(screen.WaitForEvent("question ok?"));
  EXPECT_FALSE(screen.PressCancel());  // no device wait registered
  EXPECT_EQ(question.get().outcome, DisplayOutcome::kCancelled);
  screen.QueueQuestion({DisplayOutcome::kDone, true});
  QuestionAnswer next = screen.AskQuestion({"again?", 5});
  EXPECT_EQ(next.outcome, DisplayOutcome::kDone);
  EXPECT_TRUE(next.yes);

  ScriptedDisplay slow(milliseconds(50));
  EXPECT_EQ(slow.AskSignature({"sign", 1}).outcome, DisplayOutcome::kTimedOut);
}

TEST(ScriptedDisplayTest, CustomerCancelEndsABlockedPortRead) {
  ScriptedDisplay screen;
  ScriptedPort port;
  port.SetTimeouts(10000, 5000);
  auto start = std::chrono::steady_clock::now();
  int n = -2;
  bool fired = false;
  std::thread flow([&] {
    ScopedUserCancel cancel(screen, &port);
    char buf[8];
    n = port.Read(buf, 3);
    fired = cancel.fired();
  });
  // The read is blocked; the customer presses cancel on the screen.
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_TRUE(screen.PressCancel());
  flow.join();
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(fired);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // Outside the scope the cancel reaches no port.
  EXPECT_FALSE(screen.PressCancel());
}

TEST(ScriptedDisplayTest, StatusNoticeOnlyWhenAskedAndClosedAtTheEnd) {
  ScriptedDisplay screen;
  ModuleContext context;
  context.display = &screen;
  ScopedModuleContextOverride use(context);
  Settings s;
  s.disp_status = 0;
  { ScopedStatusNotice n(s, "a"); }
  EXPECT_TRUE(screen.events().empty());
  s.disp_status = 1;
  {
    ScopedStatusNotice n(s, "a");
    n.Update("b");
  }
  EXPECT_EQ(screen.events(),
            (std::vector<std::string>{"message show a", "message update b", "message close"}));
}

TEST(HeadlessDisplayTest, RefusesUnlessADefaultIsSetAndLogsPrompts) {
  testing_support::TempHome home;
  testing_support::WriteFile(home.Config(), "[CONFIG]\nTYPE=TEST\nLOG=Y\n");
  ASSERT_EQ(LoadModuleSettings(), 1);
  HeadlessDisplay plain;
  EXPECT_EQ(plain.AskKeypad({}).outcome, DisplayOutcome::kRefused);
  EXPECT_EQ(plain.AskSignature({}).outcome, DisplayOutcome::kRefused);
  EXPECT_EQ(plain.AskList({"t", {"a", "b"}, 1}).outcome, DisplayOutcome::kRefused);
  EXPECT_EQ(plain.AskQuestion({"q", 1}).outcome, DisplayOutcome::kRefused);

  HeadlessDisplay answering({/*list_index=*/1, /*question=*/0});
  ListAnswer l = answering.AskList({"t", {"a", "b"}, 1});
  EXPECT_EQ(l.outcome, DisplayOutcome::kDone);
  EXPECT_EQ(l.index, 1);
  // A default past the list's end is no answer.
  EXPECT_EQ(answering.AskList({"t", {"a"}, 1}).outcome, DisplayOutcome::kRefused);
  QuestionAnswer q = answering.AskQuestion({"q", 1});
  EXPECT_EQ(q.outcome, DisplayOutcome::kDone);
  EXPECT_FALSE(q.yes);

  answering.ShowCardPrompt(3, "\xC4\xAB\xB5\xE5");  // CP949 text goes to the log as it is
  std::string log = testing_support::ReadFile(Log().FilePathFor(platform::DefaultClock().Now()));
  EXPECT_NE(log.find("[Display] card prompt 3 [\xC4\xAB\xB5\xE5]"), std::string::npos);
  EXPECT_NE(log.find("[Display] keypad refused"), std::string::npos);
}

}  // namespace
}  // namespace cardelm
