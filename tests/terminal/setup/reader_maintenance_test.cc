// The maintenance buttons of the security and RF tabs on the reader room's own checks and
// store, and the integrity history read back from the logs those checks wrote.
#include "terminal/setup/reader_maintenance.h"

#include <string>

#include "gtest/gtest.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/readers/reader_checks.h"
#include "terminal/setup/integrity_history.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/fake_operator_ui.h"
#include "tests/terminal/service/readers/fake_readers.h"

namespace ordovan {
namespace {

using testing_support::WriteFile;

constexpr char kBothReaders[] =
    "[CONFIG]\nREADER_PORT=3\nREADER_BAUDRATE=115200\nREADER_PORT2=4\nREADER_BAUDRATE2=115200\n"
    "[VIRTUAL_POS]\nRF_CREDIT_USE=Y\nRF_READER_PORT=5\nRF_READER_BAUDRATE=115200\n";

class ReaderMaintenanceTest : public ::testing::Test {
 protected:
  ReaderMaintenanceTest() {
    // The fixed local time gives the integrity log lines the row time checked below and puts them
    // all in the daily file read back as "20261213".
    clock_.SetLocal(2026, 12, 13, 9, 8, 7, 654);
    // Counts each run of the after-check callback, so a test can tell how many maintenance calls
    // actually ran a check; a call stopped by missing ports must leave it at zero.
    maintenance_.SetAfterCheck([this] { ++after_checks_; });
  }
  // The fake UI keeps messages in CP949, so they are converted before comparing with the UTF-8
  // literals; call this only once at least one message has been shown.
  std::string Last() const { return platform::Cp949ToUtf8(ui_.messages().back()); }

  // Members are built in declaration order, and each later one is built from earlier ones: checks_
  // needs the store and both logs, and maintenance_ needs checks_.
  testing_support::TempHome home_;
  platform::ManualClock clock_;
  FakeOperatorUi ui_;
  FakeReaders readers_;
  ReaderStore store_;
  // Both logs write under the temporary home with the manual clock, so their lines carry the fixed
  // time.
  IntegrityLog log_{home_.path(), clock_};
  ActivityLog activity_{home_.path(), clock_};
  ReaderChecks checks_{home_.Config(), readers_, store_, log_, ui_, activity_};
  ReaderMaintenance maintenance_{home_.Config(), checks_, readers_, store_, ui_};
  int after_checks_ = 0;
};

TEST_F(ReaderMaintenanceTest, IcIntegrityMessagesForOneAndTwoReaders) {
  // second says whether the configuration sets up a second reader; status2 is that reader's status
  // answer, and result1 and result2 are the integrity results of the two readers.
  struct Case {
    bool second;
    int status2;
    int result1, result2;
    const char* message;
  };
  const Case cases[] = {
      {false, 1, 1, 1, "무결성 검사 성공"},
      {false, 1, -152, 1, "무결성 검사 실패"},
      {true, 1, 1, 1, "2종 리더기 무결성 검사 성공"},
      // Reader 2 set up but not answering: "2nd Reader" in its log line.
      {true, -102, 1, 1, "메인 리더기 무결성 검사 성공\r\n\r\n추가 리더기 무결성 검사 실패"},
      {true, 1, -1, 1, "메인 리더기 무결성 검사 실패\r\n\r\n추가 리더기 무결성 검사 성공"},
      {true, 1, -152, -152, "2종 리더기 무결성 검사 실패"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The configuration is rewritten in each case to switch between one and two readers before the
    // call.
    WriteFile(home_.Config(),
              c.second ? kBothReaders : "[CONFIG]\nREADER_PORT=3\nREADER_BAUDRATE=115200\n");
    readers_.readers[ReaderKind::kMain].integrity = {c.result1};
    readers_.readers[ReaderKind::kSecond].integrity = {c.result2};
    // A status of -102 for the second reader makes its part fail, even though its integrity result
    // is 1.
    readers_.readers[ReaderKind::kSecond].status = c.status2;
    maintenance_.IcIntegrity();
    EXPECT_EQ(Last(), c.message);
    // What the gate and the sales see is this run's outcome.
    EXPECT_EQ(store_.passed(ReaderKind::kMain), c.result1 > 0);
    // A reader counts as passed only when it answered (status above zero) and its check succeeded;
    // the second reader is only checked when it is set up.
    if (c.second) {
      EXPECT_EQ(store_.passed(ReaderKind::kSecond), c.status2 > 0 && c.result2 > 0);
    }
  }
  // One after-check per case, six cases.
  EXPECT_EQ(after_checks_, 6);

  // The log lines read back as the history shows them.
  std::vector<IntegrityRow> rows = LoadIntegrityHistory(home_.path(), false, "20261213");
  // Two one-reader cases log one row each and four two-reader cases log two each: 2 + 8 = 10 rows,
  // in the order written.
  ASSERT_EQ(rows.size(), 10u);
  // The clock's 09:08:07 shows in the time column; the milliseconds are dropped.
  EXPECT_EQ(platform::Cp949ToUtf8(rows[0].time), "09시 08분 07초");
  EXPECT_EQ(platform::Cp949ToUtf8(rows[0].how), "수동");
  EXPECT_EQ(platform::Cp949ToUtf8(rows[0].outcome), "성공");
  EXPECT_EQ(rows[0].name, "KSIM-IC100");
  EXPECT_EQ(rows[0].version, "1203");
  // Row 1 is the main reader's row of the second case, whose result was -152.
  EXPECT_TRUE(rows[1].failed);  // -152
  EXPECT_EQ(platform::Cp949ToUtf8(rows[1].outcome), "실패");
  // Row 5 is the second reader of the fourth case, the one that did not answer (-102); it logs a
  // different outcome from a failed check, and failed stays false.
  EXPECT_EQ(rows[5].name, "2nd Reader");
  EXPECT_EQ(platform::Cp949ToUtf8(rows[5].outcome), "오류");
  EXPECT_FALSE(rows[5].failed);
}

TEST_F(ReaderMaintenanceTest, NothingRunsWithoutTheFirstReadersPorts) {
  // A READER_PORT of 0 means no first reader, so every IC button shows the settings message and
  // never reaches a reader.
  WriteFile(home_.Config(), "[CONFIG]\nREADER_PORT=0\nREADER_BAUDRATE=115200\n");
  const char* text = "[설정] - [일반설정] 으로 이동하여\r\nIC리더기 설정 후 사용하시기 바랍니다.";
  maintenance_.IcIntegrity();
  EXPECT_EQ(Last(), text);
  // Each of the three calls adds one message, so the count goes 1, 2, 3.
  EXPECT_EQ(maintenance_.IcStatus(false), "");  // silent, but the settings message still shows
  EXPECT_EQ(ui_.messages().size(), 2u);
  maintenance_.IcInit();
  EXPECT_EQ(ui_.messages().size(), 3u);
  EXPECT_TRUE(readers_.calls.empty());
  EXPECT_EQ(after_checks_, 0);
}

TEST_F(ReaderMaintenanceTest, StatusTextKeepsBothIdentities) {
  WriteFile(home_.Config(), kBothReaders);
  // The main reader's hardware answer "1" produces the service line in the text; the second
  // reader's -102 produces its communication-failure section.
  readers_.readers[ReaderKind::kMain].answer.hw = "1";
  readers_.readers[ReaderKind::kSecond].status = -102;
  // An older identity is stored for the second reader to show that a failed status clears it
  // rather than keeping it.
  store_.SetIdentity(ReaderKind::kSecond,
                     {.name = "OLD", .version = "0001", .module_id = "", .hardware_ok = true});
  const std::string text = platform::Cp949ToUtf8(maintenance_.IcStatus(true));
  EXPECT_EQ(text,
            "메인 IC리더기\r\n\r\nHW 장애 여부    : AS 필요\r\n리더기명 / 버젼  : KSIM-IC100 / "
            "1203\r\nModule ID           : KSIMM00001\r\n\r\n\r\n추가 IC리더기\r\n\r\n리더기 통신 "
            "실패\r\n");
  // The returned text is the very message shown.
  EXPECT_EQ(Last(), text);
  EXPECT_EQ(store_.identity(ReaderKind::kMain).name, "KSIM-IC100");
  // A reader that did not answer is not known by its older answer.
  EXPECT_EQ(store_.identity(ReaderKind::kSecond).name, "");
}

TEST_F(ReaderMaintenanceTest, SetTimeMessages) {
  struct Case {
    bool second;
    int r1, r2;
    const char* message;
  };
  // With one reader a single message is shown; with two, each reader gets its own line when only
  // one fails, and both failing collapse into the single error message.
  for (const Case& c :
       {Case{false, 1, 1, "시간설정 완료"}, Case{false, -1, 1, "시간설정 오류"},
        Case{true, 1, -1, "메인리더기 시간설정 완료\r\n\r\n추가디러기 시간설정 오류"},
        Case{true, -1, 1, "메인리더기 시간설정 오류\r\n\r\n추가디러기 시간설정 완료"},
        Case{true, -1, -1, "시간설정 오류"}}) {
    WriteFile(home_.Config(),
              c.second ? kBothReaders : "[CONFIG]\nREADER_PORT=3\nREADER_BAUDRATE=115200\n");
    readers_.readers[ReaderKind::kMain].set_time = c.r1;
    readers_.readers[ReaderKind::kSecond].set_time = c.r2;
    maintenance_.IcSetTime();
    EXPECT_EQ(Last(), c.message);
  }
}

TEST_F(ReaderMaintenanceTest, RfIntegrityThroughTheSwapAndItsRefusal) {
  WriteFile(home_.Config(), kBothReaders);
  struct Case {
    int status;
    int result;
    bool show_success;
    // null means no message may be shown at all.
    const char* message;  // null: none
    // The outcome letter the RF log line carries; it is mapped at the history check below to the
    // outcome text the history shows.
    char log;
  };
  const Case cases[] = {
      {1, 1, true, "RF 무결성 검사 성공", 'S'},
      {1, 1, false, nullptr, 'S'},
      {1, kIntegrityFailed, false, "RF 무결성 검사 실패", 'F'},
      {1, -3, false, "RF 무결성 검사 재시도 요망", 'G'},
      // The swap refused: the call is not made, the log carries -999 as G.
      {kRfSwapRefused, 1, true, "RF 무결성 검사 재시도 요망", 'G'},
  };
  for (const Case& c : cases) {
    size_t before = ui_.messages().size();
    readers_.readers[ReaderKind::kRf].status = c.status;
    readers_.readers[ReaderKind::kRf].integrity = {c.result};
    // The return value and the stored pass both need a positive status and a positive result.
    EXPECT_EQ(maintenance_.RfIntegrity(c.show_success), c.status > 0 && c.result > 0);
    EXPECT_EQ(store_.passed(ReaderKind::kRf), c.status > 0 && c.result > 0);
    if (c.message == nullptr) {
      EXPECT_EQ(ui_.messages().size(), before);
    } else {
      EXPECT_EQ(Last(), c.message);
    }
    // true selects the RF history; the last row is the one this case wrote.
    std::vector<IntegrityRow> rows = LoadIntegrityHistory(home_.path(), true, "20261213");
    ASSERT_FALSE(rows.empty());
    const char* outcome = c.log == 'S' ? "성공" : c.log == 'F' ? "실패" : "오류";
    EXPECT_EQ(platform::Cp949ToUtf8(rows.back().outcome), outcome);
  }

  // Without the RF ports nothing is asked of the reader.
  WriteFile(home_.Config(), "[VIRTUAL_POS]\nRF_CREDIT_USE=Y\n");
  readers_.calls.clear();
  maintenance_.RfIntegrity(true);
  maintenance_.RfSetTime();
  maintenance_.RfInit();
  EXPECT_EQ(Last(), "RF리더기 포트 설정 후 사용하시기 바랍니다.");
  EXPECT_TRUE(readers_.calls.empty());
}

TEST_F(ReaderMaintenanceTest, RfStatusShownOrSilent) {
  WriteFile(home_.Config(), kBothReaders);
  // A silent status check still stores the identity the reader answered.
  EXPECT_TRUE(maintenance_.RfStatus(false));
  EXPECT_TRUE(ui_.messages().empty());
  EXPECT_EQ(store_.identity(ReaderKind::kRf).name, "KSIM-IC100");
  // A failed status shows a message and clears the stored RF identity.
  readers_.readers[ReaderKind::kRf].status = -1;
  EXPECT_FALSE(maintenance_.RfStatus(true));
  EXPECT_EQ(Last(), "RF리더기와의 통신에 문제가 발생했습니다.");
  EXPECT_EQ(store_.identity(ReaderKind::kRf).name, "");
}

TEST(IntegrityHistoryTest, RowsDaysAndTheDateButton) {
  // Columns by position: a 16-character name runs straight into the version.
  IntegrityRow row = IntegrityRowOf("235959999FMABCDEFGHIJKLMNOPV1.2             ");
  EXPECT_EQ(platform::Cp949ToUtf8(row.time), "23시 59분 59초");
  EXPECT_EQ(row.name, "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(row.version, "V1.2");
  EXPECT_TRUE(row.failed);
  EXPECT_EQ(platform::Cp949ToUtf8(row.how), "수동");
  // A line cut short after the time still yields a row.
  EXPECT_EQ(platform::Cp949ToUtf8(IntegrityRowOf("0102").how), "자동");  // a cut line still shows

  struct Shift {
    const char* from;
    int days;
    const char* to;
  };
  // ShiftDay crosses a year end and handles leap and non-leap February; a zero shift keeps the
  // day, and a seven-character date comes back unchanged.
  for (const Shift& s : {Shift{"20261231", 1, "20270101"}, Shift{"20240301", -1, "20240229"},
                         Shift{"20230301", -1, "20230228"}, Shift{"20261214", 0, "20261214"},
                         Shift{"2026121", 1, "2026121"}}) {
    EXPECT_EQ(ShiftDay(s.from, s.days), s.to) << s.from;
  }
  EXPECT_EQ(platform::Cp949ToUtf8(DayButtonText("20261214")), "2026년 12월 14일");

  testing_support::TempHome home;
  EXPECT_TRUE(LoadIntegrityHistory(home.path(), false, "20261214").empty());  // no file
  // A missing daily file and a malformed date both give no rows.
  EXPECT_TRUE(LoadIntegrityHistory(home.path(), false, "2026-12-1").empty());
  platform::ManualClock clock;
  IntegrityLog log(home.path(), clock);
  // Just before midnight and just after: two daily files.
  clock.SetLocal(2026, 12, 13, 23, 59, 59, 999);
  log.Write(ReaderKind::kMain, true, 1,
            {.name = "KSIM-IC100", .version = "1203", .module_id = "", .hardware_ok = true});
  clock.SetLocal(2026, 12, 14, 0, 0, 0, 1);
  log.Write(ReaderKind::kMain, true, -1, {});
  ASSERT_EQ(LoadIntegrityHistory(home.path(), false, "20261213").size(), 1u);
  std::vector<IntegrityRow> next = LoadIntegrityHistory(home.path(), false, "20261214");
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(platform::Cp949ToUtf8(next[0].how), "자동");
  EXPECT_EQ(platform::Cp949ToUtf8(next[0].outcome), "오류");
}

}  // namespace
}  // namespace ordovan
