/*
 * Each method here wraps one device module call in a Call/Result pair in the activity log, and the
 * reader calls report failures through OpenError once the module returns. Calls that depend on the
 * shared configuration first override its keys through saved_ and, whatever the result, restore
 * exactly the keys they overrode. If the override cannot be recorded, the module is not called and
 * kSwapNotRecorded is returned.
 */
#include <cstdio>
#include <vector>

#include "platform/text.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/device_access.h"
#include "terminal/service/module_access.h"
#include "terminal/service/wipe.h"

// The card sources of DeviceAccess: the card reads (with the readers that did not pass
// hidden), the RF credit card through the port swap, QR and barcode, the cash IC card, the
// second reader's read on request.

namespace ordovan {

// Blanks the port and baud keys of each requested reader that is configured (ReaderConfigured
// gives 1) and has not passed. Index 0 of the arrays is unused, so r is the reader number. For
// example, reader2 true with reader 2 configured and not passed blanks kReaderPort2Key and
// kReaderBaud2Key and appends both to `hidden`. Returns true with nothing hidden when no reader
// qualifies, and false, with `hidden` untouched, when the override fails.
bool DeviceAccess::HideReaders(bool reader1, bool reader2, std::vector<DeviceKey>* hidden) {
  std::vector<std::pair<DeviceKey, std::string>> blank;
  const bool hide[3] = {false, reader1, reader2};
  const DeviceKey port_keys[3] = {{}, kReaderPortKey, kReaderPort2Key};
  const DeviceKey baud_keys[3] = {{}, kReaderBaudKey, kReaderBaud2Key};
  for (int r = 1; r <= 2; ++r) {
    if (!hide[r] || store_.passed(ReaderKindOf(r)) || ReaderConfigured(r) != 1) continue;
    blank.push_back({port_keys[r], ""});
    blank.push_back({baud_keys[r], ""});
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
  // Restored on every result and before OpenError, so the blanked keys never outlive the call.
  saved_.Restore(hidden);
  OpenError(rc, false);
  return rc;
}

int DeviceAccess::CardReadPassedReaders(const std::string& terminal_id, int amount,
                                        std::string* answer) {
  // Only passed readers are wanted here. Asking to hide both makes HideReaders blank just those
  // that have not passed, and -1 comes back without a read when no configured reader has passed.
  bool any = (store_.passed(ReaderKind::kMain) && ReaderConfigured(1) == 1) ||
             (store_.passed(ReaderKind::kSecond) && ReaderConfigured(2) == 1);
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
  // The same prompt serves as both the card prompt and the fallback prompt.
  return HiddenReadersCardRead(0, 0, terminal_id, amount, &prompt, answer);
}

int DeviceAccess::RfCreditCard(ReaderKind through, const std::string& terminal_id, int amount,
                               std::string* answer) {
  char amount_text[16];
  // Zero-padded to eight digits, so 5000 becomes "00005000".
  std::snprintf(amount_text, sizeof amount_text, "%08d", amount);
  int rc = swap_.With(through, [&] {
    Log("Call KaloRfCreditCardInfoEx", 0);
    int got = devices_.RfCreditCardInfoEx(terminal_id, "1", amount_text, KO("RF카드를"),
                                          KO("단말기에"), answer);
    Log("Result KaloRfCreditCardInfoEx", got);
    return got;
  });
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
  // Without a UI nothing is asked and a default EntryResult comes back; without app_card_ the
  // request is default-built.
  AppCardRequest request = app_card_ ? app_card_() : AppCardRequest{};
  return ui_->AskAppCard(request, waits_.app_card);
}

int DeviceAccess::CashCardRead(bool option, const std::string& terminal_id, std::string* block) {
  Log("Call KaloIcCashReaderCardInfo", 0);
  int rc = devices_.IcCashReaderCardInfo(option ? 1 : 0, terminal_id, block);
  Log("Result KaloIcCashReaderCardInfo", rc);
  OpenError(rc, false);
  return rc;
}

int DeviceAccess::SecondReaderCard(bool display, const std::string& prompt,
                                   const std::string& terminal_id, std::string* answer) {
  // The display flag is always written, the card prompt key only when a prompt is given, and
  // Restore puts back exactly the keys written.
  std::vector<std::pair<DeviceKey, std::string>> values = {{kDispTranKey, display ? "1" : "0"}};
  if (!prompt.empty()) values.push_back({kMsgCardKey, prompt});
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

bool BarcodeToCardText(std::string_view barcode, std::string* card_text) {
  // Only a 21-character barcode is accepted; otherwise card_text is untouched. The result is the
  // first 16 characters, "=8911", twelve spaces and the last 5 characters: 16+5+12+5 = 38, the
  // reserved size.
  if (barcode.size() != 21) return false;
  Wipe(card_text);
  card_text->reserve(38);
  card_text->append(barcode.substr(0, 16));
  card_text->append("=8911");
  card_text->append(12, ' ');
  card_text->append(barcode.substr(16, 5));
  return true;
}

}  // namespace ordovan
