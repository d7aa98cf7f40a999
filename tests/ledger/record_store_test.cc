// The record files: the line format, the store's appends, reads and marks, the start-up
// clean-up, and what a crash at any step leaves behind.
#include "ledger/record_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ledger/record_line.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "tests/support/clear_text_search.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/temp_home.h"

namespace ordovan {
namespace {

namespace rr = record_result;
using testing_support::FaultFileSystem;
using testing_support::ReadFile;
using testing_support::WriteFile;
using Op = FaultFileSystem::Op;
using F = RecordField;

constexpr char kTid[] = "1234567890";

// A credit approval's values; `number` tells records apart.
struct Values {
  std::vector<std::string> v = std::vector<std::string>(kRecordFieldCount);
  explicit Values(std::string number, char kind = kKindCreditApproval) {
    Set(F::kKind, std::string(1, kind));
    Set(F::kType, "2");
    Set(F::kDateTime, "2403311530");
    Set(F::kTerminalId, kTid);
    Set(F::kInstallment, "00");
    Set(F::kAmount, "000011000");
    Set(F::kServiceCharge, "000000000");
    Set(F::kVat, "000001000");
    Set(F::kApprovalDate, "240331");
    Set(F::kApprovalNumber, std::move(number));
    Set(F::kWcc, "I");
    Set(F::kCardNumber, "411111**********");
    Set(F::kMerchantName, platform::Ko("테스트상점"));
  }
  Values& Set(F f, std::string value) {
    v[static_cast<size_t>(f)] = std::move(value);
    return *this;
  }
  std::string Line(char status = kStatusActive) const {
    RecordValues views;
    for (size_t i = 0; i < kRecordFieldCount; ++i) views[i] = v[i];
    return ComposeRecordLine(status, views);
  }
};

class RecordStoreTest : public ::testing::Test {
 protected:
  RecordStoreTest() { clock_.SetLocal(2024, 3, 31, 15, 30); }

  std::string TodayFile() const { return store_.FileFor(kTid, "20240331"); }
  std::string FileText() const { return ReadFile(TodayFile()); }

  testing_support::TempDir home_;
  platform::ManualClock clock_;
  FaultFileSystem fs_;
  RecordStore store_{home_.path(), clock_, &fs_};
};

TEST(RecordLineTest, EveryLineKeepsItsLengthWhateverTheValues) {
  struct Case {
    const char* what;
    F field;
    std::string value;
    std::string read_back;
  };
  const std::string korean = platform::Ko("가나다라마바사아자차카");  // 22 bytes
  const std::vector<Case> cases = {
      {"plain", F::kApprovalNumber, "12345678", "12345678"},
      {"too long is cut", F::kApprovalNumber, "1234567890123456", "123456789012"},
      {"a Korean character that would not fit is left out", F::kMerchantName, korean,
       korean.substr(0, 20)},
      {"odd cut of Korean", F::kRepresentative, "A" + korean, "A" + korean.substr(0, 8)},
      {"NUL becomes a blank", F::kIssuer, std::string("AB\0CD", 5), "AB CD"},
      {"sign data over 2048 is cut", F::kSignData, std::string(3000, 'Q'), std::string(2048, 'Q')},
      {"CR LF inside a value stays inside the Base64", F::kAddress, "a\r\nb", "a\r\nb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string line = Values("1").Set(c.field, c.value).Line();
    ASSERT_EQ(line.size(), kRecordLineSize);
    EXPECT_EQ(line.substr(kRecordLineSize - 2), "\r\n");
    Record r = ParseRecordLine(line, 7);
    ASSERT_TRUE(r.valid());
    EXPECT_EQ(r.index, 7);
    EXPECT_EQ(r.status, '0');
    EXPECT_EQ(r[c.field], c.read_back);
    EXPECT_EQ(r[F::kTerminalId], kTid);
    EXPECT_EQ(r[F::kAmount], "000011000");
  }
}

TEST(RecordLineTest, ShortOrDamagedLinesAreInvalid) {
  const std::string good = Values("1").Line();
  std::string bad_char = good;
  bad_char[100] = '*';
  std::string early_pad = good;
  early_pad[50] = '=';
  for (const std::string& line :
       {std::string(), good.substr(0, kRecordMinLine - 1), bad_char, early_pad}) {
    Record r = ParseRecordLine(line, 3);
    EXPECT_FALSE(r.valid());
    EXPECT_EQ(r.index, -1);
    EXPECT_TRUE(r[F::kKind].empty());
  }
  // Without its line end a line is still whole.
  EXPECT_TRUE(ParseRecordLine(good.substr(0, kRecordMinLine), 0).valid());
}

TEST_F(RecordStoreTest, AppendsLinesAtTheirIndexAndReadsThemBack) {
  for (int i = 0; i < 3; ++i) {
    RecordLocation at;
    ASSERT_EQ(store_.Append(kTid, Values("A" + std::to_string(i)).Line(), &at), rr::kOk);
    EXPECT_EQ(at.file, home_.path() + "/KaloSelfTran/1234567890.20240331");
    EXPECT_EQ(at.index, i);
  }
  EXPECT_EQ(FileText().size(), 3 * kRecordLineSize);
  // The day's file stays open between appends.
  EXPECT_EQ(fs_.Calls(Op::kOpen), 1);
  Record second = store_.ReadRecord(TodayFile(), 1);
  ASSERT_TRUE(second.valid());
  EXPECT_EQ(second[F::kApprovalNumber], "A1");
  EXPECT_FALSE(store_.ReadRecord(TodayFile(), 3).valid());
  EXPECT_FALSE(store_.ReadRecord(TodayFile(), -1).valid());
  std::vector<Record> day = store_.ReadDay(kTid, "20240331");
  ASSERT_EQ(day.size(), 3u);
  EXPECT_EQ(day[2][F::kApprovalNumber], "A2");
  EXPECT_TRUE(store_.ReadDay(kTid, "20240330").empty());

  // Records are written on the day they are written.
  clock_.SetLocal(2024, 4, 1, 0, 0, 1);
  RecordLocation next;
  ASSERT_EQ(store_.Append(kTid, Values("B").Line(), &next), rr::kOk);
  EXPECT_EQ(next.file, store_.FileFor(kTid, "20240401"));
  EXPECT_EQ(next.index, 0);
  // A clock set back goes back to that day's file; a terminal ID that names no file is
  // refused whatever came before it.
  clock_.SetLocal(2024, 3, 31, 23, 59, 59);
  ASSERT_EQ(store_.Append(kTid, Values("A3").Line(), &next), rr::kOk);
  EXPECT_EQ(next.file, TodayFile());
  EXPECT_EQ(next.index, 3);
  EXPECT_EQ(store_.Append("../../etc/", Values("X").Line()), rr::kBadTerminalId);
  clock_.SetLocal(2024, 4, 1, 0, 0, 1);
  ASSERT_EQ(store_.Append(kTid, Values("B1").Line(), &next), rr::kOk);
  EXPECT_EQ(next.file, store_.FileFor(kTid, "20240401"));
  EXPECT_EQ(next.index, 1);

  // A file removed or replaced while it was open is not written into: the path is opened
  // again and the line lands in the file that name now holds.
  ASSERT_TRUE(fs_.RemoveFile(next.file));
  ASSERT_EQ(store_.Append(kTid, Values("C").Line(), &next), rr::kOk);
  EXPECT_EQ(next.index, 0);
  WriteFile(next.file + ".new", Values("D").Line() + Values("E").Line());
  ASSERT_TRUE(fs_.RenameFile(next.file + ".new", next.file));
  ASSERT_EQ(store_.Append(kTid, Values("F").Line(), &next), rr::kOk);
  EXPECT_EQ(next.index, 2);
  EXPECT_EQ(store_.ReadRecord(next.file, 2)[F::kApprovalNumber], "F");
  EXPECT_EQ(ReadFile(next.file).size(), 3 * kRecordLineSize);
}

TEST_F(RecordStoreTest, ATerminalIdThatCouldLeaveTheFolderNeverBecomesAPath) {
  const std::string line = Values("1").Line();
  for (std::string tid : {"../../etc/", "ab/defghij", "123", "12345678901", "1234..7890",
                          "12345\t7890", "12345 7890", "..", "abc\\efghij"}) {
    SCOPED_TRACE(tid);
    EXPECT_EQ(store_.Append(tid, line), rr::kBadTerminalId);
    EXPECT_TRUE(store_.FileFor(tid, "20240331").empty());
  }
  EXPECT_EQ(fs_.Calls(Op::kOpen), 0);
  EXPECT_EQ(fs_.Calls(Op::kMkdir), 0);
  EXPECT_EQ(store_.Append(kTid, line.substr(1)), rr::kBadLine);
  EXPECT_EQ(store_.Append(kTid, "2" + line.substr(1)), rr::kBadLine);
}

TEST_F(RecordStoreTest, ATornTailIsCutOffBeforeTheNextLineWithoutTouchingWholeLines) {
  ASSERT_EQ(store_.Append(kTid, Values("A0").Line()), rr::kOk);
  ASSERT_EQ(store_.Append(kTid, Values("A1").Line()), rr::kOk);
  const std::string whole = FileText();
  WriteFile(TodayFile(), whole + Values("torn").Line().substr(0, 1000));
  // Reading does not count the torn tail as a line.
  EXPECT_EQ(store_.ReadDay(kTid, "20240331").size(), 2u);

  RecordLocation at;
  ASSERT_EQ(store_.Append(kTid, Values("A2").Line(), &at), rr::kOk);
  EXPECT_EQ(at.index, 2);
  const std::string now = FileText();
  ASSERT_EQ(now.size(), 3 * kRecordLineSize);
  EXPECT_EQ(now.substr(0, whole.size()), whole);
  EXPECT_EQ(store_.ReadRecord(TodayFile(), 2)[F::kApprovalNumber], "A2");
}

// The process dies before each step of an append in turn; after the crash the file holds
// exactly the lines appended before (never a part of the new one), and the next append
// after the restart lands at the right index.
TEST_F(RecordStoreTest, ACrashAtAnyStepOfAnAppendLeavesOnlyWholeEarlierLines) {
  struct Step {
    Op op;
    int n;
  };
  const std::vector<Step> steps = {{Op::kMkdir, 1}, {Op::kOpen, 1},    {Op::kWrite, 1},
                                   {Op::kSync, 1},  {Op::kSyncDir, 1}, {Op::kSyncDir, 2}};
  int crashes = 0;
  for (int earlier : {0, 2}) {
    for (const Step& step : steps) {
      SCOPED_TRACE("earlier lines " + std::to_string(earlier) + ", op " +
                   std::to_string(static_cast<int>(step.op)) + " #" + std::to_string(step.n));
      testing_support::TempDir home;
      FaultFileSystem fs;
      {
        RecordStore before_restart(home.path(), clock_, &fs);
        for (int i = 0; i < earlier; ++i) {
          ASSERT_EQ(before_restart.Append(kTid, Values("E").Line()), rr::kOk);
        }
      }
      // The first append after a start opens the file.
      RecordStore store(home.path(), clock_, &fs);
      const std::string before = ReadFile(store.FileFor(kTid, "20240331"));
      fs.StopAt(step.op, step.n);
      int rc = store.Append(kTid, Values("NEW").Line());
      if (!fs.stopped()) {
        // That step is not taken on this path (no folder to make, no new name to sync).
        EXPECT_EQ(rc, rr::kOk);
        continue;
      }
      EXPECT_LT(rc, 0);
      ++crashes;
      fs.Crash();
      const std::string after = ReadFile(store.FileFor(kTid, "20240331"));
      EXPECT_EQ(after, before);
      RecordLocation at;
      ASSERT_EQ(store.Append(kTid, Values("AGAIN").Line(), &at), rr::kOk);
      EXPECT_EQ(at.index, earlier);
      EXPECT_EQ(ReadFile(at.file).size(), (earlier + 1) * kRecordLineSize);
    }
  }
  // A new file goes through all six steps, an existing one through open, write and sync.
  EXPECT_EQ(crashes, 9);
}

// A new day's file whose name could not be synced: the append says so, and the next one
// syncs the name before it reports success, so a crash after it keeps the file and the line.
// (Before, the next append took the file as an old one and never synced its name: the
// crash then took the file with a line reported written.)
TEST_F(RecordStoreTest, AFileNameLeftUnsyncedIsSyncedByTheNextAppend) {
  // The first append makes the folder (its name synced in the home), then the file.
  fs_.FailNth(Op::kSyncDir, 2);
  EXPECT_EQ(store_.Append(kTid, Values("A0").Line()), rr::kSync);
  const int syncs = fs_.Calls(Op::kSyncDir);
  RecordLocation at;
  ASSERT_EQ(store_.Append(kTid, Values("A1").Line(), &at), rr::kOk);
  EXPECT_EQ(at.index, 0);
  EXPECT_EQ(fs_.Calls(Op::kSyncDir), syncs + 1);
  // Once synced, the folder is not synced again for lines in a file already named.
  ASSERT_EQ(store_.Append(kTid, Values("A2").Line()), rr::kOk);
  EXPECT_EQ(fs_.Calls(Op::kSyncDir), syncs + 1);
  fs_.Crash();
  const std::string text = FileText();
  ASSERT_EQ(text.size(), 2 * kRecordLineSize);
  EXPECT_EQ(store_.ReadRecord(TodayFile(), 0)[F::kApprovalNumber], "A1");
}

TEST_F(RecordStoreTest, AFailedWriteIsReportedAndLeavesNoPartOfTheLine) {
  ASSERT_EQ(store_.Append(kTid, Values("A0").Line()), rr::kOk);
  const std::string before = FileText();
  struct Case {
    Op op;
    int expected;
  };
  // As after a start: the first append opens the file. A failure lets the file go, so each
  // case opens it again.
  RecordStore restarted(home_.path(), clock_, &fs_);
  for (Case c :
       {Case{Op::kOpen, rr::kOpen}, Case{Op::kWrite, rr::kWrite}, Case{Op::kSync, rr::kSync}}) {
    fs_.FailNth(c.op, 1);
    EXPECT_EQ(restarted.Append(kTid, Values("X").Line()), c.expected);
    EXPECT_EQ(FileText(), before);
  }
  // A write that failed on a file kept open from an earlier append: reopened afterwards.
  RecordLocation at;
  ASSERT_EQ(restarted.Append(kTid, Values("A1").Line(), &at), rr::kOk);
  EXPECT_EQ(at.index, 1);
  const int opens = fs_.Calls(Op::kOpen);
  fs_.FailNth(Op::kWrite, 1);
  EXPECT_EQ(restarted.Append(kTid, Values("X").Line()), rr::kWrite);
  ASSERT_EQ(restarted.Append(kTid, Values("A2").Line(), &at), rr::kOk);
  EXPECT_EQ(at.index, 2);
  EXPECT_EQ(fs_.Calls(Op::kOpen), opens + 1);
  fs_.FailPath(Op::kMkdir, "KaloSelfTran");
  testing_support::TempDir other;
  RecordStore fresh(other.path(), clock_, &fs_);
  EXPECT_EQ(fresh.Append(kTid, Values("X").Line()), rr::kFolder);
}

TEST_F(RecordStoreTest, MarksOnlyTheApprovalWhoseNumberMatches) {
  ASSERT_EQ(store_.Append(kTid, Values("111").Line()), rr::kOk);
  ASSERT_EQ(store_.Append(kTid, Values("222").Line()), rr::kOk);
  ASSERT_EQ(store_.Append(kTid, Values("333", kKindCreditCancel).Line(kStatusCancelled)), rr::kOk);
  const std::string before = FileText();

  EXPECT_EQ(store_.MarkCancelled(TodayFile(), 1, "111"), rr::kMismatch);
  EXPECT_EQ(store_.MarkCancelled(TodayFile(), 1, ""), rr::kMismatch);
  EXPECT_EQ(store_.MarkCancelled(TodayFile(), 5, "222"), rr::kNotFound);
  EXPECT_EQ(store_.MarkCancelled(TodayFile(), 2, "333"), rr::kAlreadyCancelled);
  EXPECT_EQ(store_.MarkCancelled(home_.File("elsewhere.20240331"), 1, "222"), rr::kBadFile);
  EXPECT_EQ(
      store_.MarkCancelled(store_.folder() + "/../KaloSelfTran/1234567890.20240331", 1, "222"),
      rr::kBadFile);
  EXPECT_EQ(FileText(), before);

  EXPECT_EQ(store_.MarkCancelled(TodayFile(), 1, "222         "), rr::kOk);
  std::string expected = before;
  expected[kRecordLineSize] = '1';
  EXPECT_EQ(FileText(), expected);
  EXPECT_EQ(store_.MarkCancelled(TodayFile(), 1, "222"), rr::kAlreadyCancelled);
}

TEST_F(RecordStoreTest, ACrashDuringTheMarkLeavesTheStatusOldOrNewAndTheLineWhole) {
  ASSERT_EQ(store_.Append(kTid, Values("111").Line()), rr::kOk);
  const std::string before = FileText();
  for (Op op : {Op::kWrite, Op::kSync}) {
    fs_.StopAt(op, 1);
    EXPECT_EQ(store_.MarkCancelled(TodayFile(), 0, "111"), rr::kWrite);
    fs_.Crash();
    EXPECT_EQ(FileText(), before);
  }
  EXPECT_EQ(store_.MarkCancelled(TodayFile(), 0, "111"), rr::kOk);
  fs_.Crash();  // synced: survives
  EXPECT_EQ(FileText()[0], '1');
  EXPECT_EQ(FileText().substr(1), before.substr(1));
}

TEST_F(RecordStoreTest, HousekeepingRemovesOnlyRecordFilesOlderThanNinetyDays) {
  ASSERT_EQ(store_.Housekeeping(), 0);  // no folder yet: nothing to do
  ASSERT_TRUE(fs_.CreateDirs(store_.folder()));
  struct Case {
    const char* name;
    bool stays;
  };
  const std::vector<Case> cases = {
      {"1234567890.20231231", false},  // before the cut-off of 1 January 2024
      {"ABCDEFGHIJ.20231002", false}, {"1234567890.20240101", true},  // the cut-off day itself
      {"1234567890.20240331", true},  {"1234567890.abcdefgh", true},  // no date: not a record file
      {"notes.20200101", true},                                       // not a terminal ID's file
      {"1234567890.2020010", true},   {"1234567890.202001011", true}, {"readme.txt", true},
  };
  for (const Case& c : cases) WriteFile(store_.folder() + "/" + c.name, "x");
  ASSERT_TRUE(fs_.CreateDirs(store_.folder() + "/1234567890.20200101"));  // a folder stays

  fs_.StopAt(Op::kRemove, 2);
  store_.Housekeeping();
  fs_.Crash();  // the first removal was never synced in the folder: it comes back
  for (const Case& c : cases) {
    EXPECT_TRUE(platform::FileExists(store_.folder() + "/" + c.name)) << c.name;
  }

  EXPECT_EQ(store_.Housekeeping(), 2);
  fs_.Crash();
  for (const Case& c : cases) {
    EXPECT_EQ(platform::FileExists(store_.folder() + "/" + c.name), c.stays) << c.name;
  }
  EXPECT_TRUE(platform::DirExists(store_.folder() + "/1234567890.20200101"));
}

// The search the end-to-end tests rely on finds a number that only Base64 hides.
TEST_F(RecordStoreTest, TheClearTextSearchSeesThroughTheBase64) {
  ASSERT_EQ(store_.Append(kTid, Values("1").Set(F::kCardNumber, "9410123412341234").Line()),
            rr::kOk);
  ASSERT_EQ(store_.Append(kTid, Values("2").Set(F::kAddress, "x9410123412341234").Line()), rr::kOk);
  EXPECT_EQ(FileText().find("9410123412341234"), std::string::npos);
  EXPECT_EQ(testing_support::FilesHoldingInClear(home_.path(), "9410123412341234"),
            std::vector<std::string>{TodayFile()});
  EXPECT_TRUE(testing_support::FilesHoldingInClear(home_.path(), "5555666677778888").empty());
}

TEST(DateDaysBeforeTest, CountsCalendarDays) {
  platform::ManualClock clock;
  clock.SetLocal(2024, 3, 31, 23, 59);
  EXPECT_EQ(DateDaysBefore(clock.Now(), 90), "20240101");
  clock.SetLocal(2023, 3, 1, 0, 0);
  EXPECT_EQ(DateDaysBefore(clock.Now(), 1), "20230228");
}

}  // namespace
}  // namespace ordovan
