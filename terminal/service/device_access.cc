#include "terminal/service/device_access.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "include/cardelm.h"
#include "platform/ini/ini_file.h"
#include "platform/text.h"
#include "platform/wipe.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/dispatcher.h"
#include "terminal/service/module_access.h"
#include "terminal/service/wipe.h"

namespace ordovan {
namespace {

constexpr char kPosId[] = "KALORNDPOS1";
constexpr char kPosVersion[] = "122C";
constexpr size_t kAnswerBuffer = 8192;

// A module output buffer that is wiped whatever happens.
class OutBuffer {
 public:
  explicit OutBuffer(size_t size) : buf_(size + 1, '\0') {}
  ~OutBuffer() { platform::SecureWipe(&buf_); }
  char* data() { return buf_.data(); }
  // The first `n` bytes (cut to the buffer), or up to the first NUL when n < 0.
  void CopyTo(std::string* out, int n) {
    size_t len = n < 0 ? std::strlen(buf_.data())
                       : std::min<size_t>(static_cast<size_t>(n), buf_.size() - 1);
    Wipe(out);
    out->reserve(len);
    out->assign(buf_.data(), len);
  }

 private:
  std::vector<char> buf_;
};

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

constexpr DeviceKey kSignPort{"CONFIG", "SIGN_PORT"};
constexpr DeviceKey kSignBaud{"CONFIG", "SIGN_BAUDRATE"};
constexpr DeviceKey kReaderPort[3] = {{}, {"CONFIG", "READER_PORT"}, {"CONFIG", "READER_PORT2"}};
constexpr DeviceKey kReaderBaud[3] = {
    {}, {"CONFIG", "READER_BAUDRATE"}, {"CONFIG", "READER_BAUDRATE2"}};
constexpr DeviceKey kMsgCard{"CONFIG", "IC_MSG_CARD"};
constexpr DeviceKey kMsgFallback{"CONFIG", "IC_MSG_FALLBACK"};
constexpr DeviceKey kDispTran{"CONFIG", "DISP_TRAN"};
constexpr DeviceKey kDispPinTran{"CONFIG", "DISP_PIN_TRAN"};

// Every key the terminal program ever rewrites for a call: what a start-up recovery looks at.
constexpr DeviceKey kRewritable[] = {kSignPort,      kSignBaud,      kReaderPort[1], kReaderBaud[1],
                                     kReaderPort[2], kReaderBaud[2], kMsgCard,       kMsgFallback,
                                     kDispTran,      kDispPinTran};

constexpr char kRecordSection[] = "SAVED_DEVICE_KEYS";

std::string RecordKey(const DeviceKey& k) { return std::string(k.section) + "." + k.key; }

}  // namespace

// ---- the module through include/cardelm.h ----

int CardelmDevices::IcReaderGetAuthInfoIdx(int reader, std::string* auth_info) {
  OutBuffer out(64), extra(64);
  int rc = ::KaloIcReaderGetAuthInfoIdx(reader, kPosId, kPosVersion, out.data(), extra.data());
  if (rc >= 0) out.CopyTo(auth_info, -1);
  return rc;
}

int CardelmDevices::RfReaderGetAuthInfo(std::string* auth_info) {
  OutBuffer out(64), extra(64);
  int rc = ::KaloRfReaderGetAuthInfo(kPosId, kPosVersion, out.data(), extra.data());
  if (rc >= 0) out.CopyTo(auth_info, -1);
  return rc;
}

int CardelmDevices::IcReaderCardInfoSe(int tran_type, int media_type,
                                       const std::string& terminal_id, int amount,
                                       std::string* answer) {
  OutBuffer out(kAnswerBuffer);
  int rc = ::KaloIcReaderCardInfoSe(tran_type, media_type, terminal_id.c_str(), amount, out.data());
  if (rc > 0) out.CopyTo(answer, rc);
  return rc;
}

int CardelmDevices::IcReaderCardInfoSePrompted(int tran_type, int media_type,
                                               const std::string& terminal_id, int amount,
                                               const std::string& card_prompt,
                                               const std::string& fallback_prompt,
                                               std::string* answer) {
  OutBuffer out(kAnswerBuffer);
  int rc =
      ::KaloIcReaderCardInfoSePrompted(tran_type, media_type, terminal_id.c_str(), amount,
                                       card_prompt.c_str(), fallback_prompt.c_str(), out.data());
  if (rc > 0) out.CopyTo(answer, rc);
  return rc;
}

int CardelmDevices::IcReaderCardEncrypt(const std::string& card_text, std::string* answer) {
  OutBuffer out(kAnswerBuffer);
  int rc = ::KaloIcReaderCardEncrypt(card_text.c_str(), out.data());
  if (rc > 0) out.CopyTo(answer, rc);
  return rc;
}

int CardelmDevices::IcReaderInitEx(const std::string& media_type) {
  return ::KaloIcReaderInitEx(media_type.c_str());
}

int CardelmDevices::RfCreditCardInfoEx(const std::string& terminal_id, const std::string& card_type,
                                       const std::string& amount, const std::string& msg1,
                                       const std::string& msg2, std::string* answer) {
  OutBuffer out(kAnswerBuffer);
  int rc = ::KaloRfCreditCardInfoEx(terminal_id.c_str(), card_type.c_str(), amount.c_str(),
                                    msg1.c_str(), msg2.c_str(), "", out.data());
  if (rc > 0) out.CopyTo(answer, rc);
  return rc;
}

int CardelmDevices::QrIsCmp(const std::string& qr) { return ::KaloQrIsCmp(qr.c_str()); }

int CardelmDevices::QrCardInfo(const std::string& qr, const std::string& terminal_id, int amount,
                               std::string* answer) {
  OutBuffer out(kAnswerBuffer);
  int rc = ::KaloQrCardInfo(qr.c_str(), terminal_id.c_str(), amount, out.data());
  if (rc > 0) out.CopyTo(answer, rc);
  return rc;
}

int CardelmDevices::GetPin(const std::string& card_number, std::string* pin_block) {
  OutBuffer out(64);
  int rc = ::KaloGetPin(card_number.c_str(), out.data());
  if (rc > 0) out.CopyTo(pin_block, rc);
  return rc;
}

int CardelmDevices::GetKioskPinExNew(const std::string& title, const std::string& prompt,
                                     const std::string& card_number, int max_length,
                                     std::string* pin_block) {
  OutBuffer out(64);
  int rc = ::KaloGetKioskPinExNew(title.c_str(), prompt.c_str(), card_number.c_str(), max_length,
                                  out.data());
  if (rc > 0) out.CopyTo(pin_block, rc);
  return rc;
}

int CardelmDevices::GetSign(int amount, const std::string& dir, const std::string& file,
                            std::string* sign_data) {
  OutBuffer out(kAnswerBuffer);
  int rc = ::KaloGetSign(amount, dir.c_str(), file.c_str(), out.data());
  if (rc >= 0) out.CopyTo(sign_data, rc);
  return rc;
}

int CardelmDevices::GetKioskSign(const std::string& dir, const std::string& file,
                                 std::string* sign_data) {
  OutBuffer out(kAnswerBuffer);
  int rc = ::KaloGetKioskSign(dir.c_str(), file.c_str(), out.data());
  if (rc >= 0) out.CopyTo(sign_data, rc);
  return rc;
}

int CardelmDevices::GetMsg2(int masking, int max_length, const std::string& prompt,
                            std::string* digits) {
  OutBuffer out(64);
  int rc = ::KaloGetMsg2(masking, max_length, prompt.c_str(), out.data());
  if (rc > 0) out.CopyTo(digits, rc);
  return rc;
}

int CardelmDevices::GetMsg(int masking, const std::string& prompt, std::string* digits) {
  OutBuffer out(64);
  int rc = ::KaloGetMsg(masking, prompt.c_str(), out.data());
  if (rc > 0) out.CopyTo(digits, rc);
  return rc;
}

int CardelmDevices::GetMsgEx(int masking, int max_length, const std::string& prompt,
                             std::string* digits) {
  OutBuffer out(64);
  int rc = ::KaloGetMsgEx(masking, max_length, prompt.c_str(), out.data());
  if (rc > 0) out.CopyTo(digits, rc);
  return rc;
}

int CardelmDevices::GetKioskMsgExNew(const std::string& title, const std::string& prompt,
                                     int max_length, std::string* digits) {
  OutBuffer out(64);
  int rc = ::KaloGetKioskMsgExNew(title.c_str(), prompt.c_str(), max_length, out.data());
  if (rc > 0) out.CopyTo(digits, rc);
  return rc;
}

int CardelmDevices::IcCashReaderCardInfo(int tran_type, const std::string& terminal_id,
                                         std::string* block) {
  OutBuffer out(kAnswerBuffer);
  int rc = ::KaloIcCashReaderCardInfo(tran_type, terminal_id.c_str(), out.data());
  if (rc > 0) out.CopyTo(block, rc);
  return rc;
}

int CardelmDevices::StopProcess(int type) { return ::KaloStopProcess(type); }

// ---- saved device keys ----

SavedDeviceKeys::SavedDeviceKeys(ModuleAccess& config, std::string record_path, ActivityLog* log)
    : config_(config), path_(std::move(record_path)), log_(log) {}

bool SavedDeviceKeys::Override(std::span<const std::pair<DeviceKey, std::string>> values) {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::pair<std::string, std::string>> record;
  platform::IniSnapshot now = platform::IniSnapshot::Load(path_);
  for (const auto& [key, value] : values) {
    (void)value;
    std::string name = RecordKey(key);
    const std::string_view* kept = now.Find(kRecordSection, name);
    if (kept != nullptr && !kept->empty()) continue;  // the first original stays
    // "v" in front: an empty original is still an original.
    record.emplace_back(name, "v" + config_.GetFlag(key.section, key.key, 256));
  }
  if (!record.empty() && !platform::WriteProfileStrings(path_, kRecordSection, record)) {
    if (log_ != nullptr) log_->Write("Device keys not recorded, configuration left as it is", -1);
    return false;
  }
  for (const auto& [key, value] : values) config_.SetFlag(key.section, key.key, value);
  return true;
}

void SavedDeviceKeys::Restore(std::span<const DeviceKey> keys) {
  if (keys.empty()) return;  // every card read asks, mostly with nothing hidden
  std::lock_guard<std::mutex> lock(mu_);
  platform::IniSnapshot now = platform::IniSnapshot::Load(path_);
  std::vector<std::pair<std::string, std::string>> cleared;
  for (const DeviceKey& key : keys) {
    std::string name = RecordKey(key);
    const std::string_view* kept = now.Find(kRecordSection, name);
    if (kept == nullptr || kept->empty()) continue;
    config_.SetFlag(key.section, key.key, std::string(kept->substr(1)));
    cleared.emplace_back(name, "");
  }
  // Only once the configuration holds the originals again is the record let go.
  if (!cleared.empty()) platform::WriteProfileStrings(path_, kRecordSection, cleared);
}

int SavedDeviceKeys::RecoverAtStart() {
  std::vector<DeviceKey> left;
  {
    platform::IniSnapshot now = platform::IniSnapshot::Load(path_);
    for (const DeviceKey& key : kRewritable) {
      const std::string_view* kept = now.Find(kRecordSection, RecordKey(key));
      if (kept != nullptr && !kept->empty()) left.push_back(key);
    }
  }
  if (left.empty()) return 0;
  Restore(left);
  if (log_ != nullptr) {
    log_->Write("Device keys restored after an interrupted call", static_cast<int>(left.size()));
  }
  return static_cast<int>(left.size());
}

// ---- helpers ----

bool BarcodeToCardText(std::string_view barcode, std::string* card_text) {
  if (barcode.size() != 21) return false;
  Wipe(card_text);
  card_text->reserve(38);
  card_text->append(barcode.substr(0, 16));
  card_text->append("=8911");
  card_text->append(12, ' ');
  card_text->append(barcode.substr(16, 5));
  return true;
}

std::string AuthInfoFromIdentity(std::string_view id, std::string_view version) {
  // The layout the reader itself gives (and the host checks): name and version cut to 12
  // and 4, led by '#' to 16. Blanks in front would not match the reader's own block.
  auto half = [](std::string_view a, std::string_view b) {
    a = a.substr(0, 12);
    b = b.substr(0, 4);
    return std::string(16 - a.size() - b.size(), '#') + std::string(a) + std::string(b);
  };
  return half(id, version) + half(kPosId, kPosVersion);
}

std::string CutReceiptNumber(std::string number) {
  if (number.size() > 13 && number.compare(0, 8, "15880000") != 0) {
    platform::SecureWipe(number.data() + 13, number.size() - 13);
    number.resize(13);
  }
  return number;
}

// ---- device access ----

DeviceAccess::DeviceAccess(ModuleAccess& config, DeviceModule& devices, ActivityLog* log,
                           OperatorUi* ui, EntryWaits& waits, std::string record_path)
    : config_(config),
      devices_(devices),
      log_(log),
      ui_(ui),
      saved_(config, std::move(record_path), log),
      waits_(waits) {}

void DeviceAccess::Log(std::string_view text, int number) {
  if (log_ != nullptr) log_->Write(text, number);
}

void DeviceAccess::SetReaderIdentity(int reader, std::string id, std::string version) {
  if (reader < 1 || reader > 3) return;
  std::lock_guard<std::mutex> lock(identity_mu_);
  identity_id_[reader] = TrimRight(std::move(id));
  identity_version_[reader] = TrimRight(std::move(version));
}

int DeviceAccess::CheckDeviceKeys(const char* section, const char* port_key, const char* baud_key) {
  const char* const keys[] = {port_key, baud_key};
  std::vector<std::string> values = config_.GetFlags(section, keys, 17);
  std::string port = TrimRight(std::move(values[0]));
  std::string baud = TrimRight(std::move(values[1]));
  if (port.empty() || baud.empty()) return kDeviceKeyEmpty;
  if (!AllDigits(port) || !AllDigits(baud)) return kDeviceKeyNotDigits;
  if (port[0] == '0' || baud[0] == '0') return kDeviceKeyZero;
  return 1;
}

int DeviceAccess::ReaderConfigured(int reader) {
  if (reader != 1 && reader != 2) return kDeviceKeyEmpty;
  return CheckDeviceKeys("CONFIG", kReaderPort[reader].key, kReaderBaud[reader].key);
}

void DeviceAccess::WritePortFields(const std::string& sign_port, const std::string& sign_baud,
                                   const std::string& reader_port, const std::string& reader_baud) {
  // Each write replaces the whole file on disk; a port that is already there is left alone.
  const std::pair<const char*, const std::string*> fields[] = {{"SIGN_PORT", &sign_port},
                                                               {"SIGN_BAUDRATE", &sign_baud},
                                                               {"READER_PORT", &reader_port},
                                                               {"READER_BAUDRATE", &reader_baud}};
  const char* const keys[] = {"SIGN_PORT", "SIGN_BAUDRATE", "READER_PORT", "READER_BAUDRATE"};
  const std::vector<std::string> stored = config_.GetFlags("CONFIG", keys, 17);
  for (size_t i = 0; i < std::size(fields); ++i) {
    if (TrimRight(stored[i]) != *fields[i].second)
      config_.SetFlag("CONFIG", keys[i], *fields[i].second);
  }
  Log("SIGN_PORT : " + sign_port + " | SIGN_BAUDRATE : " + sign_baud +
          " | READER_PORT : " + reader_port + " | READER_BAUDRATE : " + reader_baud,
      0);
}

void DeviceAccess::OpenError(int rc, bool rf) {
  if (!rf && rc == kIcReaderOpenError) {
    Log("ICReader Open Error", rc);
    if (ui_ != nullptr) {
      ui_->ShowMessage(KO("IC리더기 연결을 확인해 주세요"), MessageButtons::kOk, 0,
                       MessageAnswer::kOk);
    }
  } else if (rf && rc == kRfReaderOpenError) {
    Log("RFReader Open Error", rc);
    if (ui_ != nullptr) {
      ui_->ShowMessage(KO("싸인패드 연결을 확인해 주세요"), MessageButtons::kOk, 0,
                       MessageAnswer::kOk);
    }
  }
}

int DeviceAccess::ReaderAuthInfo(int reader, std::string* out) {
  {
    std::lock_guard<std::mutex> lock(identity_mu_);
    if (reader >= 1 && reader <= 3 && !identity_id_[reader].empty() &&
        !identity_version_[reader].empty()) {
      *out = AuthInfoFromIdentity(identity_id_[reader], identity_version_[reader]);
      return static_cast<int>(out->size());
    }
  }
  if (reader == 3) return RfAuthInfo(out);
  Log("Call KaloIcReaderGetAuthInfoIdx[" + std::to_string(reader) + "]", 0);
  int rc = devices_.IcReaderGetAuthInfoIdx(reader, out);
  Log("Result KaloIcReaderGetAuthInfoIdx", rc);
  OpenError(rc, false);
  return rc;
}

int DeviceAccess::RfAuthInfo(std::string* out) {
  {
    std::lock_guard<std::mutex> lock(identity_mu_);
    if (!identity_id_[3].empty() && !identity_version_[3].empty()) {
      *out = AuthInfoFromIdentity(identity_id_[3], identity_version_[3]);
      return static_cast<int>(out->size());
    }
  }
  int swap = SwapPorts("VIRTUAL_POS", "RF_READER_PORT", "RF_READER_BAUDRATE");
  if (swap < 0) return swap;
  Log("Call KaloRfReaderGetAuthInfo", 0);
  int rc = devices_.RfReaderGetAuthInfo(out);
  Log("Result KaloRfReaderGetAuthInfo", rc);
  RestorePorts();
  OpenError(rc, true);
  return rc;
}

bool DeviceAccess::HideReaders(bool reader1, bool reader2, std::vector<DeviceKey>* hidden) {
  std::vector<std::pair<DeviceKey, std::string>> blank;
  const bool hide[3] = {false, reader1, reader2};
  const std::atomic<int>* passed[3] = {nullptr, &integrity_.reader1, &integrity_.reader2};
  for (int r = 1; r <= 2; ++r) {
    if (!hide[r] || passed[r]->load() != 0 || ReaderConfigured(r) != 1) continue;
    blank.push_back({kReaderPort[r], ""});
    blank.push_back({kReaderBaud[r], ""});
  }
  if (blank.empty()) return true;
  if (!saved_.Override(blank)) return false;
  for (const auto& [key, value] : blank) hidden->push_back(key);
  return true;
}

int DeviceAccess::CardRead(int tran_type, int media_type, const std::string& terminal_id,
                           int amount, std::string* answer) {
  return HiddenReadersCardRead(tran_type, media_type, terminal_id, amount, nullptr, answer);
}

int DeviceAccess::HiddenReadersCardRead(int tran_type, int media_type,
                                        const std::string& terminal_id, int amount,
                                        const std::string* prompt, std::string* answer) {
  std::vector<DeviceKey> hidden;
  if (!HideReaders(false, true, &hidden)) return kSwapNotRecorded;
  Log("Call KaloIcReaderCardInfoSe", 0);
  int rc = prompt == nullptr
               ? devices_.IcReaderCardInfoSe(tran_type, media_type, terminal_id, amount, answer)
               : devices_.IcReaderCardInfoSePrompted(tran_type, media_type, terminal_id, amount,
                                                     *prompt, *prompt, answer);
  Log("Result KaloIcReaderCardInfoSe", rc);
  saved_.Restore(hidden);
  OpenError(rc, false);
  return rc;
}

int DeviceAccess::CardReadPassedReaders(const std::string& terminal_id, int amount,
                                        std::string* answer) {
  bool any = (integrity_.reader1.load() != 0 && ReaderConfigured(1) == 1) ||
             (integrity_.reader2.load() != 0 && ReaderConfigured(2) == 1);
  if (!any) return -1;
  std::vector<DeviceKey> hidden;
  if (!HideReaders(true, true, &hidden)) return kSwapNotRecorded;
  Log("Call KaloIcReaderCardInfoSe", 0);
  int rc = devices_.IcReaderCardInfoSe(2, 10, terminal_id, amount, answer);
  Log("Result KaloIcReaderCardInfoSe", rc);
  saved_.Restore(hidden);
  OpenError(rc, false);
  return rc;
}

int DeviceAccess::CardReadWithPrompts(const std::string& terminal_id, int amount,
                                      std::string* answer) {
  // The prompts go with the call: written into the shared configuration (and recorded, and
  // put back) they cost four replacements of that file per reading and showed this text to
  // every other program reading it meanwhile.
  const std::string prompt = KO("카드를 리딩해 주세요");
  return HiddenReadersCardRead(0, 0, terminal_id, amount, &prompt, answer);
}

int DeviceAccess::SwapPorts(const char* section, const char* port_key, const char* baud_key) {
  int ok = CheckDeviceKeys(section, port_key, baud_key);
  if (ok < 0) return ok;
  std::lock_guard<std::mutex> lock(swap_mu_);
  if (swap_active_) return kSwapActive;
  const std::pair<DeviceKey, std::string> values[] = {
      {kSignPort, TrimRight(config_.GetFlag(section, port_key, 17))},
      {kSignBaud, TrimRight(config_.GetFlag(section, baud_key, 17))}};
  if (!saved_.Override(values)) return kSwapNotRecorded;
  swap_active_ = true;
  return 1;
}

int DeviceAccess::RestorePorts() {
  std::lock_guard<std::mutex> lock(swap_mu_);
  if (!swap_active_) return kSwapNotActive;
  const DeviceKey keys[] = {kSignPort, kSignBaud};
  saved_.Restore(keys);
  swap_active_ = false;
  return 1;
}

int DeviceAccess::RfCreditCard(int reader, const std::string& terminal_id, int amount,
                               std::string* answer) {
  int swap = reader == 1 || reader == 2
                 ? SwapPorts("CONFIG", kReaderPort[reader].key, kReaderBaud[reader].key)
                 : SwapPorts("VIRTUAL_POS", "RF_READER_PORT", "RF_READER_BAUDRATE");
  if (swap < 0) return swap;
  char amount_text[16];
  std::snprintf(amount_text, sizeof amount_text, "%08d", amount);
  Log("Call KaloRfCreditCardInfoEx", 0);
  int rc = devices_.RfCreditCardInfoEx(terminal_id, "1", amount_text, KO("RF카드를"),
                                       KO("단말기에"), answer);
  Log("Result KaloRfCreditCardInfoEx", rc);
  RestorePorts();
  OpenError(rc, true);
  return rc;
}

int DeviceAccess::QrIsCmp(const std::string& qr) { return devices_.QrIsCmp(qr); }

int DeviceAccess::QrCardInfo(const std::string& qr, const std::string& terminal_id, int amount,
                             std::string* answer) {
  Log("Call KaloQrCardInfo", 0);
  int rc = devices_.QrCardInfo(qr, terminal_id, amount, answer);
  Log("Result KaloQrCardInfo", rc);
  return rc;
}

int DeviceAccess::CardEncrypt(const std::string& card_text, std::string* answer) {
  Log("Call KaloIcReaderCardEncrypt", 0);
  int rc = devices_.IcReaderCardEncrypt(card_text, answer);
  Log("Result KaloIcReaderCardEncrypt", rc);
  return rc;
}

int DeviceAccess::ReaderInitEx(const std::string& media_type) {
  Log("Call KaloIcReaderInitEx", 0);
  int rc = devices_.IcReaderInitEx(media_type);
  Log("Result KaloIcReaderInitEx", rc);
  OpenError(rc, false);
  return rc;
}

EntryResult DeviceAccess::AskBarcode() {
  if (ui_ == nullptr) return EntryResult();
  AppCardRequest request = app_card_ ? app_card_() : AppCardRequest{};
  return ui_->AskAppCard(request, waits_.app_card);
}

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

int DeviceAccess::CashCardRead(bool option, const std::string& terminal_id, std::string* block) {
  Log("Call KaloIcCashReaderCardInfo", 0);
  int rc = devices_.IcCashReaderCardInfo(option ? 1 : 0, terminal_id, block);
  Log("Result KaloIcCashReaderCardInfo", rc);
  OpenError(rc, false);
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

int DeviceAccess::IdentityNumber(int type, bool kiosk, const std::string& title,
                                 const std::string& prompt, std::string* number) {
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
  std::string threshold_text = TrimRight(config_.GetFlag("VIRTUAL_POS", "NO_CVM", 32));
  long long threshold = AllDigits(threshold_text) ? std::atoll(threshold_text.c_str()) : 0;
  if (threshold == kNoCvmNever || amount <= threshold) return 0;

  if (sign_reuse()) {
    std::string stored = config_.GetFlag("VIRTUAL_POS", "SIGN_DATA", 4096 + 8);
    if (stored.size() > 3 && stored.size() <= 4096 + 4 && AllDigits(stored.substr(0, 4)) &&
        std::atoi(stored.substr(0, 4).c_str()) == static_cast<int>(stored.size() - 4)) {
      *sign_data = stored.substr(4);
      return static_cast<int>(sign_data->size());
    }
    sign_reuse_.store(0);
  }

  std::string dir, file;
  SplitSignPath(TrimRight(config_.GetFlag("VIRTUAL_POS", "SIGN_PATH", 1024)), &dir, &file);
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
  if (rc == kSignPadOpenError) {
    Log("SignPad Open Error", rc);
    MessageAnswer answer =
        ui_ == nullptr
            ? MessageAnswer::kNo
            : ui_->ShowMessage(KO("전자서명 수신 오류가 발생했습니다.\r\n\r\n전자서명 없이 거래를 "
                                  "진행하시겠습니까?"),
                               MessageButtons::kYesNo, 0, MessageAnswer::kNo);
    if (answer == MessageAnswer::kYes) {
      Wipe(sign_data);
      return 0;
    }
    return rc;
  }
  if (rc < 0) return rc;
  *captured = rc > 0;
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
// are dropped. `ended` counts the sources that have finished.
struct Race {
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
  void End(int total) {
    std::lock_guard<std::mutex> lock(mu);
    if (ended.fetch_add(1) + 1 == total) done = true;
    cv.notify_all();
  }
  ~Race() { Wipe(&number); }
};

}  // namespace

int DeviceAccess::GetAllTypeNumber(const std::string& terminal_id, const RaceSettings& s,
                                   int amount, std::string* number, NumberSource* source) {
  Log("Call GetAllTypeNumber", 0);
  *source = NumberSource::kNone;
  Wipe(number);
  const bool same_port = !s.sign_port.empty() && s.sign_port == s.reader_port;
  const bool reader_runs =
      !(!s.reader_port.empty() && s.reader_port[0] == '0') && (!same_port || s.combined);
  const bool pad_runs = !s.sign_port.empty() && s.sign_port[0] != '0' && s.sign_port[0] != 'K' &&
                        !s.combined && !same_port;
  const int total = (reader_runs ? 1 : 0) + (pad_runs ? 1 : 0) + 1;

  Race race;
  std::vector<std::thread> threads;
  std::vector<DeviceKey> restore;
  std::string disp_before[2];

  if (reader_runs) {
    disp_before[0] = TrimRight(config_.GetFlag("CONFIG", "DISP_TRAN", 8));
    disp_before[1] = TrimRight(config_.GetFlag("CONFIG", "DISP_PIN_TRAN", 8));
    std::vector<std::pair<DeviceKey, std::string>> values = {{kDispTran, "0"}, {kDispPinTran, "0"}};
    // Reader 2 reads along only where it cannot meet the sign pad's port.
    std::string reader2_port = TrimRight(config_.GetFlag("CONFIG", "READER_PORT2", 17));
    bool reader2_joins = reader2_port != s.sign_port && !pad_runs;
    if (!reader2_joins && ReaderConfigured(2) == 1) {
      values.push_back({kReaderPort[2], ""});
      values.push_back({kReaderBaud[2], ""});
    }
    if (saved_.Override(values)) {
      for (const auto& [key, value] : values) restore.push_back(key);
    }
    const int media = s.combined ? 4 : 0;
    threads.emplace_back([this, &race, total, terminal_id, amount, media, combined = s.combined] {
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
      race.End(total);
    });
  }
  auto wait_stagger = [&] {
    std::unique_lock<std::mutex> lock(race.mu);
    race.cv.wait_for(lock, std::chrono::milliseconds(s.stagger_ms), [&] { return race.done; });
    return race.done;
  };
  if (pad_runs && !wait_stagger()) {
    threads.emplace_back([this, &race, total] {
      std::string digits;
      Log("Call KaloGetMsg2", 0);
      int rc = devices_.GetMsg2(1, 18, KO("현금영수증 정보"), &digits);
      Log("Result KaloGetMsg2", rc);
      if (rc > 0) {
        digits = CutReceiptNumber(std::move(digits));
        if (race.Deliver(&digits, NumberSource::kSignPad)) {
          Log("Get GetAllTypeNumber KaloGetMsg2", rc);
        }
      }
      Wipe(&digits);
      race.End(total);
    });
  } else if (pad_runs) {
    race.End(total);
  }
  if (!wait_stagger()) {
    threads.emplace_back([this, &race, total] {
      NumberEntryRequest request;
      request.title = KO("현금영수증");
      request.prompt = KO("현금영수증 정보를 입력해주세요.");
      request.max_length = 18;
      EntryResult r = ui_ != nullptr ? ui_->AskNumber(request, waits_.keypad) : EntryResult();
      if (r.code > 0 && !r.text.empty()) {
        std::string text = CutReceiptNumber(std::move(r.text));
        if (race.Deliver(&text, NumberSource::kKeypad)) {
          Log("Get GetAllTypeNumber KeyInNewDlg", r.code);
        }
        Wipe(&text);
      }
      race.End(total);
    });
  } else {
    race.End(total);
  }

  {
    std::unique_lock<std::mutex> lock(race.mu);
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
    if (race.claimed.load()) {
      *number = race.number;
      *source = race.source;
      result = 1;
    }
  }
  Log("Result GetAllTypeNumber", result);
  return result;
}

// ---- Reader maintenance and customer input on request (I, R, P) ----

namespace {

// A status output of at most 16 bytes; the module does not promise a terminator.
std::string StatusField(const char (&buf)[17]) { return std::string(buf, strnlen(buf, 16)); }

void FillStatus(const char (&hw)[17], const char (&s1)[17], const char (&s2)[17],
                const char (&name)[17], const char (&version)[17], const char (&id)[17],
                ReaderStatus* status) {
  status->hw = StatusField(hw);
  status->status1 = StatusField(s1);
  status->status2 = StatusField(s2);
  status->name = StatusField(name);
  status->version = StatusField(version);
  status->module_id = StatusField(id);
}

// The reader's answer to an integrity test can be up to 512 bytes; nothing of it is used.
constexpr size_t kIntegrityAnswer = 513;

}  // namespace

int CardelmReaderModule::IcStatus(int reader, ReaderStatus* status) {
  char hw[17] = {}, s1[17] = {}, s2[17] = {}, name[17] = {}, version[17] = {}, id[17] = {};
  int rc = ::KaloIcReaderStatusIdx(reader, hw, s1, s2, name, version, id);
  if (rc >= 1) FillStatus(hw, s1, s2, name, version, id, status);
  return rc;
}

int CardelmReaderModule::RfStatus(ReaderStatus* status) {
  char hw[17] = {}, s1[17] = {}, s2[17] = {}, name[17] = {}, version[17] = {}, id[17] = {};
  int rc = ::KaloRfReaderStatus(hw, s1, s2, name, version, id);
  if (rc >= 1) FillStatus(hw, s1, s2, name, version, id, status);
  return rc;
}

int CardelmReaderModule::IcIntegrity(int reader) {
  std::vector<char> out(kIntegrityAnswer, '\0');
  return ::KaloIcReaderIntegrityIdx(reader, out.data());
}

int CardelmReaderModule::RfIntegrity() {
  std::vector<char> out(kIntegrityAnswer, '\0');
  return ::KaloRfReaderIntegrity(out.data());
}

int CardelmReaderModule::IcSetTime(int reader) { return ::KaloIcReaderSetTimeIdx(reader); }
int CardelmReaderModule::RfSetTime() { return ::KaloRfReaderSetTime(); }
int CardelmReaderModule::RfInit() { return ::KaloRfReaderInit(); }

int CardelmReaderModule::SettingDevice(const std::string& type, const std::string& value) {
  return ::KaloIcReaderSettingDevice(type.c_str(), value.c_str());
}

int CardelmReaderModule::CardExhaustSetTime(int tran_type, int media_type, int msec,
                                            const std::string& value, const std::string& extra,
                                            std::string* out) {
  OutBuffer buf(64);
  int rc = ::KaloIcReaderCardExhaustSetTime(tran_type, media_type, msec, value.c_str(),
                                            extra.c_str(), buf.data());
  if (rc > 0) buf.CopyTo(out, -1);
  return rc;
}

int CardelmReaderModule::SecondReaderCard(const std::string& terminal_id, int amount,
                                          std::string* answer) {
  OutBuffer out(kAnswerBuffer);
  int rc = ::KaloIcReaderIcInfo_2nd(1, 0, 0, terminal_id.c_str(), amount, out.data());
  if (rc > 0) out.CopyTo(answer, rc);
  return rc;
}

ReaderModule& DefaultReaderModule() {
  static CardelmReaderModule module;
  return module;
}

bool DeviceAccess::ReaderIdentityOf(int reader, std::string* id, std::string* version) {
  if (reader < 1 || reader > 3) return false;
  std::lock_guard<std::mutex> lock(identity_mu_);
  if (identity_id_[reader].empty() || identity_version_[reader].empty()) return false;
  *id = identity_id_[reader];
  *version = identity_version_[reader];
  return true;
}

int DeviceAccess::WithRfPorts(const std::function<int()>& call) {
  int swap = SwapPorts("VIRTUAL_POS", "RF_READER_PORT", "RF_READER_BAUDRATE");
  if (swap < 0) {
    Log("RF port swap refused", swap);
    return kRfPortsNotSwapped;
  }
  int rc = call();
  RestorePorts();
  return rc;
}

int DeviceAccess::ReaderStatusQuery(int reader, ReaderStatus* status) {
  const bool rf = reader == 3;
  *status = ReaderStatus();
  // A failed query leaves the reader unknown rather than with an old identity.
  SetReaderIdentity(reader, "", "");
  const char* name = rf ? "KaloRfReaderStatus" : "KaloIcReaderStatusIdx";
  Log(std::string("Call ") + name + (rf ? "" : "[" + std::to_string(reader) + "]"), 0);
  int rc = rf ? WithRfPorts([&] { return readers_->RfStatus(status); })
              : readers_->IcStatus(reader, status);
  Log(std::string("Result ") + name, rc);
  if (rc >= 1) {
    SetReaderIdentity(reader, status->name, status->version);
  } else {
    *status = ReaderStatus();
  }
  OpenError(rc, rf);
  return rc;
}

int DeviceAccess::ReaderIntegrityCheck(int reader) {
  const bool rf = reader == 3;
  const char* name = rf ? "KaloRfReaderIntegrity" : "KaloIcReaderIntegrityIdx";
  Log(std::string("Call ") + name, reader);
  int rc =
      rf ? WithRfPorts([&] { return readers_->RfIntegrity(); }) : readers_->IcIntegrity(reader);
  Log(std::string("Result ") + name, rc);
  OpenError(rc, rf);
  return rc;
}

int DeviceAccess::ReaderSetTime(int reader) {
  const bool rf = reader == 3;
  const char* name = rf ? "KaloRfReaderSetTime" : "KaloIcReaderSetTimeIdx";
  Log(std::string("Call ") + name, reader);
  int rc = rf ? WithRfPorts([&] { return readers_->RfSetTime(); }) : readers_->IcSetTime(reader);
  Log(std::string("Result ") + name, rc);
  OpenError(rc, rf);
  return rc;
}

int DeviceAccess::RfReaderInit() {
  Log("Call KaloRfReaderInit", 0);
  int rc = WithRfPorts([&] { return readers_->RfInit(); });
  Log("Result KaloRfReaderInit", rc);
  OpenError(rc, true);
  return rc;
}

int DeviceAccess::ReaderSettingDevice(const std::string& type, const std::string& value) {
  Log("Call KaloIcReaderSettingDevice", 0);
  int rc = readers_->SettingDevice(type, value);
  Log("Result KaloIcReaderSettingDevice", rc);
  OpenError(rc, false);
  return rc;
}

int DeviceAccess::CardExhaustSetTime(int tran_type, int media_type, int msec,
                                     const std::string& value, const std::string& extra,
                                     std::string* out) {
  Log("Call KaloIcReaderCardExhaustSetTime", 0);
  int rc = readers_->CardExhaustSetTime(tran_type, media_type, msec, value, extra, out);
  Log("Result KaloIcReaderCardExhaustSetTime", rc);
  OpenError(rc, false);
  return rc;
}

int DeviceAccess::SecondReaderCard(bool display, const std::string& prompt,
                                   const std::string& terminal_id, std::string* answer) {
  std::vector<std::pair<DeviceKey, std::string>> values = {{kDispTran, display ? "1" : "0"}};
  if (!prompt.empty()) values.push_back({kMsgCard, prompt});
  if (!saved_.Override(values)) return kSwapNotRecorded;
  Log("Call KaloIcReaderIcInfo_2nd", 0);
  int rc = readers_->SecondReaderCard(terminal_id, 0, answer);
  Log("Result KaloIcReaderIcInfo_2nd", rc);
  std::vector<DeviceKey> keys;
  for (const auto& [key, value] : values) keys.push_back(key);
  saved_.Restore(keys);
  OpenError(rc, false);
  return rc;
}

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
