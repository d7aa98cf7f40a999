// The guard every export runs through, against the real module log; and the public names of
// the result codes against the codes the module returns.
#include "module/exports/export_guard.h"

#include <stdexcept>
#include <string>

#include "gtest/gtest.h"
#include "include/cardelm.h"
#include "module/approval/approval.h"
#include "module/core/cancel_request.h"
#include "module/core/message_security.h"
#include "module/core/opening_record.h"
#include "module/core/settings.h"
#include "module/core/van_link.h"
#include "module/transport/device_codes.h"
#include "tests/support/temp_home.h"

namespace cardelm {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

// Points the module log at a temporary home, runs each body through `GuardExport`, then searches
// today's log file. A normal return (42) passes through and writes no line. A thrown
// `std::exception` logs its `what()`. Any other thrown value logs "unknown", and every throw
// returns `KALO_ERR_INTERNAL`.
TEST(ExportGuardTest, ThrowsBecomeTheInternalCodeAndALogLine) {
  TempDir home;
  Log().Configure(true, home.path(), "");
  const struct {
    const char* name;
    // A plain function pointer, so only captureless lambdas fit the table.
    int (*body)();
    int result;
    const char* line;  // expected in the log, or nullptr
  } kCases[] = {
      {"KaloPasses", [] { return 42; }, 42, nullptr},
      {"KaloStdThrow", []() -> int { throw std::runtime_error("boom"); }, KALO_ERR_INTERNAL,
       "KaloStdThrow exception: boom"},
      {"KaloOutOfMemory", []() -> int { throw std::bad_alloc(); }, KALO_ERR_INTERNAL,
       "KaloOutOfMemory exception: std::bad_alloc"},
      {"KaloOtherThrow", []() -> int { throw 7; }, KALO_ERR_INTERNAL,
       "KaloOtherThrow exception: unknown"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(GuardExport(c.name, c.body), c.result) << c.name;
  }
  // The void guard must run the body and swallow its throw. `ran` proves the body started.
  bool ran = false;
  GuardVoidExport("KaloVoidThrow", [&] {
    ran = true;
    throw std::logic_error("void body");
  });
  EXPECT_TRUE(ran);

  // Reads the file the log picks for the current clock time, which is where this test's lines were
  // written.
  const std::string log = ReadFile(Log().FilePathFor(platform::DefaultClock().Now()));
  for (const auto& c : kCases) {
    if (c.line != nullptr) {
      // Each expected message must appear in brackets after the fixed prefix the guard writes.
      EXPECT_NE(log.find(std::string("[-199][-199] [") + c.line + "]"), std::string::npos)
          << c.line << "\n"
          << log;
    }
  }
  EXPECT_NE(log.find("KaloVoidThrow exception: void body"), std::string::npos);
  // The passing body must leave no line with its name.
  EXPECT_EQ(log.find("KaloPasses"), std::string::npos);
  // Turns logging off so later tests do not keep writing into this test's home.
  Log().Configure(false, "", "");
}

// A name in the public header that drifted from the code the module returns would send a
// POS program down the wrong branch.
static_assert(KALO_ERR_INTERNAL == kErrInternal);
// Each assertion fails the build, not a test run, when a public code and the module's code differ.
static_assert(KALO_ERR_SYS_TYPE == kErrSysType);
static_assert(KALO_ERR_CPOS_HOST == kErrCPosHost);
// One public code stands for two module codes, so both must hold the same value.
static_assert(KALO_ERR_REQUEST == kErrNoFs && KALO_ERR_REQUEST == kErrShortRequest);
static_assert(KALO_ERR_PREFIXED == kErrPrefixed);
static_assert(KALO_ERR_NO_LENGTH == kErrNoLength);
static_assert(KALO_ERR_LENGTH_MISMATCH == kErrLengthMismatch);
static_assert(KALO_ERR_SIGN_CONVERT == kErrSignConvert);
static_assert(KALO_ERR_NOT_OPENED == kErrNotOpened);
static_assert(KALO_ERR_CPOS_LENGTH == kErrCPosLength);
static_assert(KALO_ERR_SIGN_BASE64 == kErrSignBase64);
static_assert(KALO_ERR_CHIP_FIELDS == kErrChipFields);
static_assert(KALO_ERR_CHIP_MISSING == kErrChipMissing);
static_assert(KALO_ERR_CHIP_BASE64 == kErrChipBase64);
static_assert(KALO_ERR_LAYOUT == kErrLayout);
static_assert(KALO_ERR_REFUSED_CODE == kErrRefusedCode);
static_assert(KALO_ERR_OPENING_FIELDS == kErrOpeningFields);
static_assert(KALO_ERR_CONNECT_INCOMPLETE == kErrConnectIncomplete);
static_assert(KALO_ERR_RECV_TIMEOUT == kErrRecvTimeout);
static_assert(KALO_ERR_CANCELLED_LOST_EOT == kErrCancelledForLostEot);
static_assert(KALO_ERR_CLOSING_WITHOUT_EOT == kErrClosingWithoutEot);
static_assert(KALO_ERR_NO_HOST == kErrNoHost);
static_assert(KALO_ERR_RESPONSE_BODY == kErrResponseBody);
static_assert(KALO_ERR_DECRYPT == kErrDecrypt);
static_assert(KALO_ERR_UNCONFIRMED == kErrUnconfirmed);
static_assert(KALO_ERR_FORCE_NO_GS == kErrForceNoGs);
static_assert(KALO_ERR_CANCEL_DECLINED == kErrCancelDeclined);
static_assert(KALO_ERR_CANCEL_NOT_EXCHANGED == kErrCancelNotExchanged);
static_assert(KALO_ERR_NOT_CANCELLABLE == kErrNotCancellable);
static_assert(KALO_ERR_INQUIRY_TYPE == kErrInquiryType);
static_assert(KALO_ERR_PORT_NOT_SET == kErrPortNotSet);
static_assert(KALO_ERR_PORT_OPEN == kErrPortOpen);
static_assert(KALO_ERR_IC_CLASS == kErrIcClass);
static_assert(KALO_ERR_IC_PARAMETER == kErrIcParameter);
static_assert(KALO_ERR_IC_SEND == kErrIcSend);
static_assert(KALO_ERR_READ_NO_PORT == kErrReadNoPort);
static_assert(KALO_ERR_READ_HEADER == kErrReadHeader);
static_assert(KALO_ERR_READ_STX == kErrReadStx);
static_assert(KALO_ERR_READ_BODY == kErrReadBody);
static_assert(KALO_ERR_PARSE_STX == kErrParseStx);
static_assert(KALO_ERR_PARSE_ETX == kErrParseEtx);
static_assert(KALO_ERR_PARSE_BCC == kErrParseBcc);
static_assert(KALO_ERR_INTEGRITY_RESULT == kErrIntegrityResult);
static_assert(KALO_ERR_INTEGRITY_CODE == kErrIntegrityCode);
static_assert(KALO_ERR_READER_NOT_RUNNING == kErrReaderNotRunning);
static_assert(KALO_ERR_READER_BUSY == kErrReaderBusy);
// The checks cover the transport, reader and sign pad codes as well as the message codes.
static_assert(KALO_ERR_SIGNPAD_BUSY == kErrSignPadBusy);

}  // namespace
}  // namespace cardelm
