#include "module/input/signature_window.h"

#include <chrono>
#include <cstring>

#include "module/core/des_cipher.h"
#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/core/settings.h"
#include "module/transport/device_codes.h"
#include "module/transport/device_frame.h"
#include "module/transport/frame_log_copy.h"
#include "module/transport/serial_comm.h"
#include "platform/ascii.h"
#include "platform/serial/serial_port.h"
#include "platform/text.h"

namespace cardelm {
namespace {

namespace ascii = platform::ascii;

constexpr uint8_t kPresence = 0xA0;
constexpr uint8_t kSignStart = 0xA1;
constexpr uint8_t kSignFinish = 0xA2;
constexpr uint8_t kPointReport = 0xB1;
constexpr uint8_t kSignatureFrame = 0xB2;
constexpr uint8_t kGiveUp = 0xBC;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kClearMark = 0xEE;

// The pad reports in steps of this many bytes: a point report is exactly one step.
constexpr int kReportBytes = 6;
// The pad port's read time-outs while a signature is open: one idle step is 500 ms.
constexpr int kReadOverallMs = 500;
constexpr int kReadInterByteMs = 250;

const std::string& TextSigning() { return KO("싸인패드 전자서명 입력"); }
const std::string& TextTooSmall() { return KO("전자서명 최소 크기 오류 [지속입력 요망] "); }
const std::string& TextTimeout() { return KO("전자서명 입력시간 초과 [재입력 요망]"); }
const std::string& TextCommError() { return KO("전자서명 통신 오류 [재입력 요망]"); }
const std::string& TextCleared() { return KO("싸인패드 싸인 정정 [재입력 대기]"); }
const std::string& TextComplete() { return KO("싸인패드 전자서명 입력 완료"); }

bool Drawn(int x, int y) { return x >= 0 && x <= 124 && y >= 1 && y <= 59; }

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Reads until `n` bytes are there or a read brings nothing more.
int ReadFully(SerialCommCls* port, uint8_t* dst, int n) {
  int got = 0;
  while (got < n) {
    int r = port->Read(dst + got, n - got);
    if (r <= 0) return got > 0 ? got : r;
    got += r;
  }
  return got;
}

}  // namespace

int SignDataFromFrame(const uint8_t* frame, int size, SignFrameLayout layout, SecureBytes* out) {
  out->clear();
  const int first =
      layout == SignFrameLayout::kOneLine ? kSignLengthAtOneLine : kSignLengthAtFourLine;
  const int second =
      layout == SignFrameLayout::kOneLine ? kSignLengthAtFourLine : kSignLengthAtOneLine;
  for (int at : {first, second}) {
    if (at + 2 > size - 2) continue;
    const int n = frame[at] * 256 + frame[at + 1];
    // The data must end exactly where ETX and the check byte begin.
    if (n <= 0 || n > kSignDataMax || at + 2 + n != size - 2) continue;
    out->assign(frame + at + 2, frame + at + 2 + n);
    return n;
  }
  return kErrSignParseEtx;
}

void LetFrameLeave(SerialCommCls* port, int bytes) {
  if (port == nullptr) return;
  const int baud = port->baud() > 0 ? port->baud() : 9600;
  port->Pause(bytes * 10 * 1000 / baud + 20);
}

SignatureWindow::SignatureWindow(DevicePorts& ports, const Settings& settings,
                                 CustomerDisplay& display, const BusyHold* stop_hold,
                                 SignatureTimings timings)
    : ports_(ports),
      settings_(settings),
      display_(display),
      stop_hold_(stop_hold),
      timings_(timings) {}

SignatureWindow::~SignatureWindow() { StopWorker(); }

void SignatureWindow::OnButton(SignatureButton button) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    presses_.push_back(button);
  }
  cv_.notify_all();
}

void SignatureWindow::Status(const std::string& text, SignaturePhase phase, StatusColour colour) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    shown_phase_ = phase;
  }
  // Never under mu_: a display may press a button (OnButton) from inside this call.
  display_.SetSignatureStatus({text, colour, phase});
}

int SignatureWindow::Run(const std::array<std::string, 4>& lines, SecureBytes* frame) {
  SignatureWindowSpec opening;
  opening.lines = lines;
  opening.status = {TextSigning(), StatusColour::kNormal, SignaturePhase::kDrawing};
  display_.OpenSignatureWindow(opening, this);
  int rc = 0;
  while (true) {
    rc = StartRound(lines);
    if (rc < 0) break;
    if (WaitRound(&rc) == Round::kDone) break;
    // Re-enter: the pad is put back to idle and found again on a fresh port.
    display_.EnableSignatureButtons(false, false);
    StopWorker();
    SleepMs(timings_.reenter_settle_ms);
    ports_.Close(PortRole::kSignPad);
    const int baud = platform::BaudForName(settings_.sign_baudrate);
    for (int i = 0; i < timings_.reopen_tries; ++i) {
      bool found = ports_.OpenRaw(PortRole::kSignPad, settings_.sign_port, baud, kReadOverallMs,
                                  kReadInterByteMs) == 1 &&
                   PresenceHandshake(ports_) == 1;
      ports_.Close(PortRole::kSignPad);
      if (found) break;
      SleepMs(timings_.reopen_pause_ms);
    }
    display_.ClearSignature();
  }
  StopWorker();
  // On every failure the pad is sent back to idle, so it does not keep a signature open.
  if (rc < 0 && rc != kErrPadOpen && rc != kErrPadHandshake) PresenceReset();
  if (rc > 0 && frame != nullptr) {
    std::lock_guard<std::mutex> lock(mu_);
    *frame = frame_;
  }
  ports_.Close(PortRole::kSignPad);
  display_.CloseSignatureWindow();
  return rc;
}

void SignatureWindow::PresenceReset() {
  std::shared_ptr<SerialCommCls> port = ports_.Get(PortRole::kSignPad);
  if (port == nullptr) return;
  if (SendFrame(port.get(), FrameLog::kSignPad, kPresence, "27") == 1) LetFrameLeave(port.get(), 8);
}

int SignatureWindow::StartRound(const std::array<std::string, 4>& lines) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    points_ = 0;
    idle_ = 0;
    confirmed_ = finish_wanted_ = finish_sent_ = done_ = awaiting_operator_ = false;
    result_ = 0;
    frame_.clear();
    presses_.clear();
  }
  const DeviceTimings& t = Context().devices;
  const int baud = platform::BaudForName(settings_.sign_baudrate);
  if (ports_.OpenRaw(PortRole::kSignPad, settings_.sign_port, baud, kReadOverallMs,
                     kReadInterByteMs) != 1) {
    return kErrPadOpen;
  }
  std::shared_ptr<SerialCommCls> port = ports_.Get(PortRole::kSignPad);
  int rc = PresenceHandshake(ports_);
  if (rc < 0) {
    if (port) port->Pause(t.handshake_retry_ms);
    rc = PresenceHandshake(ports_);
  }
  if (rc < 0) return kErrPadHandshake;
  if (port) port->Pause(t.handshake_settle_ms);

  std::string payload = "00";
  payload += kSignKeyString;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) payload += ascii::kFs;
    payload += lines[i];
  }
  if (port == nullptr || SendFrame(port.get(), FrameLog::kSignPad, kSignStart, payload) != 1) {
    return kErrPadSend;
  }
  display_.EnableSignatureButtons(false, false);
  Status(TextSigning(), SignaturePhase::kDrawing);
  run_.store(true);
  worker_ = std::thread([this, port] { Reader(port); });
  return 1;
}

SignatureWindow::Round SignatureWindow::WaitRound(int* rc) {
  std::unique_lock<std::mutex> lock(mu_);
  while (true) {
    cv_.wait_for(lock, std::chrono::milliseconds(timings_.stop_poll_ms),
                 [&] { return !presses_.empty() || (done_ && !awaiting_operator_); });
    // The stop command clears the busy flag from another thread: give up as a cancel.
    if (stop_hold_ != nullptr && !stop_hold_->held()) {
      *rc = kErrPadCancelled;
      return Round::kDone;
    }
    if (!presses_.empty()) {
      SignatureButton b = presses_.front();
      presses_.pop_front();
      if (b == SignatureButton::kCancel) {
        *rc = kErrPadCancelled;
        return Round::kDone;
      }
      if (b == SignatureButton::kReenter) return Round::kReenter;
      if (done_ && result_ > 0) {
        *rc = result_;
        return Round::kDone;
      }
      if (points_ < settings_.sign_min_cnt) {
        lock.unlock();
        Status(TextTooSmall(), SignaturePhase::kTooSmall);
        lock.lock();
        continue;
      }
      // The window closes when the frame arrives (the worker sends the finish command).
      confirmed_ = true;
      if (!finish_sent_) finish_wanted_ = true;
      continue;
    }
    if (!done_ || awaiting_operator_) continue;
    if (result_ <= 0 || settings_.sign_auto_flag == 1 || confirmed_) {
      *rc = result_;
      return Round::kDone;
    }
    // The signature is there; the operator looks at it and confirms or asks again.
    awaiting_operator_ = true;
    lock.unlock();
    display_.EnableSignatureButtons(true, true);
    Status(TextComplete(), SignaturePhase::kComplete, StatusColour::kBlue);
    lock.lock();
  }
}

void SignatureWindow::StopWorker() {
  run_.store(false);
  // The worker notices within one read (500 ms): the port is not cancelled, so the
  // presence command can still go out after it.
  if (worker_.joinable()) worker_.join();
}

void SignatureWindow::Finish(int rc) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    done_ = true;
    result_ = rc;
  }
  cv_.notify_all();
}

void SignatureWindow::Reader(std::shared_ptr<SerialCommCls> port) {
  uint8_t buf[kFrameBufferSize];
  while (run_.load()) {
    bool send_finish = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (finish_wanted_ && !finish_sent_) send_finish = finish_sent_ = true;
      finish_wanted_ = false;
    }
    if (send_finish) SendFrame(port.get(), FrameLog::kSignPad, kSignFinish, "");
    int n = port->Read(buf, kReportBytes);
    if (!run_.load()) return;
    if (n < 0) {
      Status(TextCommError(), SignaturePhase::kFailed, StatusColour::kRed);
      return Finish(kErrPadRead);
    }
    if (n == 0) {
      int rc = OnIdle(port.get());
      if (rc != 0) return Finish(rc);
      continue;
    }
    // Bytes before an STX are line noise: dropped, and the report completed after it.
    const uint8_t* stx = static_cast<const uint8_t*>(std::memchr(buf, ascii::kStx, n));
    if (stx == nullptr) continue;
    if (stx != buf) {
      n -= static_cast<int>(stx - buf);
      std::memmove(buf, stx, static_cast<size_t>(n));
    }
    if (n < kReportBytes) {
      int more = ReadFully(port.get(), buf + n, kReportBytes - n);
      if (more > 0) n += more;
    }
    // A report cut short is noise too; the time-out covers a pad that stopped mid-way.
    if (n < kReportBytes) continue;
    int rc = OnReport(port.get(), buf);
    if (rc != 0) return Finish(rc);
  }
}

int SignatureWindow::OnIdle(SerialCommCls* port) {
  bool send_finish = false;
  bool too_small = false;
  bool timed_out = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++idle_;
    const bool waited_out = idle_ > settings_.sign_timeout_ticks;
    if (points_ == 0) {
      timed_out = waited_out;
    } else if (points_ < settings_.sign_min_cnt) {
      // Too small: the customer is asked to go on. Nobody going on ends it as a time-out
      // rather than holding the pad (and the caller) for ever.
      too_small = shown_phase_ != SignaturePhase::kTooSmall;
      timed_out = waited_out;
    } else if (!finish_sent_) {
      // Enough points and the pen is resting: ask the pad for the signature. With
      // SIGN_AUTO_FLAG 1 that is the confirmation; otherwise the operator confirms.
      send_finish = finish_sent_ = true;
      if (settings_.sign_auto_flag == 1) confirmed_ = true;
    } else {
      timed_out = waited_out;  // the pad never sent the signature it was asked for
    }
  }
  if (send_finish) SendFrame(port, FrameLog::kSignPad, kSignFinish, "");
  if (timed_out) {
    Status(TextTimeout(), SignaturePhase::kFailed, StatusColour::kRed);
    return kErrPadTimeout;
  }
  if (too_small) Status(TextTooSmall(), SignaturePhase::kTooSmall);
  return 0;
}

int SignatureWindow::OnReport(SerialCommCls* port, uint8_t* buf) {
  if (buf[1] == kPointReport) {
    const int x = buf[2], y = buf[3];
    if (x == kClearMark && y == kClearMark) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        points_ = 0;
        idle_ = 0;
        finish_sent_ = false;
      }
      display_.ClearSignature();
      display_.EnableSignatureButtons(false, false);
      Status(TextCleared(), SignaturePhase::kCleared);
      return 0;
    }
    int count;
    {
      std::lock_guard<std::mutex> lock(mu_);
      count = ++points_;
      idle_ = 0;
    }
    // Points off the drawing area are counted but not drawn.
    if (Drawn(x, y)) display_.AddSignaturePoint(x, y);
    if (count == settings_.sign_min_cnt) display_.EnableSignatureButtons(true, false);
    return 0;
  }
  const uint8_t command = buf[3];
  if (command == ascii::kNak || command == kEsc) {
    Status(TextCommError(), SignaturePhase::kFailed, StatusColour::kRed);
    return kErrPadRefused;
  }
  if (command == kGiveUp) {
    Status(TextTimeout(), SignaturePhase::kFailed, StatusColour::kRed);
    return kErrPadTimeout;
  }
  if (command != kSignatureFrame) return 0;  // not the pad's business here: ignored

  const int size = buf[1] * 256 + buf[2] + 4;
  if (size > kFrameBufferSize) {
    port->Purge();
    Log().Error("Signpad CommonData Parsing Error", kErrSignParseEtx);
    return kErrSignParseEtx;
  }
  int n = kReportBytes;
  if (size > n) {
    int more = ReadFully(port, buf + n, size - n);
    if (more > 0) n += more;
  }
  DeviceResponse check;
  int rc = ParseSignPadFrame(buf, n, &check);
  if (rc < 0) return rc;
  LogDeviceFrame(FrameLog::kSignPad, FrameDirection::kReceived, 0,
                 std::string_view(reinterpret_cast<char*>(buf), n));
  {
    std::lock_guard<std::mutex> lock(mu_);
    frame_.assign(buf, buf + n);
  }
  return n;
}

}  // namespace cardelm
