/*
 * Runs a card-reading window over one or two serial readers. Open opens the configured reader
 * ports, the caller sends its first request through SendFirst, and Run polls each reader for
 * framed answers, handing each parsed answer to the caller's handler until a result, a cancel or a
 * time-out. One reader is polled on the caller's thread and two readers get a thread each; Finish
 * records the first result under mu_ and wakes Run. Close runs at most once, from Run or the
 * destructor: it stops the pollers, resets readers where needed, closes the ports and the customer
 * prompt. The file also supplies the prompt texts and the mapping of reader error codes to prompts
 * and result codes.
 */
#include "module/readers/card_window.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/display/customer_display.h"
#include "module/transport/busy_flags.h"
#include "module/transport/card_listeners.h"
#include "module/transport/device_codes.h"
#include "module/transport/frame_log_copy.h"
#include "platform/ascii.h"
#include "platform/serial/serial_port.h"
#include "platform/text.h"
#include "platform/wipe.h"

namespace cardelm {
namespace {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Listeners get this long to let go of the readers before a card reading goes ahead anyway.
constexpr int kListenerWaitSteps = 31;
constexpr int kListenerWaitMs = 100;
// The window looks at the customer's cancel and the busy flag this often.
constexpr int kWatchMs = 20;

}  // namespace

std::string CardPromptText(const Settings& s, int index) {
  // The insert and read prompts share the configured ic_msg_card text and fall back to built-in
  // text when it is empty; an unknown index gives an empty string.
  switch (index) {
    case kPromptInsertIc:
      return s.ic_msg_card.empty() ? KO("IC카드를 삽입해 주세요") : s.ic_msg_card;
    case kPromptReadCard:
      return s.ic_msg_card.empty() ? KO("카드를 읽혀 주세요") : s.ic_msg_card;
    case kPromptChipRequired:
      return KO("IC카드 거래요망\nIC카드를 삽입해 주세요");
    case kPromptFallback:
      return s.ic_msg_fallback.empty() ? KO("IC정보 읽기 실패\n카드를 리딩해 주세요")
                                       : s.ic_msg_fallback;
    case kPromptSelected:
      return KO("선택 카드 정보 수신 중");
    case kPromptRemoveCard:
      return KO("카드를 제거해 주세요");
    case kPromptReading:
      return KO("카드 읽기 진행중");
    case kPromptReceiving:
      return KO("카드 정보 수신 중");
    case kPromptRemoved:
      return KO("[오류] 거래중 카드가 제거 되었습니다");
    case kPromptDeclined:
      return KO("[오류] IC거래가 거절된 카드입니다");
    case kPromptError:
      return KO("[오류] 오류가 발생하였습니다");
    case kPromptInsertedBefore:
      return KO("[오류] 요청 전 이미 IC카드가 삽입되어져 있습니다");
    case kPromptAuthNeeded:
      return KO("[오류] 상호인증 후 거래해 주십시오");
    case kPromptIntegrityNeeded:
      return KO("[오류] 무결성 검사 후 사용해 주십시오");
    case kPromptReadError:
      return KO("[오류] 카드 읽기 오류 발생");
    case kPromptAnswerError:
      return KO("[오류] 카드 정보 응답 오류 발생");
    case kPromptBarcode:
      return KO("바코드/QR를 읽혀주세요\n창을 닫으려면 여기를 눌러주세요");
    case kPromptSmartphone:
      return KO("리더기에 스마트폰을 접촉해주세요\n창을 닫으려면 여기를 눌러주세요");
    default:
      return std::string();
  }
}

void ShowCardPrompt(const Settings& s, int index) {
  // The fallback prompt means nothing when no fallback read will be waited for.
  if (index == kPromptFallback && s.ic_fallback_timeout_ticks <= 0) return;
  CustomerDisplay* display = Context().display;
  // Without a display the prompt is silently dropped.
  if (display != nullptr) display->ShowCardPrompt(index, CardPromptText(s, index));
}

ReaderErrorRule ReaderErrorFor(std::string_view code) {
  struct Row {
    const char* code;
    ReaderErrorRule rule;
  };
  // Row X7 carries prompt -1, which EndWithError takes as "show nothing".
  static constexpr Row kRules[] = {
      {"X1", {kPromptRemoved, kErrCardRemoved}},
      {"X2", {kPromptDeclined, kErrCardDeclined}},
      {"X3", {kPromptError, kErrCardReaderError}},
      {"X4", {kPromptInsertedBefore, kErrCardInsertedBefore}},
      {"X5", {kPromptAuthNeeded, kErrCardAuthNeeded}},
      {"X6", {kPromptIntegrityNeeded, kErrCardIntegrityNeeded}},
      {"X7", {-1, kErrCardOther}},
  };
  for (const Row& r : kRules) {
    if (code == r.code) return r.rule;
  }
  // Any code not in the table, for example "X9", gets the read-error prompt and kErrCardOther.
  return {kPromptReadError, kErrCardOther};
}

// ---- Prologue ----------------------------------------------------------------------

void StopListenersBeforeCardRead() {
  // Waits up to 31 × 100 ms = 3.1 s for running callbacks to end, then goes on regardless and only
  // logs it.
  StopCardListeners();
  for (int i = 0; i < kListenerWaitSteps && AnyCardCallbackRunning(); ++i) {
    SleepMs(kListenerWaitMs);
  }
  if (AnyCardCallbackRunning()) Log().Line("Callback IS RUNNING");
}

std::atomic<int>& ReaderBusyFlagOf(int index) {
  // Any index other than 2, including 0, selects the first reader's flag.
  return index == 2 ? SecondReaderBusyFlag() : ReaderBusyFlag();
}

// ---- Window machinery ----------------------------------------------------------------

ReaderWindow::ReaderWindow(DevicePorts& ports, const Settings& s, const ReaderWindowConfig& config)
    : ports_(ports), settings_(s), config_(config) {}

ReaderWindow::~ReaderWindow() {
  // A window dropped without Close still frees its ports; with no result recorded it closes as
  // cancelled, which sends T1('F') to every reader.
  if (!closed_.load()) Close(have_result_ ? result_ : kErrCardCancelled);
}

int ReaderWindow::Open() {
  struct Role {
    int index;
    PortRole role;
    int port;
    const std::string* speed;
  };
  const Role roles[] = {
      {1, PortRole::kReader, settings_.reader_port, &settings_.reader_baudrate},
      {2, PortRole::kReader2, settings_.reader_port2, &settings_.reader_baudrate2}};
  int mask = 0;
  for (const Role& r : roles) {
    // only_reader 0 opens both roles; 1 or 2 leaves the other role untouched, not even closed.
    if (config_.only_reader != 0 && config_.only_reader != r.index) continue;
    // The role is closed first so a port left open elsewhere is reopened with the polling
    // time-outs.
    ports_.Close(r.role);
    if (r.port < 1) continue;
    int rc = ports_.OpenReaderMs(r.role, r.port, platform::BaudForName(*r.speed), kIcPollOverallMs,
                                 kIcPollInterByteMs);
    std::shared_ptr<SerialCommCls> port = ports_.Get(r.role);
    if (rc != 1 || port == nullptr) {
      ports_.Close(r.role);
      continue;
    }
    opened_.push_back(r.role);
    links_.push_back(std::make_unique<ReaderLink>(r.index, port));
    // Indices 1 and 2 are also bits, so the mask is 1, 2, or 3 when both readers opened.
    mask |= r.index;
  }
  // Both roles are closed here even when only_reader restricted the loop, and closed_ is set so
  // the destructor does nothing.
  if (links_.empty()) {
    ports_.Close(PortRole::kReader);
    ports_.Close(PortRole::kReader2);
    closed_.store(true);
    return kErrPortOpen;
  }
  ReadersInCardWindow().store(mask);
  return 1;
}

void ReaderWindow::ResetAll() {
  // T1('F') goes to every link before a single settle sleep, so the readers settle in parallel.
  for (auto& l : links_) l->reader().T1('F');
  SleepMs(Context().devices.reset_settle_ms);
  // Whatever came in meanwhile was said before the reset (a card event of a reader left
  // waiting for events, an answer to an earlier request): none of it answers this reading.
  // Only the input goes: a reset still on its way out must reach the reader.
  for (auto& l : links_) l->port()->PurgeInput();
}

int ReaderWindow::SendFirst(const std::function<int(ReaderLink&)>& send) {
  for (auto it = links_.begin(); it != links_.end();) {
    if (send(**it) != 1) {
      // A reader that fails its first request drops out of the reading; the other one, if any,
      // carries on alone.
      it = links_.erase(it);
    } else {
      ++it;
    }
  }
  return links_.empty() ? kErrPortOpen : 1;
}

void ReaderWindow::Prompt(int index) {
  if (config_.hidden) return;
  // With err_auto set, error prompts are not shown because the error code is returned to the
  // caller instead.
  if (IsErrorPrompt(index) && config_.err_auto) return;
  ShowCardPrompt(settings_, index);
}

int ReaderWindow::EndWithError(int prompt, int code) {
  if (config_.err_auto) return code;
  if (prompt >= 0 && !config_.hidden) ShowCardPrompt(settings_, prompt);
  // kStopThread ends only this poller without a result; the prompt stays up until the customer
  // closes it or Run's idle limit runs out.
  return kStopThread;
}

int ReaderWindow::Paused(const std::function<int()>& step) {
  // While paused_ is above zero the pollers sleep instead of reading, so the step can talk to the
  // reader without a poller taking its answer; the count is restored even when the step throws.
  paused_.fetch_add(1);
  int rc;
  try {
    rc = step();
  } catch (...) {
    paused_.fetch_sub(1);
    throw;
  }
  paused_.fetch_sub(1);
  return rc;
}

bool ReaderWindow::Cancelled() const {
  // The reading is cancelled once the busy flag no longer carries this window's token, whoever
  // changed it.
  if (config_.hold != nullptr && !HoldsBusy(*config_.hold, config_.hold_token)) return true;
  return user_cancel_ != nullptr && user_cancel_->fired();
}

void ReaderWindow::Finish(int result) {
  std::lock_guard<std::mutex> lock(mu_);
  // Only the first result counts; later ones from a second poller or a cancel are ignored.
  if (!have_result_) {
    have_result_ = true;
    result_ = result;
  }
  cv_.notify_all();
}

namespace {

bool IsRefusal(uint8_t c) { return c == 0x15 || c == 0x1B || c == 0xBC; }

}  // namespace

int ReaderWindow::PollOnce(ReaderLink* link, const AnswerHandler& on_answer, int* empty_reads) {
  SerialCommCls* port = link->port();
  if (port == nullptr) return kErrCardNoPortObject;
  uint8_t frame[kFrameBufferSize];
  struct Wiper {
    uint8_t* p;
    ~Wiper() { platform::SecureWipe(p, kFrameBufferSize); }
  } wiper{frame};

  int n = port->Read(frame, 6);
  // A negative read after Close set done_ or after a cancel is reported as a cancel, not as a line
  // fault.
  if (n < 0) return Cancelled() || done_.load() ? kErrCardCancelled : kErrCardReadError;
  if (n == 0) {
    ++*empty_reads;
    if (fallback_.load()) {
      // After fallback starts, the stripe wait has its own tick budget. With timeout_ticks 3,
      // reads 1 to 3 continue and the fourth empty read returns kErrCardTimeout.
      if (*empty_reads > config_.fallback_timeout_ticks) return kErrCardFallbackTimeout;
    } else if (*empty_reads > config_.timeout_ticks) {
      return kErrCardTimeout;
    }
    return kContinue;
  }
  *empty_reads = 0;
  if (n < 6) {
    // A short read that does not start with STX is dropped, so the stream resynchronises on the
    // next STX.
    if (frame[0] != platform::ascii::kStx) return kContinue;
    int more = port->Read(frame + n, 6 - n);
    if (more < 0) return Cancelled() || done_.load() ? kErrCardCancelled : kErrCardReadError;
    n += more;
    if (n < 6) return kContinue;
    if (frame[3] != 0xEF) return kContinue;
  } else {
    // A header whose fourth byte is one of the refusal values is logged and ends the reading as a
    // reader error; the reader is marked as the one that answered, so Close leaves its partner
    // untouched.
    if (frame[0] == platform::ascii::kStx && IsRefusal(frame[3])) {
      LogDeviceFrame(FrameLog::kIc, FrameDirection::kReceived, port->port_number(),
                     std::string_view(reinterpret_cast<char*>(frame), 6));
      delivered_.store(link->index());
      return kErrCardReaderError;
    }
    if (frame[3] != 0xEF || frame[0] != platform::ascii::kStx) return kContinue;
  }
  delivered_.store(link->index());
  // The length is big-endian in bytes 1 and 2, and the frame is length + 4 bytes. For example,
  // 0x01 0x00 gives 256 and a 260-byte frame.
  const int length = frame[1] * 256 + frame[2];
  const int size = length + 4;
  if (size > kFrameBufferSize || length < 3) {
    // Cannot be one of ours: drop what is waiting and let the parser refuse the head.
    port->Purge();
    DeviceResponse none;
    return ParseReaderFrame(frame, 6, &none);
  }
  int got = 6;
  while (got < size) {
    int r = port->Read(frame + got, size - got);
    if (r < 0) return Cancelled() || done_.load() ? kErrCardCancelled : kErrCardReadError;
    // An empty read stops the body loop, and the shorter frame goes to the parser as it is.
    if (r == 0) break;
    got += r;
  }
  LogDeviceFrame(FrameLog::kIc, FrameDirection::kReceived, port->port_number(),
                 std::string_view(reinterpret_cast<const char*>(frame), static_cast<size_t>(got)));
  DeviceResponse answer;
  int rc = ParseReaderFrame(frame, got, &answer);
  // Parser errors end the poller with that code; only a well-formed answer reaches the caller's
  // handler.
  if (rc < 0) return rc;
  return on_answer(*link, answer);
}

void ReaderWindow::Poll(ReaderLink* link, const AnswerHandler& on_answer) {
  int empty_reads = 0;
  while (!done_.load()) {
    // The pause is checked before the cancel, so a step running under Paused is never cut short by
    // this poller.
    if (paused_.load() > 0) {
      SleepMs(5);
      continue;
    }
    if (Cancelled()) {
      Finish(kErrCardCancelled);
      break;
    }
    if (fallback_.load() && config_.check_fallback_timeout && config_.fallback_timeout_ticks <= 0) {
      Finish(kErrCardFallbackDisabled);
      break;
    }
    int rc;
    try {
      rc = PollOnce(link, on_answer, &empty_reads);
    } catch (const std::exception& e) {
      Log().Line(std::string("card window exception: ") + e.what());
      // An exception from the handler or the port ends this poller with kErrInternal instead of
      // leaving the thread.
      rc = kErrInternal;
    }
    if (rc == kContinue) continue;
    if (rc == kStopThread) break;
    Finish(rc);
    break;
  }
  std::lock_guard<std::mutex> lock(mu_);
  // Run counts stopped pollers against the number of links to decide when to start its idle clock.
  ++stopped_threads_;
  cv_.notify_all();
}

int ReaderWindow::Run(AnswerHandler on_answer) {
  CustomerDisplay* display = config_.hidden ? nullptr : Context().display;
  if (display != nullptr && !links_.empty() && links_.front()->port() != nullptr &&
      links_.front()->port()->port() != nullptr) {
    // The customer's cancel is watched only when the prompt is on screen and the first link has a
    // port to attach to.
    user_cancel_ = std::make_unique<ScopedUserCancel>(*display, links_.front()->port()->port());
  }
  // One reader is polled on the caller's thread: a thread per reading cost more than the
  // reading's own frames. Two readers are polled side by side, a thread each.
  const int pollers = static_cast<int>(links_.size());
  if (pollers == 1) {
    // With one reader, Poll returns before the wait loop below starts, so the loop sees either the
    // result or a stopped poller.
    Poll(links_.front().get(), on_answer);
  } else {
    for (auto& l : links_) {
      ReaderLink* link = l.get();
      // on_answer is captured by reference; this is sound because Close joins these threads before
      // Run returns.
      threads_.emplace_back([this, link, &on_answer] { Poll(link, on_answer); });
    }
  }
  // With every poller stopped on an error the customer closes the window; a screen that
  // nobody closes (headless) gives up after the card time-out.
  const auto idle_limit = std::chrono::milliseconds(
      static_cast<int64_t>(std::max(config_.timeout_ticks, 1)) * kIcPollOverallMs);
  // A default time point means the idle clock has not started; it starts when every poller has
  // stopped.
  std::chrono::steady_clock::time_point all_stopped_at{};
  int result;
  {
    std::unique_lock<std::mutex> lock(mu_);
    while (!have_result_) {
      cv_.wait_for(lock, std::chrono::milliseconds(kWatchMs));
      if (have_result_) break;
      if (Cancelled()) {
        have_result_ = true;
        result_ = kErrCardCancelled;
        break;
      }
      if (stopped_threads_ == pollers) {
        auto now = std::chrono::steady_clock::now();
        if (all_stopped_at == std::chrono::steady_clock::time_point{}) all_stopped_at = now;
        // With timeout_ticks 0 the limit is still one tick of kIcPollOverallMs, not zero.
        if (now - all_stopped_at >= idle_limit) {
          have_result_ = true;
          result_ = kErrCardCancelled;
        }
      }
    }
    result = result_;
  }
  Close(result);
  return result;
}

void ReaderWindow::Close(int result) {
  // The exchange lets only the first caller, Run or the destructor, tear the window down.
  if (closed_.exchange(true)) return;
  done_.store(true);
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
  user_cancel_.reset();
  bool reset = false;
  for (auto& l : links_) {
    // Every reader gets T1('F') after an error or cancel; after a positive result, with two
    // readers, only the one that did not deliver gets it; a result of 0 gets none.
    if (result < 0 || (result > 0 && links_.size() > 1 && l->index() != delivered_.load())) {
      reset = l->reader().T1('F') == 1 || reset;
    }
  }
  // Closing a port discards what the line has not sent yet: the reset gets time to leave.
  if (reset) SleepMs(Context().devices.reset_settle_ms);
  for (PortRole role : opened_) ports_.Close(role);
  links_.clear();
  // The mask set by Open is cleared only after the ports are closed.
  ReadersInCardWindow().store(0);
  CustomerDisplay* display = config_.hidden ? nullptr : Context().display;
  if (display != nullptr) display->CloseCardPrompt();
}

}  // namespace cardelm
