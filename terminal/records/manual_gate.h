#ifndef TERMINAL_RECORDS_MANUAL_GATE_H_
#define TERMINAL_RECORDS_MANUAL_GATE_H_

// What has to hold before the cashier's own transaction windows open: the merchant known,
// a reader set up for the kind of payment, and the readers passing a fresh integrity run.
// The windows ask here and show the message when the answer is no.
#include <functional>
#include <string>
#include <vector>

#include "platform/ini/ini_file.h"
#include "terminal/records/transaction_record.h"
#include "terminal/service/readers/reader_checks.h"
#include "terminal/service/readers/reader_kind.h"

namespace ordovan {

enum class ManualDialog { kCredit, kCash };

struct ManualGate {
  bool open = false;
  // CP949, the operator's message box: the refusal when `open` is false; when it is true, the
  // readers that failed although the window may open without them (empty: none).
  std::string message;
  int countdown_s = 0;
  // Integrity results of the run: what the credit window offers as special cards.
  bool main_passed = false;
  bool rf_passed = false;
};

// Runs the integrity check of one reader (a manual run, written to the integrity log) and
// says how it went.
using IntegrityRun = std::function<ReaderChecks::Outcome(ReaderKind)>;

// The merchant fields, the reader ports of `ini` and, when those hold, the integrity runs:
// main reader, then the additional reader, then (credit only) the RF reader, each when it is
// set up. Every reader that does not pass is named in the message with why
// (IntegrityFailureText), above the refusal when the window cannot open.
ManualGate CheckManualOpening(ManualDialog dialog, const MerchantInfo& merchant,
                              const platform::IniSnapshot& ini, const IntegrityRun& run);

// The history opens for a ten-character terminal ID and business number; otherwise the
// message (CP949) to show for 3 s.
std::string HistoryOpeningRefusal(const MerchantInfo& merchant);

// The credit window's special card list (UTF-8): "  : 일반" for a passed main reader,
// "R : 후불RF카드" for a passed RF reader; the request takes the entry's first character.
std::vector<std::string> SpecialCardEntries(bool main_passed, bool rf_passed);

namespace manual_text {
inline constexpr char kMerchantMissing[] = "사업자정보 입력 후 개시거래, 상호인증을 진행해 주세요";
inline constexpr char kNoCreditReader[] = "IC리더기나 RF리더기 설정을 확인해 주세요";
inline constexpr char kNoCashReader[] = "IC리더기 설정을 확인해 주세요";
inline constexpr char kIntegrityFailed[] =
    "무결성 검사가 실패하여 거래를 하실수 없습니다.\r\n보안리더기 탭으로 이동하여 무결성 검사를 "
    "해 주세요.";
inline constexpr char kHistoryTerminalId[] = "단말기번호를 확인해 주세요";
inline constexpr char kHistoryBusinessNumber[] = "사업자번호를 확인해 주세요";
}  // namespace manual_text

}  // namespace ordovan

#endif  // TERMINAL_RECORDS_MANUAL_GATE_H_
