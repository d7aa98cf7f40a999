#include "module/readers/cash_ic_reading.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "module/approval/approval.h"
#include "module/core/des_cipher.h"
#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/display/customer_display.h"
#include "module/input/card_pin.h"
#include "module/input/keypad_entry.h"
#include "module/input/pad_entry.h"
#include "module/input/pin_block.h"
#include "module/transport/busy_flags.h"
#include "module/transport/card_listeners.h"
#include "module/transport/device_call.h"
#include "module/transport/device_codes.h"
#include "module/transport/frame_log_copy.h"
#include "module/transport/ic_commands.h"
#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/serial/serial_port.h"
#include "platform/text.h"
#include "platform/wipe.h"

namespace cardelm {
namespace {

namespace ascii = platform::ascii;

// The reader waits between polls this long; the empty-read count times the card out.
constexpr int kPollOverallMs = 200;
constexpr int kPollInterByteMs = 100;
constexpr int kResetPauseMs = 100;
constexpr int kListenerWaits = 31;
constexpr int kListenerWaitMs = 100;
// An account list entry: number, 16-character name, one separator.
constexpr size_t kListEntry = 18;

std::string Fit(std::string_view s, size_t width) {
  std::string r(s.substr(0, width));
  r.resize(width, ' ');
  return r;
}

// One reader the window polls.
struct PolledReader {
  PortRole role;
  std::shared_ptr<SerialCommCls> port;
  bool active = true;
};

// What a poll found.
enum class Poll { kNothing, kFrame };

// The cash card window: both readers, one card, the customer's PIN, account and password.
class CashCardWindow {
 public:
  CashCardWindow(DevicePorts& ports, const Settings& s, int tran_type, std::string host_field,
                 int reader_token)
      : ports_(ports),
        s_(s),
        tran_type_(tran_type),
        reader_token_(reader_token),
        host_field_(std::move(host_field)),
        display_(*Context().display) {}
  ~CashCardWindow() {
    platform::SecureWipe(&input_text_);
    platform::SecureWipe(&host_field_);
  }

  int Run(std::string* record);

 private:
  // The stop command cleared the main reader's flag (whoever took it since).
  bool Stopped() const {
    return reader_token_ != 0 ? !HoldsBusy(ReaderBusyFlag(), reader_token_)
                              : ReaderBusyFlag().load() == 0;
  }
  int Open();
  int PollOnce(PolledReader& r, DeviceResponse* out, Poll* what);
  int Handle(PolledReader& r, const DeviceResponse& a);
  int OnS7(PolledReader& r, const DeviceResponse& a);
  int OnS8(PolledReader& r, const DeviceResponse& a);
  int AccountStep(PolledReader& r, int account_index);
  int EnterSecret(bool account, SecureBytes* block);
  int EntryFailed(int code);
  int Fail(int code, const char* prompt_utf8);
  int SendFailed(int code);
  void Prompt(const std::string& cp949);
  void Close(int result, const PolledReader* delivered);

  DevicePorts& ports_;
  const Settings& s_;
  int tran_type_;
  int reader_token_;
  std::string host_field_;
  CustomerDisplay& display_;
  std::vector<PolledReader> readers_;
  std::string stamp_;
  std::string input_text_;  // the card field PIN blocks are bound to
  std::string record_;
  bool shown_ = false;
};

int CashCardWindow::Open() {
  struct Role {
    PortRole role;
    int port;
    const std::string* speed;
  };
  const Role roles[] = {{PortRole::kReader, s_.reader_port, &s_.reader_baudrate},
                        {PortRole::kReader2, s_.reader_port2, &s_.reader_baudrate2}};
  for (const Role& r : roles) {
    ports_.Close(r.role);
    if (r.port < 1) continue;
    if (ports_.OpenReaderMs(r.role, r.port, platform::BaudForName(*r.speed), kPollOverallMs,
                            kPollInterByteMs) != 1) {
      continue;
    }
    readers_.push_back({r.role, ports_.Get(r.role)});
  }
  if (readers_.empty()) {
    ports_.Close(PortRole::kReader);
    ports_.Close(PortRole::kReader2);
    return kErrPortOpen;
  }
  for (PolledReader& r : readers_) IcReader(r.port, true).T1('F');
  readers_.front().port->Pause(kResetPauseMs);
  // What came in meanwhile was said before the reset; none of it answers this reading. Only
  // the input goes: a reset still on its way out must reach the reader.
  for (PolledReader& r : readers_) r.port->PurgeInput();
  return 1;
}

void CashCardWindow::Prompt(const std::string& cp949) {
  // DISP_TRAN 0: the window runs off the screen, its prompts unseen.
  if (s_.disp_tran == 0) return;
  if (shown_) {
    display_.UpdateCardWindow(CardWindow::kCashIc, cp949);
  } else {
    display_.ShowCardWindow(CardWindow::kCashIc, cp949);
    shown_ = true;
  }
}

// An error prompt is only shown when errors do not close the window by themselves; then the
// window waits for the customer to close it, which ends as a cancel.
int CashCardWindow::Fail(int code, const char* prompt_utf8) {
  if (s_.ic_err_auto == 1) return code;
  Prompt(platform::Utf8ToCp949(prompt_utf8));
  return kErrCashCancelled;
}

int CashCardWindow::SendFailed(int code) {
  if (s_.ic_err_auto != 1) Prompt(KO("[오류] 카드 읽기 오류 발생"));
  return code;
}

int CashCardWindow::EntryFailed(int code) {
  if (s_.ic_err_auto == 1) return code;
  Prompt(KO("[오류] 비밀번호 수신 오류 발생"));
  return kErrCashCancelled;
}

int CashCardWindow::Run(std::string* record) {
  int rc = Open();
  if (rc != 1) return rc;
  int in_window = 0;
  for (const PolledReader& r : readers_) in_window |= r.role == PortRole::kReader ? 1 : 2;
  ReadersInCardWindow().store(in_window);

  Prompt(s_.iccash_msg_card.empty() ? KO("현금IC카드를 삽입해 주세요") : s_.iccash_msg_card);
  stamp_ = "SO" + ReaderClockText();
  const std::string now = stamp_.substr(2);
  for (PolledReader& r : readers_) r.active = IcReader(r.port, true).S7('4', '2', now) == 1;

  int result = 0;
  const PolledReader* delivered = nullptr;
  bool any = false;
  for (const PolledReader& r : readers_) any = any || r.active;
  if (!any) result = kErrPortOpen;

  // The customer's cancel ends the wait on the main reader at once; the other reader's poll
  // is short, so the loop sees the mark within one step.
  ScopedUserCancel cancel(display_, readers_.front().port->port());
  int empty_reads = 0;
  DeviceResponse answer;
  while (result == 0) {
    for (PolledReader& r : readers_) {
      if (!r.active) continue;
      if (cancel.fired() || Stopped()) {
        result = kErrCashCancelled;
        break;
      }
      Poll what = Poll::kNothing;
      rc = PollOnce(r, &answer, &what);
      if (rc < 0) {
        result = (cancel.fired() || Stopped()) ? kErrCashCancelled : rc;
        break;
      }
      if (what == Poll::kNothing) {
        if (++empty_reads > s_.ic_timeout_ticks) {
          result = kErrCashNoCard;
          break;
        }
        continue;
      }
      empty_reads = 0;
      delivered = &r;
      result = Handle(r, answer);
      answer.Clear();
      if (result != 0) break;
    }
  }
  if (result == 1) *record = record_;
  Close(result, delivered);
  platform::SecureWipe(&record_);
  return result == 1 ? kCashIcRecordLength : result;
}

// Reads one answer of `r`: the 6-byte header (STX and the reader command byte), then the
// rest of the frame its length announces. Bytes that do not begin such a frame are dropped
// and count as an empty poll, so a line spitting garbage still times out.
int CashCardWindow::PollOnce(PolledReader& r, DeviceResponse* out, Poll* what) {
  uint8_t buf[kFrameBufferSize];
  SerialCommCls& port = *r.port;
  int n = port.Read(buf, 6);
  if (n < 0) return kErrCashReadError;
  if (n == 0) return 1;
  if (n < 6) {
    if (buf[0] != ascii::kStx) return 1;
    int m = port.Read(buf + n, 6 - n);
    if (m < 0) return kErrCashReadError;
    n += m;
    if (n < 6) return 1;
  }
  if (buf[0] != ascii::kStx || buf[3] != static_cast<uint8_t>(kIcCommand)) return 1;
  const int length = (buf[1] << 8) | buf[2];
  const int total = length + 4;  // STX, two length bytes, the counted part, check byte
  if (length < 10 || total > kFrameBufferSize) {
    Log().Error("Cash IC CommonData Parsing Error", kErrCashBadAnswer);
    return kErrCashBadAnswer;
  }
  while (n < total) {
    int m = port.Read(buf + n, total - n);
    if (m < 0) {
      platform::SecureWipe(buf, static_cast<size_t>(n));
      return kErrCashReadError;
    }
    if (m == 0) break;
    n += m;
  }
  std::string_view got(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
  // Account numbers, holder names and the card's encrypted block never reach the log.
  LogDeviceFrame(FrameLog::kIc, FrameDirection::kReceived, port.port_number(), got);
  int rc = n < total ? kErrCashBadAnswer : ParseReaderFrame(buf, n, out);
  platform::SecureWipe(buf, static_cast<size_t>(n));
  if (rc < 0) return kErrCashBadAnswer;
  *what = Poll::kFrame;
  return 1;
}

int CashCardWindow::Handle(PolledReader& r, const DeviceResponse& a) {
  const std::string code = a.Code();
  // Only the answers this window asks for count; any other (a card-event report included)
  // ends the reading as a malformed answer rather than leaving it to run into its time-out.
  if (code == "S7") return OnS7(r, a);
  if (code == "S8") return OnS8(r, a);
  if (code == "S9") {
    const std::string result = a.Result();
    if (result == "X7") return Fail(kErrCashWrongPin, "[오류] 비밀번호 오류 발생");
    if (result != "00") return Fail(kErrCashReaderAnswer, "[오류] 카드 읽기 오류 발생");
    record_ = CashIcRecord(a, !host_field_.empty());
    return 1;
  }
  return Fail(kErrCashBadAnswer, "[오류] 카드 읽기 오류 발생");
}

int CashCardWindow::OnS7(PolledReader& r, const DeviceResponse& a) {
  if (a.Result() != "00") return Fail(kErrCashReaderAnswer, "[오류] 카드 읽기 오류 발생");
  const std::string accounts = a.Field(2);
  if (accounts.size() != 2 || !platform::AllDigits(accounts)) {
    return Fail(kErrCashBadAnswer, "[오류] 카드 읽기 오류 발생");
  }
  // The PIN blocks are bound to the card field the reader shows, starred digits as '0'.
  platform::SecureWipe(&input_text_);
  input_text_ = platform::TrimRight(a.Field(3));
  for (char& c : input_text_) {
    if (c == '*') c = '0';
  }
  if (input_text_.empty()) input_text_.assign(16, '0');

  if (accounts == "01") return AccountStep(r, 0);
  SecureBytes block;
  int rc = EnterSecret(false, &block);
  if (rc < 0) return EntryFailed(rc);
  rc = IcReader(r.port, true).S8(stamp_, kSignKeyString, View(block));
  platform::SecureWipe(&block);
  return rc == 1 ? 0 : SendFailed(rc);
}

int CashCardWindow::OnS8(PolledReader& r, const DeviceResponse& a) {
  const std::string result = a.Result();
  if (result == "X7") return Fail(kErrCashWrongPin, "[오류] 비밀번호 오류 발생");
  if (result != "00") return Fail(kErrCashReaderAnswer, "[오류] 카드 읽기 오류 발생");
  const std::string list = a.Field(3);
  ListRequest request;
  request.title = KO("결제계좌를 선택해 주세요");
  request.timeout_seconds = s_.ic_timeout_ticks / 5;
  std::vector<int> numbers;
  for (size_t at = 0; at + kListEntry - 1 <= list.size(); at += kListEntry) {
    const char number = list[at];
    if (number < '1' || number > '9') return Fail(kErrCashBadAnswer, "[오류] 카드 읽기 오류 발생");
    numbers.push_back(number - '0');
    request.labels.emplace_back(platform::TrimRight(std::string_view(list).substr(at + 1, 16)));
  }
  if (numbers.empty()) return Fail(kErrCashBadAnswer, "[오류] 카드 읽기 오류 발생");
  const ListAnswer choice = display_.AskList(request);
  if (choice.outcome != DisplayOutcome::kDone || choice.index < 0 ||
      choice.index >= static_cast<int>(numbers.size())) {
    return kErrCashCancelled;
  }
  // Account indexes count from 0, as for a card with one account.
  return AccountStep(r, numbers[static_cast<size_t>(choice.index)] - 1);
}

int CashCardWindow::AccountStep(PolledReader& r, int account_index) {
  SecureBytes block;
  int rc = EnterSecret(true, &block);
  if (rc < 0) return EntryFailed(rc);
  Prompt(KO("현금IC카드 거래 진행중...\n[카드를 빼지 마세요]"));
  rc = IcReader(r.port, true).S9(host_field_, stamp_, kSignKeyString, View(block), account_index);
  platform::SecureWipe(&block);
  return rc == 1 ? 0 : SendFailed(rc);
}

// The card PIN (6 digits) or the account password (4 digits): on the sign pad when it is
// configured and free, else on the screen's keypad. A PIN block of 16 hexadecimal characters
// in *block, or the entry's negative code.
int CashCardWindow::EnterSecret(bool account, SecureBytes* block) {
  platform::SecureWipe(block);
  if (account && tran_type_ != 0) {
    // Only a purchase asks for the account password; the others send the block of "0000".
    char hex[17];
    int rc = MakePinBlock("0000", input_text_, hex);
    if (rc == kPinBlockHexLength) block->assign(hex, hex + kPinBlockHexLength);
    platform::SecureWipe(hex, sizeof hex);
    return rc;
  }
  const int digits = account ? 4 : 6;
  CardPinRequest request;
  request.input_text = input_text_;
  request.title = account ? KO("계좌비밀번호 입력 (4자리)") : KO("현금카드 PIN번호 입력 (6자리)");
  request.label = account ? KO("계좌비밀번호") : KO("현금카드 PIN입력");
  request.min_length = digits;
  request.max_length = digits;
  request.call_name = "KaloIcCashReaderCardInfo";
  return EnterCardPin(ports_, s_, request, block);
}

void CashCardWindow::Close(int result, const PolledReader* delivered) {
  for (PolledReader& r : readers_) {
    // A failed reading leaves every reader reset; a good one resets the reader that had
    // nothing to do with it.
    if (result < 0 || (result == 1 && readers_.size() > 1 && &r != delivered)) {
      IcReader(r.port, true).T1('F');
    }
  }
  for (const PolledReader& r : readers_) ports_.Close(r.role);
  ReadersInCardWindow().store(0);
  if (shown_) display_.CloseCardWindow(CardWindow::kCashIc);
}

}  // namespace

std::string BuildCashPreInquiry(std::string_view terminal_id, std::string_view hms) {
  std::string body;
  body.reserve(kCashPreInquiryLength);
  body += ascii::kStx;
  body += "I5";
  body += ZeroLeft(terminal_id.substr(0, 10), 10);
  body += std::string(8, ' ');
  body += Fit(hms, 6);
  body += std::string(132, ' ');
  body += std::string(30, ' ');
  body += ascii::kFs;
  body += std::string(16, ' ');
  body += std::string(3, ' ');
  body += Fit("C1", 20);
  body += ascii::kEtx;
  body += ascii::kCr;
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04d", static_cast<int>(body.size()) % 10000);
  return digits + body;
}

int HostFieldOfPreInquiry(std::string_view answer, std::string* field) {
  field->clear();
  if (answer.size() < static_cast<size_t>(kCashPreInquiryMinAnswer)) return kErrCashPreInquiry;
  if (answer[31] != 'O') return kErrCashPreInquiryDeclined;
  field->assign(answer.substr(142, kCashHostFieldLength));
  return 1;
}

std::string CashIcRecord(const DeviceResponse& s9, bool host_field) {
  const std::string result = Fit(s9.Result(), 2);
  if (result != "00") return result + std::string(kCashIcRecordLength - 2, ' ');
  std::string r;
  r.reserve(kCashIcRecordLength);
  r += result;
  r += Fit(s9.Field(2), 3);
  r += Fit(s9.Field(3), 16);
  r += Fit(s9.Field(4), 30);
  r += Fit(s9.Field(5), 132);
  r += host_field ? 'Y' : 'N';
  return r;
}

std::string CashIcRecordLogCopy(std::string_view record) {
  std::string copy(record);
  if (copy.size() > 3) Mask(copy, 2, copy.size() - 3);
  return copy;
}

int RunCashIcReading(DevicePorts& ports, const Settings& s, int tran_type,
                     std::string_view terminal_id, std::string* record, int reader_token) {
  std::string host_field;
  const std::string tid(platform::TrimRight(terminal_id));
  if (tid.size() == 10) {
    const platform::LocalTime now = Context().clock->Now();
    char hms[16];
    std::snprintf(hms, sizeof hms, "%02d%02d%02d", now.hour % 100, now.minute % 100,
                  now.second % 100);
    ApprovalCall inner;
    inner.inner = true;
    inner.settings_loaded = true;
    std::string answer;
    int rc = RunApproval(BuildCashPreInquiry(tid, hms), inner, &answer);
    rc = rc < 1 ? kErrCashPreInquiry : HostFieldOfPreInquiry(answer, &host_field);
    platform::SecureWipe(&answer);
    if (rc != 1) {
      Log().Error("Error (Proc_IcCash_PreInquiry)", rc);
      return rc;
    }
  }
  CashCardWindow window(ports, s, tran_type, std::move(host_field), reader_token);
  return window.Run(record);
}

int CashIcReaderCardInfo(DevicePorts& ports, int tran_type, std::string_view terminal_id,
                         std::string* record) {
  record->clear();
  DeviceCall call("KaloIcCashReaderCardInfo");
  if (!call.ok()) return call.result();
  const Settings* s = &call.settings();
  {
    char line[512];
    std::snprintf(line, sizeof line,
                  "KaloIcCashReaderCardInfo [com_port : %d, baud_rate : %s, tranType : %d, "
                  "input_timeout : %d, trmlId : %.*s]",
                  s->reader_port, s->reader_baudrate.c_str(), tran_type, s->ic_timeout_ticks / 5,
                  static_cast<int>(std::min<size_t>(terminal_id.size(), 64)), terminal_id.data());
    call.LogCall(line);
  }
  // A card-event listener holds the readers: it goes first.
  StopCardListeners();
  for (int i = 0; i < kListenerWaits && AnyCardCallbackRunning(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kListenerWaitMs));
  }
  if (AnyCardCallbackRunning()) Log().Line("Callback IS RUNNING");

  // This refusal has always been logged without its code; the answer carries it.
  BusyDevice reader = IcReaderDevice(1);
  reader.logged_code = 0;
  if (!call.Hold(reader) || !call.PortSet(s->reader_port, kErrPortNotSet)) return call.result();
  int rc = RunCashIcReading(ports, *s, tran_type, terminal_id, record, call.token());
  if (rc < 0) {
    Log().Error("Error (Proc_IcCashReader_CardInfo)", rc);
  } else {
    call.Finish(rc, CashIcRecordLogCopy(*record));
  }
  return rc;
}

}  // namespace cardelm
