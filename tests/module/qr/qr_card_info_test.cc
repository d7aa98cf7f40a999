// The card-information record of a QR payment, byte for byte, with the customer's choice on
// a scripted display, the sequence number of the configuration and a clock that stands still.
#include "module/qr/qr_card_info.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "module/core/codecs.h"
#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "tests/module/qr/qr_payloads.h"
#include "tests/support/scripted_display.h"
#include "tests/support/temp_home.h"

namespace cardelm::qr {
namespace {

using testing_support::ReadFile;
using testing_support::ScriptedDisplay;
using testing_support::TempHome;
using testing_support::WriteFile;

// The scripted display, also keeping the labels of the last list it was asked.
class Screen : public ScriptedDisplay {
 public:
  // The 200 ms is handed to ScriptedDisplay unchanged. The last Run in
  // CustomerChoosesAmongApplications queues no answer and still expects kErrChoiceCancelled, so a
  // question nobody answers has to end on its own.
  Screen() : ScriptedDisplay(std::chrono::milliseconds(200)) {}
  // Keeps a copy of the labels, then lets the base class answer from its queue, so a test can
  // check exactly what the customer was offered.
  ListAnswer AskList(const ListRequest& request) override {
    labels = request.labels;
    return ScriptedDisplay::AskList(request);
  }
  std::vector<std::string> labels;
};

class QrCardInfoTest : public ::testing::Test {
 protected:
  QrCardInfoTest() {
    // Each test starts from a fresh configuration whose sequence number is 0041. RecordByteForByte
    // expects the next number, 0042, both in the chip data and written back to this file.
    WriteFile(home_.Config(), "[CONFIG]\nTYPE=TEST\nLOG=Y\nIC_SEQ_NUM=0041\n");
    // The clock never moves, so Log() computes the same day's file name that the module used when
    // it wrote.
    clock_.SetLocal(2026, 12, 12, 9, 30, 0);
    // A return of 1 is the success the rest of the fixture relies on; the settings must be loaded
    // before any Run.
    EXPECT_EQ(LoadModuleSettingsFrom(home_.Config()), 1);
  }

  int Run(const char* text, int amount = 1004) {
    // 1700 '#' bytes is more than kCardRecordSize (1581), so anything written past the record
    // stays visible as a changed '#'.
    record_.assign(1700, '#');
    // The terminal id is fixed. The return value is the record length on success, or a negative
    // kErr code.
    int rc = QrCardInfo(text, "1234567890", amount, record_.data());
    return rc;
  }
  // substr clamps at the end of record_, so a read near the end cannot throw for offsets below
  // 1700.
  std::string At(size_t off, size_t n) const { return record_.substr(off, n); }
  std::string Log() const {
    const platform::LocalTime t = clock_.Now();
    return ReadFile(home_.path() + "/KaloLog/kalo_LOG." + t.Date8());
  }

  TempHome home_;
  platform::ManualClock clock_;
  Screen screen_;
  // The override points module code at the manual clock and the scripted display. It is declared
  // after clock_ and screen_, so both exist when the lambda takes their addresses, and it is
  // destroyed before them.
  ScopedModuleContextOverride use_{[this] {
    ModuleContext c;
    c.clock = &clock_;
    c.display = &screen_;
    return c;
  }()};
  std::string record_;
};

TEST_F(QrCardInfoTest, RecordByteForByte) {
  // A successful QR record is exactly kCardRecordSize long. Its last field runs from 1069 for 512
  // bytes and ends at 1581.
  ASSERT_EQ(Run(qr_payloads::kUpi), kCardRecordSize);
  EXPECT_EQ(record_[kCardRecordSize], '#');  // nothing past the record
  EXPECT_EQ(At(0, 2), "00");
  EXPECT_EQ(At(2, 1), "C");
  // The 512-wide field holds 37 characters of track text, and the other 475 places are spaces.
  EXPECT_EQ(At(3, 512), "6212345678901232=30122011234567890123" + std::string(512 - 37, ' '));
  // The 37-wide number field keeps the first six and last four digits, with 6 stars between them
  // (16 characters), then 21 spaces.
  EXPECT_EQ(At(1027, 37), "621234******1232" + std::string(21, ' '));
  EXPECT_EQ(At(1064, 5), "90123");
  EXPECT_EQ(At(1069, 512), std::string(512, ' '));

  // The chip-data block: 24 items as a chip read gives them.
  std::string b64 = At(515, 512);
  // The block is padded with spaces to 512; only the text up to the last non-space is Base64.
  b64.erase(b64.find_last_not_of(' ') + 1);
  SecureBytes items;
  // Base64DecodeStrict gives a positive result on success; the items are then split on the field
  // separator.
  ASSERT_GT(Base64DecodeStrict(b64, &items), 0);
  std::vector<std::string> item;
  std::string cur;
  // Each separator closes the item before it. A well-formed block therefore ends in a separator
  // and leaves cur empty, which is checked after the comparison.
  for (char c : View(items)) {
    if (c == platform::ascii::kFs) {
      item.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  const std::vector<std::string> want = {std::string(12, ' '),
                                         "00",
                                         "01",
                                         "2807010103A00000010A0100000000001234567890",
                                         "A000000333010102",
                                         "C",
                                         "050000100000",
                                         "1122334455667788",
                                         "80",
                                         "12345678",
                                         "0123",
                                         "0000000800",
                                         "010101",
                                         "00",
                                         "7C00",
                                         "3F0000",
                                         "E0E8C0",
                                         "22",
                                         "12345678",
                                         "52",
                                         "0010",
                                         "0042",
                                         "0320",
                                         "0"};
  EXPECT_EQ(item, want);
  EXPECT_TRUE(cur.empty());
  // The sequence number came from the configuration and was written back.
  EXPECT_NE(ReadFile(home_.Config()).find("IC_SEQ_NUM=0042"), std::string::npos);
}

TEST_F(QrCardInfoTest, CustomerChoosesAmongApplications) {
  screen_.QueueList({DisplayOutcome::kDone, 1});
  ASSERT_EQ(Run(qr_payloads::kTwo), kCardRecordSize);
  EXPECT_EQ(At(2, 1), "M");
  EXPECT_EQ(At(1027, 16), "941012******9999");
  EXPECT_EQ(At(1069, 10), "0102030405");
  // The second value sits at offset 336 inside the 512-byte field that starts at 1069.
  EXPECT_EQ(At(1069 + 336, 9), "COUPON-10");
  EXPECT_EQ(screen_.labels, (std::vector<std::string>{"1. UnionPay Credit", "2. BC CARD"}));
  const std::vector<std::string> events = screen_.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], "list " + platform::Ko("사용하실 카드를 선택해 주세요"));

  // A cancelled list, an index past the offered labels, and an unanswered list all end with
  // kErrChoiceCancelled instead of a record.
  screen_.QueueList({DisplayOutcome::kCancelled, -1});
  EXPECT_EQ(Run(qr_payloads::kTwo), kErrChoiceCancelled);
  screen_.QueueList({DisplayOutcome::kDone, 7});  // an index the list does not have
  EXPECT_EQ(Run(qr_payloads::kTwo), kErrChoiceCancelled);
  EXPECT_EQ(Run(qr_payloads::kTwo), kErrChoiceCancelled);  // nobody answers in time
}

TEST_F(QrCardInfoTest, ResultCodes) {
  using namespace qr_payloads;
  struct Case {
    const char* what;
    std::string text;
    int want;
  };
  const Case cases[] = {
      {"prefix, nothing decodable", "hQVDUFY", kErrNoApp},
      {"other schemes only", kAnnex, kErrNoApp},
      {"another AID", kOther, kErrNoApp},
      {"not Base64", "hQVDUFY*", kErrNoApp},
      {"megabytes", "hQVDUFYw" + std::string(4 << 20, 'A'), kErrNoApp},
      {"BC without 9F37", kBcNo37, kErrAppData},
      {"same data as UnionPay", kUpiSame, kCardRecordSize},
      {"repeated 9F26", kDup, kErrAppData},
      {"long cardholder name", kLongName, kCardRecordSize},
      {"BC", kBc, kCardRecordSize},
  };
  // Streaming c.what labels whichever case fails.
  for (const Case& c : cases) EXPECT_EQ(Run(c.text.c_str()), c.want) << c.what;
  // A negative amount turns an otherwise good kBc payload into kErrAppData.
  EXPECT_EQ(Run(kBc, -1), kErrAppData);
}

TEST_F(QrCardInfoTest, NothingInTheClearInTheLog) {
  screen_.QueueList({DisplayOutcome::kDone, 0});
  // All three runs log into the same day's file, because the clock stands still.
  ASSERT_EQ(Run(qr_payloads::kTwo), kCardRecordSize);
  ASSERT_EQ(Run(qr_payloads::kBc), kCardRecordSize);
  ASSERT_EQ(Run(qr_payloads::kDup), kErrAppData);
  const std::string log = Log();
  // The logged input keeps only its first six characters, followed by stars.
  ASSERT_NE(log.find("KaloQrCardInfo [qrData : hQVDUF***"), std::string::npos) << log;
  // The result line gives the length 1581 and the first three record bytes, "00C", then stars.
  ASSERT_NE(log.find("KaloQrCardInfo Result [1581][00C****"), std::string::npos) << log;
  // Card numbers, a six-digit prefix, the track's expiry part, chip-data hex and a fragment of the
  // payload text must all be absent.
  for (const char* secret :
       {"6212345678901232", "9410123456789016", "621234", "=3012", "1122334455667788", "YwMWFl"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
}

TEST(QrCardRecordTest, AnswerNotSuccessIsTheResultAndBlanks) {
  // Filled with '#' so that positions the builder never writes stay distinguishable from spaces.
  std::string out(1581, '#');
  // An answer code other than success comes back as the result. 1580 bytes are written: the code,
  // then spaces.
  EXPECT_EQ(BuildCardRecord("99\x1C"
                            "x",
                            out.data()),
            1580);
  EXPECT_EQ(out.substr(0, 1580), "99" + std::string(1578, ' '));
  // A field longer than its place is left out, not written over its neighbours.
  std::string answer = "00\x1C" + std::string(40, '9');
  // Two fields are already present, so separators are added until the answer has kAnswerFields
  // fields.
  for (int i = 2; i < kAnswerFields; ++i) answer += "\x1C";
  // The oversized field does not turn the result into a failure; the full 1581-byte record is
  // still built.
  EXPECT_EQ(BuildCardRecord(answer, out.data()), 1581);
  EXPECT_EQ(out.substr(1027, 37), std::string(37, ' '));
}

}  // namespace
}  // namespace cardelm::qr
