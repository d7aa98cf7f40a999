// The on-screen keypad families: what the keypad is asked for, how each ending maps to a
// result, the PIN block made at once, and the minimum length that no earlier entry changes.
#include "module/input/keypad_entry.h"

#include <future>
#include <string>

#include "gtest/gtest.h"
#include "module/input/pad_entry.h"
#include "module/input/pin_block.h"
#include "platform/text.h"
#include "tests/support/pad_test_context.h"

namespace cardelm {
namespace {

using testing_support::PadTestContext;

// The PIN block's input text. Its first six digits are the only ones the log may show in clear.
constexpr char kCard[] = "9410123456789012";

// Wraps a pad test context whose settings give `SIGN_TIMEOUT=20`. The context's fake screen hands
// out queued keypad answers and records what it was asked.
class KeypadEntryTest : public ::testing::Test {
 protected:
  // The keypad is asked for 20 seconds while the log shows timeout 40, twice that value.
  KeypadEntryTest() : t_("SIGN_TIMEOUT=20\n") {}

  // Runs the call on its own thread, as an export would, answering the keypad with `answer`.
  int Run(const KeypadEntryCall& call, const KeypadAnswer& answer, SecureBytes* result) {
    // The answer is queued before the call, so the fake screen has it ready when the keypad is
    // asked.
    t_.screen().QueueKeypad(answer);
    return RunKeypadEntry(call, result);
  }
  // Builds a PIN call under the export's name and error text, with `kCard` as the default input
  // text.
  static KeypadEntryCall Pin(int max, const std::string& input = kCard) {
    KeypadEntryCall c;
    c.name = "KaloGetKioskPinExTitle";
    c.error_text = "Error (Proc_GetKiosk_Pin)";
    c.pin = true;
    c.input_text = input;
    c.max_length = max;
    return c;
  }
  static KeypadEntryCall Number(int max) {
    KeypadEntryCall c;
    c.name = "KaloGetKioskMsgExTitle";
    c.error_text = "Error (Proc_GetKiosk_Msg)";
    c.max_length = max;
    return c;
  }

  PadTestContext t_;
};

TEST_F(KeypadEntryTest, PinBecomesABlockAtOnce) {
  SecureBytes result;
  // A PIN answer returns 16, the block's length. The block must match what `MakePinBlock` builds
  // from the same digits and card.
  ASSERT_EQ(Run(Pin(6), {DisplayOutcome::kDone, "4321"}, &result), 16);
  char expected[17] = {};
  ASSERT_EQ(MakePinBlock("4321", kCard, expected), 16);
  EXPECT_EQ(std::string(View(result)), expected);

  KeypadRequest asked = t_.screen().last_keypad();
  EXPECT_EQ(asked.title, platform::Ko("비밀번호를 입력해 주세요"));
  EXPECT_TRUE(asked.masked);
  EXPECT_FALSE(asked.second_layout);
  EXPECT_EQ(asked.min_length, 1);
  EXPECT_EQ(asked.max_length, 6);
  EXPECT_EQ(asked.timeout_seconds, 20);  // SIGN_TIMEOUT in seconds, not half-second steps

  const std::string log = t_.LogText();
  EXPECT_NE(log.find("KaloGetKioskPinExTitle [timeout : 40, input_pin_block : 941012**********, "
                     "maxLen : 6]"),
            std::string::npos);
  // Neither the block nor the typed digits may reach the log.
  EXPECT_EQ(log.find(expected), std::string::npos);
  EXPECT_EQ(log.find("4321"), std::string::npos);
}

// The maximum asked is at least 1 and at most 16: 0 asks for 1, and 20 asks for 16. A cancel, a
// timeout or a refused screen all give `kErrKeypadCancelled`. A done answer that is empty, too
// long or not all digits gives `kErrPadCancelled`. A positive result is the number of characters
// returned.
TEST_F(KeypadEntryTest, EndingsAndLimits) {
  struct Case {
    const char* name;
    KeypadEntryCall call;
    KeypadAnswer answer;
    int result;
    int max_asked;
  } cases[] = {
      {"max 0 asks for 1", Number(0), {DisplayOutcome::kDone, "7"}, 1, 1},
      {"max 20 asks for 16", Number(20), {DisplayOutcome::kDone, "1234567890123456"}, 16, 16},
      {"cancelled", Pin(4), {DisplayOutcome::kCancelled, ""}, kErrKeypadCancelled, 4},
      {"timed out", Pin(4), {DisplayOutcome::kTimedOut, ""}, kErrKeypadCancelled, 4},
      {"no screen", Number(4), {DisplayOutcome::kRefused, ""}, kErrKeypadCancelled, 4},
      {"empty PIN", Pin(4), {DisplayOutcome::kDone, ""}, kErrPadCancelled, 4},
      {"empty number", Number(4), {DisplayOutcome::kDone, ""}, kErrPadCancelled, 4},
      {"more than asked", Number(4), {DisplayOutcome::kDone, "12345"}, kErrPadCancelled, 4},
      {"not digits", Number(4), {DisplayOutcome::kDone, "12a"}, kErrPadCancelled, 4},
      {"15-digit PIN", Pin(16), {DisplayOutcome::kDone, "123456789012345"}, 16, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SecureBytes result;
    EXPECT_EQ(Run(c.call, c.answer, &result), c.result);
    EXPECT_EQ(t_.screen().last_keypad().max_length, c.max_asked);
    // Only a number entry returns the typed digits themselves; a PIN entry returns its block.
    if (c.result > 0 && !c.call.pin) {
      EXPECT_EQ(std::string(View(result)), c.answer.digits);
    }
    // Every failure must leave the result empty.
    if (c.result <= 0) {
      EXPECT_TRUE(result.empty());
    }
  }
}

// A number entry's minimum is its own: an empty number is refused the same way before and
// after a PIN entry ran.
TEST_F(KeypadEntryTest, NumberMinimumDoesNotDependOnAnEarlierPin) {
  // The same result object is reused; only the return codes matter here.
  SecureBytes result;
  EXPECT_EQ(Run(Number(4), {DisplayOutcome::kDone, ""}, &result), kErrPadCancelled);
  EXPECT_EQ(Run(Pin(4), {DisplayOutcome::kDone, "1234"}, &result), 16);
  EXPECT_EQ(Run(Number(4), {DisplayOutcome::kDone, ""}, &result), kErrPadCancelled);
  EXPECT_EQ(t_.screen().last_keypad().min_length, 1);
}

// Without input text for the block, no keypad is asked for at all. The call returns
// `kErrKeypadNoInput` and logs the call's error text.
TEST_F(KeypadEntryTest, PinWithoutInputTextShowsNothing) {
  SecureBytes result;
  EXPECT_EQ(RunKeypadEntry(Pin(4, ""), &result), kErrKeypadNoInput);
  EXPECT_EQ(t_.screen().keypads_asked(), 0);
  EXPECT_NE(t_.LogText().find("Error (Proc_GetKiosk_Pin)"), std::string::npos);
}

TEST_F(KeypadEntryTest, SecondLayoutCarriesTitleAndMessage) {
  KeypadEntryCall call = Number(8);
  call.name = "KaloGetKioskMsgExNew";
  call.second_layout = true;
  call.title = "TITLE";
  call.message = "MESSAGE";
  SecureBytes result;
  // The result 2 is the length of the typed digits "12". The title and message must reach the
  // keypad unchanged.
  EXPECT_EQ(Run(call, {DisplayOutcome::kDone, "12"}, &result), 2);
  KeypadRequest asked = t_.screen().last_keypad();
  EXPECT_TRUE(asked.second_layout);
  EXPECT_EQ(asked.title, "TITLE");
  EXPECT_EQ(asked.message, "MESSAGE");
}

}  // namespace
}  // namespace cardelm
