// The terminal program's reader checks: the start-up run (status, clock, integrity, the
// daily integrity log, the settings question for readers that are not set up) and the
// integrity gate before a server start.
#include "terminal/service/readers/reader_checks.h"

#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "terminal/service/activity_log.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/fake_operator_ui.h"
#include "tests/terminal/service/readers/fake_readers.h"

namespace ordovan {
namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

class ReaderChecksTest : public ::testing::Test {
 protected:
  ReaderChecksTest() { clock_.SetLocal(2026, 12, 13, 9, 8, 7, 654); }
  void Config(const std::string& text) { WriteFile(home_.Config(), text); }
  std::string IntegrityFile(bool rf) const {
    return ReadFile(IntegrityLog::Path(home_.path(), rf, "20261213"));
  }
  std::string Activity() const {
    return ReadFile(activity_.FilePathFor(platform::Clock::ToLocal(clock_.NowMillis())));
  }
  bool Shown(const char* utf8) const {
    for (const std::string& m : ui_.messages()) {
      if (m == platform::Ko(utf8)) return true;
    }
    return false;
  }

  testing_support::TempHome home_;
  platform::ManualClock clock_;
  FakeOperatorUi ui_;
  FakeReaders readers_;
  ReaderStore store_;
  IntegrityLog log_{home_.path(), clock_};
  ActivityLog activity_{home_.path(), clock_};
  ReaderChecks checks_{home_.Config(), readers_, store_, log_, ui_, activity_};
};

TEST(IntegrityLogTest, LineColumns) {
  platform::LocalTime t;
  t.hour = 23, t.minute = 59, t.second = 59, t.millisecond = 999;
  struct Case {
    int result;
    bool automatic;
    std::string name, version, want;
  };
  const Case cases[] = {
      {1, true, "KSIM-IC100", "1203", "235959999SAKSIM-IC100      1203            \r\n"},
      {-152, false, "", "", "235959999FM                                \r\n"},
      {-1, true, "2nd Reader", "", "235959999GA2nd Reader                      \r\n"},
      // A name of 16 characters fills its column with no blank after it; a longer one is cut.
      {1, false, "ABCDEFGHIJKLMNOPQ", "V", "235959999SMABCDEFGHIJKLMNOPV               \r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IntegrityLog::Line(t, c.result, c.automatic, c.name, c.version), c.want) << c.result;
  }
  EXPECT_EQ(IntegrityLog::Path("/h", true, "20261213"), "/h/Integrity/integrity_rf.20261213");
}

TEST_F(ReaderChecksTest, StartupChecksBothReadersAndLogsEach) {
  Config(
      "[CONFIG]\nREADER_PORT=11\nREADER_BAUDRATE=115200\nREADER_PORT2=12\n"
      "READER_BAUDRATE2=57600\n");
  readers_.readers[ReaderKind::kSecond].status = -102;  // set up but not connected

  checks_.RunStartupChecks();

  // The clock is set between the status and the integrity check; a reader that does not
  // answer its status is not asked further.
  EXPECT_EQ(readers_.calls,
            (std::vector<std::string>{"status 1", "time 1", "integrity 1", "status 2"}));
  EXPECT_TRUE(checks_.passed(ReaderKind::kMain));
  EXPECT_FALSE(checks_.passed(ReaderKind::kSecond));
  EXPECT_EQ(checks_.identity(ReaderKind::kMain).name, "KSIM-IC100");
  EXPECT_EQ(IntegrityFile(false),
            "090807654SAKSIM-IC100      1203            \r\n"
            "090807654GA2nd Reader                      \r\n");
  EXPECT_TRUE(ui_.messages().empty());
  EXPECT_EQ(ui_.status(2), KO("메인 리더기 무결성 검사 성공, 추가 리더기 무결성 검사 실패"));
}

TEST_F(ReaderChecksTest, ReadersNotSetUpGetTheSettingsQuestion) {
  // Reader 1 is always expected; an unused second reader is passed over; the RF reader is
  // asked about only when RF credit is on.
  Config("[CONFIG]\nREADER_PORT=0\nREADER_BAUDRATE=0\n[VIRTUAL_POS]\nRF_CREDIT_USE=y\n");
  ui_.QueueAnswer(MessageAnswer::kSettings);
  ui_.QueueAnswer(MessageAnswer::kClose);
  checks_.RunStartupChecks();
  EXPECT_TRUE(readers_.calls.empty());
  ASSERT_EQ(ui_.messages().size(), 2u);
  EXPECT_TRUE(Shown("설정에서 리더기 정보를 수정해 주세요."));
  EXPECT_TRUE(Shown("설정에서 RF포트 정보를 수정해 주세요."));
  EXPECT_FALSE(Shown("설정에서 (추가)리더기 정보를 수정해 주세요."));

  // A second reader whose keys are there but unusable is asked about too.
  Config("[CONFIG]\nREADER_PORT=11\nREADER_BAUDRATE=115200\nREADER_PORT2=x1\n");
  ui_.QueueAnswer(MessageAnswer::kClose);
  checks_.RunStartupChecks();
  EXPECT_TRUE(Shown("설정에서 (추가)리더기 정보를 수정해 주세요."));
}

TEST_F(ReaderChecksTest, GateAsksAndRetriesAFailingReader) {
  Config("[CONFIG]\nREADER_PORT=11\nREADER_BAUDRATE=115200\n");
  struct Case {
    const char* label;
    std::vector<int> integrity;  // the gate's own check, then the retry after "예"
    std::vector<MessageAnswer> answers;
    bool opens;
    const char* logged;
  };
  const Case cases[] = {
      {"no", {-152}, {MessageAnswer::kNo}, false, "Integrity No Selected"},
      {"yes, passes", {-152, 1}, {MessageAnswer::kYes}, true, "Integrity Ok"},
      {"yes, fails",
       {-152, -152},
       {MessageAnswer::kYes, MessageAnswer::kOk},
       false,
       "Integrity Fail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    readers_.readers[ReaderKind::kMain].integrity = c.integrity;
    ReaderStore fresh;
    ReaderChecks checks(home_.Config(), readers_, fresh, log_, ui_, activity_);
    for (MessageAnswer a : c.answers) ui_.QueueAnswer(a);
    EXPECT_EQ(checks.IntegrityGate(), c.opens);
    EXPECT_TRUE(
        Shown("무결성 검사를 실패하여 시작할 수 없습니다.\r\n\r\n무결성 검사를 "
              "시도하시겠습니까?"));
    EXPECT_NE(Activity().find("Show Integrity Msg"), std::string::npos);
    EXPECT_NE(Activity().find(c.logged), std::string::npos);
  }
  EXPECT_TRUE(
      Shown("무결성 검사를 실패하여 시작할 수 없습니다.\r\n[설정] - [보안리더기] 로 "
            "이동하여\r\n무결성 검사 성공 후 시도하시기 바랍니다."));

  // Once passed, the gate asks nothing more of the reader.
  readers_.calls.clear();
  readers_.readers[ReaderKind::kMain].integrity = {1};
  ReaderStore fresh;
  ReaderChecks passed(home_.Config(), readers_, fresh, log_, ui_, activity_);
  passed.RunStartupChecks();
  readers_.calls.clear();
  EXPECT_TRUE(passed.IntegrityGate());
  EXPECT_TRUE(readers_.calls.empty());
}

TEST_F(ReaderChecksTest, AnIntegrityRunRequestedElsewhereCountsForTheGate) {
  Config("[CONFIG]\nREADER_PORT=11\nREADER_BAUDRATE=115200\n");
  const ReaderIdentity pos_run{"KSIM-IC200", "0402", "KSIMM00002", true};
  store_.Remember(ReaderKind::kMain, pos_run, true);
  EXPECT_TRUE(checks_.passed(ReaderKind::kMain));
  EXPECT_EQ(checks_.identity(ReaderKind::kMain).name, "KSIM-IC200");
  EXPECT_TRUE(checks_.IntegrityGate());
  EXPECT_TRUE(readers_.calls.empty());
  // A failed run elsewhere makes the gate check the reader itself again.
  store_.Remember(ReaderKind::kMain, ReaderIdentity(), false);
  EXPECT_TRUE(checks_.IntegrityGate());
  EXPECT_EQ(readers_.calls, (std::vector<std::string>{"status 1", "integrity 1"}));
}

TEST_F(ReaderChecksTest, GateLetsATerminalWithoutReadersServeButHoldsTheRfReader) {
  Config("[CONFIG]\nREADER_PORT=0\n");
  EXPECT_TRUE(checks_.IntegrityGate());
  EXPECT_TRUE(ui_.messages().empty());

  // RF credit on without a usable RF port: the check cannot run and is logged as such.
  Config("[CONFIG]\nREADER_PORT=0\n[VIRTUAL_POS]\nRF_CREDIT_USE=Y\n");
  readers_.readers[ReaderKind::kRf].status = kRfSwapRefused;
  ui_.QueueAnswer(MessageAnswer::kNo);
  EXPECT_FALSE(checks_.IntegrityGate());
  EXPECT_TRUE(
      Shown("RF 무결성 검사를 실패하여 시작할 수 없습니다.\r\n\r\n무결성 검사를 "
            "시도하시겠습니까?"));
  EXPECT_NE(Activity().find("RF Integrity No Selected"), std::string::npos);
  EXPECT_EQ(IntegrityFile(true).substr(9, 2), "GA");
}

TEST_F(ReaderChecksTest, DailyFileFollowsTheDate) {
  Config("[CONFIG]\nREADER_PORT=11\nREADER_BAUDRATE=115200\n");
  clock_.SetLocal(2026, 12, 13, 23, 59, 59, 999);
  checks_.RunStartupChecks();
  clock_.Advance(1);
  checks_.RunStartupChecks();
  EXPECT_EQ(IntegrityFile(false).size(), 45u);
  EXPECT_EQ(ReadFile(IntegrityLog::Path(home_.path(), false, "20261214")).substr(0, 11),
            "000000000SA");
}

}  // namespace
}  // namespace ordovan
