/*
 * Implements DeviceAccess's customer-entry calls; each one picks the kiosk or the standard device
 * call by the kiosk flag and logs the call and its result. Cash receipt numbers are cut to 13
 * characters unless they begin with "15880000". Signature decides by the NO_CVM threshold, may
 * reuse a stored signature, and stores each new capture with a length prefix. GetAllTypeNumber
 * runs the reader, sign pad and keypad on threads that share a Race; the first delivery wins, and
 * the wait ends when any source ends or the poll limit passes. After that, remaining waits are
 * stopped, the threads joined, and the overridden settings restored.
 */
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "platform/wipe.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/device_access.h"
#include "terminal/service/dispatcher.h"
#include "terminal/service/module_access.h"
#include "terminal/service/wipe.h"

// What the customer enters through DeviceAccess: PIN and PIN-like entries, numbers, the
// identity number, the signature (decision, reuse, capture) and the cash receipt's number
// race between reader, sign pad and keypad.

namespace ordovan {

// The cut-off tail is wiped before the resize so it does not stay in the buffer; for example, an
// 18-character number keeps its first 13, while a number with the prefix is kept whole.
std::string CutReceiptNumber(std::string number) {
  if (number.size() > 13 && number.compare(0, 8, "15880000") != 0) {
    platform::SecureWipe(number.data() + 13, number.size() - 13);
    number.resize(13);
  }
  return number;
}

// The kiosk call allows up to 16 characters; the device result is returned unchanged, and the
// credit handler treats anything under 1 as failure.
int DeviceAccess::Pin(bool kiosk, const std::string& card_number, std::string* pin_block) {
  int rc;
  if (kiosk) {
    Log("Call KaloGetKioskPinExNew", 0);
    rc = devices_.GetKioskPinExNew(KO("비밀번호"), KO("비밀번호를 입력해주세요."), card_number, 16,
                                   pin_block);
    Log("Result KaloGetKioskPinExNew", rc);
  } else {
    Log("Call KaloGetPin", 0);
    rc = devices_.GetPin(card_number, pin_block);
    Log("Result KaloGetPin", rc);
  }
  return rc;
}

int DeviceAccess::PinLikeEntry(bool kiosk, std::string* digits) {
  int rc;
  if (kiosk) {
    Log("Call KaloGetKioskMsgExNew", 0);
    rc = devices_.GetKioskMsgExNew(KO("비밀번호"), KO("비밀번호를 입력해주세요."), 16, digits);
    Log("Result KaloGetKioskMsgExNew", rc);
  } else {
    Log("Call KaloGetMsg", 0);
    rc = devices_.GetMsg(0, KO("비밀번호를 입력해 주세요"), digits);
    Log("Result KaloGetMsg", rc);
  }
  return rc;
}

int DeviceAccess::CustomerNumber(bool kiosk, const std::string& prompt, int max_length,
                                 std::string* digits) {
  // The prompt is cut to its first 16 bytes; an empty prompt uses the default text.
  std::string text = prompt.empty() ? KO("번호를 입력해 주세요") : prompt.substr(0, 16);
  int rc;
  if (kiosk) {
    Log("Call KaloGetKioskMsgExNew", 0);
    rc = devices_.GetKioskMsgExNew(KO("사용자입력"), text, max_length, digits);
    Log("Result KaloGetKioskMsgExNew", rc);
  } else {
    Log("Call KaloGetMsgEx", 0);
    rc = devices_.GetMsgEx(0, max_length, text, digits);
    Log("Result KaloGetMsgEx", rc);
  }
  return rc;
}

// Type 2 is the point-card entry (up to 24 characters); any other type is a cash receipt number
// (up to 18, then cut). The result is 2 for a point entry with a separator, 1 for a number, and 0
// when nothing was entered; only the standard path passes a negative device code through.
int DeviceAccess::IdentityNumber(int type, bool kiosk, const std::string& title,
                                 const std::string& prompt, std::string* number) {
  // Cleared first, so no path leaves an earlier number behind.
  Wipe(number);
  const bool point = type == 2;
  const int max_length = point ? 24 : 18;
  int result = 0;
  if (kiosk) {
    NumberEntryRequest request;
    request.title = point ? (title.empty() ? KO("포인트카드") : title) : KO("현금영수증");
    request.prompt = point && !prompt.empty() ? prompt : KO("정보를 입력해주세요");
    request.max_length = max_length;
    request.display_mode = point ? 0 : 2;
    request.timeout_s = EntryTimeoutSeconds(config_.GetFlag("CONFIG", "SIGN_TIMEOUT", 16));
    Log("Call KeyInNewDlg", 0);
    EntryResult r = ui_ != nullptr ? ui_->AskNumber(request, waits_.keypad) : EntryResult();
    Log("Result KeyInNewDlg", r.code);
    if (r.code > 0 && !r.text.empty()) {
      *number = point ? std::move(r.text) : CutReceiptNumber(std::move(r.text));
      result = point && r.separator ? 2 : 1;
    }
  } else {
    Log("Call KaloGetMsg2", 0);
    int rc = devices_.GetMsg2(1, max_length, point ? KO("포인트카드 정보") : KO("현금영수증 정보"),
                              number);
    Log("Result KaloGetMsg2", rc);
    if (rc > 0 && !number->empty()) {
      if (!point) *number = CutReceiptNumber(std::move(*number));
      result = 1;
    } else {
      Wipe(number);
      result = rc > 0 ? 0 : rc;
    }
  }
  return result;
}

// 'C' keeps the current mark; every other value besides 'M' clears it.
void DeviceAccess::SetSignReuseMark(char mark) {
  if (mark == 'M') {
    sign_reuse_.store(1);
  } else if (mark != 'C') {
    sign_reuse_.store(0);
  }
}

int DeviceAccess::Signature(bool kiosk, int amount, std::string* sign_data, bool* captured) {
  *captured = false;
  Wipe(sign_data);
  std::string threshold_text = platform::TrimRight(config_.GetFlag("VIRTUAL_POS", "NO_CVM", 32));
  // A NO_CVM value that is not all digits counts as 0. For example, with a threshold of 50000 an
  // amount of 30000 returns 0 without a signature, while 60000 goes on to capture.
  long long threshold =
      platform::AllDigits(threshold_text) ? std::atoll(threshold_text.c_str()) : 0;
  if (threshold == kNoCvmNever || amount <= threshold) return 0;

  if (sign_reuse()) {
    std::string stored = config_.GetFlag("VIRTUAL_POS", "SIGN_DATA", 4096 + 8);
    // The stored form is four length digits followed by the data, for example "0005abcde"; it is
    // reused only when those digits equal the rest's length. Otherwise reuse is turned off and a
    // new signature is captured.
    if (stored.size() > 3 && stored.size() <= 4096 + 4 &&
        platform::AllDigits(stored.substr(0, 4)) &&
        std::atoi(stored.substr(0, 4).c_str()) == static_cast<int>(stored.size() - 4)) {
      *sign_data = stored.substr(4);
      return static_cast<int>(sign_data->size());
    }
    sign_reuse_.store(0);
  }

  std::string dir, file;
  SplitSignPath(platform::TrimRight(config_.GetFlag("VIRTUAL_POS", "SIGN_PATH", 1024)), &dir,
                &file);
  int rc;
  if (kiosk) {
    Log("Call KaloGetKioskSign", 0);
    rc = devices_.GetKioskSign(dir, file, sign_data);
    Log("Result KaloGetKioskSign", rc);
  } else {
    Log("Call KaloGetSign", 0);
    rc = devices_.GetSign(amount, dir, file, sign_data);
    Log("Result KaloGetSign", rc);
  }
  // When the pad cannot open, the customer may continue without a signature (returning 0); a No
  // answer, or no UI, returns the error.
  if (rc == kSignPadOpenError) {
    Log("SignPad Open Error", rc);
    MessageAnswer answer =
        ui_ == nullptr
            ? MessageAnswer::kNo
            : ui_->ShowMessage(KO("전자서명 수신 오류가 발생했습니다.\r\n\r\n전자서명 없이 거래를 "
                                  "진행하시겠습니까?"),
                               MessageButtons::kYesNo, kServerQuestionSeconds, MessageAnswer::kNo);
    if (answer == MessageAnswer::kYes) {
      Wipe(sign_data);
      return 0;
    }
    return rc;
  }
  if (rc < 0) return rc;
  *captured = rc > 0;
  // A new capture is stored only when it did not come from reuse, under a four-digit length kept
  // to four digits by the modulo.
  if (rc > 0 && !sign_reuse()) {
    char length[8];
    std::snprintf(length, sizeof length, "%04d", static_cast<int>(sign_data->size()) % 10000);
    config_.SetFlag("VIRTUAL_POS", "SIGN_DATA", length + *sign_data);
  }
  return rc;
}

// ---- the number race ----

namespace {

// Shared by the race's sources: the first to deliver claims the result; the others' results
// are dropped. The first source to end, for whatever reason (a number, the customer's
// cancel, a pad that did not open), ends the race: nobody is left waiting on the others.
// `ended` counts the sources that have finished.
struct Race {
  // compare_exchange lets exactly one source claim the result without taking mu first; later
  // sources get false and drop their value.
  std::atomic<bool> claimed{false};
  std::atomic<int> ended{0};
  std::mutex mu;
  std::condition_variable cv;
  std::string number;
  NumberSource source = NumberSource::kNone;
  bool done = false;  // a source delivered, or every source ended

  // True when this source won.
  bool Deliver(std::string* value, NumberSource from) {
    bool expected = false;
    if (!claimed.compare_exchange_strong(expected, true)) return false;
    std::lock_guard<std::mutex> lock(mu);
    number = std::move(*value);
    source = from;
    done = true;
    cv.notify_all();
    return true;
  }
  void End() {
    std::lock_guard<std::mutex> lock(mu);
    ended.fetch_add(1);
    done = true;
    cv.notify_all();
  }
  // A source that never ran (the keypad without a screen to show it on): counted as ended,
  // but the race goes on with the others.
  void StandAside(int total) {
    std::lock_guard<std::mutex> lock(mu);
    // Marks the race done only when this makes every source counted, so a source standing aside
    // does not end the race.
    if (ended.fetch_add(1) + 1 == total) done = true;
    cv.notify_all();
  }
  ~Race() { Wipe(&number); }
};

}  // namespace

// The reader runs unless its port starts with '0', and on the pad's own port only in combined
// mode. The pad runs on a port not starting with '0' or 'K' outside combined mode. The keypad
// always counts, so for example separate reader and pad ports, not combined, give a total of 3.
int DeviceAccess::GetAllTypeNumber(const std::string& terminal_id, const RaceSettings& s,
                                   int amount, std::string* number, NumberSource* source) {
  Log("Call GetAllTypeNumber", 0);
  *source = NumberSource::kNone;
  Wipe(number);
  const bool same_port = !s.sign_port.empty() && s.sign_port == s.reader_port;
  const bool reader_runs =
      !(!s.reader_port.empty() && s.reader_port[0] == '0') && (!same_port || s.combined);
  // The pad takes part on any port of its own kind, shared with the reader or not (then the
  // reader stays out, above).
  const bool pad_runs =
      !s.sign_port.empty() && s.sign_port[0] != '0' && s.sign_port[0] != 'K' && !s.combined;
  const int total = (reader_runs ? 1 : 0) + (pad_runs ? 1 : 0) + 1;

  Race race;
  std::vector<std::thread> threads;
  std::vector<DeviceKey> restore;
  std::string disp_before[2];

  // While the reader reads, both transaction displays are set to "0"; reader 2's port and baud are
  // blanked unless it can read along. The keys are restored only if the override succeeded.
  if (reader_runs) {
    disp_before[0] = platform::TrimRight(config_.GetFlag("CONFIG", "DISP_TRAN", 8));
    disp_before[1] = platform::TrimRight(config_.GetFlag("CONFIG", "DISP_PIN_TRAN", 8));
    std::vector<std::pair<DeviceKey, std::string>> values = {{kDispTranKey, "0"},
                                                             {kDispPinTranKey, "0"}};
    // Reader 2 reads along only where it cannot meet the sign pad's port.
    std::string reader2_port = platform::TrimRight(config_.GetFlag("CONFIG", "READER_PORT2", 17));
    bool reader2_joins = reader2_port != s.sign_port && !pad_runs;
    if (!reader2_joins && ReaderConfigured(2) == 1) {
      values.push_back({kReaderPort2Key, ""});
      values.push_back({kReaderBaud2Key, ""});
    }
    if (saved_.Override(values)) {
      for (const auto& [key, value] : values) restore.push_back(key);
    }
    const int media = s.combined ? 4 : 0;
    // The thread takes terminal_id by value and race by reference; race outlives it because every
    // thread is joined before return.
    threads.emplace_back([this, &race, terminal_id, amount, media, combined = s.combined] {
      std::string answer;
      Log("Call GetKaloIcReaderCardInfo", 0);
      int rc = devices_.IcReaderCardInfoSe(1, media, terminal_id, amount, &answer);
      Log("Result GetKaloIcReaderCardInfo", rc);
      if (rc > 0 && race.Deliver(&answer, NumberSource::kReader)) {
        Log(combined ? "Get GetAllTypeNumber GetKaloIcReaderCardInfoSe"
                     : "Get GetAllTypeNumber GetKaloIcReaderCardInfo",
            rc);
      }
      Wipe(&answer);
      race.End();
    });
  }
  // Waits up to stagger_ms for the race to end and reports whether it did. A later source starts
  // only if no earlier one ended within the stagger; otherwise it stands aside.
  auto wait_stagger = [&] {
    std::unique_lock<std::mutex> lock(race.mu);
    race.cv.wait_for(lock, std::chrono::milliseconds(s.stagger_ms), [&] { return race.done; });
    return race.done;
  };
  if (pad_runs && !wait_stagger()) {
    threads.emplace_back([this, &race] {
      std::string digits;
      Log("Call KaloGetMsg2", 0);
      int rc = devices_.GetMsg2(1, 18, KO("현금영수증 정보"), &digits);
      Log("Result KaloGetMsg2", rc);
      if (rc > 0) {
        // The pad's number is cut like any receipt number before it is delivered.
        digits = CutReceiptNumber(std::move(digits));
        if (race.Deliver(&digits, NumberSource::kSignPad)) {
          Log("Get GetAllTypeNumber KaloGetMsg2", rc);
        }
      }
      Wipe(&digits);
      race.End();
    });
  } else if (pad_runs) {
    race.StandAside(total);
  }
  if (!wait_stagger()) {
    const int keypad_timeout = EntryTimeoutSeconds(config_.GetFlag("CONFIG", "SIGN_TIMEOUT", 16));
    threads.emplace_back([this, &race, total, keypad_timeout] {
      NumberEntryRequest request;
      request.title = KO("현금영수증");
      request.prompt = KO("현금영수증 정보를 입력해주세요.");
      request.max_length = 18;
      request.timeout_s = keypad_timeout;
      // Without a UI the keypad reports kEntryNoScreen and stands aside instead of ending the
      // race.
      EntryResult r = ui_ != nullptr ? ui_->AskNumber(request, waits_.keypad)
                                     : EntryResult(kEntryNoScreen, "", false);
      if (r.code > 0 && !r.text.empty()) {
        std::string text = CutReceiptNumber(std::move(r.text));
        if (race.Deliver(&text, NumberSource::kKeypad)) {
          Log("Get GetAllTypeNumber KeyInNewDlg", r.code);
        }
        Wipe(&text);
      }
      if (r.code == kEntryNoScreen) {
        race.StandAside(total);
      } else {
        race.End();
      }
    });
  } else {
    race.StandAside(total);
  }

  {
    std::unique_lock<std::mutex> lock(race.mu);
    // Waits up to limit_polls times 100 ms; for example, 300 polls give 30 seconds.
    for (int i = 0; i < s.limit_polls && !race.done; ++i) {
      race.cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return race.done; });
    }
  }
  // The losers (or everyone, after the time limit) are stopped before their threads are
  // joined, so no device wait outlives the race.
  if (race.ended.load() < total) {
    devices_.StopProcess(0);
    waits_.ClearAll();
  }
  for (std::thread& t : threads) t.join();
  if (!restore.empty()) {
    saved_.Restore(restore);
    // The displays come back on where they were on or unset.
    if (disp_before[0].empty()) config_.SetFlag("CONFIG", "DISP_TRAN", "1");
    if (disp_before[1].empty()) config_.SetFlag("CONFIG", "DISP_PIN_TRAN", "1");
  }
  int result = 0;
  {
    std::lock_guard<std::mutex> lock(race.mu);
    // A claimed race means one source delivered; the number is copied under mu, while the Race
    // destructor wipes its own copy.
    if (race.claimed.load()) {
      *number = race.number;
      *source = race.source;
      result = 1;
    }
  }
  Log("Result GetAllTypeNumber", result);
  return result;
}

// Unlike Signature there is no threshold, reuse or storing; any result of 0 or less leaves
// sign_data wiped.
int DeviceAccess::CaptureSignature(bool kiosk, int amount, const std::string& dir,
                                   const std::string& file, std::string* sign_data) {
  Wipe(sign_data);
  int rc;
  if (kiosk) {
    Log("Call KaloGetKioskSign", 0);
    rc = devices_.GetKioskSign(dir, file, sign_data);
    Log("Result KaloGetKioskSign", rc);
  } else {
    Log("Call KaloGetSign", 0);
    rc = devices_.GetSign(amount, dir, file, sign_data);
    Log("Result KaloGetSign", rc);
  }
  if (rc == kSignPadOpenError) Log("SignPad Open Error", rc);
  if (rc <= 0) Wipe(sign_data);
  return rc;
}

}  // namespace ordovan
