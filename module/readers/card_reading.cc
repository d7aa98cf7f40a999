#include "module/readers/card_reading.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "module/core/config_file.h"
#include "module/core/des_cipher.h"
#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/display/customer_display.h"
#include "module/input/card_pin.h"
#include "module/input/keypad_entry.h"
#include "module/input/pad_entry.h"
#include "module/input/pin_block.h"
#include "module/readers/card_answer.h"
#include "module/readers/card_window.h"
#include "module/transport/busy_flags.h"
#include "module/transport/card_listeners.h"
#include "module/transport/device_call.h"
#include "module/transport/device_codes.h"
#include "platform/text.h"
#include "platform/wipe.h"

namespace cardelm {
namespace {

constexpr int kEntryBytes = 18;  // one list entry: number, 16-character name, separator
constexpr int kCardPinMaxLength = 8;
constexpr char kPinKeyIndex[] = "83";

bool IsOk(const std::string& r) { return r == "00" || r == "11"; }
bool ChipOk(const DeviceResponse& a) {
  std::string_view s13 = a.Slot(13);
  if (a.Absent(13)) s13 = {};
  return s13.empty() || s13[0] == '0';
}

// The flow of one card reading: the answer handling of both polling threads. Shared state
// is guarded by mu_ (the threads take turns only while one of them pauses the other).
class CardFlow {
 public:
  CardFlow(DevicePorts& ports, const Settings& s, const CardReadRequest& r, ReaderWindow* w)
      : ports_(ports), s_(s), r_(r), w_(w) {
    smartphone_ = r.tran_type == 99;
    tran_ = TranChar(smartphone_ ? 0 : r.tran_type);
    media_ = MediaChar(r.media_text);
  }

  char tran() const { return tran_; }
  char media() const { return media_; }
  bool smartphone() const { return smartphone_; }

  int SendS5(ReaderLink& link, char media) {
    return link.reader().S5(tran_, media, r_.terminal_id, r_.amount, ReaderClockText(),
                            TakeIcSeqNum(s_.config_path, ModuleFiles()));
  }

  int Handle(ReaderLink& link, const DeviceResponse& a) {
    const std::string code = a.Code();
    // Read kind '0' (no card, or the card taken out) ends the reading with prompt 15 and -140
    // whenever it comes, rather than leaving the customer waiting for the time-out.
    if (code == "U1" || code == "U2" || code == "S2") return ReadAnswer(link, a);
    if (code == "U3") return SelectionRequest(link, a);
    if (code == "U4") return PinRequest(link, a);
    if (code == "U5" || code == "S5") return ChipAnswer(link, a);
    // Something this flow never asked for: noise once the reading is under way; before
    // that, this reader has nothing useful to say.
    return link.sent_follow_up ? ReaderWindow::kContinue : ReaderWindow::kStopThread;
  }

  SecureBytes& record() { return record_; }

 private:
  int Error(const std::string& result) {
    ReaderErrorRule rule = ReaderErrorFor(result);
    if (result == "X7") return rule.result;  // closes at once, no prompt
    return w_->EndWithError(rule.prompt, rule.result);
  }

  // A follow-up command; its failure ends the reading with the command's code.
  int FollowUp(ReaderLink& link, int rc, int failure_prompt = kPromptReadError) {
    if (rc != 1) return w_->EndWithError(failure_prompt, rc);
    link.sent_follow_up = true;
    return ReaderWindow::kContinue;
  }

  int Final(ReaderLink& link, int result, const DeviceResponse& a) {
    if (result == kCardResultFallbackNeeded) return result;
    std::lock_guard<std::mutex> lock(mu_);
    CardAnswerShape shape;
    shape.index_suffix = r_.index_suffix;
    shape.extended = r_.extended;
    shape.reader_index = link.index();
    if (result == kCardResultChip && !kept_pin_.empty()) shape.pin_pass = View(kept_pin_);
    BuildCardAnswer(result, a, shape, &record_);
    return result;
  }

  int FallbackS5(ReaderLink& link, int prompt) {
    w_->Prompt(prompt);
    w_->SetFallback(true);
    return FollowUp(link, SendS5(link, '3'), kPromptAnswerError);
  }

  int ReadAnswer(ReaderLink& link, const DeviceResponse& a) {
    const std::string result = a.Result();
    if (!IsOk(result)) return Error(result);
    const char state = a.State();
    if (state < '0' || state > '3') return w_->EndWithError(kPromptReadError, kErrCardAnswerState);
    switch (a.Kind()) {
      case '0':
        return w_->EndWithError(kPromptReadError, kErrCardState);
      case '1':
        if (state != '0' || result == "00") return Final(link, kCardResultRead, a);
        if (tran_ == '0') {
          // A chip card swiped: ask for the chip.
          w_->Prompt(kPromptChipRequired);
          w_->SetFallback(false);
          return FollowUp(link, link.reader().S2(tran_, media_, "0"));
        }
        return w_->EndWithError(kPromptReadError, kErrCardAnswerState);
      case '2':
        return FollowUp(link, SendS5(link, '2'));
      case '3':
        if (state == '3') return w_->EndWithError(kPromptReadError, kErrCardKind);
        if (!r_.auto_fallback) return kCardResultFallbackNeeded;
        w_->SetFallback(true);
        return FollowUp(link, SendS5(link, '3'));
      case '4':
        return Final(link, kCardResultNoBlock, a);
      case '5':
        w_->SetFallback(true);
        return FollowUp(link, link.reader().S2(tran_, '5', "0"));
      case '6':
      case '7':
        w_->SetFallback(false);
        remember_.store(a.Kind() == '6' ? 2 : 1);
        return FollowUp(link, SendS5(link, '2'));
      case '8':
      case 'A':
        return Final(link, kCardResultRead, a);
      case '9':
        w_->Prompt(kPromptRemoveCard);
        w_->SetFallback(true);
        return FollowUp(link, link.reader().S2(tran_, '9', "0"));
      default:
        return w_->EndWithError(kPromptReadError, kErrCardKind);
    }
  }

  // Kind '3' of a chip answer outside fallback mode: the chip could not be used.
  int ChipFailed(ReaderLink& link) {
    if (!r_.auto_fallback) return kCardResultFallbackNeeded;
    const int remembered = remember_.load();
    return FallbackS5(link, remembered == 1   ? kPromptRemoveCard
                            : remembered == 2 ? kPromptReading
                                              : kPromptFallback);
  }

  int ChipAnswer(ReaderLink& link, const DeviceResponse& a) {
    const std::string result = a.Result();
    if (IsOk(result)) {
      const char state = a.State();
      if (state < '0' || state > '3') return w_->EndWithError(kPromptAnswerError, kErrCardKind);
      switch (a.Kind()) {
        case '2':
          if (ChipOk(a)) return Final(link, kCardResultChip, a);
          if (!r_.auto_fallback) return kCardResultFallbackNeeded;
          return FallbackS5(link, kPromptFallback);
        case '3':
          if (!w_->fallback()) return ChipFailed(link);
          w_->SetFallback(false);
          return Final(link, kCardResultFallbackRead, a);
        default:
          return w_->EndWithError(kPromptReadError, kErrCardState);
      }
    }
    if (result == "A0") return Final(link, kCardResultChipA0, a);
    if (result == "A1") return Final(link, 6, a);
    if (result == "A2") return Final(link, 7, a);
    if (result == "A3") return Final(link, kCardResultChipA3, a);
    if (ChipOk(a)) return Error(result);
    return ChipFailed(link);
  }

  int SelectionRequest(ReaderLink& link, const DeviceResponse& a) {
    if (a.State() != '0') return w_->EndWithError(kPromptReadError, kErrCardState);
    if (a.Kind() != '2') return w_->EndWithError(kPromptReadError, kErrCardKind);
    const std::string list = a.Field(1);
    std::vector<char> numbers;
    ListRequest req;
    req.title = KO("사용하실 카드를 선택해 주세요");
    req.timeout_seconds = s_.ic_timeout_ticks / 5;
    const int entries = (static_cast<int>(list.size()) + 1) / kEntryBytes;
    for (int i = 0; i < entries; ++i) {
      std::string entry = list.substr(static_cast<size_t>(i) * kEntryBytes, kEntryBytes);
      numbers.push_back(entry.empty() ? '0' : entry[0]);
      std::string name = entry.size() > 1 ? entry.substr(1, 16) : std::string();
      while (!name.empty() && name.back() == ' ') name.pop_back();
      req.labels.push_back(name);
    }
    req.labels.push_back(KO("취소"));
    CustomerDisplay* display = Context().display;
    int chosen = -1;
    w_->Paused([&] {
      if (display == nullptr) return 0;
      ListAnswer answer = display->AskList(req);
      if (answer.outcome == DisplayOutcome::kDone && answer.index >= 0 &&
          answer.index < static_cast<int>(numbers.size())) {
        chosen = numbers[answer.index] - '0';
      }
      return 0;
    });
    if (chosen < 0 || chosen > 9 || w_->closing()) return kErrCardCancelled;
    w_->Prompt(kPromptSelected);
    if (link.reader().U3(chosen) != 1) return kErrCardCancelled;
    link.sent_follow_up = true;
    return ReaderWindow::kContinue;
  }

  // The PIN on the sign pad (the pad's busy flag held), or on screen when there is no pad or
  // it is busy. The PIN block in *block, or the entry's code.
  int EnterPin(const std::string& card_field, const std::string& title, SecureBytes* block) {
    CardPinRequest request;
    request.input_text = card_field;
    request.title = title;
    request.label = KO("카드 비밀번호");
    request.min_length = kEntryMinLength;
    request.max_length = kCardPinMaxLength;
    request.call_name = "KaloIcReaderCardInfo";
    return EnterCardPin(ports_, s_, request, block);
  }

  int PinRequest(ReaderLink& link, const DeviceResponse& a) {
    if (a.State() != '0') return w_->EndWithError(kPromptReadError, kErrCardState);
    if (a.Kind() != '2') return w_->EndWithError(kPromptReadError, kErrCardKind);
    std::string card_field = a.Field(2);
    for (char& c : card_field) {
      if (c == '*') c = '0';
    }
    const bool reader_takes_pin = !a.Field(1).empty() && a.Field(1)[0] == '1';
    const std::string title = pin_attempts_.load() > 0 ? KO("(비밀번호 오류)\r\n카드 비밀번호 입력")
                                                       : KO("카드 비밀번호 입력");
    SecureBytes block;
    int rc = w_->Paused([&] { return EnterPin(card_field, title, &block); });
    char status;
    if (rc == kErrPadGaveUp) {
      status = '2';
    } else if (rc < 0) {
      status = '1';
    } else {
      std::string digits;
      status = DecodePinBlock(View(block), card_field, &digits) > 0 ? '0' : '2';
      platform::SecureWipe(&digits);
    }
    int sent;
    if (reader_takes_pin) {
      sent = link.reader().U4(card_field, kPinKeyIndex, kSignKeyString,
                              status == '1' ? std::string_view() : View(block), status);
    } else {
      sent = link.reader().U4(std::string(16, ' '), "  ", std::string(16, ' '),
                              std::string(16, ' '), status);
      std::lock_guard<std::mutex> lock(mu_);
      if (status != '1') kept_pin_ = block;
    }
    platform::SecureWipe(&card_field);
    pin_attempts_.fetch_add(1);
    if (sent != 1 || status == '1' || w_->closing()) return kErrCardCancelled;
    link.sent_follow_up = true;
    w_->Prompt(kPromptReceiving);
    return ReaderWindow::kContinue;
  }

  DevicePorts& ports_;
  const Settings& s_;
  const CardReadRequest& r_;
  ReaderWindow* w_;
  bool smartphone_ = false;
  char tran_ = '0';
  char media_ = '0';
  std::atomic<int> remember_{0};
  std::atomic<int> pin_attempts_{0};
  std::mutex mu_;
  SecureBytes kept_pin_;
  SecureBytes record_;
};

}  // namespace

int RunCardWindow(DevicePorts& ports, const Settings& s, const CardReadRequest& request,
                  std::atomic<int>* hold, int hold_token, SecureBytes* record) {
  ReaderWindowConfig config;
  config.only_reader = request.single_reader;
  config.timeout_ticks = request.timeout_ticks > 0 ? request.timeout_ticks : s.ic_timeout_ticks;
  config.fallback_timeout_ticks = s.ic_fallback_timeout_ticks;
  config.err_auto = request.err_auto >= 0 ? request.err_auto == 1 : s.ic_err_auto == 1;
  config.hold = hold;
  config.hold_token = hold_token;
  config.hidden = request.hidden || s.disp_tran == 0;
  ReaderWindow window(ports, s, config);
  CardFlow flow(ports, s, request, &window);

  int rc = window.Open();
  if (rc != 1) return rc;
  const bool single = request.single_reader != 0;
  if (!single) window.ResetAll();

  int first_prompt = kPromptReadCard;
  if (flow.smartphone()) {
    first_prompt = kPromptSmartphone;
  } else if (request.media_text == "10") {
    first_prompt = kPromptBarcode;
  } else if (flow.tran() == '0') {
    first_prompt = kPromptInsertIc;
  }
  window.Prompt(first_prompt);

  char s5_media = '2';
  if (single) {
    s5_media = flow.media() == '3' ? '3' : '2';
    if (s5_media == '3') window.SetFallback(true);
  }
  rc = window.SendFirst([&](ReaderLink& link) {
    if (single) return flow.SendS5(link, s5_media);
    return link.reader().S2(flow.tran(), flow.media(), "0");
  });
  if (rc != 1) return rc;

  rc = window.Run([&](ReaderLink& link, const DeviceResponse& a) { return flow.Handle(link, a); });
  if (rc == kCardResultFallbackNeeded) return kCardFallbackOff;
  if (rc < 1) return rc;
  if (flow.record().empty()) return kErrCardOther;
  record->swap(flow.record());
  return static_cast<int>(record->size());
}

namespace {

// The result line of a reading: the record masked, or "<name> Result" without one.
void LogMaskedRecord(const std::string& name, int rc, const SecureBytes& record) {
  if (rc > 0) {
    std::string shown = CardAnswerLogCopy(View(record));
    DeviceCall::LogResult(rc, shown);
    platform::SecureWipe(&shown);
  } else {
    DeviceCall::LogResult(rc, name + " Result");
  }
}

}  // namespace

int RunCardInfo(DevicePorts& ports, const CardInfoCall& call, SecureBytes* record) {
  DeviceCall frame(call.name);
  if (!frame.ok()) return frame.result();
  const Settings* s = &frame.settings();
  char line[512];
  std::snprintf(line, sizeof line,
                "%s [com_port : %d, baud_rate : %s, tranType : %d, mediaType : %d, "
                "input_timeout : %d, trmlId : %s, amount : %d]",
                call.name, s->reader_port, s->reader_baudrate.c_str(), call.request.tran_type,
                call.media_type, s->ic_timeout_ticks / 5, call.request.terminal_id.c_str(),
                call.request.amount);
  frame.LogCall(line);
  StopListenersBeforeCardRead();
  if (!frame.Hold(IcReaderDevice(1)) || !frame.PortSet(s->reader_port, kErrPortNotSet)) {
    return frame.result();
  }
  CardReadRequest request = call.request;
  request.single_reader = 0;
  int rc = RunCardWindow(ports, *s, request, frame.flag(), frame.token(), record);
  if (rc < 1) Log().Error("Error (Proc_IcReader_CardInfo)", rc);
  LogMaskedRecord(frame.name(), rc, *record);
  return rc;
}

int RunIcInfo(DevicePorts& ports, int reader_index, int auto_fallback, int tran_type,
              int media_type, const std::string& terminal_id, int amount, SecureBytes* record) {
  const char* name = reader_index == 2 ? "KaloIcReaderIcInfo_2nd" : "KaloIcReaderIcInfo";
  DeviceCall frame(name);
  if (!frame.ok()) return frame.result();
  const Settings* s = &frame.settings();
  const int port = reader_index == 2 ? s->reader_port2 : s->reader_port;
  const std::string& speed = reader_index == 2 ? s->reader_baudrate2 : s->reader_baudrate;
  char line[512];
  std::snprintf(line, sizeof line,
                "%s [com_port : %d, baud_rate : %s, isAutoFallback : %d, tranType : %d, "
                "mediaType : %d, input_timeout : %d, trmlId : %s, amount : %d]",
                name, port, speed.c_str(), auto_fallback, tran_type, media_type,
                s->ic_timeout_ticks / 5, terminal_id.c_str(), amount);
  frame.LogCall(line);
  if (!frame.Hold(IcReaderDevice(reader_index)) || !frame.PortSet(port, kErrPortNotSet)) {
    return frame.result();
  }
  // The other reader is given up: its listener stopped, its busy flag cleared.
  StopCardListeners();
  ReaderBusyFlagOf(reader_index == 2 ? 1 : 2).store(0);

  CardReadRequest request;
  request.tran_type = tran_type;
  request.media_text = std::to_string(media_type == 3 ? 3 : 2);
  request.terminal_id = terminal_id;
  request.amount = amount;
  request.auto_fallback = auto_fallback != 0;
  request.single_reader = reader_index == 2 ? 2 : 1;
  request.err_auto = 1;
  request.hidden = true;
  int rc = RunCardWindow(ports, *s, request, frame.flag(), frame.token(), record);
  if (rc < 0) Log().Error("Error (Proc_IcReader_IcInfo)", rc);
  LogMaskedRecord(frame.name(), rc, *record);
  return rc;
}

// ---- Background reading --------------------------------------------------------------

namespace {

constexpr int kUnregWaitSteps = 31;
constexpr int kUnregWaitMs = 50;

// One background reading: the callback it was registered with and the busy token it took.
// Its thread reads only these, so a reading that ends late never reaches a later
// registration's callback or flag.
struct BackgroundRun {
  CardInfoCallback callback = nullptr;  // null once unregistered (guarded by Background::mu)
  int token = 0;
  std::atomic<bool> finished{false};
};

struct Background {
  std::mutex mu;
  // The thread of the last registration. One that did not end within an unregistration's
  // wait is kept here, not detached: the next reading's thread waits for it before it opens
  // a port, so the old window never closes the ports the new one holds.
  std::thread thread;
  std::shared_ptr<BackgroundRun> run;
};

Background& Bg() {
  static Background* bg = new Background();  // outlives every export thread
  return *bg;
}

// Cancels the current reading (its own token only: the flag may belong to someone else by
// now) and waits a bounded time for its thread. True when it finished in time (or none ran).
bool EndBackgroundThread(std::unique_lock<std::mutex>& lock) {
  Background& bg = Bg();
  if (!bg.thread.joinable()) return true;
  std::shared_ptr<BackgroundRun> run = bg.run;
  if (run != nullptr) ReleaseBusy(ReaderBusyFlag(), run->token);
  lock.unlock();
  bool in_time = run == nullptr;
  for (int i = 0; !in_time && i < kUnregWaitSteps; ++i) {
    if (run->finished.load()) {
      in_time = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kUnregWaitMs));
  }
  lock.lock();
  // A registration that came in meanwhile took the thread over (its own thread waits for it).
  if (in_time && bg.run == run && bg.thread.joinable()) bg.thread.join();
  return in_time;
}

}  // namespace

int StartCardInfoCallback(DevicePorts& ports, const CardInfoCall& call, int input_timeout,
                          CardInfoCallback callback) {
  DeviceCall frame(call.name);
  if (!frame.ok()) return frame.result();
  std::shared_ptr<const Settings> s = frame.shared_settings();
  const int seconds = input_timeout < 1 ? 5 : (input_timeout > 60 ? 60 : input_timeout);
  char line[512];
  std::snprintf(line, sizeof line,
                "%s_RegCallback [com_port : %d, baud_rate : %s, tranType : %d, mediaType : %d, "
                "input_timeout : %d, trmlId : %s, amount : %d]",
                call.name, s->reader_port, s->reader_baudrate.c_str(), call.request.tran_type,
                call.media_type, seconds, call.request.terminal_id.c_str(), call.request.amount);
  frame.LogCall(line);

  std::unique_lock<std::mutex> lock(Bg().mu);
  // The busy check first: a reader held by anything, an earlier background reading included,
  // gives -161 and is left alone.
  if (!frame.Hold(IcReaderDevice(1)) || !frame.PortSet(s->reader_port, kErrPortNotSet)) {
    return frame.result();
  }
  // The reading thread holds the flag from here and gives it back when it ends.
  const int token = frame.Detach();
  CardReadRequest request = call.request;
  request.single_reader = 0;
  request.auto_fallback = true;
  request.timeout_ticks = seconds * 5;
  request.hidden = true;
  Background& bg = Bg();
  auto run = std::make_shared<BackgroundRun>();
  run->callback = callback;
  run->token = token;
  bg.run = run;
  // An earlier reading's thread has let go of the flag; one that is still winding down is
  // waited for by the new thread, before its window opens a port.
  std::thread previous = std::move(bg.thread);
  std::string name = call.name;
  // The thread reads the module context as every other module thread does (the context is
  // process-wide; an override must outlive the readings it covers).
  bg.thread =
      std::thread([&ports, s, request, name, run, previous = std::move(previous)]() mutable {
        if (previous.joinable()) previous.join();
        SecureBytes record;
        int result = RunCardWindow(ports, *s, request, &ReaderBusyFlag(), run->token, &record);
        LogMaskedRecord(name, result, record);
        record.push_back('\0');
        CardInfoCallback cb;
        {
          std::lock_guard<std::mutex> guard(Bg().mu);
          cb = run->callback;
        }
        if (cb != nullptr) {
          Log().Line("KaloIcReaderCardInfo_Callback Event SEND_DATA");
          try {
            cb(result, record.data());
          } catch (...) {
            Log().Line("KaloIcReaderCardInfo_Callback Event is Error");
          }
          Log().Line("KaloIcReaderCardInfo_Callback Event END");
        }
        ReleaseBusy(ReaderBusyFlag(), run->token);
        run->finished.store(true);
      });
  return 1;
}

int StopCardInfoCallback() {
  // The settings are read for their side effects only: a failure does not stop the stop.
  int rc = LoadModuleSettings();
  (void)rc;
  const std::string_view line = "KaloIcReaderCardInfo_UnRegCallback";
  Log().Write(kLogPosRecv, 0, line, static_cast<int>(line.size()));
  std::unique_lock<std::mutex> lock(Bg().mu);
  if (Bg().run != nullptr) Bg().run->callback = nullptr;
  bool in_time = EndBackgroundThread(lock);
  return in_time ? 1 : 0;
}

}  // namespace cardelm
