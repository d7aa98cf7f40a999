/*
 * Carries out reader set-up: IC and RF key downloads, the post-paid SAM registration and the
 * opening. Register installs the I1, R1 and R5 handlers, which fetch reader authentication
 * information, call the module through setup_ and answer with a device frame. The settings actions
 * build those short messages and pass them to submit_, so a click takes the same handler path as
 * an outside request. The advanced dialog's actions call the module or IcPos directly. Operator
 * messages go through Notify, and RF module calls through WithRfPorts.
 */
#include "terminal/service/terminal_setup_procedures.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "platform/ascii.h"
#include "platform/layout.h"
#include "platform/text.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/approval_access.h"
#include "terminal/service/dispatcher.h"
#include "terminal/service/module_access.h"
#include "terminal/service/operator_ui.h"
#include "terminal/service/readers/auth_info.h"
#include "terminal/service/readers/reader_kind.h"
#include "terminal/service/response_frames.h"
#include "terminal/service/setup_access.h"
#include "terminal/service/van_messages.h"

namespace ordovan {
namespace {

namespace layout = platform::layout;
using namespace platform::layout::rows;

using platform::ascii::kEtxCr;
using platform::ascii::kStxText;

// The notice a reader log-on leads to: the three fields the reader gave, for the host.
constexpr Field kAq[] = {
    Blank(0, 4),
    Text(4, 1, kStxText),
    Text(5, 2, "AQ"),
    Text(7, 10, "AEU8324819"),
    Blank(17, 8),
    Text(25, 6, "000000"),
    Text(31, 2, "01"),
    Ans(33, 20, 2, 21).Trim(),
    Ans(53, 16, 22, 37).Trim(),
    Ans(69, 10, 38, 47).Trim(),
    Blank(79, 40),
    Text(119, 2, kEtxCr),
};
// The build fails unless layout::Contiguous accepts these fields as covering bytes 0 to 121, the
// width BuildAqMessage appends.
static_assert(layout::Contiguous(kAq, 0, 121));

// The opening as the advanced dialog sends it itself.
enum DirectSlot { kDirectTid, kDirectBiz, kDirectSlots };
// Only the terminal ID and business number vary: they fill the 10-byte slots at 7 and 72 from the
// values array, indexed by DirectSlot.
constexpr Field kDirectOpening[] = {
    Blank(0, 4),
    Text(4, 1, kStxText),
    Text(5, 2, "DN"),
    layout::Val(7, 10, kDirectTid),
    Text(17, 8, "VI_KALO"),
    Text(25, 6, "000000"),
    Blank(31, 41),
    layout::Val(72, 10, kDirectBiz),
    Blank(82, 20),
    Text(102, 2, kEtxCr),
};
// Same guard for 104 bytes, the width BuildDirectOpeningMessage appends.
static_assert(layout::Contiguous(kDirectOpening, 0, 104));

// Opening takes only an answer of exactly this length.
constexpr size_t kOpeningAnswer = 112;   // the opening frame
// Succeeded needs at least this many bytes, and the key-download results use it to tell a refusal
// (an answer this long) from no answer.
constexpr size_t kDeviceAnswerMin = 17;  // more than code, terminal ID and result

// Cuts to n and fills with blanks on the right: Pad("AB", 4) gives "AB  " and Pad("ABCDEF", 4)
// gives "ABCD".
std::string Pad(std::string_view s, size_t n) {
  std::string r(s.substr(0, n));
  r.resize(n, ' ');
  return r;
}

// "numeric and greater than zero"
bool PositiveNumber(const std::string& s) {
  // An empty string or "000" fails: find_first_not_of('0') finds nothing in either, while "9600"
  // passes.
  return platform::AllDigits(s) && s.find_first_not_of('0') != std::string::npos;
}

// The size test comes first so that compare at offset 12 never runs on a response too short for
// it; "0000" must sit at bytes 12 to 15.
bool Succeeded(int n, const std::string& response, size_t min_length) {
  return n > 0 && static_cast<size_t>(n) >= min_length && response.size() >= 16 &&
         response.compare(12, 4, "0000") == 0;
}

}  // namespace

// Only the log-on answer feeds the fields; the four blank bytes at the start are then handed to
// SetLengthPrefix.
std::string BuildAqMessage(std::string_view logon_answer) {
  std::string out;
  layout::Sources src{.request = {}, .answer = logon_answer, .values = {}};
  layout::Append(&out, kAq, src, 121);
  layout::SetLengthPrefix(&out, 4);
  return out;
}

// Wraps a bare message so the dispatcher parses it like a request from outside: STX, FS, "0", two
// FS, "0", FS, the message, ETX.
std::string TerminalSetupProcedures::OwnRequestFrame(std::string_view message) {
  namespace ascii = platform::ascii;
  std::string frame;
  frame += ascii::kStx;
  frame += ascii::kFs;
  frame += '0';
  frame += ascii::kFs;
  frame += ascii::kFs;
  frame += '0';
  frame += ascii::kFs;
  frame.append(message);
  frame += ascii::kEtx;
  return frame;
}

// The lambda holds dispatcher by reference, so the dispatcher must outlive every use of the
// returned function; each call parses into a fresh ParsedRequest that is then dropped.
TerminalSetupProcedures::Submit TerminalSetupProcedures::Through(Dispatcher& dispatcher) {
  return [&dispatcher](const std::string& message, std::string* response) {
    ParsedRequest parsed;
    return dispatcher.Dispatch(OwnRequestFrame(message), &parsed, response);
  };
}

std::string BuildDirectOpeningMessage(std::string_view terminal_id,
                                      std::string_view business_number) {
  std::array<std::string_view, kDirectSlots> v{};
  v[kDirectTid] = terminal_id;
  v[kDirectBiz] = business_number;
  std::string out;
  layout::Sources src{.request = {}, .answer = {}, .values = v};
  layout::Append(&out, kDirectOpening, src, 104);
  layout::SetLengthPrefix(&out, 4);
  return out;
}

// The log may be null; every use here checks it first.
TerminalSetupProcedures::TerminalSetupProcedures(ModuleAccess& config, SetupAccess& setup,
                                                 ApprovalAccess& approval, OperatorUi& ui,
                                                 ActivityLog* log, const platform::Clock& clock)
    : config_(config), setup_(setup), approval_(approval), ui_(ui), log_(log), clock_(clock) {}

// ---- Shared with the requests ----

int TerminalSetupProcedures::ReaderAuthInfo(int reader, std::string* auth_info) {
  // An authentication string the store already holds is returned without a module call, with its
  // size as the non-negative result callers test with rc >= 0.
  if (store_ != nullptr) {
    if (std::optional<std::string> known = store_->AuthInfo(ReaderKindOf(reader))) {
      *auth_info = std::move(*known);
      return static_cast<int>(auth_info->size());
    }
  }
  // The RF call takes no reader number and runs with the RF ports swapped in; any other reader
  // uses the indexed IC call.
  const bool rf = ReaderKindOf(reader) == ReaderKind::kRf;
  const char* name = rf ? "KaloRfReaderGetAuthInfo" : "KaloIcReaderGetAuthInfoIdx";
  if (log_ != nullptr) {
    log_->Write(rf ? std::string("Call ") + name
                   : std::string("Call ") + name + " [" + std::to_string(reader) + "]",
                0);
  }
  int rc = rf ? WithRfPorts([&] { return setup_.RfAuthInfo(auth_info); })
              : setup_.IcAuthInfo(reader, auth_info);
  if (log_ != nullptr) log_->Write(std::string("Result ") + name, rc);
  // Only open failures reach the operator: -102 from an IC reader and -82 from the RF reader. The
  // code is returned unchanged either way.
  if (!rf && rc == -102) {
    if (log_ != nullptr) log_->Write("ICReader Open Error", rc);
    ui_.ShowMessage(KO("IC리더기 연결을 확인해 주세요"), MessageButtons::kClose, 3,
                    MessageAnswer::kClose);
  } else if (rf && rc == -82) {
    if (log_ != nullptr) log_->Write("RFReader Open Error", rc);
    ui_.ShowMessage(KO("싸인패드 연결을 확인해 주세요"), MessageButtons::kClose, 3,
                    MessageAnswer::kClose);
  }
  return rc;
}

// Returns the download's code, not the log-on's: the log-on and the AQ notice follow it without
// changing the result.
int TerminalSetupProcedures::KeyDownloadSequence(int reader, const std::string& terminal_id,
                                                 const std::string& auth_info) {
  if (log_ != nullptr) log_->Write("Call KaloIcReaderKeyDownloadIdx", reader);
  const int r = setup_.IcKeyDownload(reader, terminal_id, auth_info);
  if (log_ != nullptr) log_->Write("Result KaloIcReaderKeyDownloadIdx", r);
  // The log-on runs whatever the download gave; only its "00" leads to the notice.
  std::string answer;
  if (log_ != nullptr) log_->Write("Call KaloDongleLogonIcIdx", reader);
  const int logon = setup_.DongleLogonIc(reader, terminal_id, &answer);
  if (log_ != nullptr) log_->Write("Result KaloDongleLogonIcIdx", logon);
  // answer stays empty when the log-on count is not positive, so compare finds no "00" and no
  // notice is sent.
  if (logon > 0 && answer.compare(0, 2, "00") == 0) SendAq(answer);
  return r;
}

// The host's answer is discarded and its code is only logged; the key download's result does not
// depend on it.
void TerminalSetupProcedures::SendAq(const std::string& logon_answer) {
  std::string answer;
  if (log_ != nullptr) log_->Write("Call KaloIcPos", 0);
  int rc = approval_.IcPos(BuildAqMessage(logon_answer), "", "", "", "", &answer);
  if (log_ != nullptr) log_->Write("Result KaloIcPos", rc);
}

int TerminalSetupProcedures::HandleIcKeyDownload(const ParsedRequest& request,
                                                 std::string* response) {
  const std::string& m = request.message;
  // Byte 12 chooses the reader: "I11234567890" followed by "2" gives reader 2, and any other byte
  // or a message of 12 bytes or fewer gives reader 1. Bytes 2 to 11 are the terminal ID.
  const int reader = m.size() > 12 && m[12] == '2' ? 2 : 1;
  const std::string terminal_id = m.substr(2, 10);
  std::string auth;
  int rc = ReaderAuthInfo(reader, &auth);
  // A negative authentication result skips the download and is kept, so the frame below reports
  // failure.
  if (rc >= 0) rc = KeyDownloadSequence(reader, terminal_id, auth);
  *response = DeviceFrame(m, rc > 0 ? 1 : kErrIcKeyDownload, "");
  return static_cast<int>(response->size());
}

int TerminalSetupProcedures::HandleRfKeyDownload(const ParsedRequest& request,
                                                 std::string* response) {
  // With RF credit use off, the error code itself is returned, no frame is built and no reader is
  // touched.
  if (!RfCreditUse(config_.GetFlag("VIRTUAL_POS", "RF_CREDIT_USE", 16))) return kErrRfNotInUse;
  const std::string& m = request.message;
  const std::string terminal_id = m.substr(2, 10);
  std::string auth;
  int rc = ReaderAuthInfo(ReaderNumber(ReaderKind::kRf), &auth);
  if (rc >= 0) {
    if (log_ != nullptr) log_->Write("Call KaloRfReaderKeyDownload", 0);
    rc = WithRfPorts([&] { return setup_.RfKeyDownload(terminal_id, auth); });
    if (log_ != nullptr) log_->Write("Result KaloRfReaderKeyDownload", rc);
  }
  *response = DeviceFrame(m, rc > 0 ? 1 : kErrRfKeyDownload, "");
  return static_cast<int>(response->size());
}

int TerminalSetupProcedures::HandleSamRegistration(const ParsedRequest& request,
                                                   std::string* response) {
  if (!RfCreditUse(config_.GetFlag("VIRTUAL_POS", "RF_CREDIT_USE", 16))) return kErrRfNotInUse;
  const std::string& m = request.message;
  const std::string terminal_id = m.substr(2, 10);
  if (log_ != nullptr) log_->Write("Call KaloRfPayonOpen", 0);
  // DocSeq is taken from the clock at the moment of the call.
  int rc = WithRfPorts([&] { return setup_.PayonOpen(terminal_id, "VI_KALO", DocSeq(), 'Y'); });
  if (log_ != nullptr) log_->Write("Result KaloRfPayonOpen", rc);
  *response = DeviceFrame(m, rc > 0 ? 1 : kErrSamRegistration, "");
  return static_cast<int>(response->size());
}

void TerminalSetupProcedures::Register(Dispatcher& dispatcher) {
  // Each group answers unknown sub-codes with its own error code rather than a frame.
  dispatcher.SetHandler(HandlerGroup::kI, [this](const ParsedRequest& r, std::string* out) {
    if (r.Code() == "I1") return HandleIcKeyDownload(r, out);
    return kErrUnknownSubCode;
  });
  dispatcher.SetHandler(HandlerGroup::kR, [this](const ParsedRequest& r, std::string* out) {
    if (r.Code() == "R1") return HandleRfKeyDownload(r, out);
    if (r.Code() == "R5") return HandleSamRegistration(r, out);
    return kErrRfUnknownCode;
  });
}

// ---- The settings' actions ----

int TerminalSetupProcedures::Opening(const std::string& terminal_id,
                                     const std::string& business_number) {
  // Each ID must be exactly 10 characters; the returned 0 or 1 is the Notify result, not the
  // request's code.
  if (terminal_id.size() != 10) return Notify(KO("단말기번호 정보를 입력해 주세요"), 3, 0);
  if (business_number.size() != 10) return Notify(KO("사업자번호 정보를 입력해 주세요"), 3, 0);
  std::string response;
  // Sent through submit_, which gives -1 when none is set.
  int n = SubmitRequest("DN" + Pad(terminal_id, 10) + Pad(business_number, 10), &response);
  // The exact-length test rejects even a longer answer that would satisfy Succeeded.
  if (n == static_cast<int>(kOpeningAnswer) && Succeeded(n, response, kOpeningAnswer)) {
    return Notify(KO("개시거래 성공"), 2, 1);
  }
  return Notify(KO("개시거래 실패"), 3, 0);
}

int TerminalSetupProcedures::IcKeyDownload(int reader, const std::string& terminal_id) {
  const bool second = reader == 2;
  if (!ReaderConfigured(reader)) {
    return Notify(second ? KO("일반설정 내 (추가)IC리더기 정보를 수정해 주세요")
                         : KO("일반설정 내 IC리더기 정보를 수정해 주세요"),
                  3, kSetupReaderNotConfigured);
  }
  if (terminal_id.size() != 10) {
    return Notify(KO("단말기번호 정보를 입력해 주세요"), 3, kSetupNoTerminalId);
  }
  char message[96];
  // "%-64d" left-justifies the reader digit right after the 10-character ID: for "1234567890" and
  // reader 2 this gives "I11234567890" followed by "2" and 63 blanks, 76 characters in a 96-byte
  // buffer, with the digit at byte 12 where HandleIcKeyDownload reads it.
  std::snprintf(message, sizeof message, "I1%-10s%-64d", terminal_id.c_str(), reader);
  std::string response;
  int n = SubmitRequest(message, &response);
  if (Succeeded(n, response, kDeviceAnswerMin)) {
    return Notify(second ? KO("추가 IC리더기 상호인증(키다운로드) 성공")
                         : KO("기본 IC리더기 상호인증(키다운로드) 성공"),
                  1, kSetupDone);
  }
  // An answer of at least 17 bytes that failed counts as a refusal; a shorter or negative one
  // counts as no answer.
  return Notify(second ? KO("추가 IC리더기 상호인증(키다운로드) 실패")
                       : KO("기본 IC리더기 상호인증(키다운로드) 실패"),
                3, n >= static_cast<int>(kDeviceAnswerMin) ? kSetupRefused : kSetupNoAnswer);
}

int TerminalSetupProcedures::IcKeyDownloads(const std::string& terminal_id) {
  // Only a negative result from the first reader stops the second; otherwise the second runs when
  // configured, and the last result run is returned.
  int first = IcKeyDownload(1, terminal_id);
  if (first < 0 || !ReaderConfigured(2)) return first;
  return IcKeyDownload(2, terminal_id);
}

int TerminalSetupProcedures::RfKeyDownloadAndSam(const std::string& terminal_id) {
  // RfConfigured gives 1 only when RF credit use, the RF port and its baud rate all check out.
  if (RfConfigured() != 1) {
    return Notify(KO("RF설정 내 장치설정 정보를 수정해 주세요\r\n(* RF기능이 있는 동글일 경우에만 "
                     "해당 기능 사용가능)"),
                  3, kSetupReaderNotConfigured);
  }
  if (terminal_id.size() != 10) {
    return Notify(KO("단말기번호 정보를 입력해 주세요"), 3, kSetupNoTerminalId);
  }
  std::string response;
  int n = SubmitRequest("R1" + Pad(terminal_id, 10), &response);
  if (!Succeeded(n, response, kDeviceAnswerMin)) {
    return Notify(KO("상호인증(키다운로드) 실패"), 3,
                  n >= static_cast<int>(kDeviceAnswerMin) ? kSetupRefused : kSetupNoAnswer);
  }
  // The configured pause separates the key download from the SAM registration and blocks the
  // calling thread for its length.
  std::this_thread::sleep_for(std::chrono::milliseconds(timings_.sam_pause_ms));
  n = SubmitRequest("R5" + Pad(terminal_id, 10), &response);
  if (Succeeded(n, response, kDeviceAnswerMin)) {
    return Notify(KO("상호인증(키다운로드) 및 후불SAM 등록 성공"), 2, kSetupDone);
  }
  return Notify(KO("후불SAM 등록 실패"), 3,
                n >= static_cast<int>(kDeviceAnswerMin) ? kSetupRefused : kSetupNoAnswer);
}

// ---- The advanced settings dialog ----

int TerminalSetupProcedures::DirectOpening(const std::string& business_number,
                                           const std::string& terminal_id) {
  if (business_number.size() != 10) {
    return Notify(KO("사업자번호 10자리를 정확히 입력해 주세요."), 3, 0);
  }
  if (terminal_id.size() != 10) {
    return Notify(KO("단말기번호 10자리를 정확히 입력해 주세요."), 3, 0);
  }
  std::string answer;
  if (log_ != nullptr) log_->Write("Call KaloIcPos", 0);
  // The arguments follow BuildDirectOpeningMessage's own order, terminal ID first.
  int rc = approval_.IcPos(BuildDirectOpeningMessage(terminal_id, business_number), "", "", "", "",
                           &answer);
  if (log_ != nullptr) log_->Write("Result KaloIcPos", rc);
  if (rc <= 0) {
    return Notify(KO("개시거래에 실패하였습니다.\r\n\r\n[서버 통신 오류 발생]"), 3, 0);
  }
  // Cuts n bytes at `at` and strips trailing blanks and NULs; a start past the end gives "", and a
  // short tail gives what is there.
  auto field = [&](size_t at, size_t n) {
    std::string f = at < answer.size() ? answer.substr(at, n) : std::string();
    while (!f.empty() && (f.back() == ' ' || f.back() == '\0')) f.pop_back();
    return f;
  };
  // Byte 31 'O' counts as success, and the fields at 82 (20 bytes) and 102 (10 bytes) are shown;
  // otherwise the 16 bytes at 42 are shown.
  if (answer.size() > 31 && answer[31] == 'O') {
    return Notify(KO("개시거래에 성공하였습니다.\r\n\r\n[가맹점명:") + field(82, 20) +
                      KO(" / 대표자명:") + field(102, 10) + "]",
                  3, 1);
  }
  return Notify(KO("개시거래에 실패하였습니다.\r\n\r\n[") + field(42, 16) + "]", 3, 0);
}

int TerminalSetupProcedures::DirectKeyDownload(int reader, ReaderChoice choice,
                                               const std::string& terminal_id) {
  char text[160];
  // The UTF-8 format is converted by platform::Ko, then filled with reader and value. For reader 2
  // and rc -102 the bracket reads [-102]; formats with one %d leave value unused. Text beyond 159
  // bytes is cut.
  auto say = [&](const std::string& format_utf8, int countdown_s, int value, int result) {
    std::snprintf(text, sizeof text, platform::Ko(format_utf8).c_str(), reader, value);
    return Notify(text, countdown_s, result);
  };
  if (!choice.port) return say("%d번 리더기 포트번호를 정확히 선택해 주세요.", 3, 0, 0);
  if (!choice.speed) return say("%d번 리더기 통신속도를 정확히 선택해 주세요.", 3, 0, 0);
  if (terminal_id.size() != 10) {
    return Notify(KO("단말기번호 10자리를 정확히 입력해 주세요."), 3, 0);
  }
  if (log_ != nullptr) log_->Write("Call OnBnClickedButtonDeviceKeydownKeydown [Step1]", 0);
  std::string auth;
  // Calls the module directly, bypassing ReaderAuthInfo's stored identity and its operator
  // message; the failures below show their own, for 7 seconds.
  int rc = setup_.IcAuthInfo(reader, &auth);
  if (log_ != nullptr) log_->Write("Result OnBnClickedButtonDeviceKeydownKeydown [Step1]", rc);
  if (rc < 0) {
    return say(
        rc == -102 ? "%d번 리더기 연결을 확인해 주세요.[%d]" : "%d번 리더기 정보 확인 오류.[%d]", 7,
        rc, rc);
  }
  if (log_ != nullptr) log_->Write("Call OnBnClickedButtonDeviceKeydownKeydown [Step2]", 0);
  rc = KeyDownloadSequence(reader, terminal_id, auth);
  if (log_ != nullptr) log_->Write("Result OnBnClickedButtonDeviceKeydownKeydown [Step2]", rc);
  // On success the download's own positive code is the result.
  if (rc > 0) return say("%d번 리더기 상호인증 성공", 3, 0, rc);
  return say("%d번 리더기 상호인증 오류.[%d]", 7, rc, rc);
}

void TerminalSetupProcedures::DirectKeyDownloads(ReaderChoice reader1, ReaderChoice reader2,
                                                 const std::string& terminal_id) {
  DirectKeyDownload(1, reader1, terminal_id);
  // Reader 1 always runs; reader 2 runs only with both a port and a speed chosen. Both results are
  // dropped.
  if (reader2.port && reader2.speed) DirectKeyDownload(2, reader2, terminal_id);
}

// ---- Helpers ----

int TerminalSetupProcedures::Notify(const std::string& text, int countdown_s, int result) {
  // Returns result unchanged so callers can return Notify(...) as their outcome.
  ui_.ShowMessage(text, MessageButtons::kClose, countdown_s, MessageAnswer::kClose);
  return result;
}

int TerminalSetupProcedures::SubmitRequest(const std::string& message, std::string* response) {
  // Without a submit function, response is left untouched.
  if (!submit_) return -1;
  // own_ui_ reads 1 for the length of the submission and 0 once it returns.
  if (own_ui_ != nullptr) own_ui_->store(1);
  int n = submit_(message, response);
  if (own_ui_ != nullptr) own_ui_->store(0);
  return n;
}

bool TerminalSetupProcedures::ReaderConfigured(int reader) {
  const bool second = reader == 2;
  // Both the port and the baud rate must be digits and not all zeros; any reader number other than
  // 2 reads the first reader's keys.
  return PositiveNumber(config_.GetFlag("CONFIG", second ? "READER_PORT2" : "READER_PORT", 1024)) &&
         PositiveNumber(
             config_.GetFlag("CONFIG", second ? "READER_BAUDRATE2" : "READER_BAUDRATE", 1024));
}

int TerminalSetupProcedures::RfConfigured() {
  if (!RfCreditUse(config_.GetFlag("VIRTUAL_POS", "RF_CREDIT_USE", 16))) return -1;
  if (!PositiveNumber(config_.GetFlag("VIRTUAL_POS", "RF_READER_PORT", 1024))) return -1;
  if (!PositiveNumber(config_.GetFlag("VIRTUAL_POS", "RF_READER_BAUDRATE", 1024))) return -1;
  return 1;
}

// Every RF module call in this file goes through here, including RfAuthInfo, RfKeyDownload and
// PayonOpen.
int TerminalSetupProcedures::WithRfPorts(const std::function<int()>& call) {
  // The program's one swap: recorded before SIGN_PORT changes, so a program that dies
  // inside the call puts the sign pad's port back at its next start.
  if (swap_ == nullptr) return kRfSwapRefused;
  return swap_->WithRfReader(call);
}

std::string TerminalSetupProcedures::DocSeq() const { return ClockSerial(clock_); }

}  // namespace ordovan
