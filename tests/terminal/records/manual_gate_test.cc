// What has to hold before the cashier's windows open, the VAT settings window's rules, and the
// receipt's signature bitmap made in a private folder that is gone afterwards.
#include "terminal/records/manual_gate.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "include/cardelm.h"
#include "platform/text.h"
#include "terminal/records/manual_messages.h"
#include "terminal/records/receipt_signature.h"
#include "terminal/records/tax_form.h"
#include "tests/support/sign_bitmap.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/service/fake_module.h"

namespace ordovan {
namespace {

// Both a main reader (port 11) and an RF reader with credit use switched on. The cases below show
// that a credit window checks both, while a cash window checks only the main reader and leaves the
// RF one alone.
constexpr char kReaders[] =
    "[CONFIG]\nREADER_PORT=11\nREADER_BAUDRATE=115200\n"
    "[VIRTUAL_POS]\nRF_CREDIT_USE=Y\nRF_READER_PORT=13\nRF_READER_BAUDRATE=38400\n";

// All five fields that the gate checks are filled, so the cases are decided by the readers alone;
// the last field may stay empty. The loop further down blanks one checked field at a time.
MerchantInfo Merchant() {
  return {"1018112345",           "1234567890",  platform::Ko("한국상점"),
          platform::Ko("홍길동"), "02-123-4567", ""};
}

TEST(ManualGateTest, MerchantReadersAndIntegrityRuns) {
  using R = ReaderKind;
  using Outcome = ReaderChecks::Outcome;
  // A reader that answers but cannot run its test gets the same "retry" line as one that stays
  // silent; only kIntegrityFailed gives the "failed" line.
  const Outcome pass{true, 1};
  const Outcome tampered{true, kIntegrityFailed};
  const Outcome silent{false, -1};  // the status query went unanswered
  const Outcome error{true, -153};  // answered, but the test could not run
  // Each case checks which readers the callback was asked about, and in what order, as well as the
  // verdict.
  struct Case {
    const char* what;
    ManualDialog dialog;
    std::string ini;
    Outcome main, second, rf;
    bool opens;
    // The box: the named readers, then (refused) the refusal; empty: no box.
    std::string message;
    std::vector<ReaderKind> runs;
  };
  // The refusal comes after the named readers, on its own CRLF line, and only when the window
  // stays shut.
  const std::string refused = std::string("\r\n") + manual_text::kIntegrityFailed;
  const std::string main_only = "[CONFIG]\nREADER_PORT=11\nREADER_BAUDRATE=115200\n";
  const std::string rf_only =
      "[VIRTUAL_POS]\nRF_CREDIT_USE=Y\nRF_READER_PORT=13\nRF_READER_BAUDRATE=38400\n";
  // Adds a second IC reader to the main one. Only the cash cases use it, and it is checked after
  // the main reader.
  const std::string with_second = main_only + "READER_PORT2=12\nREADER_BAUDRATE2=115200\n";
  // As the cases show: credit opens if the main or the RF reader passes, and cash opens if the
  // main reader passes. A failing reader that is not needed is still named, in a message that has
  // no refusal line.
  const std::vector<Case> cases = {
      {"credit, both pass",
       ManualDialog::kCredit,
       kReaders,
       pass,
       pass,
       pass,
       true,
       "",
       {R::kMain, R::kRf}},
      {"credit, the main reader fails: the RF reader alone",
       ManualDialog::kCredit,
       kReaders,
       tampered,
       pass,
       pass,
       true,
       "메인 리더기 무결성 검사 실패",
       {R::kMain, R::kRf}},
      {"credit, the RF reader fails: the main reader alone",
       ManualDialog::kCredit,
       kReaders,
       pass,
       pass,
       tampered,
       true,
       "RF 무결성 검사 실패",
       {R::kMain, R::kRf}},
      {"credit, none passes: each named with why",
       ManualDialog::kCredit,
       kReaders,
       tampered,
       pass,
       silent,
       false,
       "메인 리더기 무결성 검사 실패\r\nRF 무결성 검사 재시도 요망" + refused,
       {R::kMain, R::kRf}},
      {"credit, the RF reader alone fails",
       ManualDialog::kCredit,
       rf_only,
       pass,
       pass,
       tampered,
       false,
       "RF 무결성 검사 실패" + refused,
       {R::kRf}},
      {"credit, RF reader alone",
       ManualDialog::kCredit,
       rf_only,
       pass,
       pass,
       pass,
       true,
       "",
       {R::kRf}},
      {"credit, no reader",
       ManualDialog::kCredit,
       "",
       pass,
       pass,
       pass,
       false,
       manual_text::kNoCreditReader,
       {}},
      {"cash, RF does not count",
       ManualDialog::kCash,
       rf_only,
       pass,
       pass,
       pass,
       false,
       manual_text::kNoCashReader,
       {}},
      {"cash, main tampered",
       ManualDialog::kCash,
       kReaders,
       tampered,
       pass,
       pass,
       false,
       "메인 리더기 무결성 검사 실패" + refused,
       {R::kMain}},
      {"cash, main silent",
       ManualDialog::kCash,
       kReaders,
       silent,
       pass,
       pass,
       false,
       "메인 리더기 무결성 검사 재시도 요망" + refused,
       {R::kMain}},
      {"cash, main answers but cannot test",
       ManualDialog::kCash,
       main_only,
       error,
       pass,
       pass,
       false,
       "메인 리더기 무결성 검사 재시도 요망" + refused,
       {R::kMain}},
      {"cash, the second reader is checked too",
       ManualDialog::kCash,
       with_second,
       pass,
       pass,
       pass,
       true,
       "",
       {R::kMain, R::kSecond}},
      {"cash, a failing second reader is named; the sale uses the main one",
       ManualDialog::kCash,
       with_second,
       pass,
       tampered,
       pass,
       true,
       "추가 리더기 무결성 검사 실패",
       {R::kMain, R::kSecond}},
      {"cash, both IC readers fail",
       ManualDialog::kCash,
       with_second,
       silent,
       tampered,
       pass,
       false,
       "메인 리더기 무결성 검사 재시도 요망\r\n추가 리더기 무결성 검사 실패" + refused,
       {R::kMain, R::kSecond}},
      {"port 0 is no reader",
       ManualDialog::kCash,
       "[CONFIG]\nREADER_PORT=0\nREADER_BAUDRATE=115200\n",
       pass,
       pass,
       pass,
       false,
       manual_text::kNoCashReader,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ReaderKind> runs;
    // The callback answers for each reader kind from the case. It also records the order in which
    // the gate asks.
    ManualGate g = CheckManualOpening(
        c.dialog, Merchant(), platform::IniSnapshot::FromText(c.ini), [&](ReaderKind k) {
          runs.push_back(k);
          return k == R::kRf ? c.rf : k == R::kMain ? c.main : c.second;
        });
    EXPECT_EQ(g.open, c.opens);
    // The gate's message is CP949, so it is converted before it is compared with the UTF-8
    // literals.
    EXPECT_EQ(platform::Cp949ToUtf8(g.message), c.message);
    // A message always comes with a 3 second countdown, and no message means no countdown.
    EXPECT_EQ(g.countdown_s, c.message.empty() ? 0 : 3);
    EXPECT_EQ(runs, c.runs);
  }

  // Any missing merchant field stops it before a reader is touched.
  for (auto field :
       {&MerchantInfo::business_number, &MerchantInfo::terminal_id, &MerchantInfo::name,
        &MerchantInfo::telephone, &MerchantInfo::representative}) {
    // Each pass blanks one member through a pointer-to-member, leaving the other four filled.
    MerchantInfo m = Merchant();
    m.*field = "";
    int runs = 0;
    // The merchant check comes before any reader check, so the callback counter must stay at zero.
    ManualGate g = CheckManualOpening(ManualDialog::kCredit, m,
                                      platform::IniSnapshot::FromText(kReaders), [&](ReaderKind) {
                                        ++runs;
                                        return ReaderChecks::Outcome{true, 1};
                                      });
    EXPECT_FALSE(g.open);
    // This message is compared in CP949, so the expected text is converted with Ko rather than the
    // result.
    EXPECT_EQ(g.message, platform::Ko(manual_text::kMerchantMissing));
    EXPECT_EQ(runs, 0);
  }

  // With the first flag off, the general entry (blank key) drops out and only the RF entry stays.
  EXPECT_EQ(SpecialCardEntries(true, true),
            (std::vector<std::string>{"  : 일반", "R : 후불RF카드"}));
  EXPECT_EQ(SpecialCardEntries(false, true), (std::vector<std::string>{"R : 후불RF카드"}));

  EXPECT_EQ(HistoryOpeningRefusal(Merchant()), "");
  MerchantInfo m = Merchant();
  m.business_number = "123";
  EXPECT_EQ(HistoryOpeningRefusal(m), platform::Ko(manual_text::kHistoryBusinessNumber));
  // Both fields are now bad, and the terminal ID's refusal is the one returned.
  m.terminal_id = "12345678901";
  EXPECT_EQ(HistoryOpeningRefusal(m), platform::Ko(manual_text::kHistoryTerminalId));
}

TEST(TaxFormTest, RatesHeldToTheirRangeAndSavedInOrder) {
  // A value comes back only when the text must change: above 99 becomes "99" and below 0 becomes
  // "0". In-range, empty or non-numeric text gives none; "099" gives none, while "0100" is
  // clamped.
  const std::vector<std::pair<const char*, const char*>> corrected = {
      {"100", "99"}, {"0100", "99"}, {"-5", "0"},     {"-0", nullptr}, {"55", nullptr},
      {"", nullptr}, {"-", nullptr}, {"1a", nullptr}, {"099", nullptr}};
  for (const auto& [text, want] : corrected) {
    auto got = CorrectedRateText(text);
    EXPECT_EQ(got.has_value(), want != nullptr) << text;
    if (got && want) {
      EXPECT_EQ(*got, want) << text;
    }
  }
  // Stepping stays within 0 to 99. Non-numeric text counts as 0, so "abc" stepped up gives "1".
  EXPECT_EQ(SteppedRateText("99", 1), "99");
  EXPECT_EQ(SteppedRateText("0", -1), "0");
  EXPECT_EQ(SteppedRateText("abc", 1), "1");
  EXPECT_EQ(SteppedRateText("10", -1), "9");

  // FakeModule keeps settings as "SECTION/KEY" strings, so each write can be checked by name.
  FakeModule config;
  config.flags["VIRTUAL_TRAN_INFO/SERVICE_PER"] = "7";
  // The service group is unused, so SERVICE_USE is written as N and the earlier 7 stays.
  EXPECT_EQ(SaveTaxForm(config, {true, "10", false, "0"}), TaxFormResult::kSaved);
  EXPECT_EQ(config.flags["VIRTUAL_TRAN_INFO/TAX_USE"], "Y");
  EXPECT_EQ(config.flags["VIRTUAL_TRAN_INFO/TAX_PER"], "10");
  EXPECT_EQ(config.flags["VIRTUAL_TRAN_INFO/SERVICE_USE"], "N");
  EXPECT_EQ(config.flags["VIRTUAL_TRAN_INFO/SERVICE_PER"], "7")
      << "a group not used keeps its rate";

  // A bad VAT rate stops before the service group is written.
  config.flags.clear();
  // The VAT group is in use with an empty rate. Saving stops there, so neither TAX_PER nor any
  // service key is written.
  EXPECT_EQ(SaveTaxForm(config, {true, "", true, "5"}), TaxFormResult::kBadTaxRate);
  EXPECT_EQ(config.flags.count("VIRTUAL_TRAN_INFO/TAX_PER"), 0u);
  EXPECT_EQ(config.flags.count("VIRTUAL_TRAN_INFO/SERVICE_USE"), 0u);
  // An unused VAT group's empty rate is not checked; the service group's "abc" is what fails.
  EXPECT_EQ(SaveTaxForm(config, {false, "", true, "abc"}), TaxFormResult::kBadServiceRate);
  EXPECT_EQ(SaveTaxForm(config, {true, "99", true, "0"}), TaxFormResult::kSaved);
  // The saved text reads back as the integer 99.
  EXPECT_EQ(LoadTaxSettings(config).tax_per, 99);
}

// A 1-bit 128 x 64 signature bitmap with a stroke across it.
std::string SignBmp() {
  testing_support::SignBitmap bmp;
  for (int i = 0; i < 60; ++i) bmp.Ink(2 + i, 5 + 2 * i);
  return bmp.File(3780);
}

// Names that begin with '.' are not counted, so "." and ".." are skipped. A folder that cannot be
// opened counts as 0.
int Entries(const std::string& dir) {
  int n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

TEST(ReceiptSignatureTest, BitmapThroughAPrivateFolderThatIsRemoved) {
  testing_support::TempHome home;
  testing_support::WriteFile(home.Config(), "[CONFIG]\nTYPE=TEST\n");
  testing_support::TempDir tmp;
  const std::string bmp = SignBmp();
  // KaloGetSignFromData turns the bitmap into sign text and returns its length; that text is the
  // input for every case below.
  char text[KALO_SIGN_TEXT_MAX];
  const int n = KaloGetSignFromData(bmp.data(), static_cast<int>(bmp.size()), text);
  ASSERT_GT(n, 0);
  const std::string sign(text, static_cast<size_t>(n));

  // The module's own export: the same bitmap back, and nothing left behind.
  std::string seen_path;
  mode_t seen_mode = 0;
  SignBmpWriter real = CardelmSignBmpWriter();
  // This writer wraps the module's own writer. Before writing, it notes the target path and the
  // mode of that path's folder, since the folder is gone by the time the call returns.
  SignatureBitmap ok = MakeSignatureBitmap(
      sign,
      [&](const std::string& data, const std::string& path) {
        seen_path = path;
        struct stat st {};
        // The folder is the path up to its last '/'.
        stat(path.substr(0, path.rfind('/')).c_str(), &st);
        seen_mode = st.st_mode & 0777;
        return real(data, path);
      },
      tmp.path());
  EXPECT_EQ(ok.result, 1);
  EXPECT_TRUE(ok.bytes == bmp) << "the bitmap is not the one the sign data was made from";
  EXPECT_EQ(seen_mode, 0700u) << "the folder is this user's alone";
  EXPECT_EQ(seen_path.substr(seen_path.rfind('/') + 1), "tmpSign.bmp");
  // Nothing is left under the temporary root, neither the file nor the private folder.
  EXPECT_EQ(Entries(tmp.path()), 0);

  // Failures leave a white picture (no bytes) and no file either.
  struct Case {
    const char* what;
    std::string sign;
    SignBmpWriter writer;
    int result;
  };
  // Builds a writer that puts `content` at the path and then reports `rc`, whatever it wrote.
  auto writes = [](std::string content, int rc) {
    return [content, rc](const std::string&, const std::string& path) {
      testing_support::WriteFile(path, content);
      return rc;
    };
  };
  // Overwrites one 32-bit header field so that the file no longer passes as a signature bitmap.
  std::string wrong_size = bmp;
  testing_support::SignBitmap::Put32(&wrong_size, 22, 32);
  // The writer's return code comes back as the result even when the file is rejected. So a result
  // of 1 with no bytes means the content failed the check, not the write.
  const std::vector<Case> cases = {
      {"no sign data", "", real, 0},
      {"undecodable sign data", "!!!!", real, KALO_ERR_SIGN_IMAGE},
      {"the writer fails after writing half", sign, writes(bmp.substr(0, 500), -96), -96},
      {"says written, is short", sign, writes(bmp.substr(0, 1000), 1), 1},
      {"not a signature bitmap", sign, writes(wrong_size, 1), 1},
      {"another file kind", sign, writes(std::string(1086, 'x'), 1), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SignatureBitmap got = MakeSignatureBitmap(c.sign, c.writer, tmp.path());
    EXPECT_EQ(got.result, c.result);
    EXPECT_TRUE(got.bytes.empty());
    EXPECT_EQ(Entries(tmp.path()), 0);
  }
  // A temporary root that does not exist gives no bytes.
  EXPECT_TRUE(MakeSignatureBitmap(sign, real, tmp.path() + "/missing").bytes.empty());
}

}  // namespace
}  // namespace ordovan
