// The terminal opening record: written after an opening, required before approvals.
#include "module/core/opening_record.h"

#include <string>

#include "gtest/gtest.h"
#include "module/core/settings.h"
#include "tests/support/temp_home.h"

namespace cardelm {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// A DN response: "O" at 31, the terminal ID at 62.
std::string DnResponse(const std::string& tid, char result = 'O') {
  std::string r =
      "0100\x02"
      "DN";
  r.resize(31, '0');
  r += result;
  r.resize(62, ' ');
  r += tid;
  r.resize(104, ' ');
  return r;
}

std::string Request(const std::string& code, const std::string& tid) {
  std::string r = "0096\x02" + code + tid;
  r.resize(100, '0');
  return r;
}

class OpeningRecordTest : public ::testing::Test {
 protected:
  Settings Load(const std::string& extra = "") {
    if (!ReadFile(path_).empty() || !extra.empty()) {
      std::string text = ReadFile(path_);
      if (text.empty()) text = "[CONFIG]\nTYPE=TEST\n";
      WriteFile(path_, text + extra);
    }
    Settings s;
    EXPECT_EQ(LoadSettingsFrom(path_, &s), 1);
    return s;
  }
  TempDir dir_;
  std::string path_ = dir_.File("CardelmCfg.ini");
};

TEST_F(OpeningRecordTest, OpeningWritesTheRecordThatApprovalsNeed) {
  Settings s = Load("");
  EXPECT_EQ(CheckOpeningRecord(s, Request("IA", "1234567890")), kErrNotOpened);
  EXPECT_EQ(CheckOpeningRecord(s, Request("ia", "1234567890")), kErrNotOpened);
  // Codes outside the list go without a record.
  EXPECT_EQ(CheckOpeningRecord(s, Request("DN", "1234567890")), 1);
  EXPECT_EQ(CheckOpeningRecord(s, Request("K2", "1234567890")), 1);

  EXPECT_EQ(WriteOpeningRecordIfOpened(s, "DN", DnResponse("1234567890")), 1);
  EXPECT_NE(ReadFile(path_).find("[POS_1234567890]\nINFO=VEVTVDEyMzQ1Njc4OTA=\n"),
            std::string::npos);
  s = Load();
  EXPECT_EQ(CheckOpeningRecord(s, Request("IA", "1234567890")), 1);
  EXPECT_EQ(CheckOpeningRecord(s, Request("DK", "1234567890")), 1);
  // Another terminal, or the same terminal under the other TYPE, is not opened.
  EXPECT_EQ(CheckOpeningRecord(s, Request("NA", "1234567899")), kErrNotOpened);
  std::string text = ReadFile(path_);
  text.replace(text.find("TYPE=TEST"), 9, "TYPE=REAL");
  WriteFile(path_, text);
  s = Load();
  EXPECT_EQ(CheckOpeningRecord(s, Request("NA", "1234567890")), kErrNotOpened);
}

TEST_F(OpeningRecordTest, OnlyASuccessfulOpeningWrites) {
  Settings s = Load("");
  EXPECT_EQ(WriteOpeningRecordIfOpened(s, "DN", DnResponse("1234567890", 'X')), 0);
  EXPECT_EQ(WriteOpeningRecordIfOpened(s, "NA", DnResponse("1234567890")), 0);
  EXPECT_EQ(WriteOpeningRecordIfOpened(s, "dn", DnResponse("1234567890").substr(0, 70)), 0);
  EXPECT_EQ(ReadFile(path_).find("POS_"), std::string::npos);
  // A short terminal ID still makes a ten-character section name and record.
  EXPECT_EQ(WriteOpeningRecordIfOpened(s, "dn", DnResponse("12345     ")), 1);
  s = Load();
  EXPECT_EQ(CheckOpeningRecord(s, Request("SA", "12345     ")), 1);
}

TEST_F(OpeningRecordTest, RecordIsDecodedLenientlyAndSkippedForAConfiguredHost) {
  // Stray characters inside the stored text do not matter to the lenient decoder.
  Settings s = Load("[POS_1234567890]\nINFO=VEVTVD*EyMzQ1Njc4OTA\n");
  EXPECT_EQ(CheckOpeningRecord(s, Request("NA", "1234567890")), 1);
  s = Load("[POS_2222222222]\nINFO=garbage\n");
  EXPECT_EQ(CheckOpeningRecord(s, Request("NA", "2222222222")), kErrNotOpened);
  // An explicitly written host (two characters or more) is not checked.
  s = Load("[CONFIG]\nKALO_PORT=19011\n");
  EXPECT_EQ(CheckOpeningRecord(s, Request("NA", "2222222222")), 1);
}

}  // namespace
}  // namespace cardelm
